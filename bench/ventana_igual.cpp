// The second yardstick of bench_binario: the application's idle window built
// with Qt Widgets alone. The same widgets, in the same column, with the same
// texts, fonts (Arial at the same pixel sizes, bold where the window has it),
// emoji and colours (its dark palette set the plain way), in the default
// style; no style, caption cache, engine, settings or file of the
// application's. What it costs to start is what the
// window the application has to show costs; what the application costs
// beyond it is its own code and what that links.
// Like the application, it takes SIGTERM over right before its event loop
// starts, with the window shown, and ends on it.
//
// Keep it in step with ZedozIrazoVevaz::construir() (ventana/zedozirazovevaz.cpp):
// what that shows when idle, this shows.

#include "sistema.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFont arial(int tamano, bool negrita = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(tamano);
    f.setBold(negrita);
    return f;
}

void fondo(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLabel *etiqueta(const QString &texto, const char *color = nullptr)
{
    auto *l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    if (color) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(QLatin1StringView(color)));
        l->setPalette(p);
    }
    return l;
}

QPushButton *boton(const QString &texto, const char *fondo_, const char *color = nullptr)
{
    auto *b = new QPushButton(texto);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Button, QColor(QLatin1StringView(fondo_)));
    if (color)
        p.setColor(QPalette::ButtonText, QColor(QLatin1StringView(color)));
    b->setPalette(p);
    return b;
}

QScrollArea *lista(const QColor &color)
{
    auto *scroll = new QScrollArea;
    scroll->setFixedSize(750, 300);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *contenido = new QWidget;
    fondo(contenido, color);
    fondo(scroll->viewport(), color);
    auto *pila = new QVBoxLayout(contenido);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    pila->setAlignment(Qt::AlignTop);
    scroll->setWidget(contenido);
    return scroll;
}

void apilar(QVBoxLayout *columna, QWidget *w, int arriba, int abajo)
{
    columna->addSpacing(arriba);
    columna->addWidget(w, 0, Qt::AlignHCenter);
    columna->addSpacing(abajo);
}

// The application's dark colours.
QPalette paleta_oscura()
{
    QPalette p;
    const QColor fondo(0x0A, 0x0A, 0x0A);
    const QColor texto(0xDC, 0xDC, 0xDC);
    p.setColor(QPalette::Window, fondo);
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Button, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::ButtonText, texto);
    p.setColor(QPalette::Highlight, QColor(0x2E, 0xCC, 0x71));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setPalette(paleta_oscura());
    QMainWindow ventana;
    ventana.setWindowTitle(QStringLiteral("Vurez Ozeze RUD - 2026 Edition"));
    ventana.resize(800, 980);
    fondo(&ventana, QColor(0x0A, 0x0A, 0x0A));

    auto *central = new QWidget;
    auto *columna = new QVBoxLayout(central);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    auto *cabecera = etiqueta(QStringLiteral("VUREZ OZEZE RUD"), "#2ECC71");
    cabecera->setFont(arial(28, true));
    apilar(columna, cabecera, 20, 0);

    auto *subtitulo = etiqueta(QStringLiteral("Build 2026 | Sistema de Descarga Directa C:"), "#555");
    subtitulo->setFont(arial(12));
    apilar(columna, subtitulo, 0, 10);

    auto *entry = new QLineEdit;
    entry->setPlaceholderText(QStringLiteral("Artista o canción..."));
    entry->setFixedSize(500, 45);
    QPalette paleta_entry = entry->palette();
    paleta_entry.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    paleta_entry.setColor(QPalette::Highlight, QColor(0x2E, 0xCC, 0x71));
    entry->setPalette(paleta_entry);
    entry->setTextMargins(11, 0, 11, 0);
    apilar(columna, entry, 10, 10);

    auto *buscar = boton(QStringLiteral("🔍 BUSCAR AHORA"), "#2ECC71", "black");
    buscar->setFont(arial(14, true));
    buscar->setMinimumSize(180, 32);
    apilar(columna, buscar, 5, 5);

    apilar(columna, etiqueta(QStringLiteral("Listo."), "gray"), 5, 5);

    auto *seccion_oficial = etiqueta(QStringLiteral("─── ✅ CANALES VERIFICADOS ───"), "#2ECC71");
    seccion_oficial->setFont(arial(11, true));
    apilar(columna, seccion_oficial, 5, 5);
    apilar(columna, lista(QColor(0x12, 0x12, 0x12)), 5, 5);

    auto *seccion_otros = etiqueta(QStringLiteral("─── OTROS RESULTADOS ───"), "#555");
    seccion_otros->setFont(arial(11, true));
    apilar(columna, seccion_otros, 5, 5);
    apilar(columna, lista(QColor(0x0A, 0x0A, 0x0A)), 5, 5);

    columna->addStretch(1);

    auto *barra_inferior = new QFrame;
    barra_inferior->setFixedHeight(60);
    fondo(barra_inferior, QColor(0x11, 0x11, 0x11));
    auto *fila_barra = new QHBoxLayout(barra_inferior);
    fila_barra->setContentsMargins(20, 0, 20, 0);
    fila_barra->setSpacing(0);
    fila_barra->addWidget(etiqueta(QString()));
    fila_barra->addStretch(1);
    auto *discord = boton(QStringLiteral("👾 DISCORD"), "#5865F2");
    discord->setMinimumHeight(30);
    fila_barra->addWidget(discord);
    auto *marco_barra = new QVBoxLayout;
    marco_barra->setContentsMargins(10, 10, 10, 10);
    marco_barra->addWidget(barra_inferior);
    columna->addLayout(marco_barra);

    ventana.setCentralWidget(central);
    ventana.show();
    salir_al_pedir_fin();
    return app.exec();
}
