#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the application.
set -euo pipefail
source "$(dirname "$0")/scripts/preparar.sh"

preparar_paquetes "${PAQUETES_APP[@]}"
compilar "$RAIZ/build" Release
# The app's own, current yt-dlp and Deno; without them (offline, say) it
# starts all the same with what it has, Debian's yt-dlp at worst.
"$RAIZ/build/vurez-ozeze-rud" --actualizar-motor \
    || echo "No se pudo poner al día el motor; la aplicación usará el que tenga."
exec "$RAIZ/build/vurez-ozeze-rud"
