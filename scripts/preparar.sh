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

# Installs the packages of the list that are missing, each apt of the
# machine through one lock (test.sh may be building the Windows toolchain in
# the background while another script installs). Options first:
#   --sin-recomendados   without the recommends (the MinGW -posix compilers:
#                        theirs would switch g++ to the win32 threads flavour)
# Returns 75 when Debian's archive cannot be reached, 1 on another failure.
preparar_paquetes() {
    local opciones=()
    [ "${1:-}" = --sin-recomendados ] && { opciones=(--no-install-recommends); shift; }
    local faltan=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            faltan+=("$p")
        fi
    done
    [ ${#faltan[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    local registro
    registro=$(mktemp)
    echo "Missing Debian packages: ${faltan[*]}"
    local codigo=0
    con_latido "Installing ${#faltan[@]} Debian packages" "about 2 min on a new machine" \
        _instalar_paquetes "$registro" "${opciones[@]}" -- "${faltan[@]}" || codigo=$?
    if [ $codigo -ne 0 ]; then
        tail -20 "$registro" >&2
        grep -qE "Could not resolve|Temporary failure resolving|Could not connect|Network is unreachable|Connection timed out|Connection refused|Unable to connect" "$registro" &&
            { echo "Debian's archive cannot be reached" >&2; codigo=75; }
        rm -f "$registro"
        return $codigo
    fi
    rm -f "$registro"
}

_instalar_paquetes() {  # log [apt option...] -- package...
    local registro=$1
    shift
    local opciones=()
    while [ "$1" != -- ]; do opciones+=("$1"); shift; done
    shift
    local apt=("${sudo[@]}" flock /tmp/vurez-apt.lock env DEBIAN_FRONTEND=noninteractive)
    # The indexes are brought up to date only when the install needs it.
    "${apt[@]}" apt-get install -y -q "${opciones[@]}" "$@" > "$registro" 2>&1 ||
        { "${apt[@]}" apt-get update -q && "${apt[@]}" apt-get install -y -q "${opciones[@]}" "$@"; } >> "$registro" 2>&1
}

# Runs a command that takes minutes, saying what it is before it starts and a
# line at least every minute while it runs, so that nobody watches a silent
# terminal. Usage: con_latido WHAT ESTIMATE COMMAND [ARG...]; its exit code
# is the command's.
con_latido() {
    local que=$1 estimado=$2
    shift 2
    echo "==> $que${estimado:+: $estimado}"
    local desde
    desde=$(date +%s)
    "$@" &
    local trabajo=$!
    (
        while sleep 60; do
            kill -0 "$trabajo" 2>/dev/null || exit 0
            printf '    ... %s: %s so far\n' "$que" "$(duracion $(($(date +%s) - desde)))"
        done
    ) &
    local latido=$!
    local codigo=0
    wait "$trabajo" || codigo=$?
    # (The heartbeat ends killed: not a failure of the caller's, under set -e.)
    kill "$latido" 2>/dev/null || true
    wait "$latido" 2>/dev/null || true
    local como="done"
    [ $codigo -eq 0 ] || como="FAILED ($codigo)"
    echo "    $que: $como in $(duracion $(($(date +%s) - desde)))"
    return $codigo
}

duracion() {  # seconds -> "4 min 05 s"
    if [ "$1" -ge 60 ]; then printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi
}
