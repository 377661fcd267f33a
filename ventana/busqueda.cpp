#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"
#include "ventana/navegador.h"
#include "reglas/reglas_busqueda.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Tells screen readers that `w` joined or is leaving its parent's children,
// so what they keep of the list stays true.
void avisar_accesibilidad(QWidget *w, QAccessible::Event que)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent evento(w, que);
    QAccessible::updateAccessibility(&evento);
}

constexpr TipoLista kListas[] = {TipoLista::oficial, TipoLista::no_oficial};

} // namespace

void ZedozIrazoVevaz::nueva_busqueda()
{
    const QString texto = entry->text();
    // An empty entry leaves everything as it is, the current search
    // included, so a load-more button still pages the search it came from.
    if (texto.isEmpty())
        return;
    busqueda_actual = texto;
    cant_oficial = 0;
    cant_no_oficial = 0;
    for (TipoLista tipo : kListas) {
        quitar_filas(lista(tipo));
        mostrar_pie(tipo, EstadoPie::oculto);
    }
    poner_estado(Estado::buscando);
    // The official list first, as the window has always asked.
    for (TipoLista tipo : kListas) {
        empezar_corrida(tipo);
        cargar_lote(tipo);
    }
}

void ZedozIrazoVevaz::empezar_corrida(TipoLista tipo)
{
    Lista &l = datos(tipo);
    // The run of the search before ends here, with its process: nothing of
    // it costs anything more or reaches the list.
    delete l.corrida;
    l.busqueda = busqueda_actual;
    l.entradas.clear();
    l.terminada = false;
    l.fallida = false;
    l.motivo.clear();
    l.esperando = false;
    // While a first install of the engine runs, the run waits for it; a
    // newer run of the list replaces the one put off.
    const int serie = ++l.serie;
    if (aplazar([this, tipo, serie] {
            if (datos(tipo).serie == serie)
                lanzar_corrida(tipo);
        }))
        return;
    lanzar_corrida(tipo);
}

void ZedozIrazoVevaz::lanzar_corrida(TipoLista tipo)
{
    Lista &l = datos(tipo);
    OperacionBusqueda *corrida = motor->buscar(cadena_busqueda(consulta_motor(tipo, l.busqueda)), this);
    l.corrida = corrida;
    connect(corrida, &OperacionBusqueda::entrada, this, [this, tipo](const EntradaResultado &vid) {
        Lista &l = datos(tipo);
        if (l.entradas.size() >= kEntradasPorBusqueda)
            return;
        l.entradas.append(vid);
        if (l.esperando)
            intentar_lote(tipo);
    });
    connect(corrida, &OperacionBusqueda::terminada, this,
            [this, tipo, corrida](bool bien, const QString &motivo) {
                Lista &l = datos(tipo);
                l.terminada = true;
                l.fallida = !bien;
                l.motivo = motivo;
                corrida->deleteLater();
                if (l.esperando)
                    intentar_lote(tipo);
            });
    corrida->empezar();
}

void ZedozIrazoVevaz::cargar_lote(TipoLista tipo)
{
    // The pressed button goes with the rest of the trailer, hidden, as the
    // first effect of the press.
    mostrar_pie(tipo, EstadoPie::oculto);
    Lista &l = datos(tipo);
    l.esperando = true;
    intentar_lote(tipo);
    // Still waiting for the run: the batch shows when its entries come.
    if (l.esperando)
        poner_estado(Estado::buscando);
}

void ZedozIrazoVevaz::intentar_lote(TipoLista tipo)
{
    Lista &l = datos(tipo);
    const QVector<EntradaResultado> finales =
            elegir_lote(l.entradas, contador(tipo), tipo == TipoLista::oficial, l.busqueda);
    if (finales.size() == kEntradasPorLote || (l.terminada && !l.fallida)) {
        l.esperando = false;
        aplicar_lote(tipo, finales);
    } else if (l.fallida) {
        // The run ended before this batch had its entries: the list stays
        // as the press left it.
        l.esperando = false;
        poner_error(l.motivo);
    }
}

void ZedozIrazoVevaz::aplicar_lote(TipoLista tipo, const QVector<EntradaResultado> &finales)
{
    const bool oficial = tipo == TipoLista::oficial;
    for (const EntradaResultado &vid : finales)
        crear_fila(vid, lista(tipo), oficial);
    datos(tipo).web = direccion_busqueda_web(datos(tipo).busqueda);
    if (finales.isEmpty() && oficial) {
        mostrar_pie(tipo, EstadoPie::agotado);
    } else if (!finales.isEmpty()) {
        contador(tipo) += finales.size();
        mostrar_pie(tipo, EstadoPie::paginando);
    }
    poner_estado(Estado::resultados_listos);
}

void ZedozIrazoVevaz::construir_pie(TipoLista tipo)
{
    Lista &l = datos(tipo);
    QVBoxLayout *p = pila(lista(tipo));

    l.mas = crear_boton(QStringLiteral("+ CARGAR MÁS RESULTADOS"), QStringLiteral("#333"),
                        QString(), 15, 5);
    l.mas->setObjectName(QStringLiteral("boton_cargar_mas"));
    l.mas->setFixedHeight(35 + 20);
    connect(l.mas, &QPushButton::clicked, this, [this, tipo] { cargar_lote(tipo); });

    l.ir_web = crear_boton(QStringLiteral("🌐 IR A YOUTUBE WEB"), QStringLiteral("#CC0000"),
                           QString(), 5, 5);
    l.ir_web->setObjectName(QStringLiteral("boton_ir_web"));
    l.ir_web->setFixedHeight(35 + 10);
    connect(l.ir_web, &QPushButton::clicked, this,
            [this, tipo] { abrir_en_navegador(datos(tipo).web); });

    l.aviso = crear_etiqueta(QStringLiteral("✨ No hay más resultados oficiales."),
                             QStringLiteral("#555"));
    l.aviso->setObjectName(QStringLiteral("aviso_sin_oficiales"));
    l.aviso->setContentsMargins(0, 10, 0, 10);
    l.aviso->setAlignment(Qt::AlignCenter);

    l.ver_todo = crear_boton(QStringLiteral("🔴 VER TODO EN YOUTUBE"), QStringLiteral("#CC0000"),
                             QString(), 5, 5);
    l.ver_todo->setObjectName(QStringLiteral("boton_ver_todo"));
    l.ver_todo->setFont(fuente_arial(12, true));
    l.ver_todo->setFixedHeight(40 + 10);
    connect(l.ver_todo, &QPushButton::clicked, this,
            [this, tipo] { abrir_en_navegador(datos(tipo).web); });

    for (QWidget *w : {static_cast<QWidget *>(l.mas), static_cast<QWidget *>(l.ir_web),
                       static_cast<QWidget *>(l.aviso), static_cast<QWidget *>(l.ver_todo)}) {
        w->hide();
        p->addWidget(w);
    }
}

ZedozIrazoVevaz::Lista &ZedozIrazoVevaz::datos(TipoLista tipo)
{
    return tipo == TipoLista::oficial ? lista_oficial : lista_no_oficial;
}

int &ZedozIrazoVevaz::contador(TipoLista tipo)
{
    return tipo == TipoLista::oficial ? cant_oficial : cant_no_oficial;
}

void ZedozIrazoVevaz::mostrar_pie(TipoLista tipo, EstadoPie estado)
{
    Lista &l = datos(tipo);
    l.mas->setVisible(estado == EstadoPie::paginando);
    l.ir_web->setVisible(estado == EstadoPie::paginando);
    l.aviso->setVisible(estado == EstadoPie::agotado);
    l.ver_todo->setVisible(estado == EstadoPie::agotado);
}

void ZedozIrazoVevaz::insertar_fila(QScrollArea *frame, QWidget *fila)
{
    // Rows go above the trailer, which always ends the stack.
    QVBoxLayout *p = pila(frame);
    const TipoLista tipo = frame == scroll_oficial ? TipoLista::oficial : TipoLista::no_oficial;
    p->insertWidget(p->indexOf(datos(tipo).mas), fila);
    // Shown now, with the batch, rather than on the layout's next turn.
    fila->show();
    avisar_accesibilidad(fila, QAccessible::ObjectCreated);
}

void ZedozIrazoVevaz::quitar_filas(QScrollArea *frame)
{
    // Everything above the trailer is a row. Each goes at once, not later:
    // nothing of it stays behind, hidden, for a screen reader to reach.
    QVBoxLayout *p = pila(frame);
    const TipoLista tipo = frame == scroll_oficial ? TipoLista::oficial : TipoLista::no_oficial;
    while (p->indexOf(datos(tipo).mas) > 0) {
        QLayoutItem *item = p->takeAt(0);
        QWidget *fila = item->widget();
        delete item;
        if (!fila)
            continue;
        fila->hide();
        avisar_accesibilidad(fila, QAccessible::ObjectDestroyed);
        delete fila;
    }
}
