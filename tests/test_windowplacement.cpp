// Where the window goes and at which scale, without a window: the first
// placement, the edge of two scales, sweeps and jumps across it, foreign
// sizes, and the scale a platform chooses itself.

#include "windowplacement.h"

#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(std::vector<Monitor>)

namespace {

// Two monitors of 1280 x 1024, side by side or one above the other.
std::vector<Monitor> sideBySide(double left, double right)
{
    return {{{0, 0, 1280, 1024}, left}, {{1280, 0, 1280, 1024}, right}};
}

std::vector<Monitor> oneAbove(double top, double bottom)
{
    return {{{0, 0, 1280, 1024}, top}, {{0, 1024, 1280, 1024}, bottom}};
}

Rect square(int x, int y, int side)
{
    return {x, y, side, side};
}

// The window as a window manager that grants every request leaves it.
struct Desk
{
    std::vector<Monitor> monitors;
    WindowPlacement placement;
    Rect window;
    double factor = 0;
    int resizes = 0;
    int positionRequests = 0;

    Placement happen(PlacementCause cause)
    {
        PlacementEvent event;
        event.cause = cause;
        event.window = window;
        event.monitors = monitors;
        event.currentFactor = factor;
        const Placement p = placement.decide(event);
        factor = p.factor;
        resizes += p.sendSize;
        positionRequests += p.sendPosition;
        if (p.sendSize || p.sendPosition) {
            window = p.target;
            // The answer: the window at the size it asked for.
            placement.decide({PlacementCause::ForeignResize, window, monitors, false, 1, false, factor});
        }
        return p;
    }
    void start()
    {
        window = square(0, 0, 250);
        happen(PlacementCause::FirstPlacement);
    }
    void moveTo(int x, int y)
    {
        window.x = x;
        window.y = y;
        happen(PlacementCause::Move);
    }
};

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void firstPlacementCentres_data();
    void firstPlacementCentres();
    void movesKeepThePlace_data();
    void movesKeepThePlace();
    void sweepsResizeOncePerCrossing_data();
    void sweepsResizeOncePerCrossing();
    void foreignSizesUndoneOnceEach();
    void platformChosenScale_data();
    void platformChosenScale();
};

void TestWindowPlacement::firstPlacementCentres_data()
{
    QTest::addColumn<std::vector<Monitor>>("monitors");
    QTest::addColumn<Rect>("placed");

    QTest::newRow("1920 x 1080 at 1") << std::vector<Monitor>{{{0, 0, 1920, 1080}, 1}} << square(835, 415, 250);
    QTest::newRow("at 1.5") << std::vector<Monitor>{{{0, 0, 1920, 1080}, 1.5}} << square(772, 352, 375);
    // An odd difference is truncated toward zero, on either side.
    QTest::newRow("odd width") << std::vector<Monitor>{{{0, 0, 1921, 1081}, 1}} << square(835, 415, 250);
    QTest::newRow("smaller than the face") << std::vector<Monitor>{{{0, 0, 201, 201}, 1}} << square(-24, -24, 250);
    QTest::newRow("the first of two, at its own scale")
        << std::vector<Monitor>{{{1280, 0, 1280, 1024}, 2}, {{0, 0, 1280, 1024}, 1}} << square(1670, 262, 500);
}

void TestWindowPlacement::firstPlacementCentres()
{
    QFETCH(std::vector<Monitor>, monitors);
    QFETCH(Rect, placed);

    WindowPlacement placement;
    const Placement p = placement.decide({PlacementCause::FirstPlacement, square(0, 0, 250), monitors, false, 1, false, 1});
    QCOMPARE(p.target, placed);
    QCOMPARE(p.factor, monitors.front().factor);
    QVERIFY(p.sendPosition && p.sendSize);
}

// One move from where the window stands at `factor`; the window manager
// grants what the clock asks. It is never moved from where it was put.
void TestWindowPlacement::movesKeepThePlace_data()
{
    QTest::addColumn<std::vector<Monitor>>("monitors");
    QTest::addColumn<double>("factor");
    QTest::addColumn<Rect>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<double>("taken");
    QTest::addColumn<int>("resizes");

    const auto scale2Left = sideBySide(2, 1);
    const auto scale2Right = sideBySide(1, 2);
    const auto scale2Above = oneAbove(2, 1);
    QTest::newRow("within one monitor") << scale2Right << 1.0 << square(100, 100, 250) << QPoint(600, 300) << 1.0 << 0;
    QTest::newRow("wholly onto scale 2") << scale2Right << 1.0 << square(100, 100, 250) << QPoint(1600, 100) << 2.0 << 1;
    QTest::newRow("wholly onto scale 1") << scale2Right << 2.0 << square(1600, 100, 500) << QPoint(100, 100) << 1.0 << 1;
    // Across the edge: the centre on the scale-2 monitor at 250, and on
    // the scale-1 monitor at 500. The window keeps the scale it has.
    QTest::newRow("straddling at 1, scale 2 on the left")
        << scale2Left << 1.0 << square(1600, 100, 250) << QPoint(1100, 100) << 1.0 << 0;
    QTest::newRow("straddling at 2, scale 2 on the left")
        << scale2Left << 2.0 << square(100, 100, 500) << QPoint(1100, 100) << 2.0 << 0;
    QTest::newRow("straddling at 1, scale 2 above")
        << scale2Above << 1.0 << square(100, 1300, 250) << QPoint(100, 800) << 1.0 << 0;
    QTest::newRow("straddling at 2, scale 2 above")
        << scale2Above << 2.0 << square(100, 100, 500) << QPoint(100, 800) << 2.0 << 0;
    // Across the edge where both sizes have their centre on scale 2.
    QTest::newRow("onto the edge of scale 2 on the right")
        << scale2Right << 1.0 << square(100, 100, 250) << QPoint(1200, 100) << 2.0 << 1;
    QTest::newRow("the last pixel of scale 1 at 500")
        << scale2Right << 2.0 << square(1600, 100, 500) << QPoint(1280 - 250, 100) << 1.0 << 1;
    QTest::newRow("the first pixel of scale 2 at 500")
        << scale2Right << 2.0 << square(1600, 100, 500) << QPoint(1280 - 249, 100) << 2.0 << 0;
    QTest::newRow("the last pixel of scale 1 at 250")
        << scale2Right << 1.0 << square(100, 100, 250) << QPoint(1280 - 125, 100) << 1.0 << 0;
    QTest::newRow("the first pixel of scale 2 at 250")
        << scale2Right << 1.0 << square(100, 100, 250) << QPoint(1280 - 124, 100) << 2.0 << 1;
    // Off every monitor the window keeps its scale.
    QTest::newRow("off every monitor") << scale2Right << 1.0 << square(100, 100, 250) << QPoint(3000, 100) << 1.0 << 0;
    QTest::newRow("onto a fractional scale")
        << sideBySide(1, 1.5) << 1.0 << square(100, 100, 250) << QPoint(1500, 100) << 1.5 << 1;
}

void TestWindowPlacement::movesKeepThePlace()
{
    QFETCH(std::vector<Monitor>, monitors);
    QFETCH(double, factor);
    QFETCH(Rect, from);
    QFETCH(QPoint, to);
    QFETCH(double, taken);
    QFETCH(int, resizes);

    Desk desk;
    desk.monitors = monitors;
    desk.window = from;
    desk.factor = factor;
    desk.happen(PlacementCause::Move);  // where it stands, no news
    desk.moveTo(to.x(), to.y());
    QCOMPARE(desk.factor, taken);
    QCOMPARE(desk.resizes, resizes);
    QCOMPARE(desk.positionRequests, 0);
    const int side = taken == 1 ? 250 : taken == 1.5 ? 375 : 500;
    QCOMPARE(desk.window, square(to.x(), to.y(), side));
    // Told again of the same place, by the platform or by the answer.
    desk.happen(PlacementCause::ScaleChange);
    desk.happen(PlacementCause::Move);
    QCOMPARE(desk.resizes, resizes);
}

// The window dragged pixel by pixel across the edge of two scales and back,
// and in jumps of many sizes: one resize each way, however it crosses.
void TestWindowPlacement::sweepsResizeOncePerCrossing_data()
{
    QTest::addColumn<std::vector<Monitor>>("monitors");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("step");

    for (int step : {1, 7, 25, 90, 285}) {
        QTest::addRow("scale 2 on the left, steps of %d", step) << sideBySide(2, 1) << false << step;
        QTest::addRow("scale 2 on the right, steps of %d", step) << sideBySide(1, 2) << false << step;
        QTest::addRow("scale 2 above, steps of %d", step) << oneAbove(2, 1) << true << step;
        QTest::addRow("scale 1.5 on the left, steps of %d", step) << sideBySide(1.5, 1) << false << step;
    }
}

void TestWindowPlacement::sweepsResizeOncePerCrossing()
{
    QFETCH(std::vector<Monitor>, monitors);
    QFETCH(bool, vertical);
    QFETCH(int, step);

    Desk desk;
    desk.monitors = monitors;
    desk.start();
    const double first = desk.factor;
    const double other = monitors.back().factor;
    const int far = 2560 - 520;
    for (int direction : {+1, -1}) {
        const int before = desk.resizes;
        for (int at = direction > 0 ? 0 : far; direction > 0 ? at <= far : at >= 0; at += direction * step) {
            vertical ? desk.moveTo(100, at) : desk.moveTo(at, 100);
            QCOMPARE(vertical ? desk.window.y : desk.window.x, at);
        }
        QCOMPARE(desk.resizes - before, 1);
        QCOMPARE(desk.factor, direction > 0 ? other : first);
    }
    QCOMPARE(desk.positionRequests, 1);  // the first placement's
}

// Sizes of another program's: each undone once, the answer to the clock's
// own request never, and a size already seen is no news.
void TestWindowPlacement::foreignSizesUndoneOnceEach()
{
    const std::vector<Monitor> one{{{0, 0, 1280, 1024}, 1}};
    WindowPlacement placement;
    const auto sized = [&](int side) {
        return placement.decide({PlacementCause::ForeignResize, square(515, 387, side), one, false, 1, false, 1});
    };
    placement.decide({PlacementCause::FirstPlacement, square(0, 0, 250), one, false, 1, false, 0});
    QVERIFY(!sized(250).sendSize);

    Placement p = sized(100);
    QVERIFY(p.sendSize && !p.sendPosition);
    QCOMPARE(p.target, square(515, 387, 250));
    QVERIFY(!sized(100).sendSize);  // told again: no news
    QVERIFY(!sized(120).sendSize);  // the answer, of a manager that insists
    QVERIFY(sized(140).sendSize);   // news
    QVERIFY(!sized(250).sendSize);  // granted
    QVERIFY(!sized(100).sendSize);  // taken back to a size asked about once
    QVERIFY(!sized(140).sendSize);

    // A new scale forgets the sizes of the old.
    p = placement.decide({PlacementCause::Move, square(1300, 387, 140), sideBySide(1, 2), false, 1, false, 1});
    QCOMPARE(p.factor, 2.0);
    QVERIFY(p.sendSize);
}

// Win32 and Wayland choose the window's monitor and scale themselves.
// Win32 suggests where the window goes, and it goes there at the face's
// size, even at the scale it has; Wayland suggests nothing.
void TestWindowPlacement::platformChosenScale_data()
{
    QTest::addColumn<bool>("suggested");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("platformFactor");
    QTest::addColumn<Rect>("target");
    QTest::addColumn<bool>("sendPosition");
    QTest::addColumn<bool>("sendSize");

    const Rect window{100, 80, 300, 300};
    QTest::newRow("suggested, a new scale") << true << 1.0 << 1.5 << square(100, 80, 375) << true << true;
    QTest::newRow("suggested, the same scale") << true << 1.0 << 1.0 << square(100, 80, 250) << true << true;
    QTest::newRow("a new scale") << false << 1.0 << 1.5 << square(100, 80, 375) << false << true;
    QTest::newRow("the same scale") << false << 1.2 << 1.2 << window << false << false;
    // A factor the face cannot be drawn at is the platform's to refuse.
    QTest::newRow("suggested, out of bounds") << true << 1.0 << 0.1 << window << false << false;
    QTest::newRow("out of bounds") << false << 1.0 << 0.1 << window << false << false;
}

void TestWindowPlacement::platformChosenScale()
{
    QFETCH(bool, suggested);
    QFETCH(double, factor);
    QFETCH(double, platformFactor);
    QFETCH(Rect, target);
    QFETCH(bool, sendPosition);
    QFETCH(bool, sendSize);

    WindowPlacement placement;
    PlacementEvent event{PlacementCause::ScaleChange, {100, 80, 300, 300}, {}, true, platformFactor, suggested, factor};
    const Placement p = placement.decide(event);
    QCOMPARE(p.factor, platformFactor);
    QCOMPARE(p.target, target);
    QCOMPARE(p.sendPosition, sendPosition);
    QCOMPARE(p.sendSize, sendSize);
}

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "test_windowplacement.moc"
