// Starts that go wrong, with a working X display at hand: the clock says in
// one line what actually failed, in Qt's and the loader's own terms, and
// ends with status 1, never with an abort, also where no one reads the
// line. Starts that only look unusual (closed standard streams, a sandbox
// with no file in memory, the smallest scale) come up and close as usual;
// a start that hangs, is killed or meets a fault in a library loses none of
// what Qt said.

#include "face.h"
#include "gestures.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace e2e;

// A Wayland display whose compositor takes each connection and hangs up at
// once, as one that crashes while the clock connects.
class HangingUpCompositor
{
public:
    explicit HangingUpCompositor(const QString &path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.cbegin(), name.cend(), address.sun_path);
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 8) != 0) {
            if (s >= 0)
                ::close(s);
            return;
        }
        m_socket = s;
        m_accepting = std::thread([s] {
            for (;;) {
                const int connection = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0)
                    ::close(connection);
                else if (errno != EINTR)
                    return;  // shut down
            }
        });
    }
    ~HangingUpCompositor()
    {
        if (m_socket < 0)
            return;
        ::shutdown(m_socket, SHUT_RDWR);
        m_accepting.join();
        ::close(m_socket);
    }
    bool listening() const { return m_socket >= 0; }

private:
    int m_socket = -1;
    std::thread m_accepting;
};

class Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saysWhatFailed_data();
    void saysWhatFailed();
    void endsWhereNoOneReads_data();
    void endsWhereNoOneReads();
    void startsWithClosedStreamsOrNoMemoryFile_data();
    void startsWithClosedStreamsOrNoMemoryFile();
    void smallestScaleClosesOnTopaz_data();
    void smallestScaleClosesOnTopaz();
    void debugOutputComesAsItIsSaid_data();
    void debugOutputComesAsItIsSaid();
    void heldMessagesSurviveAnEndedStart_data();
    void heldMessagesSurviveAnEndedStart();
    void failsInOneLineWithoutAMemoryFile();
    void askedToEndWhileStarting_data();
    void askedToEndWhileStarting();
    void faultInALibrary_data();
    void faultInALibrary();

private:
    XServer m_x;
    // Stopped while a test wants a server that accepts and never answers.
    XServer m_silent;
    QTemporaryDir m_brokenLibraries;
    QTemporaryDir m_runtime;  // a runtime directory with a Wayland display that hangs up
    std::unique_ptr<HangingUpCompositor> m_hangingUp;
};

namespace {

// NAME=value sets, a bare NAME removes.
QProcessEnvironment withSettings(QProcessEnvironment env, const QStringList &settings)
{
    for (const QString &setting : settings) {
        if (setting.contains(QLatin1Char('=')))
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        else
            env.remove(setting);
    }
    return env;
}

// A display no server on this machine has.
QString unusedDisplay()
{
    for (int n = 917;; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
}

// X resources (such as Xft.dpi) on a server for as long as it lives.
class Resources
{
public:
    Resources(const XServer &x, const QString &text)
        : m_x(x)
        , m_set(!text.isEmpty())
    {
        if (!m_set)
            return;
        QFile file(m_dir.filePath(QStringLiteral("resources")));
        m_ok = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
        file.close();
        m_ok = m_ok && x.run(QStringLiteral("xrdb"), {QStringLiteral("-merge"), file.fileName()}).ok();
    }
    ~Resources()
    {
        if (m_set)
            m_x.run(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
    }
    bool ok() const { return !m_set || m_ok; }

private:
    const XServer &m_x;
    QTemporaryDir m_dir;
    bool m_set;
    bool m_ok = false;
};

// The X server stopped: it takes connections and answers none, until this
// goes out of scope.
class Silenced
{
public:
    explicit Silenced(const XServer &x)
        : m_pid(pid_t(x.processId()))
    {
        ::kill(m_pid, SIGSTOP);
    }
    ~Silenced() { ::kill(m_pid, SIGCONT); }

private:
    pid_t m_pid;
};

// The clock launched and left to run; ended with the process.
std::unique_ptr<QProcess> launch(const QProcessEnvironment &env)
{
    auto tavrel = std::make_unique<QProcess>();
    tavrel->setProcessEnvironment(env);
    tavrel->setWorkingDirectory(QDir::tempPath());
    tavrel->start(program(), {});
    return tavrel;
}

// The face at scale 0.25, worked out apart from the clock: each screen
// pixel the mean of the 4 × 4 pixels of the 1× face under it, clipped to the
// face (the last row and column cover two).
QImage quarterFace(int secondOfDay)
{
    const QImage face = expectedFace(secondOfDay, 1);
    QImage quarter(63, 63, QImage::Format_RGB32);
    for (int y = 0; y < 63; ++y) {
        for (int x = 0; x < 63; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int v = 4 * y; v < std::min(4 * y + 4, 250); ++v) {
                for (int u = 4 * x; u < std::min(4 * x + 4, 250); ++u) {
                    const QRgb p = face.pixel(u, v);
                    r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
                }
            }
            quarter.setPixel(x, y, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    }
    return quarter;
}

// Waits for a start that must fail; fails the test unless it ended with
// status 1 and one line of the clock's own, which `err` then holds.
void expectOneLine(QProcess &tavrel, QString *err)
{
    QVERIFY(tavrel.waitForFinished(30000));
    *err = QString::fromLocal8Bit(tavrel.readAllStandardError());
    QVERIFY2(tavrel.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("signal %1: %2").arg(tavrel.exitCode()).arg(*err)));
    QVERIFY2(tavrel.exitCode() == 1, qPrintable(QStringLiteral("status %1: %2").arg(tavrel.exitCode()).arg(*err)));
    QVERIFY2(err->startsWith(QLatin1String("tavrel: ")), qPrintable(*err));
    QVERIFY2(err->endsWith(QLatin1Char('\n')) && err->count(QLatin1Char('\n')) == 1, qPrintable(*err));
}

bool hasLoaded(const QProcess &process, const QByteArray &library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

void Startup::initTestCase()
{
    // Inherited by the clock: an abort must show as a signal here, never
    // leave a core file behind.
    const rlimit noCore{0, 0};
    QCOMPARE(::setrlimit(RLIMIT_CORE, &noCore), 0);
    QVERIFY2(m_x.start(QSize(1024, 768), false), qPrintable(m_x.error()));
    QVERIFY2(m_silent.start(QSize(640, 480), false), qPrintable(m_silent.error()));
    // An empty file where the X platform plugin's own library should be: the
    // plugin is found, but the loader cannot load what it needs.
    QFile empty(m_brokenLibraries.filePath(QStringLiteral("libQt6XcbQpa.so.6")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    m_hangingUp = std::make_unique<HangingUpCompositor>(m_runtime.filePath(QStringLiteral("hangs-up")));
    QVERIFY(m_hangingUp->listening());
}

void Startup::saysWhatFailed_data()
{
    QTest::addColumn<QStringList>("environment");  // over the X display's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("resources");        // X resources for the row
    QTest::addColumn<QStringList>("said");         // parts the one line must hold

    QTest::newRow("unknown platform in QT_QPA_PLATFORM")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=bogus")} << QStringList() << QString()
        << QStringList{QStringLiteral("no Qt platform \"bogus\""), QStringLiteral("available: "),
                       QStringLiteral("xcb"), QStringLiteral("offscreen")};
    QTest::newRow("unknown platform on the command line")
        << QStringList() << QStringList{QStringLiteral("-platform"), QStringLiteral("bogus")} << QString()
        << QStringList{QStringLiteral("no Qt platform \"bogus\""), QStringLiteral("xcb")};
    QTest::newRow("X platform plugin cannot load its library")
        << QStringList{QStringLiteral("LD_LIBRARY_PATH=") + m_brokenLibraries.path()} << QStringList() << QString()
        << QStringList{QStringLiteral("the Qt platform plugin \"xcb\" was found but could not be loaded"),
                       QStringLiteral("libQt6XcbQpa.so.6: file too short")};
    QTest::newRow("Wayland chosen, its display does not answer")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=nowhere")}
        << QStringList() << QString() << QStringList{QStringLiteral("cannot open the Wayland display \"nowhere\"")};
    // libwayland says why on standard error itself, and Qt after it.
    QTest::newRow("Wayland chosen, XDG_RUNTIME_DIR not set")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=nowhere"),
                       QStringLiteral("XDG_RUNTIME_DIR")}
        << QStringList() << QString()
        << QStringList{QStringLiteral("cannot open the Wayland display \"nowhere\""),
                       QStringLiteral("the runtime directory XDG_RUNTIME_DIR is not set")};
    // Qt's Wayland event thread ends the process when it notices, in its
    // own words, maybe while the window is being made.
    QTest::newRow("Wayland compositor hangs up at once")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime.path(),
                       QStringLiteral("WAYLAND_DISPLAY=hangs-up")}
        << QStringList() << QString() << QStringList{QStringLiteral("lost the Wayland display \"hangs-up\"")};

    // A platform that comes up without a screen: Qt itself would abort.
    QTest::newRow("linuxfb on the command line, no framebuffer")
        << QStringList() << QStringList{QStringLiteral("-platform"), QStringLiteral("linuxfb")} << QString()
        << QStringList{QStringLiteral("the Qt platform \"linuxfb\" has no screen"), QStringLiteral("framebuffer")};
    QTest::newRow("linuxfb in QT_QPA_PLATFORM, its framebuffer missing")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=linuxfb:fb=/nonexistent/fb0")} << QStringList() << QString()
        << QStringList{QStringLiteral("the Qt platform \"linuxfb\" has no screen"), QStringLiteral("/nonexistent/fb0")};

    // Rules that switch messages off are no sign that the user is watching.
    // (With Qt's platform messages off, the line has only its fatal one.)
    for (const char *rules : {"*.debug=false", "qt.qpa.*=false"}) {
        QTest::addRow("unknown platform, QT_LOGGING_RULES %s", rules)
            << QStringList{QStringLiteral("QT_QPA_PLATFORM=bogus"), QStringLiteral("QT_LOGGING_RULES=") + QLatin1String(rules)}
            << QStringList() << QString() << QStringList{QStringLiteral("no Qt platform")};
    }

    // Qt's X platform takes the display from the command line first.
    const QString nowhere = unusedDisplay();
    // What the line quotes stays on it, its control characters escaped.
    QTest::newRow("DISPLAY holding a newline and an escape")
        << QStringList{QStringLiteral("DISPLAY=%1\nx\x1b[0m").arg(nowhere)} << QStringList() << QString()
        << QStringList{QStringLiteral("cannot open the display \"%1\\x0ax\\x1b[0m\"").arg(nowhere)};
    const QString named = QStringLiteral("cannot open the display \"%1\"").arg(nowhere);
    QTest::newRow("-display over a working DISPLAY")
        << QStringList() << QStringList{QStringLiteral("-display"), nowhere} << QString() << QStringList{named};
    // Qt's platform messages ruled out: its fatal message alone would
    // advise reinstalling.
    QTest::newRow("X display does not answer, QT_LOGGING_RULES qt.qpa.*=false")
        << QStringList{QStringLiteral("DISPLAY=") + nowhere, QStringLiteral("QT_LOGGING_RULES=qt.qpa.*=false")}
        << QStringList() << QString() << QStringList{named};
    // Both platforms tried, both named: the probe of the compositor before
    // Qt starts says nothing of its own.
    QTest::newRow("X display does not answer, nor Wayland without XDG_RUNTIME_DIR")
        << QStringList{QStringLiteral("DISPLAY=") + nowhere, QStringLiteral("WAYLAND_DISPLAY=nowhere"),
                       QStringLiteral("XDG_RUNTIME_DIR")}
        << QStringList() << QString()
        << QStringList{named, QStringLiteral("cannot open the Wayland display \"nowhere\""),
                       QStringLiteral("the runtime directory XDG_RUNTIME_DIR is not set")};
    QTest::newRow("--display over a working DISPLAY")
        << QStringList() << QStringList{QStringLiteral("--display"), nowhere} << QString() << QStringList{named};
    QTest::newRow("-display, DISPLAY not set")
        << QStringList{QStringLiteral("DISPLAY")} << QStringList{QStringLiteral("-display"), nowhere} << QString()
        << QStringList{named};

    // Scale factors the face cannot be drawn and hit-tested at alike, from
    // wherever Qt takes them; named as Qt gives them to the window.
    const QString bounds = QStringLiteral("from 0.25 to 5");
    const struct { const char *name; const char *setting; const char *resources; const char *factor; } outOfBounds[] = {
        {"QT_SCALE_FACTOR 0", "QT_SCALE_FACTOR=0", "", "0"},
        {"QT_SCALE_FACTOR -1", "QT_SCALE_FACTOR=-1", "", "-1"},
        {"QT_SCALE_FACTOR nan", "QT_SCALE_FACTOR=nan", "", "nan"},
        {"QT_SCALE_FACTOR inf", "QT_SCALE_FACTOR=inf", "", "inf"},
        {"QT_SCALE_FACTOR 0.2", "QT_SCALE_FACTOR=0.2", "", "0.2"},
        {"QT_SCALE_FACTOR 0.24, just below the smallest", "QT_SCALE_FACTOR=0.24", "", "0.24"},
        {"QT_SCREEN_SCALE_FACTORS 0.2", "QT_SCREEN_SCALE_FACTORS=0.2", "", "0.2"},
        {"QT_SCALE_FACTOR 5.5, above the largest", "QT_SCALE_FACTOR=5.5", "", "5.5"},
        {"QT_SCREEN_SCALE_FACTORS 1e308", "QT_SCREEN_SCALE_FACTORS=1e308", "", "1e+308"},
        {"Xft.dpi 100000", "", "Xft.dpi: 100000\n", "1041.66"},
        // Each factor alone is accepted; Qt multiplies them.
        {"Xft.dpi 240 times QT_SCALE_FACTOR 2.5", "QT_SCALE_FACTOR=2.5", "Xft.dpi: 240\n", "6.25"},
    };
    for (const auto &row : outOfBounds) {
        const QString setting = QString::fromLatin1(row.setting);
        QTest::newRow(row.name) << (setting.isEmpty() ? QStringList() : QStringList{setting}) << QStringList()
                                << QString::fromLatin1(row.resources)
                                << QStringList{QStringLiteral("scale factor %1").arg(QLatin1String(row.factor)),
                                               bounds};
    }
}

void Startup::saysWhatFailed()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QString, resources);
    QFETCH(QStringList, said);

    if (arguments.contains(QLatin1String("linuxfb")) && QFile::exists(QStringLiteral("/dev/fb0")))
        QSKIP("this machine has a framebuffer");
    const Resources set(m_x, resources);
    QVERIFY2(set.ok(), "xrdb could not set the resources");

    QProcess tavrel;
    tavrel.setProcessEnvironment(withSettings(m_x.environment(), environment));
    tavrel.setWorkingDirectory(QDir::tempPath());
    tavrel.start(program(), arguments);
    QString err;
    expectOneLine(tavrel, &err);
    if (QTest::currentTestFailed())
        return;
    for (const QString &part : said)
        QVERIFY2(err.contains(part), qPrintable(QStringLiteral("\"%1\" not in: %2").arg(part, err)));
    // The X display works: never blamed.
    QVERIFY2(!err.contains(QLatin1Char('"') + m_x.display() + QLatin1Char('"')), qPrintable(err));
    QCOMPARE(tavrel.readAllStandardOutput(), QByteArray());
}

void Startup::endsWhereNoOneReads_data()
{
    QTest::addColumn<QStringList>("environment");  // over the X display's
    QTest::addColumn<bool>("full");                // /dev/full, else a pipe whose reader has gone

    QTest::newRow("unknown platform, no reader") << QStringList{QStringLiteral("QT_QPA_PLATFORM=bogus")} << false;
    QTest::newRow("no display, no reader") << QStringList{QStringLiteral("DISPLAY=") + unusedDisplay()} << false;
    QTest::newRow("unknown platform, /dev/full") << QStringList{QStringLiteral("QT_QPA_PLATFORM=bogus")} << true;
}

// Standard error that takes nothing, as after `tavrel 2>&1 | head -0`: the
// line is lost, the status is not.
void Startup::endsWhereNoOneReads()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, full);

    int unread = -1;
    if (full) {
        unread = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        unread = ends[1];
    }
    QVERIFY(unread >= 0);
    QProcess tavrel;
    tavrel.setProcessEnvironment(withSettings(m_x.environment(), environment));
    tavrel.setWorkingDirectory(QDir::tempPath());
    tavrel.setChildProcessModifier([unread] {
        ::dup2(unread, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    });
    tavrel.start(program(), {});
    const bool finished = tavrel.waitForFinished(30000);
    ::close(unread);
    QVERIFY(finished);
    QVERIFY2(tavrel.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("ended by signal %1").arg(tavrel.exitCode())));
    QCOMPARE(tavrel.exitCode(), 1);
}

void Startup::startsWithClosedStreamsOrNoMemoryFile_data()
{
    QTest::addColumn<QString>("command");  // for the shell, with the clock as $0

    // Without XDG_RUNTIME_DIR Qt warns on standard error as it starts; with
    // 2 closed the X connection would take that number and the warning.
    QTest::newRow("standard input closed") << QStringLiteral("exec \"$0\" 0<&-");
    QTest::newRow("standard output closed") << QStringLiteral("exec \"$0\" 1>&-");
    QTest::newRow("standard error closed") << QStringLiteral("exec \"$0\" 2>&-");
    QTest::newRow("all three closed") << QStringLiteral("exec \"$0\" 0<&- 1>&- 2>&-");
    // A sandbox that refuses memfd_create and O_TMPFILE.
    QTest::newRow("no file in memory") << QStringLiteral("exec " TAVREL_NO_MEMORY_FILE " \"$0\"");
}

void Startup::startsWithClosedStreamsOrNoMemoryFile()
{
    QFETCH(QString, command);

    Clock clock(m_x);
    clock.removeEnvironment(QStringLiteral("XDG_RUNTIME_DIR"));
    // The faked clock's library opens a file before the program runs and
    // would take the closed number itself; the real time serves here.
    clock.removeEnvironment(QStringLiteral("LD_PRELOAD"));
    // exec keeps the process, so the window is still found by its id.
    clock.setProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, program()});
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    Clock::Frame painted;
    QVERIFY2(clock.waitForPaintedFrame(&painted), "the window was never painted");
    // Nothing of the start's is left: no file in memory, none of the signals
    // it caught (a sanitizer's runtime catches the faults itself).
    const QString process = QStringLiteral("/proc/%1/").arg(clock.processId());
    for (const QString &fd : QDir(process + QStringLiteral("fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
        QVERIFY2(!QFile::symLinkTarget(process + QStringLiteral("fd/") + fd).contains(QLatin1String("tavrel-start")), qPrintable(fd));
    QFile status(process + QStringLiteral("status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QStringList caught = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("SigCgt:"));
    const qulonglong mask = caught.value(0).mid(7).trimmed().toULongLong(nullptr, 16);
    for (const int signal : {SIGABRT, SIGILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM})
        QVERIFY2(!(mask & (1ull << (signal - 1))), qPrintable(QStringLiteral("signal %1 still caught").arg(signal)));
    const Result r = clock.gesture(ClickTopaz);
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(clock.waitForExit(), "a click on Topaz did not end the clock");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
}

void Startup::smallestScaleClosesOnTopaz_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("resources");

    QTest::newRow("QT_SCALE_FACTOR 0.25") << QStringList{QStringLiteral("QT_SCALE_FACTOR=0.25")} << QString();
    // QT_SCALE_FACTOR alone would be too small; the screen's 1.25 makes 0.25.
    QTest::newRow("Xft.dpi 120 times QT_SCALE_FACTOR 0.2")
        << QStringList{QStringLiteral("QT_SCALE_FACTOR=0.2")} << QStringLiteral("Xft.dpi: 120\n");
}

void Startup::smallestScaleClosesOnTopaz()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, resources);

    const Resources set(m_x, resources);
    QVERIFY2(set.ok(), "xrdb could not set the resources");
    Clock clock(m_x);
    for (const QString &setting : environment)
        clock.setEnvironment(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QVERIFY2(clock.start(QStringLiteral("2026-12-15 10:10:37")), qPrintable(clock.error()));
    QCOMPARE(clock.geometry().size(), QSize(63, 63));  // round(250 · 0.25)

    // Drawn as the face at 0.25 is, so Topaz is where its box says.
    Clock::Frame frame;
    QVERIFY2(clock.waitForPaintedFrame(&frame), "the window was never painted");
    const QList<int> times = clock.possibleTimes(frame);
    const bool shown = std::any_of(times.cbegin(), times.cend(), [&](int t) {
        return largestDifference(frame.image, quarterFace(t)) <= 3;  // the 1/256 weights' rounding
    });
    QVERIFY2(shown, qPrintable(QStringLiteral("not the face at 0.25: ") + keep(frame.image, QStringLiteral("smallest"))));

    // Topaz's box, 205..243 by 7..45, covers the screen pixels whose centres
    // lie in 51.25..60.75 by 1.75..11.25. Around it: the dial (or a hand gem
    // passing), which a click leaves running.
    for (const QPoint near : {QPoint(50, 6), QPoint(56, 11), QPoint(44, 4)}) {
        const Result r = clock.gesture(QStringLiteral("at %1,%2; click 1").arg(near.x()).arg(near.y()));
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        QTest::qWait(300);
        QVERIFY2(clock.isRunning(), qPrintable(QStringLiteral("a click at (%1, %2), beside Topaz, ended the clock")
                                                   .arg(near.x()).arg(near.y())));
    }
    const Result r = clock.gesture(QStringLiteral("at 56,6; click 1"));
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QVERIFY2(clock.waitForExit(), "a click on the drawn Topaz did not end the clock");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clock.exitCode(), 0);
}

void Startup::debugOutputComesAsItIsSaid_data()
{
    QTest::addColumn<QString>("setting");

    QTest::newRow("QT_DEBUG_PLUGINS") << QStringLiteral("QT_DEBUG_PLUGINS=1");
    QTest::newRow("QT_LOGGING_RULES") << QStringLiteral("QT_LOGGING_RULES=qt.core.plugin.factoryloader.debug=true");
}

void Startup::debugOutputComesAsItIsSaid()
{
    QFETCH(QString, setting);

    const Silenced silent(m_silent);
    const auto tavrel = launch(withSettings(m_silent.environment(), {setting}));
    QVERIFY2(tavrel->waitForStarted(10000), qPrintable(tavrel->errorString()));
    // Qt finds its X platform plugin, then waits for the server for good.
    QByteArray err;
    const bool told = waitUntil([&] {
        err += tavrel->readAllStandardError();
        tavrel->waitForReadyRead(50);
        return err.contains("libqxcb.so");
    }, 20000, 0);
    QVERIFY2(told, qPrintable(QStringLiteral("nothing about the X plugin while the start hangs: ")
                              + QString::fromLocal8Bit(err)));
    QVERIFY2(tavrel->state() == QProcess::Running, qPrintable(QString::fromLocal8Bit(err)));
    tavrel->kill();
    tavrel->waitForFinished(5000);
}

void Startup::heldMessagesSurviveAnEndedStart_data()
{
    QTest::addColumn<int>("signal");  // 0: none, the start is left to hang

    QTest::newRow("aborted") << int(SIGABRT);
    QTest::newRow("terminated") << int(SIGTERM);
    QTest::newRow("quit") << int(SIGQUIT);
    QTest::newRow("hanging") << 0;
}

void Startup::heldMessagesSurviveAnEndedStart()
{
    QFETCH(int, signal);

    // Wayland is tried first and fails with a warning, held back; then X,
    // whose server never answers.
    const Silenced silent(m_silent);
    const auto tavrel = launch(withSettings(m_silent.environment(),
                                            {QStringLiteral("QT_QPA_PLATFORM=wayland;xcb"),
                                             QStringLiteral("WAYLAND_DISPLAY=nowhere")}));
    QVERIFY2(tavrel->waitForStarted(10000), qPrintable(tavrel->errorString()));
    QVERIFY2(waitUntil([&] { return hasLoaded(*tavrel, "libqxcb.so"); }, 20000), "the X plugin was never loaded");
    QTest::qWait(200);
    QVERIFY(tavrel->state() == QProcess::Running);

    QString err;
    const auto toldWhatQtSaid = [&] {
        return err.contains(QLatin1String("Failed to create wl_display"))
               && err.contains(QLatin1String("Could not load the Qt platform plugin \"wayland\""));
    };
    if (signal == 0) {
        // A start that hangs passes on what it holds after ten seconds.
        const bool told = waitUntil([&] {
            tavrel->waitForReadyRead(50);
            err += QString::fromLocal8Bit(tavrel->readAllStandardError());
            return toldWhatQtSaid();
        }, 20000, 0);
        QVERIFY2(told, qPrintable(QStringLiteral("what Qt said is still held: ") + err));
        QVERIFY(tavrel->state() == QProcess::Running);
        tavrel->kill();
        QVERIFY(tavrel->waitForFinished(10000));
        return;
    }
    QCOMPARE(::kill(pid_t(tavrel->processId()), signal), 0);
    QVERIFY(tavrel->waitForFinished(10000));
    err = QString::fromLocal8Bit(tavrel->readAllStandardError());
    // Ended by the signal, as before, after the clock's line: nothing swallowed.
    QCOMPARE(tavrel->exitStatus(), QProcess::CrashExit);
    QCOMPARE(tavrel->exitCode(), signal);
    QVERIFY2(toldWhatQtSaid(), qPrintable(QStringLiteral("what Qt said was lost: ") + err));
    QVERIFY2(err.endsWith(QStringLiteral("tavrel: ended by a signal while starting on the display \"%1\"\n")
                              .arg(m_silent.display())),
             qPrintable(err));
}

// Without a file in memory Qt's messages are still held: a failed start
// says its one line and nothing else.
void Startup::failsInOneLineWithoutAMemoryFile()
{
    QProcess tavrel;
    tavrel.setProcessEnvironment(withSettings(m_x.environment(), {QStringLiteral("QT_QPA_PLATFORM=bogus")}));
    tavrel.start(QStringLiteral(TAVREL_NO_MEMORY_FILE), {program()});
    QString err;
    expectOneLine(tavrel, &err);
}

void Startup::askedToEndWhileStarting_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A request to end, at any moment of the first 200 ms of a start that goes
// well: the clock is killed by it, as any program is, and says nothing.
void Startup::askedToEndWhileStarting()
{
    QFETCH(int, signal);

    constexpr int Starts = 20;
    for (int n = 0; n < Starts; ++n) {
        const auto tavrel = launch(m_x.environment());
        QVERIFY2(tavrel->waitForStarted(10000), qPrintable(tavrel->errorString()));
        QTest::qSleep(n * 200 / Starts);
        QCOMPARE(::kill(pid_t(tavrel->processId()), signal), 0);
        QVERIFY(tavrel->waitForFinished(10000));
        const QString at = QStringLiteral("after %1 ms").arg(n * 200 / Starts);
        QVERIFY2(tavrel->exitStatus() == QProcess::CrashExit && tavrel->exitCode() == signal,
                 qPrintable(at + QStringLiteral(": ended with %1").arg(tavrel->exitCode())));
        const QByteArray err = tavrel->readAllStandardError();
        QVERIFY2(err.isEmpty(), qPrintable(at + QStringLiteral(": ") + QString::fromLocal8Bit(err)));
    }
}

void Startup::faultInALibrary_data()
{
    QTest::addColumn<QString>("fault");

    // After Qt's messages about Wayland, tried first: at exit() the clock
    // words its line from them.
    QTest::newRow("exit()") << QStringLiteral("exit");
    // A sanitizer ends the process with its report and no signal.
    QTest::newRow("a sanitizer's report") << QStringLiteral("overflow");
}

void Startup::faultInALibrary()
{
    QFETCH(QString, fault);

#ifndef TAVREL_SANITIZE
    if (fault == QLatin1String("overflow"))
        QSKIP("only in a sanitizer build");
#endif
    QProcess tavrel;
    tavrel.setProcessEnvironment(withSettings(m_x.environment(),
                                              {QStringLiteral("LD_PRELOAD=" TAVREL_START_FAULT),
                                               QStringLiteral("TAVREL_START_FAULT=") + fault,
                                               QStringLiteral("QT_QPA_PLATFORM=wayland;xcb"),
                                               QStringLiteral("WAYLAND_DISPLAY=nowhere")}));
    tavrel.start(program(), {});
    QString err;
    if (fault == QLatin1String("exit")) {
        expectOneLine(tavrel, &err);
        return;
    }
    QVERIFY(tavrel.waitForFinished(30000));
    err = QString::fromLocal8Bit(tavrel.readAllStandardError());
    QVERIFY2(tavrel.exitCode() != 0 && err.contains(QLatin1String("AddressSanitizer: heap-buffer-overflow")),
             qPrintable(QStringLiteral("no report: ") + err));
}

QTEST_GUILESS_MAIN(Startup)
#include "test_e2e_startup.moc"
