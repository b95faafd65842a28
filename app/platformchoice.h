#pragma once

// Chooses the platform Qt starts on, before QGuiApplication exists, unless
// the user chose it (QT_QPA_PLATFORM, -platform). Outside a Wayland session
// Qt's own choice stands. In one, the clock prefers X through XWayland,
// where it can centre its own window, as long as XWayland draws at the
// outputs' own scale: every output at scale 1, or Xft.dpi telling X clients
// to scale themselves. Elsewhere XWayland's pixels would be enlarged by the
// compositor, so the clock goes native and the compositor places it.
void choosePlatform(int argc, char *argv[]);
