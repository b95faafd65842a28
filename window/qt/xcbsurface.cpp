#include "xcbsurface.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace {

xcb_connection_t *connectionOf(void *c)
{
    return static_cast<xcb_connection_t *>(c);
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The X screen whose root window the window's screen has.
const xcb_screen_t *xScreenOf(xcb_connection_t *c, QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    const auto root = static_cast<xcb_window_t>(
        reinterpret_cast<quintptr>(native->nativeResourceForScreen("rootwindow", window->screen())));
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == root || root == 0)
            return it.data;
    return nullptr;
}

XVisualFormat formatOf(const xcb_setup_t *setup, std::uint8_t depth, const xcb_visualtype_t &v)
{
    XVisualFormat f;
    f.id = v.visual_id;
    f.visualClass = static_cast<XVisualFormat::Class>(v._class);
    f.depth = depth;
    f.redMask = v.red_mask;
    f.greenMask = v.green_mask;
    f.blueMask = v.blue_mask;
    f.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    f.bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            f.bitsPerPixel = it.data->bits_per_pixel;
            f.scanlinePad = it.data->scanline_pad;
        }
    }
    return f;
}

std::vector<XVisualFormat> visualsOf(const xcb_setup_t *setup, const xcb_screen_t *screen)
{
    std::vector<XVisualFormat> visuals;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            XVisualFormat f = formatOf(setup, d.data->depth, *v.data);
            if (f.id == screen->root_visual)
                visuals.insert(visuals.begin(), f);
            else
                visuals.push_back(f);
        }
    }
    return visuals;
}

} // namespace

XVisualUse useOf(const XVisualFormat &v)
{
    // Qt paints true colour of these depths only; colour maps and fewer
    // bits have no image format of its own.
    const bool qtPaints = v.visualClass == XVisualFormat::TrueColor
                          && (v.depth == 15 || v.depth == 16 || v.depth == 24 || v.depth == 30 || v.depth == 32)
                          && v.bitsPerPixel != 0;
    if (!qtPaints)
        return XVisualUse::Unusable;
    // The compositor's words unchanged: red, green and blue bytes in that
    // order from the top, 32 bits a pixel, least significant byte first.
    const bool ownWords = (v.depth == 24 || v.depth == 32) && v.bitsPerPixel == 32 && v.scanlinePad == 32
                          && v.lsbFirst && v.redMask == 0xff0000 && v.greenMask == 0xff00 && v.blueMask == 0xff;
    return ownWords ? XVisualUse::OwnPixels : XVisualUse::BackingStore;
}

std::vector<XVisualFormat> screenVisuals(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return {};
    const xcb_screen_t *screen = xScreenOf(c, window);
    return screen ? visualsOf(xcb_get_setup(c), screen) : std::vector<XVisualFormat>();
}

std::optional<XVisualFormat> windowVisual(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->handle())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes)
        return std::nullopt;
    const xcb_visualid_t visual = attributes->visual;
    std::free(attributes);
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        for (const XVisualFormat &f : visualsOf(xcb_get_setup(c), it.data))
            if (f.id == visual)
                return f;
    return std::nullopt;
}

std::unique_ptr<XcbSurface> XcbSurface::create(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return nullptr;
    const std::optional<XVisualFormat> visual = windowVisual(window);
    if (!visual || useOf(*visual) != XVisualUse::OwnPixels)
        return nullptr;

    std::unique_ptr<XcbSurface> surface(new XcbSurface);
    surface->m_connection = c;
    surface->m_window = static_cast<xcb_window_t>(window->winId());
    surface->m_depth = visual->depth;
    surface->m_gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, surface->m_gc, surface->m_window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    surface->m_maxRequestBytes = std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    return surface;
}

XcbSurface::~XcbSurface()
{
    xcb_free_gc(connectionOf(m_connection), m_gc);
}

void XcbSurface::put(const QImage &frame, const Region &region)
{
    xcb_connection_t *c = connectionOf(m_connection);
    const auto *pixels = reinterpret_cast<const std::uint32_t *>(frame.constBits());
    const int stride = int(frame.bytesPerLine() / 4);
    for (const Rect &r : region.rects()) {
        const std::size_t rowBytes = std::size_t(r.width) * 4;
        const int rowsPerRequest = std::max(1, int(m_maxRequestBytes / rowBytes));
        for (int y = r.y; y < r.bottom(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, r.bottom() - y);
            const std::uint32_t *data = pixels + std::size_t(y) * stride + r.x;
            if (r.width != stride) {  // rows of the frame are not contiguous
                m_rows.resize(std::size_t(r.width) * rows);
                for (int i = 0; i < rows; ++i)
                    std::copy_n(data + std::size_t(i) * stride, r.width, m_rows.data() + std::size_t(i) * r.width);
                data = m_rows.data();
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(r.width), std::uint16_t(rows),
                          std::int16_t(r.x), std::int16_t(y), 0, m_depth, std::uint32_t(rowBytes * rows),
                          reinterpret_cast<const std::uint8_t *>(data));
        }
    }
    xcb_flush(c);
}

bool resizeXWindow(QWindow *window, int side)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->handle())
        return false;
    const std::uint32_t size[] = {std::uint32_t(side), std::uint32_t(side)};
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(c);
    return true;
}

namespace {

// WM_SIZE_HINTS as ICCCM lays it out: eighteen 32-bit fields.
using SizeHints = std::array<std::uint32_t, 18>;
enum SizeHintField { Flags, X, Y, Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight, WinGravity = 17 };
enum SizeHintFlag : std::uint32_t {
    UserPosition = 1, UserSize = 2, MinSize = 16, MaxSize = 32, Gravity = 512
};

SizeHints exactHints(QPoint position, int side)
{
    SizeHints hints{};
    // The position is the clock's own choice (it centres itself), as Qt
    // says too; static gravity, as it names the window itself.
    hints[Flags] = UserPosition | UserSize | MinSize | MaxSize | Gravity;
    hints[X] = std::uint32_t(position.x());
    hints[Y] = std::uint32_t(position.y());
    hints[Width] = hints[Height] = hints[MinWidth] = hints[MinHeight] = hints[MaxWidth] = hints[MaxHeight] =
        std::uint32_t(side);
    hints[WinGravity] = XCB_GRAVITY_STATIC;
    return hints;
}

// The same size hints, whatever position they name.
bool sameSize(SizeHints a, SizeHints b)
{
    a[X] = a[Y] = b[X] = b[Y] = 0;
    return a == b;
}

} // namespace

XEventWatch::XEventWatch(std::uint8_t eventType, std::function<bool(const void *)> seen)
    : m_eventType(eventType)
    , m_seen(std::move(seen))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XEventWatch::~XEventWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XEventWatch::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    return (event->response_type & 0x7f) == m_eventType && m_seen(event);
}

std::unique_ptr<ExactSizeHints> ExactSizeHints::create(QWindow *window)
{
    if (!x11Connection() || !window->handle())
        return nullptr;
    std::unique_ptr<ExactSizeHints> hints(new ExactSizeHints);
    hints->m_window = window;
    hints->m_id = static_cast<xcb_window_t>(window->winId());
    // Told whenever the hints change, by Qt or by the clock; Qt follows
    // its properties too.
    hints->m_watch = std::make_unique<XEventWatch>(XCB_PROPERTY_NOTIFY, [h = hints.get()](const void *event) {
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == h->m_id && notify->atom == XCB_ATOM_WM_NORMAL_HINTS)
            h->restateIfChanged();
        return false;
    });
    return hints;
}

ExactSizeHints::~ExactSizeHints() = default;

void ExactSizeHints::state(int side, QPoint position)
{
    m_side = side;
    m_position = position;
    restateIfChanged();
}

void ExactSizeHints::restateIfChanged()
{
    xcb_connection_t *c = x11Connection();
    if (m_side <= 0 || !c)
        return;
    const SizeHints wanted = exactHints(m_position, m_side);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, wanted.size()),
        nullptr);
    SizeHints stated{};
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == int(sizeof stated))
        std::copy_n(static_cast<const std::uint32_t *>(xcb_get_property_value(reply)), stated.size(), stated.begin());
    std::free(reply);
    if (sameSize(stated, wanted))
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        std::uint32_t(wanted.size()), wanted.data());
    xcb_flush(c);
}

std::optional<QPoint> xWindowOrigin(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    const xcb_screen_t *screen = c && window->handle() ? xScreenOf(c, window) : nullptr;
    if (!screen)
        return std::nullopt;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(window->winId()), screen->root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint origin(reply->dst_x, reply->dst_y);
    std::free(reply);
    return origin;
}

std::optional<QRect> xWindowGeometry(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    const xcb_screen_t *screen = c && window->handle() ? xScreenOf(c, window) : nullptr;
    if (!screen)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Both asked at once: one round trip.
    const xcb_get_geometry_cookie_t size = xcb_get_geometry(c, id);
    const xcb_translate_coordinates_cookie_t origin = xcb_translate_coordinates(c, id, screen->root, 0, 0);
    xcb_get_geometry_reply_t *sized = xcb_get_geometry_reply(c, size, nullptr);
    xcb_translate_coordinates_reply_t *placed = xcb_translate_coordinates_reply(c, origin, nullptr);
    std::optional<QRect> geometry;
    if (sized && placed)
        geometry = QRect(placed->dst_x, placed->dst_y, sized->width, sized->height);
    std::free(sized);
    std::free(placed);
    return geometry;
}
