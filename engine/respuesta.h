#pragma once

#include "engine/entrada.h"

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
