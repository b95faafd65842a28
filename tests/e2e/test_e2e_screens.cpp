// Screens of every size and scale: the centring rule on screens smaller
// than the face, scale factors the face cannot be drawn at (at the start
// and on a monitor that comes later), a window that others resize or move
// quickly across monitors of different scales, and Qt's own window
// geometry options, which must not move the clock.

#include "face.h"
#include "scaledface.h"
#include "xsession.h"

#include <QElapsedTimer>
#include <QTest>

#include <cmath>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");

QImage faceAt(int t, double s)
{
    return s == 1 || s == 2 ? expectedFace(t, int(s)) : scaledFace(t, s);
}

// Whether the part of the face that lies on the screen shows it. The face
// lies centred in its window, which another program may hold at another
// size.
bool visiblePartShowsTheFace(const XServer &x, const Clock &clock, double s, QString *why)
{
    const QRect window = clock.geometry();
    const int side = int(std::lround(250 * s));
    const QRect face(window.topLeft() + QPoint((window.width() - side) / 2, (window.height() - side) / 2),
                     QSize(side, side));
    const QImage screen = x.screenshot();
    const QRect visible = face.intersected(window).intersected(screen.rect());
    if (visible.isEmpty()) {
        *why = QStringLiteral("no part of the window is on the screen");
        return false;
    }
    QImage shown;
    for (int attempt = 0; attempt < 2; ++attempt) {  // a frame may fall mid-repaint
        const Clock::Frame f = clock.frame(visible);
        shown = f.image;
        for (int t : clock.possibleTimes(f)) {
            if (largestDifference(shown, faceAt(t, s).copy(visible.translated(-face.topLeft()))) <= 3)
                return true;
        }
    }
    *why = QStringLiteral("the visible part %1,%2 %3x%4 is not the face; see %5")
               .arg(visible.x()).arg(visible.y()).arg(visible.width()).arg(visible.height())
               .arg(keep(shown, QStringLiteral("visible-part")));
    return false;
}

bool endsWith(Clock &clock, int status)
{
    return clock.waitForExit() && clock.exitStatus() == QProcess::NormalExit && clock.exitCode() == status;
}

QStringList linesOf(const QByteArray &err)
{
    return QString::fromLocal8Bit(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

Result moveWindow(const XServer &x, const Clock &clock, QPoint to)
{
    return x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), clock.window(),
                                           QStringLiteral("-e"),
                                           QStringLiteral("0,%1,%2,-1,-1").arg(to.x()).arg(to.y())});
}

} // namespace

class Screens : public QObject
{
    Q_OBJECT

private slots:
    void centredOnEveryScreen_data();
    void centredOnEveryScreen();
    void qtGeometryOptionsDoNotMoveIt_data();
    void qtGeometryOptionsDoNotMoveIt();
    void scaleOutOfBoundsOnAnyMonitor_data();
    void scaleOutOfBoundsOnAnyMonitor();
    void landsOnAMonitorAddedLater_data();
    void landsOnAMonitorAddedLater();
    void quickMovesAcrossScalesKeepTheLastPlace();
    void resizedByAnotherProgram();
    void neverFightsAWindowManager_data();
    void neverFightsAWindowManager();
    void settlesAcrossTheEdgeOfTwoScales_data();
    void settlesAcrossTheEdgeOfTwoScales();
};

// (W − side) div 2 and (H − side) div 2 on any screen, truncated toward
// zero, even where the face is larger than the screen. The part on the
// screen shows the face, and Topaz closes it where Topaz is visible.
void Screens::centredOnEveryScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QRect>("where");
    QTest::addColumn<QPoint>("topaz");  // a visible point of Topaz, in the window's own pixels

    QTest::newRow("200x200") << QSize(200, 200) << "1" << true << QRect(-25, -25, 250, 250) << QPoint(210, 35);
    QTest::newRow("200x200, no window manager")
        << QSize(200, 200) << "1" << false << QRect(-25, -25, 250, 250) << QPoint(210, 35);
    QTest::newRow("249x249") << QSize(249, 249) << "1" << true << QRect(0, 0, 250, 250) << QPoint(224, 26);
    QTest::newRow("247x247") << QSize(247, 247) << "1" << true << QRect(-1, -1, 250, 250) << QPoint(224, 26);
    QTest::newRow("scale 4 on 1024x768")
        << QSize(1024, 768) << "4" << true << QRect(12, -116, 1000, 1000) << QPoint(896, 150);
}

void Screens::centredOnEveryScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QFETCH(bool, windowManager);
    QFETCH(QRect, where);
    QFETCH(QPoint, topaz);

    XServer x;
    QVERIFY2(x.start(screen, windowManager), qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    QVERIFY2(waitUntil([&] { return clock.geometry() == where; }, 5000),
             qPrintable(QStringLiteral("the window is %1x%2+%3+%4")
                            .arg(clock.geometry().width()).arg(clock.geometry().height())
                            .arg(clock.geometry().x()).arg(clock.geometry().y())));
    QString why;
    QVERIFY2(waitUntil([&] { return visiblePartShowsTheFace(x, clock, scale.toDouble(), &why); }, 10000, 200),
             qPrintable(why));

    const Result clicked = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(topaz.x()).arg(topaz.y()));
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY2(endsWith(clock, 0), qPrintable(QString::fromLocal8Bit(clock.standardError())));
}

// The clock has no command line of its own: Qt's options that place the
// first window are not obeyed, those that choose the display still are.
void Screens::qtGeometryOptionsDoNotMoveIt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-geometry") << QStringList{QStringLiteral("-geometry"), QStringLiteral("300x300+10+10")};
    QTest::newRow("--geometry") << QStringList{QStringLiteral("--geometry"), QStringLiteral("+10+10")};
    QTest::newRow("-qwindowgeometry") << QStringList{QStringLiteral("-qwindowgeometry"), QStringLiteral("300x300+10+10")};
    QTest::newRow("-qwindowgeometry with -platform xcb")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-qwindowgeometry"),
                       QStringLiteral("+0+0")};
}

void Screens::qtGeometryOptionsDoNotMoveIt()
{
    QFETCH(QStringList, arguments);
    XServer x;
    QVERIFY2(x.start(QSize(1280, 1024), true), qPrintable(x.error()));
    Clock clock(x);
    clock.setProgram(program(), arguments);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    QCOMPARE(clock.geometry(), QRect(515, 387, 250, 250));
    QVERIFY(clock.gesture(QStringLiteral("at 224,26; click 1")).ok());
    QVERIFY(endsWith(clock, 0));
}

// A factor the face cannot be drawn and hit-tested at, on any monitor the
// window manager could move the window to: one line, status 1.
void Screens::scaleOutOfBoundsOnAnyMonitor_data()
{
    QTest::addColumn<QString>("factors");
    QTest::addColumn<QString>("factor");
    QTest::newRow("100") << "A=1;B=100" << "100";
    QTest::newRow("1e308") << "A=1;B=1e308" << "1e+308";
    QTest::newRow("inf") << "A=1;B=inf" << "inf";
    QTest::newRow("0.1") << "A=1;B=0.1" << "0.1";
}

void Screens::scaleOutOfBoundsOnAnyMonitor()
{
    QFETCH(QString, factors);
    QFETCH(QString, factor);
    XServer x;
    QVERIFY2(x.start(QSize(2560, 1024), false,
                     {{QStringLiteral("A"), QRect(0, 0, 1280, 1024), true},
                      {QStringLiteral("B"), QRect(1280, 0, 1280, 1024), false}}),
             qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), factors);
    QVERIFY(!clock.start(Start));
    QVERIFY(endsWith(clock, 1));
    // What the clock said before its window could show, after what start() says of it.
    const QString said = clock.error().section(QStringLiteral("showed: "), 1);
    const QStringList lines = linesOf(said.toLocal8Bit());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("tavrel: cannot show the clock at scale factor %1 on screen \"B\"")
                                          .arg(factor))
                 && lines.first().endsWith(QStringLiteral("from 0.25 to 5")),
             qPrintable(lines.first()));
}

// A monitor that comes while the clock runs, at a factor the face cannot
// be drawn at: moved there, the clock ends with one line and status 1,
// never drawing a cut-off face.
void Screens::landsOnAMonitorAddedLater_data()
{
    QTest::addColumn<QString>("factor");
    QTest::newRow("0.1") << "0.1";
    QTest::newRow("inf") << "inf";
    QTest::newRow("100") << "100";
}

void Screens::landsOnAMonitorAddedLater()
{
    QFETCH(QString, factor);
    XServer x;
    QVERIFY2(x.start(QSize(2560, 1024), false, {{QStringLiteral("A"), QRect(0, 0, 1280, 1024), true}}),
             qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("A=1;B=") + factor);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));

    const Result added = x.run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("B"),
                                                          QStringLiteral("1280/339x1024/271+1280+0"),
                                                          QStringLiteral("none")});
    QVERIFY2(added.ok(), qPrintable(added.describe()));
    // No wait: the server sent Qt the monitor's RandR notify before it
    // answered xrandr, so before the move's configure notify.
    const Result moved = x.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), clock.window(),
                                                           QStringLiteral("1500"), QStringLiteral("300")});
    QVERIFY2(moved.ok(), qPrintable(moved.describe()));
    QVERIFY2(endsWith(clock, 1), qPrintable(QStringLiteral("the clock runs on, %1x%2")
                                                .arg(clock.geometry().width()).arg(clock.geometry().height())));
    const QStringList lines = linesOf(clock.standardError());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("tavrel: cannot show the clock at scale factor ")),
             qPrintable(lines.first()));
}

// Moved twice in quick succession across a change of scale, the window
// ends where the last move put it: the change of scale changes its size,
// never its place.
void Screens::quickMovesAcrossScalesKeepTheLastPlace()
{
    XServer x;
    QVERIFY2(x.start(QSize(2560, 1024), true,
                     {{QStringLiteral("A"), QRect(0, 0, 1280, 1024), true},
                      {QStringLiteral("B"), QRect(1280, 0, 1280, 1024), false}}),
             qPrintable(x.error()));
    for (int round = 0; round < 3; ++round) {
        Clock clock(x);
        clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("A=1;B=2"));
        QVERIFY2(clock.start(Start), qPrintable(clock.error()));
        Clock::Frame painted;
        QVERIFY(clock.waitForPaintedFrame(&painted));
        QVERIFY(moveWindow(x, clock, {100, 100}).ok());
        QVERIFY(waitUntil([&] { return clock.geometry() == QRect(100, 100, 250, 250); }, 5000));
        QVERIFY(moveWindow(x, clock, {1400, 100}).ok());
        QVERIFY(moveWindow(x, clock, {1700, 200}).ok());
        const QRect wanted(1700, 200, 500, 500);
        QVERIFY2(waitUntil([&] { return clock.geometry() == wanted; }, 5000), qPrintable(
                     QStringLiteral("round %1: the window is %2x%3+%4+%5").arg(round)
                         .arg(clock.geometry().width()).arg(clock.geometry().height())
                         .arg(clock.geometry().x()).arg(clock.geometry().y())));
        QVERIFY(clock.waitForRepaints(2));  // and stays there
        QCOMPARE(clock.geometry(), wanted);
        QVERIFY(clock.gesture(QStringLiteral("at 448,52; click 1")).ok());
        QVERIFY(endsWith(clock, 0));
    }
}

// Another program resizes the window (here with no window manager to hold
// it): the clock asks once for the face's size again, and Topaz is where it
// was.
void Screens::resizedByAnotherProgram()
{
    XServer x;
    QVERIFY2(x.start(QSize(1280, 1024), false), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    const Result resized = x.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), clock.window(),
                                                             QStringLiteral("100"), QStringLiteral("100")});
    QVERIFY2(resized.ok(), qPrintable(resized.describe()));
    const QRect face(515, 387, 250, 250);
    QVERIFY2(waitUntil([&] { return clock.geometry() == face; }, 5000),
             qPrintable(QStringLiteral("the window stays %1x%2").arg(clock.geometry().width()).arg(clock.geometry().height())));
    QString why;
    QVERIFY2(waitUntil([&] { return visiblePartShowsTheFace(x, clock, 1, &why); }, 5000, 200), qPrintable(why));
    QVERIFY(clock.gesture(QStringLiteral("at 224,26; click 1")).ok());
    QVERIFY(endsWith(clock, 0));
}

// One of the small window managers of insistingwm, in a mode of its own,
// and the configure requests it has seen so far.
class SmallManager
{
public:
    bool start(const XServer &x, const QString &mode)
    {
        m_process.setProcessEnvironment(x.environment());
        m_process.start(QStringLiteral(TAVREL_INSISTING_WM), {mode});
        return m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == "ready";
    }
    ~SmallManager()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Read until the manager has been quiet for a moment, or for a few
    // seconds at most when it never is.
    long requests()
    {
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < 3000 && (m_process.waitForReadyRead(200) || m_process.canReadLine())) {
            while (m_process.canReadLine())
                m_requests = m_process.readLine().trimmed().split(' ').value(1).toLong();
        }
        return m_requests;
    }

private:
    QProcess m_process;
    long m_requests = 0;
};

// A window manager that answers the clock's size in its own way: one that
// holds every window to 100 x 100, as a tiling one holds them to its
// tiles, even granting the request for a moment first; and ones that
// answer each request with another size of their own. The clock asks once
// for its size, is refused, and asks no more; the face stays drawn at its
// own size, centred in the window.
void Screens::neverFightsAWindowManager_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("insists on 100 x 100") << QStringLiteral("insist");
    QTest::newRow("answers 100 and 120 by turns") << QStringLiteral("alternate");
    QTest::newRow("answers 100, 120 and 140 by turns") << QStringLiteral("cycle");
}

void Screens::neverFightsAWindowManager()
{
    QFETCH(QString, mode);

    XServer x;
    QVERIFY2(x.start(QSize(1280, 1024), false), qPrintable(x.error()));
    SmallManager manager;
    QVERIFY(manager.start(x, mode));

    Clock clock(x);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    QVERIFY(waitUntil([&] { return clock.geometry().width() <= 140; }, 5000));
    const long settled = manager.requests();
    QVERIFY2(settled <= 3, qPrintable(QStringLiteral("%1 configure requests to settle").arg(settled)));
    const QRect where = clock.geometry();
    // Nothing more asked over some ticks: an absence, which no event
    // marks, and the window too small to show a tick.
    QTest::qWait(3000);
    QCOMPARE(manager.requests(), settled);
    QCOMPARE(clock.geometry(), where);
    QVERIFY(clock.isRunning());
    QString why;
    QVERIFY2(waitUntil([&] { return visiblePartShowsTheFace(x, clock, 1, &why); }, 5000, 200), qPrintable(why));
}

// Monitors of scale 2 and 1 side by side, or the larger above, and the
// window moved across their edge so that its centre lies on the scale-1
// monitor at scale 2's size, and on the scale-2 monitor at scale 1's. It
// keeps the scale it has and settles: a request or two, then none. Moved
// on wholly onto the scale-1 monitor, it takes that scale.
void Screens::settlesAcrossTheEdgeOfTwoScales_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("scale2");
    QTest::addColumn<QRect>("scale1");
    QTest::addColumn<QPoint>("acrossTheEdge");
    QTest::addColumn<QPoint>("onScale1");

    QTest::newRow("scale 2 on the left") << QSize(2560, 1024) << QRect(0, 0, 1280, 1024)
                                         << QRect(1280, 0, 1280, 1024) << QPoint(1100, 100) << QPoint(1600, 100);
    QTest::newRow("scale 2 above") << QSize(1280, 2048) << QRect(0, 0, 1280, 1024)
                                   << QRect(0, 1024, 1280, 1024) << QPoint(100, 800) << QPoint(100, 1300);
}

void Screens::settlesAcrossTheEdgeOfTwoScales()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, scale2);
    QFETCH(QRect, scale1);
    QFETCH(QPoint, acrossTheEdge);
    QFETCH(QPoint, onScale1);

    XServer x;
    QVERIFY2(x.start(screen, false, {{QStringLiteral("A"), scale2, true}, {QStringLiteral("B"), scale1, false}}),
             qPrintable(x.error()));
    SmallManager manager;
    QVERIFY(manager.start(x, QStringLiteral("grant")));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("A=2;B=1"));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));

    struct Step { QPoint to; int side; };
    for (const Step &step : {Step{acrossTheEdge, 500}, Step{onScale1, 250}}) {
        const long before = manager.requests();
        const Result moved = x.run(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowmove"), clock.window(), QString::number(step.to.x()),
                                    QString::number(step.to.y())});
        QVERIFY2(moved.ok(), qPrintable(moved.describe()));
        const QRect wanted(step.to, QSize(step.side, step.side));
        QVERIFY2(waitUntil([&] { return clock.geometry() == wanted; }, 10000),
                 qPrintable(QStringLiteral("at %1,%2 the window is %3x%4+%5+%6")
                                .arg(step.to.x()).arg(step.to.y())
                                .arg(clock.geometry().width()).arg(clock.geometry().height())
                                .arg(clock.geometry().x()).arg(clock.geometry().y())));
        const long settled = manager.requests();
        // The move itself, and the clock's one resize where it changes scale.
        QVERIFY2(settled - before <= 2, qPrintable(QStringLiteral("%1 configure requests to settle").arg(settled - before)));
        QVERIFY(clock.waitForRepaints(2));
        QCOMPARE(manager.requests(), settled);
        QCOMPARE(clock.geometry(), wanted);
        QString why;
        QVERIFY2(waitUntil([&] { return visiblePartShowsTheFace(x, clock, step.side / 250, &why); }, 5000, 200),
                 qPrintable(why));
    }
    QVERIFY(clock.gesture(QStringLiteral("at 224,26; click 1")).ok());
    QVERIFY(endsWith(clock, 0));
}

QTEST_GUILESS_MAIN(Screens)
#include "test_e2e_screens.moc"
