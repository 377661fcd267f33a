#!/usr/bin/env bash
# Installs the Debian packages that are missing, then runs the test stages,
# each configured, built and tested from its CMake presets
# (CMakePresets.json; `cmake --workflow --preset <stage>` does one by hand):
#   normal  the whole suite as built for use, the package included
#   asan    the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   fuzz    each libFuzzer target of fuzz/ for a bounded time, as tests
#   windows the app cross-built for Windows (scripts/toolchain-windows.sh
#           brings the toolchain first, once per machine, into a cache
#           outside the build folders), the rules', engine's and window's
#           tests under Wine in one prefix made for the stage, and the
#           installer installed, started and uninstalled there. When the
#           toolchain is not cached and Debian's archive cannot be reached
#           (a CI runner without network), the stage is reported as skipped,
#           with the reason, and does not fail the run; any other failure of
#           the toolchain, the build or the tests fails it.
#           VUREZ_WINDOWS=obligatorio makes a toolchain that cannot be
#           brought a failure too.
# A failed stage does not stop the later ones; the script exits non-zero
# when any failed.
#
# While a stage's tests run, the next stage builds in the background at the
# lowest CPU and I/O priority: the tests mostly wait on the programs and
# timers they start, so the build takes the idle CPU and the tests keep the
# machine whenever they want it. The stage's own build step then only
# finishes what is left, with its messages as usual.
#
# VUREZ_ETAPAS="normal asan fuzz windows"  the stages to run (all by default)
# VUREZ_FUZZ_SEGUNDOS=60                 fuzzing time per target
set -uo pipefail
source "$(dirname "$0")/scripts/preparar.sh"
preparar_paquetes "${PAQUETES_APP[@]}" "${PAQUETES_PRUEBAS[@]}" || exit 1
cd "$RAIZ"

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

read -r -a etapas <<< "${VUREZ_ETAPAS:-normal asan fuzz windows}"
fallidas=()
saltadas=()
# The background build of the next stage, while it runs. It leads a session
# of its own (setsid), so that ending it ends its compilers too.
anticipada=""
terminar() {
    if [ -n "$anticipada" ]; then
        kill -- -"$anticipada" 2>/dev/null
        wait "$anticipada" 2>/dev/null
    fi
}
trap terminar EXIT
trap 'exit 130' INT TERM

inicio=$SECONDS
for i in "${!etapas[@]}"; do
    etapa=${etapas[$i]}
    echo
    echo "== stage $etapa"
    desde=$SECONDS
    if [ -n "$anticipada" ]; then
        # Its outcome does not matter: the build below tells.
        wait "$anticipada"
        anticipada=""
        echo "(built in the background during the previous stage's tests)"
    fi
    preparada=0
    [ "$etapa" = windows ] && { "$RAIZ/scripts/toolchain-windows.sh" || preparada=$?; }
    # 75: the toolchain is not cached and Debian's archive cannot be reached.
    if [ $preparada -eq 75 ] && [ "${VUREZ_WINDOWS:-}" != obligatorio ]; then
        echo "== stage $etapa: SKIPPED: its toolchain is not cached and Debian's archive cannot be reached" \
             "(VUREZ_WINDOWS=obligatorio makes this a failure)"
        saltadas+=("$etapa")
        continue
    fi
    [ $preparada -eq 0 ] && cmake --preset "$etapa" && cmake --build --preset "$etapa"
    codigo=$?
    siguiente=${etapas[$((i + 1))]:-}
    if [ -n "$siguiente" ]; then
        setsid nice -n 19 ionice -c 3 -t \
            bash -c 'cmake --preset "$1" && cmake --build --preset "$1"' _ "$siguiente" \
            > /dev/null 2>&1 &
        anticipada=$!
    fi
    if [ $codigo -eq 0 ]; then
        ctest --preset "$etapa"
        codigo=$?
    fi
    # Nothing of the stage's Wine outlives it, whatever its tests did.
    if [ "$etapa" = windows ] && [ -d build-windows/wine/prefijo ]; then
        WINEPREFIX="$RAIZ/build-windows/wine/prefijo" wineserver -k 2>/dev/null
        WINEPREFIX="$RAIZ/build-windows/wine/prefijo" wineserver -w 2>/dev/null
    fi
    echo "== stage $etapa: $([ $codigo -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - desde)) s"
    [ $codigo -eq 0 ] || fallidas+=("$etapa")
done

echo
echo "== $((SECONDS - inicio)) s; failed stages: ${fallidas[*]:-none}${saltadas[*]:+; skipped: ${saltadas[*]}}"
[ ${#fallidas[@]} -eq 0 ]
