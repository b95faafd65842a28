#pragma once

// The X visuals the clock's window may be made in, and what it can paint
// into each.

#include <cstdint>
#include <optional>
#include <vector>

class QWindow;

// How an X visual's pixels look, as the server describes them.
struct XVisualFormat
{
    enum Class : std::uint8_t { StaticGray, GrayScale, StaticColor, PseudoColor, TrueColor, DirectColor };
    std::uint32_t id = 0;
    Class visualClass = TrueColor;
    std::uint8_t depth = 24;
    std::uint32_t redMask = 0xff0000, greenMask = 0xff00, blueMask = 0xff;
    std::uint8_t bitsPerPixel = 32;  // of the Z-pixmap format of its depth
    std::uint8_t scanlinePad = 32;
    bool lsbFirst = true;            // the server's image byte order
};

// What the clock can paint into a window of a visual.
enum class XVisualUse {
    OwnPixels,     // 0xXXRRGGBB words put as they are: XcbSurface
    BackingStore,  // a colour layout Qt's backing store converts to
    Unusable,      // colour maps or depths Qt cannot paint: the face cannot be shown
};
XVisualUse useOf(const XVisualFormat &visual);

// The X visuals of the window's screen, the screen's default first.
std::vector<XVisualFormat> screenVisuals(QWindow *window);
// The visual of the window as created, if it is on X.
std::optional<XVisualFormat> windowVisual(QWindow *window);
