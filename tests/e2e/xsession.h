#pragma once

// The end-to-end fixture: a private X server (Xvfb), optionally a window
// manager (openbox), and the clock itself running against a faked wall
// clock (libfaketime), driven with real input (xdotool) and watched through
// real screenshots (ImageMagick's import, decoded from PNG).

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace e2e {

// How a command ended.
struct Result
{
    bool finished = false;  // false when it ran past its time and was killed
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && status == QProcess::NormalExit && exitCode == 0; }
    QString describe() const;
};

// For QProcess::setChildProcessModifier: the process dies with the test,
// even when the test itself crashes, so that nothing it started outlives it.
void dieWithParent();

// Polls until the condition holds; false once the time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs = 50);

// A monitor carved out of the X screen with RandR.
struct Monitor
{
    QString name;
    QRect geometry;
    bool primary = false;
};

// The window managers the tests run under, as Debian ships them.
enum class WindowManager { Openbox, KWin, Mutter, I3 };
// Its program's name: "openbox", "kwin_x11", "mutter", "i3".
QString nameOf(WindowManager manager);

class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts Xvfb with one screen of the given size, then carves the
    // monitors (if any) and starts the window manager (if asked), each
    // waited for until ready. On failure returns false and says why in
    // error().
    bool start(QSize screen, bool windowManager, const QList<Monitor> &monitors = {});
    void stop();
    // For the next start(): the screen's depth in bits (24 unless set) and
    // further Xvfb arguments, such as "-cc 4" for its default visual class.
    void setScreenDepth(int depth, const QStringList &xvfbArguments = {});
    // For the next start(): the window manager it starts (openbox unless
    // set), in its stock configuration.
    void setWindowManager(WindowManager manager) { m_manager = manager; }
    WindowManager windowManager() const { return m_manager; }
    QString error() const { return m_error; }

    QString display() const { return m_display; }
    bool hasWindowManager() const { return m_wm != nullptr; }
    // The X server's process, for tests that take it away under a client.
    qint64 processId() const;

    // The environment for a client of this server: its DISPLAY and a private
    // runtime and config directory, and nothing inherited that would send Qt
    // to another platform, scale or session.
    QProcessEnvironment environment() const;

    // Runs an X tool against this server and waits for it.
    Result run(const QString &program, const QStringList &arguments, int timeoutMs = 15000) const;

    // The whole screen as it is now.
    QImage screenshot() const;

    // A property of a window (or of the root window for id "root") as xprop
    // prints it, without the name.
    QString property(const QString &window, const QString &name) const;

    // Whether another client, as a window manager's shortcuts, holds a grab
    // of Alt+F4 on the root window, asked by trying to take it (and letting
    // it go at once when it is free).
    bool altF4Grabbed() const;

    // What Xvfb ("xvfb.log") or the window manager ("wm.log") has said so
    // far.
    QString log(const QString &name) const;

private:
    bool startWindowManager();

    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_display;
    QString m_error;
    int m_depth = 24;
    QStringList m_xvfbArguments;
    WindowManager m_manager = WindowManager::Openbox;
};

// The clock as a user meets it: the program, its window and its exit.
class Clock
{
public:
    explicit Clock(const XServer &server);
    ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // Launches the clock with its wall clock starting at `start`
    // ("2026-12-15 10:10:37", UTC) and running on in real time (or at the
    // rate of a suffix such as " x0.1"), and waits for its window to be
    // mapped. False and error() on failure.
    bool start(const QString &start);
    QString error() const { return m_error; }

    // Changes the environment of the next start(), over the faked clock's
    // own settings: for another time zone, or a clock driven from a file.
    void setEnvironment(const QString &name, const QString &value);
    void removeEnvironment(const QString &name);
    // Launches another program instead of the clock built here, such as
    // Wine with the Windows build; its window is found the same way.
    void setProgram(const QString &program, const QStringList &arguments);
    qint64 processId() const;

    QString window() const { return m_window; }
    int startSecondOfDay() const { return m_startSecond; }

    // The window's client area on the screen, as X reports it now.
    QRect geometry() const;
    // The top-level window the window manager made around it (the window
    // itself when nothing reparented it).
    QRect outerGeometry() const;

    // A screenshot of the window's area and the real times (ms since the
    // launch) between which it was taken.
    struct Frame
    {
        QImage image;
        qint64 from = 0;
        qint64 to = 0;
    };
    Frame frame(const QRect &area) const;
    Frame frame() const { return frame(geometry()); }
    // The first frame in which the window has been painted.
    bool waitForPaintedFrame(Frame *frame, int timeoutMs = 15000) const;
    // Waits until the window's pixels have changed `count` times, as each
    // tick moves the second gem: whatever the clock was to do by then, in
    // answer to what came before, it has done.
    bool waitForRepaints(int count, int timeoutMs = 10000) const;
    // The times of day (seconds) that the clock may show in a frame: the
    // faked time while the frame was taken, less a tick not yet painted.
    QList<int> possibleTimes(const Frame &frame) const;

    // Real input through xdotool. A gesture is a short script in window
    // coordinates: "at X,Y" moves the pointer there, "down B" / "up B" /
    // "click B" use mouse button B, "key K" presses and releases key K
    // (xdotool names, such as alt+F4), "press K" / "release K" hold it
    // down and let it go, "wait MS" pauses.
    Result gesture(const QString &script) const;
    // Waits until the window manager has given the window the focus: its
    // _NET_ACTIVE_WINDOW names it and the server's keyboard focus is on it.
    bool waitForFocus(int timeoutMs = 15000) const;

    bool isRunning() const;
    bool waitForExit(int timeoutMs = 15000);
    QProcess::ExitStatus exitStatus() const { return m_process->exitStatus(); }
    int exitCode() const { return m_process->exitCode(); }
    QByteArray standardError() const { return m_process->readAllStandardError(); }

private:
    QRect geometryOf(const QString &window) const;

    const XServer &m_server;
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_launched;
    QString m_window;
    QString m_error;
    int m_startSecond = 0;
    qint64 m_shownAt = 0;  // ms from the launch until the window was found
    QProcessEnvironment m_extraEnvironment;
    QStringList m_removedEnvironment;
    QString m_program;
    QStringList m_arguments;
};

// The path of the clock program under test.
QString program();

// The environment that launches the clock with a faked wall clock that
// starts at `start` (UTC) and runs on in real time.
void addFakeClock(QProcessEnvironment &environment, const QString &start);

// Under the sanitizers, a clock that ends is checked for leaks: with the
// libraries' frames recorded (slow unwinding), which the suppressions
// name. Nothing outside a sanitizer build.
void recordLibraryFrames(QProcessEnvironment &environment);

// The clock launched in `environment` outside an X session of the tests'
// (natively on Wayland, say): it dies with the test, and is ended as it
// goes out of scope.
class LaunchedClock : public QProcess
{
public:
    explicit LaunchedClock(const QProcessEnvironment &environment);
    ~LaunchedClock() override;
};

} // namespace e2e
