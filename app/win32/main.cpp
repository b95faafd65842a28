// Tavrel on Windows: the program entry.

#include "startuperror.h"
#include "tokno.h"

#include <windows.h>
#include <objbase.h>

#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    try {
        // COM decodes the pictures and carries screen readers' calls to the
        // window, all on this one thread. It is never uninitialised: the
        // process ends with the loop anyway, and Wine's CoUninitialize waits
        // for ever on a screen reader's call that arrives as the clock closes.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(com))
            throw StartupError::fromResult("cannot initialise COM", com);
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
        // A start-up that fails says what failed, instead of crashing.
        fail(std::string("cannot start: ") + failure.what());
    }
}
