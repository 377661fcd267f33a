#include "app/arranque.h"

#include "app/estilo.h"
#include "app/zedozirazovevaz.h"
#include "engine/actualizador.h"
#include "engine/motor_propio.h"

#include <QApplication>
#include <QDir>
#include <QNetworkProxyFactory>
#include <QPalette>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

int g_senales[2] = {-1, -1};

void al_recibir_senal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_senales[1], &c, 1);
}

// A request to end (logout, kill, Ctrl+C in a terminal) closes the window,
// which ends the application the ordinary way.
void cerrar_ante_senales(ZedozIrazoVevaz &ventana)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_senales) != 0)
        return;
    auto *aviso = new QSocketNotifier(g_senales[0], QSocketNotifier::Read, &ventana);
    QObject::connect(aviso, &QSocketNotifier::activated, &ventana, [&ventana, aviso] {
        aviso->setEnabled(false);
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_senales[0], &c, 1);
        ventana.close();
    });
    struct sigaction sa = {};
    sa.sa_handler = al_recibir_senal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int senal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(senal, &sa, nullptr);
}

// How long after start-up the daily engine check begins: the window has
// long been painted by then, and the check costs it nothing.
constexpr int kEsperaComprobacionMs = 3000;

void escribir_linea(const QString &texto)
{
    std::fputs(texto.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The first line a program prints for --version, or empty.
QString version_de(const QString &programa, const QStringList &argumentos)
{
    QProcess p;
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
    switch (motor.origen) {
    case ProgramaMotor::Origen::ninguno:
        escribir_linea(QStringLiteral("yt-dlp: ninguno (ni propio ni en PATH)"));
        break;
    case ProgramaMotor::Origen::propio:
        escribir_linea(QStringLiteral("yt-dlp: %1, propio (%2, con %3)")
                               .arg(motor.version, motor.ytdlp, motor.programa));
        break;
    case ProgramaMotor::Origen::ajuste:
    case ProgramaMotor::Origen::path: {
        const QString version = version_de(motor.programa, motor.argumentos({QStringLiteral("--version")}));
        escribir_linea(QStringLiteral("yt-dlp: %1, %2 (%3)")
                               .arg(version.isEmpty() ? QStringLiteral("versión desconocida") : version,
                                    motor.origen == ProgramaMotor::Origen::path
                                            ? QStringLiteral("del sistema")
                                            : QStringLiteral("elegido en la configuración"),
                                    motor.ytdlp));
        break;
    }
    }
    const EstadoMotor estado = leer_estado_motor(carpeta_motor());
    const QString carpeta_deno = carpeta_instalada(carpeta_motor(), estado.deno);
    const QString deno = carpeta_deno.isEmpty() ? QString() : QDir(carpeta_deno).filePath(QStringLiteral("deno"));
    if (!deno.isEmpty() && QFileInfo(deno).isExecutable())
        escribir_linea(QStringLiteral("deno: %1, propio (%2)").arg(estado.deno.version, deno));
    else
        escribir_linea(QStringLiteral("deno: ninguno propio"));
    return 0;
}

int actualizar_motor(QCoreApplication &app)
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    ActualizadorMotor actualizador(ActualizadorMotor::opciones_del_sistema());
    QObject::connect(&actualizador, &ActualizadorMotor::mensaje, &app, escribir_linea);
    QObject::connect(&actualizador, &ActualizadorMotor::terminado, &app,
                     [&app, &actualizador](ActualizadorMotor::Resultado r) {
                         std::fprintf(stderr, "%s\n", actualizador.resumen().toLocal8Bit().constData());
                         app.exit(r == ActualizadorMotor::Resultado::ocupado ? 2
                                          : r == ActualizadorMotor::Resultado::fallo ? 1
                                                                                     : 0);
                     });
    // Ctrl+C or a kill ends the loop; the updater then goes, taking its
    // downloads, programs, temporary folder and lock with it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_senales) == 0) {
        auto *aviso = new QSocketNotifier(g_senales[0], QSocketNotifier::Read, &app);
        QObject::connect(aviso, &QSocketNotifier::activated, &app, [&app, aviso] {
            aviso->setEnabled(false);
            std::fputs("Motor: actualización interrumpida; sigue el que había.\n", stderr);
            app.exit(130);
        });
        struct sigaction sa = {};
        sa.sa_handler = al_recibir_senal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int senal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(senal, &sa, nullptr);
    }
    escribir_linea(QStringLiteral("Carpeta del motor: %1").arg(carpeta_motor()));
    actualizador.empezar();
    const int codigo = app.exec();
    if (codigo == 130)
        return codigo;
    mostrar_version();
    return codigo;
}

} // namespace

std::optional<int> orden_de_consola(int argc, char *argv[])
{
    if (argc != 2)
        return std::nullopt;
    const QByteArray orden = argv[1];
    if (orden != "--actualizar-motor" && orden != "--version")
        return std::nullopt;
    QCoreApplication::setApplicationName(QStringLiteral("vurez-ozeze-rud"));
    QCoreApplication app(argc, argv);
    return orden == "--version" ? mostrar_version() : actualizar_motor(app);
}

void programar_comprobacion_del_motor()
{
    QTimer::singleShot(kEsperaComprobacionMs, qApp, [] {
        if (!actualizacion_automatica_permitida()
            || !comprobacion_pendiente(leer_estado_motor(carpeta_motor()),
                                       QDateTime::currentDateTimeUtc()))
            return;
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        auto *actualizador = new ActualizadorMotor(ActualizadorMotor::opciones_del_sistema(), qApp);
        QObject::connect(actualizador, &ActualizadorMotor::terminado, actualizador,
                         &QObject::deleteLater);
        actualizador->empezar();
    });
}

void preparar_flujos_estandar()
{
    al_dispositivo_nulo(STDOUT_FILENO);
    al_dispositivo_nulo(STDERR_FILENO);
}

void preparar_ffmpeg()
{
    const QString carpeta = carpeta_ffmpeg_propia();
    if (carpeta.isEmpty())
        return;
    QByteArray path = QFile::encodeName(QDir::toNativeSeparators(carpeta));
    const QByteArray actual = qgetenv("PATH");
    if (!actual.isEmpty())
        path += ':' + actual;
    qputenv("PATH", path);
}

void aplicar_tema(QApplication &app)
{
    // Once per application: main() calls it first, and the window calls it
    // again so that it looks the same wherever it is built (tests build it
    // alone).
    if (!instalar_estilo())
        return;
    QPalette p;
    const QColor fondo(0x0A, 0x0A, 0x0A);
    const QColor texto(0xDC, 0xDC, 0xDC);
    p.setColor(QPalette::Window, fondo);
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Button, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::ButtonText, texto);
    p.setColor(QPalette::ToolTipBase, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::ToolTipText, texto);
    p.setColor(QPalette::Highlight, QColor(0x2E, 0xCC, 0x71));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
    app.setPalette(p);
}

int ejecutar(QApplication &app)
{
    ZedozIrazoVevaz ventana;
    // Open choosers must not keep the application running.
    QObject::connect(&ventana, &ZedozIrazoVevaz::cerrada, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    cerrar_ante_senales(ventana);
    ventana.show();
    programar_comprobacion_del_motor();
    return app.exec();
    // The window goes here, and with it every engine process it started and
    // whatever those started.
}
