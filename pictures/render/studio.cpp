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
    double cosReach; // cosine of the angle beyond which it gives no light
};

Softbox softbox(const Vec3 &centre, double radiusDeg, double edgeDeg, const Rgb &radiance)
{
    return {centre, radiusDeg, edgeDeg, radiance, std::cos(degrees(radiusDeg + edgeDeg))};
}

const Softbox kKey = softbox(normalize({-0.55, 0.55, 0.63}), 22.0, 3.0, {5.0, 4.75, 4.25});
const Softbox kFill = softbox(normalize({0.62, -0.52, 0.58}), 16.0, 3.0, {0.8, 0.8, 0.85});
const Softbox kRim = softbox(normalize({0.70, 0.45, 0.30}), 10.0, 2.0, {1.6, 1.55, 1.45});

constexpr double kCameraRadiusDeg = 12.0; // the lens and photographer, overhead
constexpr Rgb kCamera{0.02, 0.02, 0.025};
constexpr Rgb kDialGold{1.00, 0.74, 0.34};   // the gilt dial seen at a low angle
constexpr Rgb kUnderneath{0.55, 0.42, 0.18}; // the dial beneath the stone, lit through it
constexpr Rgb kWalls{0.30, 0.30, 0.31};
constexpr Rgb kDome{3.0, 2.95, 2.85}; // the diffusing tent over the set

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
    // Cheap rejection before the arc cosine: well outside the box.
    if (dot(box.centre, from) < box.cosReach)
        return 0.0;
    const double a = angleDeg(box.centre, from);
    return 1.0 - smoothstep(box.radiusDeg - box.edgeDeg / 2, box.radiusDeg + box.edgeDeg / 2, a);
}

Rgb lerp(const Rgb &a, const Rgb &b, double t) { return a + (b - a) * t; }

} // namespace

namespace {

Rgb radiance(const Vec3 &from)
{
    // Walls, darker behind black flags that stand between the lights, so the
    // facets alternate between bright and dark as a cut stone's should. The
    // flags stand in six sectors; their edges are sharp, like card.
    const double azimuth = std::atan2(from.y, from.x);
    const double flags = smoothstep(-0.25, 0.05, std::cos(3.0 * azimuth + 0.6));
    Rgb c = kWalls * (0.25 + 1.1 * flags * flags);
    const double towardKey = 0.5 + 0.5 * (-from.x + from.y) / std::sqrt(2.0);
    c = lerp(c, kDome * (0.3 + 0.5 * towardKey + 1.2 * smoothstep(0.6, 1.0, from.z)), smoothstep(0.4, 0.65, from.z));

    // Below the walls the gilt dial: bright toward the light, dim away from
    // it; beneath the stone, lit through it.
    const Rgb horizon = kDialGold * (0.45 + 1.5 * towardKey);
    c = lerp(c, horizon, 1.0 - smoothstep(0.05, 0.35, from.z));
    c = lerp(c, kUnderneath * (0.3 + 1.4 * towardKey), 1.0 - smoothstep(-0.35, -0.05, from.z));

    for (const Softbox *box : {&kKey, &kFill, &kRim})
        c = lerp(c, box->radiance, coverage(*box, from));

    static const double cosCameraReach = std::cos(degrees(kCameraRadiusDeg + 3));
    if (from.z < cosCameraReach)
        return c;
    const double overhead = angleDeg(Vec3{0, 0, 1}, from);
    return lerp(c, kCamera, 1.0 - smoothstep(kCameraRadiusDeg - 3, kCameraRadiusDeg + 3, overhead));
}

} // namespace

Rgb studioRadiance(const Vec3 &from)
{
    return radiance(from);
}

Rgb studioBroadRadiance(const Vec3 &from)
{
    // Light grey walls low down, a dim ceiling, and the key.
    const double towardKey = 0.5 + 0.5 * (-from.x + from.y) / std::sqrt(2.0);
    const Rgb c = lerp(kWalls * (0.5 + 3.5 * towardKey * towardKey), kWalls * 0.4, smoothstep(0.0, 0.7, from.z));
    return lerp(c, kKey.radiance, coverage(kKey, from));
}

double keyLightGlint(const Vec3 &from)
{
    return coverage(kKey, from);
}
