#!/usr/bin/env bash
# Shows ventana.exe under Wine on an X server of its own (Xvfb) and waits
# until its window maps, with Qt's Windows platform plugin (not the
# offscreen one the other checks use). Usage: ventana_wine.sh WINE VENTANA.EXE
set -u
wine=$1
programa=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/vurez-ventana.XXXXXXXX") || exit 90
xvfb=""
prog=""
terminar() {
    [ -n "$prog" ] && { kill "$prog" 2>/dev/null; wait "$prog" 2>/dev/null; }
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    rm -rf "$dir"
}
trap terminar EXIT
trap 'exit 130' INT TERM

# -noreset: else the server resets when its last client goes, and drops the
# program's connection if xdotool's was the last one while it connects.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$dir/pantalla" 2> "$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/pantalla" ] && break; sleep 0.1; done
[ -s "$dir/pantalla" ] || { echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1; }
DISPLAY=":$(cat "$dir/pantalla")"
export DISPLAY

# The prefix's programs ended first: the first program of a prefix brings
# up its desktop process on that program's display, and one left by the
# offscreen tests before (no display) would refuse this window.
timeout 120 wineserver -w || { echo "the prefix's programs did not end within 120 s"; exit 1; }

inicio=$(date +%s.%N)
WINEQT_QPA_PLATFORM=windows "$wine" "$programa" > "$dir/salida" &
prog=$!
# The wait is for the window's map, with a deadline for a busy machine.
if ! ventana=$(timeout 120 xdotool search --sync --onlyvisible --name "Sonda de Windows" 2>/dev/null | head -1) \
        || [ -z "$ventana" ]; then
    echo "The window did not map within 120 s; the program printed:"
    cat "$dir/salida"
    exit 1
fi
fin=$(date +%s.%N)
echo "window $ventana \"$(xdotool getwindowname "$ventana")\" mapped in $(awk -v a="$inicio" -v b="$fin" 'BEGIN {printf "%.1f", b - a}') s"
