// Tavrel on Windows: the program entry.

#include "startuperror.h"
#include "tokno.h"

#include <windows.h>
#include <objbase.h>

#include <string>

namespace {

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
        // A start-up that fails says what failed, instead of crashing.
        fail(std::string("cannot start: ") + failure.what());
    }
}
