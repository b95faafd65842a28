// How long the build-time renderer takes: each picture on one thread, then
// all nine pictures at both scales on every core, as the build runs it.
// Prints figures; checks nothing.
#include "artwork.h"
#include "catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib> // mkdtemp
#include <filesystem>
#include <string>
#include <thread>

namespace {

template <typename Work>
double secondsFor(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    double serial = 0;
    for (int scale : Catalogue::scales) {
        for (const Catalogue::Component &c : Catalogue::components) {
            const double s = secondsFor([&] { renderComponent(c.name, scale); });
            serial += s;
            std::printf("%-10.*s %dx  %6.3f s\n", int(c.name.size()), c.name.data(), scale, s);
        }
    }
    std::printf("one thread, one after another: %.2f s\n", serial);

    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const double parallel = secondsFor([&] { renderAllPictures(cores); });
    std::printf("all pictures, 1x and 2x, %d threads: %.2f s\n", cores, parallel);

    // The whole build step: also the icons, the PNG encoding and the files.
    char dir[] = "/tmp/tavrel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const double build = secondsFor([&] { renderAll(dir, cores); });
    std::printf("build step (pictures, icons, PNG files), %d threads: %.2f s\n", cores, build);
    std::filesystem::remove_all(dir);
    return 0;
}
