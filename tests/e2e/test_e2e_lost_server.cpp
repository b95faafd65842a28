// The X server dies under the running clock, or its connection is cut at
// any moment of the clock's start: the clock must end soon, with status 1
// and one line of its own that names the display, neither hanging nor
// dumping core.

#include "xsession.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace e2e;

namespace {

sockaddr_un socketAddress(const QString &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::copy_n(name.constData(), std::min(std::size_t(name.size()), sizeof address.sun_path - 1), address.sun_path);
    return address;
}

bool writeAll(int fd, const char *data, ssize_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(length));
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

// A display of its own between the clock and an X server, over a Unix
// socket or over TCP: it passes bytes both ways until `cutAfter` have passed
// in all, then hangs up on both, as a server lost at that moment would.
class CuttingProxy
{
public:
    CuttingProxy(const QString &serverDisplay, qint64 cutAfter, bool tcp)
        : m_server(QStringLiteral("/tmp/.X11-unix/X") + serverDisplay.mid(1))
        , m_cutAfter(cutAfter)
    {
        // The lock file an X server takes, so that none takes the number.
        for (int n = 940; n < 1000 && m_lock.isEmpty(); ++n) {
            const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
            const int fd = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0)
                continue;
            const QByteArray pid = QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
            writeAll(fd, pid.constData(), pid.size());
            ::close(fd);
            m_lock = lock;
            m_display = QStringLiteral("%1:%2").arg(tcp ? QStringLiteral("127.0.0.1") : QString()).arg(n);
            m_path = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        }
        // Display n listens on port 6000 + n.
        const sockaddr_in inet = {AF_INET, htons(quint16(6000 + m_display.section(QLatin1Char(':'), 1).toInt())),
                                  {htonl(INADDR_LOOPBACK)}, {}};
        const sockaddr_un local = socketAddress(m_path);
        const auto *address = tcp ? reinterpret_cast<const sockaddr *>(&inet) : reinterpret_cast<const sockaddr *>(&local);
        if (!tcp)
            QFile::remove(m_path);
        else
            m_path.clear();
        const int s = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (m_lock.isEmpty() || s < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0
            || ::bind(s, address, tcp ? sizeof inet : sizeof local) != 0 || ::listen(s, 8) != 0) {
            if (s >= 0)
                ::close(s);
            return;
        }
        m_socket = s;
        m_serving = std::thread([this] { serve(); });
    }
    ~CuttingProxy()
    {
        if (m_socket >= 0) {
            writeAll(m_wake[1], "x", 1);
            m_serving.join();
            ::close(m_socket);
        }
        for (int fd : m_wake) {
            if (fd >= 0)
                ::close(fd);
        }
        QFile::remove(m_path);
        QFile::remove(m_lock);
    }

    bool listening() const { return m_socket >= 0; }
    QString display() const { return m_display; }

private:
    // One connection at a time; false once told to stop.
    bool waitFor(int fd)
    {
        pollfd waits[] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        return ::poll(waits, 2, -1) > 0 && !waits[1].revents;
    }

    void serve()
    {
        while (waitFor(m_socket)) {
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const sockaddr_un address = socketAddress(m_server);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool open = ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
            for (qint64 passed = 0; open && passed < m_cutAfter;) {
                pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                if (::poll(waits, 3, -1) <= 0 || waits[2].revents)
                    break;
                for (int from : {0, 1}) {
                    if (!open || !waits[from].revents)
                        continue;
                    char buffer[4096];
                    const ssize_t n = ::read(waits[from].fd, buffer, std::size_t(std::min<qint64>(sizeof buffer, m_cutAfter - passed)));
                    open = n > 0 && writeAll(waits[1 - from].fd, buffer, n);
                    passed += std::max<ssize_t>(n, 0);
                }
            }
            ::close(server);
            ::close(client);
        }
    }

    QString m_server;
    qint64 m_cutAfter;
    QString m_lock;
    QString m_display;
    QString m_path;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_serving;
};

// The clock's own lines in what it wrote on standard error.
QStringList ownLines(const QString &err)
{
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^tavrel: ")));
}

} // namespace

class LostServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clockEndsWithTheServer_data();
    void clockEndsWithTheServer();
    void clockEndsWhenItsConnectionIsCut_data();
    void clockEndsWhenItsConnectionIsCut();

private:
    XServer m_x;  // behind the cutting proxy
};

void LostServer::initTestCase()
{
    // Inherited by the clock: a crash must show as a signal here, never
    // leave a core file behind.
    const rlimit noCore{0, 0};
    QCOMPARE(::setrlimit(RLIMIT_CORE, &noCore), 0);
    QVERIFY2(m_x.start(QSize(1024, 768), false), qPrintable(m_x.error()));
}

void LostServer::clockEndsWithTheServer_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("windowManager");

    // SIGKILL: the server vanishes with the connection half-used; SIGTERM:
    // it shuts down in order and closes its clients' connections first.
    QTest::newRow("server killed, window manager") << int(SIGKILL) << true;
    QTest::newRow("server killed, no window manager") << int(SIGKILL) << false;
    QTest::newRow("server terminated, window manager") << int(SIGTERM) << true;
    QTest::newRow("server terminated, no window manager") << int(SIGTERM) << false;
}

void LostServer::clockEndsWithTheServer()
{
    QFETCH(int, signal);
    QFETCH(bool, windowManager);

    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), windowManager), qPrintable(x.error()));
    Clock clock(x);
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted), "the window was never painted");
    // A few ticks, so the clock is in its steady running when the server goes.
    QTest::qWait(1500);
    QVERIFY(clock.isRunning());

    QElapsedTimer sinceLoss;
    QCOMPARE(::kill(pid_t(x.processId()), signal), 0);
    sinceLoss.start();
    // Waited for far longer than allowed, so a slow end shows as a figure,
    // a hang as a failure of its own.
    const bool ended = clock.waitForExit(20000);
    const qint64 took = sinceLoss.elapsed();
    const QString err = QString::fromLocal8Bit(clock.standardError());
    QVERIFY2(ended, qPrintable(QStringLiteral("the clock still runs 20 s after losing its server; stderr: ") + err));
    qInfo("the clock ended %lld ms after the server, status %d", took, clock.exitCode());

    QVERIFY2(clock.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the clock died of signal %1; stderr: %2").arg(clock.exitCode()).arg(err)));
    QVERIFY2(clock.exitCode() != 0, qPrintable(QStringLiteral("status 0 after losing the server; stderr: ") + err));
    QVERIFY2(took <= 2000, qPrintable(QStringLiteral("the clock took %1 ms to end").arg(took)));
    QCOMPARE(clock.exitCode(), 1);
    QCOMPARE(err, QStringLiteral("tavrel: lost the display \"%1\"\n").arg(x.display()));
    // Under the sanitizers a report would also end the clock with status 1.
    QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
             qPrintable(err));
}

void LostServer::clockEndsWhenItsConnectionIsCut_data()
{
    QTest::addColumn<qint64>("cutAfter");  // bytes, both ways
    QTest::addColumn<bool>("tcp");

    // A start on Xvfb passes some 60 kB: the connection's setup, Xlib's
    // and Qt's questions about extensions and the keyboard (the first
    // 40 kB or so, while Qt sets up its X platform), the window; then each
    // tick sends some 4 kB of pixels.
    for (bool tcp : {false, true}) {
        for (qint64 bytes : {2000, 10000, 12000, 14000, 16000, 20000, 25000, 35000, 50000, 80000})
            QTest::addRow("%s, cut after %lld bytes", tcp ? "TCP" : "Unix socket", bytes) << bytes << tcp;
    }
}

void LostServer::clockEndsWhenItsConnectionIsCut()
{
    // Qt's X platform is up by then.
    constexpr qint64 SurelyStarted = 50000;
    QFETCH(qint64, cutAfter);
    QFETCH(bool, tcp);

    const CuttingProxy proxy(m_x.display(), cutAfter, tcp);
    QVERIFY(proxy.listening());
    QProcessEnvironment env = m_x.environment();
    env.insert(QStringLiteral("DISPLAY"), proxy.display());
    QProcess tavrel;
    tavrel.setProcessEnvironment(env);
    tavrel.start(program(), {});
    const bool ended = tavrel.waitForFinished(20000);
    const QString err = QString::fromLocal8Bit(tavrel.readAllStandardError());
    QVERIFY2(ended, qPrintable(QStringLiteral("the clock still runs 20 s after its connection was cut; stderr: ") + err));

    // One line of its own, and nothing else said...
    const QStringList own = ownLines(err);
    QVERIFY2(own.size() == 1, qPrintable(QStringLiteral("not one line of the clock's own (%1, status %2): ").arg(tavrel.exitStatus() == QProcess::CrashExit ? "crashed" : "exited").arg(tavrel.exitCode()) + err));
    // AddressSanitizer reports a crash as its own and ends with status 1.
    const bool crashed = tavrel.exitStatus() == QProcess::CrashExit
                         || err.contains(QLatin1String("AddressSanitizer: SEGV"));
    if (!crashed) {
        QCOMPARE(tavrel.exitCode(), 1);
        QCOMPARE(err, own.first() + QLatin1Char('\n'));
    }
    // ...saying the display was lost, once Qt's X platform is up. Before,
    // that platform may give up in its own words, or crash: then the line
    // names the display, and the crash follows as it is.
    if (cutAfter >= SurelyStarted)
        QCOMPARE(own.first(), QStringLiteral("tavrel: lost the display \"%1\"").arg(proxy.display()));
    else if (crashed)
        QVERIFY2(own.first().contains(QLatin1Char('"') + proxy.display() + QLatin1Char('"')), qPrintable(err));
    if (tavrel.exitStatus() == QProcess::CrashExit)
        QVERIFY2(QList<int>({SIGSEGV, SIGBUS, SIGABRT}).contains(tavrel.exitCode()), qPrintable(err));
}

QTEST_GUILESS_MAIN(LostServer)
#include "test_e2e_lost_server.moc"
