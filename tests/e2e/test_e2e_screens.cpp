// Screens of every size and scale: the centring rule on screens smaller
// than the face, scale factors the face cannot be drawn at (at the start
// and on a monitor that comes later), a window that others resize or move
// quickly across monitors of different scales, and Qt's own window
// geometry options, which must not move the clock.

#include "face.h"
#include "scaledface.h"
#include "xsession.h"

#include <QTest>

#include <cmath>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");

QImage faceAt(int t, double s)
{
    return s == 1 || s == 2 ? expectedFace(t, int(s)) : scaledFace(t, s);
}

// Whether the part of the window that lies on the screen shows the face.
bool visiblePartShowsTheFace(const XServer &x, const Clock &clock, double s, QString *why)
{
    const QRect window = clock.geometry();
    const QImage screen = x.screenshot();
    const QRect visible = window.intersected(screen.rect());
    if (visible.isEmpty()) {
        *why = QStringLiteral("no part of the window is on the screen");
        return false;
    }
    QImage shown;
    for (int attempt = 0; attempt < 2; ++attempt) {  // a frame may fall mid-repaint
        const Clock::Frame f = clock.frame(visible);
        shown = f.image;
        for (int t : clock.possibleTimes(f)) {
            if (largestDifference(shown, faceAt(t, s).copy(visible.translated(-window.topLeft()))) <= 3)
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
    void neverFightsAWindowManagerThatInsists();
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
    QTest::qWait(500);  // for Qt to see the new monitor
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
        QTest::qWait(1000);
        QVERIFY(moveWindow(x, clock, {1400, 100}).ok());
        QVERIFY(moveWindow(x, clock, {1700, 200}).ok());
        const QRect wanted(1700, 200, 500, 500);
        QVERIFY2(waitUntil([&] { return clock.geometry() == wanted; }, 5000), qPrintable(
                     QStringLiteral("round %1: the window is %2x%3+%4+%5").arg(round)
                         .arg(clock.geometry().width()).arg(clock.geometry().height())
                         .arg(clock.geometry().x()).arg(clock.geometry().y())));
        QTest::qWait(1500);  // and stays there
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

// A window manager that holds every window to 100 x 100, as a tiling one
// holds them to its tiles: the clock asks once for its size, is refused,
// and asks no more; the face stays drawn at its own size from the top-left
// corner.
void Screens::neverFightsAWindowManagerThatInsists()
{
    XServer x;
    QVERIFY2(x.start(QSize(1280, 1024), false), qPrintable(x.error()));
    QProcess manager;
    manager.setProcessEnvironment(x.environment());
    manager.start(QStringLiteral(TAVREL_INSISTING_WM), {});
    QVERIFY(manager.waitForReadyRead(10000));
    QCOMPARE(manager.readLine().trimmed(), QByteArray("ready"));
    long requests = 0;
    const auto requestsSoFar = [&] {
        while (manager.waitForReadyRead(200) || manager.canReadLine()) {
            while (manager.canReadLine())
                requests = manager.readLine().trimmed().split(' ').value(1).toLong();
        }
        return requests;
    };

    Clock clock(x);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    QVERIFY(waitUntil([&] { return clock.geometry().size() == QSize(100, 100); }, 5000));
    QTest::qWait(1500);
    const long settled = requestsSoFar();
    QVERIFY2(settled <= 3, qPrintable(QStringLiteral("%1 configure requests to settle").arg(settled)));
    QTest::qWait(3000);
    QCOMPARE(requestsSoFar(), settled);
    QCOMPARE(clock.geometry().size(), QSize(100, 100));
    QVERIFY(clock.isRunning());
    QString why;
    QVERIFY2(waitUntil([&] { return visiblePartShowsTheFace(x, clock, 1, &why); }, 5000, 200), qPrintable(why));
    manager.kill();
    manager.waitForFinished();
}

QTEST_GUILESS_MAIN(Screens)
#include "test_e2e_screens.moc"
