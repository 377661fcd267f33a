# shellcheck shell=bash disable=SC2034
# Shared set-up of run.sh and test.sh: installs the Debian packages that are
# missing and configures and builds the project in the given folder.
# Usage: preparar_paquetes PAQUETE...; compilar CARPETA TIPO [OPCIONES CMAKE...]
#        compilar_objetivo CARPETA TIPO OBJETIVO [OPCIONES CMAKE...]

RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# libarchive unpacks the Deno release and gpgv checks yt-dlp's signature
# when the app fetches its own engine; Debian's yt-dlp is the fallback.
PAQUETES_APP=(
    qt6-base-dev qt6-qpa-plugins cmake g++ make libarchive-dev gpgv
    yt-dlp ffmpeg python3 xdg-utils
    fonts-noto-color-emoji fonts-liberation2
)

# What test.sh needs on top: clang with libFuzzer and its sanitizer runtimes
# for the fuzz targets, llvm-symbolizer for readable reports. g++ brings the
# AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer runtimes.
# Xvfb, xdotool and the xcb headers let the hostile-engine and closing tests
# drive the real window on a display of their own and close it the way a
# window manager does.
# The desktop packages every GNOME or KDE machine has (a session bus started
# on demand, the accessibility bus, the GTK platform theme) are installed
# too, so that every run proves the suite on a machine set up like a user's;
# python3-pyatspi reads the window the way a screen reader does; gpg reads
# the fingerprint of the signing key the app ships.
PAQUETES_PRUEBAS=(
    clang libclang-rt-14-dev llvm
    xvfb xauth xdotool libxcb1-dev
    dbus-x11 at-spi2-core qt6-gtk-platformtheme python3-pyatspi
    gnupg
)

preparar_paquetes() {
    local faltan=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            faltan+=("$p")
        fi
    done
    [ ${#faltan[@]} -eq 0 ] && return 0
    echo "Instalando: ${faltan[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${faltan[@]}"
}

compilar() {
    local carpeta="$1" tipo="$2"
    shift 2
    cmake -S "$RAIZ" -B "$carpeta" -DCMAKE_BUILD_TYPE="$tipo" "$@" >/dev/null
    cmake --build "$carpeta" -j"$(nproc)"
}

# Like compilar, but builds only OBJETIVO (and what it depends on).
compilar_objetivo() {
    local carpeta="$1" tipo="$2" objetivo="$3"
    shift 3
    cmake -S "$RAIZ" -B "$carpeta" -DCMAKE_BUILD_TYPE="$tipo" "$@" >/dev/null
    cmake --build "$carpeta" -j"$(nproc)" --target "$objetivo"
}
