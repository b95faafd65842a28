#pragma once

#include <stdexcept>
#include <string>

// Why the clock could not start: what failed, in words for the message box
// the program entry shows before it exits with status 1.
class StartupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;

    // "<what> (error <GetLastError()>: <the system's text for it>)".
    static StartupError fromLastError(const std::string &what);
    // "<what> (HRESULT 0x...: <the system's text for it>)".
    static StartupError fromResult(const std::string &what, long result);
};
