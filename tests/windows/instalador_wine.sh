#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine, in the prefix the
# environment names (WINEPREFIX; CTest's fixture makes it):
#  - installed silently (/S), for the user: into
#    %LOCALAPPDATA%\Programs\Vurez Ozeze RUD, with its Start-menu entry and
#    its uninstall entry under HKEY_CURRENT_USER;
#  - the app started through that Start-menu entry, on an X server of its
#    own (Xvfb), with Qt's Windows platform plugin, until its main window
#    maps; then closed as a user closes it;
#  - uninstalled silently: nothing it installed is left (files, folders,
#    the entry, the registry keys), and what the user had is still there.
# Usage: instalador_wine.sh WINE INSTALADOR.exe [CAPTURA.png [YT-DLP.exe]]
# With CAPTURA, a picture of the screen once the window maps (ImageMagick's
# import); with YT-DLP too (the tests' stand-in, cross-built), the app runs
# that as its yt-dlp (VUREZ_YTDLP), answering with the tests' entries, and
# the picture is taken after a search typed into the window. It prints the
# installed size.
set -u
wine=$1
instalador=$2
captura=${3:-}
ytdlp=${4:-}
titulo="Vurez Ozeze RUD - 2026 Edition"
dir=$(mktemp -d "${TMPDIR:-/tmp}/vurez-instalador.XXXXXXXX") || exit 90
xvfb=""
terminar() {
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    rm -rf "$dir"
}
trap terminar EXIT
trap 'exit 130' INT TERM
falla() { echo "FAILED: $*"; exit 1; }

# Every program of the prefix ended, with a deadline for a busy machine.
esperar_prefijo() {
    timeout 120 wineserver -w || falla "the prefix's programs did not end within 120 s"
}

# A Windows folder as Unix sees it.
unix() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$(unix "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
appdata=$(unix "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
if [ ! -d "$local_appdata" ] || [ ! -d "$appdata" ]; then
    falla "no user folders in the prefix ($local_appdata, $appdata)"
fi
carpeta="$local_appdata/Programs/Vurez Ozeze RUD"
atajo="$appdata/Microsoft/Windows/Start Menu/Programs/Vurez Ozeze RUD.lnk"
datos="$local_appdata/vurez-ozeze-rud"
clave='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\vurez-ozeze-rud'
usuario=$(dirname "$local_appdata")
usuario=$(dirname "$usuario")

# Something of the user's, which the uninstaller must leave.
mkdir -p "$datos" && echo "[motor]" > "$datos/vurez-ozeze-rud.conf"
esperar_prefijo
listar() { find "$usuario" -path '*/Temp' -prune -o -print | sort; }
listar > "$dir/antes"

# --- installed ----------------------------------------------------------------
"$wine" "$(winepath -w "$instalador")" /S || falla "the installer ended with $?"
esperar_prefijo
[ -f "$carpeta/vurez-ozeze-rud.exe" ] || falla "no $carpeta/vurez-ozeze-rud.exe"
[ -f "$carpeta/Desinstalar.exe" ] || falla "no uninstaller in $carpeta"
[ -f "$carpeta/platforms/qwindows.dll" ] || falla "no Windows platform plugin in $carpeta"
[ -f "$carpeta/qt.conf" ] || falla "no qt.conf beside the app in $carpeta"
# The programs the package brings, with their licences: FFmpeg in the
# folder the app puts first, gpgv beside the updater.
for f in ffmpeg/ffmpeg.exe ffmpeg/ffprobe.exe ffmpeg/COPYING.LGPLv2.1.txt gpgv.exe gpgv-COPYING.txt \
         vurez-ozeze-rud-motor.exe; do
    [ -f "$carpeta/$f" ] || falla "no $f in $carpeta"
done
[ -f "$atajo" ] || falla "no Start-menu entry $atajo"
"$wine" reg query "$clave" /v UninstallString > "$dir/reg" 2>&1 || falla "no uninstall entry $clave"
grep -q 'Desinstalar.exe' "$dir/reg" || falla "the uninstall entry names no uninstaller: $(cat "$dir/reg")"
listar > "$dir/instalado"
comm -13 "$dir/antes" "$dir/instalado" > "$dir/nuevos"
echo "installed: $(wc -l < "$dir/nuevos") files and folders, $(du -sk "$carpeta" | cut -f1) KiB in $carpeta" \
     "(ffmpeg/ $(du -sk "$carpeta/ffmpeg" | cut -f1) KiB, gpgv.exe $(du -k "$carpeta/gpgv.exe" | cut -f1) KiB)," \
     "from an installer of $(du -k "$instalador" | cut -f1) KiB"
# The prefix's desktop process, once up, keeps the display it started
# with (here none): the app must be its first program on this one.
esperar_prefijo

# --- started from the Start menu ------------------------------------------------
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$dir/pantalla" 2> "$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/pantalla" ] && break; sleep 0.1; done
[ -s "$dir/pantalla" ] || { cat "$dir/xvfb.log"; falla "Xvfb did not start"; }
DISPLAY=":$(cat "$dir/pantalla")"
export DISPLAY
if [ -n "$captura" ] && [ -n "$ytdlp" ]; then
    # The stand-in in a folder of its own, with its answers: the official
    # search gets the first entries, the other one all of them.
    motor="$dir/motor"
    mkdir -p "$motor/respuestas" "$motor/llamadas"
    cp "$ytdlp" "$motor/yt-dlp.exe"
    python3 - "$(dirname "$0")/../data/respuesta_actual.json" "$motor" <<'FIN' || falla "no answers for the stand-in"
import json, sys
entradas = json.load(open(sys.argv[1], encoding="utf-8"))["entries"]
def escribir(ruta, lista):
    with open(ruta, "w", encoding="utf-8") as f:
        f.writelines(json.dumps(e, ensure_ascii=False) + "\n" for e in lista)
escribir(sys.argv[2] + "/respuestas/Banda Azul official", entradas[:4])
escribir(sys.argv[2] + "/respuesta.jsonl", entradas)
FIN
    VUREZ_YTDLP=$(winepath -w "$motor/yt-dlp.exe")
    export VUREZ_YTDLP VUREZ_SIN_ACTUALIZAR=1
fi
inicio=$(date +%s.%N)
# Qt's Windows platform plugin as the app's qt.conf sets it up (DirectWrite's
# font engine: Qt's GDI one reads a font of Wine's wrongly and crashes on
# the buttons' emoji).
WINEQT_QPA_PLATFORM=windows "$wine" start "$(winepath -w "$atajo")" > "$dir/salida" 2>&1 ||
    { cat "$dir/salida"; falla "start did not open the Start-menu entry"; }
if ! ventana=$(timeout 60 xdotool search --sync --onlyvisible --name "$titulo" 2>/dev/null | head -1) \
        || [ -z "$ventana" ]; then
    echo "start printed:"; cat "$dir/salida"
    echo "windows on the screen:"
    xdotool search --name '.' getwindowname %@ 2>/dev/null
    "$wine" tasklist 2>/dev/null
    falla "the window \"$titulo\" did not map within 60 s"
fi
echo "window \"$(xdotool getwindowname "$ventana")\" mapped in $(awk -v a="$inicio" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
if [ -n "$captura" ] && [ -n "$ytdlp" ]; then
    # The entry, then the search button (the window's own coordinates), as
    # a user types and clicks; both searches answered, the rows drawn.
    sleep 2
    xdotool mousemove --window "$ventana" 400 108 click 1 sleep 0.5 type --delay 40 "Banda Azul"
    xdotool mousemove --window "$ventana" 400 162 click 1
    for _ in $(seq 300); do
        [ "$(find "$motor/llamadas" -type f ! -name '.*' | wc -l)" -ge 2 ] && break
        sleep 0.1
    done
    [ "$(find "$motor/llamadas" -type f ! -name '.*' | wc -l)" -ge 2 ] || echo "the stand-in was not run twice"
fi
if [ -n "$captura" ]; then
    sleep 3
    import -window root "$captura" && echo "screen: $captura"
fi
# Closed as a user closes it (WM_CLOSE), and waited for.
"$wine" taskkill /im vurez-ozeze-rud.exe > /dev/null 2>&1 || falla "taskkill found no vurez-ozeze-rud.exe"
esperar_prefijo

# --- uninstalled ----------------------------------------------------------------
# The uninstaller runs from a copy of itself in the temporary folder: the
# prefix's end is its end.
"$wine" "$(winepath -w "$carpeta/Desinstalar.exe")" /S || falla "the uninstaller ended with $?"
esperar_prefijo
"$wine" reg query "$clave" > /dev/null 2>&1 && falla "the uninstall entry $clave is still there"
restos=()
while IFS= read -r ruta; do
    [ -e "$ruta" ] && restos+=("$ruta")
done < "$dir/nuevos"
[ ${#restos[@]} -eq 0 ] || falla "the uninstaller left: ${restos[*]}"
[ -f "$datos/vurez-ozeze-rud.conf" ] || falla "the uninstaller removed the user's settings"
echo "uninstalled: nothing of the install left, the user's settings kept"
