// Preloaded into the clock of a sanitizer build: Qt's X platform, asking
// for the connection's setup, meets a heap overflow, which the sanitizer
// reports and ends the process for, without a signal.

#include <cstdlib>

extern "C" const void *xcb_get_setup(void *)
{
    char *volatile block = static_cast<char *>(std::malloc(4));
    static volatile char read;
    read = block[4];
    std::free(block);
    std::exit(3);  // not reached under AddressSanitizer
}
