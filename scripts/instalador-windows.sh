#!/usr/bin/env bash
# The Windows installer and portable zip, from Debian, in one command:
# brings the cross toolchain (scripts/toolchain-windows.sh: once per
# machine, then in seconds), cross-builds the app for Windows and packages
# it (the instalador-windows workflow preset):
#   build-windows-app/paquete/vurez-ozeze-rud-<version>-windows-x64.exe
#   build-windows-app/paquete/vurez-ozeze-rud-<version>-windows-x64.zip
set -euo pipefail
RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$RAIZ/scripts/toolchain-windows.sh"
cd "$RAIZ"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset instalador-windows
ls -l build-windows-app/paquete/vurez-ozeze-rud-*-windows-x64.*
