#!/usr/bin/env bash
# Brings the whole cross toolchain of the Windows build, once per machine:
#   - Debian's MinGW-w64 (the posix threads flavour), its zlib, Wine,
#     Debian's own Qt host tools (moc, rcc, uic run on Linux) and NSIS;
#   - Qt 6.4.2 for Windows as DLLs (Qt is LGPL: the app links it
#     dynamically), unpacked from the prebuilt copy of the toolchains folder
#     beside the repository when it is there, else built from Debian's
#     qt6-base source (about fifty minutes of two cores);
#   - TagLib and libarchive, static, cross-built from Debian's own source
#     packages (the versions, with the patches, Debian ships);
#   - the programs the Windows package brings: gpgv.exe (the updater checks
#     the engine's signature with it), from Debian's gnupg2 source, and a
#     small FFmpeg (ffmpeg.exe, ffprobe.exe) with LAME, from Debian's ffmpeg
#     and lame sources; each one file, static, with its licence under
#     <part>/share/.
# What it builds goes into a cache outside every build folder, whose place
# scripts/cache-windows.sh decides for every reader (VUREZ_WINDOWS_CACHE
# names another); cmake/windows-mingw64.cmake (the windows preset) builds
# against it once the file `listo` there says the toolchain is whole.
#   VUREZ_QT_WINDOWS_TAR  the prebuilt Qt (default: the toolchains folder
#                         beside the repository, ../shared/toolchains/)
# Each part is kept with a stamp naming what it was built from; a second run
# finds them all and ends in seconds. Each part says what it is and about how
# long it takes before it starts, and a line every minute while it builds;
# its build time is appended to tiempos.txt in the cache.
#   VUREZ_DEBIAN_MIRROR   Debian's archive for the sources (default
#                         http://deb.debian.org)
# Exit code 75 when what is missing cannot be brought because Debian's
# archive cannot be reached (no network, and not in the cache); any other
# failure is 1.
set -euo pipefail

# shellcheck source=scripts/preparar.sh
source "$(dirname "${BASH_SOURCE[0]}")/preparar.sh"
source "$RAIZ/scripts/cache-windows.sh"
CACHE=$(cache_windows)
export VUREZ_WINDOWS_CACHE=$CACHE
QT_TAR=${VUREZ_QT_WINDOWS_TAR:-$RAIZ/../shared/toolchains/qt6.4.2-mingw64-dlls.tar.xz}
# The parts are built with the bare MinGW toolchain file (the app's adds
# this cache, which they are not yet part of).
TOOLCHAIN=$RAIZ/cmake/mingw-w64.cmake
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
# the installed app's window under Wine (the windows stage's check); gpgv
# links Debian's MinGW builds of GnuPG's libraries; nasm assembles
# FFmpeg's x86 code.
PAQUETES=(
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64
    qt6-base-dev qt6-base-dev-tools
    cmake ninja-build dpkg-dev xz-utils
    libutfcpp-dev
    nsis xvfb xdotool
    libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libassuan-mingw-w64-dev
    libksba-mingw-w64-dev libnpth-mingw-w64-dev
    nasm
)

anotar() {  # part, seconds, what
    printf '%s\t%s\t%4d s\t%s\n' "$(date -u +%FT%TZ)" "$1" "$2" "$3" >> "$CACHE/tiempos.txt"
}

# The machine's packages first (they are what a missing part is built with).
preparar_paquetes --sin-recomendados "${PAQUETES[@]}" || exit $?

# The MinGW runtime the Qt DLLs link, shipped beside them.
GCC_DLLS=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
RUNTIME=("$GCC_DLLS/libstdc++-6.dll" "$GCC_DLLS/libgcc_s_seh-1.dll"
         /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll /usr/x86_64-w64-mingw32/lib/zlib1.dll)

# A part is done when its stamp names what it would be built from now.
hecho() { [ -f "$CACHE/$1/.vurez-hecho" ] && [ "$(cat "$CACHE/$1/.vurez-hecho")" = "$2" ]; }
sellar() { printf '%s' "$2" > "$CACHE/$1/.vurez-hecho"; }
# The version a part's stamp names: the word after `pattern` (the source
# package's name, or a longer start of the stamp); empty without a stamp.
leer_sello() {  # part pattern
    [ -f "$CACHE/$1/.vurez-hecho" ] && sed -n "s/^$2 \([^ ]*\) .*/\1/p" "$CACHE/$1/.vurez-hecho"
    return 0
}
sellar_en() { printf '%s' "$2" > "$1/.vurez-hecho"; }  # a part's folder not yet in place

# Debian's source packages, fetched through an apt of their own: a deb-src
# list, indexes and cache in a temporary folder, so the machine's apt
# configuration is never touched and nothing of it stays. The signed
# Release files check the sources as they check packages.
# Ends the run with 75 when an apt's log `$1` says Debian's archive could
# not be reached.
sin_archivo() {
    if grep -qE "Could not resolve|Temporary failure resolving|Could not connect|Network is unreachable|Connection timed out|Connection refused|Unable to connect" "$1"; then
        echo "Debian's archive cannot be reached, and the toolchain is not in $CACHE" >&2
        exit 75
    fi
}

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
    # Until every part is in place again, the toolchain is not whole.
    rm -f "$CACHE/listo"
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

# The parts to build are put in two lanes that run side by side, each part
# after the one before it in its lane: each part's configure runs on one
# core, and the other lane's compilers take the other meanwhile (about a
# third less time on two cores than one part after another). Each part
# says what it is and about how long it takes, and a line every minute.
CARRIL_A=()
CARRIL_B=()
encargar() {  # lane what estimate function
    local carril=$1
    shift
    if [ "$carril" = A ]; then CARRIL_A+=("$@"); else CARRIL_B+=("$@"); fi
}
carril() {  # what estimate function [what estimate function...]
    while [ $# -gt 0 ]; do
        con_latido "$1" "$2" "$3" || return $?
        shift 3
    done
}
hacer_encargos() {
    [ ${#CARRIL_A[@]} -eq 0 ] && [ ${#CARRIL_B[@]} -eq 0 ] && return 0
    nueva_obra
    local a=0 b=0 codigo_a=0 codigo_b=0
    [ ${#CARRIL_A[@]} -gt 0 ] && { carril "${CARRIL_A[@]}" & a=$!; }
    [ ${#CARRIL_B[@]} -gt 0 ] && { carril "${CARRIL_B[@]}" & b=$!; }
    [ $a -ne 0 ] && { wait $a || codigo_a=$?; }
    [ $b -ne 0 ] && { wait $b || codigo_b=$?; }
    # 75 (no archive) is what the caller must hear when it is the cause.
    for codigo in $codigo_a $codigo_b; do [ "$codigo" -eq 75 ] && exit 75; done
    [ $codigo_a -eq 0 ] && [ $codigo_b -eq 0 ] || exit 1
}

# --- Qt 6.4.2 as DLLs -----------------------------------------------------
QT_RECETA="qt6-base 6.4.2 mingw64 dlls: core gui widgets network(schannel) concurrent test"
parte_qt() {
    local desde=$SECONDS como qt_version fuente
    rm -rf "$CACHE/qt"
    if [ -f "$QT_TAR" ]; then
        tar -xJf "$QT_TAR" -C "$CACHE"
        como="unpacked from $(basename "$QT_TAR")"
    else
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
        nice -n 19 cmake --build "$OBRA/qt-b" --parallel "$NUCLEOS" > "$OBRA/qt-build.log" ||
            { tail -40 "$OBRA/qt-build.log" >&2; exit 1; }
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
}
if ! hecho qt "$QT_RECETA"; then
    if [ -f "$QT_TAR" ]; then
        con_latido "Qt 6.4.2 for Windows, from $(basename "$QT_TAR")" "a few seconds" parte_qt
    else
        encargar A "Qt 6.4.2 for Windows, built from Debian's qt6-base source (no prebuilt copy at $QT_TAR)" \
            "about 50 min on 2 cores, once" parte_qt
    fi
fi

# --- TagLib, static ---------------------------------------------------------
# zlib (compressed ID3v2 frames) from libz-mingw-w64-dev. Static, so its
# users compile with TAGLIB_STATIC (else its headers import from a DLL):
# taglib.pc says so, and lists zlib for the link.
taglib_version=$(leer_sello taglib taglib)
TAGLIB_OPCIONES="static zlib"
parte_taglib() {
    local desde=$SECONDS taglib_version fuente pc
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
}
if [ -z "$taglib_version" ] || ! hecho taglib "taglib $taglib_version $TAGLIB_OPCIONES"; then
    encargar B "TagLib for Windows, from Debian's source" "about 4 min on 2 cores, once" parte_taglib
fi

# --- libarchive, static -----------------------------------------------------
# Only what the app unpacks: zip and tar.gz (zlib). No crypto, no other
# compressors, no regex, no iconv, no ACL or xattr, none of its programs.
# Only the static library is built (its users compile with
# LIBARCHIVE_STATIC), and it is installed as libarchive.a, the name CMake's
# FindLibArchive looks for.
libarchive_version=$(leer_sello libarchive libarchive)
LIBARCHIVE_OPCIONES="static zlib only"
parte_libarchive() {
    local desde=$SECONDS libarchive_version fuente pc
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
}
if [ -z "$libarchive_version" ] || ! hecho libarchive "libarchive $libarchive_version $LIBARCHIVE_OPCIONES"; then
    encargar A "libarchive for Windows, from Debian's source" "about 4 min on 2 cores, once" parte_libarchive
fi

# A program the package brings runs on any Windows as one file: it may
# import only the system's own DLLs.
solo_dlls_de_windows() {  # program.exe
    local ajenas
    ajenas=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' |
             grep -viE '^(kernel32|advapi32|msvcrt|ws2_32|user32|shell32|bcrypt|ole32|shlwapi|api-ms-win-.*)\.dll$' | tr '\n' ' ' || true)
    [ -z "$ajenas" ] || { echo "$(basename "$1") needs DLLs Windows lacks: $ajenas" >&2; exit 1; }
}

# A program part is built in the work folder and moved into the cache whole,
# so a reader of the cache never sees half of one.
poner_parte() {  # part folder-built
    rm -rf "$CACHE/$1.viejo"
    [ -d "$CACHE/$1" ] && mv "$CACHE/$1" "$CACHE/$1.viejo"
    mv "$2" "$CACHE/$1"
    rm -rf "$CACHE/$1.viejo"
}

# --- gpgv.exe ----------------------------------------------------------------
# The updater checks the engine's signed sums with gpgv, as on Linux: built
# from Debian's gnupg2 source with Debian's MinGW builds of its libraries,
# as Debian builds its own (32-bit) gpgv-win32, and linked static. Only
# what gpgv needs is built.
gpgv_version=$(leer_sello gpgv gnupg2)
GPGV_OPCIONES="gpgv static"
parte_gpgv() {
    local desde=$SECONDS gpgv_version fuente parte objetivo W32 W32_FLAGS
    gpgv_version=$(version_fuente gnupg2)
    fuente=$(traer_fuente gnupg2 "$gpgv_version")
    mkdir -p "$OBRA/gpgv-b"
    W32=/usr/x86_64-w64-mingw32
    W32_FLAGS=(LDFLAGS="-Xlinker --no-insert-timestamp -static" CFLAGS="-O2" CPPFLAGS= LIBS=-lws2_32)
    (cd "$OBRA/gpgv-b" && env "${W32_FLAGS[@]}" "$fuente/configure" --host=x86_64-w64-mingw32 --prefix="$W32" \
        --disable-gpgtar --disable-bzip2 --disable-gpgsm --disable-scdaemon --disable-dirmngr --disable-doc \
        --disable-tofu --disable-exec --disable-ldap --disable-gnutls --disable-sqlite --disable-libdns \
        --disable-wks-tools --disable-card-support --disable-ntbtls --disable-nls --disable-tests \
        --with-libgpg-error-prefix=$W32 --with-libgcrypt-prefix=$W32 --with-libassuan-prefix=$W32 \
        --with-libksba-prefix=$W32 --with-npth-prefix=$W32 --with-zlib=$W32 \
        > "$OBRA/gpgv-configure.log" 2>&1) || { tail -40 "$OBRA/gpgv-configure.log" >&2; exit 1; }
    for objetivo in common:libcommon.a common:libgpgrl.a kbx:libkeybox.a regexp:libregexp.a g10:gpgv.exe; do
        (cd "$OBRA/gpgv-b/${objetivo%%:*}" && env "${W32_FLAGS[@]}" make -j"$NUCLEOS" "${objetivo#*:}" \
            >> "$OBRA/gpgv-build.log" 2>&1) || { tail -40 "$OBRA/gpgv-build.log" >&2; exit 1; }
    done
    parte="$OBRA/gpgv"
    mkdir -p "$parte/bin" "$parte/share/gpgv"
    x86_64-w64-mingw32-strip -o "$parte/bin/gpgv.exe" "$OBRA/gpgv-b/g10/gpgv.exe"
    solo_dlls_de_windows "$parte/bin/gpgv.exe"
    cp "$fuente/COPYING" "$parte/share/gpgv/COPYING.txt"
    cp "$fuente/debian/copyright" "$parte/share/gpgv/copyright.txt"
    sellar_en "$parte" "gnupg2 $gpgv_version $GPGV_OPCIONES"
    poner_parte gpgv "$parte"
    anotar gpgv $((SECONDS - desde)) "Debian's gnupg2 $gpgv_version, gpgv.exe static ($(du -k "$CACHE/gpgv/bin/gpgv.exe" | cut -f1) KiB)"
}
if [ -z "$gpgv_version" ] || ! hecho gpgv "gnupg2 $gpgv_version $GPGV_OPCIONES"; then
    encargar B "gpgv for Windows, from Debian's gnupg2 source" "about 6 min on 2 cores, once" parte_gpgv
fi

# --- FFmpeg: ffmpeg.exe and ffprobe.exe ----------------------------------
# Only what the app and yt-dlp ask of it, from Debian's ffmpeg source, with
# LAME cross-built static from Debian's lame source; LGPL (no GPL part), no
# network, no hardware or system libraries found on its own, one file each:
#   - yt-dlp's ExtractAudio to MP3 (libmp3lame, -q:a 0) of what YouTube
#     gives as best audio: Opus or Vorbis in webm (matroska) or ogg, AAC in
#     m4a (mov), MP3; ffprobe -show_streams / -show_format to know its codec;
#     its fixups of an m4a or an HLS download (mp4 muxer, mpegts, the
#     aac_adtstoasc and setts filters); -movflags, which it passes to every
#     output, is an option of the mp4 muxer, unknown without it; -bsfs and
#     -version for its version;
#   - the app's loudness (ebur128 into anullsink beside the conversion, or
#     alone into the null muxer, whose audio codec is pcm_s16le);
#   - the app's cover: a thumbnail in JPEG, PNG or WebP read as image2pipe
#     (whose codec the *_pipe demuxers' probes find), cropped, scaled,
#     written as MJPEG;
#   - what ffmpeg's own filter graphs insert: format, aformat, aresample,
#     scale, null, anull, trim, atrim, and the autorotate's transpose and
#     flips.
ffmpeg_version=$(leer_sello ffmpeg ffmpeg)
lame_version=$(leer_sello ffmpeg 'ffmpeg [^ ]* lame')
# shellcheck disable=SC2054 # the commas are configure's, inside each option.
FFMPEG_COMPONENTES=(
    --enable-protocol=file,pipe
    --enable-demuxer=matroska,mov,ogg,mp3,aac,mpegts,wav,image2,image2pipe,jpeg_pipe,png_pipe,webp_pipe
    --enable-decoder=opus,aac,vorbis,mp3,mp3float,pcm_s16le,mjpeg,png,webp
    --enable-parser=opus,aac,vorbis,mpegaudio,mjpeg,png,webp
    --enable-encoder=libmp3lame,mjpeg,pcm_s16le
    --enable-muxer=mp3,mp4,mjpeg,null
    --enable-bsf=aac_adtstoasc,setts
    --enable-filter=aresample,aformat,anull,null,format,scale,crop,ebur128,anullsink,trim,atrim,setpts,asetpts,transpose,hflip,vflip
)
FFMPEG_OPCIONES="lgpl static lame $(printf '%s' "${FFMPEG_COMPONENTES[*]}" | md5sum | cut -c1-8)"
parte_ffmpeg() {
    local desde=$SECONDS fuente fuente_lame parte programa
    lame_version=$(version_fuente lame)
    ffmpeg_version=$(version_fuente ffmpeg)
    # LAME, static, the library alone. Debian's patches to its autotools
    # files (a pkg-config file, -msse, which x86_64 has anyway) would need
    # autoreconf; its shipped configure builds the patched sources.
    fuente=$(traer_fuente lame "$lame_version")
    mkdir -p "$OBRA/lame-b"
    (cd "$OBRA/lame-b" && "$fuente/configure" --host=x86_64-w64-mingw32 --prefix="$OBRA/lame" \
        --enable-static --disable-shared --disable-frontend --disable-decoder --disable-gtktest \
        --disable-analyzer-hooks CFLAGS=-O2 > "$OBRA/lame-configure.log" 2>&1 &&
     make -j"$NUCLEOS" > "$OBRA/lame-build.log" 2>&1 && make install >> "$OBRA/lame-build.log" 2>&1) ||
        { tail -40 "$OBRA/lame-configure.log" "$OBRA/lame-build.log" >&2; exit 1; }
    anotar lame $((SECONDS - desde)) "Debian's lame $lame_version, static (for FFmpeg)"
    desde=$SECONDS
    fuente_lame=$fuente
    fuente=$(traer_fuente ffmpeg "$ffmpeg_version")
    mkdir -p "$OBRA/ffmpeg-b"
    (cd "$OBRA/ffmpeg-b" && "$fuente/configure" --prefix="$OBRA/ffmpeg-i" \
        --enable-cross-compile --cross-prefix=x86_64-w64-mingw32- --arch=x86_64 --target-os=mingw32 \
        --pkg-config=false --disable-autodetect --disable-everything --disable-network \
        --disable-doc --disable-debug --disable-ffplay --disable-avdevice --disable-postproc \
        --enable-w32threads --enable-zlib --enable-libmp3lame "${FFMPEG_COMPONENTES[@]}" \
        --extra-cflags="-I$OBRA/lame/include" --extra-ldflags="-L$OBRA/lame/lib -static" \
        > "$OBRA/ffmpeg-configure.log" 2>&1) ||
        { tail -40 "$OBRA/ffmpeg-configure.log" "$OBRA/ffmpeg-b/ffbuild/config.log" >&2; exit 1; }
    grep -q 'License: LGPL version 2.1 or later' "$OBRA/ffmpeg-configure.log" ||
        { echo "FFmpeg's configure did not make an LGPL build" >&2; exit 1; }
    make -C "$OBRA/ffmpeg-b" -j"$NUCLEOS" > "$OBRA/ffmpeg-build.log" 2>&1 ||
        { tail -40 "$OBRA/ffmpeg-build.log" >&2; exit 1; }
    parte="$OBRA/ffmpeg"
    mkdir -p "$parte/bin" "$parte/share/ffmpeg"
    for programa in ffmpeg ffprobe; do
        x86_64-w64-mingw32-strip -o "$parte/bin/$programa.exe" "$OBRA/ffmpeg-b/$programa.exe"
        solo_dlls_de_windows "$parte/bin/$programa.exe"
    done
    cp "$fuente/COPYING.LGPLv2.1" "$parte/share/ffmpeg/COPYING.LGPLv2.1.txt"
    cp "$fuente/LICENSE.md" "$parte/share/ffmpeg/LICENSE.md"
    cp "$fuente/debian/copyright" "$parte/share/ffmpeg/copyright-ffmpeg.txt"
    cp "$fuente_lame/COPYING" "$parte/share/ffmpeg/COPYING-lame.txt"
    cp "$fuente_lame/debian/copyright" "$parte/share/ffmpeg/copyright-lame.txt"
    {
        echo "FFmpeg $ffmpeg_version, from Debian's ffmpeg source, with LAME $lame_version, from Debian's"
        echo "lame source, cross-built for Windows x86_64 with MinGW-w64 and linked static."
        grep '^License:' "$OBRA/ffmpeg-configure.log"
        echo "Only these parts: ${FFMPEG_COMPONENTES[*]#--enable-}"
    } > "$parte/share/ffmpeg/LEEME.txt"
    sellar_en "$parte" "ffmpeg $ffmpeg_version lame $lame_version $FFMPEG_OPCIONES"
    poner_parte ffmpeg "$parte"
    anotar ffmpeg $((SECONDS - desde)) "Debian's ffmpeg $ffmpeg_version, LGPL, static: ffmpeg.exe $(du -k "$CACHE/ffmpeg/bin/ffmpeg.exe" | cut -f1) KiB, ffprobe.exe $(du -k "$CACHE/ffmpeg/bin/ffprobe.exe" | cut -f1) KiB"
}
if [ -z "$ffmpeg_version" ] || ! hecho ffmpeg "ffmpeg $ffmpeg_version lame $lame_version $FFMPEG_OPCIONES"; then
    encargar A "FFmpeg and LAME for Windows, from Debian's sources" "about 8 min on 2 cores, once" parte_ffmpeg
fi

hacer_encargos

# What a failed run left behind.
rm -rf "$CACHE"/obra.* "$CACHE"/apt-fuentes.*
# The toolchain is whole: what the windows preset waits for.
for parte in qt taglib libarchive gpgv ffmpeg; do
    printf '%s: %s\n' "$parte" "$(cat "$CACHE/$parte/.vurez-hecho")"
done > "$CACHE/listo"
echo "Windows toolchain ready in $CACHE ($(du -sh "$CACHE" | cut -f1)): cmake --preset windows"
