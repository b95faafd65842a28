#include "handplacement.h"

#include <array>
#include <cmath>

TickState tickState;

namespace {

// π rounded to the 64-bit significand of the x87 extended format.
constexpr long double Pi = 3.141592653589793238462643383279502884L;

// Integer nearest to v, a value exactly halfway going to the even neighbour
// (the default rounding mode, which nothing in the program changes).
std::int32_t nearest(long double v) { return static_cast<std::int32_t>(std::lrint(v)); }

// Drops the fraction; every value truncated here is non-negative.
std::int32_t trunc(long double v) { return static_cast<std::int32_t>(v); }

// The gem's position for `step`, in the fixed order of operations: step ·
// π, divided by the half turn, sine and cosine of that one angle, times the
// radius, rounded to nearest.
GemPosition exactPosition(const Orbit &orbit, std::int32_t step)
{
    const long double angle = static_cast<long double>(step) * Pi / orbit.halfTurnSteps;
    return {orbit.offset + nearest(orbit.radius * std::sin(angle)),
            orbit.offset - nearest(orbit.radius * std::cos(angle))};
}

// Each orbit's positions, each worked out the first time its step is shown
// and then kept: the same arithmetic, done once per step rather than on
// every tick.
struct KnownPositions
{
    static constexpr int MostSteps = 240;
    std::array<GemPosition, MostSteps> position{};
    std::array<bool, MostSteps> known{};
};

GemPosition knownPosition(const Orbit &orbit, std::int32_t step)
{
    static KnownPositions second, minute, hour;
    KnownPositions &orbitKnown = orbit.halfTurnSteps == SecondOrbit.halfTurnSteps   ? second
                                 : orbit.halfTurnSteps == MinuteOrbit.halfTurnSteps ? minute
                                                                                    : hour;
    if (step < 0 || step >= KnownPositions::MostSteps)
        return exactPosition(orbit, step);
    if (!orbitKnown.known[step]) {
        orbitKnown.position[step] = exactPosition(orbit, step);
        orbitKnown.known[step] = true;
    }
    return orbitKnown.position[step];
}

// Puts the gem's position for `step` into X and Y.
void computePosition(TickState &s, const Orbit &orbit, std::int32_t step)
{
    const GemPosition p = knownPosition(orbit, step);
    s.X = p.left;
    s.Y = p.top;
}

void place(TickState &s, HandGems &gems, HandGem gem)
{
    gems.setLeft(gem, s.X);
    gems.setTop(gem, s.Y);
}

} // namespace

GemPosition positionAt(const Orbit &orbit, std::int32_t step)
{
    return exactPosition(orbit, step);
}

void tick(TickState &s, const std::function<TDateTime()> &now, HandGems &gems)
{
    s.CZAS = now();
    s.PSEK = SecondOf(s.CZAS);
    computePosition(s, SecondOrbit, s.PSEK);
    place(s, gems, HandGem::Second);

    // Both slower steps are worked out on every call, so that a jump of the
    // clock (a resume, a setting, a daylight-saving change, a skipped due
    // second) is shown at once instead of up to six minutes later. With a
    // call every second the steps change only where the regular gates open.
    s.PMIN = trunc((MinuteOf(s.CZAS) + static_cast<long double>(s.PSEK) / 60) * 4);
    s.PGODZ = trunc((HourOf(s.CZAS) % 12 + static_cast<long double>(s.PMIN) / 240) * 10);

    const bool minuteDue = !s.START || s.PSEK % 15 == 0;
    const bool hourDue = minuteDue && (!s.START || s.PMIN % 24 == 0);

    if (minuteDue || s.PMIN != s.minuteShown) {
        computePosition(s, MinuteOrbit, s.PMIN);
        place(s, gems, HandGem::Minute);
        s.minuteShown = s.PMIN;
    }
    if (hourDue || s.PGODZ != s.hourShown) {
        computePosition(s, HourOrbit, s.PGODZ);
        place(s, gems, HandGem::Hour);
        s.hourShown = s.PGODZ;
    }
    s.START = true;
}
