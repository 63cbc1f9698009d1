#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zentaro on the simulated adapter.
# Extra arguments go to zentaro (for example --driver serial for real adapters).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTARO_TESTS=OFF -DZENTARO_BENCH=OFF
if [ $# -eq 0 ]; then
    set -- --simulate
fi
exec "$ROOT/build/zentaro" "$@"
