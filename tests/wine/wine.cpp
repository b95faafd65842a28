#include "wine.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace e2e::wine {

namespace {

QProcessEnvironment wineEnvironment(QProcessEnvironment env)
{
    env.insert(QStringLiteral("WINEPREFIX"), QStringLiteral(TAVREL_WINE_PREFIX));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No prompts to install Wine's .NET or browser engine.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    return env;
}

// Wine reads the pointer's moves and its buttons in its own time; a press
// that comes right behind a move may be taken at the pointer's old place.
// Each move is given a moment before what follows it.
QString paced(const QString &gesture)
{
    QStringList steps;
    for (const QString &step : gesture.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        steps << step.trimmed();
        if (step.trimmed().startsWith(QLatin1String("at ")))
            steps << QStringLiteral("wait 300");
    }
    return steps.join(QLatin1String("; "));
}

} // namespace

QString program()
{
    return QStringLiteral(TAVREL_WINDOWS_PROGRAM);
}

bool ready(QString *missing)
{
    if (!QFileInfo::exists(program())) {
        *missing = program() + QStringLiteral(" is missing: scripts/build-windows.sh builds it");
        return false;
    }
    if (!QFileInfo::exists(QStringLiteral(TAVREL_WINE_PREFIX "/system.reg"))) {
        *missing = QStringLiteral("no Wine prefix at " TAVREL_WINE_PREFIX " (the wine_prefix test makes it)");
        return false;
    }
    return true;
}

void launchThroughWine(Clock &clock)
{
    clock.setProgram(QStringLiteral(TAVREL_WINE), {program()});
    const QProcessEnvironment env = wineEnvironment({});
    for (const QString &name : env.keys())
        clock.setEnvironment(name, env.value(name));
    // libfaketime would fake the files' times too, and Wine, seeing its
    // prefix older than itself, would spend twenty seconds updating it.
    clock.setEnvironment(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
}

bool waitUntilReady(const XServer &server, const Clock &clock)
{
    Clock::Frame painted;
    if (!clock.waitForPaintedFrame(&painted, 30000))
        return false;
    const QString id = QStringLiteral("0x") + QString::number(clock.window().toULongLong(), 16);
    const bool focused = waitUntil([&] {
        return server.property(QStringLiteral("root"), QStringLiteral("_NET_ACTIVE_WINDOW")) == id;
    }, 15000);
    // Wine finishes taking the focus change after the window manager has
    // made it, and a click that comes in the middle of that is lost (seen on
    // busy machines). The pointer is brought over the dial first, where
    // nothing happens, and the clock is given a moment for both.
    const QPoint centre = clock.geometry().center();
    server.run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    QThread::msleep(1000);
    return focused;
}

bool endsTheClock(Clock &clock, const QString &gesture)
{
    if (!clock.gesture(paced(gesture)).ok())
        return false;
    if (clock.waitForExit(5000))
        return true;
    // The window gone but the process still there: the clock did end, and
    // Wine, on a busy machine, takes its time to take the process down.
    const QRect where = clock.geometry();
    if (where.isEmpty()) {
        qWarning("the window is gone after \"%s\"; waiting for Wine to end the process", qPrintable(gesture));
        return clock.waitForExit(30000);
    }
    if (!gesture.contains(QLatin1String("click")) && !gesture.contains(QLatin1String("up 1")))
        return false;
    qWarning("Wine lost the gesture \"%s\" (window at %d,%d %dx%d); sending it once more", qPrintable(gesture),
             where.x(), where.y(), where.width(), where.height());
    // From the dial, where a click does nothing, after a pause: as the first
    // time, with the pointer coming from elsewhere.
    const QPoint centre = where.center() - where.topLeft();
    const QString fromDial = QStringLiteral("at %1,%2; wait 1000; ").arg(centre.x()).arg(centre.y());
    return clock.gesture(paced(fromDial + gesture)).ok() && clock.waitForExit();
}

void driveClockFromFile(Clock &clock, const QString &file)
{
    clock.removeEnvironment(QStringLiteral("FAKETIME"));
    clock.setEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), file);
    clock.setEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
}

bool writeClockOffset(const QString &file, qint64 offset)
{
    QFile f(file + QStringLiteral(".new"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write((offset < 0 ? QByteArray("-") : QByteArray("+")) + QByteArray::number(qAbs(offset)) + '\n');
    f.close();
    return std::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(file).constData()) == 0;
}

void start(QProcess &process, const XServer &server, const QString &programName, const QStringList &arguments)
{
    process.setProcessEnvironment(wineEnvironment(server.environment()));
    process.start(QStringLiteral(TAVREL_WINE), QStringList{programName} + arguments);
}

Result run(const XServer &server, const QString &programName, const QStringList &arguments, int timeoutMs)
{
    // Through env(1), so that the server's own run() starts it.
    QStringList command;
    const QProcessEnvironment env = wineEnvironment({});
    for (const QString &name : env.keys())
        command << name + QLatin1Char('=') + env.value(name);
    command << programName << arguments;
    return server.run(QStringLiteral("env"), command, timeoutMs);
}

bool setScale(const XServer &server, int percent)
{
    const Result r = run(server, QStringLiteral(TAVREL_WINE),
                         {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCC\\Software\\Fonts"),
                          QStringLiteral("/v"), QStringLiteral("LogPixels"), QStringLiteral("/t"),
                          QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QString::number(96 * percent / 100),
                          QStringLiteral("/f")});
    return r.ok();
}

void endServer(const XServer &server)
{
    run(server, QStringLiteral("wineserver"), {QStringLiteral("-k")}, 15000);
    run(server, QStringLiteral("wineserver"), {QStringLiteral("-w")}, 15000);
}

} // namespace e2e::wine
