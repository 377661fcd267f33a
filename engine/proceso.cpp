/*
 * Runs one external program to its end, blocking the caller, and collects its output up to a
 * limit. Each child leads a process group of its own, and its pid sits in a shared set while it
 * runs, so terminar_procesos_hijos can kill every running child together with its helpers. The set
 * and the closing flag share one mutex.
 */
#include "engine/proceso.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <set>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::mutex &mutex_hijos()
{
    static std::mutex m;
    return m;
}

std::set<qint64> &hijos()
{
    static std::set<qint64> s;
    return s;
}

// Set once the application is closing: a child that starts after that is
// ended at once rather than left behind. Guarded by mutex_hijos().
bool &cerrando()
{
    static bool c = false;
    return c;
}

void registrar(qint64 pid)
{
    std::lock_guard<std::mutex> lock(mutex_hijos());
    // Flag and set are checked under one lock, so a child starting during the close is either in
    // the set when it is walked or killed here.
    if (cerrando()) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        return;
    }
    hijos().insert(pid);
}

void olvidar(qint64 pid)
{
    std::lock_guard<std::mutex> lock(mutex_hijos());
    hijos().erase(pid);
}

QString junto_al_ejecutable(const QString &nombre)
{
    if (!QCoreApplication::instance())
        return {};
    return QDir(QCoreApplication::applicationDirPath()).filePath(nombre);
}

} // namespace

ResultadoProceso ejecutar_programa(const ProgramaMotor &motor, const QStringList &argumentos,
                                   qsizetype limite_salida)
{
    ResultadoProceso r;
    QProcess p;
    p.setProgram(motor.programa);
    p.setArguments(motor.argumentos(argumentos));
    if (!motor.entorno.isEmpty()) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        // Splits at the first "=" only: "A=b=c" sets A to "b=c".
        for (const QString &variable : motor.entorno)
            entorno.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(entorno);
    }
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // A negative limit means the output is not wanted; zero still reads it, and a single byte is
    // then too much.
    if (limite_salida < 0)
        p.setStandardOutputFile(QProcess::nullDevice());

    const pid_t padre = ::getpid();
    p.setChildProcessModifier([padre] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // pid reveals that.
        if (::getppid() != padre)
            ::_exit(127);
    });

    p.start();
    // Past this point exec has happened, so the child's group exists and killing by negative pid
    // reaches it.
    if (!p.waitForStarted(-1))
        return r;
    const qint64 pid = p.processId();
    registrar(pid);

    while (p.state() != QProcess::NotRunning) {
        // Waits in slices of at most 100 ms, emptying the pipe each time so the size is checked
        // while the program still runs.
        p.waitForReadyRead(100);
        if (limite_salida >= 0) {
            r.salida += p.readAllStandardOutput();
            if (r.salida.size() > limite_salida) {
                r.excedido = true;
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
                p.waitForFinished(-1);
                break;
            }
        }
    }
    p.waitForFinished(-1);
    // Picks up what arrived between the last read and the exit.
    if (limite_salida >= 0 && !r.excedido)
        r.salida += p.readAllStandardOutput();
    olvidar(pid);

    r.correcto = !r.excedido && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Partial output of a failed run is dropped, so callers never parse half an answer.
    if (!r.correcto)
        r.salida.clear();
    return r;
}

void terminar_procesos_hijos()
{
    std::lock_guard<std::mutex> lock(mutex_hijos());
    // Stays set for good: any later child is killed as soon as it registers.
    cerrando() = true;
    for (qint64 pid : hijos())
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

QString carpeta_ffmpeg_propia()
{
    const QString carpeta = junto_al_ejecutable(QStringLiteral("ffmpeg"));
    if (!carpeta.isEmpty() && QFileInfo(carpeta).isDir())
        return carpeta;
    return {};
}
