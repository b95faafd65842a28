#include "platformpolicy.h"

#include <cstring>

namespace {

constexpr double UnscaledDpi = 96;

// XWayland is also kept where the compositor does not tell its outputs'
// scales in time: Qt on Wayland would wait on it too.
bool xwaylandDrawsAtOutputScale(const PlatformFacts &facts)
{
    if (!facts.largestOutputScale || *facts.largestOutputScale <= 1)
        return true;
    if (facts.xftDpi <= UnscaledDpi)
        return false;
    // Xft.dpi says only what the user asked of X clients. A compositor that
    // enlarges them (sway) gives X a screen in its logical pixels, fewer
    // than its outputs have; one that lets them scale themselves, one with
    // every pixel. Not measured, Xft.dpi is taken at its word.
    if (facts.outputPixels > 0 && facts.xScreenPixels > 0)
        return facts.xScreenPixels >= facts.outputPixels;
    return true;
}

} // namespace

bool platformChoiceNeedsProbes(const PlatformFacts &facts)
{
    return facts.waylandDisplay && facts.xDisplay && !facts.platformGiven;
}

std::string platformChoice(const PlatformFacts &facts)
{
    if (!facts.waylandDisplay || facts.platformGiven)
        return {};
    if (!facts.xDisplay)
        return "wayland";
    return xwaylandDrawsAtOutputScale(facts) ? "xcb;wayland" : "wayland;xcb";
}

bool hasPlatformOption(int argc, const char *const argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}
