#pragma once

// Input shared by the Linux and the Windows build's end-to-end tests.

#include <QPoint>
#include <QString>

namespace e2e {

// Topaz's box starts here; a left click in its middle closes the clock.
inline const QPoint TopazOrigin(205, 7);
inline const QString ClickTopaz = QStringLiteral("at 224,26; click 1");
// The window manager's close key.
inline const QString AltF4 = QStringLiteral("press alt; key F4; release alt");

// The gestures and close requests that end the clock, as rows of the
// current QTest data table, whose columns this adds: "gesture", a
// Clock::gesture script or "wmctrl" for a taskbar's close request, and
// "transparentPoint", a point of Topaz's box whose pixel must be clear, or
// (-1, -1).
void addClosingGestureRows();

} // namespace e2e
