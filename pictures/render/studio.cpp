#include "studio.h"

#include <algorithm>
#include <cmath>

namespace {

struct Softbox
{
    Vec3 centre;          // direction toward its middle
    double radiusDeg;     // angular radius
    double edgeDeg;       // width of its soft fall-off
    Rgb radiance;
};

const Softbox kKey{normalize({-0.55, 0.55, 0.63}), 24.0, 8.0, {8.0, 7.6, 6.8}};
const Softbox kFill{normalize({0.62, -0.52, 0.58}), 16.0, 8.0, {1.5, 1.5, 1.55}};
const Softbox kRim{normalize({0.70, 0.45, 0.30}), 10.0, 5.0, {2.6, 2.5, 2.3}};

constexpr double kCameraRadiusDeg = 7.0; // the lens and photographer, overhead
constexpr Rgb kCamera{0.02, 0.02, 0.025};
constexpr Rgb kDialGold{1.00, 0.74, 0.34};   // the gilt dial seen at a low angle
constexpr Rgb kUnderneath{0.22, 0.15, 0.06}; // the dial beneath the stone, in its shadow
constexpr Rgb kWalls{0.30, 0.30, 0.31};
constexpr Rgb kDome{1.5, 1.48, 1.42}; // the diffusing tent over the set

double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double angleDeg(const Vec3 &a, const Vec3 &b)
{
    return std::acos(std::clamp(dot(a, b), -1.0, 1.0)) * 180.0 / kPi;
}

// 1 inside the box, 0 outside, a smooth edge between.
double coverage(const Softbox &box, const Vec3 &from)
{
    const double a = angleDeg(box.centre, from);
    return 1.0 - smoothstep(box.radiusDeg - box.edgeDeg / 2, box.radiusDeg + box.edgeDeg / 2, a);
}

Rgb lerp(const Rgb &a, const Rgb &b, double t) { return a + (b - a) * t; }

} // namespace

Rgb studioRadiance(const Vec3 &from)
{
    // Walls, darker behind black flags that stand between the lights, so the
    // facets alternate between bright and dark as a cut stone's should.
    const double azimuth = std::atan2(from.y, from.x);
    const double flags = 0.5 + 0.5 * std::cos(3.0 * azimuth + 0.6);
    Rgb c = kWalls * (0.25 + 1.1 * flags * flags);
    const double towardKey = 0.5 + 0.5 * (-from.x + from.y) / std::sqrt(2.0);
    c = lerp(c, kDome * (0.6 + 0.6 * towardKey) * (0.55 + 0.45 * flags), smoothstep(0.45, 0.8, from.z));

    // Below the walls the gilt dial: bright toward the light, dim away from
    // it, and under the stone only its shadow.
    const Rgb horizon = kDialGold * (0.45 + 1.5 * towardKey);
    c = lerp(c, horizon, 1.0 - smoothstep(0.05, 0.35, from.z));
    c = lerp(c, kUnderneath, 1.0 - smoothstep(-0.35, -0.05, from.z));

    for (const Softbox *box : {&kKey, &kFill, &kRim})
        c = lerp(c, box->radiance, coverage(*box, from));

    const double overhead = angleDeg(Vec3{0, 0, 1}, from);
    c = lerp(c, kCamera, 1.0 - smoothstep(kCameraRadiusDeg - 3, kCameraRadiusDeg + 3, overhead));
    return c;
}

double keyLightGlint(const Vec3 &from)
{
    return coverage(kKey, from);
}
