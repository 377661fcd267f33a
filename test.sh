#!/usr/bin/env bash
# Installs the Debian packages that are missing, then runs the test stages,
# each a CMake workflow preset (configure, build, test; CMakePresets.json):
#   normal  the whole suite as built for use, the package included
#   asan    the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan    the tests with work on other threads (label segundo_plano)
#           under ThreadSanitizer
#   fuzz    each libFuzzer target of fuzz/ for a bounded time, as tests
# A failed stage does not stop the later ones; the script exits non-zero
# when any failed.
#
# VUREZ_ETAPAS="normal asan tsan fuzz"   the stages to run (all by default)
# VUREZ_FUZZ_SEGUNDOS=60                 fuzzing time per target
set -uo pipefail
source "$(dirname "$0")/scripts/preparar.sh"
preparar_paquetes "${PAQUETES_APP[@]}" "${PAQUETES_PRUEBAS[@]}" || exit 1
cd "$RAIZ"

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# ThreadSanitizer's fixed memory layout does not fit beside a heavily
# randomised one (vm.mmap_rnd_bits above 28 on recent kernels): its stage
# runs with address space randomisation off, and lowers the bits when it may.
sin_aslr() {
    local bits
    bits=$(sysctl -n vm.mmap_rnd_bits 2>/dev/null || echo 0)
    if [ "$bits" -gt 28 ] && [ "$(id -u)" -eq 0 ]; then
        sysctl -w vm.mmap_rnd_bits=28 >/dev/null 2>&1 && echo "vm.mmap_rnd_bits lowered to 28 for ThreadSanitizer."
    fi
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        setarch "$(uname -m)" -R "$@"
    else
        "$@"
    fi
}

fallidas=()
inicio=$SECONDS
for etapa in ${VUREZ_ETAPAS:-normal asan tsan fuzz}; do
    echo
    echo "== stage $etapa"
    desde=$SECONDS
    if [ "$etapa" = tsan ]; then
        sin_aslr cmake --workflow --preset tsan
    else
        cmake --workflow --preset "$etapa"
    fi
    codigo=$?
    echo "== stage $etapa: $([ $codigo -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - desde)) s"
    [ $codigo -eq 0 ] || fallidas+=("$etapa")
done

echo
echo "== $((SECONDS - inicio)) s; failed stages: ${fallidas[*]:-none}"
[ ${#fallidas[@]} -eq 0 ]
