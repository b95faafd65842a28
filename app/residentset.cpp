#include "residentset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

// Every resident page makes each wake-up of the process dearer on some
// virtual machines (their page tables are kept in step with ours), and a
// clock wakes every second for hours; start-up touches ten times the pages
// that a tick does.
bool mayDropPages(std::string_view header, unsigned long anonymousKb)
{
    if (anonymousKb != 0)
        return false;
    // Fields: range, permissions, offset, device, inode, then the path.
    std::string_view rest = header;
    std::string_view fields[5];
    for (std::string_view &field : fields) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return false;
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    const auto pathStart = rest.find_first_not_of(' ');
    if (pathStart == std::string_view::npos)
        return false;  // anonymous memory: nothing to read it back from
    std::string_view path = rest.substr(pathStart);
    while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
        path.remove_suffix(1);
    const std::string_view perms = fields[1];
    const std::string_view deleted = " (deleted)";
    const bool regularFile = path.front() == '/' && path.substr(0, 5) != "/dev/"
                             && !(path.size() >= deleted.size()
                                  && path.substr(path.size() - deleted.size()) == deleted);
    // Private and not writable: its pages are the file's, unchanged.
    return regularFile && perms.size() == 4 && perms[1] != 'w' && perms[3] == 'p';
}

void dropStartUpPages()
{
    malloc_trim(0);

    FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return;
    char line[512];
    char header[512] = {};
    unsigned long start = 0, end = 0;
    bool inMapping = false;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long from, to;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s ", &from, &to, perms) == 3) {
            std::memcpy(header, line, sizeof header);
            start = from;
            end = to;
            inMapping = true;
        } else if (inMapping && std::strncmp(line, "Anonymous:", 10) == 0) {
            if (mayDropPages(header, std::strtoul(line + 10, nullptr, 10)))
                madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
            inMapping = false;
        }
    }
    std::fclose(smaps);
}
