// The Win32 window layer on its own, built for Windows beside the program
// and run under Wine by test_wine_window: what the X tests cannot bring
// about there. Wine gives every monitor the system's scale, so the move to
// a display of another scale is sent here as the system sends it. The
// start that fails after its window exists fails in reading the clock,
// which the constructor does to aim the timer. The clock's announcements
// to screen readers are counted here, on a clock whose time the case sets.
//
// Prints a line for each failed check; status 0 when all hold.

#include "clockface.h"
#include "datetime.h"
#include "handplacement.h"
#include "resourcepictures.h"
#include "startuperror.h"
#include "tokno.h"

#include <windows.h>
#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const char *format, ...)
{
    if (ok)
        return;
    ++failures;
    std::va_list args;
    va_start(args, format);
    std::fputs("FAIL: ", stdout);
    std::vfprintf(stdout, format, args);
    std::fputc('\n', stdout);
    va_end(args);
    std::fflush(stdout);
}

std::vector<HWND> clockWindows()
{
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM list) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wcscmp(name, L"TOkno") == 0)
                reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Takes a WM_QUIT from the queue; its code, or -1 when there is none.
int quitPosted()
{
    MSG message;
    if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return static_cast<int>(message.wParam);
    return -1;
}

TDateTime tenPast()
{
    return EncodeDateTime(2026, 12, 15, 10, 10, 37);
}

int sideAt(UINT dpi)
{
    return static_cast<int>(std::lround(ClockFace::Side * dpi / 96.0));
}

// A start that fails once the window exists must take the window with it:
// the error box that follows pumps messages, which would reach a window
// whose object is gone. Nor may that window's end post a quit, which would
// close the error box before anyone reads it.
void failedStartLeavesNoWindow(HINSTANCE instance)
{
    TickState state;
    const char *failure = nullptr;
    try {
        TOkno window(instance, []() -> TDateTime { throw StartupError("the clock cannot be read"); }, &state);
    } catch (const StartupError &e) {
        failure = e.what();
    }
    expect(failure != nullptr, "the constructor did not fail");

    const std::vector<HWND> left = clockWindows();
    expect(left.empty(), "a failed start left %zu window(s) behind, the first pointing at %p", left.size(),
           left.empty() ? nullptr : reinterpret_cast<void *>(GetWindowLongPtrW(left.front(), GWLP_USERDATA)));
    const int quit = quitPosted();
    expect(quit == -1, "a failed start posted a quit (%d), which ends the error box at once", quit);

    // What a failing build leaves is cleared here, so later cases start clean.
    for (HWND window : left) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    quitPosted();
}

// The whole window's pixels as WM_PRINTCLIENT draws them, in 0xRRGGBB.
std::vector<std::uint32_t> printed(HWND window, int side)
{
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = side;
    format.bmiHeader.biHeight = -side;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    if (bits) {
        std::fill_n(static_cast<std::uint32_t *>(bits), pixels.size(), 0x00FF00FFu);  // no face paints this
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        GdiFlush();
        std::copy_n(static_cast<std::uint32_t *>(bits), pixels.size(), pixels.begin());
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
    for (std::uint32_t &p : pixels)
        p &= 0xFFFFFFu;
    return pixels;
}

// The face at `dpi`, as the shared face paints it for the same time.
std::vector<std::uint32_t> expectedFace(UINT dpi, int side)
{
    TickState state;
    ClockFace face(tenPast, &state, ResourcePictures::decode);
    face.setScale(dpi / 96.0);
    face.moveHands();
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    const PixelView view{pixels.data(), side, side, side};
    face.paint(view, Rect{0, 0, side, side});
    for (std::uint32_t &p : pixels)
        p &= 0xFFFFFFu;
    return pixels;
}

void click(HWND window, int x, int y)
{
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The Topaz's centre in device pixels at `dpi` (its box is 205, 7, 38, 38).
POINT topazAt(UINT dpi)
{
    return {static_cast<LONG>(std::lround(224 * dpi / 96.0)), static_cast<LONG>(std::lround(26 * dpi / 96.0))};
}

// The children of the client area a screen reader is told of.
constexpr LONG FaceChild = 1;
constexpr LONG TopazChild = 2;

IAccessible *clientObject(HWND window)
{
    IAccessible *client = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void **>(&client))))
        return nullptr;
    return client;
}

// The Topaz's box as a screen reader finds it.
RECT topazAsRead(HWND window)
{
    RECT box{};
    IAccessible *client = clientObject(window);
    if (!client)
        return box;
    VARIANT topaz;
    VariantInit(&topaz);
    topaz.vt = VT_I4;
    topaz.lVal = TopazChild;
    LONG x = 0, y = 0, w = 0, h = 0;
    if (SUCCEEDED(client->accLocation(&x, &y, &w, &h, topaz)))
        box = {x, y, x + w, y + h};
    client->Release();
    return box;
}

// Moved by the system onto displays of other scales: at each, the face's
// size at that scale where the system put the window, the whole face at
// that scale, and the Topaz where it is drawn and where a screen reader
// finds it.
void followsEachDisplay(HINSTANCE instance)
{
    struct Move
    {
        UINT dpi;
        POINT at;  // where the system puts the window
    };
    struct Row
    {
        const char *name;
        std::vector<Move> moves;
    };
    const Row rows[] = {
        {"onto 2x", {{192, {1700, 300}}}},
        {"onto 2x and back", {{192, {1700, 300}}, {96, {40, 500}}}},
        {"onto 1.5x", {{144, {-60, 20}}}},
        {"1.25x, then 1.75x", {{120, {300, 200}}, {168, {1290, 0}}}},
        {"onto 1x", {{96, {10, 10}}}},
    };
    for (const Row &row : rows) {
        TickState state;
        TOkno window(instance, tenPast, &state);
        Okno = &window;
        window.TimerTimer(nullptr);
        const HWND handle = window.Handle();
        UINT dpi = GetDpiForWindow(handle);
        for (const Move &move : row.moves) {
            // What the system suggests: the old size scaled, which rounds
            // its own way; the position is the system's to choose.
            const int scaled = MulDiv(sideAt(dpi), move.dpi, dpi);
            RECT suggested{move.at.x, move.at.y, move.at.x + scaled, move.at.y + scaled};
            SIZE asked{0, 0};
            const bool answered = SendMessageW(handle, WM_GETDPISCALEDSIZE, move.dpi, reinterpret_cast<LPARAM>(&asked));
            const int side = sideAt(move.dpi);
            expect(answered && asked.cx == side && asked.cy == side,
                   "%s, %u dpi: asked for its size there, it said %s%ld x %ld, not %d", row.name, move.dpi,
                   answered ? "" : "nothing, ", asked.cx, asked.cy, side);
            SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(move.dpi, move.dpi), reinterpret_cast<LPARAM>(&suggested));

            RECT r{};
            GetWindowRect(handle, &r);
            expect(r.left == move.at.x && r.top == move.at.y && r.right - r.left == side && r.bottom - r.top == side,
                   "%s, %u dpi: the window is %ld,%ld %ldx%ld, not %ld,%ld %dx%d", row.name, move.dpi, r.left,
                   r.top, r.right - r.left, r.bottom - r.top, move.at.x, move.at.y, side, side);

            const std::vector<std::uint32_t> shown = printed(handle, side);
            const std::vector<std::uint32_t> face = expectedFace(move.dpi, side);
            std::size_t differing = 0, first = 0;
            for (std::size_t i = shown.size(); i-- > 0;) {
                if (shown[i] != face[i]) {
                    ++differing;
                    first = i;
                }
            }
            expect(differing == 0, "%s, %u dpi: %zu of %zu pixels differ from the face at that scale, first at %zu,%zu",
                   row.name, move.dpi, differing, shown.size(), first % side, first / side);

            const Rect topaz = ScreenScale(move.dpi / 96.0).deviceRect(window.Topaz.BoundsRect());
            const RECT read = topazAsRead(handle);
            expect(read.left == move.at.x + topaz.x && read.top == move.at.y + topaz.y &&
                       read.right == move.at.x + topaz.right() && read.bottom == move.at.y + topaz.bottom(),
                   "%s, %u dpi: a screen reader finds the Topaz at %ld,%ld-%ld,%ld, not %ld,%ld-%ld,%ld", row.name,
                   move.dpi, read.left, read.top, read.right, read.bottom, move.at.x + topaz.x, move.at.y + topaz.y,
                   move.at.x + topaz.right(), move.at.y + topaz.bottom());

            // Where the Topaz was drawn before the move is now the dial.
            const POINT old = topazAt(dpi);
            const double lx = (old.x + 0.5) * 96 / move.dpi, ly = (old.y + 0.5) * 96 / move.dpi;
            if (!(lx >= 205 && lx < 243 && ly >= 7 && ly < 45)) {
                click(handle, old.x, old.y);
                expect(IsWindow(handle), "%s, %u dpi: a click on the dial at %ld,%ld closed the clock", row.name,
                       move.dpi, old.x, old.y);
            }
            dpi = move.dpi;
        }
        if (!IsWindow(handle))
            continue;
        const POINT topaz = topazAt(dpi);
        click(handle, topaz.x, topaz.y);
        expect(!IsWindow(handle), "%s: a click on the Topaz at %ld,%ld (%u dpi) did not close the clock", row.name,
               topaz.x, topaz.y, dpi);
        const int quit = quitPosted();
        expect(quit == 0, "%s: the Topaz's close ended with %d, not 0", row.name, quit);
        Okno = nullptr;
    }
}

int valueChanges = 0;

void CALLBACK countValueChange(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG child, DWORD, DWORD)
{
    if (object == OBJID_CLIENT && child == FaceChild)
        ++valueChanges;
}

// The clock tells screen readers of a new time once a minute, when the
// minute shown changes, and only once one has read it: a clock no one
// reads makes no announcements.
void announcesTheMinuteOnceRead(HINSTANCE instance)
{
    struct Step
    {
        int minute, second;
        bool read;     // a screen reader reads the clock before this tick
        int announced; // announcements so far
    };
    const Step steps[] = {
        {10, 59, false, 0},
        {11, 0, false, 0},  // a new minute, but no one reads the clock yet
        {11, 1, true, 0},
        {11, 30, false, 0}, // the minute gem moved; the minute shown did not
        {11, 59, false, 0},
        {12, 0, false, 1},
        {12, 1, false, 1},
        {12, 59, true, 1},
        {13, 0, false, 2},
    };
    TickState state;
    TDateTime now = EncodeDateTime(2026, 12, 15, 10, 10, 37);
    TOkno window(instance, [&now] { return now; }, &state);
    Okno = &window;
    window.TimerTimer(nullptr);
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr,
                                               countValueChange, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    expect(hook != nullptr, "cannot watch the clock's value changes");
    valueChanges = 0;
    for (const Step &step : steps) {
        if (step.read) {
            IAccessible *client = clientObject(window.Handle());
            expect(client != nullptr, "10:%02d:%02d: the clock cannot be read", step.minute, step.second);
            if (client)
                client->Release();
        }
        now = EncodeDateTime(2026, 12, 15, 10, step.minute, step.second);
        window.TimerTimer(nullptr);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        expect(valueChanges == step.announced, "after the tick at 10:%02d:%02d: %d announcements, not %d",
               step.minute, step.second, valueChanges, step.announced);
    }
    UnhookWinEvent(hook);
    window.Close();
    quitPosted();
    Okno = nullptr;
}

} // namespace

int wmain()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::puts("FAIL: cannot initialise COM");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    failedStartLeavesNoWindow(instance);
    followsEachDisplay(instance);
    announcesTheMinuteOnceRead(instance);
    CoUninitialize();
    std::printf("%s\n", failures ? "window cases failed" : "window cases passed");
    return failures ? 1 : 0;
}
