#include "lostdisplay.h"

#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Watched = 1024;
bool openBefore[Watched];
bool watching = false;
char waylandSocket[sizeof(sockaddr_un::sun_path)];

// X servers listen on ports 6000 + display number.
constexpr int XPorts = 6000, XPortsEnd = 6100;

bool contains(const char *text, std::size_t length, const char *part)
{
    const std::size_t n = std::strlen(part);
    for (std::size_t i = 0; i + n <= length; ++i) {
        if (std::memcmp(text + i, part, n) == 0)
            return true;
    }
    return false;
}

// The display at the other end of a connected socket, if it is one.
bool displayAt(const sockaddr_storage &peer, socklen_t length, DisplayKind *which)
{
    if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
        const int port = ntohs(peer.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in &>(peer).sin_port
                                                         : reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        *which = DisplayKind::X;
        return port >= XPorts && port < XPortsEnd;
    }
    if (peer.ss_family != AF_UNIX || length <= socklen_t(offsetof(sockaddr_un, sun_path)))
        return false;
    const auto &address = reinterpret_cast<const sockaddr_un &>(peer);
    // An abstract name starts with a zero byte; a path ends with one.
    const bool abstract = address.sun_path[0] == '\0';
    const char *name = address.sun_path + (abstract ? 1 : 0);
    std::size_t n = std::size_t(length) - offsetof(sockaddr_un, sun_path) - (abstract ? 1 : 0);
    if (!abstract)
        n = strnlen(name, n);
    if (contains(name, n, "/.X11-unix/X")) {
        *which = DisplayKind::X;
        return true;
    }
    *which = DisplayKind::Wayland;
    return !abstract && waylandSocket[0] != '\0' && n == std::strlen(waylandSocket)
           && std::memcmp(name, waylandSocket, n) == 0;
}

} // namespace

void watchDisplayConnections(const DisplaysTried &displays)
{
    for (int fd = 0; fd < Watched; ++fd)
        openBefore[fd] = ::fcntl(fd, F_GETFD) != -1;
    // As libwayland finds it: WAYLAND_DISPLAY, "wayland-0" by default, in
    // XDG_RUNTIME_DIR unless it is a path of its own.
    const QByteArray name = displays.wayland.isEmpty() ? QByteArray("wayland-0") : displays.wayland;
    const QByteArray path = name.startsWith('/') ? name : displays.runtimeDirectory + '/' + name;
    waylandSocket[0] = '\0';
    if (path.size() < qsizetype(sizeof waylandSocket))
        std::memcpy(waylandSocket, path.constData(), std::size_t(path.size()) + 1);
    watching = true;
}

bool lostDisplay(DisplayKind *which)
{
    if (!watching)
        return false;
    // Descriptors are handed out lowest first, so the platform's lie
    // among the open ones at the bottom: the scan ends after a long run of
    // closed ones.
    constexpr int ClosedRun = 64;
    for (int fd = STDERR_FILENO + 1, lastOpen = fd; fd < Watched && fd <= lastOpen + ClosedRun; ++fd) {
        struct stat status;
        if (::fstat(fd, &status) != 0)
            continue;
        lastOpen = fd;
        if (openBefore[fd] || !S_ISSOCK(status.st_mode))
            continue;
        sockaddr_storage peer;
        socklen_t length = sizeof peer;
        DisplayKind display;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
            || !displayAt(peer, length, &display))
            continue;
        pollfd hangUp = {fd, POLLRDHUP, 0};
        if (::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & (POLLHUP | POLLRDHUP | POLLERR))) {
            *which = display;
            return true;
        }
    }
    return false;
}
