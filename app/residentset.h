#pragma once

#include <string_view>

// Hands back the memory that only start-up used: free heap pages, and the
// clean pages of the program's and libraries' code and constants, which the
// kernel reads in again from the files if they are ever needed.
void dropStartUpPages();

// Whether a mapping's pages may be dropped: only when every page can be read
// back from its file, so nothing but the mapping's residence is lost. `header`
// is the mapping's first line in /proc/self/smaps ("start-end perms offset
// dev inode path"), `anonymousKb` its "Anonymous:" figure: pages of its own,
// such as relocations written at load time, which dropping would throw away.
bool mayDropPages(std::string_view header, unsigned long anonymousKb);
