#!/usr/bin/env bash
# The clock in an X session with a real session manager (xsm): it
# registers, is saved with the session, ends when the session ends, and is
# started again with the session. A manager that no longer answers (xsm,
# stopped: its socket still takes connections) does not keep the window
# from showing.
# Usage: test_session_manager.sh <tavrel program>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
TAVREL=$1

command -v xsm >/dev/null || skip "xsm is not installed (x11-session-utils)"

for attempt in 1 2 3; do
    start_xvfb 1280x1024 && break
    [ "$attempt" -lt 3 ] || fail "Xvfb did not stay up: $(cat "$WORK/xvfb.log")"
done

# xsm keeps its sessions and its ICE authority in $HOME. A session named
# "clocks" with no clients yet, in xsm's own file format, so that xsm starts
# it by name and saves it without asking for one.
export HOME=$WORK/home
mkdir "$HOME"
printf '3\n1clocks\n0\n\n0\n' >"$HOME/.XSM-clocks"
SESSION=$HOME/.XSM-clocks

XSM=
start_xsm() {
    xsm -session clocks >>"$WORK/xsm.log" 2>&1 &
    XSM=$!
    at_exit "kill -9 $XSM 2>/dev/null"
    local i
    for ((i = 0; i < 200; i++)); do
        [ -S "/tmp/.ICE-unix/$XSM" ] && xsm_button "xsm: clocks" 4+35 >/dev/null && return 0
        kill -0 "$XSM" 2>/dev/null || break
        sleep 0.1
    done
    fail "xsm did not start: $(cat "$WORK/xsm.log")"
}

# An xsm button: the window at the offset (+x+y) in its dialog, which
# carries the title; xsm's layout is fixed by its own resources.
xsm_button() {
    xwininfo -root -tree | awk -v title="\"$1\"" -v at="+$2 " '
        index($0, title) { found = 1 }
        found && index($0, at) { print $1; exit }' | grep .
}

# Asks xsm for a checkpoint of the session, as its Checkpoint button does.
checkpoint() {
    xdotool mousemove --window "$(xsm_button "xsm: clocks" 4+35)" 10 10 click 1
    local i ok=
    for ((i = 0; i < 100; i++)); do
        ok=$(xsm_button Checkpoint 4+123) && break
        sleep 0.1
    done
    [ -n "$ok" ] || fail "xsm's checkpoint dialog did not open"
    xdotool mousemove --window "$ok" 20 10 click 1
}

# The clock's window, found by process id; its process must be alive.
expect_window() {
    local case=$1 pid=$2 window
    window=$(clock_window "$pid") || true
    [ -n "$window" ] || fail "$case: no window: $(cat "$WORK/tavrel.err" 2>/dev/null)"
    echo "$window"
}

start_xsm
SESSION_MANAGER=unix/$(hostname):/tmp/.ICE-unix/$XSM "$TAVREL" 2>"$WORK/tavrel.err" &
CLOCK=$!
at_exit "kill $CLOCK 2>/dev/null"
window=$(expect_window "under xsm" "$CLOCK")

# The client leader names the session's client from the first session on,
# for a window manager that keeps sessions.
client_id() {
    local leader
    leader=$(xprop -id "$1" WM_CLIENT_LEADER | sed -n 's/.*window id # //p')
    [ -n "$leader" ] && xprop -id "$leader" SM_CLIENT_ID | sed -n 's/^SM_CLIENT_ID(STRING) = "\(.*\)"$/\1/p' | grep .
}
id=
for ((i = 0; i < 100; i++)); do
    id=$(client_id "$window") && break
    sleep 0.1
done
[ -n "$id" ] || fail "no SM_CLIENT_ID on the clock's client leader"
echo "ok: the client leader carries the session's id"

checkpoint
for ((i = 0; i < 100; i++)); do
    grep -qx "	-session" "$SESSION" && break
    sleep 0.1
done
grep -A4 '^RestartCommand$' "$SESSION" | grep -qx "	$TAVREL" ||
    fail "the session saved no restart of the clock: $(cat "$SESSION")"
echo "ok: registered, saved with the session"

# Logging out: xsm tells its clients to end, then ends.
kill "$XSM"
wait_exit "$CLOCK"
[ "$STATUS" -eq 0 ] || fail "the clock ended with status $STATUS at the session's end"
timeout 20 tail --pid="$XSM" -f /dev/null || fail "xsm did not end"
echo "ok: ended with the session"

# Logging in again.
start_xsm
RESTARTED=
for ((i = 0; i < 200; i++)); do
    RESTARTED=$(pgrep -P "$XSM" -x "$(basename "$TAVREL" | cut -c1-15)") && break
    sleep 0.1
done
[ -n "$RESTARTED" ] || fail "xsm did not start the clock again: $(cat "$WORK/xsm.log")"
at_exit "kill $RESTARTED 2>/dev/null"
window=$(expect_window "started again by xsm" "$RESTARTED")
grep -qz -- '^-session$' "/proc/$RESTARTED/cmdline" || fail "started again without its session id"
echo "ok: started again with the session"

# A manager that no longer answers: the connection is taken, never replied
# to.
kill -STOP "$XSM"
SESSION_MANAGER=unix/$(hostname):/tmp/.ICE-unix/$XSM "$TAVREL" 2>"$WORK/tavrel.err" &
SILENT=$!
at_exit "kill $SILENT 2>/dev/null"
window=$(expect_window "under a manager that does not answer" "$SILENT")
click_topaz "$window"
wait_exit "$SILENT"
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS under a manager that does not answer"
echo "ok: shown under a manager that does not answer"
echo "PASS: the clock in an X session"
