# Sourced by run.sh and test.sh: installs what is missing on Debian 12 and
# configures and builds Tavrel in build/. Quick when everything is there.

set -euo pipefail

TAVREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TAVREL_BUILD=${TAVREL_BUILD:-$TAVREL_ROOT/build}

tavrel_require_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What it takes to build and run the clock.
# libpng decodes the pictures; xcb puts the pixels and places the window
# on exact screen pixels at fractional scales, RandR names the monitors;
# Qt's platform interface serves Wayland; libwayland-client asks a Wayland
# compositor for its outputs' scales and takes the clock's own buffers, in
# the protocols of wayland-protocols; libSM registers with the X session
# manager.
TAVREL_BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-base-private-dev libpng-dev libxcb1-dev libxcb-randr0-dev
    libgl-dev libxcb-cursor0 libwayland-dev wayland-protocols libsm-dev)
# What the tests add: an X server, a window manager, input, a faked clock
# and the time zones it is tested in,
# screenshots, the desktop-integration validators, the Debian packaging
# tools CPack uses, Debian's package checker and man to read the manual
# page, and a Wayland compositor with Qt's Wayland plugin; the window
# managers that tests/e2e/test_e2e_desktops.cpp runs the clock under: KDE's
# and GNOME's (each in a session bus of its own, from dbus-daemon, where
# KDE's starts its shortcut daemon) and
# i3, beside openbox; sway with XWayland and grim for its screenshots, for
# the HiDPI Wayland session, and KWin's own Wayland compositor with its
# XWayland and the protocol of its fake input, for the tests' own input
# device; xsm, an X session manager; and what a screen
# reader meets the clock through: a session bus, the AT-SPI accessibility
# bus and its Python client, and Qt's own translations (the Close button's
# name).
TAVREL_TEST_PACKAGES=(xvfb xauth openbox xdotool faketime tzdata x11-utils imagemagick
    desktop-file-utils appstream dpkg-dev file lintian man-db weston qt6-wayland
    x11-xserver-utils wmctrl kwin-x11 mutter i3-wm dbus-daemon
    sway xwayland grim kwin-wayland plasma-wayland-protocols x11-session-utils
    dbus at-spi2-core python3-pyatspi qt6-translations-l10n
    orca speech-dispatcher espeak-ng)
# The package test's hardening-check; the reproducibility test's
# disorderfs, which lists directories in a random order, through FUSE.
TAVREL_TEST_PACKAGES+=(devscripts disorderfs fuse3)
# What scripts/build-windows.sh adds: the MinGW-w64 cross compiler, NSIS
# for the installer and ImageMagick for the icon file; and what the Windows
# build's tests add: Wine, to run it on the tests' X servers.
TAVREL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 nsis imagemagick)
TAVREL_WINE_PACKAGES=(wine wine64)
# What bench/run.sh adds: xclock to compare with, callgrind, and the DAMAGE
# client library for its window watcher, and strace for the idle clock's
# system calls.
TAVREL_BENCH_PACKAGES=(xvfb x11-apps valgrind libxcb-damage0-dev strace)

tavrel_build() {
    cmake -S "$TAVREL_ROOT" -B "$TAVREL_BUILD" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$TAVREL_BUILD" --parallel "$(nproc)"
}
