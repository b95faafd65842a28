#include "startuphold.h"

#include "failure.h"
#include "lostdisplay.h"
#include "standardstreams.h"
#include "startupmessages.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iterator>
#include <mutex>

namespace {

QtMessageHandler qtHandler = nullptr;
DisplaysTried displays;

// Qt may log from its own threads (the X event reader, the Wayland event
// thread) while the main thread starts; the handler may also be re-entered
// from what it calls.
std::recursive_mutex heldLock;
std::atomic<bool> starting{false};
bool passingAtOnce = false;

// A Qt message and where its text lies in the held output (-1: not held).
struct QtSaid
{
    StartupMessage message;
    qint64 from = -1;
    qint64 to = -1;
};
QList<QtSaid> qtSaid;

// A lost display, once seen: the connection may be closed before the line
// is worded.
bool lostSeen = false;
DisplayKind lostSeenDisplay = DisplayKind::X;

// The lines for a lost display, worded ahead for a signal handler, which
// may neither allocate nor lock.
char lostLines[2][512];
std::size_t lostLineLengths[2];

// Signals that end a start (an abort, a crash, a kill of a start that
// hangs): what was held is printed, then the signal goes on to what would
// have had it, the default action or a handler set before (a sanitizer's).
constexpr int EndingSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(EndingSignals)];
bool caught[std::size(EndingSignals)] = {};

void printHeldAndPassOn(int signal, siginfo_t *info, void *)
{
    releaseStandardError();
    DisplayKind lost;
    if (lostDisplay(&lost))
        writeToStandardError(lostLines[int(lost)], lostLineLengths[int(lost)]);
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        if (EndingSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    }
    // A fault comes again as the instruction runs again; anything else is
    // sent once more, and taken once this handler returns.
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (!(fault && info && info->si_code > 0))
        ::raise(signal);
}

void catchEndingSignals()
{
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        struct sigaction action = {};
        action.sa_sigaction = printHeldAndPassOn;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // A signal that is ignored stays so.
        caught[i] = ::sigaction(EndingSignals[i], nullptr, &previousActions[i]) == 0
                    && previousActions[i].sa_handler != SIG_IGN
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

void wordLostLines()
{
    for (DisplayKind d : {DisplayKind::X, DisplayKind::Wayland}) {
        const QByteArray line = "tavrel: " + lostDisplayLine(d, displays).toLocal8Bit() + '\n';
        const std::size_t n = std::min(std::size_t(line.size()), sizeof lostLines[0]);
        std::memcpy(lostLines[int(d)], line.constData(), n);
        lostLineLengths[int(d)] = n;
    }
}

// QT_DEBUG_PLUGINS or QT_LOGGING_RULES: the user is watching Qt start.
bool debugOutputAskedFor()
{
    const QByteArray plugins = qgetenv("QT_DEBUG_PLUGINS");
    return (!plugins.isEmpty() && plugins != "0") || !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES");
}

void noteLostDisplay()
{
    DisplayKind display;
    if (!lostSeen && lostDisplay(&display)) {
        lostSeen = true;
        lostSeenDisplay = display;
    }
}

// Everything said so far, in order: Qt's messages, and between them the
// lines libraries wrote to the held standard error themselves.
QList<StartupMessage> allSaid()
{
    QList<StartupMessage> said;
    const QByteArray held = heldStandardError();
    qint64 at = 0;
    const auto librariesSaid = [&](qint64 to) {
        if (to <= at)
            return;
        for (const QByteArray &line : held.mid(at, to - at).split('\n')) {
            if (!line.trimmed().isEmpty())
                said.append({QString(), QString::fromLocal8Bit(line), QtWarningMsg});
        }
        at = to;
    };
    for (const QtSaid &q : std::as_const(qtSaid)) {
        if (q.from >= 0) {
            librariesSaid(q.from);
            at = std::max(at, q.to);
        }
        said.append(q.message);
    }
    librariesSaid(held.size());
    return said;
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

// Why the start failed; `fatal` is Qt's fatal message, if it gave one.
QString failureLine(const QString &fatal)
{
    noteLostDisplay();
    if (lostSeen)
        return lostDisplayLine(lostSeenDisplay, displays);
    return startupFailure(allSaid(), fatal, displays, whyNotLoaded);
}

// Qt (or Xlib, or libwayland) ending the process with exit() mid-start.
void endedByExit()
{
    if (!starting)
        return;
    const std::lock_guard lock(heldLock);
    fail(failureLine(QString()));
}

void passAtOnce()
{
    passingAtOnce = true;
    releaseStandardError();
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const std::lock_guard lock(heldLock);
    const StartupMessage message{QString::fromLatin1(context.category ? context.category : "default"), text, type};
    // Qt ends the process right after these, in its own words.
    if (const QString line = endingLine(message, displays); !line.isEmpty()) {
        if (passingAtOnce)
            qtHandler(type, context, text);
        fail(line);
    }
    if (!starting) {
        qtHandler(type, context, text);
        return;
    }
    if (type == QtFatalMsg) {
        if (passingAtOnce)
            qtHandler(type, context, text);
        fail(failureLine(text));
    }
    // Qt's debug output shows only where the user turned it on (a rule in a
    // logging configuration file, say): from then on, all of it as it comes.
    if (!passingAtOnce && type == QtDebugMsg)
        passAtOnce();
    const bool held = standardErrorHeld();
    QtSaid said{message, held ? heldSize() : -1, -1};
    qtHandler(type, context, text);
    said.to = held ? heldSize() : -1;
    qtSaid.append(said);
    noteLostDisplay();
}

} // namespace

void holdStartupOutput(int argc, char *argv[])
{
    displays = DisplaysTried::fromCommandLine(argc, argv);
    watchDisplayConnections(displays);
    wordLostLines();
    passingAtOnce = debugOutputAskedFor() || !holdStandardError();
    starting = true;
    catchEndingSignals();
    std::atexit(endedByExit);
    qtHandler = qInstallMessageHandler(messageHandler);
}

void passOnStartupOutput()
{
    const std::lock_guard lock(heldLock);
    // Wayland's event thread notices a compositor that hung up on its own
    // time; the window may be up by then, on a screen Qt made up.
    DisplayKind lost;
    if (lostDisplay(&lost))
        fail(lostDisplayLine(lost, displays));
    starting = false;
    releaseEndingSignals();
    releaseStandardError();
    qtSaid.clear();
}

QString whyNoScreen()
{
    if (QGuiApplication::primaryScreen())
        return QString();
    const std::lock_guard lock(heldLock);
    return noScreenLine(QGuiApplication::platformName(), allSaid());
}
