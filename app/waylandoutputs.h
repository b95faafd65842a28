#pragma once

#include <chrono>
#include <optional>

// How the Wayland compositor (WAYLAND_DISPLAY) met the question asked
// before Qt starts.
enum class CompositorReply {
    Answered,
    NotThere,  // no compositor to ask, or it refused the connection
    Silent,    // took the connection and let the deadline pass
    HungUp,    // took the connection and closed it, or broke it
};

// The largest scale among the compositor's outputs, and the outputs'
// pixels in all (the sum of their current modes' areas). Empty unless the
// compositor answered within the deadline; `reply`, when given, says how.
struct WaylandOutputs
{
    int largestScale = 1;
    long long pixels = 0;
};
std::optional<WaylandOutputs> waylandOutputs(std::chrono::milliseconds deadline, CompositorReply *reply = nullptr);
