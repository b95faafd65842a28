/*
 * Runs a private X server and a clock program inside it, and lets tests send input and read what
 * the screen shows. XServer::start() brings up Xvfb, then monitors, then one XTEST key, then a
 * window manager, and each step needs the one before. Clock borrows a server that must already be
 * running, takes its environment from it and does its work through command-line tools started by
 * XServer::run(). Nothing here runs an event loop: waitUntil() polls instead. Elapsed times
 * measured from the launch link a screenshot to the times the faked clock may have shown.
 */
#include "xsession.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <xcb/xcb.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace e2e {

// Runs in the child between fork and exec. The setting survives exec, so the kernel sends the
// program SIGTERM when the thread that launched it ends, even in a crash where no destructor runs.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

namespace {

std::unique_ptr<QProcess> newProcess(const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier(dieWithParent);
    return process;
}

// Asks with SIGTERM, then kills after five seconds without an end. A null pointer is accepted and
// the pointer is null afterwards, so calling it twice does no harm.
void endProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

// At 96 dots per inch, 25.4 mm each: 1024 pixels give 270.9, rounded to 271 mm.
int millimetres(int pixels)
{
    return int(std::lround(pixels * 25.4 / 96));
}

// Reads the first "label: number" in xwininfo's output. The label is escaped, so its punctuation
// is matched literally; the number may be negative, as for a window partly off the screen. A
// missing label gives -1.
int fieldOf(const QString &text, const QString &label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Like fieldOf(), but for hexadecimal window ids, kept as text so that they can go straight back
// to a tool's command line. A label without an id gives an empty string.
QString windowIdOf(const QString &text, const QString &label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(0x[0-9a-fA-F]+)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A null image counts as uniform, so a failed screenshot is taken for "not painted yet" and
// waitForPaintedFrame() tries again.
bool isUniform(const QImage &image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

QString Result::describe() const
{
    if (!finished)
        return QStringLiteral("did not finish in time; stderr: ") + QString::fromLocal8Bit(err);
    // After a crash QProcess holds the signal's number in the exit code, hence the two wordings
    // for the same field.
    return QStringLiteral("%1 %2; stderr: %3")
        .arg(status == QProcess::NormalExit ? QStringLiteral("exit status") : QStringLiteral("crashed, signal"))
        .arg(exitCode)
        .arg(QString::fromLocal8Bit(err).trimmed());
}

// The condition is tried at least once, even with a timeout of 0, and the time is looked at only
// after it fails. A slow condition can therefore overrun timeoutMs by its own length. Callers
// whose condition already takes time pass a poll of 0.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(pollMs);
    }
}

QString program()
{
    return QStringLiteral(TAVREL_PROGRAM);
}

void addFakeClock(QProcessEnvironment &environment, const QString &start)
{
    // "@" starts the clock at that moment and lets it run; without it the
    // time would stand still. The monotonic clock stays real, so timers
    // keep their real length.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TAVREL_LIBFAKETIME));
    // The start is a wall-clock time such as "2026-12-15 10:10:37", which is read in the program's
    // own zone.
    environment.insert(QStringLiteral("FAKETIME"), QLatin1Char('@') + start);
    environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // A known zone makes the start time and the time on the face the same number. Clock::start()
    // applies its removals after this call, so a test can still take TZ away.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
}

// Appends to options that are already there and does nothing without them, so a build without the
// sanitizer is unaffected. The slow unwinder can walk through libraries built without frame
// pointers, where the fast one loses the stack.
void recordLibraryFrames(QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
}

// Returns without waiting for the program to start; the caller has to watch for that.
LaunchedClock::LaunchedClock(const QProcessEnvironment &environment)
{
    setProcessEnvironment(environment);
    setChildProcessModifier(dieWithParent);
    start(e2e::program(), {});  // not QProcess::program()
}

// If five seconds are not enough, QProcess's own destructor kills the program.
LaunchedClock::~LaunchedClock()
{
    terminate();
    waitForFinished(5000);
}

// --- XServer -------------------------------------------------------------

XServer::XServer() = default;

XServer::~XServer()
{
    stop();
}

// Also called by start() and the destructor, so it must cope with a server that never came up or
// is only half up. The window manager goes before the server it is connected to.
void XServer::stop()
{
    // The window manager's whole group: dbus-run-session, ended itself,
    // would leave its bus and what the bus started running.
    if (m_wm && m_wm->state() != QProcess::NotRunning)
        ::kill(-pid_t(m_wm->processId()), SIGTERM);
    // The signal to the group has only been sent by now; this waits for the group's leader and
    // kills it if it lingers.
    endProcess(m_wm);
    endProcess(m_xvfb);
    m_display.clear();
    // Last, because the processes ended above have their runtime directory, configuration and logs
    // in here.
    m_home.reset();
}

qint64 XServer::processId() const
{
    return m_xvfb ? m_xvfb->processId() : 0;
}

// The environment for everything run in this session, Xvfb included. Variables of the user's
// desktop that would lead a program to another display, change its scaling or fake its time are
// taken out first, then the session's own are put in.
QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY",
                             "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
                             "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI",
                             "LD_PRELOAD", "FAKETIME", "SESSION_MANAGER"})
        env.remove(QString::fromLatin1(name));
    // Still empty while Xvfb itself is being launched, so the server gets no DISPLAY.
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    if (m_home) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("runtime")));
        // openbox then reads its stock configuration, whatever the user has.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    }
    return env;
}

// Only stored here; it takes effect at the next start().
void XServer::setScreenDepth(int depth, const QStringList &xvfbArguments)
{
    m_depth = depth;
    m_xvfbArguments = xvfbArguments;
}

// On failure it returns false with the reason in m_error and leaves what was already started
// running, until stop(), the next start() or the destructor ends it.
bool XServer::start(QSize screen, bool windowManager, const QList<Monitor> &monitors)
{
    stop();
    m_error.clear();
    m_home = std::make_unique<QTemporaryDir>();
    if (!m_home->isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    // These must exist before anything starts, as environment() names them as soon as m_home is
    // set.
    QDir(m_home->path()).mkpath(QStringLiteral("config"));
    QDir(m_home->path()).mkpath(QStringLiteral("runtime"));
    // The XDG base directory rules want the runtime directory open to its owner alone, and
    // programs may refuse or complain about one that is not.
    QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // -displayfd picks a free display and writes its number once the server
    // accepts connections; -noreset keeps the monitors when a tool
    // disconnects; -br gives a black root, so an unpainted window shows as
    // one flat colour.
    // Their messages go to files: a pipe nobody reads would fill up and
    // stall the server.
    m_xvfb = newProcess(environment());
    m_xvfb->setStandardErrorFile(m_home->filePath(QStringLiteral("xvfb.log")));
    m_xvfb->start(QStringLiteral("Xvfb"),
                  QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                   QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x%3").arg(screen.width()).arg(screen.height()).arg(m_depth),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-noreset"), QStringLiteral("-br")} + m_xvfbArguments);
    if (!m_xvfb->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start Xvfb: ") + m_xvfb->errorString();
        return false;
    }
    // The number may come in pieces, so the output is gathered until a newline shows it is
    // complete. The wait also stops early when Xvfb has ended.
    QByteArray number;
    const bool ready = waitUntil([&] {
        m_xvfb->waitForReadyRead(100);
        number += m_xvfb->readAllStandardOutput();
        return number.contains('\n') || m_xvfb->state() == QProcess::NotRunning;
    }, 30000, 0);
    // The wait succeeds for an ended server too, so the newline is what tells a usable display
    // from a failure.
    if (!ready || !number.contains('\n')) {
        m_error = QStringLiteral("Xvfb did not come up: ") + log(QStringLiteral("xvfb.log"));
        return false;
    }
    // "99" and a newline become ":99". From here on environment() carries DISPLAY, which the tools
    // run below depend on.
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    if (!monitors.isEmpty()) {
        // The first monitor takes the screen's one output, so no automatic
        // monitor is left covering the whole screen.
        bool first = true;
        for (const Monitor &monitor : monitors) {
            // xrandr wants pixels/millimetres for each side, then the position: 1024 by 768 at the
            // origin becomes "1024/271x768/203+0+0". A star before the name marks the primary
            // monitor.
            const QRect &g = monitor.geometry;
            const Result r = run(QStringLiteral("xrandr"),
                                 {QStringLiteral("--setmonitor"),
                                  (monitor.primary ? QStringLiteral("*") : QString()) + monitor.name,
                                  QStringLiteral("%1/%2x%3/%4+%5+%6")
                                      .arg(g.width()).arg(millimetres(g.width()))
                                      .arg(g.height()).arg(millimetres(g.height()))
                                      .arg(g.x()).arg(g.y()),
                                  first ? QStringLiteral("screen") : QStringLiteral("none")});
            if (!r.ok()) {
                m_error = QStringLiteral("xrandr --setmonitor failed: ") + r.describe();
                return false;
            }
            first = false;
        }
        // Asks the server for the count as well: for two monitors the list must begin with
        // "Monitors: 2".
        const Result list = run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
        if (!list.out.startsWith(QStringLiteral("Monitors: %1\n").arg(monitors.size()).toLatin1())) {
            m_error = QStringLiteral("the monitors did not take: ") + QString::fromLocal8Bit(list.out);
            return false;
        }
    }

    // The first key ever sent through XTEST gives the server that device's
    // keyboard map, and on that change a window manager lets go of its key
    // grabs and takes them again (openbox; KDE's shortcut daemon): a key
    // sent meanwhile, Alt+F4 say, would go to the clock. One harmless key
    // now, before any window manager takes a grab.
    const Result first = run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift")});
    if (!first.ok()) {
        m_error = QStringLiteral("xdotool cannot send a key: ") + first.describe();
        return false;
    }
    return !windowManager || startWindowManager();
}

QString nameOf(WindowManager manager)
{
    switch (manager) {
    case WindowManager::Openbox: return QStringLiteral("openbox");
    case WindowManager::KWin: return QStringLiteral("kwin_x11");
    case WindowManager::Mutter: return QStringLiteral("mutter");
    case WindowManager::I3: return QStringLiteral("i3");
    }
    return QString();
}

// Starts the manager chosen in m_manager and returns once it manages the screen, so that a window
// mapped afterwards is sure to be seen by it. Needs a running server and m_home.
bool XServer::startWindowManager()
{
    const QString name = nameOf(m_manager);
    QProcessEnvironment env = environment();
    QString program = name;
    QStringList arguments;
    switch (m_manager) {
    case WindowManager::Openbox:
        arguments = {QStringLiteral("--sm-disable")};
        break;
    case WindowManager::KWin:
        // Without compositing, as on a virtual machine without OpenGL. In a
        // session bus of its own, where it starts KDE's shortcut daemon,
        // which takes Alt+F4: never the bus of the user's own desktop.
        env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("N"));
        // m_wm is then dbus-run-session and the window manager its child, which is why stop()
        // signals the whole group.
        program = QStringLiteral("dbus-run-session");
        arguments = {QStringLiteral("--"), name, QStringLiteral("--replace")};
        break;
    case WindowManager::Mutter:
        // mutter needs a session bus of its own.
        program = QStringLiteral("dbus-run-session");
        arguments = {QStringLiteral("--"), name, QStringLiteral("--x11"), QStringLiteral("--replace"),
                     QStringLiteral("--sm-disable")};
        break;
    case WindowManager::I3: {
        // i3's stock configuration binds its keys to a modifier that the
        // first start asks the user for; this one binds only the close
        // that most desktops have.
        QFile config(m_home->filePath(QStringLiteral("i3.config")));
        if (!config.open(QIODevice::WriteOnly)
            || config.write("# i3 config file (v4)\nbindsym Mod1+F4 kill\n") < 0) {
            m_error = QStringLiteral("cannot write i3's configuration");
            return false;
        }
        arguments = {QStringLiteral("-c"), config.fileName()};
        // Leaving this block destroys config, which flushes and closes the file before i3 is
        // started below and reads it.
        break;
    }
    }
    m_wm = newProcess(env);
    // A process has one modifier, and this replaces the one newProcess() set, so dieWithParent()
    // has to be called again here.
    m_wm->setChildProcessModifier([] {
        dieWithParent();
        ::setpgid(0, 0);  // a group of its own, which stop() ends whole
    });
    m_wm->setStandardOutputFile(QProcess::nullDevice());
    m_wm->setStandardErrorFile(m_home->filePath(QStringLiteral("wm.log")));
    m_wm->start(program, arguments);
    if (!m_wm->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(name, m_wm->errorString());
        return false;
    }
    const bool managing = waitUntil([&] {
        if (m_wm->state() != QProcess::Running)
            return false;
        const QString check = property(QStringLiteral("root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"));
        if (m_manager == WindowManager::Openbox) {
            // Ready once it answers a request: openbox claims the screen
            // while it is still starting, and a window mapped then may
            // never be managed. Asking for one desktop (it starts with
            // four) shows that its event loop runs.
            if (property(QStringLiteral("root"), QStringLiteral("_NET_NUMBER_OF_DESKTOPS")) == QLatin1String("1"))
                return true;
            // Asked only once openbox has claimed the screen, and repeated at each poll until the
            // property reads 1, since a request sent too early may go unanswered.
            if (check.startsWith(QLatin1String("0x")))
                run(QStringLiteral("xdotool"), {QStringLiteral("set_num_desktops"), QStringLiteral("1")});
            return false;
        }
        // The others publish their list of windows, empty, once they
        // manage the screen.
        const QString clients = property(QStringLiteral("root"), QStringLiteral("_NET_CLIENT_LIST"));
        // xprop words a missing property in two ways: "not found" when the root lacks it, "no such
        // atom" when no client has yet used the name. An empty list passes both tests.
        return check.startsWith(QLatin1String("0x")) && !clients.contains(QLatin1String("not found"))
               && !clients.contains(QLatin1String("no such atom"));
    }, 60000);
    if (!managing) {
        m_error = QStringLiteral("%1 did not take the screen: %2").arg(name, log(QStringLiteral("wm.log")));
        return false;
    }
    return true;
}

// Reads a file from the session's directory, so it may be called only between start() and stop(),
// while m_home exists. A file that cannot be opened gives an empty string.
QString XServer::log(const QString &name) const
{
    QFile file(m_home->filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

Result XServer::run(const QString &programName, const QStringList &arguments, int timeoutMs) const
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(programName, arguments);
    // A tool that cannot be started at all is reported through err, with QProcess's own message in
    // place of the tool's.
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    // QProcess goes on reading both pipes into memory while it waits, so a large output such as a
    // screenshot does not stall the tool.
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // Reached after a timeout as well: finished stays false, but what the tool had written until
    // it was killed is kept for describe().
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QImage XServer::screenshot() const
{
    const Result r = run(QStringLiteral("import"),
                         {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"),
                          QStringLiteral("png:-")});
    if (!r.ok())
        return QImage();
    // One fixed format, whatever kind of PNG the tool chose, because comparing two QImages
    // compares their formats too. Data that cannot be decoded gives a null image.
    return QImage::fromData(r.out, "PNG").convertToFormat(QImage::Format_RGB32);
}

// Finds out by trying to take the grab itself: X refuses a key and modifier combination that
// another client already holds on the same window. False also stands for no connection or no F4
// key.
bool XServer::altF4Grabbed() const
{
    xcb_connection_t *c = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    // xcb_connect() returns an object even when it fails, and that too must be given to
    // xcb_disconnect().
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // F4's keycode in the server's keyboard map.
    constexpr xcb_keysym_t F4 = 0xffc1;
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr);
    xcb_keycode_t f4 = 0;
    if (map) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        // The map is one flat array with keysyms_per_keycode entries for each key. With 7 per key
        // and a lowest keycode of 8, index 413 belongs to key 8 + 413 / 7 = 67. The first match
        // ends the loop.
        for (int i = 0; i < count * map->keysyms_per_keycode && !f4; ++i)
            if (syms[i] == F4)
                f4 = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
    }
    bool grabbed = false;
    // Real keycodes start at 8, so 0 can mean "not found".
    if (f4) {
        // The checked request waits for the server's verdict; a null error means the grab was
        // granted to this connection.
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_1, f4, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        constexpr std::uint8_t BadAccess = 10;
        grabbed = error && error->error_code == BadAccess;
        std::free(error);
        if (!grabbed)
            xcb_ungrab_key(c, f4, root, XCB_MOD_MASK_1);
    }
    xcb_disconnect(c);  // lets go of any grab it took
    return grabbed;
}

// Returns the value as xprop prints it, without the name: "_NET_ACTIVE_WINDOW: window id #
// 0x1200003" gives "0x1200003". Window is the word "root" or an id. If xprop prints nothing, so
// does this.
QString XServer::property(const QString &window, const QString &name) const
{
    QStringList arguments{QStringLiteral("-notype")};
    if (window == QLatin1String("root"))
        arguments << QStringLiteral("-root");
    else
        arguments << QStringLiteral("-id") << window;
    arguments << name;
    const QString out = QString::fromLocal8Bit(run(QStringLiteral("xprop"), arguments).out).trimmed();
    // "NAME = value", "NAME: window id # 0x...", or "NAME:  not found."
    const qsizetype at = out.indexOf(QRegularExpression(QStringLiteral("[:=]")));
    QString value = at < 0 ? out : out.mid(at + 1).trimmed();
    if (value.startsWith(QLatin1String("window id # ")))
        value.remove(0, 12);
    return value;
}

// --- Clock ---------------------------------------------------------------

Clock::Clock(const XServer &server)
    : m_server(server)
{
}

Clock::~Clock()
{
    endProcess(m_process);
}

// Start is "yyyy-MM-dd hh:mm:ss". Returns once the window is visible, or false with the reason in
// m_error.
bool Clock::start(const QString &start)
{
    m_error.clear();
    const QTime startTime = QTime::fromString(start.section(QLatin1Char(' '), 1, 1), QStringLiteral("hh:mm:ss"));
    if (!startTime.isValid()) {
        m_error = QStringLiteral("not a start time: ") + start;
        return false;
    }
    // The second of the day from which possibleTimes() counts: 10:10:37 is 36637.
    m_startSecond = startTime.msecsSinceStartOfDay() / 1000;
    // The loader only warns about a preload it cannot find, and the clock would then run on the
    // real time.
    if (!QFileInfo::exists(QStringLiteral(TAVREL_LIBFAKETIME))) {
        m_error = QStringLiteral("libfaketime is missing (scripts/setup.sh installs the faketime package)");
        return false;
    }

    QProcessEnvironment env = m_server.environment();
    addFakeClock(env, start);
    for (const QString &name : std::as_const(m_removedEnvironment))
        env.remove(name);
    // The order decides: the faked clock's variables first, then the removals, then the test's own
    // values, which win over everything.
    env.insert(m_extraEnvironment);
    m_process = newProcess(env);
    // Started before the process, so the launch it measures from is never later than the real one;
    // possibleTimes() builds on that.
    m_launched.start();
    m_process->start(m_program.isEmpty() ? program() : m_program, m_arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start the clock: ") + m_process->errorString();
        return false;
    }
    const QString pid = QString::number(m_process->processId());
    // Ends on a window or on the program's end; the checks below tell which it was.
    const bool shown = waitUntil([&] {
        // Without an event loop the process's end is only seen when asked.
        if (m_process->state() != QProcess::Running || m_process->waitForFinished(0))
            return true;
        const Result r = m_server.run(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--all"),
                                       QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                                       QStringLiteral("--name"), QStringLiteral("^tavrel$")});
        // One id a line, in decimal; the first is taken. waitForFocus() relies on the decimal
        // form.
        m_window = QString::fromLatin1(r.out).section(QLatin1Char('\n'), 0, 0).trimmed();
        return !m_window.isEmpty();
    }, 30000);
    if (m_process->state() != QProcess::Running) {
        m_error = QStringLiteral("the clock ended before its window showed: ")
                  + QString::fromLocal8Bit(m_process->readAllStandardError());
        return false;
    }
    // An upper bound for how long the program took to start its clock, used in possibleTimes().
    m_shownAt = m_launched.elapsed();
    if (!shown) {
        m_error = QStringLiteral("no window titled tavrel came up; the window manager said: ")
                  + m_server.log(QStringLiteral("wm.log"));
        return false;
    }
    return true;
}

QRect Clock::geometryOf(const QString &window) const
{
    const QString info = QString::fromLocal8Bit(
        m_server.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).out);
    return QRect(fieldOf(info, QStringLiteral("Absolute upper-left X")),
                 fieldOf(info, QStringLiteral("Absolute upper-left Y")),
                 fieldOf(info, QStringLiteral("Width")), fieldOf(info, QStringLiteral("Height")));
}

QRect Clock::geometry() const
{
    return geometryOf(m_window);
}

// Climbs from the clock's window to the ancestor just below the root, which is the window
// manager's frame if it put one around the window. Without a frame this is geometry() itself. More
// than ten levels give a null rectangle.
QRect Clock::outerGeometry() const
{
    QString window = m_window;
    for (int depth = 0; depth < 10; ++depth) {
        const QString tree = QString::fromLocal8Bit(
            m_server.run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), window}).out);
        const QString root = windowIdOf(tree, QStringLiteral("Root window id"));
        const QString parent = windowIdOf(tree, QStringLiteral("Parent window id"));
        if (parent.isEmpty() || parent == root)
            return geometryOf(window);
        window = parent;
    }
    return QRect();
}

Clock::Frame Clock::frame(const QRect &area) const
{
    Frame f;
    // The two readings bracket the screenshot, so the moment it shows lies somewhere between them.
    f.from = m_launched.elapsed();
    const QImage screen = m_server.screenshot();
    f.to = m_launched.elapsed();
    // An area that reaches beyond the screen leaves the image null rather than padded with pixels
    // that were never shown.
    if (!screen.isNull() && screen.rect().contains(area))
        f.image = screen.copy(area);
    return f;
}

// The geometry is read once, so the window should not move meanwhile. The last frame stays in
// *painted even on a timeout, for the caller to look at.
bool Clock::waitForPaintedFrame(Frame *painted, int timeoutMs) const
{
    const QRect area = geometry();
    return waitUntil([&] {
        *painted = frame(area);
        return !isUniform(painted->image);
    }, timeoutMs, 0);
}

// Counts differences between successive screenshots, so several repaints between two of them count
// as one.
bool Clock::waitForRepaints(int count, int timeoutMs) const
{
    QImage last = frame().image;
    int changes = 0;
    return waitUntil([&] {
        const QImage now = frame().image;
        if (now != last)
            ++changes;
        last = now;
        return changes >= count;
    }, timeoutMs, 100);
}

QList<int> Clock::possibleTimes(const Frame &f) const
{
    // The faked clock started after the launch but before the window
    // showed, so while the frame was taken it read between `from` less the
    // time the window took to show and `to`. A busy machine may leave the
    // screen a tick or two behind.
    const int first = int(std::max<qint64>(0, (f.from - m_shownAt) / 1000 - 3));
    // With the window shown at 800 ms and a frame from 5200 to 5500 ms, first is 4 - 3 = 1 and
    // last is 5 + 1 = 6.
    const int last = int(f.to / 1000 + 1);
    QList<int> times;
    // For a start at 36637 that example gives 36638 to 36643. The remainder carries a run past
    // midnight back to 0.
    for (int s = first; s <= last; ++s)
        times << (m_startSecond + s) % 86400;
    return times;
}

// Steps are separated by semicolons, as in "at 224,26; click 1", and become the arguments of a
// single xdotool call, so no process start comes between them.
Result Clock::gesture(const QString &script) const
{
    // Positions in the script count from the window's top left corner as it is now; a window that
    // moves during the gesture is not followed.
    const QPoint origin = geometry().topLeft();
    QStringList arguments;
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.simplified().split(QLatin1Char(' '));
        const QString &verb = words.value(0);
        const QString &arg = words.value(1);
        if (verb == QLatin1String("at")) {
            const QPoint p = origin + QPoint(arg.section(QLatin1Char(','), 0, 0).toInt(),
                                             arg.section(QLatin1Char(','), 1, 1).toInt());
            // No --sync: it waits for a movement forever when the pointer
            // is already there. The server keeps the order of the events.
            arguments << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y());
        } else if (verb == QLatin1String("down")) {
            arguments << QStringLiteral("mousedown") << arg;
        } else if (verb == QLatin1String("up")) {
            arguments << QStringLiteral("mouseup") << arg;
        } else if (verb == QLatin1String("click")) {
            arguments << QStringLiteral("click") << arg;
        } else if (verb == QLatin1String("key")) {
            arguments << QStringLiteral("key") << arg;
        } else if (verb == QLatin1String("press")) {
            arguments << QStringLiteral("keydown") << arg;
        } else if (verb == QLatin1String("release")) {
            arguments << QStringLiteral("keyup") << arg;
        } else if (verb == QLatin1String("wait")) {
            // The script gives milliseconds and xdotool takes seconds: 250 becomes 0.25.
            arguments << QStringLiteral("sleep") << QString::number(arg.toInt() / 1000.0);
        } else {
            // Nothing has been sent yet, so a script with one bad step has no effect at all.
            Result bad;
            bad.err = "unknown gesture step: " + step.toLocal8Bit();
            return bad;
        }
    }
    return m_server.run(QStringLiteral("xdotool"), arguments);
}

bool Clock::waitForFocus(int timeoutMs) const
{
    // xprop prints ids in hexadecimal and xdotool in decimal: 18874371 is 0x1200003.
    const QString id = QStringLiteral("0x") + QString::number(m_window.toULongLong(), 16);
    return waitUntil([&] {
        if (m_server.property(QStringLiteral("root"), QStringLiteral("_NET_ACTIVE_WINDOW")) != id)
            return false;
        // The property is the window manager's word; this asks the server where keys really go. -f
        // reports that very window and not a parent found for it.
        const Result focus = m_server.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
        return QString::fromLatin1(focus.out).trimmed() == m_window;
    }, timeoutMs);
}

// The last call for a name wins, here and in removeEnvironment(), and both count only from the
// next start().
void Clock::setEnvironment(const QString &name, const QString &value)
{
    m_removedEnvironment.removeAll(name);
    m_extraEnvironment.insert(name, value);
}

void Clock::setProgram(const QString &programPath, const QStringList &arguments)
{
    m_program = programPath;
    m_arguments = arguments;
}

void Clock::removeEnvironment(const QString &name)
{
    m_extraEnvironment.remove(name);
    m_removedEnvironment.append(name);
}

qint64 Clock::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool Clock::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// True also for a clock that was never started. The check comes first because waitForFinished()
// returns false for a process that has already ended.
bool Clock::waitForExit(int timeoutMs)
{
    if (!isRunning())
        return true;
    return m_process->waitForFinished(timeoutMs);
}

} // namespace e2e
