// The Win32 window layer on its own, built for Windows beside the program
// and run under Wine by test_wine_window: what the X tests cannot bring
// about there. Wine gives every monitor the system's scale, so the move to
// a display of another scale is sent here as the system sends it. The
// start that fails after its window exists fails in reading the clock,
// which the constructor does to aim the timer.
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

// Moved by the system onto displays of other scales: at each, the face's
// size at that scale where the system put the window, the whole face at
// that scale, and the Topaz where it is drawn.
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
    CoUninitialize();
    std::printf("%s\n", failures ? "window cases failed" : "window cases passed");
    return failures ? 1 : 0;
}
