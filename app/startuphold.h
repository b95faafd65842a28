#pragma once

#include <QString>

// What is said on standard error while the platform starts is held back:
// Qt's messages and what the libraries under Qt write there themselves. A
// start that fails ends with the one line worded from it (startupmessages.h)
// and drops the rest; a start that succeeds passes it all on. A start that
// crashes or is killed meanwhile prints what was held first, and names a
// display whose connection was lost. When the user has asked for Qt's debug
// output (QT_DEBUG_PLUGINS, QT_LOGGING_RULES), nothing is held.
//
// For the whole run, a display connection that Qt reports broken ends the
// clock with its one line, not with Qt's words.
void holdStartupOutput(int argc, char *argv[]);

// The window is up: passes on what was held. A display connection lost
// meanwhile ends the clock instead.
void passOnStartupOutput();

// Why the platform Qt started offers no screen to show the window on, in
// the platform's own words where it gave them; empty when it has one.
QString whyNoScreen();
