/*
 * Runs a private dbus-daemon as a child process and switches accessibility on it through
 * dbus-send. start() must come first, since it collects the address the daemon prints, which
 * enableAccessibility() then hands to dbus-send. The daemon runs until the destructor ends it.
 */
#include "sessionbus.h"

#include "xsession.h"

namespace e2e {

SessionBus::~SessionBus()
{
    // m_runtime is declared before m_daemon and so destroyed after it: the socket directory
    // outlasts the daemon.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

bool SessionBus::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));  // the launcher would mark that display's root window
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // Where the launcher puts the accessibility bus's socket.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_daemon.setProcessEnvironment(env);
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return false;
    // The address may arrive in pieces, so output is appended until its closing newline, for ten
    // seconds at most.
    waitUntil([&] {
        m_daemon.waitForReadyRead(100);
        m_address += m_daemon.readAllStandardOutput();
        return m_address.endsWith('\n');
    }, 10000);
    m_address = m_address.trimmed();
    return !m_address.isEmpty();
}

bool SessionBus::enableAccessibility(bool enabled)
{
    QProcess send;
    // With --print-reply, dbus-send waits for the answer and exits non-zero on an error reply,
    // which the exit code check below relies on.
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--bus=") + address(), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                QStringLiteral("string:IsEnabled"),
                QStringLiteral("variant:boolean:") + QLatin1String(enabled ? "true" : "false")});
    if (send.waitForFinished(15000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0)
        return true;
    m_error = QStringLiteral("cannot set the accessibility bus's IsEnabled (scripts/setup.sh installs at-spi2-core): ")
              + QString::fromLocal8Bit(send.readAllStandardError()).trimmed();
    // Still running here means the 15 seconds ran out.
    if (send.state() != QProcess::NotRunning)
        send.kill();
    return false;
}

} // namespace e2e
