#include "windowplacement.h"

#include "clockface.h"

#include <algorithm>
#include <utility>

namespace {

// The centre as Qt's platforms name it: the middle pixel, toward the
// top-left where the side is even.
int middle(int start, int length)
{
    return (start + start + length - 1) / 2;
}

const Monitor *monitorAt(const std::vector<Monitor> &monitors, const Rect &window)
{
    const int x = middle(window.x, window.width), y = middle(window.y, window.height);
    for (const Monitor &m : monitors) {
        if (m.area.contains(x, y))
            return &m;
    }
    return nullptr;
}

bool sameSize(const Rect &a, const Rect &b)
{
    return a.width == b.width && a.height == b.height;
}

} // namespace

Placement WindowPlacement::decide(const PlacementEvent &event)
{
    const Rect &window = event.window;
    const Rect seen = std::exchange(m_seen, window);
    if (event.cause == PlacementCause::FirstPlacement) {
        m_askedAbout.clear();
        m_awaitingAnswer = false;
        if (event.monitors.empty())
            return {event.platformFactor, window, false, false};
        const Monitor &first = event.monitors.front();
        const ScreenScale scale(first.factor);
        const Rect centred{first.area.x + scale.centredOn(first.area.width),
                           first.area.y + scale.centredOn(first.area.height), scale.side(), scale.side()};
        return {first.factor, centred, true, true};
    }

    const double factor = event.cause == PlacementCause::ForeignResize ? event.currentFactor : chosenFactor(event);
    const Placement stay{factor, window, false, false};
    if (!ScreenScale::accepts(factor))
        return stay;  // the platform says why the face cannot be shown
    if (factor != event.currentFactor)
        m_askedAbout.clear();  // sizes of another scale
    if (event.suggestedByPlatform) {
        const int side = ScreenScale(factor).side();
        return {factor, {window.x, window.y, side, side}, true, true};
    }
    if (factor != event.currentFactor)
        return resized(window, factor);

    // The same scale: a size of another program's, if it is news.
    const int side = ScreenScale(factor).side();
    if (sameSize(window, seen) || (window.width == side && window.height == side)) {
        if (!sameSize(window, seen))
            m_awaitingAnswer = false;
        return stay;
    }
    if (std::exchange(m_awaitingAnswer, false)
        || std::any_of(m_askedAbout.begin(), m_askedAbout.end(),
                       [&](const Rect &asked) { return sameSize(asked, window); }))
        return stay;
    m_askedAbout.push_back(window);
    return resized(window, factor);
}

double WindowPlacement::chosenFactor(const PlacementEvent &event)
{
    if (event.platformChoosesScale)
        return event.platformFactor;
    const Monitor *on = monitorAt(event.monitors, event.window);
    // Off every monitor the window keeps its scale, as the platform keeps
    // its monitor.
    if (!on)
        return event.currentFactor;
    if (on->factor == event.currentFactor || event.currentFactor == 0 || !ScreenScale::accepts(on->factor))
        return on->factor;
    const int side = ScreenScale(on->factor).side();
    const Monitor *then = monitorAt(event.monitors, {event.window.x, event.window.y, side, side});
    return then && then->factor == on->factor ? on->factor : event.currentFactor;
}

// The size alone: where the window stands is the window manager's.
Placement WindowPlacement::resized(const Rect &window, double factor)
{
    const int side = ScreenScale(factor).side();
    const Rect target{window.x, window.y, side, side};
    m_awaitingAnswer = !sameSize(window, target);
    return {factor, target, false, m_awaitingAnswer};
}
