#include "motor/guardado.h"

#include "motor/movimiento.h"
#include "motor/temporales.h"
#include "reglas/reglas_descarga.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

Guardado::Guardado(std::shared_ptr<Motor> motor_, QString url_, std::optional<QString> tit_, QString folder_,
                   QObject *parent)
    : QObject(parent), motor(std::move(motor_)), url(std::move(url_)), tit(std::move(tit_)),
      folder(std::move(folder_))
{
}

Guardado::~Guardado()
{
    if (base.isEmpty())
        return;
    if (moviendo) {
        // The move finishes on the thread pool and calls nothing here; the
        // name stays held until it has ended, so that a kill before then (a
        // logout, a crash) leaves a dead save's reservation, by which the
        // next start clears the MP3 and the move's hidden copy. Then it goes
        // there, with what the save left, but for an MP3 that could not be
        // moved: the user's song, made already. The download's process is
        // long over.
        const QString mp3 = base + QStringLiteral(".mp3");
        mudanza.then([reserva = traspasar_temporal(base), base = base, mp3](const Resultado<QString> &movida) {
            quitar_temporales(base, movida ? QString() : mp3);
        });
        return;
    }
    // Deleting the operation ends the engine's process group and waits for
    // it, and for a tagging step under way: nothing writes any more once
    // its files go.
    delete operacion;
    operacion = nullptr;
    acabar(QString());
}

void Guardado::empezar()
{
    base = reservar_temporal(QDateTime::currentSecsSinceEpoch(), folder, carpeta_temporal_alterna());
    operacion = motor->descargar(url, base, this);
    connect(operacion, &OperacionDescarga::progreso, this, &Guardado::progreso);
    connect(operacion, &OperacionDescarga::terminada, this, &Guardado::descargado);
    operacion->empezar();
}

void Guardado::descargado(bool bien, const QString &motivo)
{
    if (!bien) {
        // Its process is over; the operation goes once this signal is done,
        // and nothing of a failed save stays behind.
        operacion->deleteLater();
        operacion = nullptr;
        acabar(QString());
        emit terminado(Fallo(motivo), QString());
        return;
    }
    // The converted file goes under the first free name of the series; the
    // move may copy a large file to another disk, so it runs on the thread
    // pool. It cannot be called back: the save is no longer cancelable.
    moviendo = true;
    ProgresoDescarga p;
    p.etapa = ProgresoDescarga::Etapa::moviendo;
    p.fraccion = 1;
    emit progreso(p);
    const QString mp3 = base + QStringLiteral(".mp3");
    // What the engine left beside the MP3 (the thumbnail, its cover) goes
    // now: a save deleted during the move leaves nothing of it behind.
    quitar_temporales(base, mp3);
    // A watcher of its own, not a continuation with this as its context:
    // this may go before the move ends, and Qt asserts on a continuation
    // whose context is gone. The watcher goes with it and calls nothing.
    auto *movimiento = new QFutureWatcher<Resultado<QString>>(this);
    connect(movimiento, &QFutureWatcherBase::finished, this, [this, movimiento, nota = motivo] {
        movimiento->deleteLater();
        movido(movimiento->result(), nota);
    });
    mudanza = QtConcurrent::run([origen = mp3, destino = folder, nom = nombre_archivo(tit)] {
        return mover_sin_reemplazar(origen, destino, nom);
    });
    movimiento->setFuture(mudanza);
}

void Guardado::movido(const Resultado<QString> &movida, const QString &nota)
{
    // The save is over only now that its file is in place.
    moviendo = false;
    operacion->deleteLater();
    operacion = nullptr;
    const QString mp3 = base + QStringLiteral(".mp3");
    // A move that failed keeps the MP3: the user's music, made already, and
    // the reason says where it is.
    acabar(movida ? QString() : mp3);
    if (movida)
        emit terminado(*movida, nota);
    else
        emit terminado(Fallo(movida.motivo() + u'\n' + QStringLiteral("El MP3 quedó en ")
                                     + QDir::toNativeSeparators(QFileInfo(mp3).absoluteFilePath()),
                             movida.fallo()),
                       QString());
}

void Guardado::acabar(const QString &conservar)
{
    quitar_temporales(base, conservar);
    liberar_temporal(base);
    base.clear();
}
