#include "studio.h"

#include <algorithm>
#include <cmath>

// Directions: x right, y up the picture, z toward the camera.

namespace {

// A rectangular softbox, described by the direction to its middle, its
// angular half-width and half-height, and the width of its soft edge.
struct Softbox
{
    Vec3 centre;
    Vec3 across, up; // unit vectors spanning its face
    double halfWidthDeg, halfHeightDeg, edgeDeg;
    Rgb radiance;
};

Softbox softbox(const Vec3 &centre, double halfWidthDeg, double halfHeightDeg, double edgeDeg, const Rgb &radiance)
{
    const Vec3 c = normalize(centre);
    // "Up" on the box's face points toward the zenith.
    const Vec3 across = normalize(cross(Vec3{0, 0, 1}, c));
    return {c, across, cross(c, across), halfWidthDeg, halfHeightDeg, edgeDeg, radiance};
}

// The key: 50° from the camera's axis toward the upper left, a tall box,
// warm white. Bright enough to flash well above everything else.
const Softbox kKey = softbox({-0.54, 0.54, 0.64}, 11.0, 17.0, 3.0, {9.0, 8.6, 7.8});

constexpr Rgb kWalls{0.05, 0.05, 0.055};      // the dark room, away from the key
constexpr Rgb kLitWalls{0.22, 0.21, 0.20};    // the walls beside the key, lit by its spill
constexpr double kSpillDeg = 40.0;             // how far the key's spill reaches across the room

// The gilt dial below: its colour, how bright it is diffusely lit by the
// key, and how much of the studio it mirrors.
constexpr Rgb kGilt{1.00, 0.76, 0.36};
constexpr double kGiltDiffuse = 0.55;
constexpr double kGiltMirror = 0.35;
constexpr double kGiltFarSide = 0.45; // how much brighter the far side, how much dimmer the near
// The dial's plane, at the culet of a stone lying on it (girdle radii), and how much
// brighter it is under the stone's far side than under its middle.
constexpr double kDialDepth = -0.65;
constexpr double kGiltLampSide = 1.3;
// The gilt right under a stone, mostly in its shade, against the open dial.
constexpr double kGiltUnderStone = 0.3;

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

// 1 on the box, 0 off it, smooth across its edge; `extraEdgeDeg` softens it
// further for blurry reflections.
double coverage(const Softbox &box, const Vec3 &from, double extraEdgeDeg)
{
    const double depth = dot(box.centre, from);
    if (depth <= 0.2)
        return 0.0;
    const double a = std::atan2(dot(box.across, from), depth) * 180.0 / kPi;
    const double b = std::atan2(dot(box.up, from), depth) * 180.0 / kPi;
    const double e = (box.edgeDeg + extraEdgeDeg) / 2;
    return (1 - smoothstep(box.halfWidthDeg - e, box.halfWidthDeg + e, std::abs(a)))
         * (1 - smoothstep(box.halfHeightDeg - e, box.halfHeightDeg + e, std::abs(b)));
}

// The room above the dial: dark walls lit only near the key, and the key.
Rgb room(const Vec3 &from, double extraEdgeDeg)
{
    const double spill = 1 - smoothstep(0.0, kSpillDeg, angleDeg(kKey.centre, from));
    const Rgb c = lerp(kWalls, kLitWalls, spill * spill);
    return lerp(c, kKey.radiance, coverage(kKey, from, extraEdgeDeg));
}

} // namespace

Vec3 keyLightDirection()
{
    return kKey.centre;
}

Rgb studioRadianceFrom(const Vec3 &from, const Vec3 &point)
{
    if (from.z >= 0)
        return room(from, 0.0);
    // Where the ray meets the dial: the key's light crosses the stone down
    // and away from the lamp, so the gilt under a stone is lit best beneath
    // its far side. A shallow pavilion mirrors that across, and the table
    // that looks through to it is pale toward the lamp.
    const double t = (kDialDepth - point.z) / from.z;
    const Vec3 onDial = point + from * std::max(0.0, t);
    const Vec3 keyAcross = normalize(Vec3{kKey.centre.x, kKey.centre.y, 0});
    const double toward = std::clamp(onDial.x * keyAcross.x + onDial.y * keyAcross.y, -1.0, 1.0);
    // Under the stone the gilt faces the stone's own underside, not the room:
    // it mirrors nothing.
    return kGilt * (kGiltUnderStone * std::max(0.05, 1 + kGiltLampSide * toward));
}

Rgb studioRadiance(const Vec3 &from)
{
    if (from.z >= 0)
        return room(from, 0.0);
    // The dial the stone lies on, seen from inside the stone: gilt, lit by
    // the key, mirroring the room (softly: the gilt is not a perfect mirror).
    // The key's light crosses the stone down and away from the lamp, so the
    // gilt under the stone is lit most on its far side: brightest looking
    // away from the key, dimmest looking toward it.
    const Vec3 mirrored{from.x, from.y, -from.z};
    const Vec3 keyAcross = normalize(Vec3{kKey.centre.x, kKey.centre.y, 0});
    const double towardKey = dot(normalize(Vec3{from.x, from.y, 1e-3}), keyAcross); // -1..1
    const double lit = kGiltDiffuse * (1 - kGiltFarSide * towardKey);
    return kGilt * lit + kGilt * room(mirrored, 8.0) * kGiltMirror;
}

Rgb studioBroadRadiance(const Vec3 &from, double blurDeg)
{
    return room(normalize(Vec3{from.x, from.y, std::max(from.z, 0.01)}), blurDeg);
}
