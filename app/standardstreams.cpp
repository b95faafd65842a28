#include "standardstreams.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// While standard error is held: a copy of the real descriptor 2, and the
// file in memory that descriptor 2 now names. Read by signal handlers.
std::atomic<int> realStandardError{STDERR_FILENO};
std::atomic<int> held{-1};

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

// The memory file: anonymous, else an unnamed file in /tmp.
int memoryFile()
{
    const int fd = ::memfd_create("tavrel-standard-error", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    return ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

} // namespace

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

void writeToStandardError(const char *text, std::size_t length)
{
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool ignoring = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
    writeAll(realStandardError.load(), text, length);
    if (ignoring)
        ::sigaction(SIGPIPE, &previous, nullptr);
}

bool holdStandardError()
{
    if (held.load() >= 0)
        return true;
    const int file = memoryFile();
    if (file < 0)
        return false;
    // Above the numbers a library might count on finding free.
    const int real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    if (real < 0 || ::dup2(file, STDERR_FILENO) < 0) {
        if (real >= 0)
            ::close(real);
        ::close(file);
        return false;
    }
    realStandardError.store(real);
    held.store(file);
    return true;
}

bool standardErrorHeld()
{
    return held.load() >= 0;
}

qint64 heldSize()
{
    struct stat status;
    const int file = held.load();
    return file >= 0 && ::fstat(file, &status) == 0 ? qint64(status.st_size) : 0;
}

QByteArray heldStandardError()
{
    const int file = held.load();
    QByteArray text(heldSize(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(file, text.data() + done, std::size_t(text.size() - done), done);
        if (n <= 0)
            break;
        done += n;
    }
    text.truncate(done);
    return text;
}

void releaseStandardError()
{
    // Taken once, by a signal handler or by the thread it interrupted.
    const int file = held.exchange(-1);
    if (file < 0)
        return;
    // Put back first, so that nothing written meanwhile is lost.
    const int real = realStandardError.exchange(STDERR_FILENO);
    ::dup2(real, STDERR_FILENO);
    ::close(real);
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(file, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        writeToStandardError(buffer, std::size_t(n));
        at += n;
    }
    ::close(file);
}
