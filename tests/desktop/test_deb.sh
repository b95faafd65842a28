#!/usr/bin/env bash
# Builds the Debian package with CPack, as the README says, under the
# strictest common umask, and checks its name, its control fields, its
# permissions, that it carries exactly the installed files, that its
# program is hardened as Debian's are, and that Debian's package checker
# lintian accepts it.
# Usage: test_deb.sh <build dir> <output dir> <version> <hardened: ON or OFF>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
BUILD=$1
OUT=$2
VERSION=$3
HARDENED=$4

rm -rf "$OUT"
mkdir -p "$OUT"
(umask 077 && cd "$BUILD" && cpack -G DEB -B "$OUT") >"$WORK/cpack.log" 2>&1 || fail "cpack: $(cat "$WORK/cpack.log")"
deb=$OUT/tavrel_${VERSION}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in $OUT: $(ls "$OUT")"

# Whatever the builder's umask: directories and the program 0755, every
# other file 0644, all root's. Else dpkg would create directories such as
# /usr/share/applications that only root can read.
dpkg-deb -c "$deb" | awk '
    { mode = $1; owner = $2; path = $6 }
    mode ~ /^d/ { want = "drwxr-xr-x" }
    mode !~ /^d/ { want = (path == "./usr/bin/tavrel") ? "-rwxr-xr-x" : "-rw-r--r--" }
    mode != want || owner != "root/root" { print mode, owner, path, "want", want; bad = 1 }
    END { exit bad }' || fail "the package's permissions or owners are not Debian's"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
for name in Maintainer Section Description; do
    [ -n "$(field "$name")" ] || fail "no $name field"
done
# No made-up contact or web address.
! dpkg-deb -f "$deb" | grep -nE 'example\.(org|com|net)|^Homepage:' || fail "the control file names an address the project does not have"
# Control-file lines stay readable: none of the description's is over 79 characters.
field Description | awk 'length > 79 { bad = 1 } END { exit bad }' || fail "Description has over-long lines"

# Computed from the program's libraries: the Qt modules it links, the PNG
# decoder and the C library; and nothing it no longer links.
depends=$(field Depends)
echo "Depends: $depends"
depends_on() { tr ',' '\n' <<<"$depends" | awk -v lib="$1" '$1 == lib && $2 == "(>=" { found = 1 } END { exit !found }'; }
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libpng16-16; do
    depends_on "$library" || fail "Depends lacks a versioned $library: $depends"
done
! depends_on libqt6widgets6 || fail "Depends names Qt Widgets, which the clock does not use: $depends"
# The window uses Qt's private interfaces, so the package holds only with
# the very Qt it was built against, whose ABI libqt6core6 provides.
qt_abi=$(dpkg-query -W -f='${Provides}' libqt6core6 | tr ',' '\n' | grep -o 'qt6-base-abi (= [^)]*)') ||
    fail "the installed libqt6core6 provides no qt6-base-abi"
tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qxF "$qt_abi" || fail "Depends lacks $qt_abi: $depends"
# dpkg-shlibdeps names it as well where the program calls Qt's private
# symbols (an unoptimised build, such as the sanitizers'): never another
# version.
! tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep 'qt6-base-abi' | grep -vxF "$qt_abi" ||
    fail "Depends names another qt6-base-abi: $depends"

# The changelog's latest entry is this version.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tavrel/changelog.gz | gzip -dc |
    dpkg-parsechangelog -l - -S Version) || fail "the package's changelog does not parse"
[ "$changelog_version" = "$VERSION" ] || fail "the changelog's latest entry is $changelog_version, not $VERSION"

# The package holds what `cmake --install` puts under /usr and the Debian
# files, nothing else.
DESTDIR=$WORK/stage cmake --install "$BUILD" --prefix /usr >/dev/null
DESTDIR=$WORK/stage cmake --install "$BUILD" --prefix /usr --component debian >/dev/null
diff -u <(cd "$WORK/stage" && find . ! -type d | sed 's|^\./|/|' | sort) \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort) ||
    fail "the package's files differ from the installed ones (- installed, + package)"

# The program as Debian hardens every package's: position-independent,
# stack-protected, fortified, with read-only relocations bound at start.
# (Control-flow protection needs C start-up files marked for it, which
# Debian 12's are not; no program of that release has it.)
program=$WORK/program
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tavrel >"$program"
if [ "$HARDENED" = ON ]; then
    command -v hardening-check >/dev/null || fail "hardening-check is missing (scripts/setup.sh installs devscripts)"
    hardening-check --nocfprotection "$program" >"$WORK/hardening.log" ||
        fail "hardening-check: $(cat "$WORK/hardening.log")"
    cat "$WORK/hardening.log"
    for check in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
                 'Read-only relocations' 'Immediate binding'; do
        grep -qE "^ $check: yes" "$WORK/hardening.log" || fail "hardening-check: $check is not yes"
    done
fi
# Stripped as dh_strip strips: no symbols, no compiler notes.
! readelf -S -W "$program" | grep -qE ' \.(symtab|comment|note) ' || fail "the program is not stripped as Debian strips"

# Debian's checker, down to its informational and pedantic tags. The
# project has no mail address, so its maintainers are named without one:
# the only tags the package overrides (its override file says where and
# why). A build without hardening (the sanitizers') may
# show only the hardening tags besides.
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
# Shown, overridden tags would count as failures: the log is read instead.
lintian --fail-on none -I --pedantic --show-overrides "$deb" >"$WORK/lintian.log" 2>"$WORK/lintian.err" ||
    fail "lintian could not check the package: $(cat "$WORK/lintian.log" "$WORK/lintian.err")"
cat "$WORK/lintian.log"
allowed='^$'
[ "$HARDENED" = ON ] || allowed='^[IP]: tavrel: hardening-'
! grep -E '^[EWIPX]: ' "$WORK/lintian.log" | grep -vE "$allowed" || fail "lintian reports the tags above"
diff -u <(printf '%s\n' bogus-mail-host-in-debian-changelog malformed-contact) \
        <(sed -n 's/^O: tavrel: \([^ ]*\).*/\1/p' "$WORK/lintian.log" | sort) ||
    fail "lintian's overridden tags are not the package's (- expected, + overridden)"
echo "PASS: $(basename "$deb")"
