#include "startup.h"

#include "startupmessages.h"
#include "waylandoutputs.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
// Qt's platform interface: Qt 6.4 names the Wayland display's connection no other way.
#include <qpa/qplatformnativeinterface.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

// Set where a sanitizer's runtime is linked in: called before it ends the
// process with its report, which it wrote to descriptor 2.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// A start that has not shown its window by then passes on what it holds.
constexpr unsigned HangSeconds = 10;
// A crash inside a library, an abort, a kill.
constexpr int EndingSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A Qt message said while starting, and where Qt's handler wrote it in the
// held standard error; -1 where it was not written there.
struct Said
{
    StartupMessage message;
    QByteArray category;
    qint64 from = -1;
    qint64 to = -1;
    bool keptOnly = false;  // in this list and nowhere else (no file in memory)
};

// Everything the start keeps, in one place, as one object for the process.
// Its life:
// - holdStartupOutput(), first thing in main(), fills it in: the displays,
//   Qt's handler, the held standard error, the signal handlers;
// - while starting, Qt's messages (from any of its threads), the signal
//   handlers and the exit hook read it and add to it, under its lock or
//   through its atomics, as each field says;
// - passOnStartupOutput(), once the window is up, empties it but for the
//   displays and Qt's handler, which words the line of a display lost later;
// - fail() may read it at any time and ends the process.
struct StartState
{
    // Set once, before Qt starts; read only after.
    DisplaysTried displays;
    QtMessageHandler qtHandler = nullptr;
    // Worded ahead for the signal handler, which may neither allocate nor
    // lock.
    QByteArray signalledLine;
    // What the start's handlers replaced, by signal number.
    struct sigaction previousActions[NSIG];

    std::atomic<bool> starting{false};
    // Qt's messages shown as they come: the user turned debug output on,
    // or the start hangs.
    std::atomic<bool> passingAtOnce{false};
    // While standard error is held: where it went before, and the file in
    // memory that descriptor 2 names instead (kept after, to word a
    // failure). Taken with exchange(), by whoever puts descriptor 2 back.
    std::atomic<int> realStandardError{-1};
    std::atomic<int> heldFile{-1};

    // Qt logs from its own threads too (the X event reader, Wayland's
    // events).
    std::mutex saidLock;
    QList<Said> saidSoFar;
};
StartState start;

void writeAll(int fd, const char *text, std::size_t length)
{
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::write(fd, text + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

// Launchers may start the clock with a standard stream closed: each is
// opened on /dev/null (else on a directory, where writes fail harmlessly),
// so that no file the clock opens takes its number.
void openClosedStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Those below are open by now, so a new file takes this number.
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR) < 0)
            ::open("/", O_RDONLY | O_DIRECTORY);
    }
}

// Descriptor 2 names a file in memory from here on; where none can be made
// (a strict sandbox), only Qt's own messages are held.
void holdStandardError()
{
    int file = ::memfd_create("tavrel-start", MFD_CLOEXEC);
    if (file < 0)
        file = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Above the numbers a library might count on finding free.
    const int real = file < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    if (real >= 0 && ::dup2(file, STDERR_FILENO) >= 0) {
        start.realStandardError = real;
        start.heldFile = file;
    } else if (file >= 0) {
        ::close(file);
        ::close(real);
    }
}

// Descriptor 2 shares the held file's offset, which only its writes move.
qint64 heldSize()
{
    return start.heldFile >= 0 ? qint64(::lseek(start.heldFile, 0, SEEK_CUR)) : -1;
}

// Puts descriptor 2 back and passes on what was held from `from` on. Safe
// in a signal handler, and done once.
void releaseStandardError(qint64 from)
{
    const int real = start.realStandardError.exchange(-1);
    if (real < 0)
        return;
    ::dup2(real, STDERR_FILENO);
    ::close(real);
    char buffer[4096];
    for (ssize_t n; (n = ::pread(start.heldFile, buffer, sizeof buffer, off_t(from))) > 0; from += n)
        writeAll(STDERR_FILENO, buffer, std::size_t(n));
}

void passAtOnce()
{
    start.passingAtOnce = true;
    releaseStandardError(0);
}

// A crash, an abort or a kill while starting: what was held, our line, and
// the signal as it would have been, to the default action or to a handler
// set before (a sanitizer's), so that a crash stays a crash. A request to
// end (SIGTERM, SIGINT, SIGHUP) is no fault: where nothing was said, as in
// a start that goes well, it ends the start as it would end the clock,
// silently.
void passOnAndEnd(int signal, siginfo_t *info, void *)
{
    const bool request = signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
    const bool nothingSaid = heldSize() <= 0;
    releaseStandardError(0);
    if (!request || !nothingSaid)
        writeAll(STDERR_FILENO, start.signalledLine.constData(), std::size_t(start.signalledLine.size()));
    ::sigaction(signal, &start.previousActions[signal], nullptr);
    // A fault comes again as the instruction runs again; anything else is
    // sent again, and taken once this handler returns.
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (!fault || info->si_code <= 0)
        ::raise(signal);
}

// The start's signal handlers set, or the previous ones put back.
void catchEndingSignals(bool catching)
{
    struct sigaction ending = {}, hang = {};
    ending.sa_sigaction = passOnAndEnd;
    ending.sa_flags = SA_SIGINFO;
    hang.sa_handler = [](int) { passAtOnce(); };
    hang.sa_flags = SA_RESTART;
    if (!catching)
        ::alarm(0);
    for (const int signal : EndingSignals) {
        if (!catching)
            ::sigaction(signal, &start.previousActions[signal], nullptr);
        // A signal that is ignored stays so.
        else if (::sigaction(signal, nullptr, &start.previousActions[signal]) == 0
                 && start.previousActions[signal].sa_handler != SIG_IGN)
            ::sigaction(signal, &ending, nullptr);
    }
    struct sigaction *const previousAlarm = &start.previousActions[SIGALRM];
    ::sigaction(SIGALRM, catching ? &hang : previousAlarm, catching ? previousAlarm : nullptr);
    if (catching)
        ::alarm(HangSeconds);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(catching ? passAtOnce : nullptr);
}

// "lost the display" where the connection Qt opened to it has broken, else
// empty. Asked of the connection itself, whatever its transport, through
// the client library that Qt's platform plugin loaded for it.
QString lostDisplay()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    const auto broken = [native](const char *resource, const char *hasError) {
        void *connection = native ? native->nativeResourceForIntegration(resource) : nullptr;
        const auto check = reinterpret_cast<int (*)(void *)>(::dlsym(RTLD_DEFAULT, hasError));
        return connection && check && check(connection);
    };
    if (broken("connection", "xcb_connection_has_error"))
        return lostDisplayLine(DisplayKind::X, start.displays);
    if (broken("wl_display", "wl_display_get_error"))
        return lostDisplayLine(DisplayKind::Wayland, start.displays);
    return QString();
}

// Everything said so far, in order: Qt's messages, and between them the
// lines libraries wrote to the held standard error themselves.
QList<StartupMessage> allSaid()
{
    QByteArray held(std::max<qint64>(heldSize(), 0), Qt::Uninitialized);
    held.truncate(std::max<ssize_t>(::pread(start.heldFile, held.data(), std::size_t(held.size()), 0), 0));
    QList<StartupMessage> said;
    qint64 at = 0;
    const auto librariesSaid = [&](qint64 to) {
        said.append(StartupMessage::fromLibrary(held.mid(at, std::max<qint64>(to - at, 0))));
    };
    const std::lock_guard lock(start.saidLock);
    for (const Said &s : std::as_const(start.saidSoFar)) {
        librariesSaid(s.from);
        at = std::max(at, s.to);
        said.append(s.message);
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
    if (void *handle = ::dlopen(QFile::encodeName(plugin).constData(), RTLD_NOW | RTLD_LOCAL)) {
        ::dlclose(handle);
        return QString();
    }
    return QString::fromLocal8Bit(::dlerror());
}

// Why the start failed; `fatal` is Qt's fatal message, if it gave one.
QString failureLine(const QString &fatal)
{
    const QString lost = lostDisplay();
    return lost.isEmpty() ? startupFailure(allSaid(), fatal, start.displays, whyNotLoaded) : lost;
}

void whileStarting(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Said said{StartupMessage::fromQt(type, context, text), context.category};
    // Debug output shows only where the user turned it on (QT_DEBUG_PLUGINS,
    // a logging rule): from then on, all of it as it comes.
    if (type == QtDebugMsg && !start.passingAtOnce)
        passAtOnce();
    // Qt ends the process right after these.
    const QString ending = endingLine(said.message, start.displays);
    if (!ending.isEmpty() || type == QtFatalMsg) {
        if (start.passingAtOnce)
            start.qtHandler(type, context, text);
        fail(ending.isEmpty() ? failureLine(text) : ending);
    }
    said.keptOnly = start.realStandardError < 0 && !start.passingAtOnce;
    if (isNoise(said.message) && !start.passingAtOnce) {
        said.keptOnly = false;  // kept to word a failure, never written
    } else if (!said.keptOnly) {
        said.from = heldSize();
        start.qtHandler(type, context, text);
        said.to = heldSize();
    }
    const std::lock_guard lock(start.saidLock);
    start.saidSoFar.append(said);
}

// For the whole run: a display connection that Qt reports broken ends the
// clock with its one line.
void afterStart(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (const QString line = endingLine(StartupMessage::fromQt(type, context, text), start.displays); !line.isEmpty())
        fail(line);
    if (!isNoise(StartupMessage::fromQt(type, context, text)))
        start.qtHandler(type, context, text);
}

} // namespace

void holdStartupOutput(int argc, char *argv[])
{
    openClosedStreams();
    // A peer that hangs up (the X server, a compositor, the session
    // manager) is a failed write, which each connection reports as lost,
    // never a signal that ends the clock without a word.
    ::signal(SIGPIPE, SIG_IGN);
    start.displays = DisplaysTried::fromCommandLine(argc, argv);
    start.signalledLine = ownLine(signalLine(start.displays));
    holdStandardError();
    // The start's alarm is its own: one blocked by the launcher would
    // never come.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    start.starting = true;
    catchEndingSignals(true);
    // Qt, Xlib or libwayland may end the start with exit().
    std::atexit([] {
        if (start.starting)
            fail(failureLine(QString()));
    });
    start.qtHandler = qInstallMessageHandler(whileStarting);
}

void endWhereWaylandDoesNotAnswer(int argc, char *argv[])
{
    // Wayland alone: told so (with no other platform to fall back on), or
    // with no X display beside it.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool waylandAlone = platform.isEmpty() ? start.displays.x.isEmpty()
                                                 : platform.startsWith("wayland") && !platform.contains(';');
    if (start.displays.wayland.isEmpty() || !waylandAlone)
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return;
    }
    CompositorReply reply;
    waylandOutputs(std::chrono::seconds(HangSeconds), &reply);
    if (reply == CompositorReply::Silent)
        fail(silentCompositorLine(start.displays));
    if (reply == CompositorReply::HungUp)
        fail(lostDisplayLine(DisplayKind::Wayland, start.displays));
}

void passOnStartupOutput()
{
    qInstallMessageHandler(afterStart);
    catchEndingSignals(false);
    QList<Said> said;
    {
        const std::lock_guard lock(start.saidLock);
        said.swap(start.saidSoFar);
    }
    // Nothing of the platforms Qt tried before the one that started.
    qsizetype first = said.size();
    while (first > 0 && !givesUpOnAPlatform(said[first - 1].message))
        --first;
    releaseStandardError(first > 0 ? std::max<qint64>(said[first - 1].to, 0) : 0);
    for (const Said &s : said.sliced(first)) {
        if (s.keptOnly)
            start.qtHandler(s.message.type, QMessageLogContext(nullptr, 0, nullptr, s.category.constData()), s.message.text);
    }
    start.starting = false;
    if (const int file = start.heldFile.exchange(-1); file >= 0)
        ::close(file);
}

QString whyNoScreen()
{
    if (QGuiApplication::primaryScreen())
        return QString();
    const QString lost = lostDisplay();
    return lost.isEmpty() ? noScreenLine(QGuiApplication::platformName(), allSaid()) : lost;
}

void fail(const QString &why)
{
    // Two threads may fail at once (Qt's event thread on a lost display,
    // the main thread on what follows from it): one line only.
    static std::atomic_flag failing = ATOMIC_FLAG_INIT;
    if (failing.test_and_set()) {
        for (;;)
            ::pause();
    }
    const QByteArray line = ownLine(why);
    // Taken in one step: a signal's handler may put it back and close it.
    const int real = start.realStandardError.exchange(-1);
    writeAll(real >= 0 ? real : STDERR_FILENO, line.constData(), std::size_t(line.size()));
    _exit(1);
}
