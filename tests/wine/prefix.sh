#!/bin/sh
# Makes a fresh Wine prefix for the Windows build's tests (create DIR), or
# ends its server and removes it (remove DIR). Made once per test run and
# shared: Wine's first start in a prefix takes about twenty seconds.
set -eu
dir=$2
export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY LD_PRELOAD FAKETIME
case $1 in
create)
    [ -d "$dir" ] && { wineserver -k 2>/dev/null || true; rm -rf "$dir"; }
    mkdir -p "$(dirname "$dir")"
    wineboot --init
    wineserver -w
    test -f "$dir/system.reg"
    ;;
remove)
    [ -d "$dir" ] && { wineserver -k 2>/dev/null || true; rm -rf "$dir"; }
    ;;
esac
