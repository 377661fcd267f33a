#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine:
#  - in the prefix the environment names (WINEPREFIX; CTest's fixture makes
#    it), or, with VUREZ_USUARIO_WINE set, in a fresh prefix of its own for
#    a user of that name (C:\users\Ελένη: a profile outside the ANSI code
#    page, through which every path the app hands on goes), ended with it;
#  - installed silently (/S), for the user: into
#    %LOCALAPPDATA%\Programs\Vurez Ozeze RUD, with its Start-menu entry and
#    its uninstall entry under HKEY_CURRENT_USER; its three programs window
#    programs (PE subsystem 2: no console opens beside them), each with its
#    manifest;
#  - the app started through that Start-menu entry, on an X server of its
#    own (Xvfb), with Qt's Windows platform plugin, until its main window
#    maps; with YT-DLP (the tests' stand-in, cross-built, run as the app's
#    yt-dlp), a search typed into the window and two saves through the
#    Downloads button of the chooser, of "Con" and of "Canción de Otoño",
#    each converted by the package's FFmpeg as yt-dlp runs it, its cover
#    made and its tags written, into the user's Downloads folder as
#    Con_.mp3 and Canción de Otoño.mp3; and meanwhile no window maps but the
#    app's own two (a console of the app's, or of a program it runs, would);
#    then closed as a user closes it;
#  - uninstalled silently: nothing it installed is left (files, folders,
#    the entry, the registry keys), and what the user had is still there.
# Usage: instalador_wine.sh WINE INSTALADOR.exe [CAPTURA.png [YT-DLP.exe]]
# With CAPTURA (not empty), a picture of the screen once the window maps
# (ImageMagick's import), after the search and the saves when YT-DLP is
# given. It prints the installed size and how long each step took.
set -u
wine=$1
instalador=$2
captura=${3:-}
ytdlp=${4:-}
titulo="Vurez Ozeze RUD - 2026 Edition"
dir=$(mktemp -d "${TMPDIR:-/tmp}/vurez-instalador.XXXXXXXX") || exit 90
xvfb=""
vigia=""
propio=""
terminar() {
    [ -n "$vigia" ] && { kill "$vigia" 2>/dev/null; wait "$vigia" 2>/dev/null; }
    [ -n "$propio" ] && { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }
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

# A prefix of its own for the user named, as a new user's first start
# makes it (about 20 s).
if [ -n "${VUREZ_USUARIO_WINE:-}" ]; then
    propio=1
    export WINEPREFIX="$dir/prefijo" HOME="$dir/home" USER="$VUREZ_USUARIO_WINE"
    mkdir -p "$HOME"
    DISPLAY="" wineboot --init > /dev/null 2>&1 || falla "wineboot could not make a prefix for $USER"
    esperar_prefijo
    [ -d "$WINEPREFIX/drive_c/users/$USER" ] || falla "no user folder C:\\users\\$USER in the new prefix"
    echo "prefix of its own for the user $USER"
fi

# A picture of the whole screen: ImageMagick's import where there is one,
# else FFmpeg's X11 grabber.
retratar() {
    if command -v import > /dev/null; then
        import -window root "$1"
    else
        ffmpeg -nostdin -loglevel error -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$1"
    fi
}

# A Windows folder as Unix sees it.
unix() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# The user's folders, from the user's name as Wine takes it ($USER): what
# cmd would print of them passes through the console's code page, which
# has no Greek.
usuario="$(unix 'C:\users')/${USER:-$(id -un)}"
local_appdata="$usuario/AppData/Local"
appdata="$usuario/AppData/Roaming"
if [ ! -d "$local_appdata" ] || [ ! -d "$appdata" ]; then
    falla "no user folders in the prefix ($local_appdata, $appdata)"
fi
carpeta="$local_appdata/Programs/Vurez Ozeze RUD"
atajo="$appdata/Microsoft/Windows/Start Menu/Programs/Vurez Ozeze RUD.lnk"
datos="$local_appdata/vurez-ozeze-rud"
clave='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\vurez-ozeze-rud'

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
# Window programs, with their manifests: the subsystem is the PE optional
# header's field at 68 (the same in PE32+); a manifest's text is in the
# program's resources as it was written.
for programa in vurez-ozeze-rud vurez-ozeze-rud-motor vurez-ozeze-rud-etiquetas; do
    python3 - "$carpeta/$programa.exe" "$programa" <<'FIN' || falla "$programa.exe is not as a Windows user needs it"
import struct, sys
datos = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", datos, 0x3C)[0]
assert datos[pe:pe + 4] == b"PE\0\0"
subsistema = struct.unpack_from("<H", datos, pe + 24 + 68)[0]
if subsistema != 2:
    sys.exit(f"{sys.argv[2]}.exe: PE subsystem {subsistema} (3 is a console program; 2, a window program)")
esperado = [b"<longPathAware", b"<activeCodePage", b'level="asInvoker"']
if sys.argv[2] == "vurez-ozeze-rud":
    esperado += [b"PerMonitorV2", b"Microsoft.Windows.Common-Controls"]
for parte in esperado:
    if parte not in datos:
        sys.exit(f"{sys.argv[2]}.exe: no {parte.decode()} in its manifest")
FIN
done
echo "the three programs are window programs, with their manifests"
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
# Every window that maps on this display from now on, with its name and
# class, as it maps (override-redirect ones, tooltips and menus, aside).
( xev -root -event substructure 2>/dev/null |
    sed -nu '/^MapNotify/{n;s/.*window \(0x[0-9a-f]*\), override NO.*/\1/p}' |
    while read -r id; do
        echo "$id $(xdotool getwindowname "$id" 2>/dev/null) [$(xprop -id "$id" WM_CLASS 2>/dev/null | sed 's/.*= //')]"
    done > "$dir/ventanas" ) &
vigia=$!
if [ -n "$ytdlp" ]; then
    # The stand-in in a folder of its own, with its answers: the official
    # search gets the first entries, the other one all of them; the first
    # two are titled as the saves below need.
    motor="$dir/motor"
    mkdir -p "$motor/respuestas" "$motor/llamadas"
    cp "$ytdlp" "$motor/yt-dlp.exe"
    python3 - "$(dirname "$0")/../data/respuesta_actual.json" "$motor" <<'FIN' || falla "no answers for the stand-in"
import json, sys
entradas = json.load(open(sys.argv[1], encoding="utf-8"))["entries"]
entradas[0]["title"] = "Con"
entradas[1]["title"] = "Canción de Otoño"
def escribir(ruta, lista):
    with open(ruta, "w", encoding="utf-8") as f:
        f.writelines(json.dumps(e, ensure_ascii=False) + "\n" for e in lista)
escribir(sys.argv[2] + "/respuestas/Banda Azul official", entradas[:4])
escribir(sys.argv[2] + "/respuesta.jsonl", entradas)
FIN
    # A download as yt-dlp makes it: the package's FFmpeg converts the
    # stream (its report named by the app's FFREPORT, in the folder the
    # download runs in), the thumbnail beside it, what it knows printed.
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=48000" -ac 2 \
        -c:a libopus -b:a 96k "$motor/fuente.webm" &&
        ffmpeg -nostdin -loglevel error -f lavfi -i color=c=green:s=640x360 -frames:v 1 "$motor/miniatura.jpg" ||
        falla "Debian's ffmpeg made no source for the stand-in"
    cat > "$motor/guion.descarga" <<'FIN'
salida vurez:descarga downloading 50 NA 100
ejecutar {ffmpeg}ffmpeg -y -loglevel repeat+info -i file:{carpeta}/fuente.webm -vn -acodec libmp3lame -q:a 0.0 -filter_complex [0:a]ebur128=peak=sample:framelog=verbose,anullsink file:{salida}.mp3
copiar miniatura.jpg {salida}.jpg
salida vurez:datos {"title": "Canción de Otoño", "channel": "Ñandú Azul"}
salida vurez:portada ["{salida}.jpg"]
FIN
    VUREZ_YTDLP=$(winepath -w "$motor/yt-dlp.exe")
    export VUREZ_YTDLP VUREZ_SIN_ACTUALIZAR=1
fi
inicio=$(date +%s.%N)
# Qt's Windows platform plugin as the app's qt.conf sets it up (DirectWrite's
# font engine: Qt's GDI one reads a font of Wine's wrongly and crashes on
# the buttons' emoji).
# Wine keeps a shortcut's target in the ANSI code page alone (its
# IShellLink writes no Unicode path), so under a user folder outside it the
# entry names C:\users\?????\... and cannot be opened there, where Windows
# opens it: the app is then started as the entry starts it, in its data
# folder, once the entry is seen to name it.
if LC_ALL=C grep -q '[^ -~]' <<< "${USER:-}"; then
    grep -aq 'Vurez Ozeze RUD\\vurez-ozeze-rud.exe' "$atajo" || falla "the Start-menu entry names no vurez-ozeze-rud.exe"
    WINEQT_QPA_PLATFORM=windows "$wine" start /d "$(winepath -w "$datos")" "$(winepath -w "$carpeta/vurez-ozeze-rud.exe")" \
        > "$dir/salida" 2>&1 || { cat "$dir/salida"; falla "start did not start the app"; }
    echo "started as the Start-menu entry starts it (Wine cannot open the entry of a user named $USER)"
else
    WINEQT_QPA_PLATFORM=windows "$wine" start "$(winepath -w "$atajo")" > "$dir/salida" 2>&1 ||
        { cat "$dir/salida"; falla "start did not open the Start-menu entry"; }
fi
if ! ventana=$(timeout 60 xdotool search --sync --onlyvisible --name "$titulo" 2>/dev/null | head -1) \
        || [ -z "$ventana" ]; then
    echo "start printed:"; cat "$dir/salida"
    echo "windows on the screen:"
    xdotool search --name '.' getwindowname %@ 2>/dev/null
    "$wine" tasklist 2>/dev/null
    falla "the window \"$titulo\" did not map within 60 s"
fi
echo "window \"$(xdotool getwindowname "$ventana")\" mapped in $(awk -v a="$inicio" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
if [ -n "$ytdlp" ]; then
    # The entry, then the search button (the window's own coordinates), as
    # a user types and clicks; both searches answered, the rows drawn.
    sleep 2
    xdotool mousemove --window "$ventana" 400 108 click 1 sleep 0.5 type --delay 40 "Banda Azul"
    xdotool mousemove --window "$ventana" 400 162 click 1
    for _ in $(seq 300); do
        [ "$(find "$motor/llamadas" -type f ! -name '.*' | wc -l)" -ge 2 ] && break
        sleep 0.1
    done
    [ "$(find "$motor/llamadas" -type f ! -name '.*' | wc -l)" -ge 2 ] || falla "the stand-in was not run twice"
    sleep 2
    # The first two rows of the official list saved through the chooser's
    # Downloads button, one after the other, into the user's Downloads (the
    # window's fixed layout: the first row's save button, the rows' pitch,
    # and the chooser's Downloads button, in their windows' coordinates).
    X_GUARDAR=572 Y_GUARDAR=237 ALTO_FILA=25 X_DESCARGAS=210 Y_DESCARGAS=80
    descargas="$usuario/Downloads"
    mkdir -p "$descargas/"
    fila=0
    for nombre in "Con_.mp3" "Canción de Otoño.mp3"; do
        inicio_guardado=$(date +%s.%N)
        xdotool mousemove --window "$ventana" "$X_GUARDAR" $((Y_GUARDAR + fila * ALTO_FILA)) click 1
        selector=$(timeout 30 xdotool search --sync --onlyvisible --name "Rizuv Oriziz" 2>/dev/null | head -1)
        [ -n "$selector" ] || falla "the chooser did not open for the save of $nombre"
        sleep 1
        xdotool mousemove --window "$selector" "$X_DESCARGAS" "$Y_DESCARGAS" click 1
        for _ in $(seq 600); do [ -s "$descargas/$nombre" ] && break; sleep 0.1; done
        [ -s "$descargas/$nombre" ] || { ls -la "$descargas"; falla "no $nombre in the user's Downloads within 60 s"; }
        # Whole once it bears its name: its tags (ID3v2.3) and loudness.
        python3 - "$descargas/$nombre" <<'FIN' || falla "$nombre is not the tagged MP3 a save makes"
import sys
datos = open(sys.argv[1], "rb").read()
assert datos.startswith(b"ID3\x03"), "no ID3v2.3 tag"
for parte in (b"REPLAYGAIN_TRACK_GAIN", b"APIC", "Ñandú Azul".encode("utf-16-le")):
    assert parte in datos, f"no {parte!r} in the tag"
FIN
        echo "saved $nombre into the user's Downloads in" \
             "$(awk -v a="$inicio_guardado" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
        fila=$((fila + 1))
        sleep 1
    done
fi
if [ -n "$captura" ]; then
    sleep 2
    retratar "$captura" && echo "screen: $captura"
fi
# Closed as a user closes it (WM_CLOSE), and waited for.
"$wine" taskkill /im vurez-ozeze-rud.exe > /dev/null 2>&1 || falla "taskkill found no vurez-ozeze-rud.exe"
esperar_prefijo
# No window but the app's own mapped meanwhile: its main window and, for
# each save, its chooser.
kill "$vigia" 2>/dev/null; wait "$vigia" 2>/dev/null; vigia=""
ajenas=$(grep -v -e " $titulo \[" -e " Rizuv Oriziz \[" "$dir/ventanas")
[ -z "$ajenas" ] || falla "windows other than the app's mapped: $ajenas"
echo "windows mapped: $(wc -l < "$dir/ventanas"), all the app's own"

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
