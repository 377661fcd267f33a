#!/usr/bin/env bash
# Makes the Windows icon, desktop/windows/vurez-ozeze-rud.ico, from the
# menu entry's SVG icon, with Debian's librsvg2-bin (rsvg-convert) and
# icoutils (icotool): the sizes Windows asks for, 16 to 48 pixels as
# bitmaps, 256 as PNG (as Windows keeps it). The .ico is kept in the
# repository, so a build needs neither tool; run this after changing the SVG.
set -euo pipefail
RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SVG=$RAIZ/desktop/org.vurezozeze.VurezOzezeRud.svg
ICO=$RAIZ/desktop/windows/vurez-ozeze-rud.ico
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pequenos=()
for t in 16 20 24 32 40 48 64; do
    rsvg-convert -w "$t" -h "$t" "$SVG" -o "$dir/$t.png"
    pequenos+=("$dir/$t.png")
done
rsvg-convert -w 256 -h 256 "$SVG" -o "$dir/256.png"
icotool -c -o "$ICO" "${pequenos[@]}" -r "$dir/256.png"
icotool -l "$ICO"
