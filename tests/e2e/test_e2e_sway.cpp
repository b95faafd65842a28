// The clock in a Wayland session with XWayland, under sway (headless, with
// its software renderer): crisp on a scaled output, natively on Wayland
// and drawn at the output's scale; at scale 1 through XWayland and centred
// by the clock itself, as on X. Seen through grim's screenshots of the
// output in its own pixels.

#include "face.h"
#include "scaledface.h"
#include "waylandinputdevice.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <unistd.h>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");
const QSize Output(1920, 1080);

// A window as sway sees it: through XWayland ("xwayland") or natively
// ("xdg_shell"), and its box in the output's logical pixels.
struct View
{
    QString shell;
    QRect box;
};

std::optional<View> viewOf(const QJsonObject &node, qint64 pid)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
        return View{node.value(QStringLiteral("shell")).toString(),
                    QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                          r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt())};
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            if (const std::optional<View> view = viewOf(child.toObject(), pid))
                return view;
    }
    return std::nullopt;
}

// sway with its XWayland, one headless output. sway will not run as root,
// so a root test runs it as nobody, and lets root's clients into its
// XWayland.
class Sway
{
public:
    ~Sway()
    {
        if (m_sway.state() != QProcess::NotRunning) {
            m_sway.terminate();
            m_sway.waitForFinished(5000);
        }
    }

    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty()) {
            m_error = QStringLiteral("sway is not installed");
            return false;
        }
        const bool root = ::geteuid() == 0;
        QDir dir(m_dir.path());
        dir.mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(m_dir.filePath(QStringLiteral("config")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("xwayland enable\noutput HEADLESS-1 resolution %1x%2\n")
                         .arg(Output.width()).arg(Output.height()).toLatin1());
        config.close();
        if (root && (::chown(m_dir.path().toLocal8Bit().constData(), 65534, 65534) != 0
                     || ::chown(runtime().toLocal8Bit().constData(), 65534, 65534) != 0)) {
            m_error = QStringLiteral("cannot give the session's directory to nobody");
            return false;
        }

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        m_sway.setProcessEnvironment(env);
        m_sway.setChildProcessModifier(dieWithParent);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(m_dir.filePath(QStringLiteral("sway.log")));
        QStringList command{QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
        if (root)
            command = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups")} + command;
        m_sway.start(root ? QStringLiteral("setpriv") : command.takeFirst(), command);

        // sway tells its own children its XWayland display.
        const QString displayFile = m_dir.filePath(QStringLiteral("display"));
        const bool up = waitUntil([&] {
            if (m_sway.state() == QProcess::NotRunning)
                return true;
            m_ipc = QDir(runtime()).entryList({QStringLiteral("sway-ipc.*")}, QDir::System).value(0);
            return !m_ipc.isEmpty() && swaymsg({QStringLiteral("exec"),
                                                QStringLiteral("echo $DISPLAY >%1.new && mv %1.new %1")
                                                    .arg(displayFile)}).ok();
        }, 20000);
        if (up)
            waitUntil([&] { return QFile::exists(displayFile); }, 20000);
        QFile display(displayFile);
        if (m_sway.state() == QProcess::NotRunning || !display.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("sway did not start: ") + log();
            return false;
        }
        m_display = QString::fromLatin1(display.readAll()).trimmed();
        if (root && !swaymsgAndWait(QStringLiteral("xhost +si:localuser:root")))
            return false;
        return true;
    }

    QString error() const { return m_error; }
    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("sway.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000)) : QString();
    }

    bool setScale(double scale)
    {
        return swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("scale"),
                        QString::number(scale)}).ok();
    }

    // A command to the windows of a process.
    bool command(qint64 pid, const QString &command)
    {
        return swaymsg({QStringLiteral("[pid=%1] %2").arg(pid).arg(command)}).ok();
    }

    // A command in the session, as its own user, waited for.
    bool swaymsgAndWait(const QString &command)
    {
        const QString done = m_dir.filePath(QStringLiteral("done"));
        QFile::remove(done);
        if (!swaymsg({QStringLiteral("exec"), QStringLiteral("%1 && touch %2").arg(command, done)}).ok())
            return false;
        if (!waitUntil([&] { return QFile::exists(done); }, 20000)) {
            m_error = command + QStringLiteral(" did not succeed in the session: ") + log();
            return false;
        }
        return true;
    }

    // A client of the session, which Qt would put on Wayland first of its
    // own accord.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "XAUTHORITY", "WAYLAND_SOCKET",
                                 "SESSION_MANAGER", "LD_PRELOAD", "FAKETIME"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return env;
    }

    std::optional<View> viewOf(qint64 pid) const
    {
        const Result r = swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")});
        return r.ok() ? ::viewOf(QJsonDocument::fromJson(r.out).object(), pid) : std::nullopt;
    }

    // The output in its own pixels.
    QImage screenshot() const
    {
        const Result r = run(QStringLiteral("grim"), {QStringLiteral("-")});
        return r.ok() ? QImage::fromData(r.out, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
    }

private:
    QString runtime() const { return m_dir.filePath(QStringLiteral("runtime")); }

    Result swaymsg(const QStringList &arguments) const
    {
        return run(QStringLiteral("swaymsg"),
                   QStringList{QStringLiteral("-s"), QDir(runtime()).filePath(m_ipc)} + arguments);
    }

    Result run(const QString &program, const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        Result r;
        r.finished = p.waitForFinished(15000);
        r.status = p.exitStatus();
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QTemporaryDir m_dir;
    QProcess m_sway;
    QString m_ipc;
    QString m_display;
    QString m_error;
};

} // namespace

class TestE2eSway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void crispAtTheOutputsScale_data();
    void crispAtTheOutputsScale();
    void closedNatively_data();
    void closedNatively();

private:
    Sway m_sway;
    WaylandInputDevice m_input;
    QTemporaryDir m_silentDir;
};

void TestE2eSway::initTestCase()
{
    if (!m_sway.start())
        QSKIP(qPrintable(m_sway.error()));
    QVERIFY2(m_input.start(m_sway.environment()), qPrintable(m_input.error()));
}

void TestE2eSway::crispAtTheOutputsScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("xftDpi");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QSize>("size");  // in the output's logical pixels
    QTest::addColumn<QPoint>("at");  // (-1, -1): wherever sway puts it
    QTest::addColumn<bool>("lookedAt");  // the face compared, at the output's scale
    QTest::addColumn<bool>("silentCompositor");  // WAYLAND_DISPLAY takes connections, never answers
    QTest::addColumn<bool>("silentX");  // likewise DISPLAY

    QTest::newRow("scale 1: XWayland, centred by the clock")
        << 1.0 << QString() << "xwayland" << QSize(250, 250) << QPoint(835, 415) << true << false << false;
    // Not 1.75: sway gives the window 437.5 output pixels, which no
    // buffer fills 1 : 1.
    for (double scale : {1.25, 1.5, 2.0})
        QTest::addRow("scale %g: natively, %d x %d output pixels", scale, int(250 * scale + 0.5),
                      int(250 * scale + 0.5))
            << scale << QString() << "xdg_shell" << QSize(250, 250) << QPoint(-1, -1) << true << false << false;
    // Xft.dpi says what the user asked of X clients; sway still enlarges
    // XWayland's pixels, so the clock stays on Wayland.
    QTest::newRow("scale 1.5, X clients told to scale: natively")
        << 1.5 << "144" << "xdg_shell" << QSize(250, 250) << QPoint(-1, -1) << true << false << false;
    QTest::newRow("scale 2, X clients told to scale: natively")
        << 2.0 << "192" << "xdg_shell" << QSize(250, 250) << QPoint(-1, -1) << true << false << false;
    QTest::newRow("scale 2, compositor does not answer: XWayland after a short wait")
        << 2.0 << QString() << "xwayland" << QSize(250, 250) << QPoint(-1, -1) << false << true << false;
    // Xft.dpi is asked of an X server that never answers: natively, at once.
    QTest::newRow("scale 2, X server does not answer: natively")
        << 2.0 << QString() << "xdg_shell" << QSize(250, 250) << QPoint(-1, -1) << true << false << true;
}

void TestE2eSway::crispAtTheOutputsScale()
{
    QFETCH(double, scale);
    QFETCH(QString, xftDpi);
    QFETCH(QString, shell);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(bool, lookedAt);
    QFETCH(bool, silentCompositor);
    QFETCH(bool, silentX);

    QVERIFY2(m_sway.setScale(scale), qPrintable(m_sway.log()));
    QVERIFY(m_sway.swaymsgAndWait(xftDpi.isEmpty() ? QStringLiteral("xrdb -remove")
                                                   : QStringLiteral("echo Xft.dpi: %1 | xrdb -merge").arg(xftDpi)));

    QProcessEnvironment env = m_sway.environment();
    addFakeClock(env, Start);
    QLocalServer silent;  // no event loop here: connections wait unaccepted
    if (silentCompositor) {
        QVERIFY(silent.listen(m_silentDir.filePath(QStringLiteral("silent"))));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), silent.fullServerName());
    }
    QLocalServer silentX11;
    if (silentX) {
        int number = 500 + int(::getpid() % 400);
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        QVERIFY(silentX11.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
    }
    QElapsedTimer launched;
    launched.start();
    LaunchedClock clock(env);
    QVERIFY(clock.waitForStarted());

    std::optional<View> view;
    QVERIFY2(waitUntil([&] {
        view = m_sway.viewOf(clock.processId());
        return (view && view->box.width() > 0) || clock.state() == QProcess::NotRunning;
    }, 20000), "the clock's window did not show");
    QVERIFY2(view, qPrintable(QString::fromLocal8Bit(clock.readAllStandardError())));
    QCOMPARE(view->shell, shell);
    // The services it asks before Qt starts never hold it long.
    if (silentX)
        QVERIFY2(launched.elapsed() <= 2500, qPrintable(QStringLiteral("shown after %1 ms").arg(launched.elapsed())));
    QCOMPARE(view->box.size(), size);
    if (at != QPoint(-1, -1))
        QCOMPARE(view->box.topLeft(), at);
    if (!lookedAt)
        return;
    // sway may put a window between the output's pixels at a fractional
    // scale, where no buffer could be shown crisp: moved onto a pixel.
    const QPointF corner = QPointF(view->box.topLeft()) * scale;
    if (corner != QPointF(corner.toPoint())) {
        QVERIFY(m_sway.command(clock.processId(), QStringLiteral("move position 400 200")));
        QVERIFY(waitUntil([&] {
            view = m_sway.viewOf(clock.processId());
            return view && view->box.topLeft() == QPoint(400, 200);
        }, 10000));
    }

    // Drawn at the output's scale, as the X face is at that scale: the
    // compositor shows the clock's pixels as they are.
    const QRect device((QPointF(view->box.topLeft()) * scale).toPoint(), (QSizeF(view->box.size()) * scale).toSize());
    QImage picture;
    QList<int> times;
    const bool shown = waitUntil([&] {
        const qint64 from = launched.elapsed();
        picture = m_sway.screenshot().copy(device);
        times.clear();
        for (qint64 s = from / 1000 - 3; s <= launched.elapsed() / 1000 + 1; ++s)
            times << int((secondOfDayOf(Start) + std::max<qint64>(s, 0)) % 86400);
        return timeShownByCompositor(picture, times, scale).has_value();
    }, 15000, 200);
    QVERIFY2(shown, qPrintable(QStringLiteral("not the face at scale %1: %2")
                                   .arg(scale).arg(keep(picture, QStringLiteral("sway")))));
    // And it goes on: the next tick reaches the screen.
    const QImage first = picture;
    QVERIFY2(waitUntil([&] { return m_sway.screenshot().copy(device) != first; }, 3000), "the clock does not tick");
    if (silentX)
        QCOMPARE(clock.readAllStandardError(), QByteArray());
}

void TestE2eSway::closedNatively_data()
{
    QTest::addColumn<double>("scale");
    // "topaz", "another stone" (then the topaz), "sway", or "tiled": the
    // topaz once sway has tiled the window (floating disable).
    QTest::addColumn<QString>("close");
    for (double scale : {1.0, 1.5, 2.0}) {
        for (const char *close : {"topaz", "another stone", "sway", "tiled"})
            QTest::addRow("scale %g, %s", scale, close) << scale << QString::fromLatin1(close);
    }
}

// Natively at every scale (at 1 the clock would choose XWayland), closed
// by real clicks and by the compositor, with status 0.
void TestE2eSway::closedNatively()
{
    QFETCH(double, scale);
    QFETCH(QString, close);

    QVERIFY2(m_sway.setScale(scale), qPrintable(m_sway.log()));
    QProcessEnvironment env = m_sway.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    recordLibraryFrames(env);
    LaunchedClock clock(env);
    QVERIFY(clock.waitForStarted());
    std::optional<View> view;
    QVERIFY2(waitUntil([&] {
        view = m_sway.viewOf(clock.processId());
        return (view && view->box.width() > 0) || clock.state() == QProcess::NotRunning;
    }, 20000), "the clock's window did not show");
    QVERIFY2(view, qPrintable(QString::fromLocal8Bit(clock.readAllStandardError())));
    QCOMPARE(view->shell, QStringLiteral("xdg_shell"));

    // Tiled, the window keeps the face's size, and sway centres it in the
    // tile: where the topaz would lie at the tile's corner is sway's.
    if (close == QLatin1String("tiled")) {
        QVERIFY(m_sway.command(clock.processId(), QStringLiteral("floating disable")));
        QVERIFY2(waitUntil([&] {
            view = m_sway.viewOf(clock.processId());
            return view && view->box.width() > 250 && view->box.height() > 250;
        }, 10000), "sway did not tile the clock");
        QVERIFY2(m_input.click(view->box.topLeft() + QPoint(224, 26)), qPrintable(m_input.error()));
        QVERIFY2(!clock.waitForFinished(1000), "a click at the tile's corner closed the clock");
        view->box = QRect(view->box.center() - QPoint(124, 124), QSize(250, 250));
    }

    // The topaz's middle, and the peridot's across the face.
    const QPoint topaz = view->box.topLeft() + QPoint(224, 26);
    const QPoint peridot = view->box.topLeft() + QPoint(26, 26);
    if (close == QLatin1String("another stone")) {
        QVERIFY2(m_input.click(peridot), qPrintable(m_input.error()));
        // Nothing marks a click that does nothing: the clock is given a
        // while to end, and then the topaz's click, behind it, must end it.
        QVERIFY2(!clock.waitForFinished(1000), "a click on the peridot closed the clock");
        QVERIFY(m_input.click(topaz));
    } else if (close == QLatin1String("topaz") || close == QLatin1String("tiled")) {
        QVERIFY2(m_input.click(topaz), qPrintable(m_input.error()));
    } else {
        QVERIFY(m_sway.command(clock.processId(), QStringLiteral("kill")));
    }
    QVERIFY2(clock.waitForFinished(10000), "the clock did not end");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QVERIFY2(clock.exitCode() == 0, qPrintable(QStringLiteral("status %1: %2").arg(clock.exitCode()).arg(QString::fromLocal8Bit(clock.readAllStandardError()))));
}

QTEST_GUILESS_MAIN(TestE2eSway)
#include "test_e2e_sway.moc"
