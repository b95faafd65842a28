/*
 * Keeps a set of pixels as disjoint rectangles, and turns decoded pictures into premultiplied
 * words that are blended onto a target. Because a region's rectangles never overlap, its area is a
 * plain sum, and a blend run once per rectangle touches no pixel twice. Blending relies on the
 * premultiplied words and the opaque flag, both worked out at conversion.
 */
#include "pixels.h"

#include <algorithm>
#include <cstring>

void Region::add(const Rect &r)
{
    if (r.isEmpty())
        return;
    // Keep only the parts of r that no rect already holds: each cut leaves
    // at most four pieces (above, below, left, right of the overlap).
    std::vector<Rect> pieces{r};
    for (const Rect &have : m_rects) {
        std::vector<Rect> next;
        for (const Rect &p : pieces) {
            const Rect o = p.intersected(have);
            if (o.isEmpty()) {
                next.push_back(p);
                continue;
            }
            // The bands above and below take p's full width, the side pieces just the overlap's
            // rows, so the four never share a corner. Cutting {2, 2, 4, 4} out of {0, 0, 10, 10}
            // leaves 20 + 40 + 8 + 16 = 84 pixels, which is 100 − 16.
            if (o.y > p.y)
                next.push_back({p.x, p.y, p.width, o.y - p.y});
            if (o.bottom() < p.bottom())
                next.push_back({p.x, o.bottom(), p.width, p.bottom() - o.bottom()});
            if (o.x > p.x)
                next.push_back({p.x, o.y, o.x - p.x, o.height});
            if (o.right() < p.right())
                next.push_back({o.right(), o.y, p.right() - o.right(), o.height});
        }
        pieces.swap(next);
        if (pieces.empty())
            return;
    }
    m_rects.insert(m_rects.end(), pieces.begin(), pieces.end());
}

long long Region::area() const
{
    long long sum = 0;
    for (const Rect &r : m_rects)
        sum += static_cast<long long>(r.width) * r.height;
    return sum;
}

bool Region::contains(int px, int py) const
{
    for (const Rect &r : m_rects)
        if (r.contains(px, py))
            return true;
    return false;
}

Picture Picture::fromStraightAlpha(const std::uint32_t *argb, int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * height);
    bool opaque = true;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint32_t c = argb[i];
        const std::uint32_t a = c >> 24;
        opaque = opaque && a == 255;
        // byteMultiply scales the alpha byte as well, so that byte is masked off and the real
        // alpha put back: 0x80ff0000 becomes 0x80800000.
        p.pixels[i] = (a << 24) | (byteMultiply(c, a) & 0x00ffffffu);
    }
    p.opaque = opaque;
    return p;
}

void compositeOver(const PixelView &target, const Picture &picture, int left, int top, const Rect &clip)
{
    const Rect area = Rect{left, top, picture.width, picture.height}
                          .intersected(clip)
                          .intersected({0, 0, target.width, target.height});
    if (area.isEmpty())
        return;
    for (int y = area.y; y < area.bottom(); ++y) {
        // The area is in target coordinates; taking off top and left gives the picture's own.
        const std::uint32_t *src = picture.row(y - top) + (area.x - left);
        std::uint32_t *dst = target.row(y) + area.x;
        if (picture.opaque) {
            std::memcpy(dst, src, sizeof(std::uint32_t) * area.width);
            continue;
        }
        for (int i = 0; i < area.width; ++i)
            dst[i] = over(src[i], dst[i]);
    }
}
