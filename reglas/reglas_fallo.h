#pragma once

#include <QString>
#include <QStringView>

// Why an engine run failed, in words a person reads: one short Spanish
// sentence for the common causes, chosen from the engine's own last error
// line, then that line itself, shortened, for whoever wants the details.
// Qt Core only.

enum class CausaFallo {
    conexion,      // no connection, or the site's name does not resolve
    rechazo,       // the site refused or limited the requests (HTTP 403, 429)
    acceso,        // the site asks to sign in, or to confirm one is not a robot
    no_disponible, // private, removed, or not available in the user's country
    motor_viejo,   // the engine can no longer read the site: an update is due
    conversion,    // FFmpeg could not make the MP3
    otra,
};

// The cause an engine's error line (yt-dlp's "ERROR: ..." line) names. Upper
// and lower case do not matter; the first cause of the table whose marks the
// line holds wins.
CausaFallo causa_de_fallo(QStringView error);

// The sentence for a cause: "El motor falló." for `otra`.
QString frase_de_causa(CausaFallo causa);

// The engine's line as a second line of a reason: without the "ERROR:" tag,
// the "(caused by ...)" trail and the plea to report a bug, blanks run
// together, and cut at a blank to at most kLargoDetalle code points, with an
// ellipsis where it was cut.
inline constexpr int kLargoDetalle = 160;
QString detalle_de_error(QStringView error);

// The whole reason: the sentence, a line break, "yt-dlp: " and the detail.
// With no line from the engine, the sentence and "yt-dlp terminó con el
// código <codigo> sin decir por qué.", or, for a negative `codigo` (ended by
// a signal), "yt-dlp se cortó sin decir por qué.".
QString motivo_de_fallo(QStringView error, int codigo);
