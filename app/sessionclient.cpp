#include "sessionclient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace {

// A manager answers registration at once; one that has not answered in a
// second is taken for one that never will.
constexpr std::chrono::milliseconds ManagerDeadline{1000};

QByteArray &managerAddress()
{
    static QByteArray address;
    return address;
}

void noAction(int) {}

// Runs `open` with an alarm aimed at this thread once the deadline has
// passed: libICE's blocking read then returns EINTR, which it takes for a
// failed connection. Aimed at the thread, not the process, as Qt's own
// threads would otherwise take the signal.
template <typename Open>
auto withDeadline(std::chrono::milliseconds deadline, Open open)
{
    struct sigaction interrupt = {}, previous = {};
    interrupt.sa_handler = noAction;  // no SA_RESTART: the read is interrupted
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGALRM, &interrupt, &previous);
    sigevent toThisThread = {};
    toThisThread.sigev_notify = SIGEV_THREAD_ID;
    toThisThread.sigev_signo = SIGALRM;
    toThisThread._sigev_un._tid = ::gettid();  // glibc names no accessor for it
    timer_t timer;
    const bool armed = ::timer_create(CLOCK_MONOTONIC, &toThisThread, &timer) == 0;
    if (armed) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        itimerspec once = {};
        once.it_value.tv_sec = seconds.count();
        once.it_value.tv_nsec = std::chrono::nanoseconds(deadline - seconds).count();
        ::timer_settime(timer, 0, &once, nullptr);
    }
    const auto result = open();
    if (armed)
        ::timer_delete(timer);
    ::sigaction(SIGALRM, &previous, nullptr);
    return result;
}

// libICE's default ends the process when the manager goes away; the clock
// goes on without it instead (readManager() drops the connection).
void keepRunning(IceConn) {}

void saveYourself(SmcConn connection, SmPointer, int, Bool, int, Bool)
{
    // Nothing to save: the properties set at registration restart it.
    SmcSaveYourselfDone(connection, True);
}
void die(SmcConn, SmPointer)
{
    QCoreApplication::quit();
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

} // namespace

void SessionClient::keepQtOut()
{
    managerAddress() = qgetenv("SESSION_MANAGER");
    qunsetenv("SESSION_MANAGER");
}

SessionClient::SessionClient(QObject *parent)
    : QObject(parent)
{
    if (!managerAddress().isEmpty())
        registerClient();
}

SessionClient::~SessionClient()
{
    if (m_connection)
        SmcCloseConnection(m_connection, 0, nullptr);
}

void SessionClient::registerClient()
{
    IceSetIOErrorHandler(keepRunning);
    SmcCallbacks callbacks = {};
    callbacks.save_yourself.callback = saveYourself;
    callbacks.die.callback = die;
    callbacks.save_complete.callback = nothingToDo;
    callbacks.shutdown_cancelled.callback = nothingToDo;
    // Started again by the manager, the clock was given its old id with
    // -session, which Qt has read.
    QByteArray previousId = qGuiApp->sessionId().toLatin1();
    char *clientId = nullptr;
    char error[256] = "";
    m_connection = withDeadline(ManagerDeadline, [&] {
        return SmcOpenConnection(managerAddress().data(), nullptr, SmProtoMajor, SmProtoMinor,
                                 SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask
                                     | SmcShutdownCancelledProcMask,
                                 &callbacks, previousId.isEmpty() ? nullptr : previousId.data(), &clientId,
                                 sizeof error, error);
    });
    if (!m_connection)
        return;
    describeRestart(clientId);
    std::free(clientId);
    m_manager = new QSocketNotifier(IceConnectionNumber(SmcGetIceConnection(m_connection)),
                                    QSocketNotifier::Read, this);
    connect(m_manager, &QSocketNotifier::activated, this, &SessionClient::readManager);
}

// What the manager needs to start the clock again: the program with the
// client's id, and whose it is.
void SessionClient::describeRestart(const char *clientId)
{
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    const passwd *user = ::getpwuid(::geteuid());
    setManagerProperty(m_connection, SmProgram, SmARRAY8, {program});
    setManagerProperty(m_connection, SmUserID, SmARRAY8, {user ? QByteArray(user->pw_name) : QByteArray()});
    setManagerProperty(m_connection, SmRestartCommand, SmLISTofARRAY8, {program, "-session", clientId});
    setManagerProperty(m_connection, SmCloneCommand, SmLISTofARRAY8, {program});
    setManagerProperty(m_connection, SmRestartStyleHint, SmCARD8, {QByteArray(1, char(SmRestartIfRunning))});
}

void SessionClient::readManager()
{
    if (IceProcessMessages(SmcGetIceConnection(m_connection), nullptr, nullptr) == IceProcessMessagesIOError)
        dropConnection();
}

// The manager went away: nothing is written to the broken connection.
void SessionClient::dropConnection()
{
    delete m_manager;
    m_manager = nullptr;
    SmcCloseConnection(m_connection, 0, nullptr);
    m_connection = nullptr;
}
