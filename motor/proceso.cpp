#include "motor/proceso.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// The build gives it (CMakeLists.txt): the libexec folder as seen from the
// folder of the installed executable.
#ifndef VUREZ_LIBEXEC_RELATIVO
#error "VUREZ_LIBEXEC_RELATIVO is not defined"
#endif

namespace {

constexpr qsizetype kColaErrores = 64 * 1024;

// What the guardian writes when it could not run the program (guardia.cpp).
constexpr QByteArrayView kNoEjecutado = "vurez-guardia: no se pudo ejecutar";

bool es_programa(const QString &ruta)
{
    const QFileInfo info(ruta);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString programa_en(const QString &carpeta, const char *nombre)
{
    const QDir dir(carpeta);
    const QString archivo = QString::fromLatin1(nombre);
    for (const QString &ruta : {dir.filePath(archivo),
                                dir.filePath(QStringLiteral(VUREZ_LIBEXEC_RELATIVO "/") + archivo)}) {
        if (es_programa(ruta))
            return QDir::cleanPath(QFileInfo(ruta).absoluteFilePath());
    }
    return {};
}

QString programa_de_la_app(const char *nombre, const char *variable)
{
    if (variable) {
        if (const QString nombrado = qEnvironmentVariable(variable); !nombrado.isEmpty())
            return es_programa(nombrado) ? QDir::cleanPath(QFileInfo(nombrado).absoluteFilePath()) : QString();
    }
    return QCoreApplication::instance() ? programa_en(QCoreApplication::applicationDirPath(), nombre) : QString();
}

QString programa_guardia()
{
    return programa_de_la_app(kProgramaGuardia, "VUREZ_GUARDIA");
}

ProcesoMotor::ProcesoMotor(QObject *parent) : QObject(parent), proceso(new QProcess(this))
{
    proceso->setStandardInputFile(QProcess::nullDevice());
    const pid_t padre = ::getpid();
    proceso->setChildProcessModifier([padre] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        ::setpgid(0, 0);
        // Should the application die without its destructors (a crash),
        // the kernel ends the engine all the same.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != padre)
            ::_exit(127);
    });
    connect(proceso, &QProcess::started, this, [this] { grupo = proceso->processId(); });
    connect(proceso, &QProcess::readyReadStandardOutput, this, &ProcesoMotor::leer_salida);
    connect(proceso, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray trozo = proceso->readAllStandardError();
        errores += trozo;
        if (errores.size() > kColaErrores)
            errores.remove(0, errores.size() - kColaErrores);
        emit texto_error(trozo);
    });
    connect(proceso, &QProcess::finished, this, &ProcesoMotor::acabar);
    connect(proceso, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            acabar();
    });
}

ProcesoMotor::~ProcesoMotor()
{
    disconnect(proceso, nullptr, this, nullptr);
    terminar_grupo();
    // QProcess's own destructor waits for the killed program.
}

void ProcesoMotor::terminar_grupo()
{
    // The group outlives its leader while anything it started runs: a
    // yt-dlp killed or crashed mid-conversion leaves its ffmpeg behind. The
    // group's number stays taken while it has members, so this can reach
    // nothing else.
    const qint64 g = grupo > 0 ? grupo
                               : proceso->state() != QProcess::NotRunning ? proceso->processId() : 0;
    if (g > 0)
        ::kill(-static_cast<pid_t>(g), SIGKILL);
}

void ProcesoMotor::senal(int numero)
{
    const qint64 pid = proceso->processId();
    if (pid > 0 && proceso->state() != QProcess::NotRunning)
        ::kill(-static_cast<pid_t>(pid), numero);
}

void ProcesoMotor::empezar(const ProgramaMotor &motor, const QStringList &argumentos)
{
    // Through the guardian, so that what the run starts ends with the
    // application even when it is killed; without one (a build that lacks
    // it), the program itself, which then only ends with the application.
    const QString guardia = programa_guardia();
    if (guardia.isEmpty()) {
        proceso->setProgram(motor.programa);
        proceso->setArguments(motor.argumentos(argumentos));
    } else {
        proceso->setProgram(guardia);
        proceso->setArguments(QStringList{QString::number(::getpid()), motor.programa}
                              + motor.argumentos(argumentos));
        con_guardia = true;
    }
    if (!motor.entorno.isEmpty()) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        for (const QString &variable : motor.entorno)
            entorno.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
        proceso->setProcessEnvironment(entorno);
    }
    if (limite_ms >= 0) {
        reloj = new QTimer(this);
        reloj->setSingleShot(true);
        connect(reloj, &QTimer::timeout, this, [this] {
            if (acabado)
                return;
            // Its end comes as any other, once the group is gone.
            vencido = true;
            terminar_grupo();
        });
        reloj->start(limite_ms);
    }
    if (!entrada.isEmpty())
        proceso->setStandardInputFile(QString());
    proceso->start();
    if (!entrada.isEmpty()) {
        // Buffered until the program runs, and sent as it reads.
        proceso->write(entrada);
        proceso->closeWriteChannel();
    }
}

void ProcesoMotor::leer_salida()
{
    const QByteArray datos = proceso->readAllStandardOutput();
    recibidos += datos.size();
    if (limite >= 0 && recibidos > limite) {
        demasiado = true;
        terminar_grupo();
        return;
    }
    pendiente += datos;
    qsizetype inicio = 0;
    for (qsizetype fin; !acabado && (fin = pendiente.indexOf('\n', inicio)) >= 0; inicio = fin + 1)
        emit linea(pendiente.mid(inicio, fin - inicio));
    pendiente.remove(0, inicio);
}

void ProcesoMotor::acabar()
{
    if (acabado)
        return;
    if (reloj)
        reloj->stop();
    const bool arranco = proceso->error() != QProcess::FailedToStart
            && !(con_guardia && proceso->exitStatus() == QProcess::NormalExit
                 && proceso->exitCode() == 127 && errores.contains(kNoEjecutado));
    if (arranco)
        leer_salida();
    if (!demasiado && !pendiente.isEmpty()) {
        // The last line, unended.
        emit linea(pendiente);
        pendiente.clear();
    }
    acabado = true;
    // Whatever the program left running goes with it.
    terminar_grupo();
    grupo = 0;
    codigo_salida = proceso->exitCode();
    // What the run was ended for comes before how it ended: the signal
    // that ended it was ours.
    como = !arranco                                           ? FinProceso::no_empezo
            : demasiado                                       ? FinProceso::demasiada_salida
            : vencido                                         ? FinProceso::plazo
            : proceso->exitStatus() == QProcess::CrashExit    ? FinProceso::cortado
            : codigo_salida == 0                              ? FinProceso::bien
                                                              : FinProceso::con_error;
    emit terminado();
}

QString ProcesoMotor::ultimo_error() const
{
    // Older releases write progress marks to standard error without line
    // breaks: the last "ERROR:" may be in the middle of a line.
    const qsizetype inicio = errores.lastIndexOf("ERROR:");
    if (inicio < 0)
        return {};
    const qsizetype fin = errores.indexOf('\n', inicio);
    return QString::fromUtf8(errores.mid(inicio, fin < 0 ? -1 : fin - inicio)).trimmed();
}
