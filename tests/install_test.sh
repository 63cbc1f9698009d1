#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the drivers land where
# the installed tool looks for them and the menu entry and icon where desktops do.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/zentaro lib/zentaro/libzentaro-serial.so lib/zentaro/libzentaro-sim.so \
            share/applications/zentaro.desktop share/icons/hicolor/64x64/apps/zentaro.png \
            lib/udev/rules.d/70-zentaro.rules; do
    [ -e "$prefix/$file" ] || { echo "missing after install: $file"; exit 1; }
done
[ ! -e "$prefix/lib/zentaro/libzentaro-sim-nolist.so" ] || { echo "test-only driver installed"; exit 1; }
grep -q '^Exec=zentaro$' "$prefix/share/applications/zentaro.desktop"
grep -q '^Icon=zentaro$' "$prefix/share/applications/zentaro.desktop"

"$prefix/bin/zentaro" --version | grep -q '^zentaro 1.0b8$'
"$prefix/bin/zentaro" --help | grep -q -- '--simulate'
echo "install check passed"
