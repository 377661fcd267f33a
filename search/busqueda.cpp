#include "app/zedozirazovevaz.h"

#include "app/estilo.h"
#include "app/navegador.h"
#include "app/segundo_plano.h"
#include "search/reglas_busqueda.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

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

    const bool oficial = tipo == kTipoOficial;
    QScrollArea *frame = lista(tipo);
    QVBoxLayout *p = pila(frame);
    for (const EntradaResultado &vid : *finales)
        crear_fila(vid, frame, oficial);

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
