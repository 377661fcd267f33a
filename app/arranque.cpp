#include "app/arranque.h"
#include "motor/temporales.h"

#include "ventana/zedozirazovevaz.h"
#include "ventana/mantenimiento.h"
#include "motor/motor_propio.h"
#include "motor/proceso.h"
#include "plataforma/procesos.h"
#include "plataforma/senales.h"
#include "motor/programa_actualizador.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace {

// A request to end (logout, kill, Ctrl+C in a terminal) closes the window,
// which ends the application the ordinary way; and ends the event loop all
// the same, should the window not take the close: a request to end is not
// one to refuse or to miss.
void cerrar_ante_senales(ZedozIrazoVevaz &ventana)
{
    vigilar_peticion_de_fin(&ventana, [&ventana](int) {
        ventana.close();
        QCoreApplication::exit(0);
    });
}

// Every program of the app writes its console lines as UTF-8, on every
// system: the updater's pass through here, and the window's log is UTF-8.
void escribir_linea(const QString &texto)
{
    std::fputs(texto.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The first line a program prints for --version, or empty; `entorno` holds
// NAME=value pairs added to its environment.
QString version_de(const QString &programa, const QStringList &argumentos, const QStringList &entorno)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &par : entorno)
        e.insert(par.section(QLatin1Char('='), 0, 0), par.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(programa, argumentos);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

int mostrar_version()
{
    escribir_linea(QStringLiteral("vurez-ozeze-rud " VUREZ_VERSION));
    const ProgramaMotor motor = elegir_ytdlp();
    if (!motor.aviso.isEmpty())
        escribir_linea(motor.aviso);
    switch (motor.origen) {
    case ProgramaMotor::Origen::ninguno:
        escribir_linea(QStringLiteral("yt-dlp: ninguno (ni propio ni en PATH)"));
        break;
    case ProgramaMotor::Origen::propio:
    case ProgramaMotor::Origen::ajuste:
    case ProgramaMotor::Origen::path: {
        // What the program says, never what was recorded of it.
        QString version = version_de(motor.programa, motor.argumentos({QStringLiteral("--version")}), motor.entorno);
        if (version.isEmpty())
            version = QStringLiteral("versión desconocida");
        if (motor.origen == ProgramaMotor::Origen::propio)
            escribir_linea(QStringLiteral("yt-dlp: %1, propio (%2, con %3)").arg(version, motor.ytdlp, motor.programa));
        else
            escribir_linea(QStringLiteral("yt-dlp: %1, %2 (%3)")
                                   .arg(version,
                                        motor.origen == ProgramaMotor::Origen::path
                                                ? QStringLiteral("del sistema")
                                                : QStringLiteral("elegido en la configuración"),
                                        motor.ytdlp));
        break;
    }
    }
    const EstadoMotor estado = leer_estado_motor(carpeta_motor());
    const QString carpeta_deno = carpeta_instalada(carpeta_motor(), estado.deno);
    // Qt knows the system's suffix for programs.
    const QString deno = carpeta_deno.isEmpty()
            ? QString()
            : QStandardPaths::findExecutable(QStringLiteral("deno"), {carpeta_deno});
    if (!deno.isEmpty()) {
        const QString version = version_de(deno, {QStringLiteral("--version")}, {QStringLiteral("DENO_NO_UPDATE_CHECK=1")});
        escribir_linea(QStringLiteral("deno: %1, propio (%2)")
                               .arg(version.isEmpty() ? QStringLiteral("versión desconocida") : version, deno));
    } else {
        escribir_linea(QStringLiteral("deno: ninguno propio"));
    }
    return 0;
}

// Runs the updater program with `argumento` and its output passed through:
// its console lines to standard output, its standard error as it comes, its
// exit code. A request to end (Ctrl+C, kill) goes on to the program, which
// ends the way it sees fit; this process waits for it. Then says which
// engine is in place.
int ejecutar_actualizador(QCoreApplication &app, const char *argumento)
{
    const QString programa = programa_actualizador();
    if (programa.isEmpty()) {
        std::fprintf(stderr, "No se encuentra el programa que actualiza el motor (%s).\n",
                     kProgramaActualizador);
        return 1;
    }
    ProgramaMotor actualizador;
    actualizador.programa = programa;
    ProcesoMotor proceso;
    QObject::connect(&proceso, &ProcesoMotor::linea, &app, [](const QByteArray &linea) {
        // The last line is for the window; the console has the rest.
        if (!leer_linea_de_fin(linea))
            escribir_linea(QString::fromUtf8(linea));
    });
    QObject::connect(&proceso, &ProcesoMotor::texto_error, &app, [](const QByteArray &trozo) {
        std::fwrite(trozo.constData(), 1, size_t(trozo.size()), stderr);
        std::fflush(stderr);
    });
    QObject::connect(&proceso, &ProcesoMotor::terminado, &app, [&app, &proceso] {
        // Its own exit codes pass through; any other end is a failure.
        const int codigo = proceso.codigo();
        switch (proceso.fin()) {
        case FinProceso::bien:
        case FinProceso::con_error:
            app.exit(codigo == 0 || codigo == 2 || codigo == 130 ? codigo : 1);
            return;
        case FinProceso::cortado:
        case FinProceso::no_empezo:
        case FinProceso::plazo:
        case FinProceso::demasiada_salida:
            break;
        }
        app.exit(1);
    });
    vigilar_peticion_de_fin(&proceso, [&proceso](int peticion) { proceso.pasar_peticion_de_fin(peticion); });
    proceso.empezar(actualizador, {QString::fromLatin1(argumento)});
    const int codigo = app.exec();
    if (proceso.fin() == FinProceso::no_empezo)
        std::fprintf(stderr, "No se pudo ejecutar %s.\n", qPrintable(programa));
    // Interrupted, the engine stays as it was: nothing new to show.
    if (codigo == 130)
        return codigo;
    mostrar_version();
    return codigo;
}

} // namespace

bool es_orden_de_consola(int argc, char *argv[])
{
    if (argc != 2)
        return false;
    const QByteArray orden = argv[1];
    return orden == "--actualizar-motor" || orden == "--motor-anterior" || orden == "--version";
}

std::optional<int> orden_de_consola(int argc, char *argv[])
{
    if (!es_orden_de_consola(argc, argv))
        return std::nullopt;
    const QByteArray orden = argv[1];
    QCoreApplication::setApplicationName(QStringLiteral("vurez-ozeze-rud"));
    QCoreApplication app(argc, argv);
    if (orden == "--version")
        return mostrar_version();
    return ejecutar_actualizador(app, orden == "--actualizar-motor" ? kArgumentoAMano : kArgumentoAnterior);
}

void preparar_flujos_estandar(int argc, char *argv[])
{
    completar_flujos_estandar(es_orden_de_consola(argc, argv) ? Consola::del_padre : Consola::ninguna);
}

void preparar_ffmpeg()
{
    // The app's own folder last, when FFmpeg or yt-dlp lie beside the app
    // (a Windows install, where the system has neither): found there, and
    // where the system has them, its own still come first.
    QString path = qEnvironmentVariable("PATH");
    const QString junto = QCoreApplication::applicationDirPath();
    const QString propia = QDir::toNativeSeparators(junto);
    const bool hay_programas = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg"), {junto}).isEmpty()
            || !QStandardPaths::findExecutable(QStringLiteral("yt-dlp"), {junto}).isEmpty();
    if (hay_programas && !path.split(QDir::listSeparator()).contains(propia))
        path += (path.isEmpty() ? QString() : QString(QDir::listSeparator())) + propia;
    const QString carpeta = carpeta_ffmpeg_propia();
    if (!carpeta.isEmpty())
        path = QDir::toNativeSeparators(carpeta) + (path.isEmpty() ? QString() : QDir::listSeparator() + path);
    poner_variable_de_entorno("PATH", path);
}

int ejecutar(QApplication &app)
{
    ZedozIrazoVevaz ventana;
    // The window closed ends the event loop, whatever else is open or runs
    // (choosers, a folder dialog, engine runs): exit(), never quit(), which
    // Qt 6.4 hands to the platform as a request that QApplication refuses
    // while any top-level widget is still shown once it has tried to close
    // them all.
    QObject::connect(&ventana, &ZedozIrazoVevaz::cerrada, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    ventana.show();
    // What saves of an instance that died left (a kill, a crash, a power
    // cut): their temporary files and hidden copies, found by their
    // reservations. On the thread pool, once the window is up: thousands of
    // them, or a destination that does not answer, never keep it from
    // showing. Live saves, of other windows and of this one, hold theirs.
    QThreadPool::globalInstance()->start(
            [carpetas = QStringList{QStringLiteral("."), carpeta_temporal_alterna()}] {
                (void)limpiar_temporales_abandonados(carpetas);
            });
    // From here a request to end closes the window, which ends whatever it
    // started; until here it ends the process the default way, before any
    // child exists.
    cerrar_ante_senales(ventana);
    // Which engine runs and whether a check is due; a first install starts
    // at once, the daily check a while later. Nothing of it is painted
    // before the event loop runs.
    ventana.cuidar_motor(MantenimientoMotor::opciones_del_sistema());
    return app.exec();
    // The window goes here, and with it every engine process it started and
    // whatever those started.
}
