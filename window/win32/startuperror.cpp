#include "startuperror.h"

#include <windows.h>

#include <cstdio>

namespace {

std::string systemText(DWORD code)
{
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result;
}

} // namespace

StartupError StartupError::fromLastError(const std::string &what)
{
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
