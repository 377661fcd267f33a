#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds the app in Release
# (the "app" preset, into build/), brings its own engine up to date and
# starts it.
set -euo pipefail
source "$(dirname "$0")/scripts/preparar.sh"

preparar_paquetes "${PAQUETES_APP[@]}"
cd "$RAIZ"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --preset app >/dev/null
cmake --build --preset app
# The app's own, current yt-dlp and Deno; without them (offline, say) it
# starts all the same with what it has, Debian's yt-dlp at worst.
build/vurez-ozeze-rud --actualizar-motor \
    || echo "Could not bring the engine up to date; the app uses what it has."
exec build/vurez-ozeze-rud
