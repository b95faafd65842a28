#!/usr/bin/env bash
# Installs the built package with apt-get as a user would, reads its manual
# page with man, starts the installed clock on an X server with a window
# manager, closes it with a click on Topaz, and removes the package, leaving
# the machine as it was.
# Needs root; meant for CI machines.
# Usage: test_deb_install.sh <directory holding the package> <application id>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
PACKAGES=$1
APP_ID=$2

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs this as root)"
shopt -s nullglob
debs=("$PACKAGES"/tavrel_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "want one tavrel_*.deb in $PACKAGES, found ${#debs[@]}"
DEB=$(realpath "${debs[0]}")
if dpkg-query -W -f='${Status}' tavrel 2>/dev/null | grep -q 'ok installed'; then
    skip "a tavrel package is installed already; this test will not replace it"
fi

export DEBIAN_FRONTEND=noninteractive
at_exit "dpkg-query -W tavrel >/dev/null 2>&1 && apt-get purge -y -q -o DPkg::Lock::Timeout=600 tavrel >/dev/null 2>&1"
# Minimal images (Docker's, say) tell dpkg to leave out every manual page;
# the test keeps the package's own, which is what it reads.
PAGE=/usr/share/man/man1/tavrel.1.gz
if grep -qshE '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "NOTE: this machine's dpkg leaves out manual pages; $PAGE is kept for this test"
fi
# Another apt or dpkg (another test run, the machine's own updates) may hold
# dpkg's lock: apt-get waits for it. So that this is tested, the test holds
# the lock itself for the first two seconds, as such a program would.
APT_WAIT=(-o DPkg::Lock::Timeout=600)
LOCK=/var/lib/dpkg/lock-frontend
perl -MFcntl=:DEFAULT,:seek,F_SETLKW,F_WRLCK -e '
    sysopen(my $lock, $ARGV[0], O_RDWR | O_CREAT, 0640) or die "$ARGV[0]: $!\n";
    # struct flock on 64-bit Linux: type, whence, start, length, pid.
    my $whole = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0);
    fcntl($lock, F_SETLKW, $whole) or die "lock: $!\n";
    open(my $held, ">", $ARGV[1]) or die; close($held);
    sleep 2;' "$LOCK" "$WORK/held" &
holder=$!
until [ -e "$WORK/held" ]; do
    kill -0 "$holder" 2>/dev/null || fail "could not hold dpkg's lock for the test"
    sleep 0.1
done
apt-get install -y -q "${APT_WAIT[@]}" -o "Dpkg::Options::=--path-include=$PAGE" "$DEB" >"$WORK/apt.log" 2>&1 ||
    fail "apt-get install: $(cat "$WORK/apt.log")"
wait "$holder" || fail "could not hold dpkg's lock for the test"
dpkg-query -W -f='${Status}' tavrel | grep -q 'ok installed' || fail "tavrel is not installed"
installed_files=$(dpkg -L tavrel | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort)
[ "$(command -v tavrel)" = /usr/bin/tavrel ] || fail "tavrel is not on PATH as /usr/bin/tavrel"

# `man tavrel` finds the package's page and shows it.
[ "$(dpkg -S "$PAGE" 2>/dev/null)" = "tavrel: $PAGE" ] || fail "$PAGE is not installed from the package"
[ "$(man -w tavrel)" = "$PAGE" ] || fail "man -w tavrel: '$(man -w tavrel 2>&1)', want $PAGE"
LC_ALL=C MANPAGER=cat man tavrel >"$WORK/man.txt" 2>&1 || fail "man tavrel: $(cat "$WORK/man.txt")"
grep -qxF '       tavrel - desktop analog clock whose hands are cut gemstones' "$WORK/man.txt" ||
    fail "man tavrel shows no NAME line: $(head -n5 "$WORK/man.txt")"

start_x 1920x1080
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM tavrel 2>"$WORK/tavrel.err" &
clock=$!
window=$(clock_window "$clock") || true
[ -n "$window" ] || fail "no window from the installed tavrel: $(cat "$WORK/tavrel.err")"
read -r x y w h < <(window_box "$window")
[ "$x $y $w $h" = "835 415 250 250" ] || fail "window at $x,$y size ${w}x$h, want 835,415 250x250"
# The taskbar matches the window to the menu entry by its X class.
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\(.*\)"$/\1/p')
startup_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$APP_ID.desktop")
[ "$wm_class" = "$startup_class" ] || fail "window class '$wm_class' differs from StartupWMClass '$startup_class'"
click_topaz "$window"
wait_exit "$clock"
[ "$STATUS" -eq 0 ] || fail "installed tavrel exited with status $STATUS: $(cat "$WORK/tavrel.err")"

apt-get purge -y -q "${APT_WAIT[@]}" tavrel >"$WORK/apt.log" 2>&1 || fail "apt-get purge: $(cat "$WORK/apt.log")"
! dpkg-query -W tavrel >/dev/null 2>&1 || fail "dpkg still knows tavrel after the purge"
while read -r path; do
    [ ! -e "$path" ] || fail "$path is left after the purge"
done <<<"$installed_files"
echo "PASS: installed, manual page read, started, closed with Topaz, removed"
