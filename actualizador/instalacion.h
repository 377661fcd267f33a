#pragma once

// The updater's work on the disk, as free functions the updater calls in
// turn: the digest of a folder, a new version flushed and placed in a folder
// of its own, the switch to it (rewriting the state file), the rollback to
// the version before, and the removal of what is no longer kept. Those that
// read a whole folder run on the thread pool and touch no object.

#include "motor/motor_propio.h"
#include "reglas/resultado.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

// The lower-case hex SHA-256 of a file, or empty when it cannot be read.
QByteArray sha256_de(const QString &ruta);

// A digest of everything in a folder: each entry's path and kind, and each
// file's SHA-256; empty when something cannot be read, when the folder is
// empty, or once `parar` is set.
QByteArray huella_carpeta(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar);

// What is checked before a new version is put in place: all its folder holds
// flushed to the disk, every file first, then every folder below its own
// entries, the folder itself last (renamed into place and named in the state
// file only then, it is whole after a power cut); then the digest of what is
// there. Empty when either failed.
QByteArray asentar_y_huella_carpeta(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar);

// Writes `datos` to a new file `ruta` that must not exist yet.
bool escribir_nuevo(const QString &ruta, const QByteArray &datos);

// The QTemporaryDir template of the folder an update works in, inside the
// engine folder `carpeta_motor`.
QString plantilla_temporal(const QString &carpeta_motor);
// Removes what an update that was killed left in `carpeta_motor`: its temporary
// folder, a state file it was writing.
void limpiar_restos(const QString &carpeta_motor);

// Places the new version unpacked in `nueva` and switches to it: moves it to
// a folder of its own in `carpeta_motor` ("<nombre>-<tag>", or "-2"... after it when
// that exists: an installed folder is never changed), flushes the rename,
// and makes it current by writing the state, `nuevo` being what it records
// of it; the version in use stays as the one before (unless it is a damaged
// copy of the same release), older ones go. Until the state is written the
// old version is current; on a failure, the state in memory is as it was
// and the new folder is gone; its failure says why, in Spanish.
Resultado<> colocar(const QString &carpeta_motor, EstadoMotor &estado, EstadoMotor::Programa EstadoMotor::*cual,
                    const QString &nombre, const QString &nueva, const EstadoMotor::Programa &nuevo);

// The rollback's switch: makes the version before (`etiqueta`, which
// answered `version`, its folder's digest `huella_carpeta`) current again by writing
// the state; the one left becomes the version before when its folder is
// still there, and with `retirar` is recorded as a release gone back from.
// On a failure the state in memory is as it was, and the failure says why,
// in Spanish.
Resultado<> volver_a_la_anterior(const QString &carpeta_motor, EstadoMotor &estado, EstadoMotor::Programa EstadoMotor::*cual,
                                 const QString &etiqueta, const QString &version, const QByteArray &huella_carpeta,
                                 bool retirar);
