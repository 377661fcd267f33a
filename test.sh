#!/usr/bin/env bash
# Installs the Debian packages that are missing, then runs the test stages,
# each configured, built and tested from its CMake presets
# (CMakePresets.json; `cmake --workflow --preset <stage>` does one by hand):
#   normal  the whole suite as built for use, the package included
#   asan    the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   fuzz    each libFuzzer target of fuzz/ for a bounded time, as tests
#   windows the app cross-built for Windows, the rules', engine's and
#           window's tests under Wine in one prefix made for the stage, and
#           the installer installed, started and uninstalled there. Its
#           toolchain (scripts/toolchain-windows.sh) is built once per
#           machine into a cache outside the build folders
#           (scripts/cache-windows.sh says where). When it is not there
#           yet, it is built in the background, at the lowest priority, while
#           the Linux stages run, and the stage waits for what is left. When
#           it cannot be built because Debian's archive cannot be reached (a
#           CI runner without network), the stage is reported as skipped,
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
# finishes what is left, with its messages as usual. The windows stage is
# built ahead only once its toolchain is whole.
#
# VUREZ_ETAPAS="normal asan fuzz windows"  the stages to run (all by default)
# VUREZ_FUZZ_SEGUNDOS=60                 fuzzing time per target
set -uo pipefail
comienzo=$SECONDS
source "$(dirname "$0")/scripts/preparar.sh"
source "$RAIZ/scripts/cache-windows.sh"
cd "$RAIZ" || exit 1

read -r -a etapas <<< "${VUREZ_ETAPAS:-normal asan fuzz windows}"
con_windows=0
for etapa in "${etapas[@]}"; do [ "$etapa" = windows ] && con_windows=1; done
CACHE_WINDOWS=$(cache_windows)
toolchain_listo() { [ -f "$CACHE_WINDOWS/listo" ]; }

# What this run will do, and about how long it takes on two cores.
echo "== test.sh: stages ${etapas[*]}"
primera=0
[ -d build-normal ] || primera=1
if [ $con_windows -eq 1 ] && ! toolchain_listo; then
    echo "   The Windows toolchain is not in $CACHE_WINDOWS yet: it is built once per machine, in the"
    echo "   background while the Linux stages run (about 25 min of two cores with the prebuilt Qt"
    echo "   of ../shared/toolchains/, about 75 without it). This first run takes about 30 min in all."
elif [ $primera -eq 1 ]; then
    echo "   First run in this folder: about 15 min on two cores (the Linux stages about 10 of it)."
else
    echo "   About 15 min on two cores; less when little has changed since the last run."
fi

preparar_paquetes "${PAQUETES_APP[@]}" "${PAQUETES_PRUEBAS[@]}" || exit 1
resumen=("packages ready in $(duracion $((SECONDS - comienzo)))")

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

fallidas=()
saltadas=()
# The background build of the next stage, and of the Windows toolchain,
# while they run. Each leads a session of its own (setsid), so that ending it
# ends its compilers too.
anticipada=""
toolchain=""
REGISTRO_TOOLCHAIN=$RAIZ/build-windows-toolchain.log
terminar() {
    local pid
    for pid in $anticipada $toolchain; do
        kill -- -"$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap terminar EXIT
trap 'exit 130' INT TERM

if [ $con_windows -eq 1 ] && ! toolchain_listo; then
    echo "==> The Windows toolchain: building in the background, at the lowest priority (its log: $REGISTRO_TOOLCHAIN)"
    setsid nice -n 19 ionice -c 3 "$RAIZ/scripts/toolchain-windows.sh" > "$REGISTRO_TOOLCHAIN" 2>&1 &
    toolchain=$!
fi

# Waits for the background toolchain, a line every minute with the part it
# is on; its exit code is the script's.
esperar_toolchain() {
    local desde codigo=0 siguiente
    desde=$(date +%s)
    siguiente=$((desde + 60))
    echo "==> Waiting for the Windows toolchain, building in the background since the start"
    while kill -0 "$toolchain" 2>/dev/null; do
        sleep 5
        if [ "$(date +%s)" -ge $siguiente ]; then
            siguiente=$((siguiente + 60))
            printf '    ... %s waited; now: %s\n' "$(duracion $(($(date +%s) - desde)))" \
                "$(grep '^==> ' "$REGISTRO_TOOLCHAIN" | tail -1 | cut -c5-)"
        fi
    done
    wait "$toolchain" || codigo=$?
    toolchain=""
    grep -E '^==> |^    [^.].* in ' "$REGISTRO_TOOLCHAIN" | sed 's/^/    | /'
    return $codigo
}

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
    if [ "$etapa" = windows ]; then
        if [ -n "$toolchain" ]; then
            esperar_toolchain || preparada=$?
            [ $preparada -ne 0 ] && [ $preparada -ne 75 ] && tail -40 "$REGISTRO_TOOLCHAIN"
        fi
        # Also when it was whole: it checks its parts in a second, and
        # brings back a package that went missing.
        [ $preparada -eq 0 ] && { "$RAIZ/scripts/toolchain-windows.sh" || preparada=$?; }
    fi
    # 75: the toolchain is not cached and Debian's archive cannot be reached.
    if [ $preparada -eq 75 ] && [ "${VUREZ_WINDOWS:-}" != obligatorio ]; then
        echo "== stage $etapa: SKIPPED: its toolchain is not cached and Debian's archive cannot be reached" \
             "(VUREZ_WINDOWS=obligatorio makes this a failure)"
        saltadas+=("$etapa")
        resumen+=("$etapa skipped")
        continue
    fi
    # A build folder configured against another toolchain cache, or before
    # the toolchain was whole, is configured afresh.
    fresco=()
    if [ "$etapa" = windows ] && [ -f build-windows/CMakeCache.txt ] &&
       ! grep -qxF "VUREZ_WINDOWS_CACHE_USADA:INTERNAL=$CACHE_WINDOWS" build-windows/CMakeCache.txt; then
        fresco=(--fresh)
    fi
    [ $preparada -eq 0 ] && cmake --preset "$etapa" "${fresco[@]}" && cmake --build --preset "$etapa"
    codigo=$?
    siguiente=${etapas[$((i + 1))]:-}
    # The next stage is built ahead only when what it builds with is here.
    if [ -n "$siguiente" ] && { [ "$siguiente" != windows ] ||
           { { [ -z "$toolchain" ] || ! kill -0 "$toolchain" 2>/dev/null; } && toolchain_listo; }; }; then
        # shellcheck disable=SC2016 # the inner shell's arguments.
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
    estado=$([ $codigo -eq 0 ] && echo passed || echo FAILED)
    echo "== stage $etapa: $estado in $(duracion $((SECONDS - desde)))"
    resumen+=("$etapa $estado in $(duracion $((SECONDS - desde)))")
    [ $codigo -eq 0 ] || fallidas+=("$etapa")
done

echo
echo "== test.sh: $(duracion $((SECONDS - comienzo))) in all"
for linea in "${resumen[@]}"; do echo "   $linea"; done
echo "   failed stages: ${fallidas[*]:-none}${saltadas[*]:+; skipped: ${saltadas[*]}}"
[ ${#fallidas[@]} -eq 0 ]
