#include "startup.h"

#include "startupmessages.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <qpa/qplatformnativeinterface.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Set where a sanitizer's runtime is linked in: called before it ends the
// process with its report.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// A start that has not shown its window by then passes on what it holds.
constexpr unsigned HangSeconds = 5;

// Signals that end a start: a crash inside a library, an abort, a kill.
constexpr int EndingSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A Qt message said while starting, and where Qt's handler wrote it in the
// held standard error (-1: not held).
struct Said
{
    StartupMessage message;
    QByteArray category;
    qint64 from = -1;
    qint64 to = -1;
    bool passedOn = false;
};

DisplaysTried displays;
QtMessageHandler qtHandler = nullptr;
std::atomic<bool> starting{false};
// Qt's messages written as they come, not held: the user turned debug
// output on, or the start hangs.
std::atomic<bool> passingAtOnce{false};
// Standard error as it was, and the file in memory that descriptor 2
// names instead, while held. Read by signal handlers.
std::atomic<int> realStandardError{-1};
std::atomic<int> heldFile{-1};
// Qt logs from its own threads too (the X event reader, Wayland's events).
std::mutex saidLock;
QList<Said> saidSoFar;
// Worded ahead for the signal handler, which may neither allocate nor lock.
QByteArray signalledLine;
struct sigaction previousActions[std::size(EndingSignals)];
struct sigaction previousAlarm;

// The one place the clock's own line is made: control characters in what
// it quotes are escaped, so that it stays one line.
QByteArray ownLine(const QString &why)
{
    QByteArray line = "tavrel: ";
    for (const char c : why.toLocal8Bit()) {
        if (c == '\n')
            line += "\\n";
        else if ((c >= 0 && c < ' ') || c == 0x7f)
            line += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            line += c;
    }
    return line + '\n';
}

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

// Launchers and service managers may start the clock with a standard stream
// closed: each is opened on /dev/null, so that no file the clock opens
// takes its number.
void openClosedStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Where there is no /dev/null, a directory: reads and writes fail harmlessly.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0)
            opened = ::open("/", O_RDONLY | O_DIRECTORY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Descriptor 2 names a file in memory from here on; false where none can be
// made (a strict sandbox), and then only Qt's own messages are held.
bool holdStandardError()
{
    int file = ::memfd_create("tavrel-start", MFD_CLOEXEC);
    if (file < 0)
        file = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Above the numbers a library might count on finding free.
    const int real = file < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    if (real < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        for (const int fd : {file, real}) {
            if (fd >= 0)
                ::close(fd);
        }
        return false;
    }
    realStandardError = real;
    heldFile = file;
    return true;
}

qint64 heldSize()
{
    struct stat status;
    return heldFile >= 0 && ::fstat(heldFile, &status) == 0 ? qint64(status.st_size) : -1;
}

// Puts descriptor 2 back and passes on what was held from `from` on; the
// file stays, to word a failure. Safe in a signal handler, and taken once.
void releaseStandardError(qint64 from)
{
    const int real = realStandardError.exchange(-1);
    if (real < 0)
        return;
    ::dup2(real, STDERR_FILENO);
    ::close(real);
    char buffer[4096];
    for (off_t at = off_t(from);;) {
        const ssize_t n = ::pread(heldFile, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        writeAll(STDERR_FILENO, buffer, std::size_t(n));
        at += n;
    }
}

void passAtOnce()
{
    passingAtOnce = true;
    releaseStandardError(0);
}

// A crash, a kill or a sanitizer's end while starting: what was held, our
// line, and then the signal as it would have been, to the default action or
// to a handler set before (a sanitizer's), so that a crash stays a crash.
void passOnAndEnd(int signal, siginfo_t *info, void *)
{
    releaseStandardError(0);
    writeAll(STDERR_FILENO, signalledLine.constData(), std::size_t(signalledLine.size()));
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

void passOnHang(int)
{
    passAtOnce();
}

void passOnAtSanitizersEnd()
{
    releaseStandardError(0);
}

// The start's signal handlers, set or taken back.
void catchEndingSignals(bool catching)
{
    struct sigaction ending = {}, hang = {};
    ending.sa_sigaction = passOnAndEnd;
    ending.sa_flags = SA_SIGINFO;
    sigemptyset(&ending.sa_mask);
    hang.sa_handler = passOnHang;
    hang.sa_flags = SA_RESTART;
    sigemptyset(&hang.sa_mask);
    if (!catching)
        ::alarm(0);
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
        if (!catching)
            ::sigaction(EndingSignals[i], &previousActions[i], nullptr);
        // A signal that is ignored stays so.
        else if (::sigaction(EndingSignals[i], nullptr, &previousActions[i]) == 0
                 && previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(EndingSignals[i], &ending, nullptr);
    }
    ::sigaction(SIGALRM, catching ? &hang : &previousAlarm, catching ? &previousAlarm : nullptr);
    if (catching)
        ::alarm(HangSeconds);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(catching ? passOnAtSanitizersEnd : nullptr);
}

// Whether the connection Qt opened to its display has broken, asked of the
// connection itself, whatever its transport. The display's client library
// is the one Qt's platform plugin loaded: its function is looked up.
std::optional<DisplayKind> brokenConnection()
{
    struct Connection
    {
        const char *resource;  // as Qt's platform names it
        const char *hasError;
        DisplayKind display;
    };
    static constexpr Connection Connections[] = {
        {"connection", "xcb_connection_has_error", DisplayKind::X},
        {"wl_display", "wl_display_get_error", DisplayKind::Wayland},
    };
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    for (const Connection &c : Connections) {
        void *connection = native ? native->nativeResourceForIntegration(c.resource) : nullptr;
        const auto hasError = reinterpret_cast<int (*)(void *)>(::dlsym(RTLD_DEFAULT, c.hasError));
        if (connection && hasError && hasError(connection))
            return c.display;
    }
    return {};
}

// Everything said so far, in order: Qt's messages, and between them the
// lines libraries wrote to the held standard error themselves.
QList<StartupMessage> allSaid()
{
    const std::lock_guard lock(saidLock);
    QList<StartupMessage> said;
    QByteArray held(qMax<qint64>(heldSize(), 0), Qt::Uninitialized);
    held.truncate(qMax<ssize_t>(::pread(heldFile, held.data(), std::size_t(held.size()), 0), 0));
    qint64 at = 0;
    const auto librariesSaid = [&](qint64 to) {
        for (const QByteArray &line : held.mid(at, to - at).split('\n')) {
            if (!line.trimmed().isEmpty())
                said.append({QString(), QString::fromLocal8Bit(line), QtWarningMsg});
        }
        at = qMax(at, to);
    };
    for (const Said &s : std::as_const(saidSoFar)) {
        if (s.from >= 0) {
            librariesSaid(s.from);
            at = qMax(at, s.to);
        }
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
    if (const std::optional<DisplayKind> lost = brokenConnection())
        return lostDisplayLine(*lost, displays);
    return startupFailure(allSaid(), fatal, displays, whyNotLoaded);
}

// Qt (or Xlib, or libwayland) ending the process with exit() mid-start.
void endedByExit()
{
    if (starting)
        fail(failureLine(QString()));
}

void whileStarting(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Said said{{QString::fromLatin1(context.category ? context.category : "default"), text, type}, context.category};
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
    if (realStandardError >= 0) {
        said.from = heldSize();
        qtHandler(type, context, text);
        said.to = heldSize();
    } else if (passingAtOnce) {
        qtHandler(type, context, text);
        said.passedOn = true;
    }
    const std::lock_guard lock(saidLock);
    saidSoFar.append(said);
}

void afterStart(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "default");
    if (const QString line = endingLine({category, text, type}, displays); !line.isEmpty())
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
    std::atexit(endedByExit);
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
    releaseStandardError(first > 0 ? said[first - 1].to : 0);
    for (qsizetype i = first; i < said.size(); ++i) {
        const Said &s = said[i];
        if (s.from < 0 && !s.passedOn)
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
    if (const std::optional<DisplayKind> lost = brokenConnection())
        return lostDisplayLine(*lost, displays);
    return noScreenLine(QGuiApplication::platformName(), allSaid());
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
    const int real = realStandardError;
    writeAll(real >= 0 ? real : STDERR_FILENO, line.constData(), std::size_t(line.size()));
    _exit(1);
}
