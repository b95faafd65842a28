#!/usr/bin/env bash
# In a Wayland session the clock runs through X (XWayland) when an X display
# answers, so that it can centre its window; it keeps to Wayland when the
# user asks for a platform, and runs on Wayland when no X display answers;
# with neither, it says so in one line.
# A real compositor (Weston, headless) and a real X server (Xvfb, openbox)
# stand in for the session.
# Usage: test_wayland_session.sh <tavrel program> <application id>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
TAVREL=$1
APP_ID=$2

command -v weston >/dev/null || skip "weston is not installed"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 || skip "Qt's Wayland plugin (qt6-wayland) is not installed"

start_x 1920x1080
X_DISPLAY=$DISPLAY

export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 --no-config >"$WORK/weston.log" 2>&1 &
at_exit "kill $!"
for ((i = 0; i < 100; i++)); do
    [ -S "$XDG_RUNTIME_DIR/wayland-test" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/wayland-test" ] || fail "weston did not start: $(cat "$WORK/weston.log")"

# Starts the clock in the Wayland session with the extra environment $1
# (NAME=value words) and the arguments that follow. Qt would choose Wayland
# first on its own here, as XDG_SESSION_TYPE says "wayland".
start_clock() {
    local extra=$1
    shift
    # shellcheck disable=SC2086 # $extra is a list of NAME=value words
    env -u QT_QPA_PLATFORM -u DISPLAY XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="${SOCKET:-wayland-test}" \
        $extra "$TAVREL" "$@" 2>"$WORK/tavrel.err" &
    CLOCK=$!
}

# On X: the window is centred on the X screen and a click on Topaz closes it.
expect_x() {
    local case=$1
    shift
    start_clock "$@"
    local window
    window=$(clock_window "$CLOCK") || true
    [ -n "$window" ] || fail "$case: no window on X: $(cat "$WORK/tavrel.err")"
    local x y w h
    read -r x y w h < <(window_box "$window")
    [ "$x $y" = "835 415" ] || fail "$case: window at $x,$y, want 835,415"
    ! grep -q libqwayland "/proc/$CLOCK/maps" || fail "$case: Qt's Wayland plugin was loaded"
    click_topaz "$window"
    wait_exit "$CLOCK"
    [ "$STATUS" -eq 0 ] || fail "$case: exit status $STATUS"
    echo "ok: $case: on X, centred, closed by Topaz"
}

# On Wayland: the protocol log shows the window's surface given a buffer
# (shown) under the application id. The compositor has no Topaz to click
# here, so the clock is then stopped.
expect_wayland() {
    local case=$1
    shift
    WAYLAND_DEBUG=1 start_clock "$@"
    local i shown=
    for ((i = 0; i < 200; i++)); do
        if grep -q "xdg_toplevel@[0-9]*\.set_app_id(\"$APP_ID\")" "$WORK/tavrel.err" &&
           grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$WORK/tavrel.err"; then
            shown=1
            break
        fi
        kill -0 "$CLOCK" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$CLOCK" 2>/dev/null || fail "$case: the clock ended: $(grep -v '^\[' "$WORK/tavrel.err")"
    [ -n "$shown" ] || fail "$case: no window shown on Wayland: $(grep -v '^\[' "$WORK/tavrel.err" | tail -5)"
    # Nothing of the X platform Qt tried first and gave up on.
    ! grep -v '^\[' "$WORK/tavrel.err" | grep -q . || fail "$case: said: $(grep -v '^\[' "$WORK/tavrel.err")"
    kill "$CLOCK"
    wait "$CLOCK" || true
    echo "ok: $case: on Wayland as $APP_ID"
}

# Neither display answers: one line on stderr and status 1, not Qt's abort.
expect_no_display() {
    local case=$1
    shift
    SOCKET=nowhere start_clock "$@"
    wait_exit "$CLOCK"
    [ "$STATUS" -eq 1 ] || fail "$case: exit status $STATUS, want 1: $(cat "$WORK/tavrel.err")"
    [ "$(wc -l <"$WORK/tavrel.err")" -eq 1 ] || fail "$case: want one line on stderr: $(cat "$WORK/tavrel.err")"
    echo "ok: $case: $(cat "$WORK/tavrel.err")"
}

#              case                                 environment                                 arguments
expect_x       "Wayland session with XWayland"      "DISPLAY=$X_DISPLAY"
expect_wayland "user chose QT_QPA_PLATFORM=wayland" "DISPLAY=$X_DISPLAY QT_QPA_PLATFORM=wayland"
expect_wayland "user chose -platform wayland"       "DISPLAY=$X_DISPLAY"                        -platform wayland
expect_wayland "X display does not answer"          "DISPLAY=:999"
expect_wayland "Wayland only"                       ""
expect_no_display "no X display, Wayland display gone" ""
expect_no_display "neither display answers"         "DISPLAY=:999"
echo "PASS: platform choice in Wayland sessions"
