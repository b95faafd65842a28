#!/usr/bin/env bash
# Takes docs/screenshot.png (or the path given): the clock's window alone,
# 250 × 250, showing 10:10:37, taken on a private X server with a faked
# wall clock. Builds the clock first if needed.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tavrel_require_packages "${TAVREL_BUILD_PACKAGES[@]}" xvfb xdotool faketime imagemagick
tavrel_build >/dev/null

out=${1:-$TAVREL_ROOT/docs/screenshot.png}
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display and writes its number once the server
# takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -br 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
export XDG_RUNTIME_DIR=$work TZ=UTC

# "@" starts the faked clock at 10:10:37 and lets it run, at a tenth of
# real speed so that second 37 lasts ten seconds however slow the start;
# the monotonic clock stays real so the timer keeps its length.
libfaketime=$(dpkg -L libfaketime | grep '/libfaketime\.so\.1$' | head -n1)
LD_PRELOAD=$libfaketime FAKETIME='@2026-12-15 10:10:37 x0.1' FAKETIME_DONT_FAKE_MONOTONIC=1 \
    "$TAVREL_BUILD/app/tavrel" &
pids=("$!" "${pids[@]}")  # the clock ends before its server

window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^tavrel$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || { echo "screenshot.sh: the clock's window did not come up" >&2; exit 1; }
# Until the first paint the window is one flat colour.
mkdir -p "$(dirname "$out")"
for _ in $(seq 100); do
    import -silent -window "$window" -strip "png:$work/shot.png"
    [ "$(identify -format '%k' "$work/shot.png")" -gt 1 ] && break
    sleep 0.1
done
size=$(identify -format '%wx%h' "$work/shot.png")
[ "$size" = 250x250 ] || { echo "screenshot.sh: the window is $size, not 250x250" >&2; exit 1; }
mv "$work/shot.png" "$out"
echo "$out"
