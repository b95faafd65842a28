// The clock as a screen reader finds it: on a session bus of the test's own
// with the accessibility bus enabled (as a desktop does when a screen
// reader is turned on), read over AT-SPI by a client of its own
// (atspi_reader.py): the window named by the program, the face as a picture
// whose name is the time the hands show, told once when the minute turns,
// and the Topaz as a Close button at its box on the screen, whose press
// ends the clock as a click does; the face has the keyboard's focus, and
// Close can take it. What the screen reader Orca makes of it is
// test_e2e_orca's.

#include "sessionbus.h"
#include "xsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace e2e;

namespace {

// The device edge of logical coordinate x at scale s, halves up: worked out
// here apart from the clock's own rule.
int edge(int x, double s)
{
    return int(std::floor(x * s + 0.5));
}

QJsonArray extents(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// The Topaz's box, 205-243 by 7-45, on the screen of a window at `area`.
QRect topazBox(const QRect &area, double s)
{
    return QRect(area.x() + edge(205, s), area.y() + edge(7, s), edge(243, s) - edge(205, s), edge(45, s) - edge(7, s));
}

QJsonObject child(const QJsonObject &tree, int index)
{
    return tree[QStringLiteral("children")].toArray()[index].toObject();
}

} // namespace

class Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheTree_data();
    void readsTheTree();
    void followsAMoveToAScreenOfAnotherScale();
    void followsTheFaceCentredInATile();
    void announcesTheMinuteOnce();
    void pressClosesTheClock();

private:
    bool startClock(Clock &clock, const QString &start);
    Result read(const QStringList &arguments, int timeoutMs = 60000) const;
    QJsonObject readTree(const QList<QPoint> &points = {}) const;

    SessionBus m_bus;
    XServer m_x;
};

void Accessibility::initTestCase()
{
    QVERIFY2(m_bus.start(), "cannot start a session bus (scripts/setup.sh installs dbus)");
    // The session of every program the test starts: the clocks, the reader.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toLocal8Bit());
    QVERIFY2(m_x.start(QSize(1920, 1080), true), qPrintable(m_x.error()));
    // What a desktop sets when the user turns a screen reader on.
    QVERIFY2(m_bus.enableAccessibility(true), qPrintable(m_bus.error()));
}

bool Accessibility::startClock(Clock &clock, const QString &start)
{
    clock.removeEnvironment(QStringLiteral("LANGUAGE"));  // the user's languages would name the button
    return clock.start(start);
}

Result Accessibility::read(const QStringList &arguments, int timeoutMs) const
{
    return m_x.run(QStringLiteral(TAVREL_ATSPI_READER), arguments, timeoutMs);
}

// The window and what is in it, and what lies under the points; empty
// when it could not be read.
QJsonObject Accessibility::readTree(const QList<QPoint> &points) const
{
    QStringList arguments{QStringLiteral("tree")};
    for (const QPoint &p : points)
        arguments << QString::number(p.x()) << QString::number(p.y());
    const Result r = read(arguments);
    if (!r.ok())
        qWarning("%s", qPrintable(r.describe()));
    return r.ok() ? QJsonDocument::fromJson(r.out).object() : QJsonObject();
}

void Accessibility::readsTheTree_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("time");   // the face's name at 10:10:37
    QTest::addColumn<QString>("close");  // the Topaz's name

    QTest::newRow("scale 1, C locale: to the minute") << 1.0 << QStringLiteral("C") << QStringLiteral("10:10") << QStringLiteral("Close");
    QTest::newRow("scale 1.5, American English") << 1.5 << QStringLiteral("en_US.UTF-8") << QStringLiteral("10:10 AM") << QStringLiteral("Close");
    QTest::newRow("scale 2, German") << 2.0 << QStringLiteral("de_DE.UTF-8") << QStringLiteral("10:10") << QStringLiteral("Schließen");
}

void Accessibility::readsTheTree()
{
    QFETCH(double, scale);
    QFETCH(QString, locale);
    QFETCH(QString, time);
    QFETCH(QString, close);

    Clock clock(m_x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    clock.setEnvironment(QStringLiteral("LC_ALL"), locale);
    // A tenth of real speed: the minute does not turn while it is read.
    QVERIFY2(startClock(clock, QStringLiteral("2026-12-15 10:10:37 x0.1")), qPrintable(clock.error()));

    QVERIFY(clock.waitForFocus());
    const QRect area = clock.geometry();
    const QRect box = topazBox(area, scale);
    // The Topaz's centre, and the dial's lower half.
    const QJsonObject tree = readTree({box.center(), area.center() + QPoint(0, area.height() / 4)});
    QVERIFY(!tree.isEmpty());
    const QJsonObject window = tree[QStringLiteral("window")].toObject();
    QCOMPARE(window[QStringLiteral("role")].toString(), QStringLiteral("frame"));
    QCOMPARE(window[QStringLiteral("name")].toString(), QStringLiteral("tavrel"));
    QCOMPARE(window[QStringLiteral("extents")].toArray(), extents(area));
    // The face and the Topaz; the other stones are not listed.
    QCOMPARE(tree[QStringLiteral("children")].toArray().size(), 2);

    const QJsonObject face = child(tree, 0);
    QCOMPARE(face[QStringLiteral("role")].toString(), QStringLiteral("graphic"));
    QCOMPARE(face[QStringLiteral("name")].toString(), time);
    QCOMPARE(face[QStringLiteral("description")].toString(), QStringLiteral("Analog clock"));
    QCOMPARE(face[QStringLiteral("extents")].toArray(), extents(area));
    // The keyboard's focus starts on the face.
    QCOMPARE(face[QStringLiteral("states")].toArray(), (QJsonArray{QStringLiteral("focusable"), QStringLiteral("focused")}));

    const QJsonObject topaz = child(tree, 1);
    QCOMPARE(topaz[QStringLiteral("role")].toString(), QStringLiteral("push button"));
    QCOMPARE(topaz[QStringLiteral("name")].toString(), close);
    QCOMPARE(topaz[QStringLiteral("extents")].toArray(), extents(box));
    QCOMPARE(topaz[QStringLiteral("actions")].toArray(), QJsonArray{QStringLiteral("Press")});
    QCOMPARE(topaz[QStringLiteral("states")].toArray(), QJsonArray{QStringLiteral("focusable")});
    QCOMPARE(tree[QStringLiteral("under")].toArray(), (QJsonArray{QStringLiteral("push button"), QStringLiteral("graphic")}));
}

// Moved by the window manager onto a monitor of scale 2, the window takes
// the face's size there, and the tree follows it.
void Accessibility::followsAMoveToAScreenOfAnotherScale()
{
    XServer x;
    QVERIFY2(x.start(QSize(2560, 1024), true,
                     {{QStringLiteral("A"), QRect(0, 0, 1280, 1024), true},
                      {QStringLiteral("B"), QRect(1280, 0, 1280, 1024), false}}),
             qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("A=1;B=2"));
    QVERIFY2(startClock(clock, QStringLiteral("2026-12-15 10:10:37 x0.1")), qPrintable(clock.error()));
    QCOMPARE(child(readTree(), 1)[QStringLiteral("extents")].toArray(), extents(topazBox(clock.geometry(), 1)));

    const Result moved = x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), clock.window(),
                                                          QStringLiteral("-e"), QStringLiteral("0,1500,200,-1,-1")});
    QVERIFY2(moved.ok(), qPrintable(moved.describe()));
    QVERIFY2(waitUntil([&] { return clock.geometry().size() == QSize(500, 500); }, 10000),
             "the window did not take the face's size at scale 2");
    const QJsonObject tree = readTree();
    QCOMPARE(tree[QStringLiteral("window")].toObject()[QStringLiteral("extents")].toArray(), extents(clock.geometry()));
    QCOMPARE(child(tree, 1)[QStringLiteral("extents")].toArray(), extents(topazBox(clock.geometry(), 2)));
}

// Tiled by i3, the face lies centred in the window, and so do its parts'
// boxes.
void Accessibility::followsTheFaceCentredInATile()
{
    XServer x;
    x.setWindowManager(WindowManager::I3);
    QVERIFY2(x.start(QSize(1920, 1080), true), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(startClock(clock, QStringLiteral("2026-12-15 10:10:37 x0.1")), qPrintable(clock.error()));
    const Result tiled = x.run(QStringLiteral("i3-msg"),
                               {QStringLiteral("[id=%1] floating disable").arg(clock.window().toLongLong(nullptr, 0))});
    QVERIFY2(tiled.ok(), qPrintable(tiled.describe()));
    QVERIFY2(waitUntil([&] { return clock.geometry().width() > 250 && clock.geometry().height() > 250; }, 10000),
             "i3 did not tile the clock");
    const QRect window = clock.geometry();
    const QRect face(window.topLeft() + QPoint((window.width() - 250) / 2, (window.height() - 250) / 2), QSize(250, 250));
    QJsonObject tree;
    QVERIFY(waitUntil([&] {
        tree = readTree({topazBox(face, 1).center()});
        return child(tree, 1)[QStringLiteral("extents")].toArray() == extents(topazBox(face, 1));
    }, 10000, 200));
    QCOMPARE(child(tree, 0)[QStringLiteral("extents")].toArray(), extents(face));
    QCOMPARE(tree[QStringLiteral("under")].toArray(), QJsonArray{QStringLiteral("push button")});
}

void Accessibility::announcesTheMinuteOnce()
{
    Clock clock(m_x);
    clock.setEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QVERIFY2(startClock(clock, QStringLiteral("2026-12-15 10:10:45")), qPrintable(clock.error()));

    // Listened to for 25 ticks, across the turn of the minute.
    const Result r = read({QStringLiteral("names"), QStringLiteral("25")});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    const QJsonObject heard = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(heard[QStringLiteral("now")].toString(), QStringLiteral("10:10"));
    QCOMPARE(heard[QStringLiteral("announced")].toArray(), QJsonArray{QStringLiteral("10:11")});
}

void Accessibility::pressClosesTheClock()
{
    Clock clock(m_x);
    QVERIFY2(startClock(clock, QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));

    const Result r = read({QStringLiteral("press")});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(clock.waitForExit(), "the clock is still running after its Close button was pressed");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
}

QTEST_GUILESS_MAIN(Accessibility)
#include "test_e2e_accessibility.moc"
