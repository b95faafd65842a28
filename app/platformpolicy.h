#pragma once

#include <optional>
#include <string>

// What the start found out about the session, before Qt exists. The
// probes fill it (platformchoice.cpp); the choice below reads only this.
struct PlatformFacts {
    bool waylandDisplay = false;  // WAYLAND_DISPLAY set
    bool xDisplay = false;        // DISPLAY set
    bool platformGiven = false;   // QT_QPA_PLATFORM or -platform
    // The largest scale among the compositor's outputs; none when it did
    // not tell them in time.
    std::optional<int> largestOutputScale;
    double xftDpi = 0;            // the X server's Xft.dpi; 0 when unset
    // The outputs' pixels in all, and the X screen's; 0 when not known.
    long long outputPixels = 0;
    long long xScreenPixels = 0;
};

// Whether the choice turns on the compositor's and the X server's answers:
// only then are they asked.
bool platformChoiceNeedsProbes(const PlatformFacts &facts);

// The QT_QPA_PLATFORM list the clock starts with; empty leaves Qt's own.
// Outside a Wayland session, or where the user chose, Qt's choice stands.
// In one, the clock prefers X through XWayland, where it can centre its own
// window, as long as XWayland draws at the outputs' own scale: every output
// at scale 1, or Xft.dpi telling X clients to scale themselves where the
// compositor leaves their pixels alone, its X screen as many pixels as
// its outputs (as KWin does when it lets them). Elsewhere
// XWayland's pixels would be enlarged by the compositor, so the clock goes
// native and the compositor places it. Qt tries the list in order.
std::string platformChoice(const PlatformFacts &facts);

// Whether the command line names a platform (-platform or --platform).
bool hasPlatformOption(int argc, const char *const argv[]);
