#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest,
# in four stages:
#   normal  the suite as built for use (RelWithDebInfo), in build-test
#   asan    the suite again under AddressSanitizer + UndefinedBehaviorSanitizer
#           (LeakSanitizer included), in build-asan
#   tsan    the tests labelled segundo_plano (they start background work)
#           under ThreadSanitizer, in build-tsan
#   fuzz    each libFuzzer target of fuzz/ for a bounded time, in build-fuzz
# Any sanitizer report, fuzz crash or property violation fails its stage. A
# failed stage does not stop the later ones; the script exits non-zero when
# any failed.
#
# VUREZ_ETAPAS="normal asan tsan fuzz"  stages to run (all by default)
# VUREZ_FUZZ_SEGUNDOS=60                fuzzing time per target
set -uo pipefail
source "$(dirname "$0")/scripts/preparar.sh"

ETAPAS=${VUREZ_ETAPAS:-normal asan tsan fuzz}
FUZZ_SEGUNDOS=${VUREZ_FUZZ_SEGUNDOS:-60}
SANITIZERS="$RAIZ/tests/sanitizers"
# Sanitizer builds: optimised enough to run the suite quickly, with asserts,
# and line tables for the reports.
OPCIONES_SANITIZER=(-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1")

pasadas=()
fallidas=()
# Tests (and fuzz targets) passed and failed over all the stages.
PRUEBAS_BIEN=0
PRUEBAS_MAL=0
REGISTRO_CTEST=$(mktemp)
trap 'rm -f "$REGISTRO_CTEST"' EXIT

# Runs a ctest command line, showing its output, and adds its counts to the
# totals.
ctest_contado() {
    "$@" 2>&1 | tee "$REGISTRO_CTEST"
    local codigo=${PIPESTATUS[0]} linea total mal
    linea=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$REGISTRO_CTEST" | tail -1)
    if [ -n "$linea" ]; then
        mal=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$linea")
        total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$linea")
        PRUEBAS_BIEN=$((PRUEBAS_BIEN + total - mal))
        PRUEBAS_MAL=$((PRUEBAS_MAL + mal))
    elif [ "$codigo" -ne 0 ]; then
        PRUEBAS_MAL=$((PRUEBAS_MAL + 1))
    fi
    return "$codigo"
}

cabecera() {
    echo
    echo "======================================================================"
    echo "== $*"
    echo "======================================================================"
}

resultado() {
    local etapa="$1" codigo="$2"
    if [ "$codigo" -eq 0 ]; then
        pasadas+=("$etapa")
        echo "== etapa $etapa: bien"
    else
        fallidas+=("$etapa")
        echo "== etapa $etapa: FALLO"
    fi
}

quiere() {
    [[ " $ETAPAS " == *" $1 "* ]]
}

etapa_normal() {
    cabecera "normal: la suite completa (RelWithDebInfo)"
    if ! compilar "$RAIZ/build-test" RelWithDebInfo; then
        echo "La compilación falló." >&2
        return 2
    fi
    ctest_contado ctest --test-dir "$RAIZ/build-test" --output-on-failure -j2
}

etapa_asan() {
    cabecera "asan: la suite completa con AddressSanitizer + UndefinedBehaviorSanitizer"
    compilar_objetivo "$RAIZ/build-asan" Debug vurez_pruebas \
        -DVUREZ_SANITIZE=address,undefined "${OPCIONES_SANITIZER[@]}" || return 1
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
    LSAN_OPTIONS="suppressions=$SANITIZERS/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest_contado ctest --test-dir "$RAIZ/build-asan" --output-on-failure -j2
}

# Runs its arguments with address space randomisation off when this kernel
# lets us: ThreadSanitizer's fixed memory layout may not fit beside a heavily
# randomised one (vm.mmap_rnd_bits above 28 on recent kernels).
SIN_ASLR=()
preparar_sin_aslr() {
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        SIN_ASLR=(setarch "$(uname -m)" -R)
    fi
}

# Starts one ThreadSanitizer binary; when TSan cannot set up its memory
# ("unexpected memory mapping") lowers vm.mmap_rnd_bits if allowed to, else
# explains what is wrong. Reports of the binary itself are left to ctest.
comprobar_tsan() {
    local binario="$1" salida
    probar() {
        salida=$(QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="exitcode=0" \
                 "${SIN_ASLR[@]}" "$binario" -functions 2>&1 >/dev/null)
        ! grep -q "FATAL: ThreadSanitizer" <<<"$salida"
    }
    probar && return 0
    if grep -q "unexpected memory mapping" <<<"$salida" && [ "$(id -u)" -eq 0 ] \
        && sysctl -w vm.mmap_rnd_bits=28 >/dev/null 2>&1; then
        echo "vm.mmap_rnd_bits bajado a 28 para ThreadSanitizer."
        probar && return 0
    fi
    echo "$salida" | tail -20
    echo "ThreadSanitizer no arranca aquí (vm.mmap_rnd_bits=$(sysctl -n vm.mmap_rnd_bits 2>/dev/null);" \
         "pruebe: sysctl -w vm.mmap_rnd_bits=28)." >&2
    return 1
}

etapa_tsan() {
    cabecera "tsan: las pruebas con trabajo en segundo plano (etiqueta segundo_plano) con ThreadSanitizer"
    compilar_objetivo "$RAIZ/build-tsan" Debug vurez_pruebas_segundo_plano \
        -DVUREZ_SANITIZE=thread "${OPCIONES_SANITIZER[@]}" || return 1
    preparar_sin_aslr
    local primera
    primera=$(cd "$RAIZ/build-tsan" && ctest -N -L segundo_plano | sed -n 's/^ *Test *#[0-9]*: //p' | head -1)
    if [ -z "$primera" ]; then
        echo "Ninguna prueba lleva la etiqueta segundo_plano." >&2
        return 1
    fi
    comprobar_tsan "$RAIZ/build-tsan/tests/$primera" || return 1
    TSAN_OPTIONS="suppressions=$SANITIZERS/tsan.supp:second_deadlock_stack=1:history_size=4" \
        ctest_contado "${SIN_ASLR[@]}" ctest --test-dir "$RAIZ/build-tsan" --output-on-failure \
        -j2 -L segundo_plano
}

etapa_fuzz() {
    cabecera "fuzz: cada objetivo de libFuzzer durante ${FUZZ_SEGUNDOS} s"
    local carpeta="$RAIZ/build-fuzz"
    CXX=clang++ cmake -S "$RAIZ/fuzz" -B "$carpeta" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null \
        && cmake --build "$carpeta" -j"$(nproc)" || return 1

    # The two targets run side by side, one per core.
    local objetivos=(respuesta nombres) o
    local -A pid
    for o in "${objetivos[@]}"; do
        local semillas="$RAIZ/fuzz/semillas/$o" corpus="$carpeta/corpus/$o"
        local artefactos="$carpeta/artefactos/$o/"
        mkdir -p "$corpus" "$artefactos"
        local extra=()
        [ -f "$RAIZ/fuzz/$o.dict" ] && extra+=("-dict=$RAIZ/fuzz/$o.dict")
        ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "$carpeta/fuzz_$o" -max_total_time="$FUZZ_SEGUNDOS" -timeout=20 -rss_limit_mb=2560 \
            -print_final_stats=1 -artifact_prefix="$artefactos" "${extra[@]}" \
            "$corpus" "$semillas" >"$carpeta/fuzz_$o.log" 2>&1 &
        pid[$o]=$!
    done
    local fallos=0 codigo
    for o in "${objetivos[@]}"; do
        wait "${pid[$o]}"
        codigo=$?
        if [ "$codigo" -eq 0 ]; then
            echo "fuzz_$o: bien, $(sed -n 's/^stat::number_of_executed_units: *//p' "$carpeta/fuzz_$o.log") entradas probadas"
        else
            fallos=$((fallos + 1))
            echo "fuzz_$o: FALLO (código $codigo); entrada que lo provoca en ${carpeta}/artefactos/$o/"
            grep -v -e '^#[0-9]' "$carpeta/fuzz_$o.log" | tail -60
        fi
    done
    echo "${#objetivos[@]} objetivos: $(( ${#objetivos[@]} - fallos )) bien, $fallos con fallo"
    PRUEBAS_BIEN=$((PRUEBAS_BIEN + ${#objetivos[@]} - fallos))
    PRUEBAS_MAL=$((PRUEBAS_MAL + fallos))
    [ "$fallos" -eq 0 ]
}

preparar_paquetes "${PAQUETES_APP[@]}" "${PAQUETES_PRUEBAS[@]}" || exit 1

inicio=$SECONDS
for etapa in normal asan tsan fuzz; do
    quiere "$etapa" || continue
    desde=$SECONDS
    "etapa_$etapa"
    codigo=$?
    echo "== $etapa: $((SECONDS - desde)) s"
    resultado "$etapa" "$codigo"
    # Without a build of the plain suite the other stages have nothing to say.
    if [ "$etapa" = normal ] && [ "$codigo" -eq 2 ]; then
        break
    fi
done

cabecera "resumen ($((SECONDS - inicio)) s)"
for e in "${pasadas[@]}"; do echo "bien:  $e"; done
for e in "${fallidas[@]}"; do echo "FALLO: $e"; done
echo "etapas: ${#pasadas[@]} bien, ${#fallidas[@]} con fallo"
# Each stage's tests counted once per stage they ran in.
echo "total: $PRUEBAS_BIEN passed, $PRUEBAS_MAL failed"
[ "${#fallidas[@]}" -eq 0 ]
