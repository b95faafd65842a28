#pragma once

#include <chrono>
#include <optional>

// The largest scale among the Wayland compositor's outputs (WAYLAND_DISPLAY),
// asked before Qt starts. Empty when there is no compositor to ask, or when
// it does not answer within the deadline; then `silent`, when given, says
// whether a compositor took the connection and did not answer.
std::optional<int> largestWaylandOutputScale(std::chrono::milliseconds deadline, bool *silent = nullptr);

// The same, with the outputs' pixels in all (the sum of their current
// modes' areas).
struct WaylandOutputs
{
    int largestScale = 1;
    long long pixels = 0;
};
std::optional<WaylandOutputs> waylandOutputs(std::chrono::milliseconds deadline, bool *silent = nullptr);
