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

// A temporary base name in the working directory for a download started at
// `segundos` (seconds since the Unix epoch): "dl_<segundos>" when that is
// free, otherwise "dl_<segundos>_<n>" with the smallest free n from 1. A name
// is free when no save of any instance of the application running in the
// same directory holds it and no earlier run left anything of it on disk
// (the name itself, or the name with any extension). It is held by
// exclusively creating the hidden file ".<name>.reserva" beside it, which
// settles a race between two windows started in the same second, and stays
// held until liberar_temporal removes that file. Where the file cannot be
// made (a directory without write permission, where the engine could not
// write either) the name is held within this process only.
// Both on the UI thread only.
QString reservar_temporal(qint64 segundos);
void liberar_temporal(const QString &base);

// Removes from the working directory what a save with the temporary base
// name `base` left there: the name itself and every name that continues it
// with a full stop (the partial download, the stream, the thumbnail, the
// converted file...), except the name `conservar`. Nothing else is touched,
// another save's "<base>_1..." included, and so is the hidden reservation
// (liberar_temporal's, once these are gone). Returns the names removed,
// sorted. Only once the save's engine has ended, or it may write again.
QStringList quitar_temporales(const QString &base, const QString &conservar = QString());

// Moves the file `origen` into `folder` under the first free name of the
// series for `nom`, never replacing anything, even a name taken by another
// program between the test and the move: a taken name moves on to the next
// one. Across file systems the file is copied in chunks into a hidden file of
// the destination folder, synced, and only then given the free name (a rename
// that refuses to replace, or a hard link) and the source removed: whatever
// happens to the process meanwhile, no partial file ever bears a name of the
// series, and a failed copy removes its hidden file and keeps the source.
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
