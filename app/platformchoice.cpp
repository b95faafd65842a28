#include "platformchoice.h"

#include "platformpolicy.h"
#include "waylandoutputs.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// The compositor is asked before Qt would ask it itself: one that does not
// answer this soon would not answer Qt either.
constexpr std::chrono::milliseconds CompositorDeadline{1000};
// Likewise the X server, asked for Xft.dpi and its size.
constexpr std::chrono::milliseconds XServerDeadline{1000};

// What the X server tells of itself: Xft.dpi from its resource database
// (the RESOURCE_MANAGER property of the first screen's root), as Qt reads
// it, 0 when unset; and that screen's size in pixels.
struct XServerFacts
{
    double xftDpi = 0;
    long long screenPixels = 0;
};

XServerFacts askXServer()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, nullptr),
                                                                       xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    XServerFacts facts;
    facts.screenPixels = (long long)screen->width_in_pixels * screen->height_in_pixels;
    constexpr uint32_t MostWords = 1 << 16;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x.get(),
                               xcb_get_property(x.get(), false, screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                                XCB_ATOM_STRING, 0, MostWords),
                               nullptr),
        std::free);
    if (!reply)
        return facts;
    const QByteArray resources(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
    for (const QByteArray &line : resources.split('\n')) {
        if (line.startsWith("Xft.dpi:"))
            facts.xftDpi = line.mid(int(std::strlen("Xft.dpi:"))).trimmed().toDouble();
    }
    return facts;
}

// As askXServer() finds, or nothing where the X server has not answered by
// the deadline: xcb waits for its answers with no end. The question is left
// behind in its thread then, which ends with the clock.
XServerFacts askXServer(std::chrono::milliseconds deadline)
{
    std::packaged_task<XServerFacts()> ask([] { return askXServer(); });
    std::future<XServerFacts> facts = ask.get_future();
    try {
        std::thread(std::move(ask)).detach();
    } catch (const std::system_error &) {
        return {};
    }
    return facts.wait_for(deadline) == std::future_status::ready ? facts.get() : XServerFacts{};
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
        const XServerFacts x = askXServer(XServerDeadline);
        facts.xftDpi = x.xftDpi;
        facts.xScreenPixels = x.screenPixels;
    }
    if (const std::string platforms = platformChoice(facts); !platforms.empty())
        qputenv("QT_QPA_PLATFORM", platforms.c_str());
}
