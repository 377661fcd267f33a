// This system's part of the updater on Windows: the table of the programs
// it keeps, and the gpgv it checks yt-dlp's signature with: the gpgv.exe the
// package brings beside the updater program, never one found elsewhere.

#include "actualizador/programas.h"

#include <QCoreApplication>
#include <QDir>

const std::vector<DescripcionPrograma> &programas_del_motor()
{
    return programas_windows();
}

QString gpgv_del_sistema()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gpgv.exe"));
}

QString falta_gpgv(const QString &gpgv)
{
    return QStringLiteral("No se puede comprobar la firma: falta %1; instale de nuevo la aplicación.")
            .arg(QDir::toNativeSeparators(gpgv));
}
