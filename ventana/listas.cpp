// Each result list: its rows, added above its trailer and taken away, the
// trailer (load more and the site's search page while the list pages; the
// notice and see-all once the official list has run out), and a batch's rows
// put in place.

#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"
#include "ventana/navegador.h"
#include "reglas/reglas_busqueda.h"

#include <QAccessible>
#include <QLabel>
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

} // namespace

void ZedozIrazoVevaz::aplicar_lote(TipoLista tipo, const QVector<EntradaResultado> &finales)
{
    const bool oficial = tipo == TipoLista::oficial;
    for (const EntradaResultado &vid : finales)
        crear_fila(vid, lista(tipo), oficial);
    datos(tipo).web = direccion_busqueda_web(datos(tipo).busqueda);
    if (finales.isEmpty() && oficial) {
        mostrar_pie(tipo, EstadoPie::agotado);
    } else if (!finales.isEmpty()) {
        datos(tipo).cant += finales.size();
        mostrar_pie(tipo, EstadoPie::paginando);
    }
    poner_estado(Estado::resultados_listos);
}

void ZedozIrazoVevaz::construir_pie(TipoLista tipo)
{
    Lista &l = datos(tipo);
    QVBoxLayout *p = pila(l.scroll);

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

const ZedozIrazoVevaz::Lista &ZedozIrazoVevaz::datos(TipoLista tipo) const
{
    return tipo == TipoLista::oficial ? lista_oficial : lista_no_oficial;
}

ZedozIrazoVevaz::Lista &ZedozIrazoVevaz::datos(QScrollArea *frame)
{
    return frame == lista_oficial.scroll ? lista_oficial : lista_no_oficial;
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
    p->insertWidget(p->indexOf(datos(frame).mas), fila);
    // Shown now, with the batch, rather than on the layout's next turn.
    fila->show();
    avisar_accesibilidad(fila, QAccessible::ObjectCreated);
}

void ZedozIrazoVevaz::quitar_filas(TipoLista tipo)
{
    // Everything above the trailer is a row. Each goes at once, not later:
    // nothing of it stays behind, hidden, for a screen reader to reach.
    const Lista &l = datos(tipo);
    QVBoxLayout *p = pila(l.scroll);
    while (p->indexOf(l.mas) > 0) {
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
QScrollArea *ZedozIrazoVevaz::lista(TipoLista tipo) const
{
    return datos(tipo).scroll;
}

QVBoxLayout *ZedozIrazoVevaz::pila(QScrollArea *frame)
{
    return static_cast<QVBoxLayout *>(frame->widget()->layout());
}
