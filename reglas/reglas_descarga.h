#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The download rules: the file name made from a title, the series of names
// a saved file may take, and why a move failed, in words. (The disk work of
// a save, the temporary names and the move, is the engine's:
// motor/temporales.h, motor/movimiento.h.)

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

// Why a move failed, in one Spanish sentence, from the errno it gave: the
// folder missing, no permission, the disk full, or the system's own words.
QString motivo_de_movimiento(int error, const QString &folder);
