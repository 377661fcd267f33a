#include "app/arranque.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    preparar_flujos_estandar();
    QApplication app(argc, argv);
    preparar_ffmpeg();
    aplicar_tema(app);
    ejecutar(app);
}
