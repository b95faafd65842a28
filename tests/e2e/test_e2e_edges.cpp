// The clock moved across the edge of a scale-2 and a scale-1 monitor under
// the window managers people run (TAVREL_WINDOW_MANAGER: openbox, kwin_x11
// or mutter), in jumps and in sweeps both ways: at most one resize each
// time it crosses, none where it keeps its scale, and it stays where it
// was put.

#include "xsession.h"

#include <QRegularExpression>
#include <QTest>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");
const QSize ScreenSize(3840, 1080);
const QRect LeftMonitor(0, 0, 1920, 1080);
const QRect RightMonitor(1920, 0, 1920, 1080);

std::optional<WindowManager> managerNamed(const QByteArray &name)
{
    for (WindowManager m : {WindowManager::Openbox, WindowManager::KWin, WindowManager::Mutter})
        if (nameOf(m).toLatin1() == name)
            return m;
    return std::nullopt;
}

// Every size the clock's window takes, as the X server tells it (xev).
class SizeWatch
{
public:
    bool start(const XServer &x, const QString &window)
    {
        m_xev.setProcessEnvironment(x.environment());
        m_xev.start(QStringLiteral("xev"), {QStringLiteral("-id"), window, QStringLiteral("-event"),
                                            QStringLiteral("structure"), QStringLiteral("-event"),
                                            QStringLiteral("property")});
        if (!m_xev.waitForStarted(5000))
            return false;
        // Watching once it sees a property of the test's own change.
        return waitUntil([&] {
            x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("-f"),
                                            QStringLiteral("_TAVREL_WATCHED"), QStringLiteral("8s"),
                                            QStringLiteral("-set"), QStringLiteral("_TAVREL_WATCHED"),
                                            QStringLiteral("yes")});
            m_xev.waitForReadyRead(200);
            m_text += QString::fromLocal8Bit(m_xev.readAll());
            return m_text.contains(QLatin1String("_TAVREL_WATCHED"));
        }, 10000, 0);
    }
    ~SizeWatch()
    {
        m_xev.kill();
        m_xev.waitForFinished();
    }
    // Reads until the window has had no event for a moment (a window
    // manager's answers come within a few milliseconds of each other), for
    // five seconds at most.
    void settle()
    {
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < 5000 && m_xev.waitForReadyRead(400))
            read();
        read();
    }
    // The widths since the last call, each change once.
    QList<int> takeWidths()
    {
        return std::exchange(m_widths, {});
    }

private:
    void read()
    {
        static const QRegularExpression size(QStringLiteral("width (\\d+), height (\\d+)"));
        m_text += QString::fromLocal8Bit(m_xev.readAll());
        for (const QRegularExpressionMatch &m : size.globalMatch(m_text)) {
            const int width = m.captured(1).toInt();
            if (width != m_last)
                m_widths << width;
            m_last = width;
        }
        m_text = m_text.mid(m_text.lastIndexOf(QLatin1String("ConfigureNotify")) + 1);
        if (!m_text.contains(QLatin1String("ConfigureNotify")))
            m_text.clear();
    }

    QProcess m_xev;
    QString m_text;
    QList<int> m_widths;
    int m_last = 0;
};

} // namespace

class Edges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acrossTheEdge_data();
    void acrossTheEdge();

private:
    WindowManager m_manager = WindowManager::Openbox;
};

void Edges::initTestCase()
{
    const QByteArray name = qgetenv("TAVREL_WINDOW_MANAGER");
    const std::optional<WindowManager> manager = managerNamed(name.isEmpty() ? QByteArray("openbox") : name);
    QVERIFY2(manager, qPrintable(QStringLiteral("no such window manager: ") + QString::fromLocal8Bit(name)));
    m_manager = *manager;
}

// Moves from where the clock starts (centred on the scale-2 monitor), each
// to a place and the side the window has there.
struct Step
{
    QPoint to;
    int side;
};
Q_DECLARE_METATYPE(QList<Step>)

void Edges::acrossTheEdge_data()
{
    QTest::addColumn<bool>("scale2Left");
    QTest::addColumn<QList<Step>>("steps");

    // Scale 2 on the left. At 1705 the window's centre lies on the scale-2
    // monitor at 250 and on the scale-1 monitor at 500: it keeps its scale,
    // and its size.
    QTest::newRow("jumps, scale 2 on the left")
        << true
        << QList<Step>{{{1705, 100}, 500}, {{2400, 100}, 250}, {{1705, 100}, 250}, {{1000, 100}, 500},
                       {{1705, 100}, 500}, {{1900, 300}, 250}, {{1705, 300}, 250}, {{400, 300}, 500}};
    // Scale 2 on the right: where it grows, it grows on the scale-2 monitor.
    QTest::newRow("jumps, scale 2 on the right")
        << false
        << QList<Step>{{{1800, 100}, 500}, {{1671, 100}, 500}, {{1670, 100}, 250}, {{1795, 100}, 250},
                       {{1796, 100}, 500}, {{100, 100}, 250}};

    // Sweeps across the edge and back, in steps of 50 pixels.
    QList<Step> there = {{{2400, 100}, 250}};
    for (int x = 2350; x >= 1200; x -= 50)
        there << Step{{x, 100}, 0};
    QList<Step> back;
    for (int x = 1250; x <= 2400; x += 50)
        back << Step{{x, 100}, 0};
    QTest::newRow("a sweep, scale 2 on the left") << true << there + back;
    QList<Step> right = {{{100, 100}, 250}};
    for (int x = 150; x <= 2400; x += 50)
        right << Step{{x, 100}, 0};
    QList<Step> left;
    for (int x = 2350; x >= 100; x -= 50)
        left << Step{{x, 100}, 0};
    QTest::newRow("a sweep, scale 2 on the right") << false << right + left;
}

void Edges::acrossTheEdge()
{
    QFETCH(bool, scale2Left);
    QFETCH(QList<Step>, steps);

    XServer x;
    x.setWindowManager(m_manager);
    QVERIFY2(x.start(ScreenSize, true, {{QStringLiteral("A"), scale2Left ? LeftMonitor : RightMonitor, true},
                                        {QStringLiteral("B"), scale2Left ? RightMonitor : LeftMonitor, false}}),
             qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("A=2;B=1"));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    QVERIFY(waitUntil([&] { return clock.geometry().width() == 500; }, 10000));
    SizeWatch watch;
    QVERIFY(watch.start(x, clock.window()));

    int side = 500;
    for (const Step &step : steps) {
        const Result moved = x.run(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowmove"), clock.window(), QString::number(step.to.x()),
                                    QString::number(step.to.y())});
        QVERIFY2(moved.ok(), qPrintable(moved.describe()));
        QVERIFY(waitUntil([&] { return clock.geometry().topLeft() == step.to; }, 5000));
        watch.settle();
        const QRect now = clock.geometry();
        const QList<int> widths = watch.takeWidths();
        const QString seen = QStringLiteral("at %1,%2 the window is %3x%4+%5+%6 after the widths %7")
                                 .arg(step.to.x()).arg(step.to.y())
                                 .arg(now.width()).arg(now.height()).arg(now.x()).arg(now.y())
                                 .arg([&] {
                                     QStringList w;
                                     for (int width : widths)
                                         w << QString::number(width);
                                     return w.join(QLatin1Char(' '));
                                 }());
        // Where it was put, at one side, reached in one resize at most.
        QVERIFY2(now.topLeft() == step.to && now.width() == now.height(), qPrintable(seen));
        QVERIFY2(step.side == 0 || now.width() == step.side, qPrintable(seen));
        const int resizes = int(widths.size()) - (widths.value(0) == side ? 1 : 0);
        QVERIFY2(resizes <= 1 && (resizes == 1) == (now.width() != side), qPrintable(seen));
        side = now.width();
    }
    QVERIFY(clock.isRunning());
}

QTEST_GUILESS_MAIN(Edges)
#include "test_e2e_edges.moc"
