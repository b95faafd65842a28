#!/usr/bin/env bash
# Builds the last commit twice, as two packagers far apart would, and
# compares what they ship byte for byte: the Debian package, tavrel.exe, its
# installer, the source package and a program built with debug information.
#
# The first builds a clone in-tree, as the README does, and sets no
# SOURCE_DATE_EPOCH; it works through disorderfs, which lists every
# directory in a new random order (where FUSE is available). From there it
# makes the source package, which must be one .tar.xz holding exactly the
# files git tracks. The second builds that source package at the same
# time, unpacked
# elsewhere, the way a distribution does: with the commit's time as
# SOURCE_DATE_EPOCH, a year later, in another time zone, language and
# umask, and with Qt Test and Qt Widgets out of reach; and makes the source
# package again from a clone of its own. Both build the program only
# (BUILD_TESTING=OFF).
#
# Then the builder's flags: on every compile line they come last, after
# the project's, whatever the build type, and a builder's _FORTIFY_SOURCE
# is the only one.
# Usage: test_reproducible.sh <source dir> <version>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
SOURCE=$1
VERSION=$2

for tool in git faketime x86_64-w64-mingw32-g++ makensis dpkg-buildflags; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done
[ -e "$SOURCE/.git" ] || skip "$SOURCE is no git checkout"
commit=$(git -C "$SOURCE" rev-parse HEAD)
epoch=$(git -C "$SOURCE" log -1 --format=%ct)
deb=tavrel_${VERSION}_$(dpkg --print-architecture).deb
source_package=tavrel-$VERSION.tar.xz

# build <source> <log>: the Debian package in <source>/build, the Windows
# program and installer in <source>/build-windows, the program with debug
# information in <source>/build-debug.
build() {
    local src=$1 log=$2
    local program_only=(-DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON
                        -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON)
    {
        cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release "${program_only[@]}" &&
        cmake --build "$src/build" --parallel "$(nproc)" &&
        (cd "$src/build" && cpack -G DEB) &&
        cmake -S "$src" -B "$src/build-windows" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
            -DTAVREL_ART_DIR="$src/build/pictures/art" &&
        cmake --build "$src/build-windows" --parallel "$(nproc)" &&
        (cd "$src/build-windows" && cpack -G NSIS) &&
        cmake -S "$src" -B "$src/build-debug" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${program_only[@]}" &&
        cmake --build "$src/build-debug" --target tavrel --parallel "$(nproc)"
    } >"$log" 2>&1 || fail "the build in $src failed: $(tail -n 30 "$log")"
}

# make_source_package <build dir> <log>: prints the files cpack made.
make_source_package() {
    (cd "$1" && cpack --config CPackSourceConfig.cmake) >"$2" 2>&1 || fail "cpack (source): $(cat "$2")"
    (cd "$1" && ls -d tavrel-"$VERSION"*)
}

# The first tree, seen through disorderfs where it can run.
mkdir -p "$WORK/first-files" "$WORK/first"
if [ ! -e /dev/fuse ]; then
    echo "SKIPPED (file order): /dev/fuse is missing, so disorderfs cannot run; the first build sees the file system's own order" >&2
    rmdir "$WORK/first" && ln -s first-files "$WORK/first"
else
    command -v disorderfs >/dev/null || fail "disorderfs is missing (scripts/setup.sh installs it)"
    disorderfs -q --shuffle-dirents=yes "$WORK/first-files" "$WORK/first" >"$WORK/disorderfs.log" 2>&1 ||
        fail "disorderfs: $(cat "$WORK/disorderfs.log")"
    at_exit "fusermount -u '$WORK/first'"
fi

first=$WORK/first/tavrel
git clone -q --no-checkout "$SOURCE" "$first"
git -C "$first" checkout -q --detach "$commit"
# The first packager's surroundings.
as_first() { (umask 022 && unset SOURCE_DATE_EPOCH && export LANG=C.UTF-8 TZ=UTC && "$@"); }

# The source package comes first, as the second build starts from it; it is
# made beside the first build and its packages.
as_first cmake -S "$first" -B "$first/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$WORK/configure.log" 2>&1 ||
    fail "cmake: $(cat "$WORK/configure.log")"
made=$(as_first make_source_package "$first/build" "$WORK/source.log")
[ "$made" = "$source_package" ] || fail "the source package is not one $source_package: $made"
diff -u <(git -C "$first" ls-files | sort) \
        <(tar -tJf "$first/build/$made" | grep -v '/$' | sed "s|^tavrel-$VERSION/||" | sort) ||
    fail "the source package's files differ from the tracked ones (- tracked, + packed)"
# A build without the tests asks for no more than the program needs.
! cmake --build "$first/build" --target help | grep -E 'test_|bench|tickcost|barewindow' ||
    fail "BUILD_TESTING=OFF still builds the targets above"

second=$WORK/second/somewhere/else
mkdir -p "$second"
tar -xJf "$first/build/$made" -C "$second"
second=$second/tavrel-$VERSION
second_clone=$WORK/second/clone/tavrel

# The two builds, side by side.
as_first build "$first" "$WORK/first.log" &
first_build=$!
(umask 077 && export SOURCE_DATE_EPOCH=$epoch LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati &&
    faketime -f +400d bash -c "$(declare -f fail build make_source_package); VERSION=$VERSION
        build '$second' '$WORK/second.log'
        git clone -q --no-checkout '$SOURCE' '$second_clone' && git -C '$second_clone' checkout -q --detach $commit &&
        cmake -S '$second_clone' -B '$second_clone/build' -DBUILD_TESTING=OFF >'$WORK/second-source.log' 2>&1 ||
            fail \"the second clone: \$(cat '$WORK/second-source.log')\"
        make_source_package '$second_clone/build' '$WORK/second-source.log' >/dev/null") &
second_build=$!
wait "$first_build" || fail "the first build failed"
wait "$second_build" || fail "the second build failed"

status=0
for artefact in "build/$deb" build-windows/tavrel.exe build-windows/tavrel-setup.exe build-debug/app/tavrel; do
    if cmp "$first/$artefact" "$second/$artefact"; then
        echo "same: $artefact"
    else
        status=1
    fi
done
if cmp "$first/build/$source_package" "$second_clone/build/$source_package"; then
    echo "same: $source_package"
else
    status=1
fi
[ "$status" -eq 0 ] || fail "the two builds differ"

# flags_row <name> <build type> <CPPFLAGS> <CXXFLAGS>: configures the sources
# with the builder's flags, builds the clock's arithmetic without a
# warning, and checks each compile line: the builder's flags, as given, at
# its end (before only the standard, and CMake's position-independence, and
# the files); the builder's last -O the last one; and a builder's
# _FORTIFY_SOURCE the only one.
flags_row() {
    local name=$1 type=$2 cppflags=$3 cxxflags=$4
    local dir=$WORK/flags/$name
    {
        env -u LDFLAGS CPPFLAGS="$cppflags" CXXFLAGS="$cxxflags" cmake -S "$first" -B "$dir" \
            -DCMAKE_BUILD_TYPE="$type" -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON &&
        cmake --build "$dir" --target tavrel_clock
    } >"$dir.log" 2>&1 || fail "$name: the build failed: $(tail -n 30 "$dir.log")"
    ! grep -E 'warning:' "$dir.log" || fail "$name: the build warns"
    local words builder line rest tail='^( -fPI[CE])?( -std=[^ ]+)? -o [^ ]+ -c [^ ]+$'
    read -ra words <<<"$cppflags $cxxflags"
    builder=" ${words[*]}"
    local last_optimisation fortify
    last_optimisation=$(grep -oE '(^| )-O[^ ]*' <<<"$builder" | tail -n 1 || true)
    fortify=$(grep -oE -- '-D *_FORTIFY_SOURCE[^ ]*' <<<"$builder" || true)
    sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$dir/compile_commands.json" >"$dir.commands"
    [ -s "$dir.commands" ] || fail "$name: no compile commands"
    while IFS= read -r line; do
        [[ $line == *"$builder "* ]] || fail "$name: the builder's flags '$builder' are not in: $line"
        rest=${line##*"$builder"}
        [[ $rest =~ $tail ]] ||
            fail "$name: the compile line goes on after the builder's flags with '$rest': $line"
        [ -z "$last_optimisation" ] || [ "$(grep -oE '(^| )-O[^ ]*' <<<"$line" | tail -n 1)" = "$last_optimisation" ] ||
            fail "$name: the last optimisation is not the builder's$last_optimisation: $line"
        [ -z "$fortify" ] || [ "$(grep -oE -- '-D *_FORTIFY_SOURCE[^ ]*' <<<"$line")" = "$fortify" ] ||
            fail "$name: _FORTIFY_SOURCE is defined besides the builder's $fortify: $line"
    done <"$dir.commands"
    echo "flags: $name"
}
mkdir -p "$WORK/flags"
flags_row release-O0 Release -DTAVREL_BUILDER '-O0 -g'
flags_row relwithdebinfo-O0 RelWithDebInfo -DTAVREL_BUILDER '-O0 -g'
flags_row release-fortify3 Release -D_FORTIFY_SOURCE=3 ''
# As Debian's tools build a package: build type None, dpkg-buildflags'
# flags, fortification among its CPPFLAGS.
flags_row none-dpkg None "$(dpkg-buildflags --get CPPFLAGS)" "$(dpkg-buildflags --get CXXFLAGS)"

echo "PASS: the same package, program, installer, source package and debug build from both builds; the builder's flags last"
