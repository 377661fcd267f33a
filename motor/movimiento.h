#pragma once

// A finished MP3 moved into the user's folder under a free name of its
// series, never replacing anything.

#include "reglas/resultado.h"

#include <QString>

// The first path of the series for the stem `nom` (nombre_candidato) in
// `folder` at which nothing exists (a file, a folder, even a symbolic link
// that leads nowhere). Only a hint: another program may take it right after.
QString ruta_libre(const QString &folder, const QString &nom);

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
// made under the final name itself, created exclusively.) Returns the final
// path; when the file could not be moved (the source is then kept), a failure
// with the errno of the step that failed and its words for the user
// (motivo_de_movimiento).
// Safe to run on any thread, several at once.
Resultado<QString> mover_sin_reemplazar(const QString &origen, const QString &folder, const QString &nom);
