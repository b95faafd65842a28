#pragma once

#include "tokno.h"

#include <array>

// The window's components, one row each. Table order is creation order and
// painting order (first = bottom); read backwards it is hit-testing order.
// A picture control's event is its click, the timer's its tick.
struct Component
{
    enum class Class { TImage, TTimer };
    using Handler = void (TOkno::*)(QObject *sender);

    const char *name;
    Class type;
    int left, top, width, height;
    TImage *TOkno::*field;  // the window's field for a picture control
    Handler handler;        // nullptr where the event has none
};

inline constexpr std::array<Component, 10> Components{{
    {"Cyferblat", Component::Class::TImage, 0, 0, 250, 250, &TOkno::Cyferblat, nullptr},
    {"o_Granat", Component::Class::TImage, 113, 113, 24, 24, &TOkno::o_Granat, nullptr},
    {"Ametyst", Component::Class::TImage, 7, 205, 38, 38, &TOkno::Ametyst, nullptr},
    {"Topaz", Component::Class::TImage, 205, 7, 38, 38, &TOkno::Topaz, &TOkno::TopazClick},
    {"Rubin", Component::Class::TImage, 205, 205, 38, 38, &TOkno::Rubin, nullptr},
    {"Peridot", Component::Class::TImage, 7, 7, 38, 38, &TOkno::Peridot, nullptr},
    {"g_Tanzanit", Component::Class::TImage, 105, 66, 40, 40, &TOkno::g_Tanzanit, nullptr},
    {"m_Szafir", Component::Class::TImage, 110, 32, 30, 30, &TOkno::m_Szafir, nullptr},
    {"s_Brylant", Component::Class::TImage, 113, 7, 24, 24, &TOkno::s_Brylant, nullptr},
    {"Timer", Component::Class::TTimer, 0, 0, 0, 0, nullptr, &TOkno::TimerTimer},
}};
