// Tavrel: a desktop analog clock whose hands are cut gemstones.

#include "pictures.h"
#include "residentset.h"
#include "startupfailure.h"
#include "tokno.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

bool platformChosen(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

// In a Wayland session the compositor places windows itself; only on X can
// the clock centre its own window. So prefer X through XWayland, and fall
// back to Wayland (Qt tries the list in order) when no X display answers.
void preferXUnderWayland(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || platformChosen(argc, argv))
        return;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "wayland" : "xcb;wayland");
}

// A tick sends the X server about 4 KB of pixels. Through shared memory Qt
// would wait for the server's completion before the next paint: a round
// trip that wakes the process twice more each second. The user's own
// setting wins.
void sendPixelsOverTheSocket()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

// How long start-up's pages stay resident after the window is shown.
constexpr int StartUpPagesKept = 3000;  // milliseconds

} // namespace

int main(int argc, char *argv[])
{
    preferXUnderWayland(argc, argv);
    sendPixelsOverTheSocket();
    holdStartupMessages();
    QGuiApplication app(argc, argv);
    passOnStartupMessages();
    QGuiApplication::setWindowIcon(Pictures::windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVREL_APP_ID));

    auto window = std::make_unique<TOkno>();
    Okno = window.get();

    // Centred on the whole primary screen, before the window is shown, so
    // it is never seen anywhere else.
    window->placeCentredOn(QGuiApplication::primaryScreen());
    if (const QString why = window->whyFaceCannotBeShown(); !why.isEmpty()) {
        std::fprintf(stderr, "tavrel: %s\n", qPrintable(why));
        return 1;
    }
    window->show();
    window->requestActivate();
    // Once the first frames are out, only the ticks' working set stays.
    QTimer::singleShot(StartUpPagesKept, &app, dropStartUpPages);
    // QGuiApplication::exec() would first start the accessibility bridge:
    // a session-bus connection and a thread of its own, for a window that
    // has nothing to read out.
    return QCoreApplication::exec();
}
