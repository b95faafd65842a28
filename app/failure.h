#pragma once

#include <QString>

// Ends the clock that cannot start or cannot go on: the one line
// "tavrel: <why>" on standard error and exit status 1. Anything held back
// while the platform started is dropped. The process ends where it stands,
// without Qt's shut-down, which after a failed platform would only report
// errors of its own. Callable from any thread; the first caller's line is
// the one written.
[[noreturn]] void fail(const QString &why);
