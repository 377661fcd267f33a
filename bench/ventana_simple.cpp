// A plain Qt window, the yardstick of bench_binario: the main window's size,
// one line of text with a colour emoji, nothing of the application linked.
// Like the application, it takes SIGTERM over right before its event loop
// starts, with the window shown, and ends on it.

#include "sistema.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow ventana;
    ventana.resize(800, 980);
    ventana.setCentralWidget(new QLabel(QStringLiteral("Listo. 🔍 Artista o canción")));
    ventana.show();
    salir_al_pedir_fin();
    return app.exec();
}
