# Sourced by the desktop tests: a private X server with a window manager,
# the clock's window found by process id, and a click on Topaz.

set -euo pipefail

# CTest reads this status as "skipped".
SKIP=77

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit "$SKIP"; }

WORK=$(mktemp -d)
CLEANUPS=()
cleanup() {
    local i
    for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[i]}" || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
at_exit() { CLEANUPS+=("$1"); }

# Starts Xvfb on a free display (width × height) with openbox, and exports
# DISPLAY for it. A server that dies as it starts (seen when several start
# at once on a busy machine) is replaced, up to three times.
start_x() {
    local size=$1 attempt
    for attempt in 1 2 3; do
        start_xvfb "$size" && break
        [ "$attempt" -lt 3 ] || fail "Xvfb did not stay up: $(cat "$WORK/xvfb.log")"
    done
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    at_exit "kill $!"
    # openbox is ready once it answers a request: it claims the screen while
    # it is still starting, and a window mapped then may never be managed.
    # Asking for one desktop (it starts with four) shows its event loop runs.
    local i
    for ((i = 0; i < 300; i++)); do
        xprop -root _NET_NUMBER_OF_DESKTOPS 2>/dev/null | grep -q '= 1$' && return 0
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
            xdotool set_num_desktops 1 2>/dev/null
        sleep 0.1
    done
    fail "openbox did not start: $(cat "$WORK/openbox.log")"
}

# One Xvfb; succeeds once a client can open its display. -noreset: without
# it the server resets when its last client leaves (our xdpyinfo probe), and
# openbox, connecting in the middle of that reset, fails to open the display.
start_xvfb() {
    rm -f "$WORK/display"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    local xvfb=$!
    at_exit "kill $xvfb"
    local i
    for ((i = 0; i < 100; i++)); do
        [ -s "$WORK/display" ] && break
        kill -0 "$xvfb" 2>/dev/null || return 1
        sleep 0.1
    done
    [ -s "$WORK/display" ] || return 1
    export DISPLAY=:$(cat "$WORK/display")
    xdpyinfo >/dev/null 2>&1 && kill -0 "$xvfb" 2>/dev/null
}

# Prints the id of the visible window of process $1, waiting for it.
clock_window() {
    timeout 20 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -n 1
}

# The window's client box on the screen: "x y width height".
window_box() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /Width:/ { w = $NF }
        /Height:/ { h = $NF }
        END { print x, y, w, h }'
}

# A left click in the middle of Topaz, client box (205,7)-(242,44).
click_topaz() {
    xdotool mousemove --window "$1" 224 26 click 1
}

# Waits for process $1, a child of this shell, to end (20 s at most) and
# sets STATUS to its exit status.
wait_exit() {
    timeout 20 tail --pid="$1" -f /dev/null || fail "process $1 did not exit"
    STATUS=0
    wait "$1" || STATUS=$?
}
