#include "app/zedozirazovevaz.h"

#include "app/estilo.h"
#include "app/navegador.h"
#include "app/segundo_plano.h"
#include "search/reglas_busqueda.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// How long a batch waits for the UI thread to take its previous row before
// it hands over the next one all the same.
constexpr std::chrono::milliseconds kEsperaPorFila(25);
// Taken when the UI thread has taken the last row handed over by any batch:
// rows go one at a time across all the batches in flight.
std::mutex g_mutex_filas;
std::shared_future<void> g_ultima_fila;

// Runs `aviso` once, on the UI thread, when its event loop next starts a
// round: after everything already under way, the layout and painting that a
// new row asks for included, has been handled. Dropped, unrun, if the loop
// goes away first.
void avisar_al_volver_al_bucle(std::function<void()> aviso)
{
    QAbstractEventDispatcher *bucle = QAbstractEventDispatcher::instance();
    if (!bucle) {
        aviso();
        return;
    }
    auto pendiente = std::make_shared<std::function<void()>>(std::move(aviso));
    const auto una_vez = [pendiente] {
        if (*pendiente)
            std::exchange(*pendiente, nullptr)();
    };
    // A waiting round announces itself with aboutToBlock, one that does not
    // wait (processEvents) with awake.
    QObject::connect(bucle, &QAbstractEventDispatcher::aboutToBlock, bucle, una_vez,
                     Qt::SingleShotConnection);
    QObject::connect(bucle, &QAbstractEventDispatcher::awake, bucle, una_vez,
                     Qt::SingleShotConnection);
}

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

void ZedozIrazoVevaz::nueva_busqueda()
{
    const QString texto = entry->text();
    // An empty entry leaves everything as it is, the current search
    // included, so a load-more button still pages the search it came from.
    if (texto.isEmpty())
        return;
    busqueda_actual = texto;
    ++generacion;
    cant_oficial = 0;
    cant_no_oficial = 0;
    for (const QString &tipo : {kTipoOficial, kTipoNoOficial}) {
        quitar_filas(lista(tipo));
        mostrar_cola(tipo, EstadoCola::oculta);
    }
    poner_estado(QStringLiteral("Buscando..."), QStringLiteral("orange"));
    cargar_lote(kTipoOficial);
    cargar_lote(kTipoNoOficial);
}

void ZedozIrazoVevaz::construir_cola(const QString &tipo)
{
    Cola &c = cola(tipo);
    QVBoxLayout *p = pila(lista(tipo));

    c.mas = crear_boton(QStringLiteral("+ CARGAR MÁS RESULTADOS"), QStringLiteral("#333"),
                        QString(), 15, 5);
    c.mas->setObjectName(QStringLiteral("boton_cargar_mas"));
    c.mas->setFixedHeight(35 + 20);
    connect(c.mas, &QPushButton::clicked, this, [this, tipo] { cargar_lote(tipo); });

    c.ir_web = crear_boton(QStringLiteral("🌐 IR A YOUTUBE WEB"), QStringLiteral("#CC0000"),
                           QString(), 5, 5);
    c.ir_web->setObjectName(QStringLiteral("boton_ir_web"));
    c.ir_web->setFixedHeight(35 + 10);
    connect(c.ir_web, &QPushButton::clicked, this,
            [this, tipo] { abrir_en_navegador(cola(tipo).web); });

    c.aviso = crear_etiqueta(QStringLiteral("✨ No hay más resultados oficiales."),
                             QStringLiteral("#555"));
    c.aviso->setObjectName(QStringLiteral("aviso_sin_oficiales"));
    c.aviso->setContentsMargins(0, 10, 0, 10);
    c.aviso->setAlignment(Qt::AlignCenter);

    c.ver_todo = crear_boton(QStringLiteral("🔴 VER TODO EN YOUTUBE"), QStringLiteral("#CC0000"),
                             QString(), 5, 5);
    c.ver_todo->setObjectName(QStringLiteral("boton_ver_todo"));
    c.ver_todo->setFont(fuente_arial(12, true));
    c.ver_todo->setFixedHeight(40 + 10);
    connect(c.ver_todo, &QPushButton::clicked, this,
            [this, tipo] { abrir_en_navegador(cola(tipo).web); });

    for (QWidget *w : {static_cast<QWidget *>(c.mas), static_cast<QWidget *>(c.ir_web),
                       static_cast<QWidget *>(c.aviso), static_cast<QWidget *>(c.ver_todo)}) {
        w->hide();
        p->addWidget(w);
    }
}

ZedozIrazoVevaz::Cola &ZedozIrazoVevaz::cola(const QString &tipo)
{
    return tipo == kTipoOficial ? cola_oficial : cola_no_oficial;
}

void ZedozIrazoVevaz::mostrar_cola(const QString &tipo, EstadoCola estado)
{
    Cola &c = cola(tipo);
    c.mas->setVisible(estado == EstadoCola::paginando);
    c.ir_web->setVisible(estado == EstadoCola::paginando);
    c.aviso->setVisible(estado == EstadoCola::agotada);
    c.ver_todo->setVisible(estado == EstadoCola::agotada);
}

void ZedozIrazoVevaz::insertar_fila(QScrollArea *frame, QWidget *fila)
{
    // Rows go above the trailer, which always ends the stack.
    QVBoxLayout *p = pila(frame);
    const QString tipo = frame == scroll_oficial ? kTipoOficial : kTipoNoOficial;
    p->insertWidget(p->indexOf(cola(tipo).mas), fila);
    avisar_accesibilidad(fila, QAccessible::ObjectCreated);
}

void ZedozIrazoVevaz::quitar_filas(QScrollArea *frame)
{
    // Everything above the trailer is a row. Each goes at once, not later:
    // nothing of it stays behind, hidden, for a screen reader to reach.
    QVBoxLayout *p = pila(frame);
    const QString tipo = frame == scroll_oficial ? kTipoOficial : kTipoNoOficial;
    while (p->indexOf(cola(tipo).mas) > 0) {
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

void ZedozIrazoVevaz::cargar_lote(const QString &tipo)
{
    // The pressed button goes with the rest of the trailer, hidden, as the
    // first effect of the press.
    mostrar_cola(tipo, EstadoCola::oculta);
    const int offset = tipo == kTipoOficial ? cant_oficial : cant_no_oficial;
    lanzar_en_segundo_plano([ventana = QPointer<ZedozIrazoVevaz>(this), fabrica = fabrica_motor,
                             tipo, busqueda = busqueda_actual, offset,
                             generacion_lote = generacion] {
        hilo_busqueda(ventana, fabrica, tipo, busqueda, offset, generacion_lote);
    });
}

void ZedozIrazoVevaz::hilo_busqueda(QPointer<ZedozIrazoVevaz> ventana, FabricaMotor fabrica,
                                    QString tipo, QString busqueda, int offset,
                                    int generacion_lote)
{
    std::optional<QVector<EntradaResultado>> finales;
    {
        std::unique_ptr<Motor> motor = fabrica ? fabrica() : nullptr;
        if (motor) {
            const auto entries = motor->buscar(cadena_busqueda(consulta_motor(tipo, busqueda)));
            if (entries)
                finales = elegir_lote(*entries, offset, tipo == kTipoOficial, busqueda);
        }
    }
    if (finales) {
        // The rows go over one at a time, each once the UI thread has gone
        // back to its event loop after the row before it, of this batch or
        // of any other (or after a short wait, when it is busy or not
        // running its loop): it lays out and paints between rows instead of
        // stalling for whole batches. Effects run in the order they are
        // posted: every row comes before the batch's trailer, counter and
        // status, which follow as one.
        for (const EntradaResultado &vid : *finales) {
            auto puesta = std::make_shared<std::promise<void>>();
            const std::shared_future<void> hecha = puesta->get_future().share();
            std::shared_future<void> anterior;
            {
                std::lock_guard<std::mutex> lock(g_mutex_filas);
                anterior = std::exchange(g_ultima_fila, hecha);
            }
            if (anterior.valid())
                anterior.wait_for(kEsperaPorFila);
            publicar_en_ui([ventana, tipo, generacion_lote, vid, puesta] {
                if (ventana && ventana->generacion == generacion_lote)
                    ventana->crear_fila(vid, ventana->lista(tipo), tipo == kTipoOficial);
                avisar_al_volver_al_bucle([puesta] { puesta->set_value(); });
            });
            hecha.wait_for(kEsperaPorFila);
        }
    }
    publicar_en_ui([ventana, tipo = std::move(tipo), busqueda = std::move(busqueda),
                    generacion_lote, finales = std::move(finales)] {
        if (ventana)
            ventana->aplicar_lote(tipo, generacion_lote, busqueda, finales);
    });
}

void ZedozIrazoVevaz::aplicar_lote(const QString &tipo, int generacion_lote,
                                   const QString &busqueda,
                                   const std::optional<QVector<EntradaResultado>> &finales)
{
    // A batch of a search that has since been replaced shows nothing.
    if (generacion_lote != generacion)
        return;
    if (!finales) {
        poner_estado(QStringLiteral("❌ Error"), QStringLiteral("red"));
        return;
    }

    // The batch's rows are in already (see hilo_busqueda).
    const bool oficial = tipo == kTipoOficial;
    cola(tipo).web = direccion_busqueda_web(busqueda);
    if (finales->isEmpty() && oficial) {
        mostrar_cola(tipo, EstadoCola::agotada);
    } else if (!finales->isEmpty()) {
        (oficial ? cant_oficial : cant_no_oficial) += finales->size();
        mostrar_cola(tipo, EstadoCola::paginando);
    }
    poner_estado(QStringLiteral("Resultados listos."), QStringLiteral("#2ECC71"));
}
