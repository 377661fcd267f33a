#!/usr/bin/env bash
# The windows preset's configure and where the toolchain is, as a newcomer's
# first ./test.sh meets them: a build folder configured while the toolchain
# is still being built must fail at once, saying so, and be configured
# right once the toolchain is whole, finding Qt where the toolchain script
# put it; a build folder configured against one toolchain cache is not
# reused against another.
# Usage: cache_toolchain.sh SOURCE-DIR TOOLCHAIN-CACHE
set -uo pipefail
fuente=$1
real=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/cache-toolchain.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fallo() { echo "FAILED: $*"; exit 1; }

# The same toolchain in two new places: its parts linked, not copied.
poblar() {  # folder
    mkdir -p "$1"
    local parte
    for parte in qt taglib libarchive gpgv ffmpeg; do ln -s "$real/$parte" "$1/$parte"; done
    cp "$real/listo" "$1/listo"
}

configurar() {  # build-folder cache [cmake option...]
    local b=$1 cache=$2
    shift 2
    VUREZ_WINDOWS_CACHE=$cache cmake -S "$fuente" -B "$b" --preset windows -DBUILD_TESTING=OFF "$@" > "$b.log" 2>&1
}

# 1. Configured while the toolchain is being built (nothing whole there
#    yet): it fails at once and says why.
nueva="$tmp/nueva"
mkdir -p "$nueva/qt"
b="$tmp/build-windows"
configurar "$b" "$nueva" && fallo "the configure went on without the toolchain"
grep -q "The Windows toolchain is not whole in $nueva" "$b.log" ||
    { cat "$b.log"; fallo "the configure did not say the toolchain is missing"; }

# 2. The toolchain is whole now: the same build folder, configured again as
#    it is, finds Qt there.
rm -rf "$nueva"
poblar "$nueva"
configurar "$b" "$nueva" || { tail -30 "$b.log"; fallo "the second configure failed"; }
grep -qx "Qt6_DIR:PATH=$nueva/qt/lib/cmake/Qt6" "$b/CMakeCache.txt" ||
    fallo "Qt was not found in the toolchain: $(grep '^Qt6_DIR' "$b/CMakeCache.txt")"

# 3. Another toolchain cache: the folder's find results are stale, and it
#    says so rather than use them; afresh, it finds Qt in the new one.
otra="$tmp/otra"
poblar "$otra"
configurar "$b" "$otra" && fallo "a folder configured against $nueva was reused against $otra"
grep -q "configure it afresh" "$b.log" || { cat "$b.log"; fallo "the configure did not say why it stopped"; }
configurar "$b" "$otra" --fresh || { tail -30 "$b.log"; fallo "the fresh configure failed"; }
grep -qx "Qt6_DIR:PATH=$otra/qt/lib/cmake/Qt6" "$b/CMakeCache.txt" ||
    fallo "the fresh configure found Qt elsewhere: $(grep '^Qt6_DIR' "$b/CMakeCache.txt")"

echo "the windows preset finds its toolchain where every script puts it"
