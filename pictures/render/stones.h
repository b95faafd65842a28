#pragma once

#include "cut.h"
#include "grade.h"
#include "image.h"

#include <cstdint>
#include <optional>
#include <string_view>

// One row per stone: its picture, its cut, its optics and its colours. The
// picture is the component's of that name, square, its side the
// component's. Alpha: the disc's opaque core and soft rim, given at 1× as
// the opaque and soft pixel counts the picture should have; radii follow.
struct Stone
{
    std::string_view name;
    double opaquePixels;     // at 1×
    double softPixels;       // at 1×
    std::optional<Cut> cut;  // none: a polished cabochon
    double refractiveIndex;  // at the middle of the visible range
    double dispersion;       // index difference from red to blue
    double absorption;       // Beer–Lambert density of the body colour, per girdle radius
    ToneTargets tones;
    // Its colour as one flat disc (0xRRGGBB), as the small icons draw the
    // stones they show.
    std::uint32_t iconColour;
    // How far each facet's tone follows the way it faces the lamp: 1 fully,
    // less for a stone whose far facets should keep some body colour.
    double lampContrast = 1.0;
    double filterSigma = 0.35; // the film's, in pixels (see Film)

    constexpr bool faceted() const { return cut.has_value(); }
};

const Stone *findStone(std::string_view name);
RgbaImage renderStone(const Stone &stone, int scale);
