#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the application.
set -euo pipefail
source "$(dirname "$0")/scripts/preparar.sh"

preparar_paquetes "${PAQUETES_APP[@]}"
compilar "$RAIZ/build" Release
exec "$RAIZ/build/vurez-ozeze-rud"
