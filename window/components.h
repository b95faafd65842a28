#pragma once

// The window's components, one row each, for every platform. Table order is
// creation order and painting order (first = bottom); read backwards it is
// hit-testing order. A picture control's handler takes its click, the
// timer's its tick; each is bound by the handler's name.
//
// The one list of the clock's pictures: the window builds its picture
// controls from it, the renderer draws a picture for each picture control,
// and the build carries those pictures, reading the names from the rows
// below (one row a line, each beginning with its quoted name). Plain data,
// so that all of them can read it.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

struct Component
{
    enum class Class { TImage, TTimer };

    const char *name;
    Class type;
    int left, top, width, height;  // logical pixels of the 250 × 250 window
    const char *handler;           // "TopazClick", "TimerTimer", or nullptr
};

inline constexpr std::array<Component, 10> Components{{
    {"Cyferblat", Component::Class::TImage, 0, 0, 250, 250, nullptr},
    {"o_Granat", Component::Class::TImage, 113, 113, 24, 24, nullptr},
    {"Ametyst", Component::Class::TImage, 7, 205, 38, 38, nullptr},
    {"Topaz", Component::Class::TImage, 205, 7, 38, 38, "TopazClick"},
    {"Rubin", Component::Class::TImage, 205, 205, 38, 38, nullptr},
    {"Peridot", Component::Class::TImage, 7, 7, 38, 38, nullptr},
    {"g_Tanzanit", Component::Class::TImage, 105, 66, 40, 40, nullptr},
    {"m_Szafir", Component::Class::TImage, 110, 32, 30, 30, nullptr},
    {"s_Brylant", Component::Class::TImage, 113, 7, 24, 24, nullptr},
    {"Timer", Component::Class::TTimer, 0, 0, 0, 0, "TimerTimer"},
}};

constexpr std::size_t pictureCount()
{
    std::size_t count = 0;
    for (const Component &row : Components)
        count += row.type == Component::Class::TImage ? 1 : 0;
    return count;
}

// The picture controls' rows alone, in table order: the layers, bottom first.
constexpr std::array<Component, pictureCount()> pictureRows()
{
    std::array<Component, pictureCount()> rows{};
    std::size_t i = 0;
    for (const Component &row : Components)
        if (row.type == Component::Class::TImage)
            rows[i++] = row;
    return rows;
}

inline constexpr std::array<Component, pictureCount()> PictureRows = pictureRows();

// A picture control's place among PictureRows. Where the result must be a
// constant, a name the table lacks does not compile.
constexpr std::size_t pictureIndex(std::string_view name)
{
    for (std::size_t i = 0; i < PictureRows.size(); ++i)
        if (name == PictureRows[i].name)
            return i;
    throw std::out_of_range("not a picture control of the component table");
}

// The window's own text, shown nowhere on screen: each platform titles the
// window with the program's name, which the taskbar shows.
inline constexpr const char *WindowCaption = "Tavrel";
