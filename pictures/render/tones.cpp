/*
 * Reduces an image to three representative colours and one main hue. A single pass collects the
 * fully opaque pixels with their luminance and sums their hues as vectors; sorting the collected
 * list then lets the percentiles be read off by index.
 */
#include "tones.h"

#include "vec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double luminance(const Colour8 &c)
{
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

double hueDeg(const Colour8 &c)
{
    const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    const double chroma = mx - mn;
    if (chroma <= 0)
        return 0;
    double h;
    // With red as the maximum the quotient runs from -1 to 1, and a negative one wraps at the end:
    // (255, 0, 51) yields -0.2, then -12, then 348.
    if (mx == c.r)
        h = std::fmod((c.g - c.b) / chroma, 6.0);
    else if (mx == c.g)
        h = (c.b - c.r) / chroma + 2;
    else
        h = (c.r - c.g) / chroma + 4;
    h *= 60;
    return h < 0 ? h + 360 : h;
}

StoneTones measureTones(const RgbaImage &image)
{
    struct Entry { double y; std::uint32_t rgb; };
    std::vector<Entry> opaque;
    double sx = 0, sy = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t *p = image.at(x, y);
            if (p[3] != 255)
                continue;
            const Colour8 c{double(p[0]), double(p[1]), double(p[2])};
            opaque.push_back({luminance(c), std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]});
            const double chroma = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
            const double h = degrees(hueDeg(c));
            sx += chroma * std::cos(h);
            sy += chroma * std::sin(h);
        }
    }
    StoneTones t;
    t.opaque = int(opaque.size());
    // Without this return, size() - 1 below would wrap around to a huge index.
    if (opaque.empty())
        return t;
    std::sort(opaque.begin(), opaque.end(), [](const Entry &a, const Entry &b) {
        return a.y != b.y ? a.y < b.y : a.rgb < b.rgb;
    });
    // Four pixels, for example, give indices 0, 2 and 3.
    auto at = [&](double p) {
        const std::uint32_t rgb = opaque[std::size_t(std::lround(p * (opaque.size() - 1)))].rgb;
        return hexColour(rgb);
    };
    t.shadow = at(0.1);
    t.body = at(0.5);
    t.light = at(0.9);
    double h = std::atan2(sy, sx) * 180 / kPi;
    t.hueDeg = h < 0 ? h + 360 : h;
    return t;
}
