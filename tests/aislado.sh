#!/usr/bin/env bash
# Runs one test program in a world of its own, the way CTest starts every
# test of the suite:
#
#  - a private home, XDG folders, runtime folder and TMPDIR, all inside one
#    temporary folder that goes when the test ends, so nothing the test or
#    what it starts writes lands outside it;
#  - no session bus (DBUS_SESSION_BUS_ADDRESS=disabled:), so nothing starts
#    one behind the test's back (libdbus autolaunches a bus with dbus-x11
#    installed and a display set); a test that wants a bus starts its own,
#    with dbus-run-session;
#  - only the variables the suite sets or needs from outside: a desktop's
#    own settings (DISPLAY, XDG_CURRENT_DESKTOP, QT_QPA_PLATFORMTHEME...)
#    stay out;
#  - afterwards, anything the test started that is still running fails the
#    test, and is ended.
#
# Usage: aislado.sh PROGRAM [ARGUMENT...]
set -u

raiz=$(mktemp -d "${TMPDIR:-/tmp}/vurez-prueba.XXXXXXXX") || exit 90
chmod 700 "$raiz"
for d in home home/.config home/.local/share home/.local/state home/.cache tmp run; do
    mkdir -p "$raiz/$d" || exit 90
done
chmod 700 "$raiz/run"

# What is passed on from outside: the search path, the language, the
# sanitizers' and the suite's own settings.
entorno=()
for v in PATH LANG LC_ALL LC_CTYPE TZ TERM QT_QPA_PLATFORM QT_LOGGING_RULES \
         ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS ${!VUREZ_*}; do
    [ -n "${!v+x}" ] && entorno+=("$v=${!v}")
done

env -i "${entorno[@]}" \
    HOME="$raiz/home" \
    XDG_CONFIG_HOME="$raiz/home/.config" \
    XDG_DATA_HOME="$raiz/home/.local/share" \
    XDG_STATE_HOME="$raiz/home/.local/state" \
    XDG_CACHE_HOME="$raiz/home/.cache" \
    XDG_RUNTIME_DIR="$raiz/run" \
    TMPDIR="$raiz/tmp" \
    DBUS_SESSION_BUS_ADDRESS=disabled: \
    VUREZ_SIN_ACTUALIZAR=1 \
    VUREZ_AISLADO="$raiz" \
    "$@"
codigo=$?

# Whatever still carries this test's mark outlived it.
quedan=""
for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "VUREZ_AISLADO=$raiz"; then
        quedan="$quedan ${p#/proc/}"
    fi
done
if [ -n "$quedan" ]; then
    echo "aislado.sh: these processes outlived the test:" >&2
    for p in $quedan; do
        printf '  %s %s\n' "$p" "$({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null)" >&2
        kill -9 "$p" 2>/dev/null
    done
    [ "$codigo" -eq 0 ] && codigo=1
fi

rm -rf "$raiz" 2>/dev/null || { chmod -R u+rwX "$raiz" 2>/dev/null; rm -rf "$raiz"; }
exit "$codigo"
