#!/usr/bin/env bash
# The package's FFmpeg under Wine does what yt-dlp and the app ask of it.
# Sounds and thumbnails are made here with Debian's ffmpeg, in a temporary
# folder; the Windows programs work on them, and Debian's ffprobe reads
# what they made:
#  - ffprobe.exe -show_streams names the audio codec of each source, as
#    yt-dlp's ExtractAudio reads it;
#  - ffmpeg.exe converts each to MP3 with yt-dlp's ExtractAudio command line
#    for --audio-format mp3 --audio-quality 0 and the app's postprocessor
#    arguments (the loudness measured beside the conversion): a VBR MP3 as
#    long as the source, with ebur128's summary in the log, whose bitrate
#    is that of Debian's FFmpeg and LAME (the same versions) on the same
#    command line within 5 % (on this noise LAME's V1 is a fifth lower, V2
#    a third);
#  - the m4a fixup yt-dlp runs on YouTube's m4a (a copy into mp4);
#  - ffmpeg.exe crops and scales each thumbnail as the app's cover run asks
#    (motor_ytdlp.cpp, argumentos_portada): a square MJPEG of the shorter
#    side, at most 1200;
#  - the loudness of an MP3 alone, as the app measures one yt-dlp only
#    copied (argumentos_sonoridad);
#  - -version says an LGPL build, -bsfs lists setts (yt-dlp's check).
# Usage: ffmpeg_wine.sh WINE FFMPEG_FOLDER  (in the prefix WINEPREFIX names)
set -u
wine=$1
carpeta=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/vurez-ffmpeg.XXXXXXXX") || exit 90
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
falla() { echo "FAILED: $*"; exit 1; }
for p in ffmpeg.exe ffprobe.exe; do
    [ -f "$carpeta/$p" ] || falla "no $carpeta/$p (scripts/toolchain-windows.sh builds it)"
done
# A Unix path as the Windows programs are given it: Z: is the Unix root.
windows() { printf 'Z:%s' "${1//\//\\}"; }
ffmpeg_exe() { "$wine" "$carpeta/ffmpeg.exe" "$@"; }
ffprobe_exe() { "$wine" "$carpeta/ffprobe.exe" "$@"; }
# Debian's, for what it makes and reads.
hacer() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@" || falla "Debian's ffmpeg could not make ${*: -1}"; }
leer() {  # FILE ENTRIES: one value a line, as Debian's ffprobe reads them
    ffprobe -v error -show_entries "$2" -of default=noprint_wrappers=1:nokey=1 "$1"
}
# Whether the MP3's first frame carries a Xing header (VBR), an Info one
# (CBR) or none. (FFmpeg writes that header itself, without LAME's quality.)
cabecera_vbr() {
    python3 - "$1" <<'EOF'
import sys
d = open(sys.argv[1], 'rb').read(1 << 16)
i = 0
if d[:3] == b'ID3':
    i = 10 + ((d[6] & 0x7f) << 21 | (d[7] & 0x7f) << 14 | (d[8] & 0x7f) << 7 | (d[9] & 0x7f))
print('VBR' if d.find(b'Xing', i, i + 200) >= 0 else 'CBR' if d.find(b'Info', i, i + 200) >= 0 else 'none')
EOF
}

# --- the sources ---------------------------------------------------------------
# What YouTube serves as best audio: Opus in webm, AAC in m4a, Vorbis in
# ogg; of noise, where LAME's qualities differ most in bitrate.
tono=(-f lavfi -i "anoisesrc=color=pink:duration=3:sample_rate=48000:amplitude=0.3" -ac 2)
hacer "${tono[@]}" -c:a libopus -b:a 128k "$dir/opus.webm"
hacer "${tono[@]}" -c:a aac -b:a 128k "$dir/aac.m4a"
hacer "${tono[@]}" -c:a libvorbis -q:a 4 "$dir/vorbis.ogg"
# Thumbnails as the site serves them (JPEG, WebP), and a portrait PNG.
hacer -f lavfi -i color=c=green:s=640x360 -frames:v 1 "$dir/media.jpg"
hacer -f lavfi -i color=c=green:s=2560x1440 -frames:v 1 "$dir/grande.webp"
hacer -f lavfi -i color=c=green:s=360x640 -frames:v 1 "$dir/retrato.png"

fallos=0
fallo() { echo "  FAILED: $*"; fallos=$((fallos + 1)); }

# --- the programs themselves ---------------------------------------------------
ffmpeg_exe -version > "$dir/version" 2>&1 || fallo "ffmpeg.exe -version ended with $?"
head -1 "$dir/version"
grep -q -- '--enable-gpl\|--enable-nonfree' "$dir/version" && fallo "ffmpeg.exe is not an LGPL build"
ffmpeg_exe -hide_banner -bsfs 2> /dev/null | tr -d '\r' > "$dir/bsfs" || fallo "ffmpeg.exe -bsfs ended with $?"
grep -qx setts "$dir/bsfs" || fallo "ffmpeg.exe -bsfs lists no setts"

# --- the conversions, as yt-dlp runs them --------------------------------------
while read -r fuente codec; do
    echo "$fuente:"
    entrada=$(windows "$dir/$fuente")
    mp3="$dir/${fuente%.*}.mp3"
    ffprobe_exe -show_streams "file:$entrada" > "$dir/streams" 2> "$dir/ffprobe.err"
    visto=$(tr -d '\r' < "$dir/streams" | sed -n 's/^codec_name=//p' | head -1)
    [ "$visto" = "$codec" ] || { cat "$dir/ffprobe.err"; fallo "ffprobe.exe read codec '$visto', not $codec"; }
    # yt-dlp's command line, the app's arguments among the output's.
    conversion=(-y -loglevel repeat+info -i "file:$entrada" -vn -acodec libmp3lame -q:a 0.0
        -movflags +faststart -filter_complex '[0:a]ebur128=peak=sample:framelog=verbose,anullsink')
    desde=$(date +%s.%N)
    ffmpeg_exe "${conversion[@]}" "file:$(windows "$mp3")" > /dev/null 2> "$dir/conversion.log"
    codigo=$?
    echo "  converted to MP3 in $(awk -v a="$desde" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
    if [ $codigo -ne 0 ]; then
        tail -20 "$dir/conversion.log"; fallo "ffmpeg.exe ended with $codigo"; continue
    fi
    [ "$(leer "$mp3" stream=codec_name)" = mp3 ] || fallo "the MP3 is not MP3: $(leer "$mp3" stream=codec_name)"
    [ "$(cabecera_vbr "$mp3")" = VBR ] || fallo "the MP3 is not VBR: $(cabecera_vbr "$mp3")"
    conversion[4]="file:$dir/$fuente"
    ffmpeg -nostdin "${conversion[@]}" "file:$dir/linux.mp3" > /dev/null 2>&1 || fallo "Debian's ffmpeg failed"
    tasa=$(leer "$mp3" format=bit_rate)
    tasa_linux=$(leer "$dir/linux.mp3" format=bit_rate)
    echo "  $tasa bit/s; Debian's FFmpeg: $tasa_linux bit/s"
    awk -v a="$tasa" -v b="$tasa_linux" 'BEGIN {exit !(b > 0 && a / b > 0.95 && a / b < 1.05)}' ||
        fallo "its bitrate is not V0's"
    duracion=$(leer "$mp3" format=duration)
    awk -v d="$duracion" 'BEGIN {exit !(d > 2.9 && d < 3.2)}' || fallo "the MP3 lasts $duracion s, not 3"
    grep -q 'Integrated loudness:' "$dir/conversion.log" || { tail -20 "$dir/conversion.log"; fallo "no loudness summary"; }
done <<EOF
opus.webm opus
aac.m4a aac
vorbis.ogg vorbis
EOF

echo "m4a fixup:"
ffmpeg_exe -y -loglevel repeat+info -i "file:$(windows "$dir/aac.m4a")" -map 0 -dn -ignore_unknown -c copy \
    -f mp4 -movflags +faststart "file:$(windows "$dir/aac.temp.m4a")" > /dev/null 2> "$dir/arreglo.log" ||
    { tail -20 "$dir/arreglo.log"; fallo "ffmpeg.exe could not copy the m4a into mp4"; }
[ "$(leer "$dir/aac.temp.m4a" stream=codec_name 2> /dev/null)" = aac ] || fallo "the copy holds no AAC"

echo "loudness of an MP3 alone:"
ffmpeg_exe -nostdin -hide_banner -nostats -loglevel info -i "file:$(windows "$dir/opus.mp3")" -map 0:a:0 \
    -af ebur128=peak=sample:framelog=verbose -f null - > /dev/null 2> "$dir/sonoridad.log" ||
    { tail -20 "$dir/sonoridad.log"; fallo "ffmpeg.exe could not measure the MP3"; }
grep -q 'Integrated loudness:' "$dir/sonoridad.log" || fallo "no loudness summary for the MP3"

# --- the covers, as the app makes them -----------------------------------------
while read -r miniatura lado; do
    echo "cover of $miniatura:"
    salida="$dir/${miniatura%.*}.portada.jpg"
    ffmpeg_exe -nostdin -hide_banner -loglevel error -max_pixels $((4096 * 4096)) -f image2pipe \
        -i "file:$(windows "$dir/$miniatura")" -frames:v 1 \
        -vf "crop=w='min(iw,ih)':h='min(iw,ih)',scale=w='min(iw,1200)':h='min(ih,1200)'" \
        -pix_fmt yuvj420p -q:v 3 -f mjpeg -y "file:$(windows "$salida")" ||
        { fallo "ffmpeg.exe made no cover of $miniatura"; continue; }
    visto=$(leer "$salida" stream=codec_name,width,height | paste -sd ' ')
    [ "$visto" = "mjpeg $lado $lado" ] || fallo "the cover is '$visto', not a mjpeg of $lado x $lado"
done <<EOF
media.jpg 360
grande.webp 1200
retrato.png 360
EOF

[ $fallos -eq 0 ] || falla "$fallos of the checks of the package's FFmpeg failed"
echo "the package's FFmpeg does all yt-dlp and the app ask of it"
