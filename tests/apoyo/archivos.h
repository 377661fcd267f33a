#pragma once

// Files as the tests read and write them: whole contents, programs the owner
// may run, and what a folder holds.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The whole content of a file; empty when it cannot be read.
QByteArray leer(const QString &ruta);

// Writes `datos` as the whole content of a file.
bool escribir(const QString &ruta, const QByteArray &datos);

// Writes a program (a script) the owner may run.
bool escribir_programa(const QString &ruta, const QByteArray &texto);

// The names in a folder, hidden ones included, sorted.
QStringList contenido(const QString &carpeta);
