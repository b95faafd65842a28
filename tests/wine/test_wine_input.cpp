// The Windows build under Wine as a user meets it: centred on the primary
// display, no frame, one taskbar entry named after the program with its
// icon; a left click on the topaz (its whole box), Alt+F4 and the taskbar's
// close end it with status 0; every other click, button, drag and key
// leaves it running, as does a click where the second gem covers the topaz.
// A start that fails says what failed and exits with status 1.

#include "face.h"
#include "gestures.h"
#include "pictures.h"
#include "wine.h"
#include "xsession.h"

#include <QRegularExpression>
#include <QTest>

using namespace e2e;

namespace {

// Held still, so that the gems stand where the rows below expect them: at
// 10:10:37 the hour gem's box is (73,84) 40×40, the minute gem's (180,74)
// 30×30, and the second gem is far from the topaz.
const QString Still = QStringLiteral("2026-12-15 10:10:37");
// Long enough for a click or key to have been handled many times over.
constexpr int Grace = 1000;

QString hexId(const QString &decimalId)
{
    return QStringLiteral("0x") + QString::number(decimalId.toULongLong(), 16);
}

} // namespace

class Input : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void centredAndListed();
    void closes_data();
    void closes();
    void doesNotClose();
    void secondGemCoversTopaz_data();
    void secondGemCoversTopaz();
    void startupFailureSaysWhat();
    void centredOnAnotherScreen();

private:
    // Starts the Windows clock held still at `start` and waits until it is
    // painted and has the focus, so that keys reach it.
    bool startClock(Clock &clock, const XServer &x, const QString &start = Still);
    void expectCleanExit(Clock &clock);

    XServer m_x;
};

void Input::initTestCase()
{
    QString missing;
    QVERIFY2(wine::ready(&missing), qPrintable(missing));
    QVERIFY2(m_x.start(QSize(1920, 1080), true), qPrintable(m_x.error()));
    QVERIFY(wine::setScale(m_x, 100));
}

void Input::cleanupTestCase()
{
    wine::endServer(m_x);
}

bool Input::startClock(Clock &clock, const XServer &x, const QString &start)
{
    wine::launchThroughWine(clock);
    clock.setEnvironment(QStringLiteral("FAKETIME"), start);
    if (!clock.start(start)) {
        qWarning("%s", qPrintable(clock.error()));
        return false;
    }
    return wine::waitUntilReady(x, clock);
}

void Input::expectCleanExit(Clock &clock)
{
    QVERIFY2(clock.waitForExit(), "the clock is still running");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
}

void Input::centredAndListed()
{
    Clock clock(m_x);
    QVERIFY(startClock(clock, m_x));
    const QString w = clock.window();

    // Centred on 1920 × 1080, borderless: the outermost window is the
    // clock's own 250 × 250.
    const QRect where(835, 415, 250, 250);
    QCOMPARE(clock.geometry(), where);
    QCOMPARE(clock.outerGeometry(), where);
    QCOMPARE(m_x.property(w, QStringLiteral("_NET_FRAME_EXTENTS")), QStringLiteral("0, 0, 0, 0"));

    // One ordinary taskbar entry, labelled with the program file's name,
    // with the icon from MAINICON.
    QCOMPARE(m_x.property(w, QStringLiteral("WM_NAME")), QStringLiteral("\"tavrel\""));
    QCOMPARE(m_x.property(QStringLiteral("root"), QStringLiteral("_NET_CLIENT_LIST")), hexId(w));
    const QString type = m_x.property(w, QStringLiteral("_NET_WM_WINDOW_TYPE"));
    QVERIFY2(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL")), qPrintable(type));
    const QString state = m_x.property(w, QStringLiteral("_NET_WM_STATE"));
    for (const char *unwanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN"})
        QVERIFY2(!state.contains(QLatin1String(unwanted)), qPrintable(state));
    const QString icon = m_x.property(w, QStringLiteral("_NET_WM_ICON"));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)")).match(icon);
    QVERIFY2(size.hasMatch() && size.captured(1).toInt() > 0, qPrintable(QStringLiteral("no icon: ") + icon.left(200)));

    // The face there shows the time it is held at.
    const Clock::Frame f = clock.frame(where);
    QVERIFY2(timeShown(f.image, {clock.startSecondOfDay()}).has_value(),
             qPrintable(QStringLiteral("no clock face; see %1").arg(keep(f.image, QStringLiteral("wine-placement")))));

    QVERIFY2(wine::endsTheClock(clock, ClickTopaz), "the clock did not end on a click on the topaz");
    expectCleanExit(clock);
}

void Input::closes_data()
{
    addClosingGestureRows();
}

void Input::closes()
{
    QFETCH(QString, gesture);
    QFETCH(QPoint, transparentPoint);

    if (transparentPoint.x() >= 0)
        QCOMPARE(Pictures::picture(u"Topaz", 1).pixelColor(transparentPoint - TopazOrigin).alpha(), 0);

    Clock clock(m_x);
    QVERIFY(startClock(clock, m_x));
    if (gesture == QLatin1String("wmctrl")) {
        const Result r = m_x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), clock.window()});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    } else {
        QVERIFY2(wine::endsTheClock(clock, gesture), qPrintable(QStringLiteral("the clock did not end on: ") + gesture));
    }
    expectCleanExit(clock);
}

void Input::doesNotClose()
{
    // One clock takes every gesture in turn; none may end it.
    const QList<std::pair<const char *, const char *>> gestures = {
        {"left click on the dial", "at 125,175; click 1"},
        {"left click on the centre garnet", "at 125,125; click 1"},
        {"left click on the peridot", "at 26,26; click 1"},
        {"left click on the amethyst", "at 26,224; click 1"},
        {"left click on the ruby", "at 224,224; click 1"},
        {"left click on the hour gem", "at 93,104; click 1"},
        {"left click on the minute gem", "at 195,89; click 1"},
        {"right click on the topaz", "at 224,26; click 3"},
        {"middle click on the topaz", "at 224,26; click 2"},
        {"wheel over the topaz", "at 224,26; click 4; click 5"},
        {"press on the topaz, release on the dial", "at 224,26; down 1; at 125,175; up 1"},
        {"press on the topaz, release outside the window", "at 224,26; down 1; at 400,-100; up 1"},
        {"press on the dial, release on the topaz", "at 125,175; down 1; at 224,26; up 1"},
        {"keys", "key Escape; key Return; key space; key q; key ctrl+w"},
    };
    Clock clock(m_x);
    QVERIFY(startClock(clock, m_x));
    for (const auto &[name, gesture] : gestures) {
        const Result r = clock.gesture(QString::fromLatin1(gesture));
        QVERIFY2(r.ok(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), r.describe())));
        QTest::qWait(Grace);
        QVERIFY2(clock.isRunning(), qPrintable(QStringLiteral("ended by: ") + QLatin1String(name)));
    }
    // Still answering: the topaz ends it.
    QVERIFY2(wine::endsTheClock(clock, ClickTopaz), "the clock did not end on a click on the topaz");
    expectCleanExit(clock);
}

void Input::secondGemCoversTopaz_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QPoint>("inStrip");

    // Step 7: the second gem at (184,34) covers x 205–207, y 34–44 of the
    // topaz's box; step 8: at (192,42), x 205–215, y 42–44.
    QTest::newRow("second 7") << QStringLiteral("2026-12-15 10:10:07") << QPoint(206, 40);
    QTest::newRow("second 8") << QStringLiteral("2026-12-15 10:10:08") << QPoint(214, 43);
}

void Input::secondGemCoversTopaz()
{
    QFETCH(QString, start);
    QFETCH(QPoint, inStrip);

    Clock clock(m_x);
    QVERIFY(startClock(clock, m_x, start));
    const Result r = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(inStrip.x()).arg(inStrip.y()));
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QTest::qWait(Grace);
    QVERIFY2(clock.isRunning(), "a click on the second gem over the topaz closed the clock");
    QVERIFY2(wine::endsTheClock(clock, ClickTopaz), "the clock did not end on a click on the topaz");
    expectCleanExit(clock);
}

// Without the Windows Imaging Component the pictures cannot be decoded: a
// message box, and the standard error, say what failed; once the box is
// dismissed the program exits with status 1.
void Input::startupFailureSaysWhat()
{
    Clock clock(m_x);
    wine::launchThroughWine(clock);
    clock.setEnvironment(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;windowscodecs="));
    // The fixture finds the box: xdotool's search ignores case.
    QVERIFY2(clock.start(Still), qPrintable(clock.error()));
    QCOMPARE(m_x.property(clock.window(), QStringLiteral("WM_NAME")), QStringLiteral("\"Tavrel\""));
    QVERIFY(wine::waitUntilReady(m_x, clock));
    QVERIFY(clock.gesture(QStringLiteral("key Return")).ok());
    QVERIFY2(clock.waitForExit(), "the program did not end when its message box was dismissed");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(clock.standardError());
    QVERIFY2(err.contains(QLatin1String("tavrel: cannot start: cannot decode the picture Cyferblat_1X: "
                                        "no Windows Imaging Component")),
             qPrintable(err));
}

void Input::centredOnAnotherScreen()
{
    // Wine's server keeps the display it met first: end it with its X server.
    wine::endServer(m_x);
    m_x.stop();

    XServer x;
    QVERIFY2(x.start(QSize(1365, 768), true), qPrintable(x.error()));
    // Wine's server and its services up before the clock, as for the
    // other tests.
    QVERIFY(wine::setScale(x, 100));
    Clock clock(x);
    const bool started = startClock(clock, x);
    if (started) {
        // An odd difference truncates.
        QCOMPARE(clock.geometry(), QRect(557, 259, 250, 250));
        const Clock::Frame f = clock.frame();
        QVERIFY2(timeShown(f.image, {clock.startSecondOfDay()}).has_value(),
                 qPrintable(QStringLiteral("no clock face; see %1").arg(keep(f.image, QStringLiteral("wine-1365")))));
        QVERIFY2(wine::endsTheClock(clock, ClickTopaz), "the clock did not end on a click on the topaz");
        expectCleanExit(clock);
    }
    wine::endServer(x);
    QVERIFY2(started, "the clock did not start on 1365 x 768");
}

QTEST_GUILESS_MAIN(Input)
#include "test_wine_input.moc"
