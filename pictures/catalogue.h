#pragma once

#include <array>
#include <string_view>

// What the renderer makes and the window asks for: the nine components in
// painting order (bottom first) with their side at 1×, and the icon sizes.
namespace Catalogue {

struct Component
{
    std::string_view name;
    int side; // pixels at 1×; the 2× picture is twice as large
};

inline constexpr std::array<Component, 9> components = {{
    {"Cyferblat", 250},
    {"o_Granat", 24},
    {"Ametyst", 38},
    {"Topaz", 38},
    {"Rubin", 38},
    {"Peridot", 38},
    {"g_Tanzanit", 40},
    {"m_Szafir", 30},
    {"s_Brylant", 24},
}};

inline constexpr std::array<int, 8> iconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

inline constexpr std::array<int, 2> scales = {1, 2};

} // namespace Catalogue
