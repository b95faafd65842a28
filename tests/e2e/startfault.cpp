// Preloaded into the clock: Qt's X platform, asking for the connection's
// setup, meets the fault that TAVREL_START_FAULT names: "exit", a library
// ending the process with exit(); "overflow", a heap overflow, which a
// sanitizer reports and ends the process for, without a signal.

#include <cstdlib>
#include <cstring>

extern "C" const void *xcb_get_setup(void *)
{
    const char *fault = std::getenv("TAVREL_START_FAULT");
    if (fault && std::strcmp(fault, "overflow") == 0) {
        char *volatile block = static_cast<char *>(std::malloc(4));
        const volatile char past = block[4];
        (void)past;
        std::free(block);
    }
    std::exit(1);
}
