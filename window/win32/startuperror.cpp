/*
 * Words the failures of system calls and ends the program with them. Both factories append the
 * code and the system's text to what failed, and fail() reports such a line before exiting.
 * Strings stay narrow until the message box needs wide ones.
 */
#include "startuperror.h"

#include <windows.h>

#include <cstdio>

namespace {

std::wstring widened(const std::string &text)
{
    // This call only measures; with an explicit length no terminator is counted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string systemText(DWORD code)
{
    char *text = nullptr;
    // The system allocates the buffer, hence the pointer's address and LocalFree. Inserts such as
    // %1 stay as they are, since no arguments are passed.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : std::string();
    LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied", ready for the closing bracket.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result;
}

} // namespace

StartupError StartupError::fromLastError(const std::string &what)
{
    // Read first, before systemText makes calls that may overwrite it.
    const DWORD code = GetLastError();
    std::string text = systemText(code);
    return StartupError(what + " (error " + std::to_string(code) + (text.empty() ? "" : ": " + text) + ")");
}

StartupError StartupError::fromResult(const std::string &what, long result)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = systemText(static_cast<DWORD>(result));
    return StartupError(what + " (HRESULT " + hex + (text.empty() ? "" : ": " + text) + ")");
}

void fail(const std::string &why)
{
    // The box pumps messages; one that fails again ends the clock at once.
    static bool failing = false;
    if (failing)
        ExitProcess(1);
    failing = true;
    std::fprintf(stderr, "tavrel: %s\n", why.c_str());
    std::fflush(stderr);
    const std::wstring text = L"Tavrel " + widened(why);
    MessageBoxW(nullptr, text.c_str(), L"Tavrel", MB_OK | MB_ICONERROR);
    ExitProcess(1);
}
