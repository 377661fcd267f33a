/*
 * Runs a tree of steps, one after another or at once, without blocking on the processes and pool
 * jobs they start. correr() hands each step a continuation; a leaf keeps it in its Estado until
 * Marcha::acabar() calls it, and that starts the next step or ends the group. The continuations
 * refer to steps inside raiz, so the tree must stay unchanged while it runs. Cancelling empties
 * en_curso and deletes the scopes, which takes the processes and watchers along.
 */
#include "motor/receta.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

struct Marcha::Estado {
    Receta *receta = nullptr;
    QPointer<QObject> ambito;
    std::function<void(Resultado<>)> fin; // until the step ends or is cancelled
    bool acabado = false;
};

QObject *Marcha::ambito() const
{
    return estado->ambito;
}

const Parada &Marcha::parada() const
{
    return estado->receta->parada;
}

// Only the first call counts. The test comes before the recipe is touched: cancelar(), which the
// destructor calls too, marks its live steps as ended, so a late call stops there.
void Marcha::acabar(Resultado<> fin) const
{
    Estado &e = *estado;
    if (e.acabado)
        return;
    e.acabado = true;
    // Off the list before the continuation runs: that may lead to cancelar(), which deletes the
    // listed scopes at once, and this one may still be emitting.
    e.receta->en_curso.removeOne(estado);
    // Later: the step may be ending from a signal of one of its own objects.
    if (QObject *ambito = e.ambito)
        ambito->deleteLater();
    const auto seguir = std::move(e.fin);
    e.fin = nullptr;
    seguir(std::move(fin));
}

// Cancelling drops `hecho` but does not interrupt `trabajo`, which runs on in its pool thread;
// parada is the flag it can watch.
void Marcha::en_el_pool(std::function<void()> trabajo, std::function<void()> hecho) const
{
    Estado &e = *estado;
    if (e.acabado || !e.ambito)
        return;
    QList<QFuture<void>> &trabajos = e.receta->trabajos;
    // Keeps the list to the jobs esperar_al_pool() may still have to wait for.
    trabajos.removeIf([](const QFuture<void> &t) { return t.isFinished(); });
    const QFuture<void> tarea = QtConcurrent::run(std::move(trabajo));
    trabajos << tarea;
    // A watcher the step's scope owns, rather than a continuation (then()):
    // under load, Qt 6.4 was seen to run such a continuation twice, the
    // second time on a promise already spent. Cancelled, the scope goes and
    // the watcher with it, and the return is never read.
    auto *vigia = new QFutureWatcher<void>(e.ambito);
    QObject::connect(vigia, &QFutureWatcherBase::finished, e.ambito, [vigia, hecho = std::move(hecho)] {
        if (!vigia->isCanceled())
            hecho();
    });
    // Set after connecting, so that the end of a job already finished is not missed.
    vigia->setFuture(tarea);
}

Paso::Paso(QString nombre, Empezar empezar) : nombre_(std::move(nombre)), empezar(std::move(empezar)) {}

Paso::Paso(QString nombre, Forma forma, std::vector<Paso> pasos)
    : nombre_(std::move(nombre)), forma(forma), pasos(std::move(pasos))
{
}

// Conditions add up, the earlier first: when it says no, the new one is not asked.
Paso Paso::si(std::function<bool()> nueva) &&
{
    if (condicion)
        condicion = [antes = std::move(condicion), nueva = std::move(nueva)] { return antes() && nueva(); };
    else
        condicion = std::move(nueva);
    return std::move(*this);
}

// Deciders chain: the new one gets what the earlier one returned, so a failure already turned into
// a success reaches it as a success.
Paso Paso::al_acabar(std::function<Resultado<>(Resultado<>)> nuevo) &&
{
    if (decidir)
        decidir = [antes = std::move(decidir), nuevo = std::move(nuevo)](Resultado<> r) { return nuevo(antes(std::move(r))); };
    else
        decidir = std::move(nuevo);
    return std::move(*this);
}

Paso secuencia(QString nombre, std::vector<Paso> pasos)
{
    return Paso(std::move(nombre), Paso::Forma::secuencia, std::move(pasos));
}

Paso a_la_vez(QString nombre, std::vector<Paso> pasos)
{
    return Paso(std::move(nombre), Paso::Forma::a_la_vez, std::move(pasos));
}

Paso hacer(QString nombre, std::function<Resultado<>()> trabajo)
{
    return Paso(std::move(nombre), [trabajo = std::move(trabajo)](const Marcha &marcha) { marcha.acabar(trabajo()); });
}

Paso proceso(QString nombre, std::function<Resultado<Orden>()> preparar,
             std::function<Resultado<>(const Corrida &corrida)> hecho)
{
    return Paso(std::move(nombre), [preparar = std::move(preparar), hecho = std::move(hecho)](const Marcha &marcha) {
        // Asked when the step starts, not when the tree is built, so it can use what earlier steps
        // left. Its failure ends the step with no process run.
        Resultado<Orden> orden = preparar();
        if (!orden)
            return marcha.acabar(orden.fallo());
        auto *corrida = new ProcesoMotor(marcha.ambito());
        // Both limits go in before empezar(), which sets up the timer; a negative one means no
        // limit.
        corrida->limitar_salida(orden->limite_salida);
        corrida->limitar_tiempo(orden->plazo_ms);
        if (!orden->entrada.isEmpty())
            corrida->dar_entrada(orden->entrada);
        // The lines kept, on the run's own object: they go with it.
        auto salida = std::make_shared<QByteArray>();
        // With a line handler of its own, the order gets its lines as they come and Corrida's
        // output stays empty.
        if (orden->linea)
            QObject::connect(corrida, &ProcesoMotor::linea, marcha.ambito(), orden->linea);
        else
            QObject::connect(corrida, &ProcesoMotor::linea, marcha.ambito(), [salida](const QByteArray &linea) {
                *salida += linea + '\n';
            });
        QObject::connect(corrida, &ProcesoMotor::terminado, marcha.ambito(), [marcha, corrida, salida, hecho] {
            const Corrida fin{corrida->fin(), corrida->codigo(), std::move(*salida), corrida->ultimos_errores(),
                              corrida->ultimo_error()};
            marcha.acabar(hecho(fin));
        });
        // Last, since a program that cannot be started may report its end during this very call.
        corrida->empezar(orden->programa, orden->argumentos);
    });
}

Receta::Receta(Paso raiz, QObject *parent) : QObject(parent), raiz(std::move(raiz)) {}

Receta::~Receta()
{
    cancelar();
}

void Receta::empezar()
{
    if (empezada)
        return;
    empezada = corriendo = true;
    empezando = true;
    correr(raiz, [this](Resultado<> fin) {
        corriendo = false;
        if (!empezando)
            return emit terminada(fin);
        // Ended before empezar() returned: the end comes from the event
        // loop, once whoever started it has connected to it.
        QTimer::singleShot(0, this, [this, fin] {
            // cancelar() may have come between the end and this turn of the event loop.
            if (!cancelada)
                emit terminada(fin);
        });
    });
    empezando = false;
}

void Receta::cancelar()
{
    if (cancelada)
        return;
    cancelada = true;
    corriendo = false;
    parada->store(true);
    // Each step's scope goes now, with its process (ended, with all it
    // started), its request (aborted) and its watcher (its return ignored).
    const auto vivos = std::exchange(en_curso, {});
    for (const std::shared_ptr<Marcha::Estado> &e : vivos) {
        // Marked before its scope is deleted, so that an end reported meanwhile is ignored by
        // acabar().
        e->acabado = true;
        e->fin = nullptr;
        delete e->ambito.data();
    }
}

// Blocks the calling thread until the listed jobs return. Their `hecho` does not run in here: the
// watchers report through the event loop.
void Receta::esperar_al_pool()
{
    for (QFuture<void> &t : trabajos)
        t.waitForFinished();
    trabajos.clear();
}

void Receta::correr(const Paso &este, Fin fin)
{
    if (cancelada)
        return;
    // A skipped step counts as a success: it emits no paso and its decider is not asked.
    if (este.condicion && !este.condicion())
        return fin(Resultado<>());
    for (const std::function<void()> &hacer_datos : este.al_empezar)
        hacer_datos();
    // Wraps the end of a whole group as well as of a leaf: a failure turned into a success here
    // lets the enclosing sequence go on.
    if (este.decidir)
        fin = [decidir = este.decidir, fin = std::move(fin)](Resultado<> r) { fin(decidir(std::move(r))); };
    emit paso(este.nombre());
    if (cancelada) // by whoever heard of the step
        return;
    switch (este.forma) {
    case Paso::Forma::propio: {
        auto estado = std::make_shared<Marcha::Estado>();
        estado->receta = this;
        estado->ambito = new QObject(this);
        estado->fin = std::move(fin);
        // Listed before it starts: a step made by hacer() ends inside the next call, and acabar()
        // must find it here to take it off.
        en_curso << estado;
        este.empezar(Marcha(estado));
        return;
    }
    case Paso::Forma::secuencia:
        return seguir(este, 0, std::move(fin));
    case Paso::Forma::a_la_vez: {
        // With no steps, nothing would ever bring the count to 0.
        if (este.pasos.empty())
            return fin(Resultado<>());
        struct Cuenta {
            std::size_t quedan;
            std::optional<Fallo> primero;
            Fin fin;
        };
        // The count is full before any step starts. Of three, a first that ends at once leaves 2,
        // not 0, so the group does not end early.
        auto cuenta = std::make_shared<Cuenta>(Cuenta{este.pasos.size(), std::nullopt, std::move(fin)});
        for (const Paso &uno : este.pasos) {
            // A failure does not stop the others: the group ends when the last one does, with the
            // failure that came first in time.
            correr(uno, [cuenta](Resultado<> r) {
                if (!r && !cuenta->primero)
                    cuenta->primero = r.fallo();
                if (--cuenta->quedan == 0)
                    cuenta->fin(cuenta->primero ? Resultado<>(*cuenta->primero) : Resultado<>());
            });
            if (cancelada)
                return;
        }
        return;
    }
    }
}

void Receta::seguir(const Paso &grupo, std::size_t i, Fin fin)
{
    if (i == grupo.pasos.size())
        return fin(Resultado<>());
    // A failure ends the sequence and the steps after it are not started. `grupo` is held by
    // reference, as it lives in raiz.
    correr(grupo.pasos[i], [this, &grupo, i, fin = std::move(fin)](Resultado<> r) {
        if (!r)
            return fin(std::move(r));
        seguir(grupo, i + 1, fin);
    });
}
