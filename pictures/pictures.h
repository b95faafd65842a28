#pragma once

#include <QIcon>
#include <QImage>
#include <QStringView>

// The clock's nine pictures and its icon, rendered at build time and carried
// inside the program as PNG resources. Nothing here opens a file.
namespace Pictures {

// The decoded picture of a component ("Cyferblat", "o_Granat", "Ametyst",
// "Topaz", "Rubin", "Peridot", "g_Tanzanit", "m_Szafir", "s_Brylant") for a
// screen with the given device pixel ratio: the 1× art at ratio 1 or below,
// the 2× art (every length doubled) above it, with its devicePixelRatio set
// to 1 or 2 so that it paints at the 1× size in logical pixels. The stored
// 8-bit values come out unchanged, with their alpha, not premultiplied
// (QImage::Format_ARGB32). A null image for an unknown name.
QImage picture(QStringView component, qreal devicePixelRatio);

// The program icon: the assembled face at 10:10, in every rendered size.
QIcon applicationIcon();

// The rendered icon sizes, in pixels: 16, 22, 24, 32, 48, 64, 128, 256.
QList<int> iconSizes();

} // namespace Pictures
