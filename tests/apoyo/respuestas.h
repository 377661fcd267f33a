#pragma once

// Answers of the engine as the tests make them.

#include "reglas/entrada.h"

#include <QByteArray>
#include <QString>
#include <QVector>

EntradaResultado video(const QString &canal, bool verificado, const QString &titulo,
                       const QString &id);

// `n` entries of the verified channel `nombre`, titled "<nombre> <i>": each
// answer says which search it came from.
QVector<EntradaResultado> de_un_canal(const QString &nombre, int n = 40);

// A search answer (a JSON document with "entries") as yt-dlp streams it:
// one entry per line.
QByteArray como_lineas(const QByteArray &documento);
