/*
 * Reads and sets, through the handle() of a window or screen, what Qt's platform plugin holds,
 * with no conversion to logical pixels. Each call looks the handle up afresh and keeps nothing, as
 * a window's handle exists only while its platform window does. Without one, the window getters
 * fall back to an empty or neutral value and the setters do nothing.
 */
#include "platformwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
// Qt's platform interface: the buffer scale, a window's geometry in the
// platform's own pixels and the Wayland objects have no public interface
// in Qt 6.4.
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

QRect platformGeometry(const QWindow *window)
{
    const QPlatformWindow *platform = window->handle();
    return platform ? platform->geometry() : QRect();
}

void setPlatformGeometry(QWindow *window, const QRect &geometry)
{
    if (QPlatformWindow *platform = window->handle())
        platform->setGeometry(geometry);
}

void propagatePlatformSizeHints(QWindow *window)
{
    if (QPlatformWindow *platform = window->handle())
        platform->propagateSizeHints();
}

double platformPixelRatio(const QWindow *window)
{
    const QPlatformWindow *platform = window->handle();
    return platform ? platform->devicePixelRatio() : 1;
}

// Unlike the window functions, this needs a live screen: there is no fallback value.
QRect platformScreenGeometry(const QScreen *screen)
{
    return screen->handle()->geometry();
}

void *platformResource(const char *name)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForIntegration(name) : nullptr;
}

void *platformWindowResource(const char *name, QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native && window->handle() ? native->nativeResourceForWindow(name, window) : nullptr;
}
