#!/bin/sh
# Where the Windows toolchain lives: the one rule, read by
# scripts/toolchain-windows.sh (which fills it), scripts/wine-env.sh (which
# takes Qt's DLLs from it), test.sh, and cmake/windows-mingw64.cmake (which
# builds against it); printed on standard output.
#   $VUREZ_WINDOWS_CACHE                    when set and not empty
#   /var/cache/vurez-windows                as root (CI, a build machine)
#   ${XDG_CACHE_HOME:-~/.cache}/vurez-windows  any other user
# The toolchain is whole there when the file `listo` exists (the script
# writes it last, after every part).
#
# Sourced by a shell script, it defines `cache_windows` and prints nothing.
cache_windows() {
    if [ -n "${VUREZ_WINDOWS_CACHE:-}" ]; then
        printf '%s\n' "$VUREZ_WINDOWS_CACHE"
    elif [ "$(id -u)" -eq 0 ]; then
        printf '%s\n' /var/cache/vurez-windows
    else
        printf '%s\n' "${XDG_CACHE_HOME:-$HOME/.cache}/vurez-windows"
    fi
}

case "$0" in
*cache-windows.sh) cache_windows ;;
esac
