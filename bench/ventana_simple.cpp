// A plain Qt window, the yardstick of bench_binario: the main window's size,
// one line of text with a colour emoji, nothing of the application linked.
// Like the application, it takes SIGTERM over right before its event loop
// starts, with the window shown, and ends on it.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <signal.h>
#include <unistd.h>

namespace {

void al_terminar(int)
{
    ::_exit(0);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow ventana;
    ventana.resize(800, 980);
    ventana.setCentralWidget(new QLabel(QStringLiteral("Listo. 🔍 Artista o canción")));
    ventana.show();
    struct sigaction sa = {};
    sa.sa_handler = al_terminar;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    return app.exec();
}
