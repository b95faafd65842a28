#pragma once

#include "image.h"

#include <array>
#include <string_view>

// The program icon at taskbar and menu sizes (up to 32 px), drawn as its
// own design rather than the face shrunk: a gilt square with a dark cord
// edge, the pale round chapter ring, the four corner stones, the centre
// garnet and the hour and minute gems at ten past ten.
RgbaImage drawSmallIcon(int size);

// Sizes below this take the small design; from it up, the face itself.
inline constexpr int kFaceIconFrom = 48;

// The small design's stones, in icon units: (0, 0) top left, (1, 1) bottom
// right; each stone's row of the stone table gives its colour.
struct SmallIconGem
{
    std::string_view stone;
    double x, y, radius;
};

// Corners, centre, and the hands at ten past ten.
inline constexpr std::array<SmallIconGem, 7> kSmallIconGems = {{
    {"Peridot", 0.17, 0.17, 0.12},
    {"Topaz", 0.83, 0.17, 0.12},
    {"Ametyst", 0.17, 0.83, 0.12},
    {"Rubin", 0.83, 0.83, 0.12},
    {"g_Tanzanit", 0.5 - 0.19 * 0.866, 0.5 - 0.19 * 0.5, 0.115}, // at ten
    {"m_Szafir", 0.5 + 0.22 * 0.866, 0.5 - 0.22 * 0.5, 0.095},   // at two
    {"o_Granat", 0.5, 0.5, 0.085},
}};
