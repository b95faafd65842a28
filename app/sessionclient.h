#pragma once

#include <QObject>

#include <memory>

class QWindow;
struct SessionConversation;

// The clock as a client of the X session manager named by SESSION_MANAGER:
// it registers, so that the manager starts it again at the next login, as
// desktop clocks are, and it ends when the manager ends the session.
//
// libICE and libSM block on every read and write, and a manager may be
// slow, silent, gone or hostile: the whole conversation runs in a thread of
// its own, which hands registration and Die to the GUI thread as queued
// calls. The tick never waits on the manager, whatever it does.
//
// Qt's own client is kept out of it: it waits for the manager's answers in
// QGuiApplication's constructor with no end.
class SessionClient : public QObject
{
    Q_OBJECT

public:
    // Before QGuiApplication: takes SESSION_MANAGER out of Qt's sight.
    static void keepQtOut();

    // Registers the clock whose window is `window` with the manager, if
    // there is one; a manager that has not answered within a second is left
    // alone, and the clock runs outside the session.
    explicit SessionClient(QWindow *window, QObject *parent = nullptr);
    ~SessionClient() override;

private:
    friend struct SessionConversation;
    void registered(const QByteArray &clientId);

    QWindow *const m_window;
    bool m_registered = false;
    std::shared_ptr<SessionConversation> m_conversation;
};
