// The clock under the window managers people run, one per run of this
// test (TAVREL_WINDOW_MANAGER: openbox, kwin_x11, mutter or i3), started
// once: at each scale the window is exactly the face's size and says so
// in its size hints, frameless, centred on the screen (but under i3,
// which tiles), the face whole, and it stays put without a fight; it
// closes on Topaz at every scale, on Alt+F4 and on the desktop's close.
// Tiled by i3, the face lies centred in the tile.

#include "face.h"
#include "gestures.h"
#include "scaledface.h"
#include "xsession.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <unistd.h>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");
const QSize ScreenSize(1920, 1080);

// How long the window is watched for staying put, and the most CPU time
// the clock may take meanwhile: a tick costs well under a millisecond, so
// only a fight with the window manager comes near it.
constexpr int WatchMs = 2000;
constexpr double MostCpuSeconds = 0.5;

std::optional<WindowManager> managerNamed(const QByteArray &name)
{
    for (WindowManager m : {WindowManager::Openbox, WindowManager::KWin, WindowManager::Mutter, WindowManager::I3})
        if (nameOf(m).toLatin1() == name)
            return m;
    return std::nullopt;
}

// User and system time of a process so far, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: utime is the 12th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

QImage faceAt(int t, double s)
{
    return s == 1 || s == 2 ? expectedFace(t, int(s)) : scaledFace(t, s);
}

bool showsTheFace(const Clock &clock, const QRect &area, double s, QImage *shown)
{
    const Clock::Frame f = clock.frame(area);
    *shown = f.image;
    for (int t : clock.possibleTimes(f))
        if (largestDifference(f.image, faceAt(t, s)) <= 3)
            return true;
    return false;
}

} // namespace

class Desktops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void atEachScale_data();
    void atEachScale();
    void tiled_data();
    void tiled();

private:
    XServer m_x;
    WindowManager m_manager = WindowManager::Openbox;
};

void Desktops::initTestCase()
{
    const QByteArray name = qgetenv("TAVREL_WINDOW_MANAGER");
    const std::optional<WindowManager> manager = managerNamed(name.isEmpty() ? QByteArray("openbox") : name);
    QVERIFY2(manager, qPrintable(QStringLiteral("no such window manager: ") + QString::fromLocal8Bit(name)));
    m_manager = *manager;
    m_x.setWindowManager(m_manager);
    // The X server has had its first key already, before the window
    // manager took its grabs (XServer::start).
    QVERIFY2(m_x.start(ScreenSize, true), qPrintable(m_x.error()));
}

void Desktops::atEachScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("close");  // "topaz", a gesture with the focus, or "wmctrl" for the desktop's close

    for (double s : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5})
        QTest::addRow("%g, closed on Topaz", s) << s << QStringLiteral("topaz");
    QTest::newRow("1.5, closed with alt+F4") << 1.5 << AltF4;
    QTest::newRow("1.25, closed by the desktop (wmctrl -c)") << 1.25 << QStringLiteral("wmctrl");
}

void Desktops::atEachScale()
{
    QFETCH(double, scale);
    QFETCH(QString, close);

    Clock clock(m_x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));

    // Exactly the face's size, and the hints say that size alone.
    const int side = int(std::lround(250 * scale));
    const QSize size(side, side);
    QVERIFY2(waitUntil([&] { return clock.geometry().size() == size; }, 10000),
             qPrintable(QStringLiteral("%1x%2, not %3 on a side")
                            .arg(clock.geometry().width()).arg(clock.geometry().height()).arg(side)));
    const QString hints = m_x.property(clock.window(), QStringLiteral("WM_NORMAL_HINTS"));
    const QString sides = QStringLiteral("%1 by %1").arg(side);
    QVERIFY2(hints.contains(QStringLiteral("minimum size: ") + sides)
                 && hints.contains(QStringLiteral("maximum size: ") + sides)
                 && !hints.contains(QLatin1String("increment")) && !hints.contains(QLatin1String("base size")),
             qPrintable(hints));

    // Frameless, and centred on the whole screen but under a tiling manager.
    const QRect where = clock.geometry();
    QCOMPARE(clock.outerGeometry().size(), size);
    if (m_manager != WindowManager::I3) {
        const QPoint centred((ScreenSize.width() - side) / 2, (ScreenSize.height() - side) / 2);
        QCOMPARE(where.topLeft(), centred);
    }

    // The whole face, pixel for pixel.
    QImage shown;
    QVERIFY2(waitUntil([&] { return showsTheFace(clock, where, scale, &shown); }, 10000, 0),
             qPrintable(QStringLiteral("not the face at %1; see %2")
                            .arg(scale).arg(keep(shown, QStringLiteral("desktops-%1").arg(nameOf(m_manager))))));

    // It stays put, and nobody fights over it.
    const double cpuBefore = cpuSeconds(clock.processId());
    QTest::qWait(WatchMs);
    QCOMPARE(clock.geometry(), where);
    const double cpu = cpuSeconds(clock.processId()) - cpuBefore;
    QVERIFY2(cpu < MostCpuSeconds, qPrintable(QStringLiteral("%1 s of CPU time in %2 ms").arg(cpu).arg(WatchMs)));

    Result r;
    if (close == QLatin1String("topaz")) {
        r = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(int(224 * scale)).arg(int(26 * scale)));
    } else if (close == QLatin1String("wmctrl")) {
        r = m_x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), clock.window()});
    } else {
        QVERIFY2(clock.waitForFocus(), "the window manager never gave the clock the focus");
        // KDE's daemon takes the key with a core grab, which another grab
        // of it meets; mutter's are its own kind.
        if (m_manager == WindowManager::KWin)
            QVERIFY2(waitUntil([&] { return m_x.altF4Grabbed(); }, 15000), "KDE's shortcuts never took Alt+F4");
        r = clock.gesture(close);
    }
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(clock.waitForExit(), "the clock is still running");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(clock.standardError()), QString());
}

void Desktops::tiled_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

// Tiled by i3 (floating disable), the window takes the tile's size: the
// face lies centred in it, pixel for pixel, on the dial's dark ground, and
// a click hits what is under it there.
void Desktops::tiled()
{
    if (m_manager != WindowManager::I3)
        QSKIP("only i3 tiles the clock here");
    QFETCH(double, scale);

    Clock clock(m_x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    const Result tiledBy = m_x.run(QStringLiteral("i3-msg"),
                                   {QStringLiteral("[id=%1] floating disable").arg(clock.window().toLongLong(nullptr, 0))});
    QVERIFY2(tiledBy.ok(), qPrintable(tiledBy.describe()));

    const int side = int(std::lround(250 * scale));
    QVERIFY2(waitUntil([&] { return clock.geometry().width() > side && clock.geometry().height() > side; }, 10000),
             "i3 did not tile the clock");
    const QRect window = clock.geometry();
    const QRect face(window.topLeft() + QPoint((window.width() - side) / 2, (window.height() - side) / 2),
                     QSize(side, side));

    QImage shown;
    QVERIFY2(waitUntil([&] { return showsTheFace(clock, face, scale, &shown); }, 10000, 0),
             qPrintable(QStringLiteral("not the face centred at %1; see %2")
                            .arg(scale).arg(keep(clock.frame().image, QStringLiteral("tiled")))));
    // Around it the ground, to the window's edges.
    const QImage whole = clock.frame().image;
    const QRect inWindow = face.translated(-window.topLeft());
    for (const QPoint p : {QPoint(0, 0), QPoint(whole.width() - 1, whole.height() - 1), QPoint(inWindow.left() - 1, inWindow.center().y()),
                           QPoint(inWindow.right() + 1, inWindow.center().y()), QPoint(inWindow.center().x(), inWindow.top() - 1),
                           QPoint(inWindow.center().x(), inWindow.bottom() + 1)})
        QVERIFY2(whole.pixel(p) == 0xff383838u,
                 qPrintable(QStringLiteral("not the ground at %1,%2: %3").arg(p.x()).arg(p.y()).arg(whole.pixel(p), 8, 16)));

    // Where the Topaz lay in the window's corner, and on a stone of the
    // centred face, a click does nothing; on the centred Topaz it closes.
    const QPoint topaz = inWindow.topLeft() + QPoint(int(224 * scale), int(26 * scale));
    const QPoint ruby = inWindow.topLeft() + QPoint(int(224 * scale), int(224 * scale));
    for (const QPoint p : {QPoint(int(224 * scale), int(26 * scale)), ruby}) {
        const Result r = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(p.x()).arg(p.y()));
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        QVERIFY2(!clock.waitForExit(1500), qPrintable(QStringLiteral("a click at %1,%2 closed the clock").arg(p.x()).arg(p.y())));
    }
    const Result r = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(topaz.x()).arg(topaz.y()));
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(clock.waitForExit(), "a click on the centred Topaz did not close the clock");
    QCOMPARE(clock.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(clock.standardError()), QString());
}

QTEST_GUILESS_MAIN(Desktops)
#include "test_e2e_desktops.moc"
