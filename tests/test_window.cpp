// The clock window on Qt's offscreen platform: its components, its painted
// face, its clicks and its handlers. Run at scale 1 and, with
// QT_SCALE_FACTOR=2, at scale 2.

#include "components.h"
#include "pictures.h"
#include "timage.h"
#include "tokno.h"
#include "ttimer.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

TDateTime at(int h, int m, int s, int ms = 500)
{
    return EncodeDateTime(2026, 12, 15, h, m, s, ms);
}

// A window on a clock that the test sets, with a tick state of its own.
struct Fixture
{
    explicit Fixture(TDateTime start)
        : reading(std::make_shared<TDateTime>(start))
        , window(std::make_unique<TOkno>([r = reading] { return *r; }, &state))
    {
        Okno = window.get();
    }
    ~Fixture() { Okno = nullptr; }

    void showAndWait()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    QWindow *handle() const { return window->windowHandle(); }

    std::shared_ptr<TDateTime> reading;
    TickState state;
    std::unique_ptr<TOkno> window;
};

// Where each picture stands at a time: the fixed ones from the table, the
// hands from their steps.
QPoint placeOf(const Component &row, TDateTime t)
{
    const int h = HourOf(t), m = MinuteOf(t), s = SecondOf(t);
    GemPosition p{row.left, row.top};
    if (qstrcmp(row.name, "s_Brylant") == 0)
        p = positionAt(SecondOrbit, s);
    else if (qstrcmp(row.name, "m_Szafir") == 0)
        p = positionAt(MinuteOrbit, 4 * m + s / 15);
    else if (qstrcmp(row.name, "g_Tanzanit") == 0)
        p = positionAt(HourOrbit, 10 * (h % 12) + m / 6);
    return {p.left, p.top};
}

// The face at time t, composited pixel by pixel: result = picture · a +
// below · (1 − a), in the order of the table.
QImage expectedFace(TDateTime t, int scale)
{
    QImage face(TOkno::Side * scale, TOkno::Side * scale, QImage::Format_RGB32);
    face.fill(Qt::magenta);  // would show wherever the dial failed to cover
    for (const Component &row : Components) {
        if (row.type != Component::Class::TImage)
            continue;
        const QImage picture = Pictures::picture(QString::fromLatin1(row.name), scale);
        const QPoint origin = placeOf(row, t) * scale;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb src = picture.pixel(x, y);
                const QRgb dst = face.pixel(origin.x() + x, origin.y() + y);
                const double a = qAlpha(src) / 255.0;
                auto blend = [a](int s, int d) { return int(std::lround(s * a + d * (1 - a))); };
                face.setPixel(origin.x() + x, origin.y() + y,
                              qRgb(blend(qRed(src), qRed(dst)), blend(qGreen(src), qGreen(dst)),
                                   blend(qBlue(src), qBlue(dst))));
            }
        }
    }
    return face;
}

int largestChannelDifference(const QImage &a, const QImage &b, QPoint *where)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > worst) {
                worst = d;
                *where = {x, y};
            }
        }
    }
    return worst;
}

QPoint centreOf(const TImage *control)
{
    return control->geometry().center();
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void componentsFollowTheTable();
    void windowIsABorderlessSquare();
    void centring_data();
    void centring();

    void paintsTheFaceAtTheTime_data();
    void paintsTheFaceAtTheTime();
    void firstShowPlacesTheHands();
    void onlyTheFirstActivationTicks();

    void clicks_data();
    void clicks();
    void pressAndReleaseMustMeetOnTopaz();

    void timerAimsJustPastTheSecond_data();
    void timerAimsJustPastTheSecond();
    void ticksMissedWhileBusyArriveAsOne();
};

void TestWindow::componentsFollowTheTable()
{
    Fixture f(at(10, 10, 37));
    const QObjectList children = f.window->children();
    int imageIndex = 0;
    QStringList names;
    for (const Component &row : Components) {
        names << QString::fromLatin1(row.name);
        if (row.type == Component::Class::TTimer) {
            QVERIFY(f.window->Timer);
            QCOMPARE(f.window->Timer->objectName(), QString::fromLatin1(row.name));
            QCOMPARE(f.window->Timer->parent(), f.window.get());
            continue;
        }
        TImage *control = f.window.get()->*row.field;
        QVERIFY(control);
        QCOMPARE(control->objectName(), QString::fromLatin1(row.name));
        // Creation order is stacking order: children come first to last.
        QCOMPARE(children.at(imageIndex++), control);
        if (row.field == &TOkno::s_Brylant || row.field == &TOkno::m_Szafir
            || row.field == &TOkno::g_Tanzanit)
            QCOMPARE(control->size(), QSize(row.width, row.height));
        else
            QCOMPARE(control->geometry(), QRect(row.left, row.top, row.width, row.height));
        // Each control is exactly its picture's size, so nothing is scaled.
        QCOMPARE(control->picture().deviceIndependentSize().toSize(), control->size());
    }
    QCOMPARE(names, (QStringList{"Cyferblat", "o_Granat", "Ametyst", "Topaz", "Rubin", "Peridot",
                                 "g_Tanzanit", "m_Szafir", "s_Brylant", "Timer"}));
}

void TestWindow::windowIsABorderlessSquare()
{
    Fixture f(at(10, 10, 37));
    QVERIFY(f.window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(f.window->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(f.window->minimumSize(), QSize(250, 250));
    QCOMPARE(f.window->maximumSize(), QSize(250, 250));
    // The program file's name, which the taskbar shows.
    QCOMPARE(f.window->windowTitle(), QCoreApplication::applicationName());
    QCOMPARE(f.window->accessibleName(), QStringLiteral("Tavrel"));
}

void TestWindow::centring_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << QPoint(515, 387);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QPoint(835, 415);
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QPoint(558, 259);
    QTest::newRow("odd width truncates") << QRect(0, 0, 1365, 768) << QPoint(557, 259);
    QTest::newRow("primary right of another") << QRect(1920, 0, 1366, 768) << QPoint(2478, 259);
}

void TestWindow::centring()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, topLeft);
    QCOMPARE(TOkno::centredOn(screen), topLeft);
}

void TestWindow::paintsTheFaceAtTheTime_data()
{
    QTest::addColumn<double>("time");
    QTest::newRow("10:10:37") << at(10, 10, 37);
    QTest::newRow("08:08, second over minute gem") << at(3, 8, 8);
    QTest::newRow("second gem over Topaz's box") << at(1, 30, 7);
    QTest::newRow("midnight") << at(0, 0, 0);
}

void TestWindow::paintsTheFaceAtTheTime()
{
    QFETCH(double, time);
    Fixture f(time);
    f.showAndWait();
    const int scale = f.window->devicePixelRatioF() > 1 ? 2 : 1;
    const QImage painted = f.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(painted.size(), QSize(250, 250) * scale);
    QPoint where;
    const int worst = largestChannelDifference(painted, expectedFace(time, scale), &where);
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1 at (%2, %3)")
                                        .arg(worst).arg(where.x()).arg(where.y())));
}

void TestWindow::firstShowPlacesTheHands()
{
    Fixture f(at(10, 10, 37));
    // Stored straight above the centre until the first tick.
    QCOMPARE(f.window->s_Brylant->pos(), QPoint(113, 7));
    QCOMPARE(f.window->g_Tanzanit->pos(), QPoint(105, 66));
    f.window->show();
    QCOMPARE(f.window->s_Brylant->pos(), QPoint(42, 192));
    QCOMPARE(f.window->m_Szafir->pos(), QPoint(180, 74));
    QCOMPARE(f.window->g_Tanzanit->pos(), QPoint(73, 84));
    QVERIFY(f.state.START);
}

void TestWindow::onlyTheFirstActivationTicks()
{
    // The hour gem moves only on the first call or at a sixth minute, so
    // whether an activation ticked shows in where it stands.
    Fixture f(at(10, 10, 37));
    f.showAndWait();
    *f.reading = at(10, 12, 37);  // the hour gem's step is now 102, not 101
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTRY_COMPARE(f.window->g_Tanzanit->pos(), QPoint(74, 83));

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    *f.reading = at(11, 12, 37);
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTest::qWait(50);
    // The second gem would also show 37 either way; the minute and hour
    // gems stay put because no tick of the timer has come yet.
    QCOMPARE(f.window->g_Tanzanit->pos(), QPoint(74, 83));
}

void TestWindow::clicks_data()
{
    QTest::addColumn<QString>("target");  // a control, or "strip" for the corner case
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("closes");

    QTest::newRow("left on Topaz") << "Topaz" << int(Qt::LeftButton) << true;
    QTest::newRow("left on Topaz's clear corner") << "Topaz corner" << int(Qt::LeftButton) << true;
    QTest::newRow("right on Topaz") << "Topaz" << int(Qt::RightButton) << false;
    QTest::newRow("middle on Topaz") << "Topaz" << int(Qt::MiddleButton) << false;
    for (const char *other : {"Cyferblat", "o_Granat", "Ametyst", "Rubin", "Peridot",
                              "g_Tanzanit", "m_Szafir", "s_Brylant"})
        QTest::addRow("left on %s", other) << other << int(Qt::LeftButton) << false;
    QTest::newRow("second gem over Topaz's box") << "strip" << int(Qt::LeftButton) << false;
}

void TestWindow::clicks()
{
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(bool, closes);

    // At second 7 the second gem's box covers x 205–207, y 34–44 of Topaz's.
    Fixture f(at(10, 10, 7));
    f.showAndWait();
    QPoint point;
    if (target == "strip")
        point = QPoint(206, 40);
    else if (target == "Topaz corner")
        point = QPoint(241, 8);
    else if (target == "Cyferblat")
        point = QPoint(125, 235);
    else
        point = centreOf(f.window->findChild<TImage *>(target));
    QCOMPARE(f.window->childAt(point) != nullptr, true);

    QTest::mouseClick(f.handle(), Qt::MouseButton(button), {}, point);
    QCOMPARE(f.window->isVisible(), !closes);
}

void TestWindow::pressAndReleaseMustMeetOnTopaz()
{
    Fixture f(at(10, 10, 37));
    f.showAndWait();
    const QPoint topaz = centreOf(f.window->Topaz);
    const QPoint dial(125, 235);

    QTest::mousePress(f.handle(), Qt::LeftButton, {}, topaz);
    QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, dial);
    QVERIFY(f.window->isVisible());

    QTest::mousePress(f.handle(), Qt::LeftButton, {}, dial);
    QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, topaz);
    QVERIFY(f.window->isVisible());

    QTest::mousePress(f.handle(), Qt::LeftButton, {}, topaz);
    QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, topaz + QPoint(5, 5));
    QVERIFY(!f.window->isVisible());
}

void TestWindow::timerAimsJustPastTheSecond_data()
{
    QTest::addColumn<int>("millisecond");
    QTest::addColumn<int>("delay");
    QTest::newRow("on the turn") << 0 << 1005;
    QTest::newRow("just after the aim") << 6 << 999;
    QTest::newRow("mid-second") << 500 << 505;
    QTest::newRow("just before the turn") << 999 << 6;
}

void TestWindow::timerAimsJustPastTheSecond()
{
    QFETCH(int, millisecond);
    QFETCH(int, delay);
    QCOMPARE(TTimer::delayAfter(at(10, 10, 37, millisecond)), delay);
}

void TestWindow::ticksMissedWhileBusyArriveAsOne()
{
    TTimer timer(Now, nullptr);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QThread::msleep(3500);  // the thread is busy through three due ticks
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 1);
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
