#pragma once

#include <QObject>

class QSocketNotifier;
struct _SmcConn;  // libSM's connection; its header defines X11's Status

// The clock as a client of the X session manager named by SESSION_MANAGER:
// it registers, so that the manager starts it again at the next login, as
// desktop clocks are, and it ends when the manager ends the session.
//
// Qt's own client is kept out of it: it waits for the manager's answers in
// QGuiApplication's constructor with no end, so a manager that never
// answers would keep the window from ever showing. This one registers once
// the window is up and gives the manager a second to answer.
class SessionClient : public QObject
{
    Q_OBJECT

public:
    // Before QGuiApplication: takes SESSION_MANAGER out of Qt's sight.
    static void keepQtOut();

    // Registers with the manager, if there is one; without an answer in
    // time the clock simply runs outside the session.
    explicit SessionClient(QObject *parent = nullptr);
    ~SessionClient() override;

private:
    void registerClient();
    void describeRestart(const char *clientId);
    void readManager();
    void dropConnection();

    _SmcConn *m_connection = nullptr;
    QSocketNotifier *m_manager = nullptr;
};
