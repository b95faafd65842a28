// The Windows build under Wine as a screen reader reads it through MSAA,
// from another process (msaa_client.cpp, built for Windows beside the
// program): the client area named as the taskbar names the program, with
// two children, the face (a clock whose name and value are the time the
// hands show in the user's time format) and the Topaz (a button named
// "Close" at its box on the screen, at 1x and 200 %, whose press ends the
// clock with status 0). A new minute is announced once, not every second.
// With a screen reader on, the keyboard's focus starts on the face, Tab and
// Shift+Tab move it between the two, each move told as a focus event, and
// Return or space on Close ends the clock with status 0.
//
// Wine 8's standard window object answers neither role nor name, so the
// frame around the client area is not checked here.

#include "wine.h"
#include "xsession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace e2e;

namespace {

// MSAA's roles, as oleacc.h numbers them.
constexpr int RoleClient = 10;
constexpr int RolePushButton = 43;
constexpr int RoleClock = 61;
// And its states.
constexpr int StateFocused = 0x4;
constexpr int StateReadOnly = 0x40;
constexpr int StateFocusable = 0x100000;

QString hex(int state)
{
    return QStringLiteral("0x") + QString::number(state, 16);
}

QString client()
{
    return QFileInfo(wine::program()).dir().filePath(QStringLiteral("tavrel-msaa-client.exe"));
}

// The client's "key: value" lines.
QMap<QString, QString> readLines(const QByteArray &out)
{
    QMap<QString, QString> lines;
    for (const QByteArray &line : out.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            lines.insert(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    return lines;
}

QString box(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class Accessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsTheTree_data();
    void readsTheTree();
    void announcesTheMinute();
    void keysMoveTheFocusAndClose_data();
    void keysMoveTheFocusAndClose();

private:
    // The user's time format, as the region settings keep it; none, the
    // locale's own.
    bool setTimeFormat(const QString &format);
    QMap<QString, QString> ask(const QStringList &arguments);

    XServer m_x;
};

void Accessible::initTestCase()
{
    QString missing;
    QVERIFY2(wine::ready(&missing), qPrintable(missing));
    QVERIFY2(QFileInfo::exists(client()),
             qPrintable(client() + QStringLiteral(" is missing: scripts/build-windows.sh builds it")));
    QVERIFY2(m_x.start(QSize(1024, 768), true), qPrintable(m_x.error()));
}

void Accessible::cleanupTestCase()
{
    ask({QStringLiteral("reader"), QStringLiteral("off")});
    wine::setScale(m_x, 100);
    setTimeFormat({});  // the locale's own again
    wine::endServer(m_x);
}

bool Accessible::setTimeFormat(const QString &format)
{
    QStringList command{QStringLiteral("reg"), format.isEmpty() ? QStringLiteral("delete") : QStringLiteral("add"),
                        QStringLiteral("HKCU\\Control Panel\\International"), QStringLiteral("/v"),
                        QStringLiteral("sTimeFormat"), QStringLiteral("/f")};
    if (!format.isEmpty())
        command << QStringLiteral("/d") << format;
    return wine::run(m_x, QStringLiteral(TAVREL_WINE), command).ok();
}

QMap<QString, QString> Accessible::ask(const QStringList &arguments)
{
    const Result r = wine::run(m_x, QStringLiteral(TAVREL_WINE), QStringList{client()} + arguments);
    if (!r.ok())
        qWarning("%s", qPrintable(r.describe()));
    return readLines(r.out);
}

void Accessible::readsTheTree_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("timeFormat");  // the user's
    QTest::addColumn<QString>("value");       // the face's at 10:10:37

    // Seconds are left out, not rounded.
    QTest::newRow("1x, 24-hour time") << 1 << QStringLiteral("HH:mm:ss") << QStringLiteral("10:10");
    QTest::newRow("200 %, 12-hour time") << 2 << QStringLiteral("h:mm:ss tt") << QStringLiteral("10:10 AM");
}

void Accessible::readsTheTree()
{
    QFETCH(int, scale);
    QFETCH(QString, timeFormat);
    QFETCH(QString, value);
    QVERIFY(wine::setScale(m_x, 100 * scale));
    QVERIFY(setTimeFormat(timeFormat));

    Clock clock(m_x);
    wine::launchThroughWine(clock);
    // Held still at that second (no "@").
    clock.setEnvironment(QStringLiteral("FAKETIME"), QStringLiteral("2026-12-15 10:10:37"));
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted, 30000), "the clock was never painted");
    const QRect window = clock.geometry();
    QCOMPARE(window.size(), QSize(250, 250) * scale);

    const QMap<QString, QString> read = ask({QStringLiteral("read")});
    const QRect topaz(window.topLeft() + QPoint(205, 7) * scale, QSize(38, 38) * scale);
    const QList<std::pair<const char *, QString>> expected = {
        {"client.role", QString::number(RoleClient)},
        {"client.name", QStringLiteral("tavrel")},  // the taskbar entry's
        {"client.children", QStringLiteral("2")},
        {"child1.role", QString::number(RoleClock)},
        {"child1.name", value},
        {"child1.value", value},
        {"child1.description", QStringLiteral("Analog clock")},
        {"child1.box", box(window)},
        {"child2.role", QString::number(RolePushButton)},
        {"child2.name", QStringLiteral("Close")},
        {"child2.action", QStringLiteral("Press")},
        {"child2.box", box(topaz)},
        {"hit.topaz", QStringLiteral("2")},
        {"hit.face", QStringLiteral("1")},
    };
    QStringList wrong;
    for (const auto &[key, wanted] : expected) {
        if (read.value(QString::fromLatin1(key)) != wanted)
            wrong << QStringLiteral("%1 is \"%2\", not \"%3\"").arg(key, read.value(key), wanted);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));

    // Pressed as a screen reader presses it: as a click on the Topaz.
    QCOMPARE(ask({QStringLiteral("press")}).value(QStringLiteral("press")), QStringLiteral("0x00000000"));
    QVERIFY2(clock.waitForExit(30000), "the press did not end the clock");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
}

void Accessible::announcesTheMinute()
{
    QVERIFY(wine::setScale(m_x, 100));
    QVERIFY(setTimeFormat(QStringLiteral("HH:mm:ss")));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("faketime"));
    const auto setTime = [&file](const char *time) {
        const qint64 at = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate).toSecsSinceEpoch();
        return wine::writeClockOffset(file, at - QDateTime::currentSecsSinceEpoch());
    };
    QVERIFY(setTime("2026-12-15T10:10:37Z"));
    Clock clock(m_x);
    wine::launchThroughWine(clock);
    wine::driveClockFromFile(clock, file);
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted, 30000), "the clock was never painted");
    QCOMPARE(ask({QStringLiteral("read")}).value(QStringLiteral("child1.value")), QStringLiteral("10:10"));

    // Watched from two seconds before the minute turns until six after.
    QProcess watcher;
    wine::start(watcher, m_x, client(), {QStringLiteral("watch"), QStringLiteral("8000")});
    while (!watcher.canReadLine() && watcher.waitForReadyRead(30000)) {
    }
    QByteArray out = watcher.readLine();
    QVERIFY2(out.startsWith("watching"), out.constData());
    QVERIFY(setTime("2026-12-15T10:10:58Z"));
    QVERIFY2(watcher.waitForFinished(30000), "the watcher did not end");
    out += watcher.readAllStandardOutput();
    out.replace('\r', "");
    const QMap<QString, QString> watched = readLines(out);
    QVERIFY2(watched.value(QStringLiteral("events")) == QLatin1String("1"), out.constData());
    QCOMPARE(watched.value(QStringLiteral("event")), QStringLiteral("10:11"));
    QCOMPARE(watched.value(QStringLiteral("value")), QStringLiteral("10:11"));

    QVERIFY(m_x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), clock.window()}).ok());
    QVERIFY2(clock.waitForExit(30000), "the clock did not end on a close request");
    QCOMPARE(clock.exitCode(), 0);
}

void Accessible::keysMoveTheFocusAndClose_data()
{
    QTest::addColumn<QString>("press");  // the key that presses Close
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("space") << QStringLiteral("space");
}

void Accessible::keysMoveTheFocusAndClose()
{
    QFETCH(QString, press);
    QVERIFY(wine::setScale(m_x, 100));
    QVERIFY(setTimeFormat(QStringLiteral("HH:mm:ss")));
    // The flag a screen reader sets while it runs; no client has asked for
    // the tree before the keys come.
    QCOMPARE(ask({QStringLiteral("reader"), QStringLiteral("on")}).value(QStringLiteral("reader")), QStringLiteral("on"));
    Clock clock(m_x);
    wine::launchThroughWine(clock);
    clock.setEnvironment(QStringLiteral("FAKETIME"), QStringLiteral("2026-12-15 10:10:37"));
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted, 30000), "the clock was never painted");
    QVERIFY(clock.waitForFocus(30000));

    // Tab to Close, Shift+Tab back to the face, Tab to Close again.
    QProcess watcher;
    wine::start(watcher, m_x, client(), {QStringLiteral("focus"), QStringLiteral("3")});
    while (!watcher.canReadLine() && watcher.waitForReadyRead(30000)) {
    }
    QByteArray out = watcher.readLine();
    QVERIFY2(out.startsWith("watching"), out.constData());
    for (const char *key : {"Tab", "shift+Tab", "Tab"}) {
        const Result pressed = clock.gesture(QStringLiteral("key ") + QLatin1String(key));
        QVERIFY2(pressed.ok(), qPrintable(pressed.describe()));
    }
    QVERIFY2(watcher.waitForFinished(40000), "the watcher did not end");
    out += watcher.readAllStandardOutput();
    out.replace('\r', "");
    QList<QByteArray> events;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("focus.event:"))
            events << line.mid(12).trimmed();
    }
    QVERIFY2(events == (QList<QByteArray>{"2", "1", "2"}), out.constData());
    QVERIFY2(readLines(out).value(QStringLiteral("focus")) == QLatin1String("2"), out.constData());

    const QMap<QString, QString> read = ask({QStringLiteral("read")});
    QCOMPARE(read.value(QStringLiteral("child1.name")), QStringLiteral("10:10"));
    QCOMPARE(read.value(QStringLiteral("child1.state")), hex(StateReadOnly | StateFocusable));
    QCOMPARE(read.value(QStringLiteral("child2.state")), hex(StateFocusable | StateFocused));
    QCOMPARE(read.value(QStringLiteral("focus")), QStringLiteral("2"));

    const Result pressed = clock.gesture(QStringLiteral("key ") + press);
    QVERIFY2(pressed.ok(), qPrintable(pressed.describe()));
    QVERIFY2(clock.waitForExit(30000), "the key on Close did not end the clock");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
    QCOMPARE(ask({QStringLiteral("reader"), QStringLiteral("off")}).value(QStringLiteral("reader")), QStringLiteral("off"));
}

QTEST_GUILESS_MAIN(Accessible)
#include "test_wine_accessible.moc"
