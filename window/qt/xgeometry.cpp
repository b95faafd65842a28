/*
 * Asks the X server where the window and monitors are, and moves or resizes the window, all over
 * Qt's own connection. The queries wait for replies and give up with an empty result if one is
 * missing; the two configure functions queue a request, flush it and return without waiting. Their
 * true therefore means the request was sent, not that the window has the new geometry. Coordinates
 * are screen pixels relative to the root window.
 */
#include "xgeometry.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb allocates replies with malloc and leaves freeing to the caller. A failed request gives null,
// which this holds without calling free.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *r)
{
    return Reply<T>(r, std::free);
}

} // namespace

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

namespace {

// The server's setup; none once the connection has broken, and the clock
// is about to end.
const xcb_setup_t *setupOf(xcb_connection_t *c)
{
    return xcb_connection_has_error(c) ? nullptr : xcb_get_setup(c);
}

} // namespace

const xcb_screen_t *xScreenOf(xcb_connection_t *c, QWindow *window)
{
    // Zero stands for no root known, either because the window has no handle yet or because the
    // geometry request failed; both fall back to the display's screen number.
    xcb_window_t root = 0;
    if (window->handle()) {
        if (const auto geometry = reply(xcb_get_geometry_reply(
                c, xcb_get_geometry(c, static_cast<xcb_window_t>(window->winId())), nullptr)))
            root = geometry->root;
    }
    // Not yet created: the screen of the display's name, as Qt takes it.
    int number = 0;
    if (!root) {
        char *host = nullptr;
        int display = 0;
        // A null name makes xcb read the DISPLAY variable: ":0.1" gives number 1. The host string
        // is allocated only when parsing succeeds, so it is freed only then.
        if (xcb_parse_display(nullptr, &host, &display, &number))
            std::free(host);
    }
    const xcb_setup_t *setup = setupOf(c);
    if (!setup)
        return nullptr;
    int index = 0;
    // A known root identifies the screen by itself; otherwise the position in the setup's list is
    // compared with the number.
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it), ++index)
        if (root ? it.data->root == root : index == number)
            return it.data;
    return nullptr;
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
    // The position in a geometry reply is relative to the parent, which may be a window manager's
    // frame. Translating the window's own (0, 0) to the root gives the real place on the screen.
    const xcb_translate_coordinates_cookie_t origin = xcb_translate_coordinates(c, id, screen->root, 0, 0);
    const auto sized = reply(xcb_get_geometry_reply(c, size, nullptr));
    const auto placed = reply(xcb_translate_coordinates_reply(c, origin, nullptr));
    if (!sized || !placed)
        return std::nullopt;
    return QRect(placed->dst_x, placed->dst_y, sized->width, sized->height);
}

std::optional<QPoint> xWindowOrigin(QWindow *window)
{
    const std::optional<QRect> geometry = xWindowGeometry(window);
    return geometry ? std::optional<QPoint>(geometry->topLeft()) : std::nullopt;
}

std::optional<QRect> xMonitorGeometry(const QScreen *screen)
{
    xcb_connection_t *c = x11Connection();
    const xcb_setup_t *setup = c ? setupOf(c) : nullptr;
    if (!setup)
        return std::nullopt;
    // Monitors are asked for on the first X screen's root only.
    const xcb_screen_t *root = xcb_setup_roots_iterator(setup).data;
    // The 1 restricts the answer to active monitors.
    const auto monitors = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root->root, 1), nullptr));
    if (!monitors)
        return std::nullopt;
    // Qt names each screen by its monitor; one of each needs no name.
    const int count = xcb_randr_get_monitors_monitors_length(monitors.get());
    const QByteArray name = screen->name().toUtf8();
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t *m = it.data;
        // The monitor's name comes as an atom, so each one looked at costs a further round trip.
        const auto atom = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr));
        const bool named = atom
                           && QByteArray(xcb_get_atom_name_name(atom.get()), xcb_get_atom_name_name_length(atom.get()))
                                  == name;
        // With one monitor and one Qt screen the pair is certain even if the names differ. With
        // more, a name that matches nothing gives no result.
        if (named || (count == 1 && QGuiApplication::screens().size() == 1))
            return QRect(m->x, m->y, m->width, m->height);
    }
    return std::nullopt;
}

bool resizeXWindow(QWindow *window, int side)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->handle())
        return false;
    // Values are read in the order of the mask's bits, lowest first: width, then height.
    const std::uint32_t size[] = {std::uint32_t(side), std::uint32_t(side)};
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(c);
    return true;
}

bool placeXWindow(QWindow *window, const QRect &geometry)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->handle())
        return false;
    // x, y, width, height is the order the mask's bits demand. A negative coordinate survives the
    // cast: -10 becomes 4294967286, whose low 16 bits the server reads as -10 again.
    const std::uint32_t values[] = {std::uint32_t(geometry.x()), std::uint32_t(geometry.y()),
                                    std::uint32_t(geometry.width()), std::uint32_t(geometry.height())};
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
    return true;
}
