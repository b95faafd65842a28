// The clock window: the shared face (layers, compositing, hit-testing,
// clicks, the timer's aim) and the Qt window around it on Qt's offscreen
// platform. Run at scale 1 and, with QT_SCALE_FACTOR=2, at scale 2; the
// fractional scales are checked on the face directly.

#include "components.h"
#include "pictures.h"
#include "tokno.h"
#include "toknoprobe.h"
#include "ttimer.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The picture controls in painting order, bottom first, as the component
// table gives them, each with the face's member of its name. What the
// table must be is checked by its shape (tableHasTheFacesShape).
struct Control
{
    const char *name;
    int left, top, width, height;
    TImage ClockFace::*field;
    bool clicks;  // OnClick bound (to TopazClick)
};

TImage ClockFace::*memberNamed(std::string_view name)
{
    static const std::pair<std::string_view, TImage ClockFace::*> members[] = {
        {"Cyferblat", &ClockFace::Cyferblat}, {"o_Granat", &ClockFace::o_Granat},
        {"Ametyst", &ClockFace::Ametyst},     {"Topaz", &ClockFace::Topaz},
        {"Rubin", &ClockFace::Rubin},         {"Peridot", &ClockFace::Peridot},
        {"g_Tanzanit", &ClockFace::g_Tanzanit}, {"m_Szafir", &ClockFace::m_Szafir},
        {"s_Brylant", &ClockFace::s_Brylant}};
    for (const auto &[n, member] : members)
        if (n == name)
            return member;
    return nullptr;
}

const std::vector<Control> kControls = [] {
    std::vector<Control> controls;
    for (const Component &row : PictureRows)
        controls.push_back({row.name, row.left, row.top, row.width, row.height, memberNamed(row.name),
                            row.handler && std::string_view(row.handler) == "TopazClick"});
    return controls;
}();

const Control &control(std::string_view name)
{
    for (const Control &c : kControls)
        if (c.name == name)
            return c;
    qFatal("no control %s", name.data());
}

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

    std::shared_ptr<TDateTime> reading;
    TickState state;
    std::unique_ptr<TOkno> window;
};

Picture decoded(const char *name, int scale)
{
    const Pictures::Pixels p = Pictures::pixels(name, scale);
    return Picture::fromStraightAlpha(p.argb.data(), p.width, p.height);
}

QPoint topLeft(const TImage &control)
{
    return {control.BoundsRect().x, control.BoundsRect().y};
}

// Where each picture stands at a time: the fixed ones from the table, the
// hands from their steps.
QPoint placeOf(const Control &row, TDateTime t)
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

// The face at time t and picture scale 1 or 2, composited pixel by pixel
// in floating point: result = picture · a + below · (1 − a), in the order
// of the table. Channels as doubles, for resampling.
struct Face
{
    int side = 0;
    std::vector<double> rgb;  // 3 per pixel
};

Face expectedFace(TDateTime t, int scale)
{
    Face face;
    face.side = 250 * scale;
    face.rgb.assign(std::size_t(face.side) * face.side * 3, -1000.0);  // shows wherever the dial failed to cover
    for (const Control &row : kControls) {
        const QImage picture = Pictures::picture(QString::fromLatin1(row.name), scale);
        const QPoint origin = placeOf(row, t) * scale;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb src = picture.pixel(x, y);
                const double a = qAlpha(src) / 255.0;
                double *dst = &face.rgb[(std::size_t(origin.y() + y) * face.side + origin.x() + x) * 3];
                dst[0] = qRed(src) * a + dst[0] * (1 - a);
                dst[1] = qGreen(src) * a + dst[1] * (1 - a);
                dst[2] = qBlue(src) * a + dst[2] * (1 - a);
            }
        }
    }
    return face;
}

// The face as a screen of scale s shows it: each screen pixel the mean of
// the face over its square, (x/s, y/s) to ((x+1)/s, (y+1)/s) in logical
// pixels, clipped to the face. At s equal to the picture scale, the face.
QImage screenImage(const Face &face, double s, int pictureScale)
{
    const int side = int(std::lround(250 * s));
    const double k = pictureScale / s;
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double sum[3] = {0, 0, 0}, weight = 0;
            const double x0 = x * k, x1 = std::min((x + 1) * k, double(face.side));
            const double y0 = y * k, y1 = std::min((y + 1) * k, double(face.side));
            for (int v = int(y0); v < y1; ++v) {
                const double wy = std::min(y1, v + 1.0) - std::max(y0, double(v));
                for (int u = int(x0); u < x1; ++u) {
                    const double w = wy * (std::min(x1, u + 1.0) - std::max(x0, double(u)));
                    const double *p = &face.rgb[(std::size_t(v) * face.side + u) * 3];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c] * w;
                    weight += w;
                }
            }
            auto channel = [&](int c) { return std::clamp(int(std::lround(sum[c] / weight)), 0, 255); };
            image.setPixel(x, y, qRgb(channel(0), channel(1), channel(2)));
        }
    }
    return image;
}

// The window's pixels as Qt's backing store holds them for the screen.
QImage onScreen(TOkno &window)
{
    QBackingStore *store = TOknoProbe::backingStore(window);
    if (!store || store->paintDevice()->devType() != QInternal::Image)
        return {};
    QImage image = static_cast<QImage *>(store->paintDevice())->convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image.copy(0, 0, window.deviceSide(), window.deviceSide());
}

int largestChannelDifference(const QImage &a, const QImage &b, QPoint *where)
{
    if (a.size() != b.size())
        return 1000;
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

QImage imageOf(const std::vector<std::uint32_t> &pixels, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * side, 4 * std::size_t(side));
    return image;
}

QPoint centreOf(const TImage &control)
{
    const Rect r = control.BoundsRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
}

constexpr std::uint32_t Poison = 0xffff00ffu;  // magenta, in no picture

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void sourceOverOfOnePixel_data();
    void sourceOverOfOnePixel();
    void regionHoldsEachPixelOnce();

    void tableHasTheFacesShape();
    void componentsFollowTheTable();
    void windowIsABorderlessSquare();
    void centring_data();
    void centring();
    void oneRuleForScale_data();
    void oneRuleForScale();

    void paintsTheFaceAtTheTime_data();
    void paintsTheFaceAtTheTime();
    void fractionalScalesPaintTheWholeFace_data();
    void fractionalScalesPaintTheWholeFace();
    void firstShowPlacesTheHands();
    void onlyTheFirstActivationTicks();

    void hitTestingByThePixelCentre_data();
    void hitTestingByThePixelCentre();
    void clicks_data();
    void clicks();
    void pressAndReleaseMustMeetOnTopaz();

    void timerAimsJustPastTheSecond_data();
    void timerAimsJustPastTheSecond();
    void ticksMissedWhileBusyArriveAsOne();
};

void TestWindow::sourceOverOfOnePixel_data()
{
    QTest::addColumn<uint>("source");  // premultiplied
    QTest::addColumn<uint>("below");
    QTest::addColumn<uint>("result");
    QTest::newRow("opaque replaces") << 0xff102030u << 0xffa0b0c0u << 0xff102030u;
    QTest::newRow("clear keeps") << 0x00000000u << 0xffa0b0c0u << 0xffa0b0c0u;
    // 0x80 of white over black: 128 + 0 · 127/255.
    QTest::newRow("half white over black") << 0x80808080u << 0xff000000u << 0xff808080u;
    // 0x40 of black over white: 0 + 255 · 191/255 = 191; alpha stays 255.
    QTest::newRow("quarter black over white") << 0x40000000u << 0xffffffffu << 0xffbfbfbfu;
    // 100 · 155/255 = 60.78 rounds to 61, over a red 10 premultiplied.
    QTest::newRow("rounded to nearest") << 0x640a0000u << 0xff646464u << 0xff473d3du;
}

void TestWindow::sourceOverOfOnePixel()
{
    QFETCH(uint, source);
    QFETCH(uint, below);
    QFETCH(uint, result);
    QCOMPARE(QString::number(over(source, below), 16), QString::number(result, 16));
}

void TestWindow::regionHoldsEachPixelOnce()
{
    // The boxes a gem left and entered overlap: the second gem's step 8 box
    // against its step 7 box, and a box inside another.
    Region r;
    r.add({184, 34, 24, 24});
    r.add({192, 42, 24, 24});
    r.add({190, 40, 4, 4});
    QCOMPARE(r.area(), 24LL * 24 * 2 - 16 * 16);
    long long counted = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 150; x < 250; ++x)
            counted += r.contains(x, y) ? 1 : 0;
    QCOMPARE(counted, r.area());
}

// The component table as the face is drawn: the dial at the bottom
// covering the window, every picture a square within it, the four corner
// stones alike and mirrored into the corners, the garnet at the centre,
// the hands, at noon, on the vertical through it, hour, minute and second
// upward from the garnet, and only the topaz taking clicks.
void TestWindow::tableHasTheFacesShape()
{
    QCOMPARE(kControls.size(), std::size_t(9));
    const Control &dial = kControls.front();
    QCOMPARE(QString::fromLatin1(dial.name), QStringLiteral("Cyferblat"));
    QCOMPARE((Rect{dial.left, dial.top, dial.width, dial.height}), (Rect{0, 0, FaceSide, FaceSide}));
    for (const Control &c : kControls) {
        QVERIFY2(c.field, c.name);
        QVERIFY2(c.width == c.height && c.left >= 0 && c.top >= 0 && c.left + c.width <= FaceSide
                     && c.top + c.height <= FaceSide,
                 c.name);
        QCOMPARE(c.clicks, std::string_view(c.name) == "Topaz");
    }
    const Control &peridot = control("Peridot"), &topaz = control("Topaz"), &ametyst = control("Ametyst"),
                  &rubin = control("Rubin");
    const int margin = peridot.left, far = FaceSide - margin - peridot.width;
    QCOMPARE(peridot.top, margin);
    for (const Control *corner : {&topaz, &ametyst, &rubin})
        QCOMPARE(corner->width, peridot.width);
    QCOMPARE(QPoint(topaz.left, topaz.top), QPoint(far, margin));
    QCOMPARE(QPoint(ametyst.left, ametyst.top), QPoint(margin, far));
    QCOMPARE(QPoint(rubin.left, rubin.top), QPoint(far, far));
    const Control &garnet = control("o_Granat");
    QCOMPARE(garnet.left * 2 + garnet.width, FaceSide);
    QCOMPARE(garnet.top * 2 + garnet.height, FaceSide);
    int below = garnet.top;
    for (const char *hand : {"g_Tanzanit", "m_Szafir", "s_Brylant"}) {
        const Control &c = control(hand);
        QVERIFY2(c.left * 2 + c.width == FaceSide && c.top < below, hand);
        below = c.top;
    }
    // Painting order: the hands last, the second's on top.
    QCOMPARE(QString::fromLatin1(kControls.back().name), QStringLiteral("s_Brylant"));
    QCOMPARE(QString::fromLatin1(kControls[kControls.size() - 2].name), QStringLiteral("m_Szafir"));
    QCOMPARE(QString::fromLatin1(kControls[kControls.size() - 3].name), QStringLiteral("g_Tanzanit"));
}

void TestWindow::componentsFollowTheTable()
{
    Fixture f(at(10, 10, 37));
    const int scale = f.window->scale().pictureScale();
    QCOMPARE(f.window->layers().size(), kControls.size());
    for (std::size_t layer = 0; layer < kControls.size(); ++layer) {
        const Control &row = kControls[layer];
        const TImage &control = f.window.get()->*row.field;
        QCOMPARE(QString::fromLatin1(control.Name), QString::fromLatin1(row.name));
        // Painting order.
        QCOMPARE(f.window->layers()[layer], &control);
        // Before the first tick the hands too stand where the table puts them.
        QCOMPARE(control.BoundsRect(), (Rect{row.left, row.top, row.width, row.height}));
        QCOMPARE(control.Left(), row.left);
        QCOMPARE(control.Top(), row.top);
        // Each control is exactly its picture's size, so nothing is scaled.
        QVERIFY(control.picture());
        QCOMPARE(control.picture()->width, row.width * scale);
        QCOMPARE(control.picture()->height, row.height * scale);
        QCOMPARE(bool(control.OnClick), row.clicks);
    }
    QVERIFY(f.window->Timer);
    QCOMPARE(f.window->Timer->objectName(), QStringLiteral("Timer"));
    QCOMPARE(f.window->Timer->parent(), f.window.get());
    QVERIFY(bool(f.window->Timer->OnTimer));
    // Only the dial is opaque, and so copied rather than blended.
    QVERIFY(f.window->Cyferblat.picture()->opaque);
    QVERIFY(!f.window->Topaz.picture()->opaque);
}

void TestWindow::windowIsABorderlessSquare()
{
    Fixture f(at(10, 10, 37));
    QVERIFY(f.window->flags() & Qt::FramelessWindowHint);
    QVERIFY(!(f.window->flags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(f.window->surfaceType(), QSurface::RasterSurface);
    QCOMPARE(f.window->minimumSize(), QSize(250, 250));
    QCOMPARE(f.window->maximumSize(), QSize(250, 250));
    // The program file's name, which the taskbar shows.
    QCOMPARE(f.window->title(), QCoreApplication::applicationName());
    QCOMPARE(f.window->property("Caption").toString(), QStringLiteral("Tavrel"));
    QCOMPARE(f.window->objectName(), QStringLiteral("Okno"));
}

void TestWindow::centring_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("1280x1024") << QSize(1280, 1024) << 1.0 << QPoint(515, 387);
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0 << QPoint(835, 415);
    QTest::newRow("1366x768") << QSize(1366, 768) << 1.0 << QPoint(558, 259);
    QTest::newRow("odd width truncates") << QSize(1365, 768) << 1.0 << QPoint(557, 259);
    // In screen pixels at fractional scales: the window is 313, 375, 438.
    QTest::newRow("1.25") << QSize(1920, 1080) << 1.25 << QPoint(803, 383);
    QTest::newRow("1.5") << QSize(1920, 1080) << 1.5 << QPoint(772, 352);
    QTest::newRow("1.75") << QSize(1920, 1080) << 1.75 << QPoint(741, 321);
    // Screens smaller than the face: truncated toward zero, so the window
    // starts before the screen's edge.
    QTest::newRow("200x200") << QSize(200, 200) << 1.0 << QPoint(-25, -25);
    QTest::newRow("249x249") << QSize(249, 249) << 1.0 << QPoint(0, 0);
    QTest::newRow("247x247") << QSize(247, 247) << 1.0 << QPoint(-1, -1);
    QTest::newRow("4 on 1024x768") << QSize(1024, 768) << 4.0 << QPoint(12, -116);
}

void TestWindow::centring()
{
    QFETCH(QSize, screen);
    QFETCH(double, scale);
    QFETCH(QPoint, topLeft);
    const ScreenScale s(scale);
    QCOMPARE(QPoint(s.centredOn(screen.width()), s.centredOn(screen.height())), topLeft);
}

// Every conversion between logical and device pixels at each factor: the
// window's side; every device pixel owned by exactly one logical pixel, and
// hit-tested to the control that is drawn there; the pointer's device pixel
// from the logical position a toolkit divides it into; and the pictures'
// scale.
void TestWindow::oneRuleForScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("pictureScale");
    QTest::newRow("0.25") << 0.25 << 63 << 1;
    QTest::newRow("1") << 1.0 << 250 << 1;
    QTest::newRow("1.1") << 1.1 << 275 << 2;
    QTest::newRow("1.25") << 1.25 << 313 << 2;
    QTest::newRow("1.5") << 1.5 << 375 << 2;
    QTest::newRow("1.75") << 1.75 << 438 << 2;
    QTest::newRow("2") << 2.0 << 500 << 2;
    QTest::newRow("2.4") << 2.4 << 600 << 2;
    QTest::newRow("3") << 3.0 << 750 << 2;
    QTest::newRow("4") << 4.0 << 1000 << 2;
}

void TestWindow::oneRuleForScale()
{
    QFETCH(double, scale);
    QFETCH(int, side);
    QFETCH(int, pictureScale);
    QVERIFY(ScreenScale::accepts(scale));
    const ScreenScale s(scale);
    QCOMPARE(s.side(), side);
    QCOMPARE(s.pictureScale(), pictureScale);

    // Each device column (and row, alike) lies in exactly one logical one.
    std::vector<int> owners(side, 0);
    for (int x = 0; x < ClockFace::Side; ++x) {
        const Rect cell = s.deviceRect({x, 0, 1, 1});
        for (int d = cell.x; d < cell.right(); ++d) {
            QVERIFY2(d >= 0 && d < side, qPrintable(QStringLiteral("logical %1 owns device %2").arg(x).arg(d)));
            ++owners[d];
        }
        // Its pictures reach at least the pixels it owns.
        const Rect reach = s.reach({x, 0, 1, 1});
        QVERIFY(reach.x <= cell.x && reach.right() >= cell.right());
    }
    for (int d = 0; d < side; ++d)
        QVERIFY2(owners[d] == 1, qPrintable(QStringLiteral("device %1 has %2 owners").arg(d).arg(owners[d])));

    // The pointer: Qt gives device position p as p · (1 / s), for whole
    // pixels and anywhere inside one.
    const double toLogical = 1 / scale;
    for (int d = 0; d < side; ++d) {
        QCOMPARE(s.pixelUnder(d * toLogical), d);
        QCOMPARE(s.pixelUnder((d + 0.5) * toLogical), d);
        QCOMPARE(s.pixelUnder((d + 0.999) * toLogical), d);
    }

    // Flat pictures, one colour a control, at 10:10:37: a device pixel
    // whose square lies on one control alone shows that control's colour,
    // and a press there goes to it; a pixel on an edge shows a blend and
    // goes to the control its centre lies on.
    const auto colourOf = [](const char *name) {
        return 0xff000000u | (qHash(QByteArray(name)) & 0x00ffffffu);
    };
    const auto flat = [&](const char *name, int p) {
        Picture picture;
        for (const Control &row : kControls)
            if (qstrcmp(row.name, name) == 0)
                picture.width = row.width * p, picture.height = row.height * p;
        picture.pixels.assign(std::size_t(picture.width) * picture.height, colourOf(name));
        picture.opaque = true;
        return picture;
    };
    TickState state;
    ClockFace face([] { return at(10, 10, 37); }, &state, flat);
    face.setScale(scale);
    face.moveHands();
    std::vector<std::uint32_t> pixels(std::size_t(side) * side, Poison);
    face.paint(PixelView{pixels.data(), side, side, side}, face.wholeFace());
    // The topmost control of each logical pixel.
    std::vector<const TImage *> top(std::size_t(ClockFace::Side) * ClockFace::Side);
    for (const TImage *layer : face.layers()) {
        const Rect box = layer->BoundsRect();
        for (int y = box.y; y < box.bottom(); ++y)
            for (int x = box.x; x < box.right(); ++x)
                top[std::size_t(y) * ClockFace::Side + x] = layer;
    }
    int plain = 0;
    for (int dy = 0; dy < side; ++dy) {
        for (int dx = 0; dx < side; ++dx) {
            const TImage *hit = face.controlAt(dx, dy);
            QVERIFY(hit);
            // The logical pixels the device pixel's square meets.
            const int x0 = int(dx / scale), x1 = std::min(int(std::ceil((dx + 1) / scale)), ClockFace::Side);
            const int y0 = int(dy / scale), y1 = std::min(int(std::ceil((dy + 1) / scale)), ClockFace::Side);
            bool alone = true, met = false;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    alone = alone && top[std::size_t(y) * ClockFace::Side + x] == hit;
                    met = met || top[std::size_t(y) * ClockFace::Side + x] == hit;
                }
            QVERIFY2(met, qPrintable(QStringLiteral("(%1, %2) goes to %3, which is not under it")
                                         .arg(dx).arg(dy).arg(QLatin1String(hit->Name))));
            if (!alone)
                continue;
            ++plain;
            QVERIFY2(pixels[std::size_t(dy) * side + dx] == colourOf(hit->Name),
                     qPrintable(QStringLiteral("(%1, %2) goes to %3 but shows %4").arg(dx).arg(dy)
                                    .arg(QLatin1String(hit->Name)).arg(pixels[std::size_t(dy) * side + dx], 0, 16)));
        }
    }
    QVERIFY(plain > side * side / 2);
}

void TestWindow::paintsTheFaceAtTheTime_data()
{
    QTest::addColumn<double>("time");
    QTest::newRow("10:10:37") << at(10, 10, 37);
    QTest::newRow("08:08, second over minute gem") << at(3, 8, 8);
    QTest::newRow("second gem over Topaz's box") << at(1, 30, 7);
    QTest::newRow("midnight") << at(0, 0, 0);
}

// The window's own pixels, as Qt puts them on the screen.
void TestWindow::paintsTheFaceAtTheTime()
{
    QFETCH(double, time);
    Fixture f(time);
    f.showAndWait();
    const double s = f.window->devicePixelRatio();
    const int p = f.window->scale().pictureScale();
    const QImage painted = onScreen(*f.window);
    QCOMPARE(painted, TOknoProbe::frame(*f.window));
    QCOMPARE(painted.size(), QSize(250, 250) * s);
    QPoint where;
    const int worst = largestChannelDifference(painted, screenImage(expectedFace(time, p), s, p), &where);
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1 at (%2, %3)")
                                        .arg(worst).arg(where.x()).arg(where.y())));
}

// At 1.25, 1.5 and 1.75 every screen pixel of the window is painted, with
// the face resampled from the 2x pictures, and a tick's partial repaint
// leaves exactly what a full repaint would.
void TestWindow::fractionalScalesPaintTheWholeFace_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("side");
    QTest::newRow("1.25") << 1.25 << 313;
    QTest::newRow("1.5") << 1.5 << 375;
    QTest::newRow("1.75") << 1.75 << 438;
    QTest::newRow("3, resampled too") << 3.0 << 750;
}

void TestWindow::fractionalScalesPaintTheWholeFace()
{
    QFETCH(double, scale);
    QFETCH(int, side);
    auto reading = std::make_shared<TDateTime>(at(10, 8, 7));  // second 8 comes over the topaz and the minute gem
    TickState state;
    ClockFace face([reading] { return *reading; }, &state, decoded);
    face.setScale(scale);
    QCOMPARE(face.deviceSide(), side);
    face.moveHands();

    std::vector<std::uint32_t> window(std::size_t(side) * side, Poison);
    const PixelView view{window.data(), side, side, side};
    face.paint(view, Rect{0, 0, side, side});
    for (std::size_t i = 0; i < window.size(); ++i)
        QVERIFY2(window[i] != Poison, qPrintable(QStringLiteral("pixel (%1, %2) unpainted").arg(i % side).arg(i / side)));
    QPoint where;
    int worst = largestChannelDifference(imageOf(window, side), screenImage(expectedFace(*reading, 2), scale, 2), &where);
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1 at (%2, %3)").arg(worst).arg(where.x()).arg(where.y())));

    // One tick later, the moved boxes alone against the whole face.
    *reading += 1.0 / 86400;
    const Region dirty = face.moveHands();
    QVERIFY(!dirty.isEmpty());
    face.paint(view, dirty);
    std::vector<std::uint32_t> full(window.size(), Poison);
    face.paint(PixelView{full.data(), side, side, side}, Rect{0, 0, side, side});
    QCOMPARE(imageOf(window, side), imageOf(full, side));
}

void TestWindow::firstShowPlacesTheHands()
{
    Fixture f(at(10, 10, 37));
    // Stored straight above the centre until the first tick.
    QCOMPARE(topLeft(f.window->s_Brylant), QPoint(113, 7));
    QCOMPARE(topLeft(f.window->g_Tanzanit), QPoint(105, 66));
    f.window->show();
    QCOMPARE(topLeft(f.window->s_Brylant), QPoint(42, 192));
    QCOMPARE(topLeft(f.window->m_Szafir), QPoint(180, 74));
    QCOMPARE(topLeft(f.window->g_Tanzanit), QPoint(73, 84));
    QVERIFY(f.state.START);
}

void TestWindow::onlyTheFirstActivationTicks()
{
    // The hour gem moves only on the first call, at a sixth minute or when
    // it shows a stale step, so where it stands shows whether a call came.
    // The clock moves on between the show (which ticks) and the activation
    // that the offscreen platform delivers after it; the timer is a second
    // away, so only the activation can have moved the gem.
    Fixture f(at(10, 10, 37, 0));
    f.window->show();
    QCOMPARE(topLeft(f.window->g_Tanzanit), QPoint(73, 84));  // step 101
    *f.reading = at(10, 12, 37, 0);                          // step 102
    f.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QCOMPARE(topLeft(f.window->g_Tanzanit), QPoint(74, 83));

    QWindow other;
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    *f.reading = at(11, 12, 37, 0);
    f.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTest::qWait(50);
    // Activated again, but the hour gem stays: no tick came with it.
    QCOMPARE(topLeft(f.window->g_Tanzanit), QPoint(74, 83));
}

// A press belongs to the topmost box holding the centre of the screen pixel
// under the pointer. Topaz's box, x 205–243 and y 7–45 in logical pixels,
// at each scale: its first and last screen column and row, and the pixels
// just outside them.
void TestWindow::hitTestingByThePixelCentre_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::newRow("1") << 1.0 << 205 << 242 << 7 << 44;
    QTest::newRow("1.25") << 1.25 << 256 << 303 << 9 << 55;
    // A centre on an edge belongs to the box before it: 307.5 is 205 · 1.5.
    QTest::newRow("1.5") << 1.5 << 308 << 364 << 11 << 67;
    QTest::newRow("1.75") << 1.75 << 359 << 424 << 12 << 78;
    QTest::newRow("2") << 2.0 << 410 << 485 << 14 << 89;
}

void TestWindow::hitTestingByThePixelCentre()
{
    QFETCH(double, scale);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, top);
    QFETCH(int, bottom);
    auto reading = std::make_shared<TDateTime>(at(10, 10, 30));  // the second gem far below
    TickState state;
    ClockFace face([reading] { return *reading; }, &state, nullptr);
    face.setScale(scale);
    face.moveHands();
    TImage *topaz = &face.Topaz;
    TImage *dial = &face.Cyferblat;
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    QCOMPARE(face.controlAt(left, midY), topaz);
    QCOMPARE(face.controlAt(left - 1, midY), dial);
    QCOMPARE(face.controlAt(right, midY), topaz);
    QCOMPARE(face.controlAt(right + 1, midY), dial);
    QCOMPARE(face.controlAt(midX, top), topaz);
    QCOMPARE(face.controlAt(midX, top - 1), dial);
    QCOMPARE(face.controlAt(midX, bottom), topaz);
    QCOMPARE(face.controlAt(midX, bottom + 1), dial);

    // At second 7 the second gem (184, 34) covers x 205–208, y 34–45 of the
    // topaz; at second 8 it stands at (192, 42) and covers x 205–216, y 42–45.
    // Every screen pixel of the overlap goes to the gem, the pixel right of
    // it to the topaz.
    for (int second : {7, 8}) {
        *reading = at(10, 10, second);
        face.moveHands();
        const Rect gem = face.s_Brylant.BoundsRect();
        const int gemRight = int(std::floor(gem.right() * scale + 0.5)) - 1;  // last column whose centre is inside
        const int gemTop = int(std::floor(gem.y * scale + 0.5));
        for (int y = gemTop; y <= bottom; ++y) {
            for (int x = left; x <= gemRight; ++x)
                QVERIFY2(face.controlAt(x, y) == &face.s_Brylant,
                         qPrintable(QStringLiteral("second %1: (%2, %3)").arg(second).arg(x).arg(y)));
            QVERIFY(face.controlAt(gemRight + 1, y) == topaz);
        }
        QVERIFY(face.controlAt(left, gemTop - 1) == topaz);
    }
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
        for (TImage *layer : f.window->layers())
            if (target == QLatin1String(layer->Name))
                point = centreOf(*layer);

    QTest::mouseClick(f.window.get(), Qt::MouseButton(button), {}, point);
    QCOMPARE(f.window->isVisible(), !closes);
}

void TestWindow::pressAndReleaseMustMeetOnTopaz()
{
    Fixture f(at(10, 10, 37));
    f.showAndWait();
    const QPoint topaz = centreOf(f.window->Topaz);
    const QPoint dial(125, 235);
    QWindow *w = f.window.get();

    QTest::mousePress(w, Qt::LeftButton, {}, topaz);
    QCOMPARE(f.window->mouseHolder(), &f.window->Topaz);
    QTest::mouseRelease(w, Qt::LeftButton, {}, dial);
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.window->mouseHolder(), nullptr);

    QTest::mousePress(w, Qt::LeftButton, {}, dial);
    QTest::mouseRelease(w, Qt::LeftButton, {}, topaz);
    QVERIFY(f.window->isVisible());

    // A right press and release in between leave the left button's gesture.
    QTest::mousePress(w, Qt::LeftButton, {}, topaz);
    QTest::mouseClick(w, Qt::RightButton, {}, dial);
    QTest::mouseRelease(w, Qt::LeftButton, {}, topaz + QPoint(5, 5));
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
    QCOMPARE(TickTiming::delayAfter(at(10, 10, 37, millisecond)), delay);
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
