#!/usr/bin/env bash
# Builds Tavrel (installing what is missing) and runs the whole test suite:
# unit tests, GUI tests on the offscreen platform, and end-to-end tests on
# X servers that the tests start for themselves.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tavrel_require_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_TEST_PACKAGES[@]}"
tavrel_build
cd "$TAVREL_BUILD"
ctest --output-on-failure "$@"
