// The clock in a KWin Wayland session (its virtual output, with XWayland)
// at a fractional scale: natively, drawn at the scale KWin asks for
// (wp_fractional_scale_v1) and shown pixel for pixel; and where KWin lets X
// clients scale themselves and Xft.dpi tells them to, through XWayland,
// centred by the clock itself. Seen through KWin's own screenshots.

#include "scaledface.h"
#include "waylandinputdevice.h"
#include "xsession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <linux/input-event-codes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QString Start = QStringLiteral("2026-12-15 10:10:37");
// KWin's virtual output takes a whole logical size: the largest whose
// pixels at the scale are whole too and at most 1920 × 1080 (at 1.75,
// 1096 × 616 logical, 1918 × 1078 pixels).
QSize outputLogical(double scale)
{
    const auto whole = [scale](int pixels) {
        int logical = int(pixels / scale);
        while (logical * scale != std::floor(logical * scale))
            --logical;
        return logical;
    };
    return QSize(whole(1920), whole(1080));
}
QSize outputPixels(double scale)
{
    const QSize logical = outputLogical(scale);
    return QSize(int(logical.width() * scale), int(logical.height() * scale));
}

// kwin_wayland on its virtual output, with its own session bus, for one
// scale and one way of showing X clients.
class KWin
{
public:
    ~KWin() { stop(); }

    bool start(double scale, bool xwaylandScaled)
    {
        stop();
        const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
        if (installed.isEmpty()) {
            m_error = QStringLiteral("kwin_wayland is not installed");
            return false;
        }
        m_dir = std::make_unique<QTemporaryDir>();
        QDir dir(m_dir->path());
        dir.mkpath(QStringLiteral("runtime"));
        dir.mkpath(QStringLiteral(".config"));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Packaged with a file capability, which a container may refuse to
        // grant: a copy runs without it.
        const QString kwin = dir.filePath(QStringLiteral("kwin_wayland"));
        if (!QFile::copy(installed, kwin)) {
            m_error = QStringLiteral("cannot copy kwin_wayland");
            return false;
        }
        // New windows at the output's top-left corner, on whole output
        // pixels at any scale; X clients scaled by themselves or by KWin.
        QFile config(dir.filePath(QStringLiteral(".config/kwinrc")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("[Windows]\nPlacement=ZeroCornered\n");
        if (xwaylandScaled)
            config.write(QStringLiteral("[Xwayland]\nScale=%1\n").arg(scale).toLatin1());
        config.close();

        // A session bus of its own, which ends with the test.
        m_bus.setChildProcessModifier(dieWithParent);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        while (m_bus.waitForStarted() && !m_bus.canReadLine() && m_bus.waitForReadyRead(10000)) {
        }
        if (!m_bus.canReadLine()) {
            m_error = QStringLiteral("no session bus for KWin");
            return false;
        }
        m_busAddress = QString::fromLatin1(m_bus.readLine()).trimmed();

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), m_dir->path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Screenshots and fake input for the tests' own clients, which KWin
        // otherwise keeps for the programs the desktop names.
        env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        m_kwin.setProcessEnvironment(env);
        m_kwin.setChildProcessModifier(dieWithParent);
        m_kwin.setProcessChannelMode(QProcess::MergedChannels);
        m_kwin.setStandardOutputFile(dir.filePath(QStringLiteral("kwin.log")));
        // KWin tells its own child its X display.
        const QString session = dir.filePath(QStringLiteral("session"));
        QFile child(dir.filePath(QStringLiteral("child.sh")));
        if (!child.open(QIODevice::WriteOnly))
            return false;
        child.write(QStringLiteral("#!/bin/sh\necho \"$DISPLAY\" >%1.new && mv %1.new %1\n")
                        .arg(session)
                        .toLocal8Bit());
        child.close();
        child.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        m_kwin.start(kwin, {QStringLiteral("--virtual"), QStringLiteral("--xwayland"),
                      QStringLiteral("--socket"), QStringLiteral("wayland-kwin"), QStringLiteral("--width"),
                      QString::number(outputLogical(scale).width()), QStringLiteral("--height"),
                      QString::number(outputLogical(scale).height()),
                      QStringLiteral("--scale"), QString::number(scale), child.fileName()});
        waitUntil([&] { return QFile::exists(session) || m_kwin.state() == QProcess::NotRunning; }, 30000);
        QFile answer(session);
        if (m_kwin.state() == QProcess::NotRunning || !answer.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("KWin did not start: ") + log();
            return false;
        }
        m_display = QString::fromLatin1(answer.readAll()).trimmed();
        return true;
    }

    void stop()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin"));
        for (QProcess *p : {&m_kwin, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString error() const { return m_error; }
    QString log() const
    {
        QFile f(QDir(m_dir->path()).filePath(QStringLiteral("kwin.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000)) : QString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "XAUTHORITY", "WAYLAND_SOCKET",
                                 "SESSION_MANAGER", "LD_PRELOAD", "FAKETIME"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-kwin"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return env;
    }

    Result run(const QString &program, const QStringList &arguments, const QByteArray &input = {}) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.write(input);
        p.closeWriteChannel();
        Result r;
        r.finished = p.waitForFinished(15000);
        r.status = p.exitStatus();
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Whether the X server holds a window of the clock's.
    bool hasXWindowOf(qint64 pid) const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                               QString::number(pid)}).out.trimmed().size() > 0;
    }

    // The output in its own pixels, from KWin's screenshot interface.
    QImage screenshot() const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("kwin"));
        int pipe[2];
        if (!bus.isConnected() || ::pipe2(pipe, O_CLOEXEC) != 0)
            return {};
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"));
        call << QVariantMap{{QStringLiteral("native-resolution"), true}} << QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1]));
        const QDBusMessage reply = bus.call(call, QDBus::Block, 15000);
        call = QDBusMessage();  // and the copy of the pipe's end it held
        ::close(pipe[1]);
        QByteArray data;
        if (reply.type() == QDBusMessage::ReplyMessage) {
            // KWin writes the pixels after its answer, and then closes.
            char chunk[65536];
            pollfd ready = {pipe[0], POLLIN, 0};
            while (::poll(&ready, 1, 15000) > 0) {
                const ssize_t n = ::read(pipe[0], chunk, sizeof chunk);
                if (n <= 0)
                    break;
                data.append(chunk, n);
            }
        }
        ::close(pipe[0]);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning() << "KWin's screenshot:" << reply.errorMessage();
            return {};
        }
        const QVariantMap shot = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
        const int width = shot.value(QStringLiteral("width")).toInt();
        const int height = shot.value(QStringLiteral("height")).toInt();
        const int stride = shot.value(QStringLiteral("stride")).toInt();
        const auto format = QImage::Format(shot.value(QStringLiteral("format")).toInt());
        if (data.size() < qint64(stride) * height)
            return {};
        return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format)
            .convertToFormat(QImage::Format_RGB32);
    }

private:
    QString runtime() const { return QDir(m_dir->path()).filePath(QStringLiteral("runtime")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_bus;
    QProcess m_kwin;
    QString m_busAddress;
    QString m_display;
    QString m_error;
};

} // namespace

class TestE2eKWin : public QObject
{
    Q_OBJECT

private slots:
    void crispAtTheOutputsScale_data();
    void crispAtTheOutputsScale();
    void closedNatively_data();
    void closedNatively();

private:
    KWin m_kwin;
};

void TestE2eKWin::crispAtTheOutputsScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("xwaylandScaled");  // X clients scale themselves, told so by Xft.dpi
    QTest::addColumn<bool>("native");
    QTest::addColumn<bool>("centred");  // else at the output's top-left corner

    // Natively, where KWin puts new windows.
    QTest::newRow("scale 1.5: natively at the scale KWin asks for") << 1.5 << false << true << false;
    QTest::newRow("scale 1.25: natively") << 1.25 << false << true << false;
    QTest::newRow("scale 1.75: natively") << 1.75 << false << true << false;
    QTest::newRow("scale 2: natively") << 2.0 << false << true << false;
    // Through XWayland, whose screen is then the output's pixels: centred
    // by the clock.
    QTest::newRow("scale 1.5, X clients scaling themselves at Xft.dpi 144: XWayland, centred")
        << 1.5 << true << false << true;
}

void TestE2eKWin::crispAtTheOutputsScale()
{
    QFETCH(double, scale);
    QFETCH(bool, xwaylandScaled);
    QFETCH(bool, native);
    QFETCH(bool, centred);

    if (!m_kwin.start(scale, xwaylandScaled))
        QSKIP(qPrintable(m_kwin.error()));
    if (xwaylandScaled) {
        const Result merged = m_kwin.run(QStringLiteral("xrdb"), {QStringLiteral("-merge")},
                                         QByteArray("Xft.dpi: ") + QByteArray::number(scale * 96) + '\n');
        QVERIFY2(merged.ok(), merged.err.constData());
    }

    QProcessEnvironment env = m_kwin.environment();
    addFakeClock(env, Start);
    QElapsedTimer launched;
    launched.start();
    LaunchedClock clock(env);
    QVERIFY(clock.waitForStarted());

    const int side = int(std::lround(250 * scale));
    const QSize pixels = outputPixels(scale);
    const QPoint at = centred ? QPoint((pixels.width() - side) / 2, (pixels.height() - side) / 2) : QPoint();
    const QRect device(at, QSize(side, side));
    QImage output, picture;
    QList<int> times;
    const bool shown = waitUntil([&] {
        if (clock.state() == QProcess::NotRunning)
            return true;
        const qint64 from = launched.elapsed();
        output = m_kwin.screenshot();
        if (output.size() != pixels)
            return false;
        picture = output.copy(device);
        times.clear();
        for (qint64 s = from / 1000 - 3; s <= launched.elapsed() / 1000 + 1; ++s)
            times << int((secondOfDayOf(Start) + std::max<qint64>(s, 0)) % 86400);
        return timeShownByCompositor(picture, times, scale).has_value();
    }, 20000, 250);
    QVERIFY2(clock.state() == QProcess::Running, clock.readAllStandardError().constData());
    QVERIFY2(shown, qPrintable(QStringLiteral("not the face at scale %1: %2")
                                   .arg(scale).arg(keep(output, QStringLiteral("kwin")))));
    QCOMPARE(!m_kwin.hasXWindowOf(clock.processId()), native);
    // And it goes on: the next tick reaches the screen.
    const QImage first = picture;
    QVERIFY2(waitUntil([&] { return m_kwin.screenshot().copy(device) != first; }, 3000, 250), "the clock does not tick");
}

void TestE2eKWin::closedNatively_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("close");  // "topaz", "another stone" (then the topaz), or "Alt+F4"
    for (double scale : {1.0, 1.5, 2.0}) {
        for (const char *close : {"topaz", "another stone", "Alt+F4"})
            QTest::addRow("scale %g, %s", scale, close) << scale << QString::fromLatin1(close);
    }
}

// Natively at every scale (at 1 the clock would choose XWayland), closed
// by real clicks and by KWin's own shortcut, with status 0.
void TestE2eKWin::closedNatively()
{
    QFETCH(double, scale);
    QFETCH(QString, close);

    if (!m_kwin.start(scale, false))
        QSKIP(qPrintable(m_kwin.error()));
    WaylandInputDevice input;
    QVERIFY2(input.start(m_kwin.environment()), qPrintable(input.error()));

    QProcessEnvironment env = m_kwin.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    recordLibraryFrames(env);
    LaunchedClock clock(env);
    QVERIFY(clock.waitForStarted());
    // Shown at the output's top-left corner.
    const int side = int(std::lround(250 * scale));
    QVERIFY2(waitUntil([&] {
        if (clock.state() == QProcess::NotRunning)
            return true;
        const QImage output = m_kwin.screenshot();
        return output.size() == outputPixels(scale) && output.pixel(side - 1, side - 1) != output.pixel(side + 1, side + 1);
    }, 20000), "the clock's window did not show");
    QVERIFY2(clock.state() == QProcess::Running, clock.readAllStandardError().constData());

    const QPoint topaz(224, 26), peridot(26, 26);
    if (close == QLatin1String("another stone")) {
        QVERIFY2(input.click(peridot), qPrintable(input.error()));
        // Nothing marks a click that does nothing: the clock is given a
        // while to end, and then the topaz's click, behind it, must end it.
        QVERIFY2(!clock.waitForFinished(1000),
                 qPrintable(QStringLiteral("a click on the peridot ended the clock, status %1: %2")
                                .arg(clock.exitCode())
                                .arg(QString::fromLocal8Bit(clock.readAllStandardError()))));
        QVERIFY(input.click(topaz));
    } else if (close == QLatin1String("topaz")) {
        QVERIFY2(input.click(topaz), qPrintable(input.error()));
    } else {
        QVERIFY2(input.keys({KEY_LEFTALT, KEY_F4}), qPrintable(input.error()));
    }
    QVERIFY2(clock.waitForFinished(10000), "the clock did not end");
    QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
    QVERIFY2(clock.exitCode() == 0, qPrintable(QStringLiteral("status %1: %2").arg(clock.exitCode()).arg(QString::fromLocal8Bit(clock.readAllStandardError()))));
}

QTEST_GUILESS_MAIN(TestE2eKWin)
#include "test_e2e_kwin.moc"
