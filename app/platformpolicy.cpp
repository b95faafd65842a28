#include "platformpolicy.h"

#include <cstring>

namespace {

constexpr double UnscaledDpi = 96;

// XWayland is also kept where the compositor does not tell its outputs'
// scales in time: Qt on Wayland would wait on it too.
bool xwaylandDrawsAtOutputScale(const PlatformFacts &facts)
{
    return !facts.largestOutputScale || *facts.largestOutputScale <= 1 || facts.xftDpi > UnscaledDpi;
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
