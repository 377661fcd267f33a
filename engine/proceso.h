#pragma once

#include "engine/motor_propio.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the engine: an asynchronous QProcess, driven by its signals on
// the thread that made it. The program runs in a process group of its own,
// so that it and whatever it starts (ffmpeg) end together: when this object
// goes (deleting a run is how it is cancelled, and closing the window ends
// them all), and whenever the program itself ends, however it ends, so that
// nothing it started writes on once the run is over.
class ProcesoMotor : public QObject
{
    Q_OBJECT

public:
    explicit ProcesoMotor(QObject *parent = nullptr);
    ~ProcesoMotor() override;

    // Standard output beyond this many bytes ends the run as a failure.
    void limitar_salida(qint64 bytes) { limite = bytes; }
    // Starts `motor` with `argumentos` after its own (no shell); standard
    // input is the null device.
    void empezar(const ProgramaMotor &motor, const QStringList &argumentos);
    // Sends `numero` to the run's process group while it runs.
    void senal(int numero);

    // Once `terminado` has come: whether the program ended normally with
    // exit code 0 (and within the output limit), its exit code, and the last
    // line of standard error that starts with "ERROR:" (at most the last
    // 64 KiB of it are kept).
    bool bien() const { return acabo_bien; }
    int codigo() const { return codigo_salida; }
    bool excedido() const { return demasiado; }
    bool empezo() const { return arranco; }
    // Ended by a signal (killed, or crashed) rather than by exiting.
    bool cortado() const { return se_corto; }
    QString ultimo_error() const;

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
    qint64 grupo = 0;       // the run's process group, once it has started
    QByteArray pendiente;   // the start of a line still to be completed
    QByteArray errores;     // the tail of standard error
    qint64 recibidos = 0;
    qint64 limite = -1;
    int codigo_salida = -1;
    bool acabo_bien = false;
    bool demasiado = false;
    bool arranco = false;
    bool se_corto = false;
    bool acabado = false;
};
