#!/usr/bin/env bash
# Installs the Debian packages that are missing, then runs the test stages,
# each a CMake workflow preset (configure, build, test; CMakePresets.json):
#   normal  the whole suite as built for use, the package included
#   asan    the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   fuzz    each libFuzzer target of fuzz/ for a bounded time, as tests
# A failed stage does not stop the later ones; the script exits non-zero
# when any failed.
#
# VUREZ_ETAPAS="normal asan fuzz"       the stages to run (all by default)
# VUREZ_FUZZ_SEGUNDOS=60                 fuzzing time per target
set -uo pipefail
source "$(dirname "$0")/scripts/preparar.sh"
preparar_paquetes "${PAQUETES_APP[@]}" "${PAQUETES_PRUEBAS[@]}" || exit 1
cd "$RAIZ"

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

fallidas=()
inicio=$SECONDS
for etapa in ${VUREZ_ETAPAS:-normal asan fuzz}; do
    echo
    echo "== stage $etapa"
    desde=$SECONDS
    cmake --workflow --preset "$etapa"
    codigo=$?
    echo "== stage $etapa: $([ $codigo -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - desde)) s"
    [ $codigo -eq 0 ] || fallidas+=("$etapa")
done

echo
echo "== $((SECONDS - inicio)) s; failed stages: ${fallidas[*]:-none}"
[ ${#fallidas[@]} -eq 0 ]
