#include "icon.h"

#include "stones.h"
#include "vec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {

using Gem = SmallIconGem;

constexpr double kCorner = 0.16;        // the square's rounded corners
constexpr double kCordWidth = 0.07;     // the dark edge
constexpr double kFaceRadius = 0.36;    // the chapter ring, centred
constexpr double kFaceRim = 0.055;      // its gold ring
constexpr double kMarkInner = 0.25, kMarkOuter = 0.33, kMarkWidth = 0.06;

constexpr Colour8 kCord = hexColour(0x2E2A22);
constexpr Colour8 kGiltLight = hexColour(0xFFF3B8), kGiltDark = hexColour(0xA8975A);
constexpr Colour8 kRing = hexColour(0x8C7A3A);
constexpr Colour8 kFaceLight = hexColour(0xE4F2FF), kFaceDark = hexColour(0xB4CCE0);
constexpr Colour8 kMark = hexColour(0x1A1E2E);

constexpr const std::array<Gem, 7> &kGems = kSmallIconGems;

Colour8 scaled(const Colour8 &c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// Distance outside a rounded square filling the icon (negative inside).
double squareDistance(double x, double y)
{
    const double qx = std::abs(x - 0.5) - (0.5 - kCorner), qy = std::abs(y - 0.5) - (0.5 - kCorner);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - kCorner;
}

// A gem: its body colour, lighter toward the lamp at the upper left and
// darker toward its lower-right rim, with a small highlight.
Colour8 gemAt(const Gem &g, double x, double y)
{
    const double dx = (x - g.x) / g.radius, dy = (y - g.y) / g.radius;
    const double toLamp = -(dx + dy) / std::sqrt(2.0);
    Colour8 c = scaled(hexColour(findStone(g.stone)->iconColour), 0.85 + 0.35 * toLamp);
    const double rim = std::hypot(dx, dy);
    if (rim > 0.72)
        c = scaled(c, 0.55);
    if (std::hypot(dx + 0.35, dy + 0.35) < 0.3)
        c = mix(c, Colour8{255, 255, 255}, 0.8);
    return c;
}

// The colour and coverage at one point.
bool iconAt(double x, double y, Colour8 &c)
{
    const double edge = squareDistance(x, y);
    if (edge > 0)
        return false;
    // Past a corner stone, toward its corner, the square ends at the stone:
    // a sliver of the dark edge there would stand out as a lone pixel.
    for (int k = 0; k < 4; ++k) {
        const Gem &g = kGems[k];
        const bool beyond = (g.x < 0.5 ? x < g.x : x > g.x) && (g.y < 0.5 ? y < g.y : y > g.y);
        if (beyond && std::hypot(x - g.x, y - g.y) >= g.radius)
            return false;
    }
    const double toLamp = (x + y) / 2; // 0 at the upper left, 1 at the lower right
    c = edge > -kCordWidth ? kCord : mix(kGiltLight, kGiltDark, toLamp);
    const double r = std::hypot(x - 0.5, y - 0.5);
    if (r < kFaceRadius + kFaceRim)
        c = r < kFaceRadius ? mix(kFaceLight, kFaceDark, toLamp) : kRing;
    for (int k = 0; k < 4; ++k) { // the quarter marks
        const double a = k * kPi / 2;
        const double along = (x - 0.5) * std::sin(a) - (y - 0.5) * std::cos(a);
        const double across = (x - 0.5) * std::cos(a) + (y - 0.5) * std::sin(a);
        if (along > kMarkInner && along < kMarkOuter && std::abs(across) < kMarkWidth / 2)
            c = kMark;
    }
    for (const Gem &g : kGems)
        if (std::hypot(x - g.x, y - g.y) < g.radius)
            c = gemAt(g, x, y);
    return true;
}

} // namespace

RgbaImage drawSmallIcon(int size)
{
    // A regular grid of samples per pixel; shapes keep sharp edges, which at
    // these sizes read better than soft ones.
    constexpr int n = 8;
    RgbaImage image(size, size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Colour8 sum;
            int covered = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    Colour8 c;
                    if (!iconAt((px + (i + 0.5) / n) / size, (py + (j + 0.5) / n) / size, c))
                        continue;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++covered;
                }
            std::uint8_t *p = image.at(px, py);
            if (covered == 0)
                continue;
            p[0] = toByte(sum.r / covered);
            p[1] = toByte(sum.g / covered);
            p[2] = toByte(sum.b / covered);
            p[3] = toByte(255.0 * covered / (n * n));
        }
    }
    return image;
}
