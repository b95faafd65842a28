#pragma once

// The window's components, one row each, for every platform. Table order is
// creation order and painting order (first = bottom); read backwards it is
// hit-testing order. A picture control's event is its click, the timer's
// its tick; each is bound to its handler by the handler's name.

#include "clockface.h"

#include <array>

struct Component
{
    enum class Class { TImage, TTimer };

    const char *name;
    Class type;
    int left, top, width, height;  // logical pixels of the 250 × 250 window
    TImage ClockFace::*field;      // the window's field for a picture control
    const char *event;             // "OnClick", "OnTimer", or nullptr
    const char *handler;           // "TopazClick", "TimerTimer", or nullptr
};

inline constexpr std::array<Component, 10> Components{{
    {"Cyferblat", Component::Class::TImage, 0, 0, 250, 250, &ClockFace::Cyferblat, nullptr, nullptr},
    {"o_Granat", Component::Class::TImage, 113, 113, 24, 24, &ClockFace::o_Granat, nullptr, nullptr},
    {"Ametyst", Component::Class::TImage, 7, 205, 38, 38, &ClockFace::Ametyst, nullptr, nullptr},
    {"Topaz", Component::Class::TImage, 205, 7, 38, 38, &ClockFace::Topaz, "OnClick", "TopazClick"},
    {"Rubin", Component::Class::TImage, 205, 205, 38, 38, &ClockFace::Rubin, nullptr, nullptr},
    {"Peridot", Component::Class::TImage, 7, 7, 38, 38, &ClockFace::Peridot, nullptr, nullptr},
    {"g_Tanzanit", Component::Class::TImage, 105, 66, 40, 40, &ClockFace::g_Tanzanit, nullptr, nullptr},
    {"m_Szafir", Component::Class::TImage, 110, 32, 30, 30, &ClockFace::m_Szafir, nullptr, nullptr},
    {"s_Brylant", Component::Class::TImage, 113, 7, 24, 24, &ClockFace::s_Brylant, nullptr, nullptr},
    {"Timer", Component::Class::TTimer, 0, 0, 0, 0, nullptr, "OnTimer", "TimerTimer"},
}};

// The window's own text. The program never sets a title, so the taskbar
// shows the program file's name; the caption is shown nowhere.
inline constexpr const char *WindowCaption = "Tavrel";
