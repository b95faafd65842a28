#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Launchers and service managers may start the clock with standard input,
// output or error closed. Opens each that is closed on /dev/null, so that
// the first file the clock opens does not take its number. Call first.
void openStandardStreams();

// While the application starts, Qt's messages are held back: a fatal one
// becomes one line on standard error and exit status 1 (never Qt's abort
// and core dump); the rest are passed on once the start has succeeded. A
// start that is aborted or killed meanwhile prints them first. When the
// user has asked Qt for debug output, every message passes at once.
void holdStartupMessages(int argc, char *argv[]);
void passOnStartupMessages();

// Ends a start that cannot go on: "tavrel: <why>" on standard error, the
// held messages dropped. Returns the exit status for main.
[[nodiscard]] int startupFailed(const QString &why);

// Why the platform Qt started offers no screen to show the window on, in
// the platform's own words where it gave them; empty when it has one.
QString whyNoScreen();

// A message Qt gave on the way to a failed start.
struct StartupMessage
{
    QString category;
    QString text;
};

// Why the start failed: one line (without the newline) from what Qt said
// on the way and its fatal message. A display that is missing or does not
// answer is named as such (`display` is the X display Qt tried, from the
// command line or DISPLAY); anything else in Qt's own words. When Qt found
// a platform plugin but gave no reason it could not load it, the plugin is
// named, so that its loader can be asked.
struct StartupFailure
{
    QString line;
    QString unexplainedPlugin;
};
StartupFailure startupFailure(const QList<StartupMessage> &said, const QString &fatal,
                              const QByteArray &display, const QByteArray &waylandDisplay);

// The X display Qt's X platform tries: the last "-display" or "--display"
// on the command line, else DISPLAY.
QByteArray xDisplayTried(int argc, char *argv[]);
