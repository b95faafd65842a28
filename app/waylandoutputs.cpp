#include "waylandoutputs.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Outputs
{
    wl_registry *registry = nullptr;
    std::vector<wl_output *> bound;
    WaylandOutputs found;
};

void outputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *,
                    int32_t)
{
}
void outputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<Outputs *>(data)->found.pixels += (long long)width * height;
}
void outputDone(void *, wl_output *) {}
void outputScale(void *data, wl_output *, int32_t factor)
{
    auto *outputs = static_cast<Outputs *>(data);
    outputs->found.largestScale = std::max(outputs->found.largestScale, int(factor));
}
// Bound at version 2, the first with the scale: the later events never come.
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};
constexpr uint32_t OutputVersion = 2;

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, wl_output_interface.name) != 0 || version < OutputVersion)
        return;
    auto *outputs = static_cast<Outputs *>(data);
    auto *output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, OutputVersion));
    wl_output_add_listener(output, &outputListener, outputs);
    outputs->bound.push_back(output);
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

void synced(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}
const wl_callback_listener syncListener = {synced};

// wl_display_roundtrip() with a deadline: the compositor has answered every
// request sent so far. `silent` tells a compositor that let the deadline
// pass from one that hung up.
bool roundTrip(wl_display *display, Clock::time_point deadline, bool *silent)
{
    bool done = false;
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &syncListener, &done);
    while (!done) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd answer = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = left <= 0 ? 0 : poll(&answer, 1, int(left));
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(display);
            continue;  // the start's own alarm, say
        }
        if (ready <= 0) {
            *silent = ready == 0;
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0)
            break;
    }
    wl_callback_destroy(callback);
    return done;
}

// libwayland's own lines (a socket path too long, a refused connection)
// are not the probe's to say: Qt says what matters when it connects, and
// then libwayland says its lines as it does by default.
void sayNothing(const char *, va_list) {}
void sayOnStandardError(const char *format, va_list arguments)
{
    std::vfprintf(stderr, format, arguments);
}

} // namespace

std::optional<WaylandOutputs> waylandOutputs(std::chrono::milliseconds deadline, CompositorReply *reply)
{
    CompositorReply ignored;
    if (!reply)
        reply = &ignored;
    *reply = CompositorReply::NotThere;
    // A socket handed over in WAYLAND_SOCKET serves one connection, Qt's.
    if (std::getenv("WAYLAND_SOCKET") != nullptr)
        return std::nullopt;
    const auto until = Clock::now() + deadline;
    wl_log_set_handler_client(sayNothing);
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(wl_display_connect(nullptr),
                                                                               wl_display_disconnect);
    wl_log_set_handler_client(sayOnStandardError);
    if (!display)
        return std::nullopt;

    Outputs outputs;
    outputs.registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(outputs.registry, &registryListener, &outputs);
    // The first answer lists the globals, the second the outputs' scales.
    bool timedOut = false;
    const bool answered = roundTrip(display.get(), until, &timedOut) && roundTrip(display.get(), until, &timedOut);
    for (wl_output *output : outputs.bound)
        wl_output_destroy(output);
    wl_registry_destroy(outputs.registry);
    if (!answered) {
        *reply = timedOut ? CompositorReply::Silent : CompositorReply::HungUp;
        return std::nullopt;
    }
    *reply = CompositorReply::Answered;
    return outputs.found;
}
