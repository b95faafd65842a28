#include "platformchoice.h"

#include "platformpolicy.h"
#include "waylandoutputs.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The compositor is asked before Qt would ask it itself: one that does not
// answer this soon would not answer Qt either.
constexpr std::chrono::milliseconds CompositorDeadline{1000};

// Xft.dpi from the X server's resource database (the RESOURCE_MANAGER
// property of the first screen's root), as Qt reads it; 0 when unset.
double xftDpi()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, nullptr),
                                                                       xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return 0;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    constexpr uint32_t MostWords = 1 << 16;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x.get(),
                               xcb_get_property(x.get(), false, screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                                XCB_ATOM_STRING, 0, MostWords),
                               nullptr),
        std::free);
    if (!reply)
        return 0;
    const QByteArray resources(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
    for (const QByteArray &line : resources.split('\n')) {
        if (line.startsWith("Xft.dpi:"))
            return line.mid(int(std::strlen("Xft.dpi:"))).trimmed().toDouble();
    }
    return 0;
}

// The X screen's size in pixels (the first screen's root): 0 without X.
long long xScreenPixels()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, nullptr),
                                                                       xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return 0;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    return (long long)screen->width_in_pixels * screen->height_in_pixels;
}

} // namespace

void choosePlatform(int argc, char *argv[])
{
    PlatformFacts facts;
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.xDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    facts.platformGiven = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || hasPlatformOption(argc, argv);
    if (platformChoiceNeedsProbes(facts)) {
        if (const std::optional<WaylandOutputs> outputs = waylandOutputs(CompositorDeadline)) {
            facts.largestOutputScale = outputs->largestScale;
            facts.outputPixels = outputs->pixels;
        }
        facts.xftDpi = xftDpi();
        if (facts.xftDpi > 0)
            facts.xScreenPixels = xScreenPixels();
    }
    if (const std::string platforms = platformChoice(facts); !platforms.empty())
        qputenv("QT_QPA_PLATFORM", platforms.c_str());
}
