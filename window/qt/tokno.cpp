#include "tokno.h"

#include "components.h"
#include "pictures.h"
#include "ttimer.h"
#include "xcbsurface.h"

#include <QAbstractNativeEventFilter>
#include <QBackingStore>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

TOkno *Okno = nullptr;

namespace {

Picture decodedPicture(const char *name, int scale)
{
    const Pictures::Pixels p = Pictures::pixels(name, scale);
    return Picture::fromStraightAlpha(p.argb.data(), p.width, p.height);
}

MouseButton buttonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::Other;
    }
}

// The screen pixel under a logical position. Qt divides the pointer's
// screen position by the scale; a hair of slack keeps that division's
// rounding from landing on the pixel before.
int devicePixel(qreal logical, double factor)
{
    return static_cast<int>(std::floor(logical * factor + 1e-6));
}

// The backing stores Qt uses on X, Wayland and offscreen hold 32-bit
// 0xAARRGGBB words, which the face composites into directly.
bool holdsArgbWords(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
           || image.format() == QImage::Format_ARGB32;
}

PixelView viewOf(QImage &image)
{
    return {reinterpret_cast<std::uint32_t *>(image.bits()), image.width(), image.height(),
            static_cast<int>(image.bytesPerLine() / 4)};
}

const char *className(XVisualFormat::Class c)
{
    static const char *const names[] = {"StaticGray", "GrayScale", "StaticColor",
                                        "PseudoColor", "TrueColor", "DirectColor"};
    return c <= XVisualFormat::DirectColor ? names[c] : "unknown";
}

// Any client may destroy another's window. Qt would go on with a window
// that no longer exists, and the clock would run on unseen for good; so it
// ends, as it does when its display goes away.
class ForeignDestroyWatch : public QAbstractNativeEventFilter
{
public:
    explicit ForeignDestroyWatch(xcb_window_t window) : m_window(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ForeignDestroyWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY
            || reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window != m_window)
            return false;
        std::fputs("tavrel: the clock's window was destroyed by another program\n", stderr);
        std::fflush(stderr);
        // Not through Qt's shut-down, which would destroy the dead window
        // once more and report the server's error.
        _exit(1);
    }

private:
    xcb_window_t m_window;
};

} // namespace

TOkno::TOkno(std::function<TDateTime()> now, TickState *state)
    : QWindow(static_cast<QWindow *>(nullptr))
    , ClockFace(now, state, decodedPicture)
{
    setObjectName(QStringLiteral("Okno"));
    setSurfaceType(QSurface::RasterSurface);
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    // The taskbar shows the program's name, not the caption.
    setTitle(QCoreApplication::applicationName());
    setProperty("Caption", QString::fromLatin1(WindowCaption));
    const QSize side(Side, Side);
    resize(side);
    setMinimumSize(side);
    setMaximumSize(side);

    // Handlers bound by name, as the table gives them.
    const auto handlerNamed = [this](const char *name) -> TNotifyEvent {
        if (std::strcmp(name, "TopazClick") == 0)
            return [this](TObject *sender) { TopazClick(sender); };
        if (std::strcmp(name, "TimerTimer") == 0)
            return [this](TObject *sender) { TimerTimer(sender); };
        return {};
    };
    for (const Component &row : Components) {
        switch (row.type) {
        case Component::Class::TImage:
            if (row.handler)
                (this->*row.field).OnClick = handlerNamed(row.handler);
            break;
        case Component::Class::TTimer:
            Timer = new TTimer(now, this);
            Timer->setObjectName(QString::fromLatin1(row.name));
            Timer->OnTimer = handlerNamed(row.handler);
            break;
        }
    }
    chooseVisual();
    followScale();
    // Moved by the window manager onto a monitor of another scale.
    connect(this, &QWindow::screenChanged, this, &TOkno::followScreen);
}

TOkno::~TOkno() = default;

QPoint TOkno::centredOn(const QRect &screenGeometry, int side)
{
    return screenGeometry.topLeft()
           + QPoint((screenGeometry.width() - side) / 2, (screenGeometry.height() - side) / 2);
}

void TOkno::placeCentredOn(QScreen *screen)
{
    setScreen(screen);
    followScale();
    const QRect native = screen->handle()->geometry();
    const int side = nativeSide(screen->handle()->devicePixelRatio());
    const QPoint at = centredOn(native, side);
    // Qt's own position is in logical pixels, which at a fractional scale
    // may miss the centre by a screen pixel; the platform window then takes
    // the exact one.
    const qreal ratio = screen->devicePixelRatio();
    setPosition(screen->geometry().topLeft()
                + QPoint(qRound((at.x() - native.x()) / ratio), qRound((at.y() - native.y()) / ratio)));
    create();
    if (QPlatformWindow *platform = handle())
        platform->setGeometry(QRect(at, QSize(side, side)));
}

void TOkno::chooseVisual()
{
    // Where the screen's own visual cannot show the face (8-bit colour
    // maps), ask Qt for a true-colour one of the same screen, if it has one.
    const std::vector<XVisualFormat> visuals = screenVisuals(this);
    if (visuals.empty() || useOf(visuals.front()) != XVisualUse::Unusable)
        return;
    for (int depth : {24, 32}) {
        for (const XVisualFormat &v : visuals) {
            if (v.depth != depth || useOf(v) == XVisualUse::Unusable)
                continue;
            QSurfaceFormat format = requestedFormat();
            format.setRedBufferSize(8);
            format.setGreenBufferSize(8);
            format.setBlueBufferSize(8);
            format.setAlphaBufferSize(depth - 24);
            setFormat(format);
            return;
        }
    }
}

QString TOkno::whyFaceCannotBeShown() const
{
    const std::optional<XVisualFormat> visual = windowVisual(const_cast<TOkno *>(this));
    if (!visual || useOf(*visual) != XVisualUse::Unusable)
        return {};
    return QStringLiteral("the X display has no true-colour visual to show the clock in (its own is %1-bit %2)")
        .arg(visual->depth)
        .arg(QLatin1String(className(visual->visualClass)));
}

void TOkno::followScreen()
{
    followScale();
    QPlatformWindow *platform = handle();
    if (!platform)
        return;
    const int side = nativeSide(platform->devicePixelRatio());
    if (platform->geometry().size() == QSize(side, side))
        return;
    // The face's size at the new scale, where the window manager put the
    // window: the size hints first, or the manager would hold it to the old.
    platform->propagateSizeHints();
    platform->setGeometry(QRect(platform->geometry().topLeft(), QSize(side, side)));
    m_needsFullPaint = true;
    if (isExposed())
        requestUpdate();
}

void TOkno::surfaceCreated()
{
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        m_destroyWatch = std::make_unique<ForeignDestroyWatch>(static_cast<xcb_window_t>(winId()));
}

void TOkno::surfaceAboutToBeDestroyed()
{
    // Both surfaces name the platform window; a new one gets new ones.
    m_destroyWatch.reset();
    m_xcb.reset();
    m_store.reset();
    m_surfaceSide = 0;
    m_needsFullPaint = true;
}

int TOkno::nativeSide(qreal platformRatio) const
{
    // A platform window is sized in the platform's own pixels, which are
    // screen pixels on X; a Wayland compositor scales them once more.
    return static_cast<int>(std::lround(Side * devicePixelRatio() / platformRatio));
}

void TOkno::TimerTimer(TObject *)
{
    repaint(moveHands());
}

void TOkno::TopazClick(TObject *)
{
    if (Okno)
        Okno->close();
}

void TOkno::showEvent(QShowEvent *event)
{
    // The hands are placed as the window is first shown, before its first
    // paint, so the first frame already shows the time.
    if (!m_shownOnce) {
        m_shownOnce = true;
        TimerTimer(this);
    }
    QWindow::showEvent(event);
}

bool TOkno::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        // The first activation ticks once; later ones change nothing.
        if (!m_activatedOnce) {
            m_activatedOnce = true;
            TimerTimer(this);
        }
        // QWindow's own handling of focus only tells the accessibility
        // bridge, and asking for the bridge would start it.
        return true;
    case QEvent::FocusOut:
        return true;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceCreated)
            surfaceCreated();
        else
            surfaceAboutToBeDestroyed();
        return QWindow::event(event);
    case QEvent::UpdateRequest: {
        repaint(wholeFace());
        return true;
    }
    default:
        return QWindow::event(event);
    }
}

void TOkno::followScale()
{
    const double before = scale().factor();
    const bool hadPictures = Cyferblat.picture() && !Cyferblat.picture()->isNull();
    setScale(devicePixelRatio());
    if (scale().factor() != before || !hadPictures)
        m_needsFullPaint = true;
}

void TOkno::prepareSurface()
{
    followScale();
    if (!m_xcb && !m_store) {
        m_xcb = XcbSurface::create(this);
        if (!m_xcb)
            m_store = std::make_unique<QBackingStore>(this);
    }
    if (m_surfaceSide != deviceSide()) {
        m_surfaceSide = deviceSide();
        if (m_xcb)
            m_xcb->resize(m_surfaceSide);
        else
            m_store->resize(QSize(Side, Side));
        m_needsFullPaint = true;
    }
}

void TOkno::exposeEvent(QExposeEvent *event)
{
    if (!isExposed())
        return;
    // A window manager may have moved the window to another scale while it
    // was hidden.
    followScreen();
    prepareSurface();
    if (m_needsFullPaint) {
        repaint(wholeFace());
        return;
    }
    // The surface still holds the face: show again only what was uncovered.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QRegion exposed = event->region();
    QT_WARNING_POP
    Region uncovered;
    for (const QRect &r : exposed)
        uncovered.add(scale().deviceBox({r.x(), r.y(), r.width(), r.height()}));
    put(exposed.isEmpty() ? wholeFace() : uncovered);
}

QRegion TOkno::logicalCover(const Region &device) const
{
    // Each device rect widened to whole logical pixels, which Qt maps back
    // to at least the same device pixels.
    const double s = scale().factor();
    QRegion logical;
    for (const Rect &r : device.rects()) {
        const int left = static_cast<int>(std::floor(r.x / s));
        const int top = static_cast<int>(std::floor(r.y / s));
        const int right = static_cast<int>(std::ceil(r.right() / s));
        const int bottom = static_cast<int>(std::ceil(r.bottom() / s));
        logical += QRect(left, top, right - left, bottom - top);
    }
    return logical;
}

void TOkno::repaint(const Region &device)
{
    m_lastRepaint = device;
    if (device.isEmpty())
        return;
    if (!isExposed()) {
        m_needsFullPaint = true;  // composited in full when shown again
        return;
    }
    prepareSurface();
    Region area = device;
    if (m_needsFullPaint) {
        area = wholeFace();
        m_needsFullPaint = false;
    }
    if (m_xcb) {
        paint(m_xcb->view(), area);
        m_xcb->put(area);
        return;
    }
    const QRegion logical = logicalCover(area);
    m_store->beginPaint(logical);
    QPaintDevice *surface = m_store->paintDevice();
    auto *image = surface->devType() == QInternal::Image ? static_cast<QImage *>(surface) : nullptr;
    if (image && holdsArgbWords(*image)) {
        paint(viewOf(*image), area);
    } else {
        // Any other surface (16- or 30-bit colour): the face is composited
        // aside and Qt converts it. The logical clip reaches past the
        // repainted screen pixels at fractional scales, so the aside copy
        // holds the whole face, never stale or blank pixels.
        if (m_frame.size() != QSize(deviceSide(), deviceSide())) {
            m_frame = QImage(deviceSide(), deviceSide(), QImage::Format_RGB32);
            area = wholeFace();
        }
        paint(viewOf(m_frame), area);
        m_frame.setDevicePixelRatio(scale().factor());
        QPainter painter(surface);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRegion(logical);
        painter.drawImage(0, 0, m_frame);
    }
    m_store->endPaint();
    m_store->flush(logical);
}

void TOkno::put(const Region &device)
{
    if (m_xcb)
        m_xcb->put(device);
    else
        m_store->flush(logicalCover(device));
}

long long TOkno::pixelsPutOnX() const
{
    return m_xcb ? m_xcb->pixelsSent() : 0;
}

QImage TOkno::grabFace()
{
    if (m_xcb) {
        const PixelView v = m_xcb->view();
        QImage image(reinterpret_cast<const uchar *>(v.pixels), v.width, v.height, v.stride * 4, QImage::Format_RGB32);
        return image.copy();
    }
    if (!m_store)
        return {};
    QPaintDevice *surface = m_store->paintDevice();
    if (!surface || surface->devType() != QInternal::Image)
        return {};
    QImage image = static_cast<QImage *>(surface)->convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image.copy(0, 0, deviceSide(), deviceSide());
}

void TOkno::mousePressEvent(QMouseEvent *event)
{
    const double s = scale().factor();
    mousePress(buttonOf(event->button()), devicePixel(event->position().x(), s),
               devicePixel(event->position().y(), s));
    event->accept();
}

void TOkno::mouseReleaseEvent(QMouseEvent *event)
{
    const double s = scale().factor();
    mouseRelease(buttonOf(event->button()), devicePixel(event->position().x(), s),
                 devicePixel(event->position().y(), s));
    event->accept();
}
