/*
 * Answers a console order with its exit code before any QApplication exists; otherwise sets up and
 * runs the application.
 */
#include "app/arranque.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    preparar_flujos_estandar(argc, argv);
    if (const std::optional<int> codigo = orden_de_consola(argc, argv))
        return *codigo;
    QCoreApplication::setApplicationName(QStringLiteral("vurez-ozeze-rud"));
    QApplication app(argc, argv);
    preparar_ffmpeg();
    return ejecutar(app);
}
