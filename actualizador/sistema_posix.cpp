// This system's part of the updater on POSIX: the table of the programs it
// keeps, and the gpgv it checks yt-dlp's signature with, Debian's.

#include "actualizador/programas.h"

const std::vector<DescripcionPrograma> &programas_del_motor()
{
    return programas_posix();
}

QString gpgv_del_sistema()
{
    return QStringLiteral("/usr/bin/gpgv");
}

QString falta_gpgv(const QString &gpgv)
{
    return QStringLiteral("No se puede comprobar la firma: falta %1 (paquete gpgv).").arg(gpgv);
}
