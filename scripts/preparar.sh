# shellcheck shell=bash disable=SC2034
# Shared set-up of run.sh and test.sh: installs the Debian packages that are
# missing. Usage: preparar_paquetes PACKAGE...

RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# To build and run the app: Qt, CMake, the compiler; libarchive unpacks the
# Deno release and gpgv checks yt-dlp's signature when the app fetches its
# own engine; Debian's yt-dlp is the fallback engine, FFmpeg converts and
# makes the cover, TagLib (found with pkg-config) writes the MP3's tags.
PAQUETES_APP=(
    qt6-base-dev qt6-qpa-plugins cmake g++ make libarchive-dev gpgv
    libtag1-dev pkg-config
    yt-dlp ffmpeg python3 xdg-utils
    fonts-noto-color-emoji fonts-liberation2
)

# What test.sh needs on top:
#  - clang with libFuzzer and its sanitizer runtimes for the fuzz targets,
#    llvm-symbolizer for readable reports (g++ brings the AddressSanitizer
#    and UndefinedBehaviorSanitizer runtimes);
#  - Xvfb, xdotool and the xcb headers, to drive the real window on a
#    display of its own and close it the way a window manager does;
#  - the desktop packages every GNOME or KDE machine has (a session bus
#    started on demand, the accessibility bus, the GTK platform theme), so
#    that every run proves the suite on a machine set up like a user's, and
#    python3-pyatspi, to read the window the way a screen reader does;
#  - gpg, to read the fingerprint of the signing key the app ships;
#  - the Debian packaging tools, to build, check and unpack the .deb.
PAQUETES_PRUEBAS=(
    clang libclang-rt-14-dev llvm
    xvfb xauth xdotool libxcb1-dev
    dbus-x11 at-spi2-core qt6-gtk-platformtheme python3-pyatspi
    gnupg
    dpkg-dev lintian desktop-file-utils appstream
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
    echo "Installing: ${faltan[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${faltan[@]}"
}
