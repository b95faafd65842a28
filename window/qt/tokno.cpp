#include "tokno.h"

#include "accessibility.h"
#include "components.h"
#include "pictures.h"
#include "ttimer.h"
#include "surface.h"
#include "waylandsurface.h"
#include "xcbsurface.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <cstring>
#include <utility>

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

PixelView viewOf(QImage &image)
{
    return {reinterpret_cast<std::uint32_t *>(image.bits()), image.width(), image.height(),
            static_cast<int>(image.bytesPerLine() / 4)};
}

QString named(double factor)
{
    return QString::number(factor, 'g', QLocale::FloatingPointShortest);
}

const char *className(XVisualFormat::Class c)
{
    static const char *const names[] = {"StaticGray", "GrayScale", "StaticColor",
                                        "PseudoColor", "TrueColor", "DirectColor"};
    return c <= XVisualFormat::DirectColor ? names[c] : "unknown";
}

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
    // Qt's own size hints, which a window manager may read before the
    // exact ones replace them at the show (ExactSizeHints), then allow the
    // face's size alone: the resize increment Qt adds counts from the
    // face's size.
    setBaseSize(side);

    // Handlers bound by name, as the table gives them.
    const auto handlerNamed = [this](const char *name) -> TNotifyEvent {
        if (std::strcmp(name, "TopazClick") == 0)
            return [this](TObject *sender) { TopazClick(sender); };
        if (std::strcmp(name, "TimerTimer") == 0)
            return [this](TObject *sender) { TimerTimer(sender); };
        return {};
    };
    OnActivate = handlerNamed("TimerTimer");
    for (const Component &row : Components) {
        switch (row.type) {
        case Component::Class::TImage:
            if (row.handler)
                layers()[pictureIndex(row.name)]->OnClick = handlerNamed(row.handler);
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
    connect(this, &QWindow::screenChanged, this, &TOkno::followScale);
}

TOkno::~TOkno() = default;

void TOkno::placeCentredOn(QScreen *screen)
{
    setScreen(screen);
    followScale();
    // Qt's own position is in logical pixels, which at a fractional scale
    // cannot name every screen pixel; the platform window takes the exact
    // one. Setting Qt's marks the position as the program's own choice.
    setPosition(screen->geometry().topLeft());
    create();
    if (QPlatformWindow *platform = handle()) {
        const QRect native = screen->handle()->geometry();
        const ScreenScale scale = platformScale();
        const QPoint centred(scale.centredOn(native.width()), scale.centredOn(native.height()));
        platform->setGeometry(QRect(native.topLeft() + centred, QSize(scale.side(), scale.side())));
        if (m_sizeHints)
            m_sizeHints->state(scale.side());
    }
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
    // Every screen counts, as the window manager may move the window to any.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const double factor = screen->devicePixelRatio();
        if (!ScreenScale::accepts(factor))
            return whyScaleCannotBeShown(factor, screen);
    }
    const std::optional<XVisualFormat> visual = windowVisual(const_cast<TOkno *>(this));
    if (!visual || useOf(*visual) != XVisualUse::Unusable)
        return {};
    return QStringLiteral("the X display has no true-colour visual to show the clock in (its own is %1-bit %2)")
        .arg(visual->depth)
        .arg(QLatin1String(className(visual->visualClass)));
}

QString TOkno::whyScaleCannotBeShown(double factor, const QScreen *screen)
{
    // The screen is named where there is more than one to tell apart.
    const QString on = screen && QGuiApplication::screens().size() > 1
                           ? QStringLiteral(" on screen \"%1\"").arg(screen->name())
                           : QString();
    return QStringLiteral("cannot show the clock at scale factor %1%2: the factor must be a number from %3 to %4")
        .arg(named(factor), on, named(ScreenScale::Smallest), named(ScreenScale::Largest));
}

// The one place the window follows its screen's scale: at the start, and
// whenever the window lands on a screen of another (chosenFactor). The
// frame is made anew at that scale and the window takes the face's size
// there, where it stands.
void TOkno::followScale()
{
    const double factor = chosenFactor();
    if (!ScreenScale::accepts(factor)) {
        emit cannotGoOn(whyScaleCannotBeShown(factor, screen()));
        return;
    }
    if (!m_frame.isNull() && factor == scale().factor())
        return;
    setScale(factor);
    m_askedAbout.clear();  // sizes of another scale
    m_frame = QImage(deviceSide(), deviceSide(), QImage::Format_RGB32);
    paint(viewOf(m_frame), wholeFace());
    m_surface.reset();
    resizeToFace();
    putOnScreen(wholeFace());
}

// The rule for which monitor's scale the window takes, stated once. Qt
// puts the window on the monitor its centre lies on. The window takes that
// monitor's scale where, at that scale's size, its centre still lies on a
// monitor of that scale; elsewhere it keeps the scale it has. Without the
// second half a window across the edge of a scale-2 and a scale-1 monitor
// would grow onto the one and shrink back onto the other for good.
double TOkno::chosenFactor() const
{
    if (drawsOwnWaylandBuffers())
        return exactWaylandFactor();
    const double factor = devicePixelRatio();
    const QPlatformWindow *platform = handle();
    // Positions and monitors in screen pixels are X's alone.
    if (m_frame.isNull() || !platform || factor == scale().factor() || !ScreenScale::accepts(factor)
        || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return factor;
    const int side = ScreenScale(factor).side();
    const QPoint centre = QRect(platform->geometry().topLeft(), QSize(side, side)).center();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *s : screens) {
        if (s->handle()->geometry().contains(centre))
            return s->devicePixelRatio() == factor ? factor : scale().factor();
    }
    return factor;
}

// Natively on Wayland: the scale the compositor asks for, else its
// output's, else Qt's whole one.
double TOkno::exactWaylandFactor() const
{
    if (m_preferredScale && m_preferredScale->factor() > 0)
        return m_preferredScale->factor();
    const double output = waylandOutputScale(screen());
    return output > 0 ? output : devicePixelRatio();
}

// Qt gives positions in the window scaled by its monitor's factor, which
// is not the face's while the window keeps its scale (chosenFactor). In
// buffers of the clock's own on Wayland they are the face's logical ones.
QPointF TOkno::facePosition(QPointF position) const
{
    if (drawsOwnWaylandBuffers())
        return position;
    const double factor = devicePixelRatio();
    return factor == scale().factor() ? position : position * (factor / scale().factor());
}

ScreenScale TOkno::platformScale() const
{
    // A platform window is sized in the platform's own pixels, which are
    // screen pixels on X; a Wayland compositor scales them once more, or
    // shows the clock's own buffers at the face's logical size.
    if (drawsOwnWaylandBuffers())
        return ScreenScale(1);
    const QPlatformWindow *platform = handle();
    return ScreenScale(platform ? scale().factor() / platform->devicePixelRatio() : scale().factor());
}

void TOkno::resizeToFace()
{
    QPlatformWindow *platform = handle();
    if (!platform)
        return;
    const int side = platformScale().side();
    // The size hints first, or a window manager would hold it to the old.
    platform->propagateSizeHints();
    if (m_sizeHints)
        m_sizeHints->state(side);
    if (platform->geometry().size() == QSize(side, side))
        return;
    // The size alone: where the window stands is the window manager's, and
    // a position read now may already be stale.
    if (!resizeXWindow(this, side))
        platform->setGeometry(QRect(platform->geometry().topLeft(), QSize(side, side)));
    m_awaitingAnswer = true;
}

void TOkno::moveEvent(QMoveEvent *)
{
    // Moved on across a monitor's edge while it kept its scale.
    followScale();
}

void TOkno::resizeEvent(QResizeEvent *)
{
    // Resized by another program: asked once to take the face's size again,
    // once for each size, and never in answer to the answer to its own
    // request. So a window manager that insists (a tiling one), even one
    // that grants the request and then takes it back, or one that answers
    // each request with a size of its own, is asked once; the face stays
    // drawn at its own size, from the top-left corner.
    const QPlatformWindow *platform = handle();
    if (!platform)
        return;
    const int side = platformScale().side();
    const QSize size = platform->geometry().size();
    const bool answer = std::exchange(m_awaitingAnswer, false);
    if (size == QSize(side, side) || answer || m_askedAbout.contains(size))
        return;
    m_askedAbout.append(size);
    resizeToFace();
}

void TOkno::putOnScreen(const Region &device)
{
    if (!isExposed()) {
        m_surface.reset();  // copied whole when shown again
        return;
    }
    if (!m_surface)
        m_surface = Surface::create(this, scale());
    m_surface->copy(m_frame, device);
}

void TOkno::surfaceCreated()
{
    // Any client may destroy another's window. Qt would go on with a window
    // that no longer exists, and the clock would run on unseen for good; so
    // it ends, as it does when its display goes away.
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        const auto id = static_cast<xcb_window_t>(winId());
        m_destroyWatch = std::make_unique<XEventWatch>(XCB_DESTROY_NOTIFY, [this, id](const void *event) {
            if (static_cast<const xcb_destroy_notify_event_t *>(event)->window != id)
                return false;
            emit cannotGoOn(QStringLiteral("the clock's window was destroyed by another program"));
            return true;
        });
    }
    m_sizeHints = ExactSizeHints::create(this);
    m_preferredScale = WaylandPreferredScale::create(this, [this] { followScale(); });
}

void TOkno::surfaceAboutToBeDestroyed()
{
    // The surfaces name the platform window; a new one gets new ones.
    m_destroyWatch.reset();
    m_sizeHints.reset();
    m_surface.reset();
    m_preferredScale.reset();
}

void TOkno::TimerTimer(TObject *)
{
    const Region moved = moveHands();
    paint(viewOf(m_frame), moved);
    putOnScreen(moved);
    announceTimeShown(this);
}

void TOkno::TopazClick(TObject *)
{
    if (Okno)
        Okno->close();
}

QAccessibleInterface *TOkno::accessibleRoot() const
{
    return QAccessible::queryAccessibleInterface(const_cast<TOkno *>(this));
}

void TOkno::showEvent(QShowEvent *event)
{
    windowShown();
    QWindow::showEvent(event);
}

bool TOkno::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        windowActivated();
        return QWindow::event(event);  // which tells an assistive technology
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceCreated)
            surfaceCreated();
        else
            surfaceAboutToBeDestroyed();
        return QWindow::event(event);
    default:
        return QWindow::event(event);
    }
}

void TOkno::exposeEvent(QExposeEvent *event)
{
    if (!isExposed())
        return;
    // A window manager may have moved the window to another scale while it
    // was hidden.
    followScale();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    // In Qt's scale, which may not be the face's (chosenFactor).
    const QRegion exposed = devicePixelRatio() == scale().factor() ? event->region() : QRegion();
    QT_WARNING_POP
    Region uncovered;
    for (const QRect &r : exposed)
        uncovered.add(scale().reach({r.x(), r.y(), r.width(), r.height()}).intersected({0, 0, deviceSide(), deviceSide()}));
    putOnScreen(exposed.isEmpty() ? wholeFace() : uncovered);
}

void TOkno::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = facePosition(event->position());
    mousePress(buttonOf(event->button()), scale().pixelUnder(at.x()), scale().pixelUnder(at.y()));
    event->accept();
}

void TOkno::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = facePosition(event->position());
    mouseRelease(buttonOf(event->button()), scale().pixelUnder(at.x()), scale().pixelUnder(at.y()));
    event->accept();
}
