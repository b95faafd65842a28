#pragma once

// Chooses the platform Qt starts on, before QGuiApplication exists: asks
// the environment, the command line, the compositor and the X server what
// the choice needs, and sets QT_QPA_PLATFORM as platformChoice() says.
void choosePlatform(int argc, char *argv[]);
