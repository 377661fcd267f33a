/*
 * Reads, writes and lists files through Qt, reporting failure only by the return value: an
 * unreadable file and an empty one both read as empty bytes.
 */
#include "archivos.h"

#include <QDir>
#include <QFile>

QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool escribir(const QString &ruta, const QByteArray &datos)
{
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(datos) == datos.size();
}

bool escribir_programa(const QString &ruta, const QByteArray &texto)
{
    // Permissions change only after a complete write; a short one returns false first.
    return escribir(ruta, texto)
            && QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList contenido(const QString &carpeta)
{
    return QDir(carpeta).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
