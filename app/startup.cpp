#include "startup.h"

#include "startupmessages.h"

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

DisplaysTried displays;
QtMessageHandler qtHandler = nullptr;
std::atomic<bool> starting{false};
// Qt's messages shown as they come: the user turned debug output on, or
// the start hangs.
std::atomic<bool> passingAtOnce{false};
// While standard error is held: where it went before, and the file in
// memory that descriptor 2 names instead (kept after, to word a failure).
std::atomic<int> realStandardError{-1};
std::atomic<int> heldFile{-1};
// Qt logs from its own threads too (the X event reader, Wayland's events).
std::mutex saidLock;
QList<Said> saidSoFar;
// Worded ahead for the signal handler, which may neither allocate nor lock.
QByteArray signalledLine;
// What the start's handlers replaced, by signal number.
struct sigaction previousActions[NSIG];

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
        realStandardError = real;
        heldFile = file;
    } else if (file >= 0) {
        ::close(file);
        ::close(real);
    }
}

// Descriptor 2 shares the held file's offset, which only its writes move.
qint64 heldSize()
{
    return heldFile >= 0 ? qint64(::lseek(heldFile, 0, SEEK_CUR)) : -1;
}

// Puts descriptor 2 back and passes on what was held from `from` on. Safe
// in a signal handler, and done once.
void releaseStandardError(qint64 from)
{
    const int real = realStandardError.exchange(-1);
    if (real < 0)
        return;
    ::dup2(real, STDERR_FILENO);
    ::close(real);
    char buffer[4096];
    for (ssize_t n; (n = ::pread(heldFile, buffer, sizeof buffer, off_t(from))) > 0; from += n)
        writeAll(STDERR_FILENO, buffer, std::size_t(n));
}

void passAtOnce()
{
    passingAtOnce = true;
    releaseStandardError(0);
}

// A crash, an abort or a kill while starting: what was held, our line, and
// the signal as it would have been, to the default action or to a handler
// set before (a sanitizer's), so that a crash stays a crash.
void passOnAndEnd(int signal, siginfo_t *info, void *)
{
    releaseStandardError(0);
    writeAll(STDERR_FILENO, signalledLine.constData(), std::size_t(signalledLine.size()));
    ::sigaction(signal, &previousActions[signal], nullptr);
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
            ::sigaction(signal, &previousActions[signal], nullptr);
        // A signal that is ignored stays so.
        else if (::sigaction(signal, nullptr, &previousActions[signal]) == 0
                 && previousActions[signal].sa_handler != SIG_IGN)
            ::sigaction(signal, &ending, nullptr);
    }
    struct sigaction *const previousAlarm = &previousActions[SIGALRM];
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
        return lostDisplayLine(DisplayKind::X, displays);
    if (broken("wl_display", "wl_display_get_error"))
        return lostDisplayLine(DisplayKind::Wayland, displays);
    return QString();
}

// Everything said so far, in order: Qt's messages, and between them the
// lines libraries wrote to the held standard error themselves.
QList<StartupMessage> allSaid()
{
    QByteArray held(std::max<qint64>(heldSize(), 0), Qt::Uninitialized);
    held.truncate(std::max<ssize_t>(::pread(heldFile, held.data(), std::size_t(held.size()), 0), 0));
    QList<StartupMessage> said;
    qint64 at = 0;
    const auto librariesSaid = [&](qint64 to) {
        said.append(StartupMessage::fromLibrary(held.mid(at, std::max<qint64>(to - at, 0))));
    };
    const std::lock_guard lock(saidLock);
    for (const Said &s : std::as_const(saidSoFar)) {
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
    return lost.isEmpty() ? startupFailure(allSaid(), fatal, displays, whyNotLoaded) : lost;
}

void whileStarting(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Said said{StartupMessage::fromQt(type, context, text), context.category};
    // Debug output shows only where the user turned it on (QT_DEBUG_PLUGINS,
    // a logging rule): from then on, all of it as it comes.
    if (type == QtDebugMsg && !passingAtOnce)
        passAtOnce();
    // Qt ends the process right after these.
    const QString ending = endingLine(said.message, displays);
    if (!ending.isEmpty() || type == QtFatalMsg) {
        if (passingAtOnce)
            qtHandler(type, context, text);
        fail(ending.isEmpty() ? failureLine(text) : ending);
    }
    said.keptOnly = realStandardError < 0 && !passingAtOnce;
    if (!said.keptOnly) {
        said.from = heldSize();
        qtHandler(type, context, text);
        said.to = heldSize();
    }
    const std::lock_guard lock(saidLock);
    saidSoFar.append(said);
}

// For the whole run: a display connection that Qt reports broken ends the
// clock with its one line.
void afterStart(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (const QString line = endingLine(StartupMessage::fromQt(type, context, text), displays); !line.isEmpty())
        fail(line);
    qtHandler(type, context, text);
}

} // namespace

void holdStartupOutput(int argc, char *argv[])
{
    openClosedStreams();
    displays = DisplaysTried::fromCommandLine(argc, argv);
    signalledLine = ownLine(signalLine(displays));
    holdStandardError();
    starting = true;
    catchEndingSignals(true);
    // Qt, Xlib or libwayland may end the start with exit().
    std::atexit([] {
        if (starting)
            fail(failureLine(QString()));
    });
    qtHandler = qInstallMessageHandler(whileStarting);
}

void passOnStartupOutput()
{
    qInstallMessageHandler(afterStart);
    catchEndingSignals(false);
    QList<Said> said;
    {
        const std::lock_guard lock(saidLock);
        said.swap(saidSoFar);
    }
    // Nothing of the platforms Qt tried before the one that started.
    qsizetype first = said.size();
    while (first > 0 && !givesUpOnAPlatform(said[first - 1].message))
        --first;
    releaseStandardError(first > 0 ? std::max<qint64>(said[first - 1].to, 0) : 0);
    for (const Said &s : said.sliced(first)) {
        if (s.keptOnly)
            qtHandler(s.message.type, QMessageLogContext(nullptr, 0, nullptr, s.category.constData()), s.message.text);
    }
    starting = false;
    if (const int file = heldFile.exchange(-1); file >= 0)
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
    // A reader that has gone loses the line, not the status.
    ::signal(SIGPIPE, SIG_IGN);
    writeAll(realStandardError >= 0 ? realStandardError.load() : STDERR_FILENO, line.constData(),
             std::size_t(line.size()));
    _exit(1);
}
