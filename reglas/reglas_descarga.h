#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The download rules that need no widget: the file name made from a title,
// the free name in the destination folder, the temporary name in the working
// directory and the move into place.

// Longest file name, in bytes of UTF-8, that common file systems take.
inline constexpr int kLargoMaximoNombre = 255;

// The file name stem for a title: the letters and numeric characters (Unicode
// sense, by code point), blanks, full stops and low lines of `tit`, in order;
// everything else is dropped. Blanks go from both ends and full stops from
// the start, so the file is never hidden. "Video" when nothing is left or
// there is no title.
QString nombre_archivo(const std::optional<QString> &tit);

// The n-th name of the series for the stem `nom`: "nom.mp3" for 0, then
// "nom (n).mp3". The stem is cut at a code-point boundary so the whole name
// fits in kLargoMaximoNombre bytes of UTF-8.
QString nombre_candidato(const QString &nom, int n);

// The first path of the series in `folder` at which nothing exists (a file,
// a folder, even a symbolic link that leads nowhere). Only a hint: another
// program may take it right after.
QString ruta_libre(const QString &folder, const QString &nom);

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
// locking it (flock) for as long as it is held; the file names `destino`.
// It stays held until liberar_temporal removes that file. Where no file can
// be made at all, the name is held within this process only.
// Both on the UI thread only.
// The folder for the temporary files when the working directory cannot hold
// them: the application's cache folder (QStandardPaths::CacheLocation).
QString carpeta_temporal_alterna();

QString reservar_temporal(qint64 segundos, const QString &destino = QString(),
                          const QString &alterna = QString());
void liberar_temporal(const QString &base);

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
// directory): a reservation whose lock can be taken is a dead save's,
// however the process ids were reused since. For each, what quitar_temporales
// removes, the hidden copy its move was making in the destination the
// reservation names (".<base>.mp3.XXXXXX", when no live move holds it), and
// the reservation. Live saves of any instance are not touched. Returns the
// paths removed, sorted. On the UI thread, at start-up.
QStringList limpiar_temporales_abandonados(const QStringList &carpetas);

// Moves the file `origen` into `folder` under the first free name of the
// series for `nom`, never replacing anything, even a name taken by another
// program between the test and the move: a taken name moves on to the next
// one. Across file systems the file is copied in chunks into a hidden file of
// the destination folder, synced, and only then given the free name (a rename
// that refuses to replace, or a hard link) and the source removed: whatever
// happens to the process meanwhile, no partial file ever bears a name of the
// series, and a failed copy removes its hidden file and keeps the source.
// The song's bytes are flushed to the disk before it takes its name, and the
// folder once it has it, on the same disk as across disks. The hidden copy
// is locked while it is made (limpiar_temporales_abandonados).
// (Only on a file system with neither kind of exclusive naming is the copy
// made under the final name itself, created exclusively.) Returns the final path,
// or nothing when the file could not be moved (the source is then kept),
// with the errno of the step that failed in `*error` when given.
// Safe to run on any thread, several at once.
std::optional<QString> mover_sin_reemplazar(const QString &origen, const QString &folder,
                                            const QString &nom, int *error = nullptr);

// Why a move failed, in one Spanish sentence, from the errno it gave: the
// folder missing, no permission, the disk full, or the system's own words.
QString motivo_de_movimiento(int error, const QString &folder);
