#pragma once

// The temporary names a save downloads under, held against every other
// save of any instance, and what saves leave behind, removed.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The folder for the temporary files when the working directory cannot hold
// them: the application's cache folder (QStandardPaths::CacheLocation).
QString carpeta_temporal_alterna();

// A temporary base name for a download started at `segundos` (seconds
// since the Unix epoch) and saved into `destino`: "dl_<segundos>" when that
// is free, otherwise "dl_<segundos>_<n>" with the smallest free n from 1,
// in the working directory; where no file can be made there (a read-only
// folder, one of another user's), the same in the folder `alterna` (made
// when missing), as its absolute path. A name is free when no save of any
// instance of the application holds it and no earlier run left anything of
// it on disk (the name itself, or the name with any extension). It is held
// by exclusively creating the hidden file ".<name>.reserva" beside it, which
// settles a race between two windows started in the same second, and
// locking it for as long as it is held; the file names `destino`.
// It stays held until liberar_temporal removes that file. Where no file can
// be made at all, the name is held within this process only.
// Both on the UI thread only.
QString reservar_temporal(qint64 segundos, const QString &destino = QString(),
                          const QString &alterna = QString());
void liberar_temporal(const QString &base);
// Hands the name `base` holds over to the returned object, which may go on
// any thread: the name stays held (its reservation, locked) for as long as
// the object lives, and is let go of when it goes (the reservation removed,
// then its lock). For a save whose move into place outlives it: a kill
// before the move has ended still leaves a dead save's reservation, which
// the next start clears. On the UI thread.
std::shared_ptr<void> traspasar_temporal(const QString &base);

// Removes what a save with the temporary base name `base` left beside it
// (in the working directory for a bare name): the name itself and every
// name that continues it with a full stop (the partial download, the
// stream, the thumbnail, the converted file...), except the name
// `conservar`. Nothing else is touched, another save's "<base>_1..."
// included, and so is the hidden reservation (liberar_temporal's, once
// these are gone). Returns the names removed, sorted. Only once the save's
// engine has ended, or it may write again.
QStringList quitar_temporales(const QString &base, const QString &conservar = QString());

// What saves of a process that died (killed, crashed, the power cut) left,
// found by their reservations in each of `carpetas` ("." the working
// directory): a reservation of this user's whose lock can be taken is a dead
// save's, however the process ids were reused since (one another user put
// into a shared folder is nobody's save of ours, and is passed over). For
// each, what quitar_temporales removes, the hidden copy its move was making
// in the destination the reservation names (".<base>.mp3.XXXXXX", when no
// live move holds it), and the reservation. Live saves of any instance, this
// one's included, are not touched. Each folder is listed once, however many
// dead saves it holds, and so is each destination, on a thread of its own:
// a destination that has not answered within `plazo_destinos_ms` (a share
// gone away) is not waited for, and its dead saves' reservations stay for
// the next start. Returns the paths removed, sorted. Touches no object and
// no state of this process's: at start-up, on the thread pool, while the
// window is up and saves may start.
QStringList limpiar_temporales_abandonados(const QStringList &carpetas, int plazo_destinos_ms = 10000);
