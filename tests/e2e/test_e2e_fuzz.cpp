// A minute of random real input at the clock on a real X server with a
// window manager: every mouse button, the wheel both ways, drags in and out
// of the window, presses on Topaz released elsewhere, and random keys. The
// clock must neither close nor crash, keep showing the right time with its
// gems moving, and keep its memory flat.
//
// None of it may be a close request: a left press and release both inside
// Topaz's box is a click that closes the clock, and Alt+F4 (like the window
// manager's other Alt and Super bindings, which open its menus) asks it to
// close. Presses land only inside the window, so none reaches the desktop,
// whose wheel would switch to another workspace and hide the clock.

#include "face.h"
#include "xsession.h"

#include <QFile>
#include <QTest>

#include <random>

using namespace e2e;

namespace {

constexpr int Side = 250;
const QRect TopazBox(205, 7, 38, 38);  // client 205..242, 7..44

// Resident set size of a process in KiB, or -1.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Random input, as gesture scripts in window coordinates.
class Fuzzer
{
public:
    explicit Fuzzer(QSize screen, QPoint windowOrigin, unsigned seed)
        : m_random(seed), m_screen(screen), m_origin(windowOrigin) {}

    // One gesture of a few steps.
    QString next()
    {
        m_steps.clear();
        switch (pick(0, 9)) {
        case 0: case 1: move(anyPoint()); break;
        case 2: click(); break;
        case 3: wheel(); break;
        case 4: case 5: drag(); break;
        case 6: pressOnTopazReleaseElsewhere(); break;
        case 7: pressOnDialReleaseOnTopaz(); break;
        default: key(); break;
        }
        return m_steps.join(QStringLiteral("; "));
    }

    long moves = 0, presses = 0, releases = 0, wheelSteps = 0, keys = 0;

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    QPoint inWindow() { return {pick(0, Side - 1), pick(0, Side - 1)}; }
    QPoint inTopaz() { return {pick(TopazBox.left(), TopazBox.right()), pick(TopazBox.top(), TopazBox.bottom())}; }
    // Anywhere on the screen, in window coordinates.
    QPoint anyPoint()
    {
        return QPoint(pick(0, m_screen.width() - 1), pick(0, m_screen.height() - 1)) - m_origin;
    }
    QPoint nearOrIn() { return pick(0, 2) ? inWindow() : anyPoint(); }
    QPoint outsideTopaz()
    {
        for (;;) {
            const QPoint p = nearOrIn();
            if (!TopazBox.contains(p))
                return p;
        }
    }

    void move(QPoint p)
    {
        m_steps << QStringLiteral("at %1,%2").arg(p.x()).arg(p.y());
        ++moves;
    }
    void down(int button) { m_steps << QStringLiteral("down %1").arg(button); ++presses; }
    void up(int button) { m_steps << QStringLiteral("up %1").arg(button); ++releases; }

    // A click of any button but the wheel's; a left click never inside Topaz.
    void click()
    {
        static const int buttons[] = {1, 2, 3, 8, 9};
        const int button = buttons[pick(0, 4)];
        QPoint p = inWindow();
        while (button == 1 && TopazBox.contains(p))
            p = inWindow();
        move(p);
        const int times = pick(1, 3);  // double and triple clicks too
        for (int i = 0; i < times; ++i) {
            down(button);
            up(button);
        }
    }

    // Up, down, left and right, a few steps at a time.
    void wheel()
    {
        move(inWindow());
        const int button = pick(4, 7);
        for (int i = pick(1, 5); i > 0; --i) {
            m_steps << QStringLiteral("click %1").arg(button);
            ++wheelSteps;
        }
    }

    // A button held down through a path in and out of the window.
    void drag()
    {
        const int button = pick(1, 3);
        const QPoint start = inWindow();
        move(start);
        down(button);
        for (int i = pick(1, 6); i > 0; --i)
            move(nearOrIn());
        // A left press on Topaz must not be released inside Topaz again.
        move(button == 1 && TopazBox.contains(start) ? outsideTopaz() : nearOrIn());
        up(button);
    }

    void pressOnTopazReleaseElsewhere()
    {
        const int button = pick(1, 3);
        move(inTopaz());
        down(button);
        for (int i = pick(0, 3); i > 0; --i)
            move(nearOrIn());
        move(button == 1 ? outsideTopaz() : nearOrIn());
        up(button);
    }

    // Pressed elsewhere, released over Topaz: no click either.
    void pressOnDialReleaseOnTopaz()
    {
        move(outsideTopazInWindow());
        down(1);
        move(inTopaz());
        up(1);
    }
    QPoint outsideTopazInWindow()
    {
        for (;;) {
            const QPoint p = inWindow();
            if (!TopazBox.contains(p))
                return p;
        }
    }

    // Keys alone, with Shift, with Control or with both; never with Alt or
    // Super, which carry the window manager's close, menu and desktop
    // bindings.
    void key()
    {
        static const QStringList names = {
            QStringLiteral("a"), QStringLiteral("q"), QStringLiteral("w"), QStringLiteral("x"),
            QStringLiteral("z"), QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("0"),
            QStringLiteral("space"), QStringLiteral("Return"), QStringLiteral("Escape"),
            QStringLiteral("Tab"), QStringLiteral("BackSpace"), QStringLiteral("Delete"),
            QStringLiteral("Insert"), QStringLiteral("Home"), QStringLiteral("End"),
            QStringLiteral("Prior"), QStringLiteral("Next"), QStringLiteral("Left"),
            QStringLiteral("Right"), QStringLiteral("Up"), QStringLiteral("Down"),
            QStringLiteral("Menu"), QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F4"),
            QStringLiteral("F5"), QStringLiteral("F10"), QStringLiteral("F11"), QStringLiteral("F12"),
            QStringLiteral("plus"), QStringLiteral("minus"), QStringLiteral("KP_Enter"),
        };
        static const QStringList modifiers = {
            QString(), QStringLiteral("shift+"), QStringLiteral("ctrl+"), QStringLiteral("ctrl+shift+"),
        };
        for (int i = pick(1, 4); i > 0; --i) {
            m_steps << QStringLiteral("key %1%2").arg(modifiers[pick(0, 3)], names[pick(0, int(names.size()) - 1)]);
            ++keys;
        }
    }

    std::mt19937 m_random;
    QSize m_screen;
    QPoint m_origin;
    QStringList m_steps;
};

} // namespace

class Fuzz : public QObject
{
    Q_OBJECT

private slots:
    void randomInputForAMinute();
};

void Fuzz::randomInputForAMinute()
{
    const QSize screen(1024, 768);
    XServer x;
    QVERIFY2(x.start(screen, true), qPrintable(x.error()));
    Clock clock(x);
#ifdef __SANITIZE_ADDRESS__
    // A small quarantine of freed blocks, still catching a use soon after a
    // free, so that the resident size measures the clock rather than the
    // sanitizer's store of freed memory (256 MiB by default).
    clock.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                         qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=16"));
#endif
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted), "the window was never painted");
    const QRect area = clock.geometry();
    const qint64 pid = clock.processId();

    const long atStart = residentKiB(pid);
    QVERIFY(atStart > 0);
    // The figure to stay flat against is taken after the first ten seconds
    // of input: by then whatever fills once under input has filled.
    long before = -1;

    Fuzzer fuzzer(screen, area.topLeft(), 20261215);
    QElapsedTimer running;
    running.start();
    qint64 nextLook = 0;
    long calls = 0, looks = 0;
    std::optional<int> lastShown;
    while (running.elapsed() < 60000) {
        // Every five seconds: still there, and showing the time as it runs.
        if (running.elapsed() >= nextLook) {
            nextLook += 5000;
            QVERIFY2(clock.isRunning(), qPrintable(QStringLiteral("the clock ended after %1 gestures, status %2; stderr: %3")
                                                       .arg(calls).arg(clock.exitCode())
                                                       .arg(QString::fromLocal8Bit(clock.standardError()))));
            const Clock::Frame f = clock.frame(area);
            const std::optional<int> shown = timeShown(f.image, clock.possibleTimes(f));
            QVERIFY2(shown, qPrintable(QStringLiteral("the face does not show the time; see ")
                                       + keep(f.image, QStringLiteral("fuzz"))));
            QVERIFY2(!lastShown || *shown != *lastShown,
                     qPrintable(QStringLiteral("the gems stood still at %1").arg(clockText(*shown))));
            lastShown = shown;
            if (++looks == 3)
                before = residentKiB(pid);
        }
        const QString gesture = fuzzer.next();
        const Result r = clock.gesture(gesture);
        QVERIFY2(r.ok(), qPrintable(gesture + QStringLiteral(": ") + r.describe()));
        ++calls;
    }
    // Input already sent is handled before the last look.
    QTest::qWait(1500);
    QVERIFY2(clock.isRunning(), qPrintable(QString::fromLocal8Bit(clock.standardError())));
    const Clock::Frame f = clock.frame(area);
    QVERIFY2(timeShown(f.image, clock.possibleTimes(f)),
             qPrintable(QStringLiteral("the face does not show the time; see ") + keep(f.image, QStringLiteral("fuzz-end"))));
    QCOMPARE(clock.geometry(), area);

    const long after = residentKiB(pid);
    qInfo("%ld xdotool calls: %ld pointer moves, %ld presses, %ld releases, %ld wheel steps, %ld keys; %ld looks",
          calls, fuzzer.moves, fuzzer.presses, fuzzer.releases, fuzzer.wheelSteps, fuzzer.keys, looks);
    QVERIFY(before > 0);
    qInfo("clock VmRSS at start %ld KiB; after 10 s of input %ld KiB, at the end %ld KiB, growth %ld KiB",
          atStart, before, after, after - before);
    // Generous: input the clock ignores must not make it grow at all; this
    // leaves room for caches that fill once.
    QVERIFY2(after - before < 24 * 1024, "the clock grew by more than 24 MiB");

    // It still answers a real click on Topaz, and ends cleanly: under the
    // sanitizers this exit is also where a leak would be reported.
    const Result clicked = clock.gesture(QStringLiteral("at 224,26; click 1"));
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY2(clock.waitForExit(), "the clock did not end on a click on Topaz");
    const QString err = QString::fromLocal8Bit(clock.standardError());
    QVERIFY2(clock.exitStatus() == QProcess::NormalExit && clock.exitCode() == 0,
             qPrintable(QStringLiteral("status %1; stderr: %2").arg(clock.exitCode()).arg(err)));
    QVERIFY2(!err.contains(QLatin1String("Sanitizer")), qPrintable(err));
}

QTEST_GUILESS_MAIN(Fuzz)
#include "test_e2e_fuzz.moc"
