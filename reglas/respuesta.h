#pragma once

#include "reglas/entrada.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVector>
#include <optional>

// Reads one entry of a yt-dlp answer. Text fields count only when they are
// JSON strings, the verified flag only when it is JSON true. Older yt-dlp
// releases name the channel only in `channel`, so that stands in for a
// missing `uploader`.
EntradaResultado leer_entrada(const QJsonObject &objeto);

// Reads the JSON answer of a flat search. Nothing when the text is not a
// JSON object or has no `entries` list; entries that are not objects are
// skipped.
std::optional<QVector<EntradaResultado>> leer_respuesta(const QByteArray &json);

// One progress mark of a download, in the form the download asks yt-dlp to
// print them:
//   "vurez:descarga <status> <downloaded bytes> <total bytes> <estimated total>"
//   "vurez:conversion <status> <post-processor>"
// where a number yt-dlp does not know is "NA".
struct MarcaProgreso {
    enum class Tipo { descarga, conversion };
    Tipo tipo = Tipo::descarga;
    QByteArray estado;    // yt-dlp's status: downloading, finished, started...
    // Of a download: the part done, 0 to 1, of the exact total when known,
    // else of the estimate; negative when neither is known.
    double fraccion = -1;
    QByteArray etapa;     // of a conversion: the post-processor at work
};

// Reads one line as a progress mark; nothing for any other line.
std::optional<MarcaProgreso> leer_marca_progreso(const QByteArray &linea);
