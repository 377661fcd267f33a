#pragma once

#include "reglas/reglas_etiquetas.h"

#include <QString>

// Makes `etiquetas`, and the JPEG file `portada` as the front cover (none
// when empty, missing, larger than kLimitePortada or not a JPEG), the only
// tag of the MP3 at `ruta`: whatever tags the file had (the ID3v2 tag the
// conversion wrote, any ID3v1 or APE tag) go, and one ID3v2.3 tag is
// written in their place, text in ISO-8859-1 when it is plain ASCII and in
// UTF-16 otherwise (some players read ISO-8859-1 in the system's own code
// page). Version 2.3 is the one the widest range of players reads:
// Windows' own player and file properties, car stereos and many portable
// players read no ID3v2.4, and everything that reads 2.4 reads 2.3.
// The title, artist, album and year go in TIT2, TPE1, TALB and TYER, the
// web address in two TXXX frames, "purl" and "comment", where yt-dlp's
// metadata step put it; the loudness, when there is one, in the TXXX
// frames players read for ReplayGain, REPLAYGAIN_TRACK_GAIN and
// REPLAYGAIN_TRACK_PEAK (reglas_etiquetas.h has their texts). The audio is
// not touched.
// The tag is written to a copy, `ruta` + ".etiquetas", which then takes the
// MP3's place: false, with the MP3 as it was, when it is not an MPEG audio
// file or the copy could not be made, tagged or put in place (whatever the
// copy left is named after `ruta`, for the save's own clean-up).
// Blocking; the tagging program (main_etiquetas.cpp) runs it, so that the
// window's process never loads TagLib. It touches nothing but these files.
bool etiquetar_mp3(const QString &ruta, const Etiquetas &etiquetas, const QString &portada,
                   const std::optional<Sonoridad> &sonoridad = std::nullopt);

// Largest cover taken, in bytes.
inline constexpr qint64 kLimitePortada = 8 * 1024 * 1024;
