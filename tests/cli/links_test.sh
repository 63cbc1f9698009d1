#!/bin/sh
# zentaro-cli runs where there is no display: it must not need Qt's graphics or widgets.
set -eu
binary="$1"
libraries="$(ldd "$binary")"
echo "$libraries" | grep -q 'libQt6Core' || { echo "zentaro-cli does not link Qt Core: wrong binary?"; exit 1; }
if echo "$libraries" | grep -E 'libQt6(Gui|Widgets)|libGL|libxcb|libX11'; then
    echo "zentaro-cli links graphics libraries"
    exit 1
fi
echo "zentaro-cli links no graphics libraries"
