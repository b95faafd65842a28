#pragma once

#include <string_view>

// Hands back the memory that only start-up used: free heap pages, and the
// clean pages of the program's and libraries' code and constants, which the
// kernel reads in again from the files if they are ever needed.
void dropStartUpPages();

// Whether a mapping's pages may be dropped: only when every page can be read
// back, unchanged, from its file, so nothing but the mapping's residence is
// lost. `entry` is the mapping's whole entry in /proc/self/smaps: its header
// ("start-end perms offset dev inode path") and the figures below it.
bool mayDropPages(std::string_view entry);
