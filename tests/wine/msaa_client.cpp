// A small screen reader's view of the clock, built for Windows and run
// under Wine by test_wine_accessible beside the running clock: it finds the
// clock's window and reads it through MSAA, as Narrator and NVDA do, from
// another process. Prints "key: value" lines for the test to check.
//
//   read         the window, its client area and each child: role, name,
//                value, description, default action, state, box on the
//                screen, and what a hit test finds at the Topaz's and the
//                dial's centres; the child that has the focus
//   focus N      prints "watching", then the child of each of the next N
//                focus events in the clock's client area ("focus.event:
//                <child>", 30 s at most), then "focus: <get_accFocus>"
//   reader on|off  sets the system's screen-reader flag, as a screen
//                reader does while it runs (SPI_SETSCREENREADER)
//   watch MS     prints "watching", then for MS milliseconds each value
//                change the clock announces ("event: <value>"), then
//                "events: N" and "value: <the face's value>"
//   press        the Topaz's default action ("press: <HRESULT>")
//
// Status 2 when the clock or its accessible object cannot be had.

#include <windows.h>
#include <objbase.h>
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr LONG Face = 1;
constexpr LONG Topaz = 2;

HWND clockWindow()
{
    return FindWindowW(L"TOkno", nullptr);
}

VARIANT child(LONG id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

std::string utf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void line(const std::string &key, const std::string &value)
{
    std::printf("%s: %s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

using Getter = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, BSTR *);

std::string text(IAccessible *object, Getter get, LONG id)
{
    BSTR value = nullptr;
    const HRESULT hr = (object->*get)(child(id), &value);
    std::string out = hr == S_OK ? utf8(value) : std::string();
    SysFreeString(value);
    return out;
}

std::string role(IAccessible *object, LONG id)
{
    VARIANT role;
    VariantInit(&role);
    if (FAILED(object->get_accRole(child(id), &role)) || role.vt != VT_I4)
        return "none";
    return std::to_string(role.lVal);
}

std::string state(IAccessible *object, LONG id)
{
    VARIANT state;
    VariantInit(&state);
    if (FAILED(object->get_accState(child(id), &state)) || state.vt != VT_I4)
        return "none";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(state.lVal));
    return hex;
}

std::string focus(IAccessible *object)
{
    VARIANT focused;
    VariantInit(&focused);
    if (object->get_accFocus(&focused) != S_OK || focused.vt != VT_I4)
        return "none";
    return std::to_string(focused.lVal);
}

std::string box(IAccessible *object, LONG id)
{
    LONG x = 0, y = 0, w = 0, h = 0;
    if (FAILED(object->accLocation(&x, &y, &w, &h, child(id))))
        return "none";
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

// What a hit test finds at the centre of a child's box.
std::string hitAtCentreOf(IAccessible *object, LONG id)
{
    LONG x = 0, y = 0, w = 0, h = 0;
    VARIANT found;
    VariantInit(&found);
    if (FAILED(object->accLocation(&x, &y, &w, &h, child(id))) ||
        FAILED(object->accHitTest(x + w / 2, y + h / 2, &found)) || found.vt != VT_I4)
        return "none";
    return std::to_string(found.lVal);
}

IAccessible *accessible(HWND window, DWORD id)
{
    IAccessible *object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, id, __uuidof(IAccessible), reinterpret_cast<void **>(&object))))
        return nullptr;
    return object;
}

int read(HWND window)
{
    IAccessible *frame = accessible(window, static_cast<DWORD>(OBJID_WINDOW));
    IAccessible *client = accessible(window, static_cast<DWORD>(OBJID_CLIENT));
    if (!frame || !client) {
        line("error", "no accessible object for the clock's window");
        return 2;
    }
    line("window.role", role(frame, CHILDID_SELF));
    line("window.name", text(frame, &IAccessible::get_accName, CHILDID_SELF));
    line("client.role", role(client, CHILDID_SELF));
    line("client.name", text(client, &IAccessible::get_accName, CHILDID_SELF));
    LONG count = -1;
    client->get_accChildCount(&count);
    line("client.children", std::to_string(count));
    for (LONG id = 1; id <= count; ++id) {
        const std::string key = "child" + std::to_string(id) + ".";
        line(key + "role", role(client, id));
        line(key + "name", text(client, &IAccessible::get_accName, id));
        line(key + "value", text(client, &IAccessible::get_accValue, id));
        line(key + "description", text(client, &IAccessible::get_accDescription, id));
        line(key + "action", text(client, &IAccessible::get_accDefaultAction, id));
        line(key + "state", state(client, id));
        line(key + "box", box(client, id));
    }
    line("focus", focus(client));
    line("hit.topaz", hitAtCentreOf(client, Topaz));
    line("hit.face", hitAtCentreOf(client, Face));
    client->Release();
    frame->Release();
    return 0;
}

int events = 0;

void CALLBACK valueChanged(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG id, DWORD, DWORD)
{
    if (window != clockWindow() || object != OBJID_CLIENT)
        return;
    ++events;
    IAccessible *client = accessible(window, static_cast<DWORD>(OBJID_CLIENT));
    line("event", client ? text(client, &IAccessible::get_accValue, id) : "no object");
    if (client)
        client->Release();
}

int watch(HWND window, DWORD ms)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr,
                                               valueChanged, process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        line("error", "cannot watch the clock's events");
        return 2;
    }
    line("watching", "");
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    UnhookWinEvent(hook);
    line("events", std::to_string(events));
    IAccessible *client = accessible(window, static_cast<DWORD>(OBJID_CLIENT));
    line("value", client ? text(client, &IAccessible::get_accValue, Face) : "no object");
    if (client)
        client->Release();
    return 0;
}

int focusEvents = 0;

void CALLBACK focusChanged(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG id, DWORD, DWORD)
{
    if (window != clockWindow() || object != OBJID_CLIENT)
        return;
    ++focusEvents;
    line("focus.event", std::to_string(id));
}

int watchFocus(HWND window, int count)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, focusChanged,
                                               process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        line("error", "cannot watch the clock's events");
        return 2;
    }
    line("watching", "");
    const ULONGLONG end = GetTickCount64() + 30000;
    for (ULONGLONG now = GetTickCount64(); focusEvents < count && now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    UnhookWinEvent(hook);
    IAccessible *client = accessible(window, static_cast<DWORD>(OBJID_CLIENT));
    line("focus", client ? focus(client) : "no object");
    if (client)
        client->Release();
    return 0;
}

int press(HWND window)
{
    IAccessible *client = accessible(window, static_cast<DWORD>(OBJID_CLIENT));
    if (!client) {
        line("error", "no accessible object for the clock's window");
        return 2;
    }
    char result[16];
    const HRESULT pressed = client->accDoDefaultAction(child(Topaz));
    std::snprintf(result, sizeof result, "0x%08lx", static_cast<unsigned long>(pressed));
    line("press", result);
    client->Release();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        std::fputs("usage: tavrel-msaa-client read | watch MS | focus N | press | reader on|off\n", stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        line("error", "cannot initialise COM");
        return 2;
    }
    if (std::wcscmp(argv[1], L"reader") == 0 && argc > 2) {
        // Told to every program, as a screen reader's start is.
        const BOOL on = std::wcscmp(argv[2], L"on") == 0;
        const BOOL set = SystemParametersInfoW(SPI_SETSCREENREADER, on, nullptr, SPIF_SENDCHANGE);
        line("reader", set ? (on ? "on" : "off") : "not set");
        CoUninitialize();
        return set ? 0 : 2;
    }
    const HWND window = clockWindow();
    int status = 2;
    if (!window)
        line("error", "no clock window");
    else if (std::wcscmp(argv[1], L"read") == 0)
        status = read(window);
    else if (std::wcscmp(argv[1], L"watch") == 0 && argc > 2)
        status = watch(window, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    else if (std::wcscmp(argv[1], L"focus") == 0 && argc > 2)
        status = watchFocus(window, static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
    else if (std::wcscmp(argv[1], L"press") == 0)
        status = press(window);
    CoUninitialize();
    return status;
}
