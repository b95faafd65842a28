// The desktop's services (the X session manager, the session bus) are the
// clock's to use, never to be held by: a manager or a bus that is slow,
// silent, gone or hostile leaves a clock that is painted at once, ticks,
// writes nothing on standard error and ends with status 0 when the Topaz is
// clicked, or when the session ends it with Die.

#include "gestures.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace e2e;

namespace {

// The clock is painted within this of its launch, whatever the services do.
constexpr qint64 PaintedWithinMs = 2500;

// A file socket that nothing listens at any more: a connection is refused.
bool leaveStaleSocket(const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.cbegin(), name.cend(), address.sun_path);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (s >= 0)
        ::close(s);
    return bound;
}

// A local TCP port where a connection is refused, held while it lives.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

class Services : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sessionManagerNeverHoldsTheClock_data();
    void sessionManagerNeverHoldsTheClock();
    void silentSessionBusNeverHoldsTheClock();
    void silentCompositorEndsTheStart();
    void runsQuietly_data();
    void runsQuietly();

private:
    // Runs the clock to its end under the given environment (a null value
    // unsets the variable), through
    // `launcher` when given, and checks it as a user would see it.
    // `whileRunning` is done once it ticks.
    void runUnhindered(const QMap<QString, QString> &environment, const QStringList &launcher, bool endedByDie,
                       const std::function<void()> &whileRunning = {});

    XServer m_x;
    QTemporaryDir m_dir;
};

void Services::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_x.start(QSize(800, 600), false), qPrintable(m_x.error()));
}

void Services::cleanupTestCase()
{
    m_x.stop();
}

void Services::runUnhindered(const QMap<QString, QString> &environment, const QStringList &launcher, bool endedByDie,
                             const std::function<void()> &whileRunning)
{
    Clock clock(m_x);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.value().isNull())
            clock.removeEnvironment(it.key());
        else
            clock.setEnvironment(it.key(), it.value());
    }
    if (!launcher.isEmpty())
        clock.setProgram(launcher.first(), launcher.mid(1) + QStringList{program()});
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted, 5000), "the window was never painted");
    QVERIFY2(painted.to <= PaintedWithinMs, qPrintable(QStringLiteral("painted only %1 ms after the launch").arg(painted.to)));
    QVERIFY2(waitUntil([&] { return clock.frame().image != painted.image; }, 3000), "the clock does not tick");
    if (whileRunning) {
        whileRunning();
        QVERIFY2(waitUntil([&] { return !clock.isRunning() || clock.frame().image != painted.image; }, 3000),
                 "the clock does not tick");
        painted = clock.frame();
        QVERIFY2(endedByDie || waitUntil([&] { return clock.frame().image != painted.image; }, 3000),
                 "the clock no longer ticks");
    }
    if (!endedByDie) {
        const Result r = clock.gesture(ClickTopaz);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    }
    QVERIFY2(clock.waitForExit(), endedByDie ? "Die did not end the clock" : "a click on the Topaz did not end the clock");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
    QCOMPARE(clock.standardError(), QByteArray());
}

void Services::sessionManagerNeverHoldsTheClock_data()
{
    // The manager's mode (none: no manager runs), SESSION_MANAGER with
    // MANAGER for the manager's own addresses, STALE for a socket left
    // behind, REFUSED for a TCP port that refuses, SILENT for a path where
    // a silent manager listens, and HOST for this host's name; whether the
    // clock's launcher blocks SIGALRM; whether the manager ends it.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("alarmBlocked");
    QTest::addColumn<bool>("endedByDie");
    QTest::newRow("refused, then silent") << "silent" << "local/HOST:STALE,unix/HOST:SILENT" << false << false;
    QTest::newRow("refused over TCP, then silent") << "silent" << "tcp/127.0.0.1:REFUSED,unix/HOST:SILENT" << false << false;
    QTest::newRow("silent, SIGALRM blocked") << "silent" << "local/HOST:SILENT" << true << false;
    QTest::newRow("does not read") << "no-read" << "MANAGER" << false << false;
    QTest::newRow("ICE error at setup") << "ice-error" << "local/HOST:SILENT" << false << false;
    QTest::newRow("garbage at setup") << "garbage" << "local/HOST:SILENT" << false << false;
    QTest::newRow("XSMP error once registered") << "xsmp-error" << "MANAGER" << false << false;
    QTest::newRow("SaveYourself, then hangs up") << "save-close" << "MANAGER" << false << false;
    QTest::newRow("Die, then hangs up") << "die-close" << "MANAGER" << false << true;
    QTest::newRow("a host that does not resolve, over TCP") << "" << "tcp/nowhere.invalid:1" << false << false;
    QTest::newRow("stale, in xsm's form") << "" << "local/HOST:@STALE,unix/HOST:STALE" << false << false;
    QTest::newRow("another host's name") << "well" << "MANAGER(elsewhere.invalid)" << false << false;
}

void Services::sessionManagerNeverHoldsTheClock()
{
    QFETCH(QString, mode);
    QFETCH(QString, address);
    QFETCH(bool, alarmBlocked);
    QFETCH(bool, endedByDie);
    // A manager of its own address registers the clock, and acts once it has.
    const bool registers = address.startsWith(QLatin1String("MANAGER"));

    const QString host = QHostInfo::localHostName();
    const QString stale = m_dir.filePath(QStringLiteral("stale-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QFile::remove(stale);
    QVERIFY(leaveStaleSocket(stale));
    const QString silent = m_dir.filePath(QStringLiteral("manager"));
    RefusingPort refused;

    QProcess manager;
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QString managerAddresses;
    if (!mode.isEmpty()) {
        manager.start(QStringLiteral(TAVREL_FAKE_SESSION_MANAGER), {mode, silent});
        QVERIFY2(manager.waitForReadyRead(10000), "the manager did not start");
        const QByteArray ready = manager.readLine().trimmed();
        QVERIFY2(ready.startsWith("ready "), ready.constData());
        managerAddresses = QString::fromLatin1(ready.mid(6));
    }
    if (address.startsWith(QLatin1String("MANAGER(")))
        address = managerAddresses.replace(host + QLatin1Char(':'), address.mid(8).chopped(1) + QLatin1Char(':'));
    else
        address.replace(QLatin1String("MANAGER"), managerAddresses);
    address.replace(QLatin1String("HOST"), host)
        .replace(QLatin1String("STALE"), stale)
        .replace(QLatin1String("SILENT"), silent)
        .replace(QLatin1String("REFUSED"), QString::number(refused.port()));

    QStringList launcher;
    if (alarmBlocked) {
        launcher = {QStringLiteral("python3"), QStringLiteral("-c"),
                    QStringLiteral("import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGALRM]); "
                                   "os.execv(sys.argv[1], sys.argv[1:])")};
    }
    bool registered = false;
    runUnhindered({{QStringLiteral("SESSION_MANAGER"), address}}, launcher, endedByDie, [&] {
        registered = registers && waitUntil([&] {
            manager.waitForReadyRead(50);
            return manager.readAll().contains("registered");
        }, 3000, 0);
        if (registered)
            manager.write("now\n"), manager.waitForBytesWritten();
    });
    QVERIFY2(!registers || registered, "the manager never registered the clock");
    manager.kill();
    manager.waitForFinished();
}

// A session bus whose socket takes connections and never answers.
void Services::silentSessionBusNeverHoldsTheClock()
{
    QProcess bus;
    const QString path = m_dir.filePath(QStringLiteral("bus"));
    bus.start(QStringLiteral(TAVREL_FAKE_SESSION_MANAGER), {QStringLiteral("silent"), path});
    QVERIFY2(bus.waitForReadyRead(10000), "the silent bus did not start");
    runUnhindered({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path}}, {}, false);
    bus.kill();
    bus.waitForFinished();
}

// With no X display, a compositor that takes the connection and never
// answers: Qt would wait on it for ever; the clock says so, after the
// start's deadline.
void Services::silentCompositorEndsTheStart()
{
    QProcess compositor;
    const QString path = m_dir.filePath(QStringLiteral("compositor"));
    compositor.start(QStringLiteral(TAVREL_FAKE_SESSION_MANAGER), {QStringLiteral("silent"), path});
    QVERIFY2(compositor.waitForReadyRead(10000), "the silent compositor did not start");
    QProcess clock;
    QProcessEnvironment env = m_x.environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), path);
    clock.setProcessEnvironment(env);
    clock.start(program(), {});
    QVERIFY2(clock.waitForFinished(20000), "the clock waits on a compositor that never answers");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 1);
    QCOMPARE(clock.readAllStandardError(),
             QByteArray("tavrel: the Wayland display \"") + QFile::encodeName(path) + "\" does not answer\n");
    compositor.kill();
    compositor.waitForFinished();
}

// Settings under which libraries would have a word to say on a running
// clock's standard error.
void Services::runsQuietly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // As under su, or a bare startx.
    QTest::newRow("no XDG_RUNTIME_DIR") << "XDG_RUNTIME_DIR" << QString();
    // Beside a working X display: too long for a socket's path.
    QTest::newRow("a long WAYLAND_DISPLAY") << "WAYLAND_DISPLAY" << QString(200, QLatin1Char('w'));
}

void Services::runsQuietly()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    runUnhindered({{name, value}}, {}, false);
}

QTEST_GUILESS_MAIN(Services)
#include "test_e2e_services.moc"
