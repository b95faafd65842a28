#include "dial.h"

#include "optics.h"
#include "studio.h"
#include "vec.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cmath>
#include <vector>

// Units: lengths in 1× pixels, measured from the ring centre, x right and y
// down as on screen; a 2× render samples the same plan twice as densely.
// "Lit" means the side toward the upper-left light, "shaded" the opposite.

namespace {

constexpr double kSide = 250;
constexpr double kRingCentreX = 125.6;
constexpr double kRingCentreY = 124.4;
constexpr int kSamplesPerAxis = 6; // per output pixel, at either scale

// The plate's four corners, lit from the upper left.
constexpr Colour8 kPlateTopLeft = hexColour(0xFFFAC7);
constexpr Colour8 kPlateTopRight = hexColour(0xBDB88D);
constexpr Colour8 kPlateBottomLeft = hexColour(0xE6E0B0);
constexpr Colour8 kPlateBottomRight = hexColour(0x958F62);
constexpr Colour8 kPaleGoldLine = hexColour(0xE6DFA9);
constexpr Colour8 kCentreDisc = hexColour(0xAFAD7B);
constexpr Colour8 kMarkBlack = hexColour(0x000000);

// One row per zone, from the outside in. Radii in 1× pixels. The centre
// disc's flat colour runs out to 56, under the bezel's innermost pixel ring,
// so that its edge stays flat where the bezel begins.
enum class Finish { PolishedGold, Enamel, Bezel, Flat };
struct DialZone
{
    const char *name;
    double innerRadius, outerRadius;
    Finish finish;
    Colour8 lit, shaded;
};
constexpr std::array<DialZone, 4> kZones = {{
    {"outer gold ring", 112.0, 120.0, Finish::PolishedGold, hexColour(0xD6D3B6), hexColour(0x908962)},
    {"chapter ring", 64.5, 112.0, Finish::Enamel, hexColour(0xD3EBFD), hexColour(0xB9CFDC)},
    {"inner bezel", 56.0, 64.5, Finish::Bezel, hexColour(0xAFB5A5), hexColour(0x3B370F)},
    {"centre disc", 0.0, 56.0, Finish::Flat, kCentreDisc, kCentreDisc},
}};

// The outer ring's cross-section: heights (1× pixels) over its radius, a
// narrow wire whose crest catches a bright line near 113.5, a groove near
// 116 that reads as a darker band, and a broad rounded bead outside it.
struct ProfileStop { double radius, height; };
constexpr std::array<ProfileStop, 9> kGoldRingProfile = {{
    {112.0, 0.0}, {112.7, 1.0}, {113.5, 1.5}, {114.3, 1.0}, {116.0, 0.1},
    {117.2, 1.1}, {118.2, 1.5}, {119.3, 1.1}, {120.0, 0.0},
}};
// How the reflected studio maps to the gilt's tone: the ring's own colours
// hold at the reference radiance, brighter reflections run toward pale gold.
constexpr double kGoldReferenceRadiance = 0.9;
constexpr double kRoomLight = 1.0; // what the dial sees overhead besides the studio
constexpr double kMirrorShare = 0.6; // of the studio's reflection, against the room's light
constexpr double kGoldRingCrest = 1.5; // the profile's greatest height
constexpr Colour8 kGoldHighlight = hexColour(0xFFF7D6);
constexpr double kGoldBlurDeg = 20.0;
constexpr double kCrestFrom = 0.85;  // of the crest height: where the crest line starts
constexpr double kCrestGlint = 0.85; // the gilt's polish blurs what it mirrors this much
constexpr double kGoldTint = 1.7; // chroma of the mirrored studio relative to the zone's colours

// The bezel's parts: a thin light-gold line, then a band that is dark olive
// on the left and bright grey-gold on the right, then a gold step up to
// the chapter ring.
constexpr double kBezelLineInner = 56.0, kBezelLineOuter = 58.0;
constexpr double kBezelBandInner = 58.5, kBezelBandOuter = 62.0;
constexpr Colour8 kBezelLine = hexColour(0xE8E2B4);
constexpr Colour8 kBezelStepLit = hexColour(0xE2DCA8), kBezelStepShaded = hexColour(0x8E8657);

// The minute track and the marks that stand on it.
struct TrackCircle { double radius, width; };
constexpr std::array<TrackCircle, 2> kTrack = {{{104.7, 1.5}, {108.6, 1.5}}};
constexpr Colour8 kTrackLit = hexColour(0x8494A7), kTrackShaded = hexColour(0x4D5864);

constexpr double kTickInner = 104.5, kTickOuter = 108.5, kTickWidth = 1.0;
// A 1-px line box-filtered across two pixels turns grey; strengthening its
// coverage keeps the ticks crisp without widening them.
constexpr double kTickCoverageBoost = 1.6;
constexpr Colour8 kTickLit = hexColour(0x363D57), kTickShaded = hexColour(0x080D21);

constexpr double kHourDotRadius = 106.5;
constexpr int kHourDotPixels = 17; // at 1×: a dot about 4 px across

// Quarter bars, as inclusive pixel boxes at 1×: x0, y0, x1, y1.
struct PixelBox { int x0, y0, x1, y1; };
constexpr std::array<PixelBox, 4> kQuarterBars = {{
    {124, 16, 126, 24}, // 12 o'clock
    {226, 123, 234, 125}, // 3
    {123, 224, 125, 232}, // 6
    {16, 122, 24, 124}, // 9
}};

// The cord border: four bands of pixel stripes. Along each band the pattern
// index is a diagonal phase; at 1× every pixel centre lands exactly on one
// entry, at 2× the in-between samples blend neighbouring entries.
constexpr int kCordWidth = 4;
constexpr std::array<int, 16> kCordTop = {
    0xA3, 0x67, 0x59, 0x38, 0xFF, 0xA3, 0x59, 0x38, 0xFF, 0xA3, 0x67, 0x59, 0x38, 0xFF, 0xA3, 0x67};
constexpr std::array<int, 5> kCordLeft = {0xA3, 0x67, 0x59, 0x38, 0xFF};
constexpr std::array<int, 16> kCordBottom = {
    0xA3, 0x38, 0x00, 0x00, 0x00, 0xA3, 0x00, 0x00, 0x00, 0xA3, 0x38, 0x00, 0x00, 0xA3, 0x00, 0x00};
constexpr double kCordInnerShade = 0.38; // light sides: the cord's underside, next to the plate
constexpr double kCordOuterShade = 0.3;  // dark sides: the cord's far side, at the window's edge
constexpr std::array<int, 5> kCordRight = {0xA3, 0x38, 0x00, 0x00, 0x00};
constexpr double kCordTwist = 0.9; // pattern steps the strands bow by at the cord's middle

// 0 on the shaded (lower-right) side of a circle, 1 on the lit side.
double litSide(double dx, double dy, double r)
{
    if (r <= 0)
        return 0.5;
    return 0.5 + 0.5 * (-dx - dy) / (r * std::sqrt(2.0));
}

// The ring's surface height at a radius, smooth between the stops.
double profileAt(double r)
{
    const auto &p = kGoldRingProfile;
    if (r <= p.front().radius)
        return p.front().height;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (r <= p[i].radius) {
            const double t = (r - p[i - 1].radius) / (p[i].radius - p[i - 1].radius);
            const double s = t * t * (3 - 2 * t);
            return p[i - 1].height + (p[i].height - p[i - 1].height) * s;
        }
    }
    return p.back().height;
}

Colour8 scaled(const Colour8 &c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// Moves a colour away from (k > 1) or toward its grey of equal lightness.
Colour8 saturated(const Colour8 &c, double k)
{
    const double grey = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    return {grey + (c.r - grey) * k, grey + (c.g - grey) * k, grey + (c.b - grey) * k};
}

Colour8 plus(const Colour8 &a, const Colour8 &b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// Polished metal is a mirror: each point shows the studio in its mirror
// direction, tinted by the gold. The zone's colours are the gilt's tone on
// its lit and shaded sides; the reflection brightens or darkens that.
Colour8 polishedGold(const DialZone &zone, double dx, double dy, double r)
{
    const double h = 0.05;
    const double slope = (profileAt(r + h) - profileAt(r - h)) / (2 * h);
    // World space has y up: the outward radial direction is (dx, -dy) / r.
    const Vec3 normal = normalize(Vec3{-slope * dx / r, slope * dy / r, 1.0});
    const Vec3 mirror = reflect(Vec3{0, 0, -1}, normal);
    const Rgb seen = studioBroadRadiance(mirror, kGoldBlurDeg);
    // The room's light reaches the crests fully and the groove's floor only
    // partly (it sees less of the room): the bright line and the dark band.
    const double openness = std::clamp(profileAt(r) / kGoldRingCrest, 0.0, 1.0);
    const double radiance = kMirrorShare * (seen.x + seen.y + seen.z) / 3 + kRoomLight * (0.35 + 0.65 * openness);

    // Gold tints what it mirrors: the zone's colour with its chroma deepened.
    const Colour8 base = saturated(mix(zone.shaded, zone.lit, litSide(dx, dy, r)), kGoldTint);
    const double k = radiance / kGoldReferenceRadiance;
    Colour8 c = k <= 1 ? scaled(base, 0.2 + 0.8 * k)
                       : mix(base, kGoldHighlight, std::min(1.0, 0.6 * (k - 1)));
    // The crests face straight up, where the key's broad lobe still reaches
    // them on the lit side: a thin bright line along each, fading round the
    // ring toward the shaded side.
    const double crest = std::pow(std::clamp((openness - kCrestFrom) / (1 - kCrestFrom), 0.0, 1.0), 2);
    c = mix(c, kGoldHighlight, kCrestGlint * crest * std::pow(litSide(dx, dy, r), 3));
    const double peak = std::max({c.r, c.g, c.b});
    return peak > 255 ? scaled(c, 255 / peak) : c;
}

// The raised gold ring shades the enamel just inside it on the side toward
// the light: how wide that shadow is and how dark at its deepest.
constexpr double kRingShadowWidth = 1.6;
constexpr double kRingShadowDepth = 0.16;

Colour8 enamel(const DialZone &zone, double dx, double dy, double r)
{
    // Lighter toward the upper left, mostly from top to bottom.
    const double toLight = (-0.38 * dx - 0.925 * dy) / r;
    const Colour8 c = mix(zone.shaded, zone.lit, 0.5 + 0.5 * toLight);
    const double intoShadow = 1 - (zone.outerRadius - r) / kRingShadowWidth;
    if (intoShadow <= 0)
        return c;
    const double towardLight = litSide(dx, dy, r);
    return scaled(c, 1 - kRingShadowDepth * intoShadow * intoShadow * towardLight);
}

Colour8 bezel(const DialZone &zone, double dx, double dy, double r)
{
    if (r < kBezelLineOuter) {
        // A rounded gold wire: brightest along its crest.
        const double across = (r - kBezelLineInner) / (kBezelLineOuter - kBezelLineInner);
        const double crest = std::sin(std::clamp(across, 0.0, 1.0) * kPi);
        return mix(kCentreDisc, kBezelLine, 0.35 + 0.65 * crest);
    }
    if (r < kBezelBandInner)
        return mix(kBezelLine, zone.shaded, 0.5);
    if (r < kBezelBandOuter) {
        // The band is a slope facing the centre: its right side faces the
        // light across the dial, its left side is in the step's shadow.
        const double t = 0.5 + 0.5 * dx / r;
        return mix(zone.shaded, zone.lit, t * t);
    }
    // The step up to the chapter ring catches the light on the lit side.
    const double up = (r - kBezelBandOuter) / (zone.outerRadius - kBezelBandOuter);
    const Colour8 step = mix(kBezelStepShaded, kBezelStepLit, litSide(dx, dy, r));
    return scaled(step, 0.85 + 0.3 * up);
}

// Gilt is brushed: a fine grain of streaks, long along the brushing and
// narrow across it, a few per cent of the tone. Coordinates in 1x pixels.
constexpr double kGrainDepth = 0.018;
constexpr double kGrainAcross = 0.25; // streak width: finer than a pixel, so no scanlines at 1x
constexpr double kGrainAlong = 9.0;   // streak length

double hashUnit(std::int64_t a, std::int64_t b)
{
    std::uint64_t h = std::uint64_t(a) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(b) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return double(h >> 11) * (1.0 / 9007199254740992.0) * 2 - 1; // -1..1
}

// -1..1: streaks across `across`, smooth along `along`.
double brushedGrain(double across, double along)
{
    const double row = std::floor(across / kGrainAcross);
    const double t = along / kGrainAlong + hashUnit(std::int64_t(row), 7) * 13.0;
    const double cell = std::floor(t), f = t - cell;
    const double s = f * f * (3 - 2 * f);
    return hashUnit(std::int64_t(row), std::int64_t(cell)) * (1 - s) + hashUnit(std::int64_t(row), std::int64_t(cell) + 1) * s;
}

// The plate's satin sheen: the key's broad reflection in a flat gilt plate
// seen from a camera this far above the dial's middle (1x pixels). The
// stated corner colours already carry the plate's shading from corner to
// corner; the sheen adds only what a ramp between them cannot show.
constexpr double kPlateCameraHeight = 420;
constexpr double kSheenWidthDeg = 13;
constexpr double kSheenStrength = 0.3;

double satinLobe(double x, double y)
{
    // World space, y up: from the camera to the point, mirrored by the plate.
    const Vec3 mirror = normalize(Vec3{x - kSide / 2, kSide / 2 - y, kPlateCameraHeight});
    const double off = std::acos(std::clamp(dot(mirror, keyLightDirection()), -1.0, 1.0)) * 180 / kPi;
    return std::exp(-0.5 * (off / kSheenWidthDeg) * (off / kSheenWidthDeg));
}

double plateSheen(double x, double y)
{
    const double u = std::clamp(x / kSide, 0.0, 1.0), v = std::clamp(y / kSide, 0.0, 1.0);
    const double corners = (1 - v) * ((1 - u) * satinLobe(0, 0) + u * satinLobe(kSide, 0))
                         + v * ((1 - u) * satinLobe(0, kSide) + u * satinLobe(kSide, kSide));
    return satinLobe(x, y) - corners;
}

// The four corner stones rest on the plate at these centres (1x client
// pixels) and cast a soft contact shadow, offset away from the key, that
// shows just beyond their lower-right rims.
constexpr std::array<std::array<double, 2>, 4> kCornerStones = {{{26, 26}, {224, 26}, {26, 224}, {224, 224}}};
constexpr double kCornerStoneRadius = 19;
constexpr double kContactSoftness = 2.6; // its reach beyond the stone's rim

double contactShadow(double x, double y)
{
    double light = 1;
    for (const auto &c : kCornerStones) {
        // Under the stone's opaque middle the plate never shows: leave it bare.
        if (std::hypot(x - c[0], y - c[1]) < kCornerStoneRadius - 1.5)
            continue;
        const double d = std::hypot(x - c[0] - kContactOffset, y - c[1] - kContactOffset) - kCornerStoneRadius;
        light *= 1 - contactShade(d / kContactSoftness);
    }
    return light;
}

Colour8 plate(double x, double y)
{
    const double u = std::clamp(x / kSide, 0.0, 1.0), v = std::clamp(y / kSide, 0.0, 1.0);
    const Colour8 c = mix(mix(kPlateTopLeft, kPlateTopRight, u), mix(kPlateBottomLeft, kPlateBottomRight, u), v);
    return scaled(c, (1 + kSheenStrength * plateSheen(x, y) + kGrainDepth * brushedGrain(y, x)) * contactShadow(x, y));
}

// Whether a point lies on one of the track's two circles.
bool onTrackCircle(double r)
{
    for (const TrackCircle &c : kTrack)
        if (std::abs(r - c.radius) < c.width / 2)
            return true;
    return false;
}

bool onMinuteTick(double dx, double dy, double r)
{
    if (r < kTickInner || r > kTickOuter)
        return false;
    // Angle clockwise from 12 o'clock; ticks every 6°, except at the hours.
    double angle = std::atan2(dx, -dy) * 180 / kPi;
    if (angle < 0)
        angle += 360;
    const int k = int(std::lround(angle / 6)) % 60;
    if (k % 5 == 0)
        return false;
    const double a = degrees(k * 6.0);
    const double across = dx * std::cos(a) + dy * std::sin(a); // distance from the tick's axis
    return std::abs(across) < kTickWidth / 2;
}

// The minute tick at a point, if any: its colour.
bool minuteTickAt(double x, double y, Colour8 &colour)
{
    const double dx = x - kRingCentreX, dy = y - kRingCentreY;
    const double r = std::hypot(dx, dy);
    if (!onMinuteTick(dx, dy, r))
        return false;
    colour = mix(kTickShaded, kTickLit, litSide(dx, dy, r));
    return true;
}

// The colour of the dial plan at a point (1× units), before the marks, the
// pixel-exact border and the line are laid over it.
Colour8 dialAt(double x, double y)
{
    const double dx = x - kRingCentreX, dy = y - kRingCentreY;
    const double r = std::hypot(dx, dy);
    if (r >= kZones[0].outerRadius)
        return plate(x, y);
    for (const DialZone &zone : kZones) {
        if (r < zone.innerRadius)
            continue;
        switch (zone.finish) {
        case Finish::PolishedGold: // brushed round the ring
            return scaled(polishedGold(zone, dx, dy, r), 1 + kGrainDepth * brushedGrain(r, std::atan2(dy, dx) * r));
        case Finish::Enamel:
            if (onTrackCircle(r))
                return mix(kTrackShaded, kTrackLit, litSide(dx, dy, r));
            return enamel(zone, dx, dy, r);
        case Finish::Bezel:
            return bezel(zone, dx, dy, r);
        case Finish::Flat:
            return zone.lit;
        }
    }
    return kCentreDisc;
}

int cordGrey(int scale, int px, int py, double x, double y)
{
    // Phase along the band's diagonal stripes, in 1× pixels; pixel centres
    // at 1× fall on whole numbers.
    auto sample = [](const auto &palette, double phase) {
        const int n = int(palette.size());
        double p = std::fmod(phase, n);
        if (p < 0)
            p += n;
        const int i = int(std::floor(p));
        const double t = p - i;
        return palette[i % n] * (1 - t) + palette[(i + 1) % n] * t;
    };
    const int w = kCordWidth * scale, last = int(kSide) * scale - 1;
    const bool top = py < w, bottom = py > last - w, left = px < w, right = px > last - w;
    // Corners: light sides win at top left, dark at bottom right, and the
    // two mixed corners are split along their diagonal.
    // The cord is round: on the light sides its outer half faces the lamp
    // and its inner half turns away into shade; on the dark sides the other
    // way round. depth: from the outer edge, 0 at the outermost pixel's
    // centre, 1 at the innermost one's (1x).
    const auto round = [](double depth, bool lightSide) {
        depth = std::clamp(depth, 0.0, 1.0);
        return lightSide ? 1 - kCordInnerShade * depth * depth : 1 - kCordOuterShade * (1 - depth);
    };
    const double span = kCordWidth - 1;
    // A twisted strand is not straight across the cord: it bows along the
    // cord as it rounds over the top, so the stripes curve like a rope's.
    const auto twist = [](double depth) { return kCordTwist * std::sin(kPi * std::clamp(depth, 0.0, 1.0)); };
    double g;
    if (top && !(right && (last - px) < py)) {
        const double d = (y - 0.5) / span; // 0 at pixel (0, 0)
        g = sample(kCordTop, x + y - 1 + twist(d)) * round(d, true);
    } else if (left && !(bottom && px > (last - py))) {
        const double d = (x - 0.5) / span;
        g = sample(kCordLeft, y - x - twist(d)) * round(d, true);
    } else if (bottom) {
        const double d = (kSide - 0.5 - y) / span;
        g = sample(kCordBottom, x - y + twist(d)) * round(d, false);
    } else {
        const double d = (kSide - 0.5 - x) / span;
        g = sample(kCordRight, y + x - twist(d)) * round(d, false);
    }
    return int(std::lround(g));
}

void setPixel(RgbaImage &image, int x, int y, const Colour8 &c)
{
    std::uint8_t *p = image.at(x, y);
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = 255;
}

} // namespace

RgbaImage renderDial(int scale)
{
    const int side = int(kSide) * scale;
    RgbaImage image(side, side);

    // The shaded zones, box-filtered over a regular grid of samples.
    const int n = kSamplesPerAxis;
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            Colour8 sum, tickSum, tick;
            int tickSamples = 0;
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const double x = (px + (i + 0.5) / n) / scale;
                    const double y = (py + (j + 0.5) / n) / scale;
                    sum = plus(sum, dialAt(x, y));
                    if (minuteTickAt(x, y, tick)) {
                        tickSum = plus(tickSum, tick);
                        ++tickSamples;
                    }
                }
            }
            Colour8 c = scaled(sum, 1.0 / (n * n));
            if (tickSamples > 0) {
                const double cover = std::min(1.0, kTickCoverageBoost * tickSamples / (n * n));
                c = mix(c, scaled(tickSum, 1.0 / tickSamples), cover);
            }
            setPixel(image, px, py, c);
        }
    }

    // The cord border and the pale-gold line sit on whole pixels.
    const int cord = kCordWidth * scale;
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const int edge = std::min({px, py, side - 1 - px, side - 1 - py});
            if (edge < cord) {
                const int g = cordGrey(scale, px, py, (px + 0.5) / scale, (py + 0.5) / scale);
                setPixel(image, px, py, Colour8{double(g), double(g), double(g)});
            } else if (edge < cord + scale) {
                setPixel(image, px, py, kPaleGoldLine);
            }
        }
    }

    // Quarter bars on their pixel boxes.
    for (const PixelBox &b : kQuarterBars)
        for (int y = b.y0 * scale; y < (b.y1 + 1) * scale; ++y)
            for (int x = b.x0 * scale; x < (b.x1 + 1) * scale; ++x)
                setPixel(image, x, y, kMarkBlack);

    // Hour dots: the pixels nearest each dot's centre, a fixed count so that
    // every dot has the same weight wherever it falls on the pixel grid.
    for (int hour = 1; hour < 12; ++hour) {
        if (hour % 3 == 0)
            continue;
        const double a = degrees(hour * 30.0);
        const double cx = (kRingCentreX + kHourDotRadius * std::sin(a)) * scale;
        const double cy = (kRingCentreY - kHourDotRadius * std::cos(a)) * scale;
        std::vector<std::pair<double, int>> nearest;
        for (int y = int(cy) - 4 * scale; y <= int(cy) + 4 * scale; ++y)
            for (int x = int(cx) - 4 * scale; x <= int(cx) + 4 * scale; ++x)
                nearest.push_back({std::hypot(x + 0.5 - cx, y + 0.5 - cy), y * side + x});
        std::sort(nearest.begin(), nearest.end());
        for (int k = 0; k < kHourDotPixels * scale * scale; ++k)
            setPixel(image, nearest[k].second % side, nearest[k].second / side, kMarkBlack);
    }
    return image;
}
