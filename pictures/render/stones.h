#pragma once

#include "cut.h"
#include "grade.h"
#include "image.h"

#include <string_view>

// One row per stone: its picture, its cut, its optics and the tones it must
// show. Alpha: the disc's opaque core and soft rim, given at 1× as the
// opaque and soft pixel counts the picture should have; radii follow.
struct Stone
{
    std::string_view name;
    int side;                // square picture, 1× pixels
    double opaquePixels;     // at 1×
    double softPixels;       // at 1×
    bool faceted;            // false: a polished cabochon
    Cut cut;
    double refractiveIndex;  // at the middle of the visible range
    double dispersion;       // index difference from red to blue
    double absorption;       // Beer–Lambert density of the body colour, per girdle radius
    ToneTargets tones;
    // How far each facet's tone follows the way it faces the lamp: 1 fully,
    // less for a stone whose far facets should keep some body colour.
    double lampContrast = 1.0;
    double filterSigma = 0.35; // the film's, in pixels (see Film)
};

const Stone *findStone(std::string_view name);
RgbaImage renderStone(const Stone &stone, int scale);
