#pragma once

#include <QString>

// How the clock starts, and how it ends when it cannot: in one line
// "tavrel: <why>" on standard error and exit status 1, where a plain Qt
// program prints several lines and aborts.
//
// From holdStartupOutput() to passOnStartupOutput() what Qt and the
// libraries under it say on standard error is held back. A start that
// fails ends with the one line worded from it (startupmessages.h); a start
// that succeeds passes on what was said after the last platform Qt gave up
// on. A crash, a kill, a sanitizer's report or a start that hangs passes on
// all of it first.

// Call first: opens closed standard streams on /dev/null and starts holding.
void holdStartupOutput(int argc, char *argv[]);

// The window is up: passes on what was held and ends the hold. From then on
// only a display connection that Qt reports broken ends the clock, with the
// one line rather than Qt's words.
void passOnStartupOutput();

// Why the platform Qt started offers no screen, in the platform's own words
// where it gave them; empty when it has one.
QString whyNoScreen();

// Ends the clock that cannot start or cannot go on: the one line and exit
// status 1, without Qt's shut-down, which after a failed platform would only
// report errors of its own. Callable from any thread; the first caller's
// line is the one written.
[[noreturn]] void fail(const QString &why);
