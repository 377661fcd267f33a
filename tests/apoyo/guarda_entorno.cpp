#include "guarda_entorno.h"

#include <QDir>
#include <QFile>

GuardaEntorno::GuardaEntorno(const QString &programas, const QString &trabajo, Path path)
    : habia_path(qEnvironmentVariableIsSet("PATH")),
      path_antes(qgetenv("PATH")),
      directorio_antes(QDir::currentPath())
{
    if (!programas.isEmpty())
        qputenv("PATH", path == Path::solo ? QFile::encodeName(programas)
                                           : QFile::encodeName(programas) + ':' + path_antes);
    en_trabajo = trabajo.isEmpty() || QDir::setCurrent(trabajo);
}

GuardaEntorno::~GuardaEntorno()
{
    if (habia_path)
        qputenv("PATH", path_antes);
    else
        qunsetenv("PATH");
    QDir::setCurrent(directorio_antes);
}
