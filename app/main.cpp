// Tavrel: a desktop analog clock whose hands are cut gemstones.

#include "accessibility.h"
#include "pictures.h"
#include "platformchoice.h"
#include "sessionbus.h"
#include "sessionclient.h"
#include "startup.h"
#include "tokno.h"

#include <QGuiApplication>

#include <cstring>
#include <memory>

namespace {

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
    holdStartupOutput(argc, argv);
    endWhereWaylandDoesNotAnswer(argc, argv);
    choosePlatform(argc, argv);
    sendPixelsOverTheSocket();
    dropWindowGeometryOptions(argc, argv);
    SessionClient::keepQtOut();
    chooseSessionBus();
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
    // Registered once the window is up, which a manager slow to answer
    // then cannot hold back.
    SessionClient session(window.get());
    // Qt's accessibility bridge started as the window showed, on the bus
    // chosen before Qt started. It asks that bus whether an assistive
    // technology is on, and joins the accessibility bus only if one is.
    return QGuiApplication::exec();
}
