#include "gestures.h"

#include <QTest>

namespace e2e {

void addClosingGestureRows()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QPoint>("transparentPoint");

    const QPoint none(-1, -1);
    QTest::newRow("left click on the topaz") << ClickTopaz << none;
    // The box, not the picture, takes the click.
    QTest::newRow("transparent top-left corner") << QStringLiteral("at 206,8; click 1") << QPoint(206, 8);
    QTest::newRow("transparent top-right corner") << QStringLiteral("at 241,8; click 1") << QPoint(241, 8);
    QTest::newRow("transparent bottom-left corner, no gem over it")
        << QStringLiteral("at 206,43; click 1") << QPoint(206, 43);
    QTest::newRow("transparent bottom-right corner") << QStringLiteral("at 241,43; click 1") << QPoint(241, 43);
    QTest::newRow("press on the topaz, wander off and back, release on it")
        << QStringLiteral("at 224,26; down 1; at 125,175; at 30,230; at 230,30; up 1") << none;
    // Alt held, then F4, as people type it: mutter takes no Alt+F4 whose
    // keys go down and up within a few milliseconds of each other.
    QTest::newRow("alt+F4 through the window manager") << AltF4 << none;
    QTest::newRow("close request from a taskbar (wmctrl -c)") << QStringLiteral("wmctrl") << none;
}

} // namespace e2e
