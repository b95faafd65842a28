#!/usr/bin/env bash
# What the running clock costs, beside `xclock -analog -update 1`.
#
#   bench/run.sh [--short] [--seconds N] [--rounds N] [--warmup N]
#                [--startups N] [--also NAME=COMMAND]... [--build-dir DIR] [--out DIR]
#
# Builds Tavrel in Release (in build/, installing what is missing) unless
# --build-dir names a finished build. Then, in interleaved rounds, each
# program on a fresh Xvfb of its own: Tavrel, xclock, a bare Qt window and
# the same window with a one-second timer that does nothing (the floors of
# a Qt program), xfloor (the floor of any program drawing on X once a
# second), and any --also program (a variant to compare side by side), watched by clockwatch for CPU, context switches, threads, memory,
# damaged pixels and the X server's CPU. Start-up is timed apart, over
# --startups fresh launches of each. After the rounds, callgrind counts the
# instructions of one tick on Qt's offscreen platform, and of one second of
# each clock on Xvfb; and bench/idle.sh counts the idle clock's system calls
# and wake-ups on X and natively on Wayland. It prints its tables; it never
# fails on a figure.
# --short (10 s, one round) only proves that it works. Exit status 77: a
# tool is missing.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
INVOCATION="bench/run.sh $*"
SECONDS_PER_ROUND=60
ROUNDS=3
WARMUP=5
STARTUPS=5
ALSO_NAMES=()
ALSO_COMMANDS=()
BUILD_DIR=
OUT=
SHORT=0

while [ $# -gt 0 ]; do
    case $1 in
        --short) SHORT=1; SECONDS_PER_ROUND=10; ROUNDS=1; WARMUP=2; STARTUPS=1 ;;
        --startups) STARTUPS=$2; shift ;;
        --also) ALSO_NAMES+=("${2%%=*}"); ALSO_COMMANDS+=("${2#*=}"); shift ;;
        --seconds) SECONDS_PER_ROUND=$2; shift ;;
        --rounds) ROUNDS=$2; shift ;;
        --warmup) WARMUP=$2; shift ;;
        --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --out) OUT=$2; shift ;;
        -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

# What the benchmark needs beyond the build: an X server, xclock, callgrind,
# the DAMAGE client library for clockwatch, and strace.
BENCH_TOOLS=(Xvfb xclock valgrind callgrind_control strace)
if [ -z "$BUILD_DIR" ]; then
    source "$ROOT/scripts/setup.sh"
    tavrel_require_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_BENCH_PACKAGES[@]}"
    tavrel_build
    BUILD_DIR=$TAVREL_BUILD
fi
for tool in "${BENCH_TOOLS[@]}"; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 77; }
done
TAVREL=$BUILD_DIR/app/tavrel
CLOCKWATCH=$BUILD_DIR/bench/clockwatch
BARE=$BUILD_DIR/bench/barewindow
XFLOOR=$BUILD_DIR/bench/xfloor
TICKCOST=$BUILD_DIR/bench/tickcost
for program in "$TAVREL" "$CLOCKWATCH" "$BARE" "$XFLOOR" "$TICKCOST"; do
    [ -x "$program" ] || { echo "bench/run.sh: $program is not built" >&2; exit 77; }
done

if [ -z "$OUT" ]; then
    OUT=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-bench.XXXXXX")
fi
mkdir -p "$OUT"
XVFB_PID=

cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    return 0
}
trap cleanup EXIT

# A fresh X server: sets DISPLAY and XVFB_PID.
start_xvfb() {
    local fdfile=$OUT/displayfd
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" \
        >>"$OUT/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.05
    done
    [ -s "$fdfile" ] || { echo "bench/run.sh: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(tr -d '\n' <"$fdfile")
}

stop_xvfb() {
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
}

command_of() {
    case $1 in
        tavrel) echo "$TAVREL" ;;
        xclock) echo "xclock -analog -update 1" ;;
        bare) echo "$BARE" ;;
        ticking) echo "$BARE --tick" ;;
        xfloor) echo "$XFLOOR" ;;
        *)
            local i
            for i in "${!ALSO_NAMES[@]}"; do
                [ "${ALSO_NAMES[$i]}" = "$1" ] && echo "${ALSO_COMMANDS[$i]}"
            done
            ;;
    esac
}

PROGRAMS=(tavrel xclock bare ticking xfloor "${ALSO_NAMES[@]}")
COUNT=${#PROGRAMS[@]}

# Start-up alone: launch to the first complete frame, each program started
# afresh in turn, so that drifting load falls on all alike.
echo "Timing ${STARTUPS} start-up(s) of each program; results in $OUT" >&2
for launch in $(seq "$STARTUPS"); do
    for i in $(seq 0 $((COUNT - 1))); do
        name=${PROGRAMS[$(( (i + launch - 1) % COUNT ))]}
        start_xvfb
        # Room for a slow start on a loaded machine: a window mapped after
        # the watch has ended would count as a failed start.
        # shellcheck disable=SC2046
        "$CLOCKWATCH" -w 3 -t 0.2 -- $(command_of "$name") \
            >"$OUT/startup$launch.$name" 2>>"$OUT/programs.log" || {
            echo "bench/run.sh: $name failed to start in launch $launch; see $OUT/programs.log" >&2
            exit 1
        }
        stop_xvfb
    done
done

echo "Measuring ${ROUNDS} round(s) of ${SECONDS_PER_ROUND} s after ${WARMUP} s of warm-up" >&2
for round in $(seq "$ROUNDS"); do
    # Each round starts with another program, so that drifting load falls
    # on all alike.
    for i in $(seq 0 $((COUNT - 1))); do
        name=${PROGRAMS[$(( (i + round - 1) % COUNT ))]}
        start_xvfb
        # shellcheck disable=SC2046
        "$CLOCKWATCH" -v -w "$WARMUP" -t "$SECONDS_PER_ROUND" -x "$XVFB_PID" \
            -- $(command_of "$name") >"$OUT/round$round.$name" 2>>"$OUT/programs.log" || {
            echo "bench/run.sh: $name failed in round $round; see $OUT/programs.log" >&2
            exit 1
        }
        stop_xvfb
        echo "  round $round: $name done" >&2
    done
done

# Instructions of a tick and its repaint, on the offscreen platform.
QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$OUT/tick.callgrind" "$TICKCOST" \
    >"$OUT/tickcost" 2>>"$OUT/programs.log"
total_of() { sed -n 's/^totals: *//p' "$1"; }
{
    echo "ir_ordinary=$(total_of "$OUT/tick.callgrind.1")"
    echo "ir_minute=$(total_of "$OUT/tick.callgrind.2")"
} >>"$OUT/tickcost"

# Instructions per second of each clock running on Xvfb: counters zeroed
# after a warm-up, dumped after the measured span.
CALLGRIND_WARMUP=$(( WARMUP < 8 ? 8 : WARMUP ))
CALLGRIND_SPAN=$(( SECONDS_PER_ROUND / 2 < 5 ? 5 : SECONDS_PER_ROUND / 2 ))
for name in tavrel xclock; do
    start_xvfb
    # shellcheck disable=SC2046
    valgrind --tool=callgrind --callgrind-out-file="$OUT/$name.callgrind" \
        $(command_of "$name") >>"$OUT/programs.log" 2>&1 &
    pid=$!
    sleep "$CALLGRIND_WARMUP"
    callgrind_control -z "$pid" >/dev/null 2>&1
    sleep "$CALLGRIND_SPAN"
    callgrind_control -d "$pid" >/dev/null 2>&1
    sleep 1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    stop_xvfb
    dump=$(ls "$OUT/$name.callgrind".* 2>/dev/null | head -n 1)
    if [ -n "$dump" ]; then
        awk -v span="$CALLGRIND_SPAN" '/^totals:/ { printf "ir_per_s=%.0f\n", $2 / span }' \
            "$dump" >"$OUT/$name.ir"
    fi
done
echo >&2

# The table: for each figure, the median and range over rounds of each
# program, and of the ratios of Tavrel to xclock and to the two empty Qt
# windows, taken round by round (start-up: launch by launch).
awk -v rounds="$ROUNDS" -v seconds="$SECONDS_PER_ROUND" -v warmup="$WARMUP" \
    -v startups="$STARTUPS" -v programs="${PROGRAMS[*]}" -v outdir="$OUT" -v invocation="$INVOCATION" '
function median_of(list, n,    a, i, j, t, k) {
    k = split(list, a, " ")
    for (i = 2; i <= k; i++)
        for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    lo = a[1]; hi = a[k]
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
}
function cell(list, fmt,    m) {
    if (list == "") return sprintf("%-22s", "-")
    m = median_of(list)
    if (split(list, dummy, " ") == 1) return sprintf("%-22s", sprintf(fmt, m))
    return sprintf("%-22s", sprintf(fmt " [" fmt "–" fmt "]", m, lo, hi))
}
function read_figures(file, prefix,    line, kv) {
    while ((getline line < file) > 0) {
        if (split(line, kv, "=") == 2) fig[prefix, kv[1]] = kv[2]
    }
    close(file)
}
function value(r, p, k,    v) {
    v = fig[r, p, k]
    if (v == "" || v == "nan") return ""
    if (k ~ /_kb$/) v = v / 1024
    return v
}
BEGIN {
    n = split("frame_ms map_ms cpu_s_per_h xserver_cpu_s_per_h total_cpu_s_per_h ctxsw_per_s ctxsw_voluntary_per_s threads vmhwm_kb vmrss_kb pss_kb uss_kb damage_px_per_s damage_px_tick_max", keys, " ")
    label["map_ms"] = "start-up to window mapped (ms)"
    label["frame_ms"] = "start-up to first complete frame (ms)"
    label["cpu_s_per_h"] = "CPU, all threads (s per hour)"
    label["xserver_cpu_s_per_h"] = "X server CPU (s per hour)"
    label["total_cpu_s_per_h"] = "program + X server CPU (s per hour)"
    label["ctxsw_per_s"] = "context switches, all threads (per s)"
    label["ctxsw_voluntary_per_s"] = "  of which voluntary: wake-ups (per s)"
    label["threads"] = "threads"
    label["vmhwm_kb"] = "peak resident memory (MB)"
    label["vmrss_kb"] = "resident memory at the end (MB)"
    label["pss_kb"] = "  its share of each page (PSS, MB)"
    label["uss_kb"] = "  pages of its own alone (USS, MB)"
    label["damage_px_per_s"] = "pixels damaged on the window (per s)"
    label["damage_px_tick_max"] = "pixels damaged, largest tick"
    format["map_ms"] = "%.0f"; format["frame_ms"] = "%.0f"
    format["cpu_s_per_h"] = "%.2f"; format["xserver_cpu_s_per_h"] = "%.2f"; format["total_cpu_s_per_h"] = "%.2f"
    format["ctxsw_per_s"] = "%.2f"; format["ctxsw_voluntary_per_s"] = "%.2f"
    format["threads"] = "%.0f"; format["vmhwm_kb"] = "%.1f"; format["vmrss_kb"] = "%.1f"; format["pss_kb"] = "%.1f"; format["uss_kb"] = "%.1f"
    format["damage_px_per_s"] = "%.0f"; format["damage_px_tick_max"] = "%.0f"
    np = split(programs, progs, " ")
    for (r = 1; r <= rounds; r++)
        for (p = 1; p <= np; p++) {
            read_figures(outdir "/round" r "." progs[p], r SUBSEP progs[p])
            c = value(r, progs[p], "cpu_s_per_h"); x = value(r, progs[p], "xserver_cpu_s_per_h")
            if (c != "" && x != "") fig[r, progs[p], "total_cpu_s_per_h"] = c + x
        }
    # Start-up figures come from their own launches.
    for (l = 1; l <= startups; l++)
        for (p = 1; p <= np; p++) {
            read_figures(outdir "/startup" l "." progs[p], "s" l SUBSEP progs[p])
            fig["s" l, progs[p], "startup_frame_ms"] = fig["s" l, progs[p], "frame_ms"]
            fig["s" l, progs[p], "startup_map_ms"] = fig["s" l, progs[p], "map_ms"]
        }

    printf "Tavrel beside xclock -analog -update 1 and empty Qt windows: %d round(s) of %d s after %d s warm-up, %d start-up(s) each,\n", rounds, seconds, warmup, startups
    printf "each program on its own Xvfb 1920x1080x24. Each cell: median [min–max]; ratios taken round by round (start-up: launch by launch).\n"
    printf "bare Qt: a QWidget window; ticking Qt: the same with a 1 s timer that does nothing; xfloor: one 24x24 PutImage a\n"
    printf "second through plain xcb, the floor of any clock that draws on X. Command: %s\n\n", invocation
    names["tavrel"] = "Tavrel"; names["xclock"] = "xclock"; names["bare"] = "bare Qt"; names["ticking"] = "ticking Qt"; names["xfloor"] = "xfloor"
    line = sprintf("%-40s", "")
    for (p = 1; p <= np; p++) line = line sprintf("%-22s", progs[p] in names ? names[progs[p]] : progs[p])
    line = line sprintf("%-22s%-22s%s", "Tavrel/xclock", "Tavrel/bare Qt", "Tavrel/ticking Qt")
    print line
    for (i = 1; i <= n; i++) {
        k = keys[i]
        startup = (k == "frame_ms" || k == "map_ms")
        count = startup ? startups : rounds
        for (p = 1; p <= np; p++) vals[progs[p]] = ""
        rx = ""; rb = ""; rt = ""
        for (r = 1; r <= count; r++) {
            rr = startup ? "s" r : r
            for (p = 1; p <= np; p++) {
                v = value(rr, progs[p], k)
                if (v != "") vals[progs[p]] = vals[progs[p]] " " v
            }
            t = value(rr, "tavrel", k); x = value(rr, "xclock", k); b = value(rr, "bare", k); q = value(rr, "ticking", k)
            if (t != "" && x + 0 > 0) rx = rx " " t / x
            if (t != "" && b + 0 > 0) rb = rb " " t / b
            if (t != "" && q + 0 > 0) rt = rt " " t / q
        }
        line = sprintf("%-40s", label[k])
        for (p = 1; p <= np; p++) line = line cell(vals[progs[p]], format[k])
        line = line cell(rx, "%.2f") cell(rb, "%.2f") cell(rt, "%.2f")
        sub(/ +$/, "", line)
        print line
    }

    printf "X DAMAGE reports a clipped copy by its bounding box: the pixels damaged can exceed the pixels repainted (below).\n"
    read_figures(outdir "/tickcost", "tick")
    read_figures(outdir "/tavrel.ir", "tavrel_ir")
    read_figures(outdir "/xclock.ir", "xclock_ir")
    printf "\nPer tick, Tavrel on the offscreen platform (callgrind, one minute of ticks):\n"
    if (fig["tick", "ticks_ordinary"] > 0)
        printf "  %-60s%.0f\n", "instructions, tick moving the second gem only", fig["tick", "ir_ordinary"] / fig["tick", "ticks_ordinary"]
    if (fig["tick", "ticks_minute"] > 0)
        printf "  %-60s%.0f\n", "instructions, mean tick of a minute", fig["tick", "ir_minute"] / fig["tick", "ticks_minute"]
    printf "  %-60s%s (union of boxes left and entered: %s)\n", "pixels repainted, largest tick moving the second gem only",
        fig["tick", "repaint_px_ordinary_max"], fig["tick", "repaint_px_ordinary_bound"]
    printf "  %-60s%s\n", "pixels repainted, mean tick of a minute", fig["tick", "repaint_px_tick_mean"]
    printf "  %-60s%s\n", "pixels repainted outside the moved gems'"'"' boxes, any tick", fig["tick", "repaint_px_outside_moved_boxes"]
    ti = fig["tavrel_ir", "ir_per_s"]; xi = fig["xclock_ir", "ir_per_s"]
    printf "\nUser-space instructions per second of running on Xvfb (callgrind, one run each):\n"
    printf "  %-24s%-24s%s\n", "Tavrel", "xclock", "Tavrel/xclock"
    printf "  %-24s%-24s%s\n", ti == "" ? "-" : ti, xi == "" ? "-" : xi, (ti != "" && xi + 0 > 0) ? sprintf("%.2f", ti / xi) : "-"
}'

# The idle clock's system calls and wake-ups, on X and natively on Wayland
# (sway and KWin at scale 2, where they are installed).
"$ROOT/bench/idle.sh" --build-dir "$BUILD_DIR" --seconds $(( SHORT ? 10 : 30 )) --out "$OUT/idle" 2>/dev/null || true
echo "Raw figures: $OUT" >&2
