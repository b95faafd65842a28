// The clock against a faked wall clock that runs in real time: its first
// frame already shows the time (never the hands' resting places), and from
// then on every frame on the screen is the face of a moment the clock has
// passed through, in order, second by second, with the minute and hour gems
// stepping at the seconds they are due.

#include "face.h"
#include "xsession.h"

#include <QTest>
#include <QThread>
#include <QTime>

#include <csignal>

using namespace e2e;

namespace {

int secondOfDay(const QString &clockTime)
{
    return QTime::fromString(clockTime, QStringLiteral("hh:mm:ss")).msecsSinceStartOfDay() / 1000;
}

} // namespace

class Time : public QObject
{
    Q_OBJECT

private slots:
    void followsTheWallClock_data();
    void followsTheWallClock();
    void keepsTimeWhileMinimised();
    void catchesUpAfterAStall();
};

void Time::followsTheWallClock_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QString>("until");  // watch until this time has been shown

    QTest::newRow("10:10:37 with a window manager") << QStringLiteral("10:10:37") << true << QStringLiteral("10:10:40");
    QTest::newRow("10:10:37 without a window manager") << QStringLiteral("10:10:37") << false << QStringLiteral("10:10:40");
    QTest::newRow("minute gem steps at second 45") << QStringLiteral("10:10:42") << true << QStringLiteral("10:10:45");
    QTest::newRow("minute gem steps at second 0") << QStringLiteral("10:10:58") << true << QStringLiteral("10:11:00");
    QTest::newRow("hour gem steps at 10:12:00") << QStringLiteral("10:11:57") << true << QStringLiteral("10:12:00");
    QTest::newRow("afternoon on the 12-hour dial") << QStringLiteral("14:59:58") << true << QStringLiteral("15:00:00");
    QTest::newRow("midnight, all gems back to 12") << QStringLiteral("23:59:58") << true << QStringLiteral("00:00:00");
}

void Time::followsTheWallClock()
{
    QFETCH(QString, start);
    QFETCH(bool, windowManager);
    QFETCH(QString, until);

    XServer x;
    QVERIFY2(x.start(QSize(1920, 1080), windowManager), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 ") + start), qPrintable(clock.error()));

    const int t0 = secondOfDay(start);
    const int target = (secondOfDay(until) - t0 + 86400) % 86400;  // seconds after the start
    auto offsetOf = [&](int t) { return (t - t0 + 86400) % 86400; };

    // The first painted frame already shows the faked time.
    Clock::Frame f;
    QVERIFY2(clock.waitForPaintedFrame(&f), "the window was never painted");
    std::optional<int> t = timeShown(f.image, clock.possibleTimes(f));
    QVERIFY2(t.has_value(), qPrintable(QStringLiteral("the first frame shows no time near %1; see %2")
                                           .arg(start, keep(f.image, QStringLiteral("first-frame")))));

    // Then the gems move with the seconds. A frame may catch the screen
    // between the two halves of a repaint; the next one must not.
    QList<int> seen{offsetOf(*t)};
    bool lastMatched = true;
    const bool reached = waitUntil([&] {
        f = clock.frame();
        t = timeShown(f.image, clock.possibleTimes(f));
        if (!t) {
            if (!lastMatched)
                return true;
            lastMatched = false;
            return false;
        }
        lastMatched = true;
        seen << offsetOf(*t);
        return seen.last() > target;
    }, (target + 30) * 1000, 100);
    QVERIFY2(lastMatched, qPrintable(QStringLiteral("two frames in a row show no time near the faked one; see %1")
                                         .arg(keep(f.image, QStringLiteral("unmatched")))));
    QVERIFY2(reached, qPrintable(QStringLiteral("the clock did not get past %1").arg(until)));

    QVERIFY2(std::is_sorted(seen.cbegin(), seen.cend()), qPrintable(QStringLiteral("went backwards: %1").arg(
        [&] { QStringList l; for (int s : seen) l << clockText((t0 + s) % 86400); return l.join(u' '); }())));
    QVERIFY2(seen.first() < target, "never saw the time before the step");
    QVERIFY2(std::count_if(seen.cbegin(), seen.cend(), [&](int s) { return s >= target; }) > 0,
             "never saw the step itself");
    QVERIFY2(QSet<int>(seen.cbegin(), seen.cend()).size() >= 3, "the gems did not move with the seconds");
}

// Minimised through the window manager across the minute gem's step and
// restored, the clock shows the time at once: its ticks went on while it
// was hidden.
void Time::keepsTimeWhileMinimised()
{
    XServer x;
    QVERIFY2(x.start(QSize(1920, 1080), true), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:42")), qPrintable(clock.error()));
    Clock::Frame f;
    QVERIFY(clock.waitForPaintedFrame(&f));
    const QRect area = clock.geometry();

    Result r = x.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), clock.window()});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(waitUntil([&] {
        return x.property(clock.window(), QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    }, 15000), qPrintable(x.property(clock.window(), QStringLiteral("_NET_WM_STATE"))));
    // Hidden until the faked clock is past 10:10:46.
    QVERIFY(waitUntil([&] { return clock.frame(area).to > 5000; }, 30000, 200));

    r = x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), clock.window()});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY(waitUntil([&] {
        return !x.property(clock.window(), QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    }, 15000));
    QVERIFY(clock.waitForPaintedFrame(&f));
    for (int i = 0; i < 5; ++i) {
        f = clock.frame(area);
        const std::optional<int> t = timeShown(f.image, clock.possibleTimes(f));
        QVERIFY2(t.has_value(), qPrintable(QStringLiteral("after the restore the clock shows no time near the faked one; see %1")
                                               .arg(keep(f.image, QStringLiteral("restored")))));
        QVERIFY(*t >= secondOfDay(QStringLiteral("10:10:46")));
    }
    QVERIFY(clock.isRunning());
}

// Held up for 3.5 seconds (stopped by a signal), the clock does not replay
// the ticks it missed: as soon as it runs again it shows the time, the
// second gem skipping the steps in between.
void Time::catchesUpAfterAStall()
{
    XServer x;
    QVERIFY2(x.start(QSize(1920, 1080), true), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame f;
    QVERIFY(clock.waitForPaintedFrame(&f));
    const QRect area = clock.geometry();
    f = clock.frame(area);
    const std::optional<int> before = timeShown(f.image, clock.possibleTimes(f));
    QVERIFY2(before.has_value(), qPrintable(keep(f.image, QStringLiteral("before-stall"))));

    const pid_t pid = pid_t(clock.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QThread::msleep(3500);
    QCOMPARE(::kill(pid, SIGCONT), 0);

    // Once it has run again, it shows the time, not the time less the
    // stall: at most a tick and a rounding behind the seconds passed since
    // `before`.
    const qint64 stalledAt = f.to;
    std::optional<int> after;
    int due = 0;
    auto showsTheTime = [&] {
        f = clock.frame(area);
        after = timeShown(f.image, clock.possibleTimes(f));
        due = *before + int((f.from - stalledAt) / 1000) - 2;
        return after && *after >= due;
    };
    const auto why = [&] {
        return QStringLiteral("showed %1 before the stall, then %2 where %3 was due; see %4")
            .arg(clockText(*before), after ? clockText(*after) : QStringLiteral("no time"), clockText(due),
                 keep(f.image, QStringLiteral("after-stall")));
    };
    QVERIFY2(waitUntil(showsTheTime, 5000, 0), qPrintable(why()));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(showsTheTime(), qPrintable(why()));
    QVERIFY(clock.isRunning());
}

QTEST_GUILESS_MAIN(Time)
#include "test_e2e_time.moc"
