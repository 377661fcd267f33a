#pragma once

#include "reglas/resultado.h"

#include <QString>

#include <atomic>

// Unpacks a release's zip into a folder of its own, refusing whatever could
// land outside it or be more than a release holds.

struct LimitesZip {
    qint64 bytes = 0;   // in all the files together, as written
    int miembros = 0;   // files and folders
};

// Unpacks every member of the zip `zip` into the folder `destino`, which must
// exist and be empty. Data before the zip itself (a "#!" line, as yt-dlp's
// release file has) is allowed. The whole archive is refused, its failure
// saying why in Spanish, when a member's path is absolute, climbs out with
// "..", or is otherwise unsafe (ruta_de_miembro_segura), when a member is
// anything but a plain file or a folder (links, hard links, devices, pipes),
// when two members name the same file, or when the files written would pass
// `limites`; what was written then stays in `destino` for the caller to
// remove. Files get mode 0644, folders 0755. `parar`, when set, ends the work
// early as a failure.
Resultado<> desempaquetar_zip(const QString &zip, const QString &destino, LimitesZip limites,
                              const std::atomic<bool> *parar = nullptr);
