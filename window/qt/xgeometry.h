#pragma once

// The clock's window and the monitors on the X server, asked of the server
// through the connection Qt holds (QNativeInterface::QX11Application): Qt's
// own geometry may be some events behind, and its monitors are in logical
// pixels. Each answers nothing (or false) when the window is not on X.

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>

class QScreen;
class QWindow;
struct xcb_connection_t;
struct xcb_screen_t;

// Qt's connection to the X server; null on any other platform.
xcb_connection_t *x11Connection();
// The X screen the window is on (before it exists, the display's default).
const xcb_screen_t *xScreenOf(xcb_connection_t *connection, QWindow *window);

// The window's geometry on the X screen.
std::optional<QRect> xWindowGeometry(QWindow *window);
// Where the window's top-left corner is on the X screen (under a window
// manager's frame Qt may know only the frame's offset).
std::optional<QPoint> xWindowOrigin(QWindow *window);
// A monitor's rectangle on the X screen, in screen pixels, as RandR names
// it to Qt.
std::optional<QRect> xMonitorGeometry(const QScreen *screen);

// Resizes the window to `side` screen pixels, leaving where it stands to
// the server and the window manager.
bool resizeXWindow(QWindow *window, int side);
// Puts the window at `geometry`, in screen pixels.
bool placeXWindow(QWindow *window, const QRect &geometry);
