#pragma once

#include "motor/motor_propio.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

// A program the application brings with it (the guardian, the updater, the
// tagging program): the one the environment variable `variable` names, when
// given and set (the tests' and benchmarks' builds), and then that one or
// none; else the one beside the running executable (a build folder), else
// the one in the installed layout's libexec folder
// (<prefix>/bin/vurez-ozeze-rud beside
// <prefix>/libexec/vurez-ozeze-rud/NAME). Empty when there is none.
QString programa_de_la_app(const char *nombre, const char *variable = nullptr);
// The same, for an executable in `carpeta` (tests).
QString programa_en(const QString &carpeta, const char *nombre);

// The program each run goes through (motor/guardia.cpp), so that whatever
// the run starts ends with the application however the application ends:
// VUREZ_GUARDIA when set (the tests' build), else the one beside the
// executable or in its libexec folder; empty when there is none.
inline constexpr char kProgramaGuardia[] = "vurez-ozeze-rud-guardia";
QString programa_guardia();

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
// the thread that made it. The program runs in a process group of its own,
// so that it and whatever it starts (ffmpeg) end together: when this object
// goes (deleting a run is how it is cancelled, and closing the window ends
// them all), and whenever the program itself ends, however it ends, so that
// nothing it started writes on once the run is over. It runs under the
// guardian (programa_guardia()), in the guardian's group: should the
// application die without its destructors (a crash, SIGKILL), the guardian
// ends the run and everything under it.
class ProcesoMotor : public QObject
{
    Q_OBJECT

public:
    explicit ProcesoMotor(QObject *parent = nullptr);
    ~ProcesoMotor() override;

    // Standard output beyond this many bytes ends the run (demasiada_salida).
    void limitar_salida(qint64 bytes) { limite = bytes; }
    // A run still going this many milliseconds after it was started is
    // ended (plazo), with whatever it started.
    void limitar_tiempo(int ms) { limite_ms = ms; }
    // What the next run reads on its standard input, then its end; without
    // it, standard input is the null device.
    void dar_entrada(const QByteArray &datos) { entrada = datos; }
    // Starts `motor` with `argumentos` after its own (no shell).
    void empezar(const ProgramaMotor &motor, const QStringList &argumentos);
    // Sends `numero` to the run's process group while it runs.
    void senal(int numero);

    // Once `terminado` has come: how the run ended, the program's exit code
    // (meaningful for bien and con_error), and the last line of standard
    // error that starts with "ERROR:" (at most the last 64 KiB of it are
    // kept).
    FinProceso fin() const { return como; }
    int codigo() const { return codigo_salida; }
    QString ultimo_error() const;
    // The end of its standard error (at most its last 64 KiB).
    QByteArray cola_error() const { return errores; }

signals:
    // Each whole line of standard output, without its line break.
    void linea(const QByteArray &texto);
    // Standard error as it comes, in whatever pieces.
    void texto_error(const QByteArray &trozo);
    void terminado();

private:
    void leer_salida();
    void acabar();
    void terminar_grupo();

    QProcess *proceso;
    QTimer *reloj = nullptr; // the time limit, while the run goes
    qint64 grupo = 0;       // the run's process group, once it has started
    QByteArray pendiente;   // the start of a line still to be completed
    QByteArray errores;     // the tail of standard error
    QByteArray entrada;     // what it reads on standard input
    qint64 recibidos = 0;
    qint64 limite = -1;
    int limite_ms = -1;
    int codigo_salida = -1;
    FinProceso como = FinProceso::no_empezo;
    bool demasiado = false;
    bool vencido = false;
    bool acabado = false;
    bool con_guardia = false;
};
