#pragma once

#include "vec.h"

// The studio the stones and the dial's metal are photographed in, as seen
// from inside it: radiance (linear RGB, 1 = a mid-grey wall) arriving from
// direction `from` (unit vector pointing away from the surface, toward the
// light). A large warm softbox at the upper left is the key light, as on the
// dial; a weaker fill at the lower right; the gilt dial all round the horizon;
// the camera a dark patch straight overhead.
Rgb studioRadiance(const Vec3 &from);

// The same studio without its small features (flags, camera, small lights): what
// a curved polished surface shows, where those would shrink to specks.
Rgb studioBroadRadiance(const Vec3 &from);

// How squarely a polished surface mirrors the key softbox (0..1) when its
// mirror direction is `from`: the dial's glints.
double keyLightGlint(const Vec3 &from);
