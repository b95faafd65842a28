#!/usr/bin/env bash
# Installs the build into a staging directory and checks what a desktop
# sees there: exactly the expected files, icons that decode at their size,
# and a menu entry and AppStream metadata that pass their validators.
# Usage: test_installed_layout.sh <build dir> <application id>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
BUILD=$1
APP_ID=$2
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
}
diff -u <(expected | sort) <(cd "$ROOT" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort) ||
    fail "the installed files differ from the expected list (- expected, + installed)"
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
echo "PASS: installed layout"
