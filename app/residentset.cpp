#include "residentset.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <sys/mman.h>

// Every resident page makes each wake-up of the process dearer on some
// virtual machines (their page tables are kept in step with ours), and a
// clock wakes every second for hours; start-up touches ten times the pages
// that a tick does.

namespace {

// A mapping's header: hex digits and '-'; its figures start with a name.
bool isHeader(std::string_view line)
{
    std::size_t digits = 0;
    while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
    return digits > 0 && digits < line.size() && line[digits] == '-';
}

// The figure on the entry's line "name: N kB", or -1 where there is none.
long figureKb(std::string_view entry, std::string_view name)
{
    std::size_t at = 0;
    while (at < entry.size()) {
        auto end = entry.find('\n', at);
        if (end == std::string_view::npos)
            end = entry.size();
        std::string_view line = entry.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name
            && line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            const auto digits = line.find_first_not_of(' ');
            if (digits == std::string_view::npos
                || !std::isdigit(static_cast<unsigned char>(line[digits])))
                return -1;
            return std::strtol(std::string(line.substr(digits)).c_str(), nullptr, 10);
        }
        at = end + 1;
    }
    return -1;
}

// Private, not writable, and backed by a file that is still there.
bool fileBackedReadOnly(std::string_view header)
{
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
    const bool regularFile = !path.empty() && path.front() == '/' && path.substr(0, 5) != "/dev/"
                             && !(path.size() >= deleted.size()
                                  && path.substr(path.size() - deleted.size()) == deleted);
    return regularFile && perms.size() == 4 && perms[1] != 'w' && perms[3] == 'p';
}

} // namespace

bool mayDropPages(std::string_view entry)
{
    const auto headerEnd = entry.find('\n');
    if (headerEnd == std::string_view::npos || !fileBackedReadOnly(entry.substr(0, headerEnd)))
        return false;
    // A page of the mapping's own (a relocation written at load time, say)
    // shows as Anonymous while resident and only as Swap once swapped out;
    // dropping either throws its bytes away for the file's. The figures the
    // decision needs must be there: an entry without them is not understood.
    for (const std::string_view name : {"Anonymous", "Swap", "Private_Dirty", "Shared_Dirty"}) {
        if (figureKb(entry, name) != 0)
            return false;
    }
    // Older kernels have no SwapPss; where there is one, it must be 0 too.
    return figureKb(entry, "SwapPss") <= 0;
}

void dropStartUpPages()
{
    malloc_trim(0);

    FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return;
    // Decided only once the whole entry is read: Swap comes after Anonymous.
    std::string entry;
    unsigned long start = 0, end = 0;
    const auto decide = [&] {
        if (!entry.empty() && mayDropPages(entry))
            madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
        entry.clear();
    };
    char *line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, smaps)) > 0) {
        const std::string_view text(line, static_cast<std::size_t>(length));
        if (isHeader(text)) {
            decide();
            if (std::sscanf(line, "%lx-%lx", &start, &end) != 2)
                continue;  // not understood: its figures are skipped with it
            entry.assign(text);
        } else if (!entry.empty()) {
            entry.append(text);
        }
    }
    decide();
    std::free(line);
    std::fclose(smaps);
}
