#pragma once

// A long operation as a recipe: named steps, one after the other or side by
// side, each a small piece of work that ends with how it went, and the data
// they share. A recipe is a value (a Paso and the steps inside it) that does
// nothing on its own; a Receta runs one on the thread that made it, without
// ever blocking it, reports each step by name as it starts, ends with one
// Resultado, and can be cancelled, which ends the step under way: its
// process ends with everything it started, its request is aborted, its
// work on the thread pool is told to stop and what it returns is ignored.
//
//     Datos<Turno> turno;                      // made afresh when "turno" starts
//     Paso receta = secuencia(QStringLiteral("turno"), {
//         hacer(QStringLiteral("decidir"), [turno] { return decidir(*turno); }),
//         en_el_pool<QByteArray>(QStringLiteral("huella"),
//             [turno] { return [carpeta = turno->carpeta](const Parada &parar) { return huella(carpeta, parar); }; },
//             [turno](QByteArray h) { turno->huella = h; return Resultado<>(); }),
//         proceso(QStringLiteral("versión"),
//             [turno]() -> Resultado<Orden> { return orden_version(*turno); },
//             [turno](const Corrida &c) { return leer_version(*turno, c); })
//                 .si([turno] { return !turno->huella.isEmpty(); }),
//     }).con(turno);
//     auto *r = new Receta(std::move(receta), this);
//     connect(r, &Receta::terminada, this, [](const Resultado<> &fin) { ... });
//     r->empezar();
//
// A step's end is a Resultado<>: its failure's reason is the recipe's when
// it is the first; a value the operation hands over on success (a path, a
// note on what could not be made) is data of the recipe, read once it ends.
// Steps in sequence stop at the first failure; steps side by side all run
// to their end, and the first failure among them is theirs.
//
// Only what runs on the thread pool leaves the recipe's thread, and it
// takes copies and a stop flag, never an object: its result comes back to
// the recipe's thread through the event loop.

#include "motor/proceso.h"
#include "reglas/resultado.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Receta;

// The stop flag a recipe hands to its work on the thread pool: set once it
// is cancelled. A shared flag, so that work still running after the recipe
// went reads it safely.
using Parada = std::shared_ptr<std::atomic<bool>>;

// Data the steps of a recipe share, of one type: a handle the steps keep
// (copies name the same data). The step that holds it (Paso::con) makes it
// afresh, default-constructed, each time it starts; it stays after the step
// ends, for whoever reads the outcome, until the step starts again or the
// last handle goes. Read and written on the recipe's thread only.
template <typename T>
class Datos
{
public:
    Datos() : celda(std::make_shared<std::optional<T>>()) {}
    // Only once the step that holds it has started.
    T &operator*() const
    {
        Q_ASSERT(celda->has_value());
        return **celda;
    }
    T *operator->() const { return &**this; }

private:
    friend class Paso;
    std::shared_ptr<std::optional<T>> celda;
};

// A step under way, as its work sees it. Copies name the same step.
class Marcha
{
public:
    // Where what the step makes lives: its objects are children of this, and
    // their connections take it as context. It goes once the step has ended
    // (later, from the event loop) or at once when the recipe is cancelled,
    // and with it the step's process, request or watcher.
    QObject *ambito() const;
    // Ends the step with how it went. Only the first call counts, and none
    // once the recipe was cancelled.
    void acabar(Resultado<> fin) const;
    // Set once the recipe is cancelled.
    const Parada &parada() const;
    // Runs `trabajo` on the thread pool (it touches no object), then `hecho`
    // on the recipe's thread, unless the step was cancelled meanwhile. The
    // recipe keeps the work's future until it returns (Receta::esperar_al_pool).
    void en_el_pool(std::function<void()> trabajo, std::function<void()> hecho) const;

private:
    friend class Receta;
    struct Estado;
    explicit Marcha(std::shared_ptr<Estado> estado) : estado(std::move(estado)) {}
    std::shared_ptr<Estado> estado;
};

// A named step: one piece of work, or steps in sequence or side by side.
// A value; a Receta runs it.
class Paso
{
public:
    // How a piece of work starts: it ends, now or later, with marcha.acabar().
    using Empezar = std::function<void(const Marcha &marcha)>;

    // One piece of work.
    Paso(QString nombre, Empezar empezar);

    const QString &nombre() const { return nombre_; }

    // Taken only when `condicion` holds as its turn comes (it may read the
    // data earlier steps left); passed over, as a success, otherwise.
    Paso si(std::function<bool()> condicion) &&;
    // Once it ended, `decidir` gets how it went and says how it ends: a
    // failure turned into a success (a part whose failure is recorded and
    // the rest goes on), a message said, data set. Called again, after the
    // one given before.
    Paso al_acabar(std::function<Resultado<>(Resultado<>)> decidir) &&;
    // Holds `datos`: made afresh each time this step starts.
    template <typename T>
    Paso con(const Datos<T> &datos) &&
    {
        al_empezar.push_back([celda = datos.celda] { celda->emplace(); });
        return std::move(*this);
    }

private:
    friend class Receta;
    friend Paso secuencia(QString nombre, std::vector<Paso> pasos);
    friend Paso a_la_vez(QString nombre, std::vector<Paso> pasos);
    enum class Forma { propio, secuencia, a_la_vez };
    Paso(QString nombre, Forma forma, std::vector<Paso> pasos);

    QString nombre_;
    Forma forma = Forma::propio;
    Empezar empezar;
    std::vector<Paso> pasos;
    std::function<bool()> condicion;
    std::function<Resultado<>(Resultado<>)> decidir;
    std::vector<std::function<void()>> al_empezar;
};

// Steps one after the other, each once the one before went well; the first
// failure ends them, and is theirs. None: a success.
Paso secuencia(QString nombre, std::vector<Paso> pasos);
// Steps all started at once, and all run to their end, however the others
// went; the first to fail gives their failure. None: a success.
Paso a_la_vez(QString nombre, std::vector<Paso> pasos);

// A step done at once, on the recipe's thread.
Paso hacer(QString nombre, std::function<Resultado<>()> trabajo);

// What a process step runs: `programa` with `argumentos` after its own, as
// one tree of processes (ProcesoMotor), with its limits.
struct Orden {
    ProgramaMotor programa;
    QStringList argumentos;
    int plazo_ms = -1;           // ProcesoMotor::limitar_tiempo
    qint64 limite_salida = -1;   // ProcesoMotor::limitar_salida
    QByteArray entrada;          // what it reads on standard input; none: the null device
    // Each line of standard output as it comes; without it, the lines are
    // kept in Corrida::salida.
    std::function<void(const QByteArray &linea)> linea;
};

// How a process step's run ended.
struct Corrida {
    FinProceso fin = FinProceso::no_empezo;
    int codigo = -1;       // its exit code, for bien and con_error
    QByteArray salida;     // its standard output's lines, each with "\n", unless Orden::linea took them
    QByteArray errores;    // the end of its standard error
    QString ultimo_error;  // its last "ERROR:" line
};

// A step that runs a program: `preparar` gives the run (from the data as
// the step starts), or the failure that keeps it from running; `hecho` says
// how the step went from how the run ended. Cancelled, the run ends with
// everything it started.
Paso proceso(QString nombre, std::function<Resultado<Orden>()> preparar,
             std::function<Resultado<>(const Corrida &corrida)> hecho);

// A step of blocking work on the thread pool: `preparar`, on the recipe's
// thread as the step starts, gives the work, holding copies of what it
// needs; the work runs on the pool and touches no object, stopping early
// when it can once its Parada is set; `hecho` gets its return on the
// recipe's thread and says how the step went. Cancelled, the return is
// ignored.
template <typename T>
Paso en_el_pool(QString nombre, std::function<std::function<T(const Parada &parar)>()> preparar,
                std::function<Resultado<>(T resultado)> hecho)
{
    return Paso(std::move(nombre), [preparar = std::move(preparar), hecho = std::move(hecho)](const Marcha &marcha) {
        // Written by the pool's thread before its future finishes, read on
        // the recipe's thread after the watcher says so.
        auto devuelto = std::make_shared<std::optional<T>>();
        marcha.en_el_pool([trabajo = preparar(), parar = marcha.parada(), devuelto] { devuelto->emplace(trabajo(parar)); },
                          [marcha, hecho, devuelto] { marcha.acabar(hecho(std::move(**devuelto))); });
    });
}

// Runs a recipe on the thread that made it: one step at a time, or side by
// side where the recipe says so, each reported by name as it starts; the
// end comes once, through `terminada`.
// Cancelling (cancelar(), or deleting it) ends the steps under way at once:
// their processes end with all they started, their requests are aborted,
// their work on the pool is told to stop and its return ignored; nothing
// more of the recipe runs and `terminada` never comes. Not from a handler
// of a running step's own objects (a process's or a request's signal), nor
// deleted from a handler of its own signals (deleteLater() there), as with
// any object that may be emitting: from the event loop, or from the
// recipe's owner. Whatever its steps made goes with it.
class Receta : public QObject
{
    Q_OBJECT

public:
    explicit Receta(Paso raiz, QObject *parent = nullptr);
    // Cancels what is under way; the pool's work is not waited for.
    ~Receta() override;

    // Starts the recipe, once. Its end never comes before this returns.
    void empezar();
    // Ends what is under way, as described above.
    void cancelar();
    // Blocks until the work this recipe handed to the thread pool has
    // returned: after cancelar(), before removing what that work reads.
    void esperar_al_pool();
    // From empezar() to its end or its cancelling.
    bool en_marcha() const { return corriendo; }

signals:
    // Each step, by name, as it starts (the recipe itself first).
    void paso(const QString &nombre);
    // The end: the first failure, or success.
    void terminada(const Resultado<> &fin);

private:
    friend class Marcha;
    using Fin = std::function<void(Resultado<>)>;
    void correr(const Paso &este, Fin fin);
    void seguir(const Paso &grupo, std::size_t i, Fin fin);

    Paso raiz;
    Parada parada = std::make_shared<std::atomic<bool>>(false);
    QList<std::shared_ptr<Marcha::Estado>> en_curso; // the steps under way
    QList<QFuture<void>> trabajos;                    // the work handed to the pool
    bool corriendo = false;
    bool empezada = false;
    bool empezando = false; // within empezar()
    bool cancelada = false;
};
