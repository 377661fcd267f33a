#include "plataforma/procesos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// The build gives it (CMakeLists.txt): the libexec folder as seen from the
// folder of the installed executable.
#ifndef VUREZ_LIBEXEC_RELATIVO
#error "VUREZ_LIBEXEC_RELATIVO is not defined"
#endif

// Qt knows each system's suffix for programs (Windows' .exe, from PATHEXT)
// and what makes a file one: it is asked here, folder by folder.

QString programa_en(const QString &carpeta, const char *nombre)
{
    const QDir dir(carpeta);
    return QStandardPaths::findExecutable(
            QString::fromLatin1(nombre),
            {dir.absolutePath(), QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(VUREZ_LIBEXEC_RELATIVO)))});
}

QString programa_de_la_app(const char *nombre, const char *variable)
{
    if (variable) {
        if (const QString nombrado = qEnvironmentVariable(variable); !nombrado.isEmpty()) {
            const QFileInfo info(nombrado);
            return QStandardPaths::findExecutable(info.fileName(), {info.absolutePath()});
        }
    }
    return QCoreApplication::instance() ? programa_en(QCoreApplication::applicationDirPath(), nombre) : QString();
}
