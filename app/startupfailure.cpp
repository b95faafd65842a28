#include "startupfailure.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace {

QtMessageHandler qtHandler = nullptr;
QByteArray triedXDisplay;

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Qt may log from its own threads (the X event reader) while the main
// thread starts; the handler may also be re-entered from what it calls.
std::recursive_mutex heldLock;
QList<HeldMessage> heldMessages;  // everything Qt said, for the failure line
qsizetype passedUpTo = 0;         // those before this have been printed
bool passingAtOnce = false;

// The held messages as they would be printed, for a signal handler to
// write: it may neither allocate nor lock.
char heldText[32768];
std::atomic<std::size_t> heldTextLength{0};

// Signals that end a start (an abort, a crash, a kill of a start that
// hangs): the held messages are printed, then the signal does what it would
// have done.
constexpr int EndingSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(EndingSignals)];
bool caught[std::size(EndingSignals)] = {};

void printHeldAndDie(int signal)
{
    const std::size_t length = heldTextLength.load(std::memory_order_acquire);
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::write(STDERR_FILENO, heldText + done, length - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // SA_RESETHAND has put back the default action; it takes effect once
    // this handler returns and the signal is unblocked.
    ::raise(signal);
}

void catchEndingSignals()
{
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        struct sigaction action = {};
        action.sa_handler = printHeldAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        // A signal that was ignored or handled already stays as it was.
        caught[i] = ::sigaction(EndingSignals[i], nullptr, &previousActions[i]) == 0
                    && previousActions[i].sa_handler == SIG_DFL
                    && ::sigaction(EndingSignals[i], &action, nullptr) == 0;
    }
}

void releaseEndingSignals()
{
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        if (caught[i])
            ::sigaction(EndingSignals[i], &previousActions[i], nullptr);
        caught[i] = false;
    }
}

void keepForSignals(const QString &formatted)
{
    const QByteArray bytes = formatted.toLocal8Bit() + '\n';
    const std::size_t at = heldTextLength.load(std::memory_order_relaxed);
    const std::size_t n = std::min(std::size_t(bytes.size()), sizeof heldText - at);
    std::memcpy(heldText + at, bytes.constData(), n);
    heldTextLength.store(at + n, std::memory_order_release);
}

// Prints the messages not printed yet, in Qt's own way.
void passHeld()
{
    heldTextLength.store(0, std::memory_order_release);
    for (; passedUpTo < heldMessages.size(); ++passedUpTo) {
        const HeldMessage &held = heldMessages[passedUpTo];
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qtHandler(held.type, context, held.text);
    }
}

// QT_DEBUG_PLUGINS or QT_LOGGING_RULES: the user is watching Qt start.
bool debugOutputAskedFor()
{
    const QByteArray plugins = qgetenv("QT_DEBUG_PLUGINS");
    return (!plugins.isEmpty() && plugins != "0") || !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES");
}

void endHolding()
{
    releaseEndingSignals();
    qInstallMessageHandler(qtHandler);
}

// Names the displays that could not be opened: X's, Wayland's or both.
QString displaysNotOpened(bool x, bool wayland, const QByteArray &display, const QByteArray &waylandDisplay)
{
    const auto named = [](const char *what, const char *variable, const QByteArray &name) {
        return name.isEmpty() ? QStringLiteral("%1 (%2 is not set)").arg(QLatin1String(what), QLatin1String(variable))
                              : QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), QString::fromLocal8Bit(name));
    };
    if (x && !wayland && display.isEmpty())
        return QStringLiteral("cannot open a display: DISPLAY is not set");
    if (x && wayland)
        return QStringLiteral("cannot open ") + named("the display", "DISPLAY", display) + QStringLiteral(" nor ")
               + named("the Wayland display", "WAYLAND_DISPLAY", waylandDisplay);
    if (x)
        return QStringLiteral("cannot open ") + named("the display", "DISPLAY", display);
    return QStringLiteral("cannot open ") + named("the Wayland display", "WAYLAND_DISPLAY", waylandDisplay);
}

// "Available platform plugins are: a, b, c." from Qt's fatal message.
QString availablePlatforms(const QString &fatal)
{
    static const QRegularExpression list(QStringLiteral("Available platform plugins are: ([^\\n]*?)\\.?\\s*$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = list.match(fatal);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QString firstLine(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QStringLiteral("Qt could not start");
}

// Qt says only that a platform plugin "could not be loaded"; the dynamic
// loader says why, such as a library it needs that is missing or broken.
QString whyNotLoaded(const QString &platform)
{
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
                           + QStringLiteral("/platforms/libq%1.so").arg(platform);
    if (!QFileInfo::exists(plugin))
        return QString();
    void *handle = dlopen(QFile::encodeName(plugin).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        dlclose(handle);
        return QString();
    }
    return QString::fromLocal8Bit(dlerror());
}

[[noreturn]] void failOnFatal(const QString &message)
{
    QList<StartupMessage> said;
    for (const HeldMessage &held : std::as_const(heldMessages))
        said.append({QString::fromLatin1(held.category), held.text});
    const StartupFailure failure = startupFailure(said, message, triedXDisplay, qgetenv("WAYLAND_DISPLAY"));
    QString line = failure.line;
    if (!failure.unexplainedPlugin.isEmpty()) {
        const QString why = whyNotLoaded(failure.unexplainedPlugin);
        if (!why.isEmpty())
            line += QStringLiteral(": ") + why;
    }
    std::fprintf(stderr, "tavrel: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const std::lock_guard lock(heldLock);
    if (type == QtFatalMsg)
        failOnFatal(message);
    heldMessages.append({type, context.category ? context.category : "default", message});
    // Qt's debug output shows only where the user turned it on (a rule in a
    // logging configuration file, say): from then on, all of it as it comes.
    if (!passingAtOnce && type == QtDebugMsg)
        passingAtOnce = true;
    if (passingAtOnce)
        passHeld();
    else
        keepForSignals(qFormatLogMessage(type, context, message));
}

} // namespace

StartupFailure startupFailure(const QList<StartupMessage> &said, const QString &fatal,
                              const QByteArray &display, const QByteArray &waylandDisplay)
{
    static const QRegularExpression notFound(QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    static const QRegularExpression notLoaded(
        QStringLiteral("Could not load the Qt platform plugin \"([^\"]*)\""));
    static const QRegularExpression noX(QStringLiteral("could not connect to display"));
    static const QRegularExpression noWayland(
        QStringLiteral("Failed to create wl_display|Failed to create wayland connection"));

    // A platform asked for that does not exist: name it and what there is.
    for (const StartupMessage &m : said) {
        const QRegularExpressionMatch match = notFound.match(m.text);
        if (match.hasMatch()) {
            const QString available = availablePlatforms(fatal);
            return {QStringLiteral("there is no Qt platform \"%1\"").arg(match.captured(1))
                        + (available.isEmpty() ? QString() : QStringLiteral("; available: ") + available),
                    {}};
        }
    }
    // A display that is missing or does not answer.
    bool xFailed = false, waylandFailed = false;
    for (const StartupMessage &m : said) {
        xFailed = xFailed || noX.match(m.text).hasMatch();
        waylandFailed = waylandFailed || noWayland.match(m.text).hasMatch();
    }
    if (xFailed || waylandFailed)
        return {displaysNotOpened(xFailed, waylandFailed, display, waylandDisplay), {}};
    // A platform plugin that is there but cannot be loaded, as when one of
    // its libraries is missing or broken; with what its loader said, if
    // anything.
    for (qsizetype i = 0; i < said.size(); ++i) {
        const QRegularExpressionMatch match = notLoaded.match(said[i].text);
        if (!match.hasMatch())
            continue;
        const QString plugin = match.captured(1);
        const QString line = QStringLiteral("the Qt platform plugin \"%1\" was found but could not be loaded").arg(plugin);
        if (i > 0 && !said[i - 1].category.startsWith(QLatin1String("qt.qpa.plugin")))
            return {line + QStringLiteral(": ") + firstLine(said[i - 1].text), {}};
        return {line, plugin};
    }
    return {firstLine(fatal), {}};
}

void holdStartupMessages(int argc, char *argv[])
{
    triedXDisplay = xDisplayTried(argc, argv);
    passingAtOnce = debugOutputAskedFor();
    catchEndingSignals();
    qtHandler = qInstallMessageHandler(startupMessageHandler);
}

void passOnStartupMessages()
{
    const std::lock_guard lock(heldLock);
    endHolding();
    passHeld();
    heldMessages.clear();
    passedUpTo = 0;
}

int startupFailed(const QString &why)
{
    const std::lock_guard lock(heldLock);
    endHolding();
    heldMessages.clear();
    passedUpTo = 0;
    std::fprintf(stderr, "tavrel: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    return 1;
}

QString whyNoScreen()
{
    if (QGuiApplication::primaryScreen())
        return QString();
    QString line = QStringLiteral("the Qt platform \"%1\" has no screen").arg(QGuiApplication::platformName());
    // The platform's own warning says why; warnings about paths never do.
    const std::lock_guard lock(heldLock);
    for (const HeldMessage &held : std::as_const(heldMessages)) {
        const bool platforms = held.category == "default" || held.category.startsWith("qt.qpa");
        if (platforms && held.type != QtDebugMsg && held.type != QtInfoMsg
            && !held.text.startsWith(QLatin1String("QStandardPaths:"))) {
            line += QStringLiteral(": ") + firstLine(held.text);
            break;
        }
    }
    return line;
}

QByteArray xDisplayTried(int argc, char *argv[])
{
    // As Qt's X platform reads its command line: the last one counts.
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            display = argv[++i];
    }
    return display;
}

void openStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Where there is no /dev/null, a directory opened to read: reads and
        // writes on it fail harmlessly.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0)
            opened = ::open("/", O_RDONLY | O_DIRECTORY);
        // The lowest free number, so fd itself while nothing else runs.
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}
