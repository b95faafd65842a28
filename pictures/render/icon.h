#pragma once

#include "image.h"

// The program icon at taskbar and menu sizes (up to 32 px), drawn as its
// own design rather than the face shrunk: a gilt square with a dark cord
// edge, the pale round chapter ring, the four corner stones, the centre
// garnet and the hour and minute gems at ten past ten.
RgbaImage drawSmallIcon(int size);

// Sizes below this take the small design; from it up, the face itself.
inline constexpr int kFaceIconFrom = 48;
