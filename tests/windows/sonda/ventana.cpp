// A Qt Widgets window with Spanish text, for the check that a window of the
// cache's Qt DLLs maps under Wine on an X server. It prints a line once it
// is shown and ends on its own after two minutes, should nobody end it.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget ventana;
    ventana.setWindowTitle(QStringLiteral("Sonda de Windows — ventana"));
    auto *capa = new QVBoxLayout(&ventana);
    capa->addWidget(new QLabel(QStringLiteral("Canción guardada en «Música» · año 2026 · ¿señal? ¡sí!")));
    ventana.resize(420, 120);
    ventana.show();
    QTimer::singleShot(0, &ventana, [] {
        std::printf("mostrada\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}
