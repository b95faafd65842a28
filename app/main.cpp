// Tavrel: a desktop analog clock whose hands are cut gemstones.

#include "accessibility.h"
#include "failure.h"
#include "pictures.h"
#include "standardstreams.h"
#include "startuphold.h"
#include "tokno.h"

#include <QGuiApplication>

#include <cstring>
#include <memory>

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

// Qt's -geometry and -qwindowgeometry would place the first window shown,
// over the centring. They are taken out before Qt reads the command line;
// -platform and -display, which only choose the display, stay.
void dropWindowGeometryOptions(int &argc, char *argv[])
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        if (option[0] == '-' && option[1] == '-')
            ++option;  // Qt reads --name as -name
        if ((std::strcmp(option, "-geometry") == 0 || std::strcmp(option, "-qwindowgeometry") == 0) && i + 1 < argc) {
            ++i;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;
}

} // namespace

int main(int argc, char *argv[])
{
    openStandardStreams();
    preferXUnderWayland(argc, argv);
    sendPixelsOverTheSocket();
    holdStartupOutput(argc, argv);
    dropWindowGeometryOptions(argc, argv);
    QGuiApplication app(argc, argv);
    if (const QString why = whyNoScreen(); !why.isEmpty())
        fail(why);
    QGuiApplication::setWindowIcon(Pictures::windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVREL_APP_ID));

    installClockAccessibility();
    auto window = std::make_unique<TOkno>();
    Okno = window.get();
    QObject::connect(window.get(), &TOkno::cannotGoOn, fail);

    // Centred on the whole primary screen, before the window is shown, so
    // it is never seen anywhere else.
    window->placeCentredOn(QGuiApplication::primaryScreen());
    if (const QString why = window->whyFaceCannotBeShown(); !why.isEmpty())
        fail(why);
    window->show();
    window->requestActivate();
    passOnStartupOutput();
    // Qt's accessibility bridge starts here. It asks the session bus whether
    // an assistive technology is on, and joins the accessibility bus only
    // if one is.
    return QGuiApplication::exec();
}
