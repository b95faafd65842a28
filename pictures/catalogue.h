#pragma once

#include "../window/components.h"

#include <array>
#include <string_view>

// What the renderer makes and the window asks for: a picture for each of the
// window's picture controls, in table order (bottom first), square, with its
// side at 1×; and the icon sizes.
namespace Catalogue {

struct Component
{
    std::string_view name;
    int side; // pixels at 1×; the 2× picture is twice as large
};

constexpr std::array<Component, PictureRows.size()> fromTable()
{
    std::array<Component, PictureRows.size()> pictures{};
    for (std::size_t i = 0; i < PictureRows.size(); ++i) {
        if (PictureRows[i].width != PictureRows[i].height)
            throw std::logic_error("every picture is square");
        pictures[i] = {PictureRows[i].name, PictureRows[i].width};
    }
    return pictures;
}

inline constexpr std::array<Component, PictureRows.size()> components = fromTable();

// The side of a component's picture at 1×; 0 for a name not in the table.
constexpr int sideOf(std::string_view name)
{
    for (const Component &c : components)
        if (c.name == name)
            return c.side;
    return 0;
}

inline constexpr std::array<int, 8> iconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

inline constexpr std::array<int, 2> scales = {1, 2};

} // namespace Catalogue
