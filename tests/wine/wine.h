#pragma once

// The Windows build of the clock under Wine, on the end-to-end fixture's X
// servers: the same Clock, launched through Wine in the prefix that the
// test run made (prefix.sh), with the same faked wall clock.

#include "xsession.h"

namespace e2e::wine {

// The Windows build under test.
QString program();

// Whether the Windows build and the prefix are there; says what is missing.
bool ready(QString *missing);

// Makes `clock` start the Windows build under Wine.
void launchThroughWine(Clock &clock);

// Waits until the clock's window is painted and has the focus, and then a
// little longer: Wine takes the window manager's focus change in the
// program's own thread, after X has reported it, and a click that comes
// before that is now and then lost (about one in twelve on a busy machine).
bool waitUntilReady(const XServer &server, const Clock &clock);

// Sends a gesture that must end the clock and waits for the end, with a
// pause after each move of the pointer. A click that Wine still loses in
// that way (seen now and then on a busy machine) is sent once more, from the
// dial, with a warning in the test's log; keys and close requests are not
// repeated.
bool endsTheClock(Clock &clock, const QString &gesture);

// Makes `clock` read its wall clock from `file` (writeClockOffset), so that
// a test can move the time while the clock runs.
void driveClockFromFile(Clock &clock, const QString &file);
// Writes libfaketime's offset file: `offset` seconds added to the real
// time. Replaced whole, never half-written.
bool writeClockOffset(const QString &file, qint64 offset);

// Starts a Wine program in the prefix, on the given X server, without the
// faked clock, and returns without waiting for it.
void start(QProcess &process, const XServer &server, const QString &program, const QStringList &arguments);

// Runs a Wine program (reg, wineserver, an installer) in the prefix, on
// the given X server, without the faked clock.
Result run(const XServer &server, const QString &program, const QStringList &arguments,
           int timeoutMs = 60000);

// Sets the display scale Wine reports in percent (100, 200): the registry's
// LogPixels, read by each program as it starts.
bool setScale(const XServer &server, int percent);

// Ends the prefix's Wine server and the programs it keeps running, as a
// test must before its X server goes.
void endServer(const XServer &server);

} // namespace e2e::wine
