#pragma once

#include "motor/motor.h"

#include <QStringList>

// Arguments of one yt-dlp run. Outside text (the search, an address) always
// comes after "--", so it can never be read as an option, and
// --ignore-config keeps config files from adding any.

// A flat search that prints one JSON object per entry as each results page
// arrives (--lazy-playlist -j).
QStringList argumentos_busqueda(const QString &busqueda);
// The same search as one JSON document once it is complete (-J): for an
// engine that refuses the streaming options.
QStringList argumentos_busqueda_documento(const QString &busqueda);
// The best audio stream as an MP3 at LAME's best VBR quality (V0, which
// keeps the band of a full-band source), the thumbnail beside it, and once
// the file is in place two lines of what the engine knows, for the tags:
// "vurez:datos <JSON object>" and "vurez:portada <JSON list of thumbnail
// paths>". yt-dlp writes no tag and embeds nothing itself. The conversion's
// FFmpeg also measures the loudness of the audio it decodes (EBU R128 and
// the sample peak), on a branch of its own that goes nowhere: the MP3 is
// the same bit for bit. Its summary is in that FFmpeg's report (see
// informe_ffmpeg).
QStringList argumentos_descarga(const QString &url, const QString &base_tmp,
                                const QString &carpeta_ffmpeg);
// The variable of the download's environment that has every FFmpeg program
// yt-dlp runs write its report, at the level of its information lines, to
// "<base_tmp>.<program>.log" (FFREPORT, with the name escaped as FFmpeg
// reads it): the conversion's ends with the loudness's summary, as
// leer_sonoridad reads it. yt-dlp runs the conversion last, so its report
// is the one left at ruta_informe(base_tmp). It names the file alone: the
// download runs in base_tmp's folder.
QString informe_ffmpeg(const QString &base_tmp);
QString ruta_informe(const QString &base_tmp);
// FFmpeg's arguments that measure the loudness of `entrada`'s first audio
// stream (EBU R128, with its sample peak) and write it on standard error,
// as leer_sonoridad reads it; the audio goes nowhere. For an MP3 whose
// conversion left no summary.
QStringList argumentos_sonoridad(const QString &entrada);
// FFmpeg's arguments that make the cover from the thumbnail `entrada`: its
// centred square, at most kLadoPortada pixels a side, as a baseline JPEG
// with 4:2:0 colour (what every player decodes) at `salida`. The input is
// read as an image whatever its name says, and as nothing else; one of more
// than kPixelesPortada pixels (a small file may say 16000 x 16000) is
// refused from its header, before a byte of it is decoded.
QStringList argumentos_portada(const QString &entrada, const QString &salida);
// The most pixels a thumbnail may have: 4096 x 4096, a few times any the
// site serves, and at 16 bits a colour about 130 MB once decoded.
inline constexpr qint64 kPixelesPortada = 4096 * 4096;
// How long the cover's FFmpeg may run before it is ended, the save going on
// without a cover: 60 s, far more than a thumbnail ever takes. Tests shorten
// it.
void plazo_de_portada(int ms);

// The prefixes of the lines the download prints for the tags.
inline constexpr char kMarcaDatos[] = "vurez:datos ";
inline constexpr char kMarcaPortada[] = "vurez:portada ";

// The tagging program (main_etiquetas.cpp): VUREZ_ETIQUETAS when it names
// one (the tests and benchmarks, whose programs lie elsewhere), else the one
// beside the executable (a build folder), else the one in the installed
// libexec folder. Empty when there is none: songs are saved untagged.
inline constexpr char kProgramaEtiquetas[] = "vurez-ozeze-rud-etiquetas";
QString programa_etiquetas();
// Largest side of the cover, in pixels.
inline constexpr int kLadoPortada = 1200;

// Largest search answer accepted; 40 flat entries take a small fraction of it.
constexpr qsizetype kLimiteRespuesta = 16 * 1024 * 1024;
