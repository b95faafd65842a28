#!/usr/bin/env bash
# Installs the build into a staging directory and checks what a desktop
# sees there: exactly the expected files (the Debian package's own only when
# asked for), icons that decode at their size,
# a menu entry and AppStream metadata that pass their validators, and the
# manual page, copyright and changelog as Debian keeps them.
# Usage: test_installed_layout.sh <build dir> <application id> <LICENSE file>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
BUILD=$1
APP_ID=$2
LICENSE=$3
ICON_SIZES=(16 22 24 32 48 64 128 256)

STAGE=$WORK/stage
DESTDIR=$STAGE cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" || fail "cmake --install: $(cat "$WORK/install.log")"
ROOT=$STAGE/usr

expected() {
    echo bin/tavrel
    echo "share/applications/$APP_ID.desktop"
    local size
    for size in "${ICON_SIZES[@]}"; do echo "share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"; done
    echo "share/metainfo/$APP_ID.metainfo.xml"
    echo share/man/man1/tavrel.1.gz
}
# What only the Debian package adds: a plain install, even to /usr, leaves
# it out.
debian_files() {
    echo share/doc/tavrel/copyright
    echo share/doc/tavrel/changelog.gz
    echo share/lintian/overrides/tavrel
}
installed() { (cd "$ROOT" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort); }
diff -u <(expected | sort) <(installed) ||
    fail "the installed files differ from the expected list (- expected, + installed)"
DESTDIR=$STAGE cmake --install "$BUILD" --prefix /usr --component debian >>"$WORK/install.log" ||
    fail "cmake --install --component debian: $(cat "$WORK/install.log")"
diff -u <({ expected; debian_files; } | sort) <(installed) ||
    fail "the Debian files differ from the expected list (- expected, + installed)"
[ -z "$(find "$STAGE" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files installed outside the prefix"

[ -x "$ROOT/bin/tavrel" ] || fail "bin/tavrel is not executable"
file -b "$ROOT/bin/tavrel" | grep -q '^ELF' || fail "bin/tavrel is not an ELF program"

# Each icon is decoded in full (the pixel count forces it) at its nominal size.
for size in "${ICON_SIZES[@]}"; do
    icon=$ROOT/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png
    got=$(convert "$icon" -format '%m %w %h %[fx:w*h]' info:) || fail "$icon does not decode"
    [ "$got" = "PNG $size $size $((size * size))" ] || fail "$icon: got '$got', want a ${size}x${size} PNG"
done

desktop=$ROOT/share/applications/$APP_ID.desktop
metainfo=$ROOT/share/metainfo/$APP_ID.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli rejects $metainfo"
# The metadata, menu entry and icons checked together, as a software centre reads them.
appstreamcli validate-tree --no-net "$ROOT" || fail "appstreamcli rejects the installed tree"

# The names that tie the pieces together, so the menu, the taskbar and a
# software centre show one application with one icon.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$ROOT/bin/$(entry Exec)" ] || fail "Exec=$(entry Exec) is not the installed program"
for size in "${ICON_SIZES[@]}"; do
    [ -f "$ROOT/share/icons/hicolor/${size}x${size}/apps/$(entry Icon).png" ] ||
        fail "Icon=$(entry Icon) has no ${size}x${size} icon"
done
grep -q "<id>$APP_ID</id>" "$metainfo" || fail "the metainfo id is not $APP_ID"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
grep -q "<binary>$(entry Exec)</binary>" "$metainfo" || fail "the metainfo does not provide the program"
# Software centres show these to users: no address the project does not have.
! grep -nE 'example\.(org|com|net)|https?://' "$metainfo" "$desktop" ||
    fail "the metadata names an address the project does not have"

# Compressed at the most (-9), and without a file name or time stamp (-n),
# so that the same sources give the same package: a gzip header of magic,
# deflate, no flags, time 0 and "best compression".
for gz in "$ROOT/share/man/man1/tavrel.1.gz" "$ROOT/share/doc/tavrel/changelog.gz"; do
    gzip -t "$gz" || fail "$gz is not a sound gzip file"
    header=$(od -An -tx1 -N9 "$gz" | tr -d ' \n')
    [ "$header" = 1f8b08000000000002 ] || fail "$gz has the gzip header $header, want 1f8b08000000000002 (gzip -9n)"
done

# The manual page: formatted without a warning from groff or man, with a
# NAME line that whatis reads, and the sections a user looks for.
page=$ROOT/share/man/man1/tavrel.1.gz
gzip -dc "$page" >"$WORK/tavrel.1"
groff -man -ww -z "$WORK/tavrel.1" 2>"$WORK/groff.err" && [ ! -s "$WORK/groff.err" ] ||
    fail "groff warns about the manual page: $(cat "$WORK/groff.err")"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$WORK/man.err" >"$WORK/man.txt" && [ ! -s "$WORK/man.err" ] ||
    fail "man warns about the manual page: $(cat "$WORK/man.err")"
[ "$(lexgrog "$page" | sed 's/^[^:]*: //')" = '"tavrel - desktop analog clock whose hands are cut gemstones"' ] ||
    fail "the manual page's NAME line: $(lexgrog "$page")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT 'EXIT STATUS' 'SEE ALSO'; do
    grep -qx "$heading" "$WORK/man.txt" || fail "the manual page has no $heading section"
done
# What chooses the display and the time, as the page's entries.
for name in -platform -display DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS TZ; do
    grep -qE "^ {7}$name( |$)" "$WORK/man.txt" || fail "the manual page has no entry for $name"
done

# The copyright file in Debian's machine-readable format, with the licence
# and copyright holders of LICENSE, word for word.
copyright=$ROOT/share/doc/tavrel/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
holders=$(sed -n 's/^Copyright (c) //p' "$LICENSE")
grep -qx "Copyright: $holders" "$copyright" || fail "the copyright file does not name '$holders'"
diff -u <(sed -n '/^Permission/,$p' "$LICENSE") \
        <(sed -n '/^License: Expat$/,$p' "$copyright" | sed -n '/^ Permission/,$p' | sed 's/^ //; s/^\.$//') ||
    fail "the copyright file's licence differs from LICENSE (- LICENSE, + copyright)"

# The changelog in Debian's format.
gzip -dc "$ROOT/share/doc/tavrel/changelog.gz" | dpkg-parsechangelog -l - -S Version >/dev/null ||
    fail "the changelog does not parse"
echo "PASS: installed layout"
