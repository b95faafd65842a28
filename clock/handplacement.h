#pragma once

#include "datetime.h"

#include <cstdint>
#include <functional>

// The three hand gems. Each is a picture whose centre orbits the client
// point (125, 125) of the 250 × 250 window in whole steps.
enum class HandGem { Second, Minute, Hour };

// What the tick needs of the window: settable Left and Top of each hand gem,
// in whole client pixels, x to the right and y downwards.
class HandGems
{
public:
    virtual ~HandGems() = default;
    virtual void setLeft(HandGem gem, std::int32_t left) = 0;
    virtual void setTop(HandGem gem, std::int32_t top) = 0;
};

// One gem's orbit. The angle of step k is k · π / halfTurnSteps, measured
// from 12 o'clock, clockwise; offset is 125 less half the picture's side.
struct Orbit
{
    int radius;
    int offset;
    int halfTurnSteps;
};

constexpr Orbit SecondOrbit{106, 113, 30};  // 60 steps, one a second
constexpr Orbit MinuteOrbit{79, 110, 120};  // 240 steps, one every 15 s
constexpr Orbit HourOrbit{38, 105, 60};     // 120 steps, one every 6 min

struct GemPosition
{
    std::int32_t left;
    std::int32_t top;
    bool operator==(const GemPosition &o) const { return left == o.left && top == o.top; }
};

// Where a gem stands at the given step, in the clock's extended-precision
// arithmetic.
GemPosition positionAt(const Orbit &orbit, std::int32_t step);

// The tick state. START and the two "shown" steps carry from one call to
// the next (the shown steps let a call catch up after the clock jumps);
// every other field is written in a call before that call reads it.
struct TickState
{
    TDateTime CZAS = 0;
    std::int32_t PSEK = 0;
    std::int32_t PMIN = 0;
    std::int32_t PGODZ = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool START = false;

    std::int32_t minuteShown = 0;  // the step the minute gem was last placed at
    std::int32_t hourShown = 0;    // the step the hour gem was last placed at
};

// The program's one tick state, zero at start and never reset.
extern TickState tickState;

// One tick: reads the clock once through `now` and moves the hand gems that
// are due. The second gem moves on every call; the minute gem on the first
// call, at seconds 0, 15, 30 and 45, and whenever it shows a stale step; the
// hour gem on the first call, at the turn of every sixth minute, and whenever
// it shows a stale step. Each moved gem gets Left, then Top; gems move in the
// order second, minute, hour.
void tick(TickState &state, const std::function<TDateTime()> &now, HandGems &gems);
