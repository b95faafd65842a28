#pragma once

#include <QByteArray>

#include <cstddef>

// The clock's standard streams, at the level of their descriptors.

// Launchers and service managers may start the clock with standard input,
// output or error closed. Opens each that is closed on /dev/null, so that
// the first file the clock opens does not take its number. Call first.
void openStandardStreams();

// Writes all of `text` to standard error; while it is held, to where it
// went before. A reader that has gone (a pipe closed at its other end) loses
// the text but does not kill the clock with SIGPIPE. Safe in a signal
// handler: it neither allocates nor locks.
void writeToStandardError(const char *text, std::size_t length);

// Standard error held at its descriptor: from holdStandardError() on, what
// anything in the process writes to descriptor 2, Qt or a library under it,
// is kept in a file in memory instead. False, and nothing held, where no
// such file can be made.
bool holdStandardError();
bool standardErrorHeld();
// How many bytes have been held so far, and all of them.
qint64 heldSize();
QByteArray heldStandardError();
// Puts descriptor 2 back where it was and passes on what was held. Safe
// in a signal handler, so that a crash's own report follows what was held.
void releaseStandardError();
