#pragma once

#include "startupmessages.h"

// Whether the start has lost its display: a connection the platform opened
// to the X server or to the Wayland compositor whose other end has hung up.
// Qt does not always say so: it may take the broken connection for a
// server without a keyboard, or crash.

// Notes the descriptors open before the platform starts, whose sockets are
// none of its, and where the Wayland display's socket lies.
void watchDisplayConnections(const DisplaysTried &displays);

// True, and which display, when a connection opened since has been hung up
// by the server. Safe in a signal handler: it only asks the kernel.
bool lostDisplay(DisplayKind *which);
