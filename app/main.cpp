// Tavrel: a desktop analog clock whose hands are cut gemstones.

#include "pictures.h"
#include "startupfailure.h"
#include "tokno.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <cmath>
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

// Qt's scale factor for a screen is QT_SCALE_FACTOR times the screen's own
// (QT_SCREEN_SCALE_FACTORS, Xft.dpi). The face is drawn and hit-tested by
// the same boxes at any finite factor down to its smallest; below that it
// would draw at its smallest while Qt maps the pointer at the real one.
// Every screen counts, as the window manager may move the window to any. On
// the primary screen, where it opens, the face must also fit, or Topaz may
// lie beyond the screen's edge where no click reaches it.
QString whyScaleCannotBeShown()
{
    const double smallest = ScreenScale(0).factor();
    const auto named = [](double factor) { return QString::number(factor, 'g', QLocale::FloatingPointShortest); };
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const double s = screen->devicePixelRatio();
        const QString at = QStringLiteral("cannot show the clock at scale factor %1%2: ")
                               .arg(named(s), screens.size() > 1 ? QStringLiteral(" on screen \"%1\"").arg(screen->name())
                                                                 : QString());
        if (!(s >= smallest && std::isfinite(s)))
            return at + QStringLiteral("the factor must be a finite number of at least %1").arg(named(smallest));
        if (screen != QGuiApplication::primaryScreen())
            continue;
        // Compared in Qt's logical pixels, which the face has 250 of.
        const QSize logical = screen->geometry().size();
        if (ClockFace::Side > logical.width() || ClockFace::Side > logical.height()) {
            return at + QStringLiteral("the face, %1 pixels wide, would not fit on the screen (%2 x %3)")
                            .arg(QString::number(std::round(ClockFace::Side * s), 'f', 0))
                            .arg(qRound(logical.width() * s)).arg(qRound(logical.height() * s));
        }
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    openStandardStreams();
    preferXUnderWayland(argc, argv);
    sendPixelsOverTheSocket();
    holdStartupMessages(argc, argv);
    QGuiApplication app(argc, argv);
    // Ended where it stands: a platform that found no screen leaves its
    // input devices half open, and taking it down would only report that.
    if (const QString why = whyNoScreen(); !why.isEmpty())
        _exit(startupFailed(why));
    if (const QString why = whyScaleCannotBeShown(); !why.isEmpty())
        return startupFailed(why);
    QGuiApplication::setWindowIcon(Pictures::windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVREL_APP_ID));

    auto window = std::make_unique<TOkno>();
    Okno = window.get();

    // Centred on the whole primary screen, before the window is shown, so
    // it is never seen anywhere else.
    window->placeCentredOn(QGuiApplication::primaryScreen());
    if (const QString why = window->whyFaceCannotBeShown(); !why.isEmpty())
        return startupFailed(why);
    window->show();
    window->requestActivate();
    passOnStartupMessages();
    // QGuiApplication::exec() would first start the accessibility bridge:
    // a session-bus connection and a thread of its own, for a window that
    // has nothing to read out.
    return QCoreApplication::exec();
}
