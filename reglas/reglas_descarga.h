#pragma once

#include "reglas/resultado.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// The download rules: the file name made from a title, the series of names
// a saved file may take, and why a move failed, in words. (The disk work of
// a save, the temporary names and the move, is the engine's:
// motor/temporales.h, motor/movimiento.h.)

// Longest file name, in bytes of UTF-8, that common file systems take.
inline constexpr int kLargoMaximoNombre = 255;

// Whether Windows takes the file name `nombre` (one part of a path) for a
// device rather than a file: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to
// LPT9 (and COM or LPT with a superscript 1 to 3), in any case, alone or
// followed by an extension, blanks and dots after the device's name not
// counting ("nul .txt", "Con." and "con.tar.gz" are devices too). Such a
// file cannot be opened there, by Windows' own programs either.
bool es_nombre_de_dispositivo(QStringView nombre);

// The file name stem for a title: the letters and numeric characters (Unicode
// sense, by code point), blanks, full stops and low lines of `tit`, in order;
// everything else is dropped. Blanks go from both ends and full stops from
// the start, so the file is never hidden. "Video" when nothing is left or
// there is no title. A stem whose file would be a device's name
// (es_nombre_de_dispositivo) gets a low line after the device's word: "Con"
// is saved as "Con_.mp3" on every system alike, since songs move between
// disks and systems; "Con Calma" stays as it is.
QString nombre_archivo(const std::optional<QString> &tit);

// The n-th name of the series for the stem `nom`: "nom.mp3" for 0, then
// "nom (n).mp3". The stem is cut at a code-point boundary so the whole name
// fits in kLargoMaximoNombre bytes of UTF-8, and no name of the series is a
// device's, however the stem was cut.
QString nombre_candidato(const QString &nom, int n);

// Why a move into `folder` failed, in Spanish whatever the error: one
// sentence chosen by the kind of `fallo` (the folder missing, no
// permission, the disk full, a name or path the file system refuses, the
// disk failing, or that the song could not be saved there), with the folder
// as the system writes paths; then, on a line of its own, the system's own
// words (`fallo`'s reason), for whoever wants the details.
QString motivo_de_movimiento(const Fallo &fallo, const QString &folder);
