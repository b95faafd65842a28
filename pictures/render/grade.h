#pragma once

#include "image.h"

#include <vector>

// Grading: the step from a physically rendered stone to its stored colours.
// The render fixes where the stone is bright or dark (its facet pattern);
// the grade maps that luminance onto the stone's tone ramp so that the
// measured shadow / body / light colours and main hue (tones.h) land on the
// stone's targets, and keeps the render's own colour differences at equal
// luminance (gold reflections, dispersion) on top of the ramp.
struct ToneTargets
{
    Colour8 deepest;   // the darkest facets, below the shadow tone
    Colour8 shadow;    // 10th percentile
    Colour8 body;      // 50th
    Colour8 light;     // 90th
    Colour8 highlight; // the brightest glints, above the light tone
    double hueDeg;
    double reflectionGain; // how much of the render's own colour to keep
    // Optional tones at the 30th and 70th percentile (between shadow and
    // body, body and light); by default halfway.
    bool hasLowerMid = false, hasUpperMid = false;
    Colour8 lowerMid, upperMid;
};

struct RenderedStone
{
    int width = 0, height = 0;
    std::vector<Colour8> colour;      // display-encoded, 0–255 a channel
    std::vector<std::uint8_t> alpha;  // stored alpha
};

RgbaImage gradeStone(const RenderedStone &stone, const ToneTargets &targets);
