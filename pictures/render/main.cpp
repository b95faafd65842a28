// Renders the clock's pictures into the directory given on the command line.
#include "artwork.h"

#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (!renderAll(argv[1], threads)) {
        std::fprintf(stderr, "%s: could not write the pictures to %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
