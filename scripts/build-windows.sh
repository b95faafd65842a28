#!/usr/bin/env bash
# Builds Tavrel for 64-bit Windows, installing the cross tools it needs:
# build-windows/tavrel.exe (statically linked against the MinGW runtime, so
# it runs alone) and its installer build-windows/tavrel-setup.exe.
#
# The pictures are rendered by a host program, so a host build renders them
# first: the one in build/ that scripts/run.sh and scripts/test.sh use, or
# TAVREL_BUILD. TAVREL_WINDOWS_BUILD names another output directory.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
TAVREL_WINDOWS_BUILD=${TAVREL_WINDOWS_BUILD:-$TAVREL_ROOT/build-windows}

# The host build for the renderer, the MinGW-w64 cross compiler, NSIS for
# the installer and ImageMagick for the icon file.
tavrel_require_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_WINDOWS_PACKAGES[@]}"

cmake -S "$TAVREL_ROOT" -B "$TAVREL_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$TAVREL_BUILD" --target tavrel_art --parallel "$(nproc)"

cmake -S "$TAVREL_ROOT" -B "$TAVREL_WINDOWS_BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TAVREL_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DTAVREL_ART_DIR="$TAVREL_BUILD/pictures/art" >/dev/null
cmake --build "$TAVREL_WINDOWS_BUILD" --parallel "$(nproc)"
(cd "$TAVREL_WINDOWS_BUILD" && cpack -G NSIS >/dev/null)
echo "$TAVREL_WINDOWS_BUILD/tavrel.exe"
echo "$TAVREL_WINDOWS_BUILD/tavrel-setup.exe"
