#pragma once

#include "datetime.h"

// When the clock ticks: a few milliseconds after each turn of the
// wall-clock second, so that every tick reads a new second. Each platform's
// timer re-arms itself by this rule after every tick.
namespace TickTiming {

constexpr int Interval = 1000;       // milliseconds between ticks
constexpr int LeadPastTheSecond = 5; // milliseconds after the turn

// Milliseconds from a reading to just after the next turn of the second.
int delayAfter(TDateTime reading);

} // namespace TickTiming
