#pragma once

// Where the clock's window goes and at which scale, on every platform: plain
// C++, no toolkit. The platform reads the window's geometry and the
// monitors, names what happened, and only carries out the one decision.

#include "pixels.h"

#include <vector>

// A monitor in the platform's own pixels (screen pixels on X and Win32),
// with the scale its windows are drawn at.
struct Monitor
{
    Rect area;
    double factor = 1;
};

enum class PlacementCause {
    FirstPlacement,  // before the window is shown: centred on the first monitor
    ScaleChange,     // the platform says the window may be on a monitor of another scale
    Move,            // moved by the window manager or the user
    ForeignResize,   // given a size by another program
};

struct PlacementEvent
{
    PlacementCause cause = PlacementCause::FirstPlacement;
    // The window's geometry now, as fresh as the platform can tell it; on
    // a scale change the platform chose, the rectangle it suggests.
    Rect window;
    // Every monitor, the one to centre on first.
    std::vector<Monitor> monitors;
    // Where the platform itself chooses the window's scale (Win32, Wayland),
    // it is platformFactor; on X the clock chooses (WindowPlacement).
    bool platformChoosesScale = false;
    double platformFactor = 1;
    // The window is to go where the platform suggests, as Win32 asks on a
    // change of scale.
    bool suggestedByPlatform = false;
    // The factor the face is drawn at now; 0 before there is one.
    double currentFactor = 0;
};

struct Placement
{
    double factor = 1;
    Rect target;  // the window's geometry once the requests below are granted
    bool sendPosition = false;
    bool sendSize = false;
};

// The rules. Each event is decided once, on the freshest geometry, so that
// the platform writes the window's size hints once, with the final size,
// and never moves the window from where it was put:
// - the first placement centres the window on the first monitor, at that
//   monitor's scale;
// - on a move or a change of monitor, where the platform does not choose,
//   the window takes the scale of the monitor its centre lies on, where, at
//   that scale's size, its centre still lies on a monitor of that scale;
//   elsewhere it keeps the scale it has. Without the second half a window
//   across the edge of a scale-2 and a scale-1 monitor would grow onto the
//   one and shrink back onto the other for good. A new scale changes the
//   window's size alone;
// - where the platform suggests a place, the window goes there, at the
//   face's size;
// - a size given by another program is undone once for each size, and
//   never in answer to the answer to the window's own request: a window
//   manager that insists is asked once. A size already seen is no news.
class WindowPlacement
{
public:
    Placement decide(const PlacementEvent &event);

private:
    static double chosenFactor(const PlacementEvent &event);
    Placement resized(const Rect &window, double factor);

    std::vector<Rect> m_askedAbout;  // the foreign sizes asked to undo, once each
    bool m_awaitingAnswer = false;   // asked for the face's size, and no new size has come since
    Rect m_seen;                     // the window's geometry at the last event
};
