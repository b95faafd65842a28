// What a tick repaints, on the offscreen platform: exactly the boxes that
// the moved gems left and entered, never more (say, the whole face) and
// never less (a gem left behind). Run at scale 1 and, with
// QT_SCALE_FACTOR=2, at scale 2.

#include "timage.h"
#include "tokno.h"
#include "ttimer.h"

#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <memory>

namespace {

// The window-relative area of every paint event of the pictures.
class PaintedArea : public QObject
{
public:
    QRegion region;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            region += static_cast<QPaintEvent *>(event)->region().translated(widget->pos());
        }
        return false;
    }
};

} // namespace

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

    PaintedArea painted;
    for (TImage *picture : window.findChildren<TImage *>())
        picture->installEventFilter(&painted);
    const QList<TImage *> hands{window.s_Brylant, window.m_Szafir, window.g_Tanzanit};
    QList<QRect> before;
    for (TImage *hand : hands)
        before.append(hand->geometry());

    *reading += oneSecond;
    window.Timer->timeout(window.Timer);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QRegion moved;
    for (int i = 0; i < hands.size(); ++i) {
        if (hands[i]->geometry() != before[i])
            moved += QRegion(before[i]) + hands[i]->geometry();
    }
    QVERIFY(!moved.isEmpty());
    QCOMPARE(painted.region, moved);
    Okno = nullptr;
}

QTEST_MAIN(TestRepaint)
#include "test_repaint.moc"
