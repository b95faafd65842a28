#include "tokno.h"

#include "accessibility.h"
#include "components.h"
#include "pictures.h"
#include "platformwindow.h"
#include "surface.h"
#include "ttimer.h"
#include "waylandsurface.h"
#include "xeventwatch.h"
#include "xgeometry.h"
#include "xsizehints.h"
#include "xvisuals.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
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
    // face's size. On X they follow the face's side (keepQtSizeHintsAt).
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
    place(PlacementCause::ScaleChange);
    // Moved by the window manager onto a monitor of another scale.
    connect(this, &QWindow::screenChanged, this, [this] { place(PlacementCause::ScaleChange); });
}

TOkno::~TOkno() = default;

void TOkno::placeCentredOn(QScreen *screen)
{
    setScreen(screen);
    // At that screen's scale before the platform window exists, which at a
    // factor the face cannot be drawn at never comes to be.
    place(PlacementCause::ScaleChange);
    // Qt's own position is in logical pixels, which at a fractional scale
    // cannot name every screen pixel; the platform window takes the exact
    // one. Setting Qt's marks the position as the program's own choice.
    setPosition(screen->geometry().topLeft());
    create();
    place(PlacementCause::FirstPlacement);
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

// What the window stands on, for the placement rules: its geometry as the
// X server has it now (Qt's may be some events behind), in screen pixels,
// and every monitor, the window's own first.
PlacementEvent TOkno::placementEvent(PlacementCause cause) const
{
    PlacementEvent event;
    event.cause = cause;
    // Natively on Wayland in buffers of its own, the exact scale.
    event.platformFactor = drawsOwnWaylandBuffers() ? exactWaylandFactor() : devicePixelRatio();
    event.currentFactor = m_frame.isNull() ? 0 : scale().factor();
    if (!handle()) {
        // Not yet created: the scale of the screen it will be made on.
        event.platformChoosesScale = true;
        return event;
    }
    // Positions and monitors in screen pixels are X's alone.
    auto *self = const_cast<TOkno *>(this);
    const bool onX = x11Connection() != nullptr;
    event.platformChoosesScale = !onX;
    const QRect window = onX ? xWindowGeometry(self).value_or(QRect()) : platformGeometry(this);
    event.window = {window.x(), window.y(), window.width(), window.height()};
    QList<QScreen *> screens = QGuiApplication::screens();
    screens.move(std::max<qsizetype>(0, screens.indexOf(screen())), 0);
    for (const QScreen *s : std::as_const(screens)) {
        const QRect native = onX ? xMonitorGeometry(s).value_or(QRect()) : platformScreenGeometry(s);
        event.monitors.push_back({{native.x(), native.y(), native.width(), native.height()}, s->devicePixelRatio()});
    }
    return event;
}

// The one place the window follows the placement rules (WindowPlacement):
// at the start, when it lands on a monitor of another scale, when it is
// moved and when another program resizes it. A new scale makes the frame
// anew; the size hints are written once, with the final size, before the
// one request that the decision asks for.
void TOkno::place(PlacementCause cause)
{
    const PlacementEvent event = placementEvent(cause);
    const Placement decided = m_placement.decide(event);
    if (!ScreenScale::accepts(decided.factor)) {
        emit cannotGoOn(whyScaleCannotBeShown(decided.factor, screen()));
        return;
    }
    const bool newScale = m_frame.isNull() || decided.factor != scale().factor();
    if (newScale) {
        setScale(decided.factor);
        m_frame = QImage(deviceSide(), deviceSide(), QImage::Format_RGB32);
        paint(viewOf(m_frame), wholeFace());
        m_surface.reset();
    }
    if (handle() && (newScale || decided.sendSize)) {
        const int side = platformScale().side();
        const QRect target(decided.target.x, decided.target.y, side, side);
        // The size hints before a request, or a window manager would hold
        // the window to the old.
        if (m_sizeHints)
            m_sizeHints->state(side, target.topLeft());
        else
            propagatePlatformSizeHints(this);
        // The platform window takes exact screen pixels, which Qt's own
        // logical geometry cannot name at a fractional scale.
        if (decided.sendPosition && !placeXWindow(this, target))
            setPlatformGeometry(this, target);
        else if (decided.sendSize && !decided.sendPosition && !resizeXWindow(this, side))
            setPlatformGeometry(this, QRect(platformGeometry(this).topLeft(), target.size()));
    }
    if (m_sizeHints)
        keepQtSizeHintsAt(platformScale().side());
    // Held at another size (tiled), the face lies centred in the window.
    const bool newSize = event.window.width != m_windowWidth || event.window.height != m_windowHeight;
    m_windowWidth = event.window.width;
    m_windowHeight = event.window.height;
    if (m_surface)
        m_surface->setWindowSize(m_windowWidth, m_windowHeight);
    if (newScale)
        putOnScreen(wholeFace());
    else if (newSize)
        putOnScreen(Region());  // the surface copies what a new size needs
}

// Qt writes size hints of its own whenever the window lands on a monitor of
// another scale, from the window's logical sizes times that monitor's
// factor, which is not the face's while the window keeps its scale; the
// exact ones replace them, but a window manager may take the size first.
// Kept at the logical size that comes nearest the face's side at Qt's
// factor, they ask for no other size meanwhile.
void TOkno::keepQtSizeHintsAt(int side)
{
    const double factor = devicePixelRatio();
    const auto native = [factor](int logical) { return qRound(logical * factor); };
    int logical = qRound(side / factor);
    for (int nearby : {logical - 1, logical + 1}) {
        if (std::abs(native(nearby) - side) < std::abs(native(logical) - side))
            logical = nearby;
    }
    const QSize size(logical, logical);
    if (minimumSize() == size && maximumSize() == size && baseSize() == size)
        return;
    // Never a least size above the largest on the way.
    if (size.width() > maximumSize().width())
        setMaximumSize(size);
    setMinimumSize(size);
    setMaximumSize(size);
    setBaseSize(size);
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
// is not the face's while the window keeps its scale (WindowPlacement). In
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
    return ScreenScale(scale().factor() / platformPixelRatio(this));
}

void TOkno::moveEvent(QMoveEvent *)
{
    place(PlacementCause::Move);
}

void TOkno::resizeEvent(QResizeEvent *)
{
    // Resized by another program, or Qt telling of its own scale: the
    // face stays drawn at its own size, centred in whatever the window
    // manager grants.
    place(PlacementCause::ForeignResize);
}

void TOkno::putOnScreen(const Region &device)
{
    if (!isExposed()) {
        m_surface.reset();  // copied whole when shown again
        return;
    }
    if (!m_surface) {
        m_surface = Surface::create(this, scale());
        m_surface->setWindowSize(m_windowWidth, m_windowHeight);
    }
    m_surface->copy(m_frame, device);
    // Where the face lies in the window, told the accessible boxes too.
    const QPoint origin(m_surface->originX(), m_surface->originY());
    if (origin != m_faceOrigin) {
        m_faceOrigin = origin;
        setProperty(FaceOrigin, origin);
    }
}

void TOkno::surfaceCreated()
{
    // Any client may destroy another's window. Qt would go on with a window
    // that no longer exists, and the clock would run on unseen for good; so
    // it ends, as it does when its display goes away.
    if (x11Connection()) {
        const auto id = static_cast<xcb_window_t>(winId());
        m_destroyWatch = std::make_unique<XEventWatch>(XCB_DESTROY_NOTIFY, [this, id](const void *event) {
            if (static_cast<const xcb_destroy_notify_event_t *>(event)->window != id)
                return false;
            emit cannotGoOn(QStringLiteral("the clock's window was destroyed by another program"));
            return true;
        });
    }
    m_sizeHints = ExactSizeHints::create(this);
    m_preferredScale = WaylandPreferredScale::create(this, [this] { place(PlacementCause::ScaleChange); });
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
    case QEvent::FocusIn: {
        windowActivated();
        const bool handled = QWindow::event(event);  // which tells an assistive technology
        tellReaderFocus(this);                      // and then which part has the focus
        return handled;
    }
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
    place(PlacementCause::ScaleChange);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    // In Qt's scale, which may not be the face's (WindowPlacement).
    const bool faceFillsWindow = !m_surface || !m_surface->showsGround();
    const QRegion exposed = devicePixelRatio() == scale().factor() && faceFillsWindow ? event->region() : QRegion();
    QT_WARNING_POP
    // In a window of another size: all of it again, the ground too.
    if (!faceFillsWindow)
        m_surface.reset();
    Region uncovered;
    for (const QRect &r : exposed)
        uncovered.add(scale().reach({r.x(), r.y(), r.width(), r.height()}).intersected({0, 0, deviceSide(), deviceSide()}));
    putOnScreen(exposed.isEmpty() ? wholeFace() : uncovered);
}

// The face's device pixel under a position Qt gives in the window.
QPoint TOkno::facePixelUnder(QPointF position) const
{
    const QPointF at = facePosition(position);
    return QPoint(scale().pixelUnder(at.x()), scale().pixelUnder(at.y())) - m_faceOrigin;
}

void TOkno::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = facePixelUnder(event->position());
    mousePress(buttonOf(event->button()), at.x(), at.y());
    event->accept();
}

void TOkno::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = facePixelUnder(event->position());
    mouseRelease(buttonOf(event->button()), at.x(), at.y());
    event->accept();
}

void TOkno::keyPressEvent(QKeyEvent *event)
{
    if (!screenReaderKey(event))
        event->ignore();
}

// Keys reach the clock only while an assistive technology is on, for a
// user who cannot see the Topaz: Tab and Shift+Tab move between the face
// and Close, and Return, Enter or space on Close close the clock as a click
// on the Topaz does. With none on, keys do nothing.
bool TOkno::screenReaderKey(const QKeyEvent *event)
{
    if (!QAccessible::isActive())
        return false;
    switch (event->key()) {
    case Qt::Key_Tab:
        return moveReaderFocus(this, 1);
    case Qt::Key_Backtab:
        return moveReaderFocus(this, -1);
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (event->isAutoRepeat() || !readerFocusIsOnClose(this) || !Topaz.OnClick)
            return false;
        Topaz.OnClick(&Topaz);
        return true;
    default:
        return false;
    }
}
