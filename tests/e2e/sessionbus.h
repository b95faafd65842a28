#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace e2e {

// A session bus of the test's own. Its services (the accessibility bus
// launcher and registry) keep their settings in memory and their sockets
// in a directory of the test's, so neither the user's settings nor another
// test's session come into it; they end with the bus.
class SessionBus
{
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool start();
    QString address() const { return QString::fromLocal8Bit(m_address); }
    // What a desktop sets when the user turns a screen reader on (or off):
    // the accessibility bus's IsEnabled. False, and error(), when it cannot.
    bool enableAccessibility(bool enabled);
    QString error() const { return m_error; }

private:
    QTemporaryDir m_runtime;
    QProcess m_daemon;
    QByteArray m_address;
    QString m_error;
};

} // namespace e2e
