#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package:
# build/package/zentaro_VERSION_ARCH.deb (install it with: sudo apt install ./build/package/zentaro_*.deb).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTARO_TESTS=OFF -DZENTARO_BENCH=OFF
(cd "$ROOT/build" && cpack -G DEB >/dev/null)
ls "$ROOT"/build/package/zentaro_*.deb
