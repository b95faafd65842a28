#include "stones.h"

#include "catalogue.h"
#include "optics.h"
#include "studio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Cuts: mains, table, crown angle, star drop, upper girdle rise, pavilion
// angle, lower girdle rise, girdle, turn (see Cut). The key stands 50° off
// the camera's axis, so a bezel of about 25° facing it mirrors it: each cut
// has one bezel (or star) toward the upper left that takes the lamp's flash.
// The set's brilliant: an octagonal table ringed by bezels and flat
// stars over a pavilion just past the critical angle, turned half a facet
// so one star faces the lamp and takes its flash. No girdle facets: at 30
// to 40 pixels across they only mottle the crown.
constexpr Cut kBrilliant{8, 0.60, 28.0, 10.0, 0.0, 43.0, 0.0, 0.02, 22.5};
// A brilliant whose pavilion is shallower than the critical angle: its
// table is a window onto the gilt it lies on, a light grey-white disc ringed
// by the crown's dark reflections and flashes. Without girdle facets, as a
// small stone; a low crown, so its bezels are broad enough to read as
// facets at 24 pixels and not as crumbs.
constexpr Cut kWindowedBrilliant{8, 0.56, 20.0, 0.0, 0.0, 22.0, 0.0, 0.02, 0};
// A very steep pavilion of eight mains alone: what enters over each main
// is reflected round and out low into the dark room, eight dark arms, one
// along each main, tapering to points at the girdle under this crown (a
// steeper one ends them in round dots). Flat stars keep the crown in a few
// broad facets, lit from the lamp's side; turned so no main points at the
// lamp.
constexpr Cut kStarBrilliant{8, 0.60, 40.0, 20.0, 0.0, 60.0, 0.0, 0.02, 22.5};
// No stars: the bezels alone, parted by narrow upper girdle facets that
// catch the light as thin edges, frame a large octagonal table. Its
// pavilion a little shallower than the critical angle, so the table is a
// window onto the gilt, pale toward the lamp and deepening softly to the
// middle. At the critical angle the table would break into a fan of
// wedges whose one flash on the far side reads as a second lamp.
constexpr Cut kOctagonTable{8, 0.74, 27.0, 0.0, 10.0, 36.0, 0.0, 0.02, 0.0};
// Shallower still: the table a pale window onto the gilt, framed by
// bezels parted by thin bright edges; the one on the lamp side mirrors the
// key. A wide table, so the crown and its dark rim stay narrow.
constexpr Cut kWindowedOctagon{8, 0.70, 28.0, 0.0, 10.0, 28.0, 0.0, 0.02, 0.0};
// For the small minute stone: table, bezels, stars a little flatter than
// the bezels, and pavilion mains, no girdle facets, each a few pixels
// across, so its facets read as amber to yellow planes with sparks between
// them, not as a rosette. A crown lower than a classic brilliant's sends
// no flash out of its far side.
constexpr Cut kSmallBrilliant{8, 0.56, 31.0, 8.0, 0.0, 41.0, 0.0, 0.02, 0.0};

// Tones per stone: deepest, shadow, body, light, highlight, hue, and how much
// of the render's own colour (reflections, fire) to keep over the ramp.
constexpr ToneTargets tones(std::uint32_t deepest, std::uint32_t shadow, std::uint32_t body,
                            std::uint32_t light, std::uint32_t highlight, double hue, double keep)
{
    return {hexColour(deepest), hexColour(shadow), hexColour(body), hexColour(light),
            hexColour(highlight), hue, keep, false, false, {}, {}};
}

// Fixes the tones at the 30th and 70th percentile too.
constexpr ToneTargets withMids(ToneTargets t, std::uint32_t lowerMid, std::uint32_t upperMid)
{
    t.hasLowerMid = t.hasUpperMid = true;
    t.lowerMid = hexColour(lowerMid);
    t.upperMid = hexColour(upperMid);
    return t;
}

// name, opaque, soft, cut (none: a cabochon, see traceCabochon), index,
// dispersion, absorption, tones, icon colour[, lamp contrast, film sigma]
constexpr std::array<Stone, 8> kStones = {{
    {"o_Granat", 390, 94, std::nullopt, 1.76, 0.0, 1.2,
     withMids(tones(0x070002, 0x1C0306, 0x5B0F25, 0x8D807F, 0xFFFFFF, 350, 1.0), 0x36060E, 0xA2142C), 0x7A0A1E},
    // Between its tones a saturated violet, so the greyish body tone does not muddy the table;
    // dense, so the violet deepens toward the culet; its facets follow the lamp a third of the
    // way, so its far bezels keep their violet instead of falling to near-black.
    {"Ametyst", 1051, 147, kOctagonTable, 1.544, 0.013, 2.0,
     withMids(tones(0x12041A, 0x310D1C, 0x825080, 0xD699FF, 0xF2E4FF, 278, 0.6), 0x3E1A6E, 0xA870F0), 0x9A5CD0, 0.3},
    // Between shadow and body a deep wine, so the star's arms take the lower third of the ramp
    // and read thick and dark at 1x; between body and light a vivid magenta, not the pastel a
    // straight ramp gives, so the lit crown stays saturated. Its facets follow the lamp fully,
    // under a soft film that keeps the edges from breaking into grain.
    {"Topaz", 1069, 148, kStarBrilliant, 1.62, 0.014, 1.2,
     withMids(tones(0x250006, 0x5F0000, 0xFF19FF, 0xFFA5FF, 0xFFE6FF, 320, 0.6), 0x700038, 0xFF2CD8), 0xF020E0, 1.0, 0.5},
    // Between its tones a deep blood red, not the salmon a straight ramp gives.
    {"Rubin", 1044, 91, kBrilliant, 1.76, 0.018, 0.5,
     withMids(tones(0x160000, 0x380000, 0xC62A3E, 0xFFAFDD, 0xFFFFFF, 355, 0.6), 0x74060A, 0xE02A30), 0xD0182E},
    // Its bezels shaded gently by the lamp, light at the top and olive away from it, not one
    // flat dark tone. Its deepest tone close to its shadow, so the rim stays a thin olive line
    // and not a heavy black ring; between body and light a pale yellow-green, its highlight
    // near white, so the table reads pale toward the lamp; a film crisp enough that the bright
    // edges between the bezels stay fine glints.
    {"Peridot", 1052, 148, kWindowedOctagon, 1.67, 0.020, 1.0,
     withMids(tones(0x222600, 0x292E00, 0x5C7100, 0xAAE338, 0xF8FFD4, 72, 0.6), 0x4C5600, 0xC8D07C), 0x7FA800, 0.6, 0.4},
    {"g_Tanzanit", 1092, 188, kBrilliant, 1.69, 0.021, 0.5,
     tones(0x070A58, 0x161FAB, 0x526FDF, 0xB5D2F5, 0xF4FAFF, 232, 0.6), 0x3D5BE0},
    {"m_Szafir", 651, 97, kSmallBrilliant, 1.77, 0.018, 1.0,
     tones(0x4A1A02, 0x934007, 0xB89410, 0xFFDC08, 0xFFEC3A, 39, 0.6), 0xF2B705},
    // Between its tones a near-neutral brown and grey-white, so it reads colourless.
    {"s_Brylant", 408, 76, kWindowedBrilliant, 2.42, 0.044, 0.05,
     withMids(tones(0x080808, 0x331700, 0xA5917A, 0xECEADC, 0xFFFFF6, 39, 1.0), 0x5E5040, 0xDCD6C2), 0xA5917A},
}};

// Every picture but the dial is a stone's, and every stone is a component's.
constexpr bool oneStonePerPicture()
{
    for (const Catalogue::Component &picture : Catalogue::components) {
        int rows = 0;
        for (const Stone &stone : kStones)
            rows += stone.name == picture.name ? 1 : 0;
        if (rows != (picture.name == "Cyferblat" ? 0 : 1))
            return false;
    }
    for (const Stone &stone : kStones)
        if (Catalogue::sideOf(stone.name) == 0)
            return false;
    return true;
}
static_assert(oneStonePerPicture(), "one row here for each stone of the window's component table");

// Samples per pixel along each axis (see photograph).
constexpr int kSamplesPerAxis = 12;
constexpr int kMaxInternalBounces = 12;
constexpr double kNegligibleThroughput = 1e-3;
constexpr double kExposure = 0.55;
// The camera looks down from this far above the girdle plane (in girdle
// radii), close enough that the view direction changes across a facet as
// it does in a photograph, so each facet shows a gradient, not one flat tone.
constexpr double kCameraHeight = 12.0;
// The girdle's frosted band and the steep facets just inside it, as seen
// from above: the outermost part of the disc, in girdle radii.
constexpr double kGirdleBand = 0.12;
// Seated on the dial, every stone alike: toward the rim the girdle band
// darkens on the far side, away from the key, a thin shadow line there that
// fades in across the band rather than a drawn outline; on the lamp side
// its outer edge catches the key as a glint.
constexpr double kGirdleShade = 0.2;      // all round: the unpolished girdle
constexpr double kGirdleFarShade = 0.45; // more at the far side: a thin line, not a dark ring
constexpr double kGirdleShadeFull = 0.6;  // of the band, from its inner edge
constexpr double kGlintRadiance = 0.05; // faint: brighter, it reads as a pale halo round the stone

// -1 on the side of the stone away from the key, 1 on the side toward it.
double towardKey(const Vec3 &p)
{
    const Vec3 key = keyLightDirection();
    const double len = std::hypot(p.x, p.y) * std::hypot(key.x, key.y);
    return len > 0 ? (p.x * key.x + p.y * key.y) / len : 0.0;
}

// The girdle band's look at a point of it, on top of what was traced there.
double seatedGirdle(double radiance, const Vec3 &p)
{
    const double r = std::hypot(p.x, p.y);
    if (r <= 1 - kGirdleBand)
        return radiance;
    const double side = (towardKey(p) + 1) / 2; // 0 far, 1 near
    const double t = std::clamp((r - (1 - kGirdleBand)) / (kGirdleBand * kGirdleShadeFull), 0.0, 1.0);
    const double shade = std::min(0.95, kGirdleShade + kGirdleFarShade * (1 - side) * (1 - side));
    return radiance * (1 - shade * t) + kGlintRadiance * (1 - kGirdleShade) * std::pow(side, 5) * t * t;
}

double jitter(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h >> 8) * (1.0 / 16777216.0);
}

double srgbToLinear(double v)
{
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return 255.0 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// A filmic shoulder: highlights roll off instead of clipping.
double toneMap(double radiance)
{
    return 1.0 - std::exp(-kExposure * radiance);
}

// Absorption coefficients that give the body colour's transmittance over
// one girdle radius of path, scaled by the stone's density.
Rgb absorptionOf(const Stone &stone)
{
    const Colour8 &c = stone.tones.body;
    const auto sigma = [&](double v) { return -std::log(std::max(0.02, srgbToLinear(v))) * stone.absorption; };
    return {sigma(c.r), sigma(c.g), sigma(c.b)};
}

// The lamp is near the dial, so what a facet shows depends on how it faces
// the lamp: one turned toward it is lit more than the table, one turned
// away less (Lambert's cosine, against the table's), down to the room's
// own dim light. This gives each facet one even tone, lighter on the lamp's
// side, with its edges kept sharp, where a gradient across the picture
// would shade the stone like a dome.
constexpr double kRoomLightShare = 0.15; // of the lamp's light on a facet square to it
// A stone's lampContrast scales how far each facet strays from the table's
// light, so a stone can keep body colour in its far facets.

double facetLighting(const Vec3 &normal, double contrast)
{
    const Vec3 key = keyLightDirection();
    return 1 + contrast * (std::max(kRoomLightShare, dot(normal, key)) / key.z - 1);
}

// One ray through a faceted stone at one refractive index: the reflection
// off the facet it enters by, then the light that leaks out at each facet
// it meets inside while it bounces, dimmed along the way.
double traceFacetedChannel(const Polyhedron &stone, double eta, double sigma, int channel, const Ray &ray,
                           const Crossing &entry, bool windowed)
{
    const auto pick = [channel](const Rgb &c) { return channel == 0 ? c.x : channel == 1 ? c.y : c.z; };
    const Vec3 p = ray.at(entry.t);
    const Vec3 n = entry.normal;
    const double cosI = -dot(ray.direction, n);
    const double r0 = fresnelReflectance(cosI, 1.0 / eta);
    double radiance = r0 * pick(studioRadiance(reflect(ray.direction, n)));

    const std::optional<Vec3> inward = refract(ray.direction, n, 1.0 / eta);
    if (!inward)
        return radiance;
    Ray inside{p, *inward};
    double throughput = 1.0 - r0;
    for (int bounce = 0; bounce < kMaxInternalBounces && throughput > kNegligibleThroughput; ++bounce) {
        const Crossing exit = exitPoint(stone, inside);
        throughput *= beerLambert(sigma, exit.t);
        const Vec3 q = inside.at(exit.t);
        const Vec3 out = exit.normal;
        const double f = fresnelReflectance(dot(inside.direction, out), eta); // 1 under TIR
        if (f < 1.0) {
            const std::optional<Vec3> escaping = refract(inside.direction, -out, eta);
            if (escaping)
                radiance += throughput * (1.0 - f)
                          * pick(windowed ? studioRadianceFrom(*escaping, q) : studioRadiance(*escaping));
        }
        throughput *= f;
        inside = Ray{q, reflect(inside.direction, out)};
    }
    return radiance;
}

// A polished dome on a flat base, no facets. Its height over the girdle
// radius: a low dome, so the key's reflection is a window a few pixels
// wide, not a dot.
constexpr double kDomeHeight = 0.55;
// The dome's polish is not a perfect mirror: it spreads the key's edges
// over this many degrees, so the highlight has a core and a fall-off.
constexpr double kDomeBlurDeg = 6.0;
// Light scattered inside travels about this far before it leaves, in girdle
// radii: a fixed part and a share of the depth below the surface.
constexpr double kScatterPath = 0.4;
constexpr double kScatterDepthShare = 0.1;
// The key's light, entering through the dome's upper left, glows brightest
// about this point (girdle radii, y up) and fades with distance from it;
// beyond kGlowReach the stone is dark: a crescent along the lower-right rim.
constexpr double kGlowX = -0.3, kGlowY = 0.3;
constexpr double kGlowReach = 1.2;

// The dome also gathers the key's light like a lens onto its base, across
// from the lamp, where it scatters back up: a soft, muted glow inside the
// lower right, as in a translucent garnet; smaller and brighter, it would
// read as a pink dot in a dark ring.
constexpr double kFocusX = 0.42, kFocusY = -0.42;
constexpr double kFocusRadius = 0.2;
constexpr double kFocusGlow = 0.35;

double scatteredKeyLight(double x, double y)
{
    const double d = std::hypot(x - kGlowX, y - kGlowY);
    const double lit = std::clamp(1.0 - d / kGlowReach, 0.0, 1.0);
    const double f = std::hypot(x - kFocusX, y - kFocusY) / kFocusRadius;
    return 0.02 + 1.4 * lit * lit + kFocusGlow * std::exp(-f * f / 2);
}

// The cabochon: the room mirrored in the dome (the key as a soft window,
// the dark walls toward grazing, where Fresnel reflectance climbs), over
// the body light of a dense red stone, which glows in its upper left and
// stays nearly black along its lower-right rim.
Rgb traceCabochon(const Stone &row, const Rgb &sigma, double x, double y)
{
    const double r2 = x * x + y * y;
    if (r2 >= 1.0)
        return {};
    // Dome surface z = h·(1 − r²) (a paraboloid is close to a sphere cap here).
    const double h = kDomeHeight;
    const double z = h * (1 - r2);
    const Vec3 n = normalize(Vec3{2 * h * x, 2 * h * y, 1});
    const Vec3 view{0, 0, -1};
    const double f = fresnelReflectance(-dot(view, n), 1.0 / row.refractiveIndex);
    const Rgb mirrored = studioBroadRadiance(reflect(view, n), kDomeBlurDeg) * f;

    const std::optional<Vec3> inward = refract(view, n, 1.0 / row.refractiveIndex);
    const double depth = inward ? z / std::max(0.2, -inward->z) : z;
    const Rgb body = beerLambert(sigma, kScatterPath + kScatterDepthShare * depth) * scatteredKeyLight(x, y);
    return mirrored + body * (1 - f);
}

// Alpha: 1 within the opaque radius, 0 beyond the outer one, linear between,
// by the pixel centre's distance from the square's centre (1× pixels). The
// cabochon adds its shadow, a second such disc moved down and to the right.
struct Rim
{
    double inner, outer;
    double shadowReach; // beyond `outer`, for the cabochon's shadow
};

// The cabochon carries its own contact shadow (it lies on the flat centre
// disc, which the dial leaves plain): the corner stones' shadow, as the
// dial draws it (see contactShade), cut to the garnet's soft edge.

struct Coverage
{
    double stone, shadow; // 0..1
};

// Distances of a pixel centre (dx, dy from the square's centre, in pixels
// of the given scale) from the disc's centre and the shadow's, in 1× pixels.
struct RimDistances
{
    double disc, shadow;
};

RimDistances rimDistances(double dx, double dy, double scale)
{
    return {std::hypot(dx, dy) / scale, std::hypot(dx / scale - kContactOffset, dy / scale - kContactOffset)};
}

Coverage coverageAt(const Rim &rim, bool withShadow, const RimDistances &d)
{
    const double width = rim.outer - rim.inner;
    Coverage c{std::clamp((rim.outer - d.disc) / width, 0.0, 1.0), 0.0};
    if (withShadow)
        c.shadow = rim.shadowReach > 0 ? contactShade((d.shadow - rim.outer) / rim.shadowReach) : 0.0;
    return c;
}

std::uint8_t storedAlpha(const Coverage &c)
{
    return toByte((c.stone + c.shadow * (1 - c.stone)) * 255);
}

// The radii that give the stone its opaque and soft pixel counts (four
// times the 1× counts at 2×), searched over a fine grid since the counts
// move in steps of 4 and 8. The middle pixel of each side stays soft, so
// the disc reaches the sides through its soft edge.
Rim rimFor(const Stone &stone, int scale)
{
    const int side = Catalogue::sideOf(stone.name) * scale;
    const double half = side / 2.0;
    const double wantOpaque = stone.opaquePixels * scale * scale;
    const double wantSoft = stone.softPixels * scale * scale;
    std::vector<RimDistances> distances;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            distances.push_back(rimDistances(x + 0.5 - half, y + 0.5 - half, scale));
    const auto cost = [&](const Rim &rim) {
        int opaque = 0, soft = 0;
        for (const RimDistances &d : distances) {
            const std::uint8_t a = storedAlpha(coverageAt(rim, !stone.faceted(), d));
            opaque += a == 255;
            soft += a > 0 && a < 255;
        }
        return std::abs(opaque - wantOpaque) / wantOpaque + std::abs(soft - wantSoft) / wantSoft;
    };
    const double opaqueRadius = std::sqrt(stone.opaquePixels / kPi);
    const double sideMiddle = (half - 0.5) / scale; // 1× distance of each side's middle pixel
    Rim best{};
    double bestCost = 1e9;
    const auto tryRim = [&](const Rim &rim) {
        // The cabochon's own disc keeps its diameter; its shadow takes up the
        // rest of the soft pixels.
        if (rim.outer - rim.inner < 0.7 || rim.outer - rim.inner > 1.9 || rim.inner > sideMiddle - 0.05
            || (!stone.faceted() && std::abs(rim.outer - Catalogue::sideOf(stone.name) / 2.0) > 0.25))
            return;
        const double c = cost(rim);
        if (c < bestCost) {
            bestCost = c;
            best = rim;
        }
    };
    // A coarse grid, then a finer one around its best.
    const double maxReach = stone.faceted() ? 0 : 2.6;
    for (double inner = opaqueRadius - 0.5; inner <= opaqueRadius + 0.5; inner += 0.05)
        for (double outer = inner + 0.7; outer <= inner + 1.9; outer += 0.05)
            for (double reach = 0; reach <= maxReach; reach += 0.1)
                tryRim({inner, outer, reach});
    const Rim coarse = best;
    for (double inner = coarse.inner - 0.05; inner <= coarse.inner + 0.05; inner += 0.01)
        for (double outer = coarse.outer - 0.05; outer <= coarse.outer + 0.05; outer += 0.01)
            for (double reach = std::max(0.0, coarse.shadowReach - 0.1); reach <= std::min(maxReach, coarse.shadowReach + 0.1); reach += 0.02)
                tryRim({inner, outer, reach});
    return best;
}

// The film: every sample counts toward each pixel whose centre lies within
// kFilterReach of it, weighted by a Gaussian of the stone's filterSigma
// (pixels of the picture's own scale). Narrow: a facet edge stays within
// about a pixel, as a crisp cut stone shows it (a sigma of half a pixel
// blurs the facets at 24 to 40 pixels), while a path narrower than a pixel
// still shares some of its light with its neighbours. Samples that miss the stone do
// not count, as the rim's alpha says how much of the pixel it covers.
constexpr double kFilterReach = 1.0;

struct Film
{
    int side;
    double sigma;
    std::vector<Rgb> sum, weight; // per pixel, per channel

    Film(int s, double filterSigma) : side(s), sigma(filterSigma), sum(std::size_t(s) * s), weight(std::size_t(s) * s) {}

    // A sample at (sx, sy) carrying `value` in the channels `mask` selects.
    void add(double sx, double sy, const Rgb &value, const Rgb &mask)
    {
        const int x0 = std::max(0, int(std::floor(sx - 0.5 - kFilterReach)) + 1);
        const int x1 = std::min(side - 1, int(std::floor(sx - 0.5 + kFilterReach)));
        const int y0 = std::max(0, int(std::floor(sy - 0.5 - kFilterReach)) + 1);
        const int y1 = std::min(side - 1, int(std::floor(sy - 0.5 + kFilterReach)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x + 0.5 - sx, dy = y + 0.5 - sy;
                const double d2 = dx * dx + dy * dy;
                if (d2 > kFilterReach * kFilterReach)
                    continue;
                const double w = std::exp(-d2 / (2 * sigma * sigma));
                const std::size_t i = std::size_t(y) * side + x;
                sum[i] += value * mask * w;
                weight[i] += mask * w;
            }
    }

    std::vector<Rgb> developed() const
    {
        std::vector<Rgb> out(sum.size());
        const auto mean = [](double s, double w) { return w > 0 ? s / w : 0.0; };
        for (std::size_t i = 0; i < sum.size(); ++i)
            out[i] = {mean(sum[i].x, weight[i].x), mean(sum[i].y, weight[i].y), mean(sum[i].z, weight[i].z)};
        return out;
    }
};

// The stone seen through the picture: a stratified grid of samples per
// pixel, each jittered within its cell by a hash of its indices, so a
// picture is the same on every build. Dispersion: red, green and blue each
// bend by their own index, so each sample of a faceted stone traces one
// channel, in turn. The girdle band is laid over each sample as it is traced.
std::vector<Rgb> photograph(const Stone &row, const Polyhedron &stone, const Rgb &sigma, int side, double centre,
                            double girdlePixels)
{
    const int n = kSamplesPerAxis;
    // A pavilion shallower than the critical angle is a window: what the
    // table shows is the gilt right under the stone, lit by where it lies.
    const bool windowed = row.faceted() && std::sin(degrees(row.cut->pavilionAngleDeg)) < 1 / row.refractiveIndex;
    Film film(side, row.filterSigma);
    for (int py = 0; py < side; ++py)
        for (int px = 0; px < side; ++px)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double sx = px + (i + jitter(px, py, j * n + i)) / n;
                    const double sy = py + (j + jitter(py, px, j * n + i + 977)) / n; // 977: a second, unrelated stream
                    const double x = (sx - centre) / girdlePixels, y = (centre - sy) / girdlePixels;
                    if (!row.faceted()) {
                        if (x * x + y * y < 1)
                            film.add(sx, sy, traceCabochon(row, sigma, x, y), {1, 1, 1});
                        continue;
                    }
                    const Ray ray{{0, 0, kCameraHeight}, normalize(Vec3{x, y, -kCameraHeight})};
                    const Crossing entry = entryPoint(stone, ray);
                    if (!entry.hit)
                        continue;
                    const int ch = (i + 2 * j) % 3;
                    const double index = row.refractiveIndex + (ch - 1) * row.dispersion / 2;
                    const double s = ch == 0 ? sigma.x : ch == 1 ? sigma.y : sigma.z;
                    const double traced = traceFacetedChannel(stone, index, s, ch, ray, entry, windowed);
                    const double v = seatedGirdle(traced * facetLighting(entry.normal, row.lampContrast), ray.at(entry.t));
                    const Rgb mask{double(ch == 0), double(ch == 1), double(ch == 2)};
                    film.add(sx, sy, mask * v, mask);
                }
    return film.developed();
}

// The luminance of linear radiance (Rec. 709 weights).
double level(const Rgb &c)
{
    return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z;
}

// The lens's glare: a share of the light above a threshold spreads into the
// pixels around it, falling off with distance, so a flash a pixel wide
// shows as a bright core with a soft fall-off, as in a photograph, instead
// of a hard dot. Distances in 1x pixels, so both scales look alike.
// The threshold is set by the stone's own exposure: the luminance its
// brightest twenty-fifth of pixels reaches.
constexpr double kGlareThresholdPercentile = 0.96;
constexpr double kGlareShare = 0.1;      // of the light above it; more would halo the glints
constexpr double kGlareFalloff = 0.7;    // 1x pixels, e-folding distance
constexpr double kGlareReach = 2.5;      // 1x pixels

std::vector<Rgb> withGlare(const std::vector<Rgb> &in, int side, int scale)
{
    std::vector<double> levels;
    for (const Rgb &c : in)
        if (c.x + c.y + c.z > 0)
            levels.push_back(level(c));
    if (levels.empty())
        return in;
    const std::size_t at = std::size_t(kGlareThresholdPercentile * (levels.size() - 1));
    std::nth_element(levels.begin(), levels.begin() + at, levels.end());
    const double threshold = levels[at];

    const int reach = int(std::ceil(kGlareReach * scale));
    std::vector<double> kernel;
    double total = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double d = std::hypot(dx, dy) / scale;
            const double w = d > kGlareReach ? 0.0 : std::exp(-d / kGlareFalloff);
            kernel.push_back(w);
            total += w;
        }
    std::vector<Rgb> out = in;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const Rgb &c = in[std::size_t(y) * side + x];
            const Rgb excess{std::max(0.0, c.x - threshold), std::max(0.0, c.y - threshold),
                             std::max(0.0, c.z - threshold)};
            if (excess.x + excess.y + excess.z <= 0)
                continue;
            out[std::size_t(y) * side + x] += excess * -kGlareShare;
            std::size_t k = 0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx, ++k) {
                    const int tx = x + dx, ty = y + dy;
                    if (tx >= 0 && ty >= 0 && tx < side && ty < side)
                        out[std::size_t(ty) * side + tx] += excess * (kGlareShare * kernel[k] / total);
                }
        }
    }
    return out;
}

} // namespace

const Stone *findStone(std::string_view name)
{
    for (const Stone &s : kStones)
        if (s.name == name)
            return &s;
    return nullptr;
}

RgbaImage renderStone(const Stone &row, int scale)
{
    const int side = Catalogue::sideOf(row.name) * scale;
    const Rim rim = rimFor(row, scale);
    const double outer = rim.outer * scale;
    // The stone's girdle reaches just past the outermost soft pixel, so every
    // pixel with any alpha has stone behind it.
    const double girdlePixels = outer + 0.3 * scale;
    const double centre = side / 2.0;
    const Rgb sigma = absorptionOf(row);
    const Polyhedron stone = row.cut ? buildStone(*row.cut) : Polyhedron{};

    std::vector<Rgb> radiance = photograph(row, stone, sigma, side, centre, girdlePixels);
    if (row.faceted())
        radiance = withGlare(radiance, side, scale);

    RenderedStone out;
    out.width = out.height = side;
    out.colour.resize(std::size_t(side) * side);
    out.alpha.resize(std::size_t(side) * side);
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const std::size_t index = std::size_t(py) * side + px;
            const Rgb &mean = radiance[index];
            out.colour[index] = {linearToSrgb(toneMap(mean.x)), linearToSrgb(toneMap(mean.y)),
                                 linearToSrgb(toneMap(mean.z))};

            const Coverage cover = coverageAt(rim, !row.faceted(), rimDistances(px + 0.5 - centre, py + 0.5 - centre, scale));
            const std::uint8_t a = storedAlpha(cover);
            if (cover.shadow > 0 && a > 0) {
                // The stone over its shadow: what shows of the shadow is black.
                const Colour8 &c = out.colour[index];
                const double k = cover.stone * 255.0 / a;
                out.colour[index] = {c.r * k, c.g * k, c.b * k};
            }
            out.alpha[index] = a;
        }
    }
    return gradeStone(out, row.tones);
}
