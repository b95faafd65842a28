#pragma once

#include <stdexcept>
#include <string>

// Why the clock could not start or go on: what failed, in words for the
// line and the message box it ends with (fail()).
class StartupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;

    // "<what> (error <GetLastError()>: <the system's text for it>)".
    static StartupError fromLastError(const std::string &what);
    // "<what> (HRESULT 0x...: <the system's text for it>)".
    static StartupError fromResult(const std::string &what, long result);
};

// Ends the clock that cannot start or cannot go on: "tavrel: <why>" on the
// standard error, where there is one, and "Tavrel <why>" in a message box,
// as a program started from its icon has no console; once the box is
// dismissed, exit status 1. `why` reads on from the program's name:
// "cannot start: ...".
[[noreturn]] void fail(const std::string &why);
