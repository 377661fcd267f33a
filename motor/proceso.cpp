#include "motor/proceso.h"

#include <QTimer>

namespace {

constexpr qsizetype kLimiteErrores = 64 * 1024;

} // namespace

ProcesoMotor::ProcesoMotor(QObject *parent) : QObject(parent), proceso(new QProcess(this))
{
    proceso->setStandardInputFile(QProcess::nullDevice());
    connect(proceso, &QProcess::started, this, [this] { arbol.empezado(); });
    connect(proceso, &QProcess::readyReadStandardOutput, this, &ProcesoMotor::leer_salida);
    connect(proceso, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray trozo = proceso->readAllStandardError();
        errores += trozo;
        if (errores.size() > kLimiteErrores)
            errores.remove(0, errores.size() - kLimiteErrores);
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
    arbol.cerrar();
    // QProcess's own destructor waits for the killed program.
}

void ProcesoMotor::empezar(const ProgramaMotor &motor, const QStringList &argumentos)
{
    arbol.preparar(*proceso, motor.programa, motor.argumentos(argumentos));
    // The user's own FFREPORT reaches none of them: every FFmpeg the app
    // runs, itself or through yt-dlp, writes the report the app asks for
    // (the conversion's, in motor.entorno) or none. A malformed one makes
    // FFmpeg refuse to run (the cover lost), one naming another folder
    // leaves reports there.
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("FFREPORT"));
    for (const QString &variable : motor.entorno)
        entorno.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    proceso->setProcessEnvironment(entorno);
    if (limite_ms >= 0) {
        reloj = new QTimer(this);
        reloj->setSingleShot(true);
        connect(reloj, &QTimer::timeout, this, [this] {
            if (acabado)
                return;
            // Its end comes as any other, once the tree is gone.
            vencido = true;
            arbol.terminar();
        });
        reloj->start(limite_ms);
    }
    if (!entrada.isEmpty())
        proceso->setStandardInputFile(QString());
    proceso->setWorkingDirectory(carpeta_trabajo);
    proceso->start();
    if (!entrada.isEmpty()) {
        // Buffered until the program runs, and sent as it reads.
        proceso->write(entrada);
        proceso->closeWriteChannel();
    }
}

void ProcesoMotor::leer_salida()
{
    if (demasiado)
        return;
    const QByteArray datos = proceso->readAllStandardOutput();
    // What came within the limit is read, whatever came with it in the same
    // read: the system hands over what the pipe holds, a few kilobytes at a
    // time here, megabytes at once elsewhere (Windows' pipe reader reads
    // ahead of the event loop).
    qsizetype dentro = datos.size();
    if (limite >= 0 && recibidos + datos.size() > limite) {
        demasiado = true;
        dentro = qsizetype(qMax<qint64>(0, limite - recibidos));
    }
    recibidos += datos.size();
    pendiente += QByteArrayView(datos).first(dentro);
    // A line ends at "\n", or at "\r\n" as Windows programs end theirs.
    qsizetype inicio = 0;
    for (qsizetype fin; !acabado && (fin = pendiente.indexOf('\n', inicio)) >= 0; inicio = fin + 1) {
        const qsizetype largo = fin - inicio - (fin > inicio && pendiente.at(fin - 1) == '\r' ? 1 : 0);
        emit linea(pendiente.mid(inicio, largo));
    }
    pendiente.remove(0, inicio);
    if (demasiado) {
        // A line cut by the limit is not one.
        pendiente.clear();
        arbol.terminar();
    }
}

void ProcesoMotor::acabar()
{
    if (acabado)
        return;
    if (reloj)
        reloj->stop();
    const bool arranco = proceso->error() != QProcess::FailedToStart && !arbol.no_empezo(errores);
    if (arranco)
        leer_salida();
    if (!demasiado && !pendiente.isEmpty()) {
        // The last line, unended.
        emit linea(pendiente);
        pendiente.clear();
    }
    acabado = true;
    // Whatever the program left running goes with it.
    arbol.cerrar();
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
