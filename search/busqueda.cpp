#include "app/zedozirazovevaz.h"

#include "app/estilo.h"
#include "app/navegador.h"
#include "app/segundo_plano.h"
#include "search/reglas_busqueda.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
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

// The text of a list child: trailer widgets have one, result rows do not.
std::optional<QString> texto_de(QWidget *w)
{
    if (auto *etiqueta = qobject_cast<QLabel *>(w))
        return etiqueta->text();
    if (auto *boton = qobject_cast<QAbstractButton *>(w))
        return boton->text();
    return std::nullopt;
}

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

void quitar(QVBoxLayout *pila, int indice)
{
    QLayoutItem *item = pila->takeAt(indice);
    if (QWidget *w = item->widget()) {
        w->hide();
        // The pressed load-more button is among the removed: it goes once
        // its own click has been handled.
        w->deleteLater();
    }
    delete item;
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
    for (QScrollArea *frame : {scroll_oficial, scroll_no_oficial}) {
        QVBoxLayout *p = pila(frame);
        while (p->count() > 0)
            quitar(p, 0);
    }
    poner_estado(QStringLiteral("Buscando..."), QStringLiteral("orange"));
    cargar_lote(kTipoOficial);
    cargar_lote(kTipoNoOficial);
}

void ZedozIrazoVevaz::quitar_cola_de_lista(QScrollArea *frame)
{
    QVBoxLayout *p = pila(frame);
    for (int i = 0; i < p->count();) {
        const std::optional<QString> texto = texto_de(p->itemAt(i)->widget());
        if (texto && es_cola_de_lista(*texto))
            quitar(p, i);
        else
            ++i;
    }
}

void ZedozIrazoVevaz::cargar_lote(const QString &tipo)
{
    quitar_cola_de_lista(lista(tipo));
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
    QVBoxLayout *p = pila(lista(tipo));

    const QUrl web = direccion_busqueda_web(busqueda);
    if (finales->isEmpty() && oficial) {
        auto *aviso = crear_etiqueta(QStringLiteral("✨ No hay más resultados oficiales."),
                                     QStringLiteral("#555"));
        aviso->setObjectName(QStringLiteral("aviso_sin_oficiales"));
        aviso->setContentsMargins(0, 10, 0, 10);
        aviso->setAlignment(Qt::AlignCenter);
        p->addWidget(aviso);

        auto *ver_todo = crear_boton(QStringLiteral("🔴 VER TODO EN YOUTUBE"),
                                     QStringLiteral("#CC0000"), QString(), 5, 5);
        ver_todo->setObjectName(QStringLiteral("boton_ver_todo"));
        ver_todo->setFont(fuente_arial(12, true));
        ver_todo->setFixedHeight(40 + 10);
        connect(ver_todo, &QPushButton::clicked, this, [web] { abrir_en_navegador(web); });
        p->addWidget(ver_todo);
    } else if (!finales->isEmpty()) {
        (oficial ? cant_oficial : cant_no_oficial) += finales->size();

        auto *mas = crear_boton(QStringLiteral("+ CARGAR MÁS RESULTADOS"), QStringLiteral("#333"),
                                QString(), 15, 5);
        mas->setObjectName(QStringLiteral("boton_cargar_mas"));
        mas->setFixedHeight(35 + 20);
        connect(mas, &QPushButton::clicked, this, [this, tipo] { cargar_lote(tipo); });
        p->addWidget(mas);

        auto *ir_web = crear_boton(QStringLiteral("🌐 IR A YOUTUBE WEB"), QStringLiteral("#CC0000"),
                                   QString(), 5, 5);
        ir_web->setObjectName(QStringLiteral("boton_ir_web"));
        ir_web->setFixedHeight(35 + 10);
        connect(ir_web, &QPushButton::clicked, this, [web] { abrir_en_navegador(web); });
        p->addWidget(ir_web);
    }
    poner_estado(QStringLiteral("Resultados listos."), QStringLiteral("#2ECC71"));
}
