#pragma once

#include "engine/motor.h"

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
QStringList argumentos_descarga(const QString &url, const QString &base_tmp,
                                const QString &carpeta_ffmpeg);

// Largest search answer accepted; 40 flat entries take a small fraction of it.
constexpr qsizetype kLimiteRespuesta = 16 * 1024 * 1024;
