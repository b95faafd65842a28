#pragma once

#include "vec.h"

// The studio the stones and the dial's metal are photographed in, as seen
// from inside it: radiance (linear RGB, about 1 for a lit grey wall)
// arriving from direction `from` (unit vector pointing away from the
// surface, toward the light). A bright tent overhead; a large warm softbox
// at the upper left, the key light, as on the dial; weaker lights at the
// right; grey walls with black flags; the gilt dial all round the horizon,
// whose gold the stones pick up; the camera a dark patch straight overhead.
Rgb studioRadiance(const Vec3 &from);

// The same studio without its small features (flags, camera, small lights): what
// a curved polished surface shows, where those would shrink to specks.
Rgb studioBroadRadiance(const Vec3 &from);
