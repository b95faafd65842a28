#pragma once

#include "pixels.h"

// The clock's pictures on Win32: the same PNGs as on every platform, carried
// in the program as RCDATA resources named "<component>_<scale>X" (such as
// "TOPAZ_2X") and decoded with the Windows Imaging Component, which Windows
// itself provides, so the program ships no decoder of its own.
namespace ResourcePictures {

// The decoded picture of a component at picture scale 1 or 2; throws
// StartupError when it is missing or cannot be decoded. COM must be
// initialised on the calling thread.
Picture decode(const char *component, int scale);

} // namespace ResourcePictures
