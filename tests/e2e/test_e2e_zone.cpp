// The system's time zone changes under the running clock, as when the user
// sets another zone or a travelling laptop does it for them: /etc/localtime
// is rewritten, and within two seconds the face shows the new zone's time.
// The test runs in a mount namespace of its own, with a zone file of its own
// bound over /etc/localtime, so the machine's zone is never touched; that
// takes root.

#include "face.h"
#include "xsession.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace e2e;

namespace {

constexpr int TokyoOffset = 9 * 3600;  // seconds east of UTC, no summer time

QByteArray zoneFile(const char *zone)
{
    QFile f(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rewrites the file in place (same inode, as a bind mount needs) and dates
// it clearly later than before, as a new zone file would be.
bool rewrite(const QString &path, const QByteArray &contents, time_t modified)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contents) != contents.size())
        return false;
    f.close();
    const utimbuf times{modified, modified};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

QList<int> shifted(const QList<int> &times, int offset)
{
    QList<int> out;
    for (int t : times)
        out << (t + offset) % 86400;
    return out;
}

} // namespace

class Zone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheSystemZone();

private:
    QTemporaryDir m_dir;
    QString m_zonePath;
};

void Zone::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: the test binds its own zone file over /etc/localtime in a private mount namespace");
    QVERIFY2(!zoneFile("UTC").isEmpty() && !zoneFile("Asia/Tokyo").isEmpty(),
             "no time-zone data for UTC and Asia/Tokyo (package tzdata)");
    QVERIFY2(QFile::exists(QStringLiteral("/etc/localtime")), "this system has no /etc/localtime to stand in for");

    // From here on, mounts are this process's and its children's alone.
    QVERIFY2(::unshare(CLONE_NEWNS) == 0, strerror(errno));
    QVERIFY2(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, strerror(errno));
    m_zonePath = m_dir.filePath(QStringLiteral("localtime"));
    QVERIFY(rewrite(m_zonePath, zoneFile("UTC"), time(nullptr) - 3600));
    // /etc/localtime is usually a link; the mount lands on what it names.
    QVERIFY2(::mount(QFile::encodeName(m_zonePath).constData(), "/etc/localtime", nullptr, MS_BIND, nullptr) == 0,
             strerror(errno));
}

void Zone::followsTheSystemZone()
{
    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), true), qPrintable(x.error()));
    Clock clock(x);
    // The clock must take its zone from the system, not from TZ.
    clock.removeEnvironment(QStringLiteral("TZ"));
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame frame;
    QVERIFY2(clock.waitForPaintedFrame(&frame), "the window was never painted");
    QVERIFY2(timeShown(frame.image, clock.possibleTimes(frame)),
             qPrintable(QStringLiteral("before the change the face does not show UTC; see ")
                        + keep(frame.image, QStringLiteral("zone-before"))));

    QVERIFY(rewrite(m_zonePath, zoneFile("Asia/Tokyo"), time(nullptr)));
    QElapsedTimer sinceChange;
    sinceChange.start();
    std::optional<int> shown;
    do {
        frame = clock.frame();
        shown = timeShown(frame.image, shifted(clock.possibleTimes(frame), TokyoOffset));
    } while (!shown && sinceChange.elapsed() < 2500);
    QVERIFY2(shown, qPrintable(QStringLiteral("2.5 s after the zone became Asia/Tokyo the face does not show its time; see ")
                               + keep(frame.image, QStringLiteral("zone-after"))));
    qInfo("%lld ms after the change the face showed %s, Tokyo's time", sinceChange.elapsed(),
          qPrintable(clockText(*shown)));

    const Result clicked = clock.gesture(QStringLiteral("at 224,26; click 1"));
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY2(clock.waitForExit(), "the clock did not end on a click on Topaz");
    QCOMPARE(clock.exitCode(), 0);
}

QTEST_GUILESS_MAIN(Zone)
#include "test_e2e_zone.moc"
