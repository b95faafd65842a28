#include "grade.h"

#include "tones.h"
#include "vec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The tone ramp's keys: at these percentiles of the render's luminance
// (opaque pixels) the ramp takes these colours, linearly between them.
constexpr std::array<double, 7> kKeyPercentiles = {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0};
enum Key { Deepest, Shadow, LowerMid, Body, UpperMid, Light, Highlight };
constexpr int kColourBins = 24; // for the render's mean colour at each luminance
constexpr int kKeyPasses = 8;
constexpr double kQuietBand = 0.03; // in rank, either side of a measured percentile
constexpr double kHueTolerance = 1.0; // degrees from the stone's main hue

Colour8 operator+(const Colour8 &a, const Colour8 &b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour8 operator-(const Colour8 &a, const Colour8 &b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Colour8 operator*(const Colour8 &a, double k) { return {a.r * k, a.g * k, a.b * k}; }

// Removes a colour's luminance, leaving only its difference from grey.
Colour8 chromaOnly(const Colour8 &c)
{
    const double y = luminance(c);
    return {c.r - y, c.g - y, c.b - y};
}

// Turns a colour about the grey axis by the given angle, keeping its
// luminance (rotation in the (B − Y, R − Y) plane).
Colour8 rotateHue(const Colour8 &c, double deg)
{
    const double y = luminance(c);
    const double cb = c.b - y, cr = c.r - y;
    const double a = degrees(deg);
    const double cb2 = cb * std::cos(a) - cr * std::sin(a);
    const double cr2 = cb * std::sin(a) + cr * std::cos(a);
    const double r = cr2 + y, b = cb2 + y;
    const double g = (y - 0.2126 * r - 0.0722 * b) / 0.7152;
    return {r, g, b};
}

// Signed difference of two hues on the colour circle, -180..180.
double hueDistance(double a, double b)
{
    return std::fmod(a - b + 540.0, 360.0) - 180.0;
}

struct Ramp
{
    std::array<double, 7> at;     // luminance of the render at each key
    std::array<Colour8, 7> colour;

    Colour8 operator()(double y) const
    {
        if (y <= at.front())
            return colour.front();
        for (std::size_t k = 1; k < at.size(); ++k) {
            if (y <= at[k]) {
                const double span = at[k] - at[k - 1];
                const double t = span > 0 ? (y - at[k - 1]) / span : 1.0;
                return mix(colour[k - 1], colour[k], t);
            }
        }
        return colour.back();
    }
};

// No dot of one to three pixels may stand out by more than this much
// luminance from everything next to it, or from everything two pixels
// around it: a glint that small reads as a dead pixel, not as a facet.
constexpr double kMaxDotContrast = 72;

void limitDots(RgbaImage &image)
{
    const int w = image.width, h = image.height;
    std::vector<double> level(std::size_t(w) * h, -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = image.at(x, y);
            if (p[3] == 255)
                level[std::size_t(y) * w + x] = luminance(Colour8{double(p[0]), double(p[1]), double(p[2])});
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double l = level[std::size_t(y) * w + x];
            if (l <= 0)
                continue;
            std::array<double, 2> ring = {-1, -1}; // the brightest one and two pixels away
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int tx = x + dx, ty = y + dy, d = std::max(std::abs(dx), std::abs(dy));
                    if (d > 0 && tx >= 0 && ty >= 0 && tx < w && ty < h)
                        ring[d - 1] = std::max(ring[d - 1], level[std::size_t(ty) * w + tx]);
                }
            const double around = std::min(ring[0], ring[1]);
            if (around < 0 || l <= around + kMaxDotContrast)
                continue;
            const double k = (around + kMaxDotContrast) / l;
            std::uint8_t *p = image.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = toByte(p[c] * k);
        }
}

} // namespace

RgbaImage gradeStone(const RenderedStone &rendered, const ToneTargets &targets)
{
    const RenderedStone &stone = rendered;
    const std::size_t n = stone.colour.size();
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = luminance(stone.colour[i]);

    // Opaque pixels in order of the render's luminance.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i)
        if (stone.alpha[i] == 255)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return y[a] < y[b]; });
    const auto rankPixel = [&](double p) { return order[std::size_t(std::lround(p * (order.size() - 1)))]; };

    // The render's mean colour at each luminance, so that only the departures
    // from it (a gold reflection in a grey facet) carry over to the grade.
    std::array<double, kColourBins> binY{};
    std::array<Colour8, kColourBins> binColour{};
    for (int b = 0; b < kColourBins; ++b) {
        const std::size_t from = order.size() * b / kColourBins, to = order.size() * (b + 1) / kColourBins;
        Colour8 sum;
        double sumY = 0;
        for (std::size_t k = from; k < to; ++k) {
            sum = sum + stone.colour[order[k]];
            sumY += y[order[k]];
        }
        const double count = double(std::max<std::size_t>(1, to - from));
        binColour[b] = sum * (1.0 / count);
        binY[b] = sumY / count;
    }
    const auto meanColourAt = [&](double v) {
        if (v <= binY.front())
            return binColour.front();
        for (int b = 1; b < kColourBins; ++b)
            if (v <= binY[b])
                return mix(binColour[b - 1], binColour[b], (v - binY[b - 1]) / std::max(1e-9, binY[b] - binY[b - 1]));
        return binColour.back();
    };
    std::vector<Colour8> own(n);
    // The soft rim keeps the ramp's colour alone: the girdle's white glint,
    // measured against the body's mean colour there, would turn its
    // complement.
    // Only along the stone's own hue, and only toward more of it: never
    // another colour. A dispersion fringe a pixel wide in pink, mint or
    // pale cyan reads as a dead pixel, not as fire.
    const Colour8 axisRaw = chromaOnly(targets.body);
    const double axisLen = std::sqrt(axisRaw.r * axisRaw.r + axisRaw.g * axisRaw.g + axisRaw.b * axisRaw.b);
    const Colour8 axis = axisLen > 0 ? axisRaw * (1.0 / axisLen) : Colour8{};
    for (std::size_t i = 0; i < n; ++i)
        if (stone.alpha[i] == 255) {
            const Colour8 c = chromaOnly(stone.colour[i] - meanColourAt(y[i]));
            own[i] = axis * (std::max(0.0, c.r * axis.r + c.g * axis.g + c.b * axis.b) * targets.reflectionGain);
        }
    // Close to the measured ranks the ramp alone speaks, so that which pixel
    // lands on a percentile after rounding hardly matters.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const double p = double(k) / std::max<std::size_t>(1, order.size() - 1);
        for (double key : {0.1, 0.5, 0.9}) {
            const double nearness = std::abs(p - key) / kQuietBand;
            if (nearness < 1)
                own[order[k]] = own[order[k]] * nearness;
        }
    }

    Ramp ramp;
    for (std::size_t k = 0; k < kKeyPercentiles.size(); ++k)
        ramp.at[k] = y[rankPixel(kKeyPercentiles[k])];
    const std::array<Colour8, 3> aims = {targets.shadow, targets.body, targets.light};
    const std::array<Key, 3> aimKeys = {Shadow, Body, Light};
    const std::array<double, 3> aimPercentiles = {0.1, 0.5, 0.9};

    std::array<Colour8, 7> base = {
        targets.deepest, targets.shadow,
        targets.hasLowerMid ? targets.lowerMid : mix(targets.shadow, targets.body, 0.5),
        targets.body,
        targets.hasUpperMid ? targets.upperMid : mix(targets.body, targets.light, 0.5),
        targets.light, targets.highlight};
    // Start the measured keys so that the key pixel itself, with its own
    // colour added, lands on the aim.
    for (int a = 0; a < 3; ++a)
        base[aimKeys[a]] = aims[a] - own[rankPixel(aimPercentiles[a])];

    const auto render = [&](const std::array<Colour8, 7> &keys) {
        ramp.colour = keys;
        RgbaImage out(stone.width, stone.height);
        for (std::size_t i = 0; i < n; ++i) {
            const Colour8 c = ramp(y[i]) + own[i];
            std::uint8_t *p = &out.pixels[i * 4];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            p[3] = stone.alpha[i];
        }
        // Twice: a dot held down can leave its neighbour standing alone.
        limitDots(out);
        limitDots(out);
        return out;
    };
    const auto withHueTurn = [&](double deg) {
        std::array<Colour8, 7> keys = base;
        for (Key k : {Deepest, LowerMid, UpperMid}) {
            const bool fixed = (k == LowerMid && targets.hasLowerMid) || (k == UpperMid && targets.hasUpperMid);
            if (!fixed)
                keys[k] = rotateHue(keys[k], deg);
        }
        return keys;
    };

    // The free keys (between and beyond the measured ones) are turned about
    // the grey axis until the main hue is right, then the measured keys are
    // nudged onto their aims after rounding; twice, as each step moves the
    // other a little. Of the turns that bring the hue within kHueTolerance,
    // the smallest. The highlight is never turned: a turned highlight tints
    // the glints (a violet stone's would turn mint or ice blue).
    double turn = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const auto hueError = [&](double deg) { return hueDistance(measureTones(render(withHueTurn(deg))).hueDeg, targets.hueDeg); };
        double best = 0, bestErr = std::abs(hueError(0));
        for (double deg = 2.5; deg <= 150 && bestErr > kHueTolerance; deg += 2.5) {
            for (double candidate : {-deg, deg}) {
                const double e = std::abs(hueError(candidate));
                if (e < bestErr) {
                    bestErr = e;
                    best = candidate;
                }
            }
        }
        turn = best;
        for (int k = 0; k < kKeyPasses; ++k) {
            const StoneTones measured = measureTones(render(withHueTurn(turn)));
            const std::array<Colour8, 3> got = {measured.shadow, measured.body, measured.light};
            for (int a = 0; a < 3; ++a)
                base[aimKeys[a]] = base[aimKeys[a]] + (aims[a] - got[a]);
        }
    }
    return render(withHueTurn(turn));
}
