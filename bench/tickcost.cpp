// What one tick costs: the clock window on Qt's offscreen platform, driven
// through a clock of our own, one second per tick, each tick followed by
// the repaint it causes.
//
// It prints, for the ticks of one minute, how many pixels each tick
// repainted against the boxes its moved gems left and entered. Under
// callgrind (--collect-atstart=no) it collects two dumps: "ordinary", the
// ticks that move the second gem only, and "minute", all sixty ticks of a
// minute; their instruction counts divided by the tick counts it prints are
// the cost per tick.

#include "tokno.h"
#include "toknoprobe.h"
#include "ttimer.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

long long area(const QRegion &region)
{
    long long sum = 0;
    for (const QRect &r : region)
        sum += static_cast<long long>(r.width()) * r.height();
    return sum;
}

QRegion regionOf(const Region &region)
{
    QRegion r;
    for (const Rect &rect : region.rects())
        r += QRect(rect.x, rect.y, rect.width, rect.height);
    return r;
}

QRect rectOf(const Rect &r)
{
    return {r.x, r.y, r.width, r.height};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // From 10:10:01: the hour gem moves once, at 10:12:00, in the minute
    // whose repaints are measured, and not in the minutes counted.
    auto reading = std::make_shared<TDateTime>(EncodeDateTime(2026, 12, 15, 10, 10, 1, 5));
    TickState state;
    TOkno window([reading] { return *reading; }, &state);
    Okno = &window;
    window.show();
    while (!window.isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();

    const TDateTime second = 1.0 / 86400;
    // One tick: the timer's call, then the repaint it asked for.
    auto tick = [&] {
        window.TimerTimer(window.Timer);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        *reading += second;
    };

    // A first minute warms up whatever Qt sets up lazily.
    for (int i = 0; i < 60; ++i)
        tick();

    // The area each tick repaints, against the boxes its gems left and entered.
    long long worstOrdinary = 0, worstOrdinaryBound = 0, worstExcess = 0, total = 0;
    for (int i = 0; i < 60; ++i) {
        QRegion bound;
        const QList<TImage *> hands{&window.s_Brylant, &window.m_Szafir, &window.g_Tanzanit};
        QList<QRect> before;
        for (TImage *hand : hands)
            before.append(rectOf(hand->BoundsRect()));
        const bool ordinary = SecondOf(*reading) % 15 != 0;
        tick();
        for (int h = 0; h < hands.size(); ++h)
            if (rectOf(hands[h]->BoundsRect()) != before[h])
                bound += QRegion(before[h]) + rectOf(hands[h]->BoundsRect());
        const QRegion painted = regionOf(TOknoProbe::lastCopied(window));
        const long long px = area(painted);
        total += px;
        worstExcess = std::max(worstExcess, area(painted.subtracted(bound)));
        if (ordinary && px > worstOrdinary) {
            worstOrdinary = px;
            worstOrdinaryBound = area(bound);
        }
    }
    std::printf("repaint_px_tick_mean=%.1f\n", total / 60.0);
    std::printf("repaint_px_ordinary_max=%lld\n", worstOrdinary);
    std::printf("repaint_px_ordinary_bound=%lld\n", worstOrdinaryBound);
    std::printf("repaint_px_outside_moved_boxes=%lld\n", worstExcess);

    // Instructions: the ordinary ticks of one minute, then a whole minute.
    int ordinaryTicks = 0;
    for (int i = 0; i < 60; ++i) {
        const bool ordinary = SecondOf(*reading) % 15 != 0;
        if (!ordinary) {
            tick();
            continue;
        }
        CALLGRIND_TOGGLE_COLLECT;
        tick();
        CALLGRIND_TOGGLE_COLLECT;
        ++ordinaryTicks;
    }
    CALLGRIND_DUMP_STATS_AT("ordinary");
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < 60; ++i)
        tick();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("minute");
    std::printf("ticks_ordinary=%d\n", ordinaryTicks);
    std::printf("ticks_minute=60\n");
    Okno = nullptr;
    return 0;
}
