#!/bin/sh
# Renders the PNG sizes of the icon from zentaro.svg (needs rsvg-convert, Debian
# package librsvg2-bin). The PNGs are committed, so a build needs no renderer;
# run this after changing the SVG. 64x64 is ../zentaro.png, drawn pixel by pixel.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 128 256; do
    rsvg-convert -w "$size" -h "$size" zentaro.svg -o "zentaro-$size.png"
done
