// Displays less ordinary than one 24-bit monitor: monitors of mixed scale,
// 16- and 30-bit colour, 8-bit colour maps, and a window that another
// program destroys. The clock shows the whole face wherever it is shown,
// and where it cannot be shown it says so and ends.

#include "face.h"
#include "gestures.h"
#include "scaledface.h"
#include "xsession.h"

#include <QTest>

#include <cstdlib>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");

// Pixels of `picture` farther than `tolerance` in any channel from the face
// at scale s and time t.
int pixelsOff(const QImage &picture, int t, double s, int tolerance)
{
    const QImage face = std::abs(s - 1) < 1e-9 || std::abs(s - 2) < 1e-9 ? expectedFace(t, int(s)) : scaledFace(t, s);
    if (picture.size() != face.size())
        return picture.width() * picture.height() + 1;
    int off = 0;
    for (int y = 0; y < face.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(face.constScanLine(y));
        for (int x = 0; x < face.width(); ++x) {
            if (std::abs(qRed(a[x]) - qRed(b[x])) > tolerance || std::abs(qGreen(a[x]) - qGreen(b[x])) > tolerance
                || std::abs(qBlue(a[x]) - qBlue(b[x])) > tolerance)
                ++off;
        }
    }
    return off;
}

// The fewest pixels off over the times the frame may show.
int fewestPixelsOff(const Clock &clock, const Clock::Frame &f, double s, int tolerance)
{
    int fewest = f.image.width() * f.image.height() + 1;
    for (int t : clock.possibleTimes(f))
        fewest = std::min(fewest, pixelsOff(f.image, t, s, tolerance));
    return fewest;
}

bool closesOnTopaz(Clock &clock, double s)
{
    const Result clicked = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(int(224 * s)).arg(int(26 * s)));
    return clicked.ok() && clock.waitForExit() && clock.exitStatus() == QProcess::NormalExit && clock.exitCode() == 0;
}

QStringList linesOf(const QByteArray &err)
{
    return QString::fromLocal8Bit(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class Displays : public QObject
{
    Q_OBJECT

private slots:
    void followsEachMonitorsScale();
    void everyPixelRightAfterTicks_data();
    void everyPixelRightAfterTicks();
    void eightBitDisplays();
    void windowDestroyedByAnotherProgram();
};

// Monitors of scale 1 and 2 side by side; the window manager moves the
// window across. It takes the face's size on each, never re-centred, shows
// the whole face, and Topaz closes it where it is drawn.
void Displays::followsEachMonitorsScale()
{
    XServer x;
    QVERIFY2(x.start(QSize(2560, 1024), true,
                     {{QStringLiteral("LEFT"), QRect(0, 0, 1280, 1024), true},
                      {QStringLiteral("RIGHT"), QRect(1280, 0, 1280, 1024), false}}),
             qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("LEFT=1;RIGHT=2"));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    QCOMPARE(clock.geometry(), QRect(515, 387, 250, 250));

    struct Move { QPoint to; int scale; };
    for (const Move &move : {Move{{1700, 300}, 2}, Move{{200, 300}, 1}, Move{{1400, 100}, 2}}) {
        const Result moved = x.run(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowmove"), clock.window(), QString::number(move.to.x()),
                                    QString::number(move.to.y())});
        QVERIFY2(moved.ok(), qPrintable(moved.describe()));
        const QRect wanted(move.to, QSize(250, 250) * move.scale);
        QVERIFY2(waitUntil([&] { return clock.geometry() == wanted; }, 10000),
                 qPrintable(QStringLiteral("at %1,%2 the window is %3x%4+%5+%6")
                                .arg(move.to.x()).arg(move.to.y())
                                .arg(clock.geometry().width()).arg(clock.geometry().height())
                                .arg(clock.geometry().x()).arg(clock.geometry().y())));
        // The whole face at the monitor's scale, once it has been repainted.
        Clock::Frame f;
        const bool whole = waitUntil([&] {
            f = clock.frame(wanted);
            return timeShown(f.image, clock.possibleTimes(f), move.scale).has_value();
        }, 10000, 0);
        QVERIFY2(whole, qPrintable(QStringLiteral("not the %1x face at %2,%3; see %4")
                                       .arg(move.scale).arg(move.to.x()).arg(move.to.y())
                                       .arg(keep(f.image, QStringLiteral("monitor-scale")))));
    }
    QVERIFY2(closesOnTopaz(clock, 2), qPrintable(QString::fromLocal8Bit(clock.standardError())));
}

// Where the window paints through Qt's backing store (16- and 30-bit
// colour), every pixel is the face's after tick upon tick, at fractional
// scales too: partial repaints leave nothing stale or blank behind.
void Displays::everyPixelRightAfterTicks_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("tolerance");  // 3 for the averaging, plus the display's own steps
    QTest::newRow("16-bit at 1.5") << 16 << 1.5 << 3 + 8;
    QTest::newRow("16-bit at 1.25") << 16 << 1.25 << 3 + 8;
    QTest::newRow("16-bit at 1") << 16 << 1.0 << 2 + 8;
    QTest::newRow("30-bit at 1.5") << 30 << 1.5 << 3 + 1;
}

void Displays::everyPixelRightAfterTicks()
{
    QFETCH(int, depth);
    QFETCH(double, scale);
    QFETCH(int, tolerance);

    XServer x;
    x.setScreenDepth(depth);
    QVERIFY2(x.start(QSize(1280, 1024), true), qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    const QRect where = clock.geometry();
    QCOMPARE(where.width(), int(std::lround(250 * scale)));

    // Over several ticks, each with its own partial repaints; a frame taken
    // across a tick may be a tick behind, so the best of two is kept.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(clock.waitForRepaints(1));
        Clock::Frame f = clock.frame(where);
        int off = fewestPixelsOff(clock, f, scale, tolerance);
        if (off != 0) {
            f = clock.frame(where);
            off = std::min(off, fewestPixelsOff(clock, f, scale, tolerance));
        }
        QVERIFY2(off == 0, qPrintable(QStringLiteral("frame %1: %2 pixels are not the face's; see %3")
                                          .arg(i).arg(off).arg(keep(f.image, QStringLiteral("backing-store")))));
    }
    QVERIFY(closesOnTopaz(clock, scale));
    const QString err = QString::fromLocal8Bit(clock.standardError());
    QVERIFY2(!err.contains(QLatin1String("QPainter")), qPrintable(err));
}

// An 8-bit display whose only visuals are colour maps cannot show the
// face: one line and status 1. One whose server also offers true colour
// shows it there.
void Displays::eightBitDisplays()
{
    {
        XServer x;
        x.setScreenDepth(8);
        QVERIFY2(x.start(QSize(1024, 768), true), qPrintable(x.error()));
        Clock clock(x);
        QVERIFY2(!clock.start(Start), "a window showed on a display that cannot show the face");
        QVERIFY2(clock.waitForExit(10000), qPrintable(clock.error()));
        QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
        QCOMPARE(clock.exitCode(), 1);
        // What the clock said before it ended, as the fixture read it.
        const QStringList err = clock.error().section(QLatin1String("showed: "), 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(err.size() == 1 && err.first().startsWith(QLatin1String("tavrel: "))
                     && err.first().contains(QLatin1String("true-colour")),
                 qPrintable(clock.error()));
    }
    {
        XServer x;
        x.setScreenDepth(8, {QStringLiteral("-cc"), QStringLiteral("4")});
        QVERIFY2(x.start(QSize(1024, 768), true), qPrintable(x.error()));
        Clock clock(x);
        QVERIFY2(clock.start(Start), qPrintable(clock.error()));
        // Read from the window itself: the root's colour map would show
        // the window's true colour in 256 colours.
        Clock::Frame f;
        const bool shown = waitUntil([&] {
            f = clock.frame();  // for its times; the picture is read next
            const Result r = x.run(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                                             clock.window(), QStringLiteral("png:-")});
            f.image = QImage::fromData(r.out, "PNG").convertToFormat(QImage::Format_RGB32);
            return timeShown(f.image, clock.possibleTimes(f)).has_value();
        }, 10000, 0);
        QVERIFY2(shown, qPrintable(QStringLiteral("no face on the 8-bit display; see ") + keep(f.image, QStringLiteral("8-bit"))));
        QVERIFY(closesOnTopaz(clock, 1));
        const QString err = QString::fromLocal8Bit(clock.standardError());
        QVERIFY2(!err.contains(QLatin1String("QPainter")), qPrintable(err));
    }
}

// Any client may destroy another's window; the clock then ends, saying
// so, rather than run on with no window.
void Displays::windowDestroyedByAnotherProgram()
{
    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), true), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    const Result destroyed = x.run(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), clock.window()});
    QVERIFY2(destroyed.ok(), qPrintable(destroyed.describe()));
    QVERIFY2(clock.waitForExit(10000), "the clock runs on without its window");
    const QStringList err = linesOf(clock.standardError());
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 1);
    QVERIFY2(err.size() == 1 && err.first().startsWith(QLatin1String("tavrel: "))
                 && err.first().contains(QLatin1String("destroyed")),
             qPrintable(err.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(Displays)
#include "test_e2e_displays.moc"
