#!/usr/bin/env bash
# What the idle clock asks of the kernel, on X and natively on Wayland.
#
#   bench/idle.sh --build-dir DIR [--seconds N] [--scale S] [--out DIR]
#
# The clock runs on a bare Xvfb, and natively (QT_QPA_PLATFORM=wayland) under
# sway (headless, pixman) and KWin (its virtual output) at scale S (2 by
# default). After 5 s of warm-up its wake-ups (voluntary context switches,
# all threads) are counted over N s (30 by default), and then its system
# calls over another N s with `strace -f -c` on every thread. strace's own
# stops would count as wake-ups, so the two are measured apart. A
# compositor that is not installed gives "-". It never fails on a figure.

set -euo pipefail

SECONDS_SPAN=30
SCALE=2
BUILD_DIR=
OUT=
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --seconds) SECONDS_SPAN=$2; shift ;;
        --scale) SCALE=$2; shift ;;
        --out) OUT=$2; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench/idle.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$BUILD_DIR" ] || { echo "bench/idle.sh: --build-dir is needed" >&2; exit 2; }
command -v strace >/dev/null || { echo "bench/idle.sh: strace is missing" >&2; exit 77; }
TAVREL=$BUILD_DIR/app/tavrel
[ -z "$OUT" ] && OUT=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-idle.XXXXXX")
mkdir -p "$OUT"
SERVER_PID=

cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    return 0
}
trap cleanup EXIT

wait_for() {  # a file to appear, for up to 20 s
    for _ in $(seq 400); do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# Wake-ups and system calls per second of a clock already running as $1.
measure() {
    local pid=$1 name=$2 tids c0 c1 calls
    sleep 5
    ctx() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
    c0=$(ctx)
    sleep "$SECONDS_SPAN"
    c1=$(ctx)
    tids=$(ls /proc/"$pid"/task | paste -sd, -)
    timeout -s INT "$SECONDS_SPAN" strace -f -c -o "$OUT/$name.strace" -p "$tids" 2>/dev/null || true
    calls=$(awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$OUT/$name.strace")
    echo "$name $(ls /proc/"$pid"/task | wc -l) $(awk -v c="${calls:-0}" -v s="$SECONDS_SPAN" 'BEGIN { printf "%.2f", c / s }') $(awk -v a="$c0" -v b="$c1" -v s="$SECONDS_SPAN" 'BEGIN { printf "%.2f", (b - a) / s }')" >>"$OUT/figures"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

: >"$OUT/figures"

# X: a bare Xvfb.
: >"$OUT/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$OUT/displayfd" >>"$OUT/servers.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$OUT/displayfd" ] && break; sleep 0.05; done
DISPLAY=:$(tr -d '\n' <"$OUT/displayfd") "$TAVREL" >>"$OUT/clock.log" 2>&1 &
measure $! x
kill "$SERVER_PID" || true; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=

# sway, which will not run as root: as nobody then.
if command -v sway >/dev/null; then
    # Outside $OUT, which nobody may not enter.
    session=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-idle-sway.XXXXXX")
    mkdir -m 700 "$session/runtime"
    printf 'output HEADLESS-1 resolution 1920x1080 scale %s\n' "$SCALE" >"$session/config"
    as=()
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$session"
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    env -i PATH="$PATH" HOME="$session" XDG_RUNTIME_DIR="$session/runtime" WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$session/config" \
        >>"$OUT/servers.log" 2>&1 &
    SERVER_PID=$!
    if wait_for "$session/runtime/wayland-1"; then
        # Root may use nobody's socket.
        chmod 755 "$session/runtime" 2>/dev/null || true
        env -u DISPLAY XDG_RUNTIME_DIR="$session/runtime" WAYLAND_DISPLAY=wayland-1 QT_QPA_PLATFORM=wayland \
            "$TAVREL" >>"$OUT/clock.log" 2>&1 &
        measure $! sway
    fi
    kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=
    rm -rf "$session"
fi

# KWin, copied without the file capability a container may refuse, on a
# session bus of its own.
if command -v kwin_wayland >/dev/null && command -v dbus-daemon >/dev/null; then
    session=$(mktemp -d "$OUT/kwin.XXXXXX")
    mkdir -m 700 "$session/runtime"
    cp "$(command -v kwin_wayland)" "$session/kwin_wayland"
    dbus-daemon --session --nofork --print-address=3 3>"$session/bus" >>"$OUT/servers.log" 2>&1 &
    BUS_PID=$!
    for _ in $(seq 100); do [ -s "$session/bus" ] && break; sleep 0.05; done
    env -i PATH="$PATH" HOME="$session" XDG_RUNTIME_DIR="$session/runtime" QT_QPA_PLATFORM=offscreen \
        DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$session/bus")" "$session/kwin_wayland" --virtual \
        --socket wayland-idle --width "$(awk -v s="$SCALE" 'BEGIN { printf "%d", 1920 / s }')" \
        --height "$(awk -v s="$SCALE" 'BEGIN { printf "%d", 1080 / s }')" --scale "$SCALE" \
        >>"$OUT/servers.log" 2>&1 &
    SERVER_PID=$!
    if wait_for "$session/runtime/wayland-idle"; then
        env -u DISPLAY XDG_RUNTIME_DIR="$session/runtime" WAYLAND_DISPLAY=wayland-idle QT_QPA_PLATFORM=wayland \
            "$TAVREL" >>"$OUT/clock.log" 2>&1 &
        measure $! kwin
    fi
    kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=
    kill "$BUS_PID" 2>/dev/null || true; wait "$BUS_PID" 2>/dev/null || true
fi

awk -v span="$SECONDS_SPAN" -v scale="$SCALE" '
{ threads[$1] = $2; calls[$1] = $3; wakes[$1] = $4 }
function cell(a, k) { return sprintf("%-22s", (k in a) ? a[k] : "-") }
END {
    printf "\nThe idle clock, %d s each after 5 s of warm-up (wake-ups and system calls measured apart):\n", span
    printf "%-40s%-22s%-22s%s\n", "", "X (Xvfb)", "sway, natively, " scale "x", "KWin, natively, " scale "x"
    printf "%-40s%s%s%s\n", "threads", cell(threads, "x"), cell(threads, "sway"), cell(threads, "kwin")
    printf "%-40s%s%s%s\n", "system calls, all threads (per s)", cell(calls, "x"), cell(calls, "sway"), cell(calls, "kwin")
    printf "%-40s%s%s%s\n", "wake-ups, all threads (per s)", cell(wakes, "x"), cell(wakes, "sway"), cell(wakes, "kwin")
}' "$OUT/figures"
echo "Raw figures: $OUT" >&2
