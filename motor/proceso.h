#pragma once

#include "motor/motor_propio.h"
#include "plataforma/procesos.h" // programa_de_la_app, ArbolDeProcesos

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

// How a run ended, once it has.
enum class FinProceso {
    bien,             // it exited with code 0
    con_error,        // it exited with another code (codigo())
    cortado,          // a signal ended it: it crashed, or was killed by someone else
    no_empezo,        // it could not be started
    plazo,            // it ran past its time limit, and was ended
    demasiada_salida, // its standard output passed its limit, and it was ended
};

// One run of the engine: an asynchronous QProcess, driven by its signals on
// the thread that made it. The program runs as a tree of processes of its
// own (ArbolDeProcesos), so that it and whatever it starts (ffmpeg) end
// together: when this object goes (deleting a run is how it is cancelled,
// and closing the window ends them all), and whenever the program itself
// ends, however it ends, so that nothing it started writes on once the run
// is over; and should the application die without its destructors (a
// crash, a kill), the system ends the run and everything under it.
class ProcesoMotor : public QObject
{
    Q_OBJECT

public:
    explicit ProcesoMotor(QObject *parent = nullptr);
    ~ProcesoMotor() override;

    // Standard output beyond this many bytes ends the run (demasiada_salida);
    // the lines whole within them are read, however the output came.
    void limitar_salida(qint64 bytes) { limite = bytes; }
    // A run still going this many milliseconds after it was started is
    // ended (plazo), with whatever it started.
    void limitar_tiempo(int ms) { limite_ms = ms; }
    // What the next run reads on its standard input, then its end; without
    // it, standard input is the null device.
    void dar_entrada(const QByteArray &datos) { entrada = datos; }
    // The folder the next run works in; without it, the application's.
    void trabajar_en(const QString &carpeta) { carpeta_trabajo = carpeta; }
    // Starts `motor` with `argumentos` after its own (no shell), with the
    // application's environment, `motor.entorno` added, and no FFREPORT
    // but one `motor.entorno` gives.
    void empezar(const ProgramaMotor &motor, const QStringList &argumentos);
    // Hands a request to end (as vigilar_peticion_de_fin gives it,
    // plataforma/senales.h) to the program and what it started, while
    // it runs: they end as they see fit.
    void pasar_peticion_de_fin(int peticion) { arbol.pasar_peticion(peticion); }

    // Once `terminado` has come: how the run ended, the program's exit code
    // (meaningful for bien and con_error), and the last line of standard
    // error that starts with "ERROR:" (at most the last 64 KiB of it are
    // kept).
    FinProceso fin() const { return como; }
    int codigo() const { return codigo_salida; }
    QString ultimo_error() const;
    // The end of its standard error (at most its last 64 KiB).
    QByteArray ultimos_errores() const { return errores; }

signals:
    // Each whole line of standard output, without its line break.
    void linea(const QByteArray &texto);
    // Standard error as it comes, in whatever pieces.
    void texto_error(const QByteArray &trozo);
    void terminado();

private:
    void leer_salida();
    void acabar();

    QProcess *proceso;
    ArbolDeProcesos arbol;  // the program and what it starts
    QTimer *reloj = nullptr; // the time limit, while the run goes
    QByteArray pendiente;   // the start of a line still to be completed
    QByteArray errores;     // the tail of standard error
    QByteArray entrada;     // what it reads on standard input
    QString carpeta_trabajo; // its working folder, when not the application's
    qint64 recibidos = 0;
    qint64 limite = -1;
    int limite_ms = -1;
    int codigo_salida = -1;
    FinProceso como = FinProceso::no_empezo;
    bool demasiado = false;
    bool vencido = false;
    bool acabado = false;
};
