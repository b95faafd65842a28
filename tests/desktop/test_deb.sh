#!/usr/bin/env bash
# Builds the Debian package with CPack, as the README says, and checks its
# name, its control fields, that it carries exactly the installed files and
# that Debian's package checker lintian accepts it.
# Usage: test_deb.sh <build dir> <output dir> <version>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
BUILD=$1
OUT=$2
VERSION=$3

rm -rf "$OUT"
mkdir -p "$OUT"
(cd "$BUILD" && cpack -G DEB -B "$OUT") >"$WORK/cpack.log" 2>&1 || fail "cpack: $(cat "$WORK/cpack.log")"
deb=$OUT/tavrel_${VERSION}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in $OUT: $(ls "$OUT")"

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

# The package holds what `cmake --install` puts under /usr, nothing else.
DESTDIR=$WORK/stage cmake --install "$BUILD" --prefix /usr >/dev/null
diff -u <(cd "$WORK/stage" && find . ! -type d | sed 's|^\./|/|' | sort) \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort) ||
    fail "the package's files differ from the installed ones (- installed, + package)"

# Debian's checker: no error or warning at its default level. The project
# has no mail address, so its maintainers are named without one: the only
# tags the package overrides (its override file names where).
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
# Shown, overridden tags would count as failures: the log is read instead.
lintian --fail-on none --show-overrides "$deb" >"$WORK/lintian.log" 2>"$WORK/lintian.err" ||
    fail "lintian could not check the package: $(cat "$WORK/lintian.log" "$WORK/lintian.err")"
cat "$WORK/lintian.log"
! grep -qE '^[EW]: ' "$WORK/lintian.log" || fail "lintian reports errors or warnings"
diff -u <(printf '%s\n' bogus-mail-host-in-debian-changelog malformed-contact) \
        <(sed -n 's/^O: tavrel: \([^ ]*\).*/\1/p' "$WORK/lintian.log" | sort) ||
    fail "lintian's overridden tags are not those of the missing address (- expected, + overridden)"
echo "PASS: $(basename "$deb")"
