#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit picture as it is stored: red, green, blue, alpha, alpha not
// premultiplied, rows top to bottom.
struct RgbaImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // 4 bytes a pixel

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h * 4, 0) {}

    std::uint8_t *at(int x, int y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t *at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
};

// A colour as stored, 0–255 a channel, as double so shading can stay smooth
// until the final rounding.
struct Colour8
{
    double r = 0, g = 0, b = 0;
};

constexpr Colour8 hexColour(std::uint32_t rgb)
{
    return {double((rgb >> 16) & 0xff), double((rgb >> 8) & 0xff), double(rgb & 0xff)};
}

inline Colour8 mix(const Colour8 &a, const Colour8 &b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline std::uint8_t toByte(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : std::uint8_t(v + 0.5);
}

// Source-over of a straight-alpha picture onto another at (left, top).
void paintOver(RgbaImage &dst, const RgbaImage &src, int left, int top);

// Reduction with a Lanczos-3 filter (on premultiplied colour), for the icons.
RgbaImage downscale(const RgbaImage &src, int width, int height);

// PNG, 8-bit RGBA (colour type 6), not interlaced, one IDAT, and no colour
// chunks (gAMA, cHRM, iCCP, sRGB): the bytes depend on the pixels alone.
std::vector<std::uint8_t> encodePng(const RgbaImage &image);
bool writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes);
