#!/usr/bin/env bash
# Builds Tavrel (installing what is missing) and runs the whole test suite:
# unit tests, GUI tests on the offscreen platform, and end-to-end tests on
# X servers that the tests start for themselves.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tavrel_require_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_TEST_PACKAGES[@]}" \
    "${TAVREL_WINDOWS_PACKAGES[@]}" "${TAVREL_WINE_PACKAGES[@]}"
tavrel_build
# The Windows build, which the Wine tests in build/ run (tests/wine/).
"$TAVREL_ROOT/scripts/build-windows.sh" >/dev/null
# Tests run side by side, one per core: each end-to-end test has X servers
# of its own, and none waits on another.
jobs=$(nproc)
status=0
# A failed pass ends with its failed cases and where they failed, which a
# long log would otherwise bury in the middle.
run_tests() {
    (cd "$1" && ctest --output-on-failure -j "$jobs" "${@:2}") && return 0
    echo "Failed in $1:"
    grep -h -A 1 -E '^(FAIL!|XPASS) ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null | grep -v '^--$' | cut -c 1-400
    return 1
}
run_tests "$TAVREL_BUILD" "$@" || status=1
# The whole suite again, built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer: any report fails the test that met it.
TAVREL_BUILD=$TAVREL_BUILD-sanitize tavrel_build -DTAVREL_SANITIZE=ON
run_tests "$TAVREL_BUILD-sanitize" "$@" || status=1
exit $status
