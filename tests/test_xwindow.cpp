// The Qt window on a real X server, in the test's own process (run under
// xvfb-run): which visuals take the clock's own pixels, what an expose
// sends, and a platform window that Qt makes anew.

#include "tokno.h"
#include "toknoprobe.h"
#include "xvisuals.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// A window on a clock that stands still, so no tick repaints anything.
struct Fixture
{
    Fixture() : window(std::make_unique<TOkno>([] { return EncodeDateTime(2026, 12, 15, 10, 10, 37, 500); }, &state))
    {
        Okno = window.get();
    }
    ~Fixture() { Okno = nullptr; }

    TickState state;
    std::unique_ptr<TOkno> window;
};

// The window's pixels as the X server holds them.
QImage onScreen(const TOkno &window)
{
    const QRect native = window.geometry();  // the test runs at scale 1
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, native.x(), native.y(), native.width(), native.height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    shot.setDevicePixelRatio(1);
    return shot;
}

} // namespace

Q_DECLARE_METATYPE(XVisualFormat)

class XWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void visualUse_data();
    void visualUse();
    void exposeSendsOnlyWhatWasUncovered();
    void followsItsPlatformWindowRecreated();
};

void XWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "run on an X server (xvfb-run)");
}

void XWindow::visualUse_data()
{
    QTest::addColumn<XVisualFormat>("visual");
    QTest::addColumn<int>("use");

    using V = XVisualFormat;
    const auto visual = [](V::Class c, int depth, quint32 r, quint32 g, quint32 b, int bpp = 32, bool lsb = true) {
        V v;
        v.visualClass = c;
        v.depth = std::uint8_t(depth);
        v.redMask = r;
        v.greenMask = g;
        v.blueMask = b;
        v.bitsPerPixel = std::uint8_t(bpp);
        v.lsbFirst = lsb;
        return v;
    };
    const int own = int(XVisualUse::OwnPixels), qt = int(XVisualUse::BackingStore), none = int(XVisualUse::Unusable);
    QTest::newRow("24-bit RGB") << visual(V::TrueColor, 24, 0xff0000, 0xff00, 0xff) << own;
    QTest::newRow("32-bit ARGB") << visual(V::TrueColor, 32, 0xff0000, 0xff00, 0xff) << own;
    // Red and blue would swap in the clock's own words.
    QTest::newRow("24-bit BGR") << visual(V::TrueColor, 24, 0xff, 0xff00, 0xff0000) << qt;
    QTest::newRow("24-bit, most significant byte first") << visual(V::TrueColor, 24, 0xff0000, 0xff00, 0xff, 32, false) << qt;
    QTest::newRow("24-bit in 3 bytes") << visual(V::TrueColor, 24, 0xff0000, 0xff00, 0xff, 24) << qt;
    QTest::newRow("16-bit 565") << visual(V::TrueColor, 16, 0xf800, 0x7e0, 0x1f, 16) << qt;
    QTest::newRow("30-bit") << visual(V::TrueColor, 30, 0x3ff00000, 0xffc00, 0x3ff) << qt;
    QTest::newRow("8-bit PseudoColor") << visual(V::PseudoColor, 8, 0, 0, 0, 8) << none;
    QTest::newRow("8-bit TrueColor 332") << visual(V::TrueColor, 8, 0x7, 0x38, 0xc0, 8) << none;
    QTest::newRow("24-bit DirectColor") << visual(V::DirectColor, 24, 0xff0000, 0xff00, 0xff) << none;
}

void XWindow::visualUse()
{
    QFETCH(XVisualFormat, visual);
    QFETCH(int, use);
    QCOMPARE(int(useOf(visual)), use);
}

// Uncovering a corner sends that corner again, not the whole window.
void XWindow::exposeSendsOnlyWhatWasUncovered()
{
    Fixture f;
    f.window->placeCentredOn(QGuiApplication::primaryScreen());
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QTRY_COMPARE(onScreen(*f.window), TOknoProbe::frame(*f.window));
    QTest::qWait(200);
    const long long before = TOknoProbe::pixelsCopied(*f.window);
    QVERIFY(before > 0);

    // Another window over the clock's top-left corner, then gone.
    QWindow cover;
    cover.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    cover.setGeometry(QRect(f.window->position(), QSize(45, 33)));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
    QTRY_COMPARE(onScreen(*f.window), TOknoProbe::frame(*f.window));
    QTest::qWait(200);
    const long long sent = TOknoProbe::pixelsCopied(*f.window) - before;
    qInfo("uncovering 45 x 33 pixels sent %lld pixels", sent);
    QVERIFY2(sent >= 45 * 33 && sent <= 2 * 45 * 33, qPrintable(QString::number(sent)));
}

// Qt may destroy a window's platform window and make another; the clock
// then paints into the new one, and its own destroy is not mistaken for
// another program's.
void XWindow::followsItsPlatformWindowRecreated()
{
    Fixture f;
    f.window->placeCentredOn(QGuiApplication::primaryScreen());
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    const WId first = f.window->winId();
    QTRY_COMPARE(onScreen(*f.window), TOknoProbe::frame(*f.window));

    f.window->destroy();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QVERIFY(f.window->winId() != first);
    QTRY_COMPARE(onScreen(*f.window), TOknoProbe::frame(*f.window));
    QVERIFY(TOknoProbe::pixelsCopied(*f.window) > 0);
}

QTEST_MAIN(XWindow)
#include "test_xwindow.moc"
