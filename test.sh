#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest.
set -euo pipefail
source "$(dirname "$0")/scripts/preparar.sh"

preparar_paquetes "${PAQUETES_APP[@]}"
compilar "$RAIZ/build-test" RelWithDebInfo
cd "$RAIZ/build-test"
ctest --output-on-failure -j2
