#!/usr/bin/env bash
# Brings the whole cross toolchain of the Windows build, once per machine:
#   - Debian's MinGW-w64 (the posix threads flavour), its zlib, Wine,
#     Debian's own Qt host tools (moc, rcc, uic run on Linux) and NSIS;
#   - Qt 6.4.2 for Windows as DLLs (Qt is LGPL: the app links it
#     dynamically), unpacked from the prebuilt copy of the toolchains folder
#     beside the repository when it is there, else built from Debian's
#     qt6-base source (about fifty minutes of two cores);
#   - TagLib and libarchive, static, cross-built from Debian's own source
#     packages (the versions, with the patches, Debian ships).
# What it builds goes into a cache outside every build folder, read by
# cmake/windows-mingw64.cmake (the windows preset):
#   VUREZ_WINDOWS_CACHE   default /var/cache/vurez-windows as root, else
#                         ${XDG_CACHE_HOME:-~/.cache}/vurez-windows
#   VUREZ_QT_WINDOWS_TAR  the prebuilt Qt (default: the toolchains folder
#                         beside the repository, ../shared/toolchains/)
# Each part is kept with a stamp naming what it was built from; a second run
# finds them all and ends in seconds. The build time of each part is
# appended to tiempos.txt in the cache.
#   VUREZ_DEBIAN_MIRROR   Debian's archive for the sources (default
#                         http://deb.debian.org)
# Exit code 75 when what is missing cannot be brought because Debian's
# archive cannot be reached (no network, and not in the cache); any other
# failure is 1.
set -euo pipefail

RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${VUREZ_WINDOWS_CACHE:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        VUREZ_WINDOWS_CACHE=/var/cache/vurez-windows
    else
        VUREZ_WINDOWS_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/vurez-windows
    fi
fi
export VUREZ_WINDOWS_CACHE
CACHE=$VUREZ_WINDOWS_CACHE
QT_TAR=${VUREZ_QT_WINDOWS_TAR:-$RAIZ/../shared/toolchains/qt6.4.2-mingw64-dlls.tar.xz}
TOOLCHAIN=$RAIZ/cmake/windows-mingw64.cmake
mkdir -p "$CACHE"
# One run at a time on a cache.
exec 9> "$CACHE/.bloqueo"
flock 9

# The packages: the -posix compilers without the recommends (they would
# switch x86_64-w64-mingw32-g++ to the win32 threads flavour); Wine runs the
# tests (only 64-bit programs: no i386 multiarch here); dpkg-dev unpacks the
# source packages with Debian's patches; Debian's TagLib takes its UTF-8
# code from libutfcpp-dev (headers only) in place of the copy upstream ships;
# nsis makes the installer (CPack's NSIS generator); Xvfb and xdotool show
# the installed app's window under Wine (the windows stage's check).
PAQUETES=(
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64
    qt6-base-dev qt6-base-dev-tools
    cmake ninja-build dpkg-dev xz-utils
    libutfcpp-dev
    nsis xvfb xdotool
)

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# Every apt of the machine goes through one lock, never two at once.
apt_bloqueado() {
    "${sudo[@]}" flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive "$@"
}

anotar() {  # part, seconds, what
    printf '%s\t%s\t%4d s\t%s\n' "$(date -u +%FT%TZ)" "$1" "$2" "$3" >> "$CACHE/tiempos.txt"
    printf '%-12s %4d s  %s\n' "$1" "$2" "$3" >&2
}

# Ends the run with 75 when an apt's log `$1` says Debian's archive could
# not be reached.
sin_archivo() {
    if grep -qE "Could not resolve|Temporary failure resolving|Could not connect|Network is unreachable|Connection timed out|Connection refused|Unable to connect" "$1"; then
        echo "Debian's archive cannot be reached, and the toolchain is not in $CACHE" >&2
        exit 75
    fi
}

faltan=()
for p in "${PAQUETES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if [ ${#faltan[@]} -gt 0 ]; then
    desde=$SECONDS
    echo "Installing: ${faltan[*]}"
    registro=$(mktemp)
    { apt_bloqueado apt-get install -y -q --no-install-recommends "${faltan[@]}" ||
        { apt_bloqueado apt-get update -q && apt_bloqueado apt-get install -y -q --no-install-recommends "${faltan[@]}"; }
    } 2>&1 | tee "$registro" || { sin_archivo "$registro"; rm -f "$registro"; exit 1; }
    rm -f "$registro"
    anotar paquetes $((SECONDS - desde)) "${faltan[*]}"
fi

# The MinGW runtime the Qt DLLs link, shipped beside them.
GCC_DLLS=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
RUNTIME=("$GCC_DLLS/libstdc++-6.dll" "$GCC_DLLS/libgcc_s_seh-1.dll"
         /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll /usr/x86_64-w64-mingw32/lib/zlib1.dll)

# A part is done when its stamp names what it would be built from now.
hecho() { [ -f "$CACHE/$1/.vurez-hecho" ] && [ "$(cat "$CACHE/$1/.vurez-hecho")" = "$2" ]; }
sellar() { printf '%s' "$2" > "$CACHE/$1/.vurez-hecho"; }

# Debian's source packages, fetched through an apt of their own: a deb-src
# list, indexes and cache in a temporary folder, so the machine's apt
# configuration is never touched and nothing of it stays. The signed
# Release files check the sources as they check packages.
OBRA=""
APT_FUENTES=""
limpiar() {
    local codigo=$?
    # A failed build's folder stays, with its logs, until the next run.
    if [ -n "$OBRA" ]; then
        if [ $codigo -eq 0 ]; then rm -rf "$OBRA"; else echo "Its logs: $OBRA" >&2; fi
    fi
    [ -n "$APT_FUENTES" ] && rm -rf "$APT_FUENTES"
    return 0
}
trap limpiar EXIT
trap 'exit 130' INT TERM
apt_fuentes() {
    if [ -z "$APT_FUENTES" ]; then
        local desde=$SECONDS
        rm -rf "$CACHE"/apt-fuentes.*
        APT_FUENTES=$(mktemp -d "$CACHE/apt-fuentes.XXXXXX")
        mkdir -p "$APT_FUENTES/lists/partial" "$APT_FUENTES/cache/archives/partial" "$APT_FUENTES/parts"
        local espejo=${VUREZ_DEBIAN_MIRROR:-http://deb.debian.org}
        cat > "$APT_FUENTES/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $espejo/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $espejo/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $espejo/debian-security bookworm-security main
EOF
        APT_OPCIONES=(-o "Dir::Etc::SourceList=$APT_FUENTES/sources.list"
                      -o "Dir::Etc::SourceParts=$APT_FUENTES/parts"
                      -o "Dir::State::Lists=$APT_FUENTES/lists"
                      -o "Dir::Cache=$APT_FUENTES/cache"
                      -o "Debug::NoLocking=1")
        # Root's apt downloads as _apt, who cannot write into the cache.
        [ "$(id -u)" -eq 0 ] && APT_OPCIONES+=(-o "APT::Sandbox::User=root")
        # apt-get update only warns when a mirror cannot be reached.
        if ! apt-get "${APT_OPCIONES[@]}" update -q > "$APT_FUENTES/update.log" 2>&1 ||
           ! compgen -G "$APT_FUENTES/lists/*Sources*" > /dev/null; then
            cat "$APT_FUENTES/update.log" >&2
            sin_archivo "$APT_FUENTES/update.log"
            echo "Debian's archive gave no source indexes" >&2
            exit 1
        fi
        anotar fuentes $((SECONDS - desde)) "deb-src indexes of bookworm (temporary)"
    fi
}
# The version of a source package Debian would give now.
version_fuente() {
    apt_fuentes
    apt-cache "${APT_OPCIONES[@]}" showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}
# Fetches and unpacks a source package into $OBRA, with Debian's patches
# (or, with "original", its upstream tarball alone); prints its folder.
traer_fuente() {  # package version [original]
    mkdir -p "$OBRA/fuentes"
    if [ "${3:-}" = original ]; then
        (cd "$OBRA/fuentes" && apt-get "${APT_OPCIONES[@]}" source -q --download-only "$1=$2" > "$OBRA/fuentes/$1.log" 2>&1 &&
         mkdir original && tar -xf "$1"_*.orig.tar.* -C original) || { cat "$OBRA/fuentes/$1.log" >&2; exit 1; }
        find "$OBRA/fuentes/original" -mindepth 1 -maxdepth 1 -type d | head -1
    else
        (cd "$OBRA/fuentes" && apt-get "${APT_OPCIONES[@]}" source -q "$1=$2" > "$OBRA/fuentes/$1.log" 2>&1) ||
            { cat "$OBRA/fuentes/$1.log" >&2; exit 1; }
        find "$OBRA/fuentes" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1
    fi
}
nueva_obra() {
    if [ -z "$OBRA" ]; then
        rm -rf "$CACHE"/obra.*
        OBRA=$(mktemp -d "$CACHE/obra.XXXXXX")
    fi
    # Here, not in the $(...) that asks for a version, where it would be lost.
    apt_fuentes
}

# The builds here are measured as they are, not from a compiler cache.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
NUCLEOS=$(nproc)

# --- Qt 6.4.2 as DLLs -----------------------------------------------------
QT_RECETA="qt6-base 6.4.2 mingw64 dlls: core gui widgets network(schannel) concurrent test"
if ! hecho qt "$QT_RECETA"; then
    desde=$SECONDS
    rm -rf "$CACHE/qt"
    if [ -f "$QT_TAR" ]; then
        tar -xJf "$QT_TAR" -C "$CACHE"
        como="unpacked from $(basename "$QT_TAR")"
    else
        echo "No prebuilt Qt at $QT_TAR: building it from Debian's qt6-base source (about 50 minutes on 2 cores)"
        nueva_obra
        qt_version=$(version_fuente qt6-base)
        # The recipe of the prebuilt copy: Debian's upstream tarball (its
        # patches are for Linux). The dfsg source lacks wintab.h
        # (no tablet events); 6.4.2's Windows platform plugin needs OpenGL.
        fuente=$(traer_fuente qt6-base "$qt_version" original)
        cmake -S "$fuente" -B "$OBRA/qt-b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DCMAKE_INSTALL_PREFIX="$CACHE/qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
            -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
            -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_tabletevent=OFF -DFEATURE_opengl=ON \
            > "$OBRA/qt-configure.log"
        nice -n 19 cmake --build "$OBRA/qt-b" --parallel "$NUCLEOS"
        cmake --install "$OBRA/qt-b" > /dev/null
        cp "$TOOLCHAIN" "$CACHE/qt/mingw.cmake"
        # shellcheck disable=SC2016 # CMake's variable, left for CMake.
        sed -i 's|set(__qt_initially_configured_toolchain_file ".*")|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../mingw.cmake")|' \
            "$CACHE/qt/lib/cmake/Qt6/qt.toolchain.cmake"
        rm -rf "$CACHE/qt/doc"
        como="built from Debian's qt6-base $qt_version"
    fi
    cp "${RUNTIME[@]}" "$CACHE/qt/bin/"
    sellar qt "$QT_RECETA"
    anotar qt $((SECONDS - desde)) "$como"
fi

# --- TagLib, static ---------------------------------------------------------
# zlib (compressed ID3v2 frames) from libz-mingw-w64-dev. Static, so its
# users compile with TAGLIB_STATIC (else its headers import from a DLL):
# taglib.pc says so, and lists zlib for the link.
taglib_version=""
if [ -f "$CACHE/taglib/.vurez-hecho" ]; then taglib_version=$(sed -n 's/^taglib \([^ ]*\) .*/\1/p' "$CACHE/taglib/.vurez-hecho"); fi
TAGLIB_OPCIONES="static zlib"
if [ -z "$taglib_version" ] || ! hecho taglib "taglib $taglib_version $TAGLIB_OPCIONES"; then
    desde=$SECONDS
    nueva_obra
    taglib_version=$(version_fuente taglib)
    fuente=$(traer_fuente taglib "$taglib_version")
    rm -rf "$CACHE/taglib"
    cmake -S "$fuente" -B "$OBRA/taglib-b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$CACHE/taglib" -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF -DWITH_ZLIB=ON \
        -DCMAKE_CXX_FLAGS="-isystem /usr/include/utf8cpp" > "$OBRA/taglib-configure.log"
    grep -q 'HAVE_ZLIB 1' "$OBRA/taglib-b/config.h" || { echo "TagLib's build found no zlib" >&2; exit 1; }
    cmake --build "$OBRA/taglib-b" --parallel "$NUCLEOS" > "$OBRA/taglib-build.log" ||
        { tail -40 "$OBRA/taglib-build.log" >&2; exit 1; }
    cmake --install "$OBRA/taglib-b" > /dev/null
    pc="$CACHE/taglib/lib/pkgconfig/taglib.pc"
    sed -i -e '/^Cflags:/ { /TAGLIB_STATIC/! s/$/ -DTAGLIB_STATIC/ }' \
           -e '/^Libs:/ { /-lz/! s/$/ -lz/ }' "$pc"
    sellar taglib "taglib $taglib_version $TAGLIB_OPCIONES"
    anotar taglib $((SECONDS - desde)) "Debian's taglib $taglib_version, static"
fi

# --- libarchive, static -----------------------------------------------------
# Only what the app unpacks: zip and tar.gz (zlib). No crypto, no other
# compressors, no regex, no iconv, no ACL or xattr, none of its programs.
# Only the static library is built (its users compile with
# LIBARCHIVE_STATIC), and it is installed as libarchive.a, the name CMake's
# FindLibArchive looks for.
libarchive_version=""
if [ -f "$CACHE/libarchive/.vurez-hecho" ]; then libarchive_version=$(sed -n 's/^libarchive \([^ ]*\) .*/\1/p' "$CACHE/libarchive/.vurez-hecho"); fi
LIBARCHIVE_OPCIONES="static zlib only"
if [ -z "$libarchive_version" ] || ! hecho libarchive "libarchive $libarchive_version $LIBARCHIVE_OPCIONES"; then
    desde=$SECONDS
    nueva_obra
    libarchive_version=$(version_fuente libarchive)
    fuente=$(traer_fuente libarchive "$libarchive_version")
    rm -rf "$CACHE/libarchive"
    cmake -S "$fuente" -B "$OBRA/libarchive-b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$CACHE/libarchive" \
        -DENABLE_ZLIB=ON -DENABLE_OPENSSL=OFF -DENABLE_CNG=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
        -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
        -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
        -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
        -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF \
        -DPOSIX_REGEX_LIB=NONE > "$OBRA/libarchive-configure.log"
    cmake --build "$OBRA/libarchive-b" --parallel "$NUCLEOS" --target archive_static \
        > "$OBRA/libarchive-build.log" || { tail -40 "$OBRA/libarchive-build.log" >&2; exit 1; }
    mkdir -p "$CACHE/libarchive/include" "$CACHE/libarchive/lib/pkgconfig"
    cp "$fuente/libarchive/archive.h" "$fuente/libarchive/archive_entry.h" "$CACHE/libarchive/include/"
    cp "$(find "$OBRA/libarchive-b" -name 'libarchive_static.a' | head -1)" "$CACHE/libarchive/lib/libarchive.a"
    pc=$(find "$OBRA/libarchive-b" -name libarchive.pc | head -1)
    sed -e "s|^prefix=.*|prefix=$CACHE/libarchive|" \
        -e '/^Cflags:/ { /LIBARCHIVE_STATIC/! s/$/ -DLIBARCHIVE_STATIC/ }' \
        -e '/^Libs:/ { /-lz/! s/$/ -lz/ }' "$pc" > "$CACHE/libarchive/lib/pkgconfig/libarchive.pc"
    sellar libarchive "libarchive $libarchive_version $LIBARCHIVE_OPCIONES"
    anotar libarchive $((SECONDS - desde)) "Debian's libarchive $libarchive_version, static"
fi

# What a failed run left behind.
rm -rf "$CACHE"/obra.* "$CACHE"/apt-fuentes.*
echo "Windows toolchain ready in $CACHE ($(du -sh "$CACHE" | cut -f1)): cmake --preset windows"
