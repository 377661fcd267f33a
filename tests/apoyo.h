#pragma once

// Small file helpers shared by the tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// The whole content of a file; empty when it cannot be read.
inline QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes `datos` as the whole content of a file.
inline bool escribir(const QString &ruta, const QByteArray &datos)
{
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(datos) == datos.size();
}

// The runs a stand-in program recorded in `carpeta`, one file per run, in
// name order, each holding its arguments ended by NUL bytes (so blanks and
// line breaks inside an argument stay visible).
inline QList<QStringList> leer_argumentos(const QString &carpeta)
{
    QList<QStringList> r;
    const QDir dir(carpeta);
    for (const QString &nombre : dir.entryList(QDir::Files, QDir::Name)) {
        QByteArray datos = leer(dir.filePath(nombre));
        QStringList args;
        while (!datos.isEmpty()) {
            const qsizetype fin = datos.indexOf('\0');
            if (fin < 0) {
                args << QStringLiteral("<sin terminar>") + QString::fromUtf8(datos);
                break;
            }
            args << QString::fromUtf8(datos.left(fin));
            datos.remove(0, fin + 1);
        }
        r << args;
    }
    return r;
}
