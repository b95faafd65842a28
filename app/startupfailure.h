#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// While the application starts, Qt's messages are held back: a fatal one
// becomes one line on standard error and exit status 1 (never Qt's abort
// and core dump); the rest are passed on once the start has succeeded.
void holdStartupMessages();
void passOnStartupMessages();

// A message Qt gave on the way to a failed start.
struct StartupMessage
{
    QString category;
    QString text;
};

// Why the start failed: one line (without the newline) from what Qt said
// on the way and its fatal message. A display that is missing or does not
// answer is named as such; anything else in Qt's own words. When Qt found
// a platform plugin but gave no reason it could not load it, the plugin is
// named, so that its loader can be asked.
struct StartupFailure
{
    QString line;
    QString unexplainedPlugin;
};
StartupFailure startupFailure(const QList<StartupMessage> &said, const QString &fatal,
                              const QByteArray &display, const QByteArray &waylandDisplay);
