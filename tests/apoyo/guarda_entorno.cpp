/*
 * Changes PATH and the working directory on construction and puts back the saved values on
 * destruction, so nested guards must end in reverse order.
 */
#include "guarda_entorno.h"

#include <QDir>
#include <QFile>

GuardaEntorno::GuardaEntorno(const QString &programas, const QString &trabajo, Path path)
    : habia_path(qEnvironmentVariableIsSet("PATH")),
      path_antes(qgetenv("PATH")),
      directorio_antes(QDir::currentPath())
{
    // In the system's own spelling: its separators, its list separator.
    if (!programas.isEmpty()) {
        const QByteArray carpeta = QFile::encodeName(QDir::toNativeSeparators(programas));
        qputenv("PATH", path == Path::solo ? carpeta : carpeta + QDir::listSeparator().toLatin1() + path_antes);
    }
    en_trabajo = trabajo.isEmpty() || QDir::setCurrent(trabajo);
}

GuardaEntorno::~GuardaEntorno()
{
    // A PATH that was unset is removed again, since restoring the empty saved value would leave it
    // set.
    if (habia_path)
        qputenv("PATH", path_antes);
    else
        qunsetenv("PATH");
    QDir::setCurrent(directorio_antes);
}
