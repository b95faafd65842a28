#pragma once

#include <QString>

// How the clock starts, and how it ends where it cannot: one line
// "tavrel: <why>" on standard error and status 1, not Qt's lines and abort.
// What Qt and the libraries under it say on standard error meanwhile is
// held back: a failed start words its line from it (startupmessages.h), a
// start that succeeds passes on what came after the platforms Qt gave up
// on, and a crash, a kill or a start that hangs passes on all of it; a
// request to end (SIGTERM, SIGINT, SIGHUP) where nothing was said ends it
// silently.

// Call first: opens closed standard streams on /dev/null and starts holding.
void holdStartupOutput(int argc, char *argv[]);
// Where Qt would start on Wayland alone (told so, or with no X display): a
// compositor that takes the connection and does not answer by the start's
// deadline, or hangs up on it, ends the clock with its line. Qt would wait
// on the first for ever, and on the second come up without a screen
// before it noticed.
void endWhereWaylandDoesNotAnswer(int argc, char *argv[]);
// The window is up: passes on what was held, and takes back the start's
// handlers but one, which ends the clock with its line where Qt reports
// the display connection broken.
void passOnStartupOutput();
// Why the platform Qt started has no screen; empty when it has one.
QString whyNoScreen();
// The one line and status 1, without Qt's shut-down. Callable from any
// thread; the first caller's line is the one written.
[[noreturn]] void fail(const QString &why);
