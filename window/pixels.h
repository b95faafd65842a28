#pragma once

// Pixels for every platform: plain C++, no toolkit.
//
// A pixel is one 32-bit word 0xAARRGGBB, colour premultiplied by alpha. In
// memory on a little-endian machine that is B, G, R, A: the layout of Qt's
// Format_RGB32 and Format_ARGB32_Premultiplied and of a 32-bit Windows DIB
// section, so the compositor writes straight into either.

#include <cstdint>
#include <vector>

// A rectangle of whole pixels, right and bottom edges excluded.
struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;

    int right() const { return x + width; }    // first column past the rect
    int bottom() const { return y + height; }  // first row past the rect
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    Rect intersected(const Rect &o) const
    {
        const int l = x > o.x ? x : o.x, t = y > o.y ? y : o.y;
        const int r = right() < o.right() ? right() : o.right(), b = bottom() < o.bottom() ? bottom() : o.bottom();
        if (r <= l || b <= t)
            return {};
        return {l, t, r - l, b - t};
    }
    bool operator==(const Rect &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// A set of pixels as rectangles that never overlap, so nothing in it is
// painted twice.
class Region
{
public:
    void add(const Rect &r);
    const std::vector<Rect> &rects() const { return m_rects; }
    bool isEmpty() const { return m_rects.empty(); }
    long long area() const;
    bool contains(int px, int py) const;

private:
    std::vector<Rect> m_rects;
};

// Someone else's pixel memory: a backing store's image, a DIB section.
// `stride` is in pixels.
struct PixelView
{
    std::uint32_t *pixels = nullptr;
    int width = 0, height = 0, stride = 0;

    std::uint32_t *row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// A decoded picture, premultiplied, ready to composite.
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // rows without padding
    bool opaque = false;                // every alpha 255: composited by copying

    bool isNull() const { return pixels.empty(); }
    const std::uint32_t *row(int y) const { return pixels.data() + static_cast<std::ptrdiff_t>(y) * width; }

    // From 0xAARRGGBB words with straight (not premultiplied) alpha, as a
    // PNG decoder gives them.
    static Picture fromStraightAlpha(const std::uint32_t *argb, int width, int height);
};

// c · a / 255 for each of the four bytes of x, rounded to nearest.
inline std::uint32_t byteMultiply(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t rb = (x & 0x00ff00ffu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    std::uint32_t ag = ((x >> 8) & 0x00ff00ffu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return ag | rb;
}

// Source-over of one premultiplied pixel: s + d · (1 − sa). Over an opaque
// destination the result stays opaque.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d)
{
    const std::uint32_t sa = s >> 24;
    if (sa == 255)
        return s;
    if (sa == 0)
        return d;
    return s + byteMultiply(d, 255 - sa);
}

// Composites `picture`, its top-left corner at (left, top) of `target`,
// source-over, touching only the pixels inside `clip`.
void compositeOver(const PixelView &target, const Picture &picture, int left, int top, const Rect &clip);
