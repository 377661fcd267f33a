// The search: a new one, and the runs of the engine that feed each list its
// batches.

#include "ventana/zedozirazovevaz.h"

#include "reglas/reglas_busqueda.h"

#include <QLineEdit>

namespace {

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
    for (TipoLista tipo : kListas) {
        datos(tipo).cant = 0;
        quitar_filas(tipo);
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
            elegir_lote(l.entradas, l.cant, tipo == TipoLista::oficial, l.busqueda);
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
