#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// The one line the clock ends with when it cannot start, worded from what
// Qt and the libraries under it said on the way. What each message means is
// one row of the table in startupmessages.cpp; a message no row knows is
// given in its own words.

// One thing said on standard error while the platform started: a Qt message
// with its category, or a line a library wrote itself (category empty).
struct StartupMessage
{
    QString category;
    QString text;
    QtMsgType type = QtWarningMsg;

    static StartupMessage fromQt(QtMsgType type, const QMessageLogContext &context, const QString &text);
    // The lines a library wrote, blank ones left out.
    static QList<StartupMessage> fromLibrary(const QByteArray &written);
};

// The displays the platforms try, as the line names them.
struct DisplaysTried
{
    QByteArray x;        // the X display: the last -display or --display, else DISPLAY
    QByteArray wayland;  // WAYLAND_DISPLAY
    QByteArray runtimeDirectory;  // XDG_RUNTIME_DIR, where a Wayland display's socket lies
    bool runtimeDirectorySet = false;
    QByteArray platforms;  // asked for: the last -platform, else QT_QPA_PLATFORM

    static DisplaysTried fromCommandLine(int argc, char *argv[]);
};

// Why the start failed, from what was said (in order) and Qt's fatal
// message (empty when Qt ended the process without one). A platform plugin
// that Qt found but could not load, with nothing said as to why, is passed
// to `loaderSays`, which may give the dynamic loader's reason.
QString startupFailure(const QList<StartupMessage> &said, const QString &fatal, const DisplaysTried &displays,
                       const std::function<QString(const QString &plugin)> &loaderSays = {});

// The line for a message after which Qt ends the process on its own (a
// display connection that broke), or empty for any other message.
QString endingLine(const StartupMessage &message, const DisplaysTried &displays);

// The platform started but offers no screen: its name and, where it gave
// one, its own reason.
QString noScreenLine(const QString &platform, const QList<StartupMessage> &said);

// The connection to the X display or to the Wayland display was lost.
enum class DisplayKind { X, Wayland };
QString lostDisplayLine(DisplayKind display, const DisplaysTried &displays);

// The Wayland compositor took the connection and did not answer in time.
QString silentCompositorLine(const DisplaysTried &displays);

// A wording as the table's are written: {display}, {wayland}, {runtime}
// and {available} filled in; a brace that is not closed stays as it is.
QString wordedLine(const char *wording, const DisplaysTried &displays);

// Whether the message is said on the way to any start and means nothing to
// the user (Qt's notes on the runtime directory): never passed on.
bool isNoise(const StartupMessage &message);

// Whether Qt gives up on a platform with this message, to try the next.
bool givesUpOnAPlatform(const StartupMessage &message);

// The clock's own line, "tavrel: <why>": control characters in what it
// quotes are escaped, so that it stays one line.
QByteArray ownLine(const QString &why);

// A signal ended the start (a crash inside a library, or a kill): names the
// display being opened.
QString signalLine(const DisplaysTried &displays);
