#pragma once

#include "image.h"

#include <string>
#include <string_view>
#include <vector>

// Every picture the clock carries, by component name and scale (1 or 2).
RgbaImage renderComponent(std::string_view name, int scale);

// The assembled face at 10:10:37: the dial with all eight gems painted over
// it in the window's order, at the given scale.
struct Placed
{
    std::string_view name;
    int left, top; // 1× client pixels
};
const std::vector<Placed> &faceAt101037(); // in catalogue order
RgbaImage assembleFace(const std::vector<RgbaImage> &pictures, int scale); // pictures in catalogue order

// The icon at each of its sizes: reduced from the 2× face from 48 px up,
// its own small design below.
RgbaImage iconFromFace(const RgbaImage &face2x, int size);

// Renders everything into outDir (1x/, 2x/, icons/), on `threads` threads.
// Returns false if a file could not be written.
bool renderAll(const std::string &outDir, int threads);

// The same work without writing files, for the benchmark.
std::vector<RgbaImage> renderAllPictures(int threads);
