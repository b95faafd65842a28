#pragma once

#include "image.h"

#include <vector>

// How a stone's colours are measured, the one definition the grading aims
// at. Among the opaque pixels (alpha 255), sorted by luminance
// (0.2126 R + 0.7152 G + 0.0722 B of the stored values; ties broken by the
// packed RGB value), shadow / body / light are the pixels at the 10th, 50th
// and 90th percentile, the percentile p taking the pixel at index
// round(p · (n − 1)). The main hue is the mean of the pixels' HSV hues on
// the colour circle, each weighted by its chroma (max − min): grey pixels
// have no say.
struct StoneTones
{
    Colour8 shadow, body, light;
    double hueDeg = 0; // 0 red, 120 green, 240 blue
    int opaque = 0;
};

double luminance(const Colour8 &c);
double hueDeg(const Colour8 &c);
StoneTones measureTones(const RgbaImage &image);
