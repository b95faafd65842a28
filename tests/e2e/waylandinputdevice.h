#pragma once

// The tests' own input device in a Wayland session (waylandinput.cpp),
// driven a command at a time: each returns once the compositor has taken
// its events.

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>

namespace e2e {

class WaylandInputDevice
{
public:
    ~WaylandInputDevice()
    {
        m_device.closeWriteChannel();
        if (!m_device.waitForFinished(5000))
            m_device.kill();
        m_device.waitForFinished(5000);
    }

    // Up before the clients that are to find a pointer on the seat.
    bool start(const QProcessEnvironment &session)
    {
        m_device.setProcessEnvironment(session);
        m_device.start(QStringLiteral(TAVREL_WAYLAND_INPUT), {});
        return answered("ready");
    }

    // In the session's logical pixels.
    bool click(QPoint at, bool right = false)
    {
        return command(QStringLiteral("click %1 %2%3").arg(at.x()).arg(at.y()).arg(right ? " right" : ""));
    }

    // evdev key codes, pressed in order and let go in reverse.
    bool keys(const QList<int> &codes)
    {
        QString line = QStringLiteral("keys");
        for (int code : codes)
            line += QStringLiteral(" %1").arg(code);
        return command(line);
    }

    QString error() { return QString::fromLocal8Bit(m_device.readAllStandardError()); }

private:
    bool command(const QString &line)
    {
        m_device.write(line.toLatin1() + '\n');
        return answered("ok");
    }

    bool answered(const char *word)
    {
        while (!m_device.canReadLine()) {
            if (m_device.state() == QProcess::NotRunning || !m_device.waitForReadyRead(10000))
                return false;
        }
        return m_device.readLine().trimmed() == word;
    }

    QProcess m_device;
};

} // namespace e2e
