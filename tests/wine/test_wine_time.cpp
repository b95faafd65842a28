// The Windows build's time under Wine: GetLocalTime through a faked wall
// clock that the test moves while the clock runs. After a jump, and across
// the start of daylight-saving time in Europe/Warsaw, the screen shows all
// three gems at the new time within 2 s. Held up for 3.5 s, or minimised
// and restored, it shows the time as soon as it runs or shows again.

#include "face.h"
#include "warsaw.h"
#include "wine.h"
#include "xsession.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>

using namespace e2e;

namespace {

qint64 realSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Whether within `ms` a screenshot shows one of the faked times from
// `notBefore` on, given the faked clock's offset.
bool shows(const Clock &clock, const QRect &area, qint64 offset, qint64 notBefore, int ms, QImage *last)
{
    return waitUntil([&] {
        const qint64 from = realSeconds() + offset;
        *last = clock.frame(area).image;
        const qint64 to = realSeconds() + offset;
        QList<int> times;
        for (qint64 t = std::max(notBefore, from - 1); t <= to; ++t)
            times << warsawSecondOfDay(t);
        return timeShown(*last, times).has_value();
    }, ms, 0);
}

} // namespace

class Time : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsTheClock_data();
    void followsTheClock();
    void keepsTime_data();
    void keepsTime();

private:
    // Starts the Windows clock on the faked clock of `file`, which reads
    // `start` (Warsaw) now, and waits until it shows that time.
    bool startOn(Clock &clock, const QString &file, const QString &start, qint64 *offset);

    XServer m_x;
};

void Time::initTestCase()
{
    QString missing;
    QVERIFY2(wine::ready(&missing), qPrintable(missing));
    QVERIFY2(warsaw().isValid(), "no time-zone data for Europe/Warsaw");
    QVERIFY2(m_x.start(QSize(1024, 768), true), qPrintable(m_x.error()));
    QVERIFY(wine::setScale(m_x, 100));
}

void Time::cleanupTestCase()
{
    wine::endServer(m_x);
}

bool Time::startOn(Clock &clock, const QString &file, const QString &start, qint64 *offset)
{
    *offset = warsawEpoch(start) - realSeconds();
    if (!wine::writeClockOffset(file, *offset))
        return false;
    wine::launchThroughWine(clock);
    wine::driveClockFromFile(clock, file);
    clock.setEnvironment(QStringLiteral("TZ"), QStringLiteral("Europe/Warsaw"));
    if (!clock.start(start)) {
        qWarning("%s", qPrintable(clock.error()));
        return false;
    }
    Clock::Frame painted;
    if (!clock.waitForPaintedFrame(&painted, 30000)) {
        qWarning("the window was never painted");
        return false;
    }
    QImage seen;
    if (!shows(clock, clock.geometry(), *offset, warsawEpoch(start), 5000, &seen)) {
        qWarning("not the start time; see %s", qPrintable(keep(seen, QStringLiteral("wine-time-start"))));
        return false;
    }
    return true;
}

void Time::followsTheClock_data()
{
    QTest::addColumn<QString>("start");  // Warsaw's wall clock at launch
    QTest::addColumn<QString>("jumpTo"); // where the test sets it
    QTest::addColumn<QString>("after");  // what it reads 4 s after the jump

    // Second 7: neither the minute nor the hour gem is due then, so only a
    // clock that catches up shows them at the new time.
    QTest::newRow("forward 4 h 33 min, as after a resume from suspend")
        << QStringLiteral("2026-12-15 10:00:07") << QStringLiteral("2026-12-15 14:33:07")
        << QStringLiteral("14:33:11");
    QTest::newRow("back 1 h, as when the clock is set")
        << QStringLiteral("2026-12-15 10:17:30") << QStringLiteral("2026-12-15 09:17:30")
        << QStringLiteral("09:17:34");
    // 01:59:59 CET is followed by 03:00:00 CEST.
    QTest::newRow("into the start of daylight-saving time")
        << QStringLiteral("2026-12-15 10:10:37") << QStringLiteral("2026-03-29 01:59:58")
        << QStringLiteral("03:00:02");
}

void Time::followsTheClock()
{
    QFETCH(QString, start);
    QFETCH(QString, jumpTo);
    QFETCH(QString, after);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("faketime"));
    Clock clock(m_x);
    qint64 offset = 0;
    QVERIFY(startOn(clock, file, start, &offset));
    const QRect area = clock.geometry();
    QImage seen;

    const qint64 target = warsawEpoch(jumpTo);
    offset = target - realSeconds();
    QVERIFY(wine::writeClockOffset(file, offset));
    QVERIFY2(shows(clock, area, offset, target, 2000, &seen),
             qPrintable(QStringLiteral("not %1 within 2 s of the jump; see %2")
                            .arg(jumpTo, keep(seen, QStringLiteral("wine-time-jump")))));

    // Running on from there, four seconds later.
    const qint64 later = target + 4;
    QCOMPARE(QDateTime::fromSecsSinceEpoch(later, warsaw()).time().toString(QStringLiteral("hh:mm:ss")), after);
    while (realSeconds() + offset < later)
        QTest::qWait(50);
    QVERIFY2(shows(clock, area, offset, later, 2000, &seen),
             qPrintable(QStringLiteral("not %1 within 2 s; see %2")
                            .arg(after, keep(seen, QStringLiteral("wine-time-after")))));

    // Still answering after the jumps: a close request ends it cleanly.
    // (Clicks are the input test's; Wine now and then loses one here.)
    const Result closed = m_x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), clock.window()});
    QVERIFY2(closed.ok(), qPrintable(closed.describe()));
    QVERIFY2(clock.waitForExit(), "the clock did not end on a close request");
    QCOMPARE(clock.exitCode(), 0);
}

void Time::keepsTime_data()
{
    QTest::addColumn<bool>("minimise");  // or stop the process

    // The ticks that fell due meanwhile are not replayed: the first one
    // after shows the time.
    QTest::newRow("held up for 3.5 s") << false;
    // Its ticks went on while it was hidden.
    QTest::newRow("minimised for 4 s and restored") << true;
}

void Time::keepsTime()
{
    QFETCH(bool, minimise);

    QTemporaryDir dir;
    Clock clock(m_x);
    qint64 offset = 0;
    QVERIFY(startOn(clock, dir.filePath(QStringLiteral("faketime")), QStringLiteral("2026-12-15 10:10:42"), &offset));
    const QRect area = clock.geometry();
    const auto hidden = [&] {
        return m_x.property(clock.window(), QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    };

    if (minimise) {
        const Result r = m_x.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), clock.window()});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        QVERIFY2(waitUntil(hidden, 15000), "the window was not minimised");
        QTest::qWait(4000);
        QVERIFY(m_x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), clock.window()}).ok());
        QVERIFY2(waitUntil([&] { return !hidden(); }, 15000), "the window was not restored");
    } else {
        const pid_t pid = pid_t(clock.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTest::qWait(3500);
        QCOMPARE(::kill(pid, SIGCONT), 0);
    }
    // A tick and a repaint, and it shows the time, not the time it had.
    const qint64 now = realSeconds() + offset;
    QImage seen;
    QVERIFY2(shows(clock, area, offset, now, 2000, &seen),
             qPrintable(QStringLiteral("not the time within 2 s; see ") + keep(seen, QStringLiteral("wine-time-resumed"))));
    QVERIFY(clock.isRunning());
}

QTEST_GUILESS_MAIN(Time)
#include "test_wine_time.moc"
