#!/usr/bin/env bash
# Builds Tavrel (installing what is missing) and starts the clock.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tavrel_require_packages "${TAVREL_BUILD_PACKAGES[@]}"
tavrel_build
exec "$TAVREL_BUILD/app/tavrel" "$@"
