#include "residentset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

// Every resident page makes each wake-up of the process dearer on some
// virtual machines (their page tables are kept in step with ours), and a
// clock wakes every second for hours; start-up touches ten times the pages
// that a tick does. Only pages that can be read back from their file are
// dropped: mappings that are private, not writable and hold no page of
// their own (smaps "Anonymous: 0"), so nothing is lost but the mapping.
void dropStartUpPages()
{
    malloc_trim(0);

    FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return;
    char line[512];
    unsigned long start = 0, end = 0;
    bool candidate = false;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long from, to;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &pathAt) == 3) {
            // A regular file's mapping, read-only and private.
            candidate = pathAt > 0 && line[pathAt] == '/' && std::strncmp(line + pathAt, "/dev/", 5) != 0
                        && perms[1] != 'w' && perms[3] == 'p';
            start = from;
            end = to;
        } else if (candidate && std::strncmp(line, "Anonymous:", 10) == 0) {
            if (std::strtoul(line + 10, nullptr, 10) == 0)
                madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
            candidate = false;
        }
    }
    std::fclose(smaps);
}
