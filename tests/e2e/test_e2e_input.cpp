// What a user can do to the running clock with mouse and keyboard, and how
// it ends: a left click on the topaz (its whole box, transparent corners
// included) and the window manager's close end it with status 0; every
// other click, button, drag and key leaves it running. Without a display it
// says so in one line and exits with status 1.

#include "face.h"
#include "gestures.h"
#include "pictures.h"
#include "scaledface.h"
#include "xsession.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");
// Long enough for a click or key to have been handled many times over;
// a clock that closes on it is gone by then.
constexpr int Grace = 1500;

} // namespace

class Input : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void closes_data();
    void closes();
    void doesNotClose_data();
    void doesNotClose();
    void secondGemCoversTopaz();
    void topazEdgesOnAScaledScreen_data();
    void topazEdgesOnAScaledScreen();
    void secondGemCoversTopazOnAScaledScreen_data();
    void secondGemCoversTopazOnAScaledScreen();

    void noDisplay_data();
    void noDisplay();
    void otherPlatformsStillWork_data();
    void otherPlatformsStillWork();

private:
    // Starts the clock and waits until it is painted and has the focus, so
    // that keys reach it.
    bool startClock(Clock &clock, const QString &start = Start, const QString &scale = QString());
    void expectCleanExit(Clock &clock);

    XServer m_x;
};

void Input::initTestCase()
{
    QVERIFY2(m_x.start(QSize(1920, 1080), true), qPrintable(m_x.error()));
}

bool Input::startClock(Clock &clock, const QString &start, const QString &scale)
{
    if (!scale.isEmpty())
        clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), scale);
    if (!clock.start(start)) {
        qWarning("%s", qPrintable(clock.error()));
        return false;
    }
    Clock::Frame painted;
    if (!clock.waitForPaintedFrame(&painted))
        return false;
    return clock.waitForFocus();
}

void Input::expectCleanExit(Clock &clock)
{
    QVERIFY2(clock.waitForExit(), "the clock is still running");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(clock.standardError()), QString());
}

void Input::closes_data()
{
    addClosingGestureRows();
}

void Input::closes()
{
    QFETCH(QString, gesture);
    QFETCH(QPoint, transparentPoint);

    if (transparentPoint.x() >= 0) {
        const QImage topaz = Pictures::picture(u"Topaz", 1);
        QCOMPARE(topaz.pixelColor(transparentPoint - TopazOrigin).alpha(), 0);
    }

    Clock clock(m_x);
    QVERIFY(startClock(clock));
    Result r;
    if (gesture == QLatin1String("wmctrl"))
        r = m_x.run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), clock.window()});
    else
        r = clock.gesture(gesture);
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    expectCleanExit(clock);
}

void Input::doesNotClose_data()
{
    QTest::addColumn<QString>("gesture");

    // At 10:10:37–41 the hour gem's box is (73,84) 40×40 and the minute
    // gem's (180,74) or (181,76) 30×30; the second gem is far away.
    QTest::newRow("left click on the dial") << QStringLiteral("at 125,175; click 1");
    QTest::newRow("left click on the centre garnet") << QStringLiteral("at 125,125; click 1");
    QTest::newRow("left click on the peridot") << QStringLiteral("at 26,26; click 1");
    QTest::newRow("left click on the amethyst") << QStringLiteral("at 26,224; click 1");
    QTest::newRow("left click on the ruby") << QStringLiteral("at 224,224; click 1");
    QTest::newRow("left click on the hour gem") << QStringLiteral("at 93,104; click 1");
    QTest::newRow("left click on the minute gem") << QStringLiteral("at 195,89; click 1");
    QTest::newRow("right click on the topaz") << QStringLiteral("at 224,26; click 3");
    QTest::newRow("middle click on the topaz") << QStringLiteral("at 224,26; click 2");
    QTest::newRow("wheel over the topaz") << QStringLiteral("at 224,26; click 4; click 5");
    QTest::newRow("press on the topaz, release on the dial") << QStringLiteral("at 224,26; down 1; at 125,175; up 1");
    QTest::newRow("press on the topaz, release outside the window")
        << QStringLiteral("at 224,26; down 1; at 300,-40; up 1");
    QTest::newRow("press on the dial, release on the topaz") << QStringLiteral("at 125,175; down 1; at 224,26; up 1");
    QTest::newRow("press on the ruby, release on the topaz") << QStringLiteral("at 224,224; down 1; at 224,26; up 1");
    for (const char *key : {"Escape", "Return", "space", "q", "x", "ctrl+q", "ctrl+w", "ctrl+F4", "F4", "Delete"})
        QTest::newRow(qPrintable(QStringLiteral("key %1").arg(QLatin1String(key))))
            << QStringLiteral("key %1").arg(QLatin1String(key));
}

void Input::doesNotClose()
{
    QFETCH(QString, gesture);

    Clock clock(m_x);
    QVERIFY(startClock(clock));
    const Result r = clock.gesture(gesture);
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(!clock.waitForExit(Grace), "the clock ended");

    // Input still reaches it, and the topaz still works.
    const Result click = clock.gesture(ClickTopaz);
    QVERIFY2(click.ok(), qPrintable(click.describe()));
    expectCleanExit(clock);
}

// At second 7 the second gem's box reaches into the topaz's box (x 205–207,
// y 34–44) and at second 8 further (x 205–215, y 42–44): a click there goes
// to the gem, which is drawn above the topaz, and does nothing. (The same
// point closes the clock when no gem covers it: see closes().)
void Input::secondGemCoversTopaz()
{
    // The faked clock runs at a tenth of real speed here, so seconds 7 and 8
    // last twenty real seconds and a slow machine still clicks within them.
    Clock clock(m_x);
    QVERIFY(startClock(clock, QStringLiteral("2026-12-15 10:10:07 x0.1")));
    const QList<int> sevenOrEight{10 * 3600 + 10 * 60 + 7, 10 * 3600 + 10 * 60 + 8};
    auto showsSevenOrEight = [&] {
        const Clock::Frame f = clock.frame();
        const bool shows = timeShown(f.image, sevenOrEight).has_value();
        if (!shows)
            qWarning() << "not second 7 or 8: see" << keep(f.image, QStringLiteral("gem-over-topaz"));
        return shows;
    };

    QVERIFY(showsSevenOrEight());
    const Result r = clock.gesture(QStringLiteral("at 206,43; click 1"));
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(!clock.waitForExit(Grace), "a click on the second gem over the topaz closed the clock");
    QVERIFY(showsSevenOrEight());  // so the gem was there all along

    const Result click = clock.gesture(ClickTopaz);
    QVERIFY2(click.ok(), qPrintable(click.describe()));
    expectCleanExit(clock);
}

// On a scaled screen a press belongs to the control whose box holds the
// centre of the screen pixel under the pointer. Topaz's box, x 205–243 and
// y 7–45 in the window's own pixels, covers screen columns 410–485 and rows
// 14–89 at scale 2, and columns 308–364 and rows 11–67 at scale 1.5. Clicks
// on the pixels just outside its edges leave the clock running; a click on
// the pixel just inside each edge closes it.
void Input::topazEdgesOnAScaledScreen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QList<QPoint>>("outside");
    QTest::addColumn<QPoint>("inside");

    const QList<QPoint> outside2{{409, 52}, {486, 52}, {448, 13}, {448, 90}};
    QTest::newRow("2: left column") << "2" << outside2 << QPoint(410, 52);
    QTest::newRow("2: right column") << "2" << outside2 << QPoint(485, 52);
    QTest::newRow("2: top row") << "2" << outside2 << QPoint(448, 14);
    QTest::newRow("2: bottom row") << "2" << outside2 << QPoint(448, 89);
    // At 1.5 the box's edges fall on pixel centres (205 · 1.5 = 307.5): such
    // a pixel goes to the box before the edge, as every edge pixel does.
    const QList<QPoint> outside15{{307, 39}, {365, 39}, {336, 10}, {336, 68}};
    QTest::newRow("1.5: left column") << "1.5" << outside15 << QPoint(308, 39);
    QTest::newRow("1.5: right column") << "1.5" << outside15 << QPoint(364, 39);
    QTest::newRow("1.5: top row") << "1.5" << outside15 << QPoint(336, 11);
    QTest::newRow("1.5: bottom row") << "1.5" << outside15 << QPoint(336, 67);
}

void Input::topazEdgesOnAScaledScreen()
{
    QFETCH(QString, scale);
    QFETCH(QList<QPoint>, outside);
    QFETCH(QPoint, inside);

    Clock clock(m_x);
    QVERIFY(startClock(clock, Start, scale));
    QStringList misses;
    for (const QPoint &p : outside)
        misses << QStringLiteral("at %1,%2; click 1").arg(p.x()).arg(p.y());
    const Result r = clock.gesture(misses.join(QLatin1String("; ")));
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(!clock.waitForExit(Grace), "a click just outside the topaz closed the clock");

    const Result hit = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(inside.x()).arg(inside.y()));
    QVERIFY2(hit.ok(), qPrintable(hit.describe()));
    expectCleanExit(clock);
}

// The second gem over the topaz, screen pixel by screen pixel. The clock
// runs at a tenth of real speed through seconds 7 and 8. `gem` are pixels of
// the topaz's box that the second gem's box holds at both seconds: a click
// there does nothing. `topaz` lies just outside the gem's box at both (right
// of it at second 7, above it at second 8) and closes the clock.
void Input::secondGemCoversTopazOnAScaledScreen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QList<QPoint>>("gem");
    QTest::addColumn<QPoint>("topaz");

    QTest::newRow("2") << "2" << QList<QPoint>{{415, 89}, {410, 84}} << QPoint(416, 83);
    QTest::newRow("1.5") << "1.5" << QList<QPoint>{{311, 66}, {307, 63}} << QPoint(312, 62);
}

void Input::secondGemCoversTopazOnAScaledScreen()
{
    QFETCH(QString, scale);
    QFETCH(QList<QPoint>, gem);
    QFETCH(QPoint, topaz);

    Clock clock(m_x);
    QVERIFY(startClock(clock, QStringLiteral("2026-12-15 10:10:07 x0.1"), scale));
    const QList<int> sevenOrEight{10 * 3600 + 10 * 60 + 7, 10 * 3600 + 10 * 60 + 8};
    auto showsSevenOrEight = [&] {
        const Clock::Frame f = clock.frame();
        const bool shows = timeShownScaled(f.image, sevenOrEight, scale.toDouble()).has_value();
        if (!shows)
            qWarning() << "not second 7 or 8: see" << keep(f.image, QStringLiteral("gem-over-topaz-scaled"));
        return shows;
    };

    QVERIFY(showsSevenOrEight());
    QStringList clicks;
    for (const QPoint &p : gem)
        clicks << QStringLiteral("at %1,%2; click 1").arg(p.x()).arg(p.y());
    const Result r = clock.gesture(clicks.join(QLatin1String("; ")));
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(!clock.waitForExit(Grace), "a click on the second gem over the topaz closed the clock");
    QVERIFY(showsSevenOrEight());  // so the gem was there all along

    const Result click = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(topaz.x()).arg(topaz.y()));
    QVERIFY2(click.ok(), qPrintable(click.describe()));
    expectCleanExit(clock);
}

void Input::noDisplay_data()
{
    QTest::addColumn<QString>("display");  // empty: not set at all

    QString unused;
    for (int n = 4000; unused.isEmpty(); ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            unused = QStringLiteral(":%1").arg(n);
    QTest::newRow("DISPLAY not set") << QString();
    QTest::newRow("DISPLAY names no server") << unused;
}

void Input::noDisplay()
{
    QFETCH(QString, display);

    XServer none;  // never started: its environment has no display
    QProcessEnvironment env = none.environment();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    QProcess tavrel;
    tavrel.setProcessEnvironment(env);
    tavrel.setWorkingDirectory(QDir::tempPath());
    tavrel.start(program(), {});
    QVERIFY(tavrel.waitForFinished(30000));

    // One clear line, status 1, no abort (and so no core dump).
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(tavrel.readAllStandardError());
    QVERIFY2(err.startsWith(QLatin1String("tavrel: cannot open")), qPrintable(err));
    QVERIFY2(err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
    if (!display.isEmpty())
        QVERIFY2(err.contains(display), qPrintable(err));
    QCOMPARE(tavrel.readAllStandardOutput(), QByteArray());
}

void Input::otherPlatformsStillWork_data()
{
    QTest::addColumn<QString>("platformVariable");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("QT_QPA_PLATFORM=offscreen") << QStringLiteral("offscreen") << QStringList();
    QTest::newRow("-platform offscreen") << QString() << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")};
}

// Choosing a platform still wins over the missing display: the clock runs.
void Input::otherPlatformsStillWork()
{
    QFETCH(QString, platformVariable);
    QFETCH(QStringList, arguments);

    XServer none;
    QProcessEnvironment env = none.environment();
    if (!platformVariable.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platformVariable);
    QProcess tavrel;
    tavrel.setProcessEnvironment(env);
    tavrel.start(program(), arguments);
    QVERIFY(tavrel.waitForStarted());
    QVERIFY2(!tavrel.waitForFinished(3000),
             qPrintable(QString::fromLocal8Bit(tavrel.readAllStandardError())));
    tavrel.terminate();
    tavrel.waitForFinished(10000);
    QVERIFY(!tavrel.readAllStandardError().contains("cannot open"));
}

QTEST_GUILESS_MAIN(Input)
#include "test_e2e_input.moc"
