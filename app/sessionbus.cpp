#include "sessionbus.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A bus answers its clients' greeting at once; one that has not answered in
// half a second is taken for one that never will.
constexpr std::chrono::milliseconds BusDeadline{500};
// An address where libdbus fails at once, without launching a bus of its
// own as it would with none.
constexpr char NoBus[] = "unix:path=/dev/null/no-bus";

int millisecondsLeft(Clock::time_point deadline)
{
    return int(std::max<long long>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0));
}

// One key=value of a D-Bus address entry ("unix:path=/run/user/1000/bus").
QByteArray addressValue(const QByteArray &entry, const QByteArray &key)
{
    const qsizetype colon = entry.indexOf(':');
    for (const QByteArray &pair : entry.mid(colon + 1).split(',')) {
        if (pair.startsWith(key + '='))
            return QByteArray::fromPercentEncoding(pair.mid(key.size() + 1));
    }
    return QByteArray();
}

// Whether the bus at this local socket answers the first step of its
// greeting (authentication as this user) before the deadline.
bool answers(const QByteArray &entry, Clock::time_point deadline)
{
    const QByteArray path = addressValue(entry, "path");
    const QByteArray abstract = addressValue(entry, "abstract");
    const QByteArray name = path.isEmpty() ? abstract : path;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const int offset = path.isEmpty() ? 1 : 0;  // an abstract name starts with a zero byte
    if (name.isEmpty() || std::size_t(name.size() + offset) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, name.constData(), std::size_t(name.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (offset ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    pollfd watched = {fd, POLLOUT, 0};
    // A local socket connects at once, or not at all (its backlog full).
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
        && ::poll(&watched, 1, millisecondsLeft(deadline)) == 1 && (watched.revents & POLLOUT)) {
        const QByteArray greeting = QByteArray(1, '\0') + "AUTH EXTERNAL "
                                    + QByteArray::number(::geteuid()).toHex() + "\r\n";
        if (::send(fd, greeting.constData(), std::size_t(greeting.size()), MSG_NOSIGNAL) == greeting.size()) {
            QByteArray reply;
            char buffer[256];
            watched = {fd, POLLIN, 0};
            while (!reply.contains('\n') && ::poll(&watched, 1, millisecondsLeft(deadline)) == 1) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, n);
            }
            answered = reply.startsWith("OK ");
        }
    }
    ::close(fd);
    return answered;
}

} // namespace

void chooseSessionBus()
{
    // A bus of the user's choosing for accessibility alone: the bridge goes
    // straight there.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return;
    QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Outside a desktop session there is no bus named, and libdbus would
    // launch one for the X display (dbus-launch) that stays behind the
    // clock. The bridge looks only where the user's own bus would be, as
    // libdbus first does.
    if (bus.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        bus = "unix:path=" + (runtime.isEmpty() ? "/run/user/" + QByteArray::number(::getuid()) : runtime) + "/bus";
    }
    const auto deadline = Clock::now() + BusDeadline;
    bool usable = false;
    for (const QByteArray &entry : bus.split(';')) {
        // Only sockets at a path or an abstract name are asked; other
        // transports are left to libdbus.
        const bool named = entry.startsWith("unix:")
                           && !(addressValue(entry, "path").isEmpty() && addressValue(entry, "abstract").isEmpty());
        usable = named ? answers(entry, deadline) : !entry.isEmpty();
        if (usable)
            break;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", usable ? bus : QByteArray(NoBus));
}
