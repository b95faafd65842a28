#pragma once

#include "vec.h"

// The studio the stones and the dial's metal are photographed in, as an
// environment: radiance (linear RGB, about 1 for a lit grey card) arriving
// from direction `from` (unit vector pointing away from the surface, toward
// where the light comes from). One key light, a tall window-shaped softbox
// up and to the left, the one light in the room; dark walls and a dark
// ceiling everywhere else, so a cut stone shows crisp flashes where a
// facet catches the key and deep reflections elsewhere. Below the horizon
// lies the gilt dial the stones rest on: diffusely lit by the key and
// mirroring the studio, so a stone picks up its gold.
Rgb studioRadiance(const Vec3 &from);
// The same, for a ray leaving a stone at `point` (girdle radii, the stone's
// middle at the origin): the dial below is lit by where the ray meets it.
Rgb studioRadianceFrom(const Vec3 &from, const Vec3 &point);

// The same studio seen in a curved, not quite perfect polish (the
// cabochon's dome, the dial's rings): the key's edge spread over `blurDeg`
// more, and the dial below not shown.
Rgb studioBroadRadiance(const Vec3 &from, double blurDeg);

// The direction of the key light's middle, for shading that is not traced
// (a stone's girdle, the shadow a stone casts).
Vec3 keyLightDirection();

// The seat: a stone resting on the dial shades it just beyond its rim on
// the side away from the key, a contact shadow moved this far down and to
// the right (1x pixels along each axis), darkest at the stone's rim and
// fading to nothing over its reach.
inline constexpr double kContactOffset = 1.3;
inline constexpr double kContactDepth = 0.45;

// How much of the dial's light the shadow takes, `t` of the way from the
// shadow's edge under the stone (0) to its reach (1).
inline double contactShade(double t)
{
    const double u = 1 - (t < 0 ? 0 : t > 1 ? 1 : t);
    return kContactDepth * u * u;
}
