# shellcheck shell=bash
# A private Wine for one run of Windows programs, so that nothing of it
# outlives the run or lands outside its folder:
#   - a 64-bit WINEPREFIX (and a HOME for Wine's user folders) in a
#     temporary folder, made now (10-15 s the first time in a folder);
#   - WINEDEBUG=-all, no Mono or Gecko asked for (mscoree, mshtml off);
#   - WINEPATH: Qt's DLLs with the MinGW runtime and zlib beside them, from
#     the toolchain's cache (scripts/cache-windows.sh says where);
#   - WINEQT_QPA_PLATFORM=offscreen unless set: Wine drops the Unix
#     variables named QT_* and passes WINEQT_* on under their QT_* names;
#     set it to "windows" (and DISPLAY) to show windows on an X server;
#   - WINEQT_FORCE_STDERR_LOGGING=1: Qt's messages and Qt Test's report on
#     the standard streams, not to the debugger, with no console window;
#   - when the run ends, its wineserver ends everything it runs
#     (`wineserver -k`), is waited for (`-w`), and the folder goes.
#
# Sourced: `source scripts/wine-env.sh` sets the environment in the shell
# and ends it all when that shell exits (chained before any EXIT trap it
# had). Executed:
#   wine-env.sh COMMAND [ARG...]      runs one command in a fresh private Wine
#   wine-env.sh --preparar DIR        makes the prefix in DIR (a CTest fixture's
#   wine-env.sh --terminar DIR        set-up), and ends and removes it
# The fixture's tests get the same variables from tests/windows/.

vurez_wine_variables() {  # DIR
    local cache
    cache=$(sh "$(dirname "${BASH_SOURCE[0]}")/cache-windows.sh")
    export WINEPREFIX="$1/prefijo"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Z: is the Unix root.
    local dlls="$cache/qt/bin"
    export WINEPATH="Z:${dlls//\//\\}"
    export WINEQT_QPA_PLATFORM=${WINEQT_QPA_PLATFORM:-offscreen}
    export WINEQT_FORCE_STDERR_LOGGING=1
    export HOME="$1/home"
    mkdir -p "$HOME"
}

vurez_wine_preparar() {  # DIR
    mkdir -p "$1" || return 1
    vurez_wine_variables "$1"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # No display while the prefix is made: no dialog can wait for one.
        DISPLAY="" wineboot --init > /dev/null 2>&1 || return 1
    fi
    wineserver -w
}

vurez_wine_terminar() {  # DIR
    local dir=$1
    WINEPREFIX="$dir/prefijo" wineserver -k 2>/dev/null
    WINEPREFIX="$dir/prefijo" wineserver -w 2>/dev/null
    rm -rf "$dir"
}

if [ "${BASH_SOURCE[0]}" != "$0" ]; then
    # Sourced.
    VUREZ_WINE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vurez-wine.XXXXXXXX")
    vurez_wine_preparar "$VUREZ_WINE_DIR" || echo "wine-env.sh: Wine could not make its prefix" >&2
    vurez_wine_trap_anterior=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT$//")
    # shellcheck disable=SC2064
    trap "vurez_wine_terminar '$VUREZ_WINE_DIR'; $vurez_wine_trap_anterior" EXIT
else
    set -u
    case "${1:-}" in
    --preparar)
        vurez_wine_terminar "$2"
        vurez_wine_preparar "$2"
        ;;
    --terminar)
        vurez_wine_terminar "$2"
        ;;
    "")
        echo "usage: wine-env.sh COMMAND [ARG...] | --preparar DIR | --terminar DIR" >&2
        exit 2
        ;;
    *)
        dir=$(mktemp -d "${TMPDIR:-/tmp}/vurez-wine.XXXXXXXX") || exit 90
        trap 'vurez_wine_terminar "$dir"' EXIT
        trap 'exit 130' INT TERM
        vurez_wine_preparar "$dir" || { echo "wine-env.sh: Wine could not make its prefix" >&2; exit 90; }
        "$@"
        ;;
    esac
fi
