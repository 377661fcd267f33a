#!/usr/bin/env bash
# The Debian package as a user meets it. From the build folder given:
#  - cpack makes the .deb; lintian finds no error in it (when installed);
#  - its fields: Depends from dpkg-shlibdeps plus python3 and ffmpeg,
#    Recommends naming yt-dlp and the fonts;
#  - the desktop entry and the AppStream metainfo it carries validate;
#  - unpacked into a scratch root (dpkg -x), its binary reports its version
#    and the engine it would use (the one named in its config file, then its
#    own engine folder, even with a yt-dlp beside it in usr/bin, then PATH),
#    runs the updater program from the package's libexec folder for
#    --actualizar-motor, starts offscreen to its main window and ends
#    normally when asked.
# Exit codes: 0 passed, 1 failed, 77 skipped (a packaging tool is missing).
set -u
construccion=$1
falla() { echo "FAIL: $*"; exit 1; }

for programa in cpack dpkg-shlibdeps dpkg-deb; do
    command -v "$programa" >/dev/null || { echo "SKIP: $programa is missing (packages cmake, dpkg-dev)"; exit 77; }
done

trabajo=$(mktemp -d "${TMPDIR:-/tmp}/paquete.XXXXXX")
trap 'rm -rf "$trabajo"' EXIT

cpack --config "$construccion/CPackConfig.cmake" -G DEB -B "$trabajo/salida" >"$trabajo/cpack.log" 2>&1 \
    || { cat "$trabajo/cpack.log"; falla "cpack did not make the package"; }
deb=$(ls "$trabajo"/salida/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || falla "no .deb"

if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >"$trabajo/lintian.log" 2>&1 || { cat "$trabajo/lintian.log"; falla "lintian reports errors"; }
    echo "lintian: $(grep -c '^[EW]:' "$trabajo/lintian.log") warnings, no errors"
fi

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for d in libqt6widgets6 libqt6network6 libarchive13 libtag1v5 python3 ffmpeg; do
    [[ ", $depends," == *", $d"[\ ,]* ]] || falla "Depends lacks $d: $depends"
done
for r in yt-dlp fonts-noto-color-emoji fonts-liberation2; do
    [[ ", $recommends," == *", $r,"* ]] || falla "Recommends lacks $r: $recommends"
done

raiz="$trabajo/raiz"
dpkg -x "$deb" "$raiz" || falla "dpkg -x failed"
id=org.vurezozeze.VurezOzezeRud
for f in usr/bin/vurez-ozeze-rud usr/libexec/vurez-ozeze-rud/vurez-ozeze-rud-motor \
         usr/libexec/vurez-ozeze-rud/vurez-ozeze-rud-guardia \
         usr/libexec/vurez-ozeze-rud/vurez-ozeze-rud-etiquetas \
         usr/share/applications/$id.desktop \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/metainfo/$id.metainfo.xml \
         usr/share/doc/vurez-ozeze-rud/copyright; do
    [ -e "$raiz/$f" ] || falla "the package lacks /$f"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$raiz/usr/share/applications/$id.desktop" || falla "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$raiz/usr/share/metainfo/$id.metainfo.xml" >"$trabajo/as.log" 2>&1 \
        || { cat "$trabajo/as.log"; falla "appstreamcli validate"; }
fi

binario="$raiz/usr/bin/vurez-ozeze-rud"
# The engine: with nothing of its own, the one on PATH; with its own
# engine folder in place, that one, even with a yt-dlp beside the app in
# usr/bin (as Debian's is beside the installed app): where the executable
# lies never picks the engine.
version=$("$binario" --version) || falla "--version failed"
echo "$version"
[[ $version == "vurez-ozeze-rud "* ]] || falla "no version line"
if command -v yt-dlp >/dev/null; then
    [[ $version == *"yt-dlp: "*", del sistema ($(command -v yt-dlp))"* ]] || falla "PATH's yt-dlp not found"
fi
printf '#!/bin/sh\necho 2023.03.04\n' > "$raiz/usr/bin/yt-dlp"
chmod 755 "$raiz/usr/bin/yt-dlp"
motor="$XDG_DATA_HOME/vurez-ozeze-rud/motor"
mkdir -p "$motor/yt-dlp-2099.01.01"
printf 'print("2099.01.01")\n' > "$motor/yt-dlp-2099.01.01/__main__.py"
printf '{"yt-dlp": {"etiqueta": "2099.01.01", "version": "2099.01.01", "carpeta": "yt-dlp-2099.01.01"}}\n' > "$motor/estado.json"
version=$("$binario" --version) || falla "--version failed"
echo "$version"
[[ $version == *"yt-dlp: 2099.01.01, propio ($motor/yt-dlp-2099.01.01"* ]] || falla "its own engine not used beside a yt-dlp in usr/bin: $version"
# Named in the config file, the user's yt-dlp wins over its own.
mkdir -p "$XDG_CONFIG_HOME/vurez-ozeze-rud"
printf '[motor]\nytdlp=%s\n' "$raiz/usr/bin/yt-dlp" > "$XDG_CONFIG_HOME/vurez-ozeze-rud/vurez-ozeze-rud.conf"
version=$("$binario" --version) || falla "--version failed"
[[ $version == *"yt-dlp: 2023.03.04, elegido en la configuración ($raiz/usr/bin/yt-dlp)"* ]] || falla "the configured yt-dlp not used: $version"
rm -rf "$XDG_DATA_HOME/vurez-ozeze-rud" "$XDG_CONFIG_HOME/vurez-ozeze-rud" "$raiz/usr/bin/yt-dlp"

# The updater is the package's own program in libexec: with a release site
# that refuses every connection it fails (1), saying so on the console.
actualizacion=$(VUREZ_MOTOR_ORIGEN=http://127.0.0.1:1 "$binario" --actualizar-motor 2>&1)
codigo=$?
[ "$codigo" -eq 1 ] || { echo "$actualizacion"; falla "--actualizar-motor ended with $codigo, not 1"; }
[[ $actualizacion == "Carpeta del motor: "*"Connection refused"* ]] \
    || { echo "$actualizacion"; falla "--actualizar-motor did not run the packaged updater"; }
if ldd "$binario" | grep -qiE 'libQt6Network|libarchive'; then
    falla "the window's binary links the network stack or libarchive"
fi
rm -rf "$XDG_DATA_HOME/vurez-ozeze-rud"

# To its main window: the app takes SIGTERM over right before its event
# loop starts, with the window shown; then SIGTERM closes it normally.
# Until the binary is exec'd, $pid is this shell's child, which takes
# SIGTERM over as this shell does (its EXIT trap): only the binary counts.
QT_QPA_PLATFORM=offscreen "$binario" >"$trabajo/app.log" 2>&1 &
pid=$!
programa=$(readlink -f "$binario")
listo=no
for _ in $(seq 300); do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$programa" ]; then
        cgt=$(sed -n 's/^SigCgt:\s*//p' "/proc/$pid/status" 2>/dev/null)
        if [ -n "$cgt" ] && (( (0x$cgt >> 14) & 1 )); then listo=si; break; fi
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ $listo = si ] || { kill -9 "$pid" 2>/dev/null; cat "$trabajo/app.log"; falla "the packaged binary never reached its window"; }
kill -TERM "$pid"
wait "$pid"
codigo=$?
[ "$codigo" -eq 0 ] || { cat "$trabajo/app.log"; falla "the packaged binary ended with $codigo"; }
echo "PASS: $(basename "$deb") installs, validates and starts"
