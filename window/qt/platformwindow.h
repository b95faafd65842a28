#pragma once

// What only Qt's platform window tells or takes, for the clock's window
// where it is not on X (where xgeometry.h asks the server): its geometry
// and size hints in the platform's own pixels, and the platform's own
// pixel ratio, a Wayland output's buffer scale, and the Wayland display
// and surface, which no public interface of Qt 6.4 gives.

#include <QRect>

class QScreen;
class QWindow;

// In the platform's pixels; empty before the window is created.
QRect platformGeometry(const QWindow *window);
void setPlatformGeometry(QWindow *window, const QRect &geometry);
void propagatePlatformSizeHints(QWindow *window);
// The platform's pixels to one of the screen's: the buffer scale on
// Wayland, 1 on X; 1 before the window is created.
double platformPixelRatio(const QWindow *window);
// The screen in the platform's pixels.
QRect platformScreenGeometry(const QScreen *screen);
// The platform's own objects by Qt's names for them ("display" on Wayland;
// "surface" of a window); null where the platform has none.
void *platformResource(const char *name);
void *platformWindowResource(const char *name, QWindow *window);
