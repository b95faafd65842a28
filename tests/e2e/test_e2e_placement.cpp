// Where the clock opens and what the desktop sees of it: centred on the
// primary monitor from that monitor's full size, no frame, one ordinary
// taskbar entry named after the program, with its icon.

#include "face.h"
#include "scaledface.h"
#include "xsession.h"

#include <QRegularExpression>
#include <QTest>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");
const QSize Side(250, 250);

// "*right 1920x1080+1280+200" (the star marks the primary monitor).
QList<Monitor> monitorsFrom(const QStringList &descriptions)
{
    QList<Monitor> monitors;
    static const QRegularExpression re(QStringLiteral("^(\\*?)(\\w+) (\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"));
    for (const QString &description : descriptions) {
        const QRegularExpressionMatch m = re.match(description);
        Q_ASSERT(m.hasMatch());
        monitors.append({m.captured(2),
                         QRect(m.captured(5).toInt(), m.captured(6).toInt(),
                               m.captured(3).toInt(), m.captured(4).toInt()),
                         !m.captured(1).isEmpty()});
    }
    return monitors;
}

QString hexId(const QString &decimalId)
{
    return QStringLiteral("0x") + QString::number(decimalId.toULongLong(), 16);
}

} // namespace

class Placement : public QObject
{
    Q_OBJECT

private slots:
    void centredOnPrimaryMonitor_data();
    void centredOnPrimaryMonitor();
    void ordinaryTaskbarEntry();
    void crispAtScale2();
    void wholeAndCentredAtFractionalScales_data();
    void wholeAndCentredAtFractionalScales();
};

void Placement::centredOnPrimaryMonitor_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QStringList>("monitors");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("1920x1080") << QSize(1920, 1080) << QStringList() << true << QPoint(835, 415);
    QTest::newRow("1366x768") << QSize(1366, 768) << QStringList() << true << QPoint(558, 259);
    QTest::newRow("1365x768 odd width truncates") << QSize(1365, 768) << QStringList() << true << QPoint(557, 259);
    QTest::newRow("1280x1024 no window manager") << QSize(1280, 1024) << QStringList() << false << QPoint(515, 387);
    QTest::newRow("1024x768 no window manager") << QSize(1024, 768) << QStringList() << false << QPoint(387, 259);
    // The primary monitor is never at the origin here, so a window centred
    // in the wrong coordinates shows.
    QTest::newRow("primary on the right, lower")
        << QSize(3200, 1400) << QStringList{QStringLiteral("*right 1920x1080+1280+200"), QStringLiteral("left 1280x1024+0+0")}
        << true << QPoint(1280 + 835, 200 + 415);
    QTest::newRow("primary on the left, lower, listed second")
        << QSize(3286, 1168) << QStringList{QStringLiteral("big 1920x1080+1366+0"), QStringLiteral("*small 1366x768+0+400")}
        << true << QPoint(558, 400 + 259);
    QTest::newRow("two monitors, no window manager")
        << QSize(3200, 1400) << QStringList{QStringLiteral("left 1280x1024+0+0"), QStringLiteral("*right 1920x1080+1280+200")}
        << false << QPoint(1280 + 835, 200 + 415);
}

void Placement::centredOnPrimaryMonitor()
{
    QFETCH(QSize, screen);
    QFETCH(QStringList, monitors);
    QFETCH(bool, windowManager);
    QFETCH(QPoint, expected);

    XServer x;
    QVERIFY2(x.start(screen, windowManager, monitorsFrom(monitors)), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted), "the window was never painted");

    const QRect where(expected, Side);
    QCOMPARE(clock.geometry(), where);
    // Borderless: the outermost window on the screen is the clock's own
    // 250 × 250, whether or not a window manager put a frame around it.
    QCOMPARE(clock.outerGeometry(), where);
    if (windowManager)
        QCOMPARE(x.property(clock.window(), QStringLiteral("_NET_FRAME_EXTENTS")), QStringLiteral("0, 0, 0, 0"));

    // The face itself is on the screen there, showing the time. A second
    // look is allowed, for a frame taken halfway through a repaint.
    Clock::Frame f = clock.frame(where);
    if (!timeShown(f.image, clock.possibleTimes(f)))
        f = clock.frame(where);
    QVERIFY2(timeShown(f.image, clock.possibleTimes(f)).has_value(),
             qPrintable(QStringLiteral("no clock face at %1,%2; see %3")
                            .arg(expected.x()).arg(expected.y())
                            .arg(keep(f.image, QStringLiteral("placement")))));

    // And it answers there: a click on the topaz ends it.
    const Result clicked = clock.gesture(QStringLiteral("at 224,26; click 1"));
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY2(clock.waitForExit(), "the clock did not end on a click on the topaz");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
}

void Placement::ordinaryTaskbarEntry()
{
    XServer x;
    QVERIFY2(x.start(QSize(1920, 1080), true), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    const QString w = clock.window();

    // Labelled with the program's name, in both the old and the new form.
    QCOMPARE(x.property(w, QStringLiteral("WM_NAME")), QStringLiteral("\"tavrel\""));
    QCOMPARE(x.property(w, QStringLiteral("_NET_WM_NAME")), QStringLiteral("\"tavrel\""));

    // With the program icon.
    const QString icon = x.property(w, QStringLiteral("_NET_WM_ICON"));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)")).match(icon);
    QVERIFY2(size.hasMatch() && size.captured(1).toInt() > 0, qPrintable(QStringLiteral("no icon: ") + icon.left(200)));

    // An ordinary window: the normal type and nothing else of the standard
    // types, not kept above others, not left out of the taskbar.
    const QString type = x.property(w, QStringLiteral("_NET_WM_WINDOW_TYPE"));
    QVERIFY2(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL")), qPrintable(type));
    const QStringList standardTypes = type.split(QStringLiteral(", ")).filter(
        QRegularExpression(QStringLiteral("^_NET_WM_WINDOW_TYPE_")));
    QCOMPARE(standardTypes, QStringList{QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")});
    const QString state = x.property(w, QStringLiteral("_NET_WM_STATE"));
    for (const char *unwanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                 "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_MODAL"})
        QVERIFY2(!state.contains(QLatin1String(unwanted)), qPrintable(state));

    // One entry for the program, and it has the focus.
    QCOMPARE(x.property(QStringLiteral("root"), QStringLiteral("_NET_CLIENT_LIST")), hexId(w));
    QVERIFY2(waitUntil([&] {
        return x.property(QStringLiteral("root"), QStringLiteral("_NET_ACTIVE_WINDOW")) == hexId(w);
    }, 10000), "the clock's window did not get the focus");
}

// On a screen scaled by 2 the window stays 250 × 250 in logical pixels, so
// 500 × 500 on the screen, centred, and drawn from the 2× pictures pixel for
// pixel.
void Placement::crispAtScale2()
{
    XServer x;
    QVERIFY2(x.start(QSize(1920, 1080), true), qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));

    const QRect where(710, 290, 500, 500);
    QCOMPARE(clock.geometry(), where);
    Clock::Frame f = clock.frame(where);
    if (!timeShown(f.image, clock.possibleTimes(f), 2))
        f = clock.frame(where);
    QVERIFY2(timeShown(f.image, clock.possibleTimes(f), 2).has_value(),
             qPrintable(QStringLiteral("not the 2x face; see %1").arg(keep(f.image, QStringLiteral("scale2")))));

    const Result clicked = clock.gesture(QStringLiteral("at 448,52; click 1"));  // the topaz, in screen pixels
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY(clock.waitForExit());
    QCOMPARE(clock.exitCode(), 0);
}

// At fractional scales the window is round(250 · s) screen pixels on a side,
// centred by the same rule on the screen's own pixels, and every one of its
// pixels shows the face at the time: the 2x face averaged down.
void Placement::wholeAndCentredAtFractionalScales_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QRect>("where");  // (1920 − side) div 2, (1080 − side) div 2
    QTest::newRow("1.25") << "1.25" << QRect(803, 383, 313, 313);
    QTest::newRow("1.5") << "1.5" << QRect(772, 352, 375, 375);
    QTest::newRow("1.75") << "1.75" << QRect(741, 321, 438, 438);
}

void Placement::wholeAndCentredAtFractionalScales()
{
    QFETCH(QString, scale);
    QFETCH(QRect, where);

    XServer x;
    QVERIFY2(x.start(QSize(1920, 1080), true), qPrintable(x.error()));
    Clock clock(x);
    clock.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QVERIFY2(clock.start(Start), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY(clock.waitForPaintedFrame(&painted));
    QCOMPARE(clock.geometry(), where);
    QCOMPARE(clock.outerGeometry(), where);

    const double s = scale.toDouble();
    Clock::Frame f = clock.frame(where);
    if (!timeShownScaled(f.image, clock.possibleTimes(f), s))
        f = clock.frame(where);
    QVERIFY2(timeShownScaled(f.image, clock.possibleTimes(f), s).has_value(),
             qPrintable(QStringLiteral("not the face at %1; see %2").arg(scale, keep(f.image, QStringLiteral("scale") + scale))));

    // The topaz's centre, (224, 26) in the window's own pixels.
    const Result clicked = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(int(224 * s)).arg(int(26 * s)));
    QVERIFY2(clicked.ok(), qPrintable(clicked.describe()));
    QVERIFY(clock.waitForExit());
    QCOMPARE(clock.exitCode(), 0);
}

QTEST_GUILESS_MAIN(Placement)
#include "test_e2e_placement.moc"
