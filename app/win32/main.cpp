// Tavrel on Windows: the program entry.

#include "startuperror.h"
#include "tokno.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

namespace {

std::wstring widened(const std::string &text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The clock runs on this thread alone; COM is only for decoding pictures.
struct ComApartment
{
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComApartment()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    try {
        ComApartment com;
        if (FAILED(com.result))
            throw StartupError::fromResult("cannot initialise COM", com.result);
        // The window, its pictures and the timer; the window stays hidden.
        TOkno window(instance);
        Okno = &window;
        window.Show();
        MSG message;
        BOOL got;
        while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Okno = nullptr;
        return got < 0 ? 1 : static_cast<int>(message.wParam);
    } catch (const StartupError &failure) {
        // A start-up that fails says what failed, instead of crashing: in
        // a message box, and on the standard error where there is one.
        std::fprintf(stderr, "tavrel: cannot start: %s\n", failure.what());
        const std::wstring text = L"Tavrel cannot start: " + widened(failure.what());
        MessageBoxW(nullptr, text.c_str(), L"Tavrel", MB_OK | MB_ICONERROR);
        return 1;
    }
}
