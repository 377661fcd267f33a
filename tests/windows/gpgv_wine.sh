#!/usr/bin/env bash
# The package's gpgv.exe under Wine reads signatures as Debian's gpgv does:
# the updater decides on its --status-fd output, so for each case the two
# must print the same status lines and end with the same code, and the
# line that decides must be there. A key of the test's own (the host's gpg,
# in a temporary GNUPGHOME whose agent is ended with it) signs a file as
# yt-dlp's release signs its sums (a detached binary signature); the
# keyring is the key exported alone, as the updater writes its pinned key.
#   buena      the file as signed                     VALIDSIG of the key
#   mala       the file changed after signing         BADSIG
#   sin_clave  signed by a key the keyring lacks      NO_PUBKEY
# Usage: gpgv_wine.sh WINE GPGV.exe  (in the prefix WINEPREFIX names)
set -u
wine=$1
gpgv_exe=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/vurez-gpgv.XXXXXXXX") || exit 90
export GNUPGHOME="$dir/gnupg"
terminar() {
    gpgconf --kill all 2>/dev/null
    rm -rf "$dir"
}
trap terminar EXIT
trap 'exit 130' INT TERM
falla() { echo "FAILED: $*"; exit 1; }
[ -f "$gpgv_exe" ] || falla "no $gpgv_exe (scripts/toolchain-windows.sh builds it)"

mkdir -m 700 "$GNUPGHOME"
clave() {  # NAME: a signing key without a passphrase; prints its fingerprint
    gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
        --quick-gen-key "$1 <$1@prueba.invalid>" rsa3072 sign never 2>> "$dir/gpg.log" ||
        { cat "$dir/gpg.log"; falla "gpg made no key $1"; }
    gpg --batch --with-colons --list-keys "$1@prueba.invalid" 2>> "$dir/gpg.log" | awk -F: '/^fpr:/ {print $10; exit}'
}
huella=$(clave firmante)
clave ajena > /dev/null
gpg --batch --export "$huella" > "$dir/llavero.gpg"
firmar() {  # KEY FILE
    gpg --batch --quiet --pinentry-mode loopback --passphrase '' --local-user "$1" \
        --detach-sign -o "$2.sig" "$2" 2>> "$dir/gpg.log" || { cat "$dir/gpg.log"; falla "gpg did not sign $2"; }
}
printf 'a1b2c3  yt-dlp_win.zip\n' > "$dir/buena"
firmar "$huella" "$dir/buena"
cp "$dir/buena.sig" "$dir/mala.sig"
printf 'ffff00  yt-dlp_win.zip\n' > "$dir/mala"
printf 'a1b2c3  yt-dlp_win.zip\n' > "$dir/sin_clave"
firmar ajena@prueba.invalid "$dir/sin_clave"

# A Unix path as the Windows program is given it: Z: is the Unix root.
windows() { printf 'Z:%s' "${1//\//\\}"; }
fallos=0
while read -r caso esperado; do
    /usr/bin/gpgv --status-fd 1 --keyring "$dir/llavero.gpg" "$dir/$caso.sig" "$dir/$caso" \
        > "$dir/$caso.linux" 2> "$dir/$caso.linux.err"
    codigo_linux=$?
    "$wine" "$gpgv_exe" --status-fd 1 --keyring "$(windows "$dir/llavero.gpg")" \
        "$(windows "$dir/$caso.sig")" "$(windows "$dir/$caso")" > "$dir/$caso.wine" 2> "$dir/$caso.wine.err"
    codigo_wine=$?
    tr -d '\r' < "$dir/$caso.wine" > "$dir/$caso.windows"
    echo "$caso: Linux's gpgv ended with $codigo_linux, gpgv.exe with $codigo_wine:"
    sed 's/^/    /' "$dir/$caso.windows"
    bien=1
    if ! grep -q "^\[GNUPG:\] $esperado" "$dir/$caso.windows"; then
        echo "  no $esperado in gpgv.exe's status; its errors:"; sed 's/^/    /' "$dir/$caso.wine.err"
        bien=0
    fi
    if ! cmp -s "$dir/$caso.linux" "$dir/$caso.windows"; then
        echo "  its status differs from Linux's gpgv:"; diff "$dir/$caso.linux" "$dir/$caso.windows" | sed 's/^/    /'
        bien=0
    fi
    [ "$codigo_linux" = "$codigo_wine" ] || { echo "  its exit code differs"; bien=0; }
    [ $bien = 1 ] || fallos=$((fallos + 1))
done <<EOF
buena VALIDSIG $huella
mala BADSIG
sin_clave NO_PUBKEY
EOF
[ $fallos -eq 0 ] || falla "gpgv.exe read $fallos of the signatures otherwise than Linux's gpgv"
echo "gpgv.exe under Wine reads every case as Linux's gpgv"
