#pragma once

#include "reglas/entrada.h"

#include <QObject>
#include <QString>

#include <memory>

// The media engine, as a save (motor/guardado.h) and the window's search
// see it. Every operation is an object of
// its own (a fresh engine instance: one yt-dlp process), made by a Motor,
// owned by whoever asked for it, started with empezar() once its signals
// are connected, and asynchronous: its signals come on the thread that made
// it, and deleting it ends its process and everything that started. Tests
// put a fake Motor in the real one's place.

class OperacionBusqueda : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void empezar() = 0;

signals:
    // One result entry, in the site's ranking order, as soon as it is known.
    void entrada(const EntradaResultado &vid);
    // The end. `bien` is false when the search failed; `motivo` then says
    // why, in one Spanish sentence.
    void terminada(bool bien, const QString &motivo);
};

// How far a download has got, as yt-dlp reports it; and a save's last
// stage (motor/guardado.h), which no download reports: its MP3 made and on
// its way into the chosen folder.
struct ProgresoDescarga {
    enum class Etapa { descargando, convirtiendo, moviendo };
    Etapa etapa = Etapa::descargando;
    double fraccion = -1; // 0..1, or negative when the total is unknown
};

class OperacionDescarga : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void empezar() = 0;

signals:
    void progreso(const ProgresoDescarga &p);
    // The end. With `bien` the converted file, the temporary base name plus
    // ".mp3", is in place (beside the base name); `motivo` then says what
    // could not be made of it (its cover, its tags), if anything. Otherwise
    // `motivo` says why there is no file.
    void terminada(bool bien, const QString &motivo);
};

class Motor
{
public:
    virtual ~Motor();

    // The site search `cadena` (cadena_busqueda() of the query).
    virtual OperacionBusqueda *buscar(const QString &cadena, QObject *dueno) = 0;
    // The best audio stream of `url`, converted to MP3 as `base_tmp` + ".mp3"
    // in the working directory.
    virtual OperacionDescarga *descargar(const QString &url, const QString &base_tmp,
                                         QObject *dueno) = 0;
};

// The engine backed by the yt-dlp program.
std::shared_ptr<Motor> motor_ytdlp();
