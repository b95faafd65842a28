#include "platformwindow.h"

#include <QScreen>
#include <QWindow>
// Qt's platform interface: the buffer scale and a window's geometry in the
// platform's own pixels have no public interface in Qt 6.4.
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

QRect platformScreenGeometry(const QScreen *screen)
{
    return screen->handle()->geometry();
}
