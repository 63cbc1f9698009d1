#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the drivers land where
# the installed tool looks for them and the menu entry and icon where desktops do.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/zentaro bin/zentaro-cli share/man/man1/zentaro-cli.1.gz lib/systemd/system/zentaro-record@.service \
            lib/zentaro/libzentaro-serial.so lib/zentaro/libzentaro-sim.so \
            share/applications/zentaro.desktop share/icons/hicolor/64x64/apps/zentaro.png \
            lib/udev/rules.d/70-zentaro.rules; do
    [ -e "$prefix/$file" ] || { echo "missing after install: $file"; exit 1; }
done
# The icon in every size a desktop asks for, each PNG as large as its folder says.
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/zentaro.svg"
for size in 16 22 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/zentaro.png"
    [ -e "$icon" ] || { echo "missing after install: icon $size"; exit 1; }
    # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
    dims="$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ')"
    [ "$dims" = " 0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] \
        || { echo "icon $size has the wrong size:$dims"; exit 1; }
done
for test_only in sim-nolist sim-plain; do
    [ ! -e "$prefix/lib/zentaro/libzentaro-$test_only.so" ] || { echo "test-only driver installed"; exit 1; }
done
grep -q '^Exec=zentaro$' "$prefix/share/applications/zentaro.desktop"
grep -q '^Icon=zentaro$' "$prefix/share/applications/zentaro.desktop"

"$prefix/bin/zentaro" --version | grep -q '^zentaro 1.0b8$'
"$prefix/bin/zentaro-cli" --version | grep -q '^zentaro-cli 1.0b8$'
grep -q "^ExecStart=/.*/zentaro-cli record --serial %i " "$prefix/lib/systemd/system/zentaro-record@.service"
"$prefix/bin/zentaro" --help | grep -q -- '--simulate'
"$prefix/bin/zentaro" --help | grep -q 'Brelkin/Zentaro.ini'
# A word is a capture file: a missing one is refused before any window opens, as is a second.
status=0
"$prefix/bin/zentaro" foo 2>"$prefix/stderr" || status=$?
[ "$status" = 2 ] && grep -q 'foo does not exist' "$prefix/stderr" \
    || { echo "missing capture file not refused (exit $status)"; exit 1; }
status=0
"$prefix/bin/zentaro" a.log b.log 2>"$prefix/stderr" || status=$?
[ "$status" = 2 ] && grep -q 'only one capture file' "$prefix/stderr" \
    || { echo "second capture file not refused (exit $status)"; exit 1; }
echo "install check passed"
