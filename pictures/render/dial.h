#pragma once

#include "image.h"

// The gilt dial, 250 × 250 at 1×, rendered natively at the given scale.
RgbaImage renderDial(int scale);
