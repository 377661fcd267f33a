// The process calls of procesos.h on POSIX systems (Linux: the parent-death
// signal is prctl's).

#include "plataforma/procesos.h"

#include <QFile>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// What the guardian writes when it could not run the program, and the
// signal that asks it to end its run; keep in step with guardia_posix.cpp.
constexpr QByteArrayView kNoEjecutado = "vurez-guardia: no se pudo ejecutar";
constexpr int kCodigoNoEjecutado = 127;
constexpr int kSenalAcabar = SIGUSR2;
// How long a guardian asked to end its run gets before the run's group is
// killed all the same: it takes a few milliseconds.
constexpr int kPlazoGuardia = 5000;

void al_dispositivo_nulo(int fd)
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return;
    const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo < 0)
        return;
    if (nulo != fd) {
        ::dup2(nulo, fd); // dup2 clears close-on-exec on the copy
        ::close(nulo);
    } else {
        ::fcntl(fd, F_SETFD, 0);
    }
}

} // namespace

void completar_flujos_estandar(Consola)
{
    al_dispositivo_nulo(STDOUT_FILENO);
    al_dispositivo_nulo(STDERR_FILENO);
}

void poner_variable_de_entorno(const char *nombre, const QString &valor)
{
    qputenv(nombre, QFile::encodeName(valor));
}

ArbolDeProcesos::~ArbolDeProcesos()
{
    cerrar();
}

void ArbolDeProcesos::preparar(QProcess &p, const QString &programa, const QStringList &argumentos)
{
    proceso = &p;
    identificador = 0;
    cerrado = false;
    // Through the guardian, so that what the run starts ends with the
    // application even when it is killed; without one (a build that lacks
    // it), the program itself, which then only ends with the application.
    const pid_t padre = ::getpid();
    const QString guardia = programa_de_la_app(kProgramaGuardia, "VUREZ_GUARDIA");
    intermediario = !guardia.isEmpty();
    if (intermediario) {
        p.setProgram(guardia);
        p.setArguments(QStringList{QString::number(padre), programa} + argumentos);
    } else {
        p.setProgram(programa);
        p.setArguments(argumentos);
    }
    p.setChildProcessModifier([padre] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        ::setpgid(0, 0);
        // Should the application die without its destructors (a crash),
        // the kernel ends the run's root all the same.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != padre)
            ::_exit(kCodigoNoEjecutado);
    });
}

void ArbolDeProcesos::empezado()
{
    // The root leads the group: the group's number is its id.
    if (proceso && !cerrado)
        identificador = proceso->processId();
}

void ArbolDeProcesos::terminar()
{
    if (cerrado)
        return;
    // The group outlives its leader while anything it started runs: a
    // yt-dlp killed or crashed mid-conversion leaves its ffmpeg behind. The
    // group's number stays taken while it has members, so this can reach
    // nothing else. Before `started` has been handled, the running root's
    // id is the group's.
    const qint64 grupo = identificador > 0 ? identificador
            : proceso && proceso->state() != QProcess::NotRunning ? proceso->processId()
                                                                 : 0;
    if (grupo <= 0)
        return;
    if (intermediario && proceso && proceso->state() != QProcess::NotRunning) {
        // The guardian ends the run, what left the group or the session
        // included (they are its children once their parents are gone),
        // then itself. A kill of the group would end the guardian first,
        // and leave those running with nothing to end them. Should it not
        // have ended within its time, the group is killed all the same;
        // while the QProcess has not reaped the guardian, the group's
        // number is still this run's.
        ::kill(static_cast<pid_t>(grupo), kSenalAcabar);
        QTimer::singleShot(kPlazoGuardia, proceso.data(), [p = proceso, grupo] {
            if (p && p->state() != QProcess::NotRunning)
                ::kill(-static_cast<pid_t>(grupo), SIGKILL);
        });
        return;
    }
    ::kill(-static_cast<pid_t>(grupo), SIGKILL);
}

void ArbolDeProcesos::pasar_peticion(int peticion)
{
    if (cerrado || !proceso || proceso->state() == QProcess::NotRunning)
        return;
    if (const qint64 pid = proceso->processId(); pid > 0)
        ::kill(-static_cast<pid_t>(pid), peticion);
}

bool ArbolDeProcesos::no_empezo(const QByteArray &error_estandar) const
{
    return intermediario && proceso && proceso->exitStatus() == QProcess::NormalExit
            && proceso->exitCode() == kCodigoNoEjecutado && error_estandar.contains(kNoEjecutado);
}

void ArbolDeProcesos::cerrar()
{
    terminar();
    // A guardian still at it is waited for: the QProcess going next would
    // kill it before it has ended what it guards.
    if (!cerrado && intermediario && proceso && proceso->state() != QProcess::NotRunning) {
        const qint64 grupo = identificador > 0 ? identificador : proceso->processId();
        if (!proceso->waitForFinished(kPlazoGuardia) && grupo > 0)
            ::kill(-static_cast<pid_t>(grupo), SIGKILL);
    }
    identificador = 0;
    cerrado = true;
}
