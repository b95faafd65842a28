// The computer's clock jumps under the running clock: forward as after a
// resume from suspend, back as when the clock is set, and through the
// daylight-saving changes of a named zone. The faked wall clock comes from a
// file that the test rewrites while the clock runs; after each jump, within
// 2 s, the screen must show all three gems at the new time.

#include "face.h"
#include "warsaw.h"
#include "xsession.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace e2e;

namespace {

// Real (unfaked) time in ms since the epoch.
qint64 realMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The clock's wall clock, faked from a file that libfaketime reads on every
// reading of the time: a whole number of seconds added to the real time, so
// the faked seconds turn with the real ones.
class FakedClock
{
public:
    FakedClock() : m_file(m_dir.filePath(QStringLiteral("faketime"))) {}

    QString path() const { return m_file; }
    qint64 offset() const { return m_offset; }

    // From now on the clock reads `epoch` (UTC seconds), running on.
    bool setTo(qint64 epoch)
    {
        return setOffset(epoch - realMs() / 1000);
    }
    bool setOffset(qint64 offset)
    {
        m_offset = offset;
        // Written whole and renamed into place, so no reading ever sees a
        // half-written file.
        const QString temporary = m_file + QStringLiteral(".new");
        QFile f(temporary);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(QStringLiteral("%1%2\n").arg(offset < 0 ? "-" : "+").arg(std::llabs(offset)).toLatin1());
        f.close();
        return ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_file).constData()) == 0;
    }

    // The faked time (UTC seconds) at a real time in ms.
    qint64 fakedAt(qint64 realMsSinceEpoch) const
    {
        return realMsSinceEpoch / 1000 + m_offset;
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
    qint64 m_offset = 0;
};

struct Seen
{
    QImage image;
    QList<qint64> candidates;
    std::optional<int> shown;  // second of the day, when the face matched
};

// A screenshot of the clock, with the faked times it may show: those read
// while it was taken, and the one before, a tick perhaps not yet painted;
// none earlier than `notBefore`.
Seen look(const Clock &clock, const QRect &area, const FakedClock &faked, qint64 notBefore)
{
    Seen seen;
    const qint64 from = realMs();
    const Clock::Frame f = clock.frame(area);
    const qint64 to = realMs();
    seen.image = f.image;
    QList<int> times;
    for (qint64 t = faked.fakedAt(from) - 1; t <= faked.fakedAt(to); ++t) {
        if (t >= notBefore) {
            seen.candidates << t;
            times << warsawSecondOfDay(t);
        }
    }
    seen.shown = timeShown(seen.image, times);
    return seen;
}

// Whether, from the real moment `since` (ms) for `withinMs`, some screenshot
// shows a faked time at or after `notBefore`.
bool showsWithin(const Clock &clock, const QRect &area, const FakedClock &faked, qint64 notBefore,
                 qint64 since, qint64 withinMs, Seen *last)
{
    for (;;) {
        const qint64 started = realMs();
        if (started > since + withinMs)
            return false;
        *last = look(clock, area, faked, notBefore);
        if (last->shown)
            return true;
    }
}

QString describe(const Seen &seen, const QString &name)
{
    QStringList texts;
    for (qint64 t : seen.candidates)
        texts << warsawText(t);
    return QStringLiteral("expected one of [%1]; see %2")
        .arg(texts.join(QStringLiteral(", ")), keep(seen.image, name));
}

} // namespace

class Jumps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handsFollowTheJump_data();
    void handsFollowTheJump();
};

void Jumps::initTestCase()
{
    QVERIFY2(warsaw().isValid(), "no time-zone data for Europe/Warsaw");
    // The zone's changes in 2026, as the rows below rely on them.
    QCOMPARE(warsaw().offsetFromUtc(QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59), Qt::UTC)), 3600);
    QCOMPARE(warsaw().offsetFromUtc(QDateTime(QDate(2026, 3, 29), QTime(1, 0, 0), Qt::UTC)), 7200);
    QCOMPARE(warsaw().offsetFromUtc(QDateTime(QDate(2026, 10, 25), QTime(0, 59, 59), Qt::UTC)), 7200);
    QCOMPARE(warsaw().offsetFromUtc(QDateTime(QDate(2026, 10, 25), QTime(1, 0, 0), Qt::UTC)), 3600);
}

void Jumps::handsFollowTheJump_data()
{
    QTest::addColumn<qint64>("start");     // the clock's time at launch (UTC seconds)
    QTest::addColumn<qint64>("shift");     // the jump the test makes, in seconds,
    QTest::addColumn<qint64>("landAt");    // or the time it jumps to (UTC seconds)
    QTest::addColumn<qint64>("change");    // a daylight-saving change to wait for, or 0
    QTest::addColumn<QString>("changeTo"); // the wall-clock time just after that change

    // Second 7 and second 30: neither minute nor hour gem is due at the
    // second the jump lands on, so only a clock that catches up shows it.
    QTest::newRow("forward 4 h 33 min, as after a resume from suspend")
        << warsawEpoch(QStringLiteral("2026-12-15 10:00:07")) << qint64(4 * 3600 + 33 * 60) << qint64(0)
        << qint64(0) << QString();
    QTest::newRow("back 1 h, as when the clock is set")
        << warsawEpoch(QStringLiteral("2026-12-15 10:17:30")) << qint64(-3600) << qint64(0)
        << qint64(0) << QString();
    // Jumped to shortly before the change, then carried across it by the
    // running clock: 01:59:59 CET is followed by 03:00:00 CEST.
    QTest::newRow("to 2026-03-29 01:59:56 CET, then daylight-saving time begins")
        << warsawEpoch(QStringLiteral("2026-12-15 10:10:37")) << qint64(0)
        << warsawEpoch(QStringLiteral("2026-03-29 01:59:56"))
        << QDateTime(QDate(2026, 3, 29), QTime(1, 0, 0), Qt::UTC).toSecsSinceEpoch()
        << QStringLiteral("03:00:00");
    // 02:59:59 CEST is followed by 02:00:00 CET.
    QTest::newRow("to 2026-10-25 02:59:56 CEST, then daylight-saving time ends")
        << warsawEpoch(QStringLiteral("2026-12-15 10:10:37")) << qint64(0)
        << QDateTime(QDate(2026, 10, 25), QTime(0, 59, 56), Qt::UTC).toSecsSinceEpoch()
        << QDateTime(QDate(2026, 10, 25), QTime(1, 0, 0), Qt::UTC).toSecsSinceEpoch()
        << QStringLiteral("02:00:00");
}

void Jumps::handsFollowTheJump()
{
    QFETCH(qint64, start);
    QFETCH(qint64, shift);
    QFETCH(qint64, landAt);
    QFETCH(qint64, change);
    QFETCH(QString, changeTo);

    FakedClock faked;
    QVERIFY(faked.setTo(start));

    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), true), qPrintable(x.error()));
    Clock clock(x);
    clock.removeEnvironment(QStringLiteral("FAKETIME"));
    clock.setEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), faked.path());
    clock.setEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    clock.setEnvironment(QStringLiteral("TZ"), QStringLiteral("Europe/Warsaw"));
    QVERIFY2(clock.start(QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
             qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted), "the window was never painted");
    const QRect area = clock.geometry();

    // Before the jump the clock shows the time the file gives.
    Seen seen;
    QVERIFY2(showsWithin(clock, area, faked, start, realMs(), 5000, &seen),
             qPrintable(QStringLiteral("before the jump: ") + describe(seen, QStringLiteral("jumps-before"))));

    // The jump. Every faked time from here on is at least the target.
    const qint64 jumped = realMs();
    if (landAt)
        shift = landAt - faked.fakedAt(jumped);
    const qint64 target = faked.fakedAt(jumped) + shift;
    QVERIFY(faked.setOffset(faked.offset() + shift));
    QVERIFY2(showsWithin(clock, area, faked, target, jumped, 2000, &seen),
             qPrintable(QStringLiteral("after jumping to %1: ").arg(warsawText(target))
                        + describe(seen, QStringLiteral("jumps-after"))));
    qInfo("after jumping to %s the clock showed %s",
          qPrintable(warsawText(target)), qPrintable(clockText(*seen.shown)));

    if (change) {
        // Wait for the change to come on the faked clock, then the same 2 s.
        const qint64 changeReal = (change - faked.offset()) * 1000;
        QVERIFY2(changeReal - realMs() < 10000, "the change is too far ahead");
        while (realMs() < changeReal)
            QTest::qWait(20);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(change, warsaw()).time().toString(QStringLiteral("hh:mm:ss")), changeTo);
        QVERIFY2(showsWithin(clock, area, faked, change, changeReal, 2000, &seen),
                 qPrintable(QStringLiteral("after the change to %1: ").arg(warsawText(change))
                            + describe(seen, QStringLiteral("jumps-change"))));
        qInfo("after the change to %s the clock showed %s",
              qPrintable(warsawText(change)), qPrintable(clockText(*seen.shown)));
    }
    QVERIFY2(clock.isRunning(), qPrintable(clock.standardError()));

    // The jumps left nothing behind: a click on Topaz ends the clock cleanly.
    const Result clicked = clock.gesture(QStringLiteral("at 224,26; click 1"));
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY2(clock.waitForExit(), "the clock did not end on a click on Topaz");
    const QString err = QString::fromLocal8Bit(clock.standardError());
    QVERIFY2(clock.exitStatus() == QProcess::NormalExit && clock.exitCode() == 0,
             qPrintable(QStringLiteral("status %1; stderr: %2").arg(clock.exitCode()).arg(err)));
}

QTEST_GUILESS_MAIN(Jumps)
#include "test_e2e_jumps.moc"
