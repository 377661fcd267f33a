#pragma once

#include "engine/entrada.h"

#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

// The media engine: a synchronous layer over yt-dlp. Every call blocks until
// the work is done, so it is only ever called from background threads.
// Each operation gets an instance of its own from a FabricaMotor and drops it
// when the operation ends.
class Motor
{
public:
    virtual ~Motor();

    // Runs the site search `busqueda` ("ytsearch40:" followed by the query)
    // and returns the answer's entries in ranking order, or nothing when the
    // search failed or the answer had no entries list.
    virtual std::optional<QVector<EntradaResultado>> buscar(const QString &busqueda) = 0;

    // Downloads the best audio stream of `url` and converts it to MP3.
    // On success the file `base_tmp` + ".mp3" exists in the working directory.
    virtual bool descargar(const QString &url, const QString &base_tmp) = 0;
};

using FabricaMotor = std::function<std::unique_ptr<Motor>()>;

// The engine backed by the yt-dlp program.
FabricaMotor fabrica_ytdlp();
