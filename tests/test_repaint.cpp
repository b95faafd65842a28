// What a tick repaints, on the offscreen platform: exactly the boxes that
// the moved gems left and entered, never more (say, the whole face) and
// never less (a gem left behind). Measured on the window's own pixels: the
// backing store is painted over with a colour no picture has, and after the
// tick the pixels that lost it are the ones the tick painted. Run at scale
// 1 and, with QT_SCALE_FACTOR=2, at scale 2.

#include "tokno.h"
#include "toknoprobe.h"
#include "ttimer.h"

#include <QBackingStore>
#include <QTest>

#include <algorithm>
#include <memory>

class TestRepaint : public QObject
{
    Q_OBJECT

private slots:
    void tickRepaintsTheMovedBoxesOnly_data();
    void tickRepaintsTheMovedBoxesOnly();
};

void TestRepaint::tickRepaintsTheMovedBoxesOnly_data()
{
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    // Seconds only; the minute gem too; all three gems.
    QTest::newRow("10:10:37") << 10 << 37;
    QTest::newRow("10:10:45") << 10 << 45;
    QTest::newRow("10:12:00") << 12 << 0;
    // The second gem over the topaz, and over the minute gem.
    QTest::newRow("10:10:08") << 10 << 8;
    QTest::newRow("10:08:08") << 8 << 8;
}

void TestRepaint::tickRepaintsTheMovedBoxesOnly()
{
    QFETCH(int, minute);
    QFETCH(int, second);
    const TDateTime oneSecond = 1.0 / 86400;
    auto reading = std::make_shared<TDateTime>(EncodeDateTime(2026, 12, 15, 10, minute, second, 5) - oneSecond);
    TickState state;
    TOkno window([reading] { return *reading; }, &state);
    Okno = &window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const double s = window.devicePixelRatio();
    // The store's image as it is between paints. At a scale other than 1
    // Qt wraps the platform's pixels in a new QImage on every paint, so it
    // is asked for again after the tick, and written without detaching.
    auto surface = [&window] { return static_cast<QImage *>(TOknoProbe::backingStore(window)->paintDevice()); };
    QCOMPARE(surface()->size(), QSize(250, 250) * s);
    const QRgb poison = qRgb(255, 0, 255);
    {
        QImage *image = surface();
        auto *pixels = reinterpret_cast<QRgb *>(const_cast<uchar *>(image->constBits()));
        std::fill(pixels, pixels + image->sizeInBytes() / 4, poison);
    }

    const QList<TImage *> hands{&window.s_Brylant, &window.m_Szafir, &window.g_Tanzanit};
    QList<Rect> before;
    for (TImage *hand : hands)
        before.append(hand->BoundsRect());

    *reading += oneSecond;
    window.Timer->OnTimer(window.Timer);
    QCoreApplication::processEvents();

    // The boxes left and entered, in screen pixels.
    QRegion moved;
    auto onScreen = [s](const Rect &r) { return QRect(r.x * s, r.y * s, r.width * s, r.height * s); };
    for (int i = 0; i < hands.size(); ++i) {
        if (!(hands[i]->BoundsRect() == before[i]))
            moved += QRegion(onScreen(before[i])) + onScreen(hands[i]->BoundsRect());
    }
    QVERIFY(!moved.isEmpty());

    const QImage *image = surface();
    QRegion painted;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            if (image->pixel(x, y) != poison)
                painted += QRect(x, y, 1, 1);
    // Compared as pixel sets: QRegion's == also compares how the rectangles
    // were cut.
    auto same = [](const QRegion &a, const QRegion &b) { return (a ^ b).isEmpty(); };
    auto area = [](const QRegion &r) {
        long long sum = 0;
        for (const QRect &rect : r)
            sum += qint64(rect.width()) * rect.height();
        return sum;
    };
    QVERIFY2(same(painted, moved), qPrintable(QStringLiteral("painted %1 px, moved boxes %2 px, differing %3 px")
                                                  .arg(area(painted)).arg(area(moved)).arg(area(painted ^ moved))));

    // And the window says so too.
    QRegion reported;
    const Region copied = TOknoProbe::lastCopied(window);
    for (const Rect &r : copied.rects())
        reported += QRect(r.x, r.y, r.width, r.height);
    QVERIFY(same(reported, moved));
    Okno = nullptr;
}

QTEST_MAIN(TestRepaint)
#include "test_repaint.moc"
