#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The tags of a saved MP3, as a music player shows them, from what the
// engine learnt of the video while it downloaded it.

// What the engine knows of a video; empty (or 0) what it does not know.
struct DatosVideo {
    QString titulo;            // the video's title
    QString artista;           // the artist(s) of the music, when the site says
    QString pista;             // the track's name, when the site says
    QString album;
    QString canal;             // the channel's name
    QString subidor;           // the uploader's name (the channel's, where there is one)
    QString fecha_publicacion; // the music's release date, YYYYMMDD
    int anio_publicacion = 0;  // the music's release year
    QString fecha_subida;      // the video's upload date, YYYYMMDD
    QString direccion;         // the video's web address
};

// Reads the JSON object the download asks yt-dlp to print (title, artist or
// artists, track, album, channel, uploader, release_date, release_year,
// upload_date, webpage_url). Text counts only as a JSON string; `artists`
// (a list of strings) stands in for a missing `artist`; the release year
// may be a number or a string of digits. Anything else is left empty.
DatosVideo leer_datos_video(const QByteArray &json);

// The thumbnail yt-dlp wrote for the download with the temporary base name
// `base` (a bare name in the working directory, or a path: the cache folder
// when the working directory cannot hold the save's files), from the JSON
// list of thumbnail paths the download asks it to print: the first whose
// file name starts with the base's own name and a full stop, as a path
// beside the base (a bare name for a bare base), whatever folder and
// separator ('/' or '\\') the engine wrote it with. Empty when there is
// none.
QString portada_de(const QByteArray &json, const QString &base);

struct Etiquetas {
    QString titulo;
    QString artista;
    QString album;
    int anio = 0; // 0 when unknown
    QString direccion;
};

// The tags of a video, by one rule:
//  - what the site knows of the music (artist, track, album) comes first;
//  - otherwise, a title that reads "<artist> - <song>" (also with "–" or
//    "—") gives the artist and the song when that artist, or one of the
//    artists it joins ("A x B", "A & B", "A feat. B"...), matches the
//    channel's name or the known artist loosely (case, accents, blanks and
//    punctuation, compatibility forms such as full-width letters, and a
//    trailing "VEVO", "Topic", "Official" or "Oficial" ignored), or when
//    the channel is a "VEVO" channel (not on a "- Topic" channel, whose
//    titles are the bare track's, dashes included); "<artist>: <song>"
//    reads the same when that artist matches;
//  - a lyric video ("(Lyrics)", "(Letra)"...) on a channel that is neither
//    side of the dash nor a "- Topic" one comes from a lyrics channel: the
//    left side is the artist (not when no channel is known);
//  - otherwise the artist is the channel's name without a trailing
//    "- Topic", "VEVO", "Official" or "Oficial", and the title the video's;
//  - bracketed notes that only describe the video, recognised by their
//    words in any order ("(Official Video)", "[Video Oficial Remasterizado]",
//    "(Official 4K Video)", "(Lyrics)", "(Letra)", "(Audio)", "(HD)"...),
//    go from the end of the title, and from before a credit ("(Official
//    Audio) ft. Guest"); the parts of a note that only describe the video
//    go when " - ", "|", "/" or "," set them apart ("(En Vivo - Video
//    Oficial)" keeps "(En Vivo)"); notes that name a version ("(En Vivo)",
//    "(Remix)", "(Acústico)", "(feat. ...)", a year) stay, and so does a
//    title that would be left empty;
//  - a "| ..." or " // ..." tail after such a note goes too; a "| ..." one
//    is the album when the engine knows none and it is not the artist's or
//    the channel's name;
//  - the year is the release date's, else the release year, else the
//    upload date's.
// Every text comes out on one line, without control characters, broken
// UTF-16 or runs of blanks, and at most kLargoMaximoEtiqueta units long.
Etiquetas etiquetas_de(const DatosVideo &datos);

// Bracketed notes that only describe the video, taken from the end of
// `titulo` and from before a credit, and the parts of the trailing notes
// that do; `titulo` is returned as it is when nothing else would be left.
QString quitar_notas_de_video(const QString &titulo);

// The longest text of a tag, in UTF-16 units.
inline constexpr int kLargoMaximoEtiqueta = 1024;

// A song's loudness, as FFmpeg's ebur128 filter (EBU R128) measures it.
struct Sonoridad {
    double integrada = 0; // integrated loudness, LUFS
    double pico = 0;      // sample peak, dBFS
};

// The loudness in what FFmpeg writes (its standard error, or the report
// file FFREPORT names) when run with "ebur128=peak=sample": the last
// "Summary:" block, its "I:" (LUFS, one decimal) and, under "Sample
// peak:", its "Peak:" (dBFS; "-inf" for silence). Nothing when there is no
// such block, when a figure is missing or not a number, or when nothing was
// loud enough to measure (I at or below the -70 LUFS gate).
std::optional<Sonoridad> leer_sonoridad(const QByteArray &salida);

// ReplayGain 2.0: the gain that brings the song to the -18 LUFS reference,
// as its TXXX:REPLAYGAIN_TRACK_GAIN text, "-3.21 dB" or "+2.40 dB" (two
// decimals, an ASCII sign, as players read it); and the peak as a linear
// ratio of full scale, its REPLAYGAIN_TRACK_PEAK text, "0.988553"
// (six decimals).
inline constexpr double kReferenciaReplayGain = -18.0;
QString ganancia_replaygain(const Sonoridad &s);
QString pico_replaygain(const Sonoridad &s);

// What the tagging program is asked to do with a saved MP3: the engine's
// JSON object of the video as it printed it, read there with
// leer_datos_video; the address asked for, when that holds none; the
// cover's JPEG, if any; the loudness, if it was measured.
struct PedidoEtiquetas {
    QString mp3;
    QString portada;
    QString direccion;
    QByteArray datos;
    std::optional<Sonoridad> sonoridad;
};
QByteArray escribir_pedido(const PedidoEtiquetas &pedido);
// Nothing when it is not such a request: no JSON object, or no MP3 named.
std::optional<PedidoEtiquetas> leer_pedido(const QByteArray &json);
