#include "sessionclient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <system_error>
#include <poll.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using SessionClock = std::chrono::steady_clock;

// What the GUI thread and the conversation's thread share. The thread may
// outlive the client (blocked on a manager that never answers), so it
// holds its own reference.
struct SessionConversation
{
    QByteArray address;
    QByteArray previousId;
    QByteArray program;
    QByteArray user;
    SessionClock::time_point deadline;
    SmcConn connection = nullptr;
    // Set by libICE's and libSM's error handlers: the connection is dropped.
    bool broken = false;
    // Its read end is the thread's; the client closes the write end to say
    // it is ending.
    int ending[2] = {-1, -1};

    std::mutex lock;
    std::condition_variable finishedChanged;
    bool finished = false;
    SessionClient *client = nullptr;  // null once the client has gone

    // Queued to the GUI thread, where the client lives, while it does.
    template <typename Call>
    void tellClient(Call call)
    {
        const std::lock_guard guard(lock);
        if (client)
            QMetaObject::invokeMethod(client, [client = client, call] { call(client); }, Qt::QueuedConnection);
    }
    void registeredAs(const QByteArray &id)
    {
        tellClient([id](SessionClient *c) { c->registered(id); });
    }
};

namespace {

// A manager answers registration at once; one that has not answered in a
// second is taken for one that never will.
constexpr std::chrono::milliseconds ManagerDeadline{1000};
// How long the clock's end waits for the manager to take its goodbye.
constexpr std::chrono::milliseconds GoodbyeDeadline{250};

QByteArray &managerAddress()
{
    static QByteArray address;
    return address;
}

// One conversation at a time: libICE's handlers are the process's.
SessionConversation *current = nullptr;

void dropOnError(IceConn, Bool, int, unsigned long, int, int, IcePointer)
{
    if (current)
        current->broken = true;
}
void dropOnSessionError(SmcConn, Bool, int, unsigned long, int, int, SmPointer)
{
    if (current)
        current->broken = true;
}
// libICE's default ends the process when the manager goes away.
void dropOnIOError(IceConn)
{
    if (current)
        current->broken = true;
}

void saveYourself(SmcConn connection, SmPointer, int, Bool, int, Bool)
{
    // Nothing to save: the properties set at registration restart it.
    SmcSaveYourselfDone(connection, True);
}
void die(SmcConn, SmPointer data)
{
    static_cast<SessionConversation *>(data)->tellClient([](SessionClient *) { QCoreApplication::quit(); });
}
void nothingToDo(SmcConn, SmPointer) {}

void setManagerProperty(SmcConn connection, const char *name, const char *type, QList<QByteArray> values)
{
    QList<SmPropValue> parts;
    for (QByteArray &value : values)
        parts.append({int(value.size()), value.data()});
    SmProp property = {const_cast<char *>(name), const_cast<char *>(type), int(parts.size()), parts.data()};
    SmProp *properties[] = {&property};
    SmcSetProperties(connection, 1, properties);
}

// Whether a socket listens at the path (or, with a leading '@', the
// abstract name), as the kernel lists them: asked without connecting, as a
// manager may take a connection that ends before its setup for a fault.
bool localSocketListens(const QByteArray &path)
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly))
        return true;  // let libICE try it
    constexpr QByteArrayView Listening = "00010000";
    for (QByteArray line; !(line = sockets.readLine()).isEmpty();) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[3] == Listening && fields.last() == path)
            return true;
    }
    return false;
}

bool resolves(const QByteArray &host)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

// The manager's addresses that libICE is to try: the first local socket
// that listens, else those over TCP whose host resolves; empty when there
// is none. Chosen here, quietly, as libICE's transport library writes a
// line on standard error for each address it cannot use, and sleeps a
// second after a refusal. A local socket is named with this host's name:
// the path is ours whatever name the manager saw (a container's).
QByteArray usableManagerAddresses(const QByteArray &addresses)
{
    QList<QByteArray> overTcp;
    for (const QByteArray &address : addresses.split(',')) {
        const qsizetype slash = address.indexOf('/');
        const qsizetype colon = address.indexOf(':', slash + 1);
        if (slash < 0 || colon < 0)
            continue;
        const QByteArray transport = address.left(slash);
        const QByteArray path = address.mid(colon + 1);
        // A host name that does not resolve would have its own line.
        if ((transport == "tcp" || transport == "inet" || transport == "inet6") && resolves(address.mid(slash + 1, colon - slash - 1)))
            overTcp.append(address);
        if (transport != "local" && transport != "unix")
            continue;
        // libICE listens at both: the abstract name and the file.
        const bool listens = path.startsWith('@') ? localSocketListens(path)
                                                  : localSocketListens('@' + path) || localSocketListens(path);
        char host[256] = "";
        if (listens && ::gethostname(host, sizeof host - 1) == 0)
            return transport + '/' + host + ':' + path;
    }
    return overTcp.join(',');
}

// The conversation's thread: registers, then answers the manager until the
// connection breaks or the client ends. Every signal is blocked here, so
// that a write to a manager that has closed its end fails with EPIPE
// instead of killing the clock, and no signal of the process lands in
// libICE's reads.
void converse(std::shared_ptr<SessionConversation> conversation)
{
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    SessionConversation &c = *conversation;
    const auto finish = [&] {
        ::close(c.ending[0]);
        const std::lock_guard guard(c.lock);
        c.finished = true;
        c.finishedChanged.notify_all();
    };

    const QByteArray address = usableManagerAddresses(c.address);
    if (address.isEmpty())
        return finish();
    current = &c;
    IceSetErrorHandler(dropOnError);
    IceSetIOErrorHandler(dropOnIOError);
    SmcSetErrorHandler(dropOnSessionError);
    SmcCallbacks callbacks = {};
    callbacks.save_yourself.callback = saveYourself;
    callbacks.die.callback = die;
    callbacks.die.client_data = &c;
    callbacks.save_complete.callback = nothingToDo;
    callbacks.shutdown_cancelled.callback = nothingToDo;
    char *clientId = nullptr;
    char error[256] = "";
    c.connection = SmcOpenConnection(const_cast<char *>(address.constData()), nullptr, SmProtoMajor, SmProtoMinor,
                                     SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask
                                         | SmcShutdownCancelledProcMask,
                                     &callbacks, c.previousId.isEmpty() ? nullptr : c.previousId.data(), &clientId,
                                     sizeof error, error);
    if (!c.connection)
        return finish();
    // Too late: the clock runs outside the session by now.
    if (c.broken || SessionClock::now() > c.deadline) {
        SmcCloseConnection(c.connection, 0, nullptr);
        std::free(clientId);
        return finish();
    }
    setManagerProperty(c.connection, SmProgram, SmARRAY8, {c.program});
    setManagerProperty(c.connection, SmUserID, SmARRAY8, {c.user});
    setManagerProperty(c.connection, SmRestartCommand, SmLISTofARRAY8, {c.program, "-session", clientId});
    setManagerProperty(c.connection, SmCloneCommand, SmLISTofARRAY8, {c.program});
    setManagerProperty(c.connection, SmRestartStyleHint, SmCARD8, {QByteArray(1, char(SmRestartIfRunning))});
    const QByteArray id(clientId);
    std::free(clientId);
    c.registeredAs(id);

    IceConn ice = SmcGetIceConnection(c.connection);
    while (!c.broken) {
        pollfd watched[] = {{IceConnectionNumber(ice), POLLIN, 0}, {c.ending[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        if (watched[1].revents)
            break;
        if (watched[0].revents && IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess)
            break;
    }
    // On a broken connection libICE writes nothing more.
    SmcCloseConnection(c.connection, 0, nullptr);
    finish();
}

} // namespace

void SessionClient::keepQtOut()
{
    managerAddress() = qgetenv("SESSION_MANAGER");
    qunsetenv("SESSION_MANAGER");
}

SessionClient::SessionClient(QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    if (managerAddress().isEmpty())
        return;
    auto conversation = std::make_shared<SessionConversation>();
    if (::pipe2(conversation->ending, O_CLOEXEC) != 0)
        return;
    conversation->address = managerAddress();
    // Started again by the manager, the clock was given its old id with
    // -session, which Qt has read.
    conversation->previousId = qGuiApp->sessionId().toLatin1();
    conversation->program = QCoreApplication::applicationFilePath().toLocal8Bit();
    const passwd *user = ::getpwuid(::geteuid());
    conversation->user = user ? QByteArray(user->pw_name) : QByteArray();
    conversation->deadline = SessionClock::now() + ManagerDeadline;
    conversation->client = this;
    try {
        std::thread(converse, conversation).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the clock runs outside the session.
        ::close(conversation->ending[0]);
        ::close(conversation->ending[1]);
        return;
    }
    m_conversation = std::move(conversation);
}

SessionClient::~SessionClient()
{
    if (!m_conversation)
        return;
    SessionConversation &c = *m_conversation;
    std::unique_lock guard(c.lock);
    c.client = nullptr;
    ::close(c.ending[1]);
    // A registered clock says goodbye, so that the manager does not take it
    // for one that crashed; one that reads nothing does not hold its end.
    if (m_registered)
        c.finishedChanged.wait_for(guard, GoodbyeDeadline, [&] { return c.finished; });
}

// The client leader window carries the session's id, so that a window
// manager that keeps sessions knows the clock's window as this client's.
void SessionClient::registered(const QByteArray &clientId)
{
    m_registered = true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !m_window)
        return;
    xcb_connection_t *x = x11->connection();
    const auto atom = [x](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, false, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    const xcb_atom_t leaderAtom = atom("WM_CLIENT_LEADER");
    const xcb_atom_t idAtom = atom("SM_CLIENT_ID");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x, xcb_get_property(x, false, xcb_window_t(m_window->winId()), leaderAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (reply && xcb_get_property_value_length(reply) == sizeof(xcb_window_t)) {
        const xcb_window_t leader = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, leader, idAtom, XCB_ATOM_STRING, 8, uint32_t(clientId.size()),
                            clientId.constData());
        xcb_flush(x);
    }
    std::free(reply);
}
