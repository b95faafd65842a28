#!/usr/bin/env bash
# Builds the last commit twice, as two packagers far apart would, and
# compares what they ship byte for byte: the Debian package, tavrel.exe and
# its installer.
#
# The first builds a clone in-tree, as the README does, and sets no
# SOURCE_DATE_EPOCH; from there it makes the source package, which must be
# one .tar.xz holding exactly the files git tracks. The second builds that
# source package, unpacked elsewhere, the way a distribution does: with the
# commit's time as SOURCE_DATE_EPOCH, a year later, in another time zone,
# language and umask, and with Qt Test and Qt Widgets out of reach. Both
# build the program only (BUILD_TESTING=OFF).
# Usage: test_reproducible.sh <source dir> <version>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
SOURCE=$1
VERSION=$2

for tool in git faketime x86_64-w64-mingw32-g++ makensis; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done
[ -e "$SOURCE/.git" ] || skip "$SOURCE is no git checkout"
commit=$(git -C "$SOURCE" rev-parse HEAD)
epoch=$(git -C "$SOURCE" log -1 --format=%ct)
deb=tavrel_${VERSION}_$(dpkg --print-architecture).deb

# build <source> <log>: the Debian package in <source>/build, the Windows
# program and installer in <source>/build-windows.
build() {
    local src=$1 log=$2
    {
        cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON &&
        cmake --build "$src/build" --parallel "$(nproc)" &&
        (cd "$src/build" && cpack -G DEB) &&
        cmake -S "$src" -B "$src/build-windows" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
            -DTAVREL_ART_DIR="$src/build/pictures/art" &&
        cmake --build "$src/build-windows" --parallel "$(nproc)" &&
        (cd "$src/build-windows" && cpack -G NSIS)
    } >"$log" 2>&1 || fail "the build in $src failed: $(tail -n 30 "$log")"
}

first=$WORK/first/tavrel
git clone -q --no-checkout "$SOURCE" "$first"
git -C "$first" checkout -q --detach "$commit"
(umask 022 && unset SOURCE_DATE_EPOCH && export LANG=C.UTF-8 TZ=UTC && build "$first" "$WORK/first.log")

# A build without the tests asks for no more than the program needs.
! cmake --build "$first/build" --target help | grep -E 'test_|bench|tickcost|barewindow' ||
    fail "BUILD_TESTING=OFF still builds the targets above"

# The source package, made beside both builds and their packages.
(cd "$first/build" && cpack --config CPackSourceConfig.cmake) >"$WORK/source.log" 2>&1 ||
    fail "cpack (source): $(cat "$WORK/source.log")"
made=$(cd "$first/build" && ls -d tavrel-"$VERSION"*)
[ "$made" = "tavrel-$VERSION.tar.xz" ] || fail "the source package is not one tavrel-$VERSION.tar.xz: $made"
diff -u <(git -C "$first" ls-files | sort) \
        <(tar -tJf "$first/build/$made" | grep -v '/$' | sed "s|^tavrel-$VERSION/||" | sort) ||
    fail "the source package's files differ from the tracked ones (- tracked, + packed)"

second=$WORK/second/somewhere/else
mkdir -p "$second"
tar -xJf "$first/build/$made" -C "$second"
second=$second/tavrel-$VERSION
(umask 077 && SOURCE_DATE_EPOCH=$epoch LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati \
    faketime -f +400d bash -c "$(declare -f fail build); build '$second' '$WORK/second.log'")

status=0
for artefact in "build/$deb" build-windows/tavrel.exe build-windows/tavrel-setup.exe; do
    if cmp "$first/$artefact" "$second/$artefact"; then
        echo "same: $artefact"
    else
        status=1
    fi
done
[ "$status" -eq 0 ] || fail "the two builds differ"
echo "PASS: the same package, program and installer from both builds"
