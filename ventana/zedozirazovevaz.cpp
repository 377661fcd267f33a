/*
 * Builds the main window's widget tree and handles its start, close and end. The constructor
 * installs the look and then calls construir(), which stacks the widgets in one column from top to
 * bottom and keeps pointers to those used later, such as the search field and the status label.
 * Clicks lead to nueva_busqueda() and to the browser. An accepted close emits cerrada(), while
 * ending the saves is left to the destructor.
 */
#include "ventana/zedozirazovevaz.h"

#include "ventana/accesibilidad.h"
#include "ventana/estilo.h"
#include "ventana/navegador.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// The build gives it (CMakeLists.txt, VUREZ_DISCORD_LINK).
#ifndef VUREZ_DISCORD_LINK
#error "VUREZ_DISCORD_LINK is not defined"
#endif

namespace {

// One of the two result lists: a fixed-size scrolling column.
QScrollArea *crear_lista(const QString &nombre, const QColor &fondo)
{
    // Returned without a parent: the caller has to put it in a layout, which then gives it an
    // owner.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(nombre);
    scroll->setFixedSize(750, 300);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *contenido = new QWidget;
    contenido->setObjectName(nombre + QStringLiteral("_contenido"));
    poner_fondo(contenido, fondo);
    // Rows are only ever added below the others or removed: when the stack
    // grows, only the new part needs painting, not every row above it.
    contenido->setAttribute(Qt::WA_StaticContents);
    poner_fondo(scroll->viewport(), fondo);

    auto *pila = new QVBoxLayout(contenido);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    // With few rows, the alignment keeps them together at the top instead of spreading them over
    // the 300 pixels.
    pila->setAlignment(Qt::AlignTop);
    // The stack grows as soon as a child is added, so rows are never
    // squeezed for a frame while the scroll area catches up.
    pila->setSizeConstraint(QLayout::SetMinimumSize);
    // Called once the layout is in place, as Qt requires for the content to show; the scroll area
    // owns contenido from here on.
    scroll->setWidget(contenido);
    return scroll;
}

} // namespace

ZedozIrazoVevaz::ZedozIrazoVevaz(std::shared_ptr<Motor> motor_, QWidget *parent)
    : QMainWindow(parent),
      busqueda_actual(),
      discord_link(QStringLiteral(VUREZ_DISCORD_LINK)),
      motor(std::move(motor_)),
      elegir_carpeta([](QWidget *padre) {
          // Cancelling the dialog gives an empty path, which abrir_selector() takes as nothing to
          // save.
          return QFileDialog::getExistingDirectory(padre, QString(), QString());
      })
{
    // The application's look and its dark colours, once per application.
    instalar_estilo();
    instalar_accesibilidad();
    // Last, so that the widgets are made under the installed look.
    construir();
}

// After this body the members are destroyed first and the child widgets later, by the base class.
// A running save is listed in a member and shows its progress on a row's button, so it has to end
// while both still exist.
ZedozIrazoVevaz::~ZedozIrazoVevaz()
{
    // Saves still running end here, before the rest of the window, and take
    // their files with them.
    abandonar_descargas();
}

void ZedozIrazoVevaz::construir()
{
    setWindowTitle(QStringLiteral("Vurez Ozeze RUD - 2026 Edition"));
    resize(800, 980);
    poner_fondo(this, QColor(0x0A, 0x0A, 0x0A));

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("central"));
    auto *columna = new QVBoxLayout(central);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    auto *cabecera = crear_etiqueta(QStringLiteral("VUREZ OZEZE RUD"), QStringLiteral("#2ECC71"));
    cabecera->setObjectName(QStringLiteral("cabecera"));
    cabecera->setFont(fuente_arial(28, true));
    apilar(columna, cabecera, 20, 0);

    auto *subtitulo = crear_etiqueta(QStringLiteral("Build 2026 | Sistema de Descarga Directa C:"),
                                     QStringLiteral("#555"));
    subtitulo->setObjectName(QStringLiteral("subtitulo"));
    subtitulo->setFont(fuente_arial(12));
    apilar(columna, subtitulo, 0, 10);

    entry = new QLineEdit;
    entry->setObjectName(QStringLiteral("entry"));
    entry->setPlaceholderText(QStringLiteral("Artista o canción..."));
    entry->setAccessibleName(QStringLiteral("Artista o canción"));
    entry->setFixedSize(500, 45);
    // The style draws its rounded frame, green while it has the focus.
    QPalette paleta_entry = entry->palette();
    // Only these two roles change in a copy of the field's palette; the others stay as they were.
    paleta_entry.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    paleta_entry.setColor(QPalette::Highlight, QColor(0x2E, 0xCC, 0x71));
    entry->setPalette(paleta_entry);
    entry->setTextMargins(11, 0, 11, 0);
    apilar(columna, entry, 10, 10);

    auto *buscar = crear_boton(QStringLiteral("🔍 BUSCAR AHORA"), QStringLiteral("#2ECC71"),
                               QStringLiteral("black"));
    buscar->setObjectName(QStringLiteral("boton_buscar"));
    buscar->setFont(fuente_arial(14, true));
    buscar->setMinimumSize(180, 32);
    connect(buscar, &QPushButton::clicked, this, &ZedozIrazoVevaz::nueva_busqueda);
    apilar(columna, buscar, 5, 5);

    status = crear_etiqueta(QString());
    status->setObjectName(QStringLiteral("status"));
    // The label was made empty and gets its text and colour here, so status has to be assigned
    // before this call.
    poner_estado(Estado::listo);
    apilar(columna, status, 5, 5);

    auto *seccion_oficial = crear_etiqueta(QStringLiteral("─── ✅ CANALES VERIFICADOS ───"),
                                           QStringLiteral("#2ECC71"));
    seccion_oficial->setObjectName(QStringLiteral("seccion_oficial"));
    seccion_oficial->setFont(fuente_arial(11, true));
    apilar(columna, seccion_oficial, 5, 5);

    lista_oficial.scroll = crear_lista(QStringLiteral("scroll_oficial"), QColor(0x12, 0x12, 0x12));
    lista_oficial.scroll->setAccessibleName(QStringLiteral("Resultados de canales verificados"));
    apilar(columna, lista_oficial.scroll, 5, 5);

    auto *seccion_otros = crear_etiqueta(QStringLiteral("─── OTROS RESULTADOS ───"),
                                         QStringLiteral("#555"));
    seccion_otros->setObjectName(QStringLiteral("seccion_no_oficial"));
    seccion_otros->setFont(fuente_arial(11, true));
    apilar(columna, seccion_otros, 5, 5);

    lista_no_oficial.scroll = crear_lista(QStringLiteral("scroll_no_oficial"), QColor(0x0A, 0x0A, 0x0A));
    lista_no_oficial.scroll->setAccessibleName(QStringLiteral("Otros resultados"));
    // Both lists have their scroll areas by now; a trailer sits below the rows inside one.
    construir_pie(TipoLista::oficial);
    construir_pie(TipoLista::no_oficial);
    apilar(columna, lista_no_oficial.scroll, 5, 5);

    // Takes up the spare height when the window is taller than its content, which keeps the bar at
    // the bottom.
    columna->addStretch(1);

    // The bottom bar, docked to the bottom edge and as wide as the window.
    auto *barra_inferior = new QFrame;
    barra_inferior->setObjectName(QStringLiteral("barra_inferior"));
    barra_inferior->setFixedHeight(60);
    poner_fondo(barra_inferior, QColor(0x11, 0x11, 0x11));
    auto *fila_barra = new QHBoxLayout(barra_inferior);
    fila_barra->setContentsMargins(20, 0, 20, 0);
    fila_barra->setSpacing(0);
    auto *aviso_barra = crear_etiqueta(QString());
    aviso_barra->setObjectName(QStringLiteral("aviso_barra"));
    fila_barra->addWidget(aviso_barra);
    fila_barra->addStretch(1);
    auto *discord = crear_boton(QStringLiteral("👾 DISCORD"), QStringLiteral("#5865F2"));
    discord->setObjectName(QStringLiteral("boton_discord"));
    discord->setMinimumHeight(30);
    connect(discord, &QPushButton::clicked, this, [this] { abrir_en_navegador(discord_link); });
    fila_barra->addWidget(discord);

    auto *marco_barra = new QVBoxLayout;
    // The margin sets the bar in from the edges: its 60 pixels take 80 of the column's height, and
    // in a window 800 wide it is 780 wide.
    marco_barra->setContentsMargins(10, 10, 10, 10);
    marco_barra->addWidget(barra_inferior);
    columna->addLayout(marco_barra);

    // The window takes ownership of central and, through it, of the widgets stacked there, so
    // entry and status need no delete.
    setCentralWidget(central);
}

void ZedozIrazoVevaz::closeEvent(QCloseEvent *evento)
{
    // The base class handles the event first; if it ends up ignored, the window stays open and
    // nothing is emitted.
    QMainWindow::closeEvent(evento);
    if (evento->isAccepted())
        emit cerrada();
}
