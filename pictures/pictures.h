#pragma once

#include <QIcon>
#include <QImage>
#include <QStringView>

#include <cstdint>
#include <string_view>
#include <vector>

// The clock's nine pictures and its icon, rendered at build time and carried
// inside the program as PNG resources. Nothing here opens a file, and the
// PNGs are decoded by libpng directly, without Qt's image-format plugins.
namespace Pictures {

// A decoded picture: 0xAARRGGBB words, alpha not premultiplied, rows
// without padding. Empty for an unknown name.
struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;

    bool isNull() const { return argb.empty(); }
};

// The picture of one of the window's picture controls, by its name in the
// component table, at picture scale 1 or 2 (every length doubled). The
// stored 8-bit values come out unchanged, with their alpha.
Pixels pixels(std::string_view component, int scale);

// The same as a QImage (Format_ARGB32) for a screen with the given device
// pixel ratio: the 1× art at ratio 1 or below, the 2× art above it, with
// its devicePixelRatio set to 1 or 2 so that it paints at the 1× size in
// logical pixels. A null image for an unknown name.
QImage picture(QStringView component, qreal devicePixelRatio);

// The program icon: the assembled face at 10:10, in every rendered size,
// each decoded only when asked for.
QIcon applicationIcon();

// The icon for the window itself: only the sizes X11 window lists and
// switchers read from the window (larger ones come from the installed
// icon theme), each decoded only when the platform asks for it. Wayland
// takes the icon from the desktop entry and never asks.
QIcon windowIcon();

// The rendered icon sizes, in pixels: 16, 22, 24, 32, 48, 64, 128, 256.
QList<int> iconSizes();

} // namespace Pictures
