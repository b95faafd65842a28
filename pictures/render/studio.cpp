#include "studio.h"

#include <algorithm>
#include <cmath>

// Directions: x right, y up the picture, z toward the camera; the key light
// sits up and to the left, as it lights the dial.

namespace {

struct Softbox
{
    Vec3 centre;      // direction toward its middle
    double radiusDeg; // angular radius
    double edgeDeg;   // width of its soft fall-off
    Rgb radiance;
    double cosReach;  // cosine of the angle beyond which it gives no light
};

Softbox softbox(const Vec3 &centre, double radiusDeg, double edgeDeg, const Rgb &radiance)
{
    return {centre, radiusDeg, edgeDeg, radiance, std::cos(degrees(radiusDeg + edgeDeg))};
}

const Softbox kKey = softbox(normalize({-0.55, 0.55, 0.63}), 22.0, 3.0, {5.0, 4.75, 4.25});
const Softbox kFill = softbox(normalize({0.62, -0.52, 0.58}), 16.0, 3.0, {0.8, 0.8, 0.85});
const Softbox kRim = softbox(normalize({0.70, 0.45, 0.30}), 10.0, 2.0, {1.6, 1.55, 1.45});

// The camera and photographer straight overhead: a dark patch whose
// reflection gives cut stones their dark centres and stars.
constexpr double kCameraRadiusDeg = 12.0;
constexpr double kCameraEdgeDeg = 6.0;
constexpr Rgb kCamera{0.02, 0.02, 0.025};

constexpr Rgb kTent{3.0, 2.95, 2.85};         // the diffusing tent over the set
constexpr Rgb kWalls{0.30, 0.30, 0.31};       // mid-grey walls below it
constexpr Rgb kDialGold{1.00, 0.74, 0.34};    // the gilt dial seen at a low angle
constexpr Rgb kUnderneath{0.55, 0.42, 0.18};  // the dial beneath the stone, lit through it
constexpr int kFlagSectors = 3;               // pairs of black flags around the walls

double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double angleDeg(const Vec3 &a, const Vec3 &b)
{
    return std::acos(std::clamp(dot(a, b), -1.0, 1.0)) * 180.0 / kPi;
}

Rgb lerp(const Rgb &a, const Rgb &b, double t) { return a + (b - a) * t; }

// 1 inside the box, 0 outside, a smooth edge between.
double coverage(const Softbox &box, const Vec3 &from)
{
    if (dot(box.centre, from) < box.cosReach) // cheap rejection before the arc cosine
        return 0.0;
    const double a = angleDeg(box.centre, from);
    return 1.0 - smoothstep(box.radiusDeg - box.edgeDeg / 2, box.radiusDeg + box.edgeDeg / 2, a);
}

// 1 looking toward the key light's side of the room, 0 away from it.
double towardKey(const Vec3 &from)
{
    return 0.5 + 0.5 * (-from.x + from.y) / std::sqrt(2.0);
}

} // namespace

Rgb studioRadiance(const Vec3 &from)
{
    // Walls, darker behind black flags that stand between the lights, so the
    // facets alternate between bright and dark as a cut stone's should; the
    // flags' edges are sharp, like card.
    const double azimuth = std::atan2(from.y, from.x);
    const double flags = smoothstep(-0.25, 0.05, std::cos(kFlagSectors * azimuth + 0.6));
    const double key = towardKey(from);
    Rgb c = kWalls * (0.25 + 1.1 * flags * flags);

    // The tent above, brightest straight overhead and on the key's side.
    const Rgb tent = kTent * (0.3 + 0.5 * key + 1.2 * smoothstep(0.6, 1.0, from.z));
    c = lerp(c, tent, smoothstep(0.4, 0.65, from.z));

    // Below the walls the gilt dial: bright toward the light, dim away from
    // it; beneath the stone, lit through it.
    c = lerp(c, kDialGold * (0.45 + 1.5 * key), 1.0 - smoothstep(0.05, 0.35, from.z));
    c = lerp(c, kUnderneath * (0.3 + 1.4 * key), 1.0 - smoothstep(-0.35, -0.05, from.z));

    for (const Softbox *box : {&kKey, &kFill, &kRim})
        c = lerp(c, box->radiance, coverage(*box, from));

    static const double cosCameraReach = std::cos(degrees(kCameraRadiusDeg + kCameraEdgeDeg / 2));
    if (from.z < cosCameraReach)
        return c;
    const double overhead = angleDeg(Vec3{0, 0, 1}, from);
    return lerp(c, kCamera, 1.0 - smoothstep(kCameraRadiusDeg - kCameraEdgeDeg / 2,
                                             kCameraRadiusDeg + kCameraEdgeDeg / 2, overhead));
}

Rgb studioBroadRadiance(const Vec3 &from)
{
    // Light grey walls low down on the key's side, a dim ceiling, the key.
    const double key = towardKey(from);
    const Rgb c = lerp(kWalls * (0.5 + 3.5 * key * key), kWalls * 0.4, smoothstep(0.0, 0.7, from.z));
    return lerp(c, kKey.radiance, coverage(kKey, from));
}
