// Time to the window when the working folder holds what many dead saves
// left: the start-up clears them (limpiar_temporales_abandonados), and the
// window must not wait for that.
//
//   bench_arranque [--reservas N] [--otros N]
//
// The folder the app starts from holds N dead reservations (".dl_<n>.reserva",
// unlocked, each naming a destination folder that holds nothing of theirs)
// and N other files of the user's. The program starts itself again as the
// application (the same start-up functions as main(), offscreen) in that
// folder, and measures from the start of its process to the first turn of
// the event loop with the main window shown; then how long until the
// reservations are gone. Each case once with the folder empty, as the
// yardstick, and once full.

#include "app/arranque.h"
#include "ventana/zedozirazovevaz.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

const char kComoLaApp[] = "--como-la-app";

// CLOCK_MONOTONIC in milliseconds: one clock for every process.
double ahora_ms()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The application, which says when its window is up (the time since its
// parent started it, passed in VUREZ_BENCH_INICIO), then closes once its
// standard input closes.
int como_la_app(int argc, char *argv[])
{
    preparar_flujos_estandar();
    QApplication app(argc, argv);
    preparar_ffmpeg();
    const double inicio = qEnvironmentVariable("VUREZ_BENCH_INICIO").toDouble();
    QTimer::singleShot(0, &app, [inicio] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<ZedozIrazoVevaz *>(w) && w->isVisible()) {
                std::printf("ventana %.1f\n", ahora_ms() - inicio);
                std::fflush(stdout);
            }
        }
    });
    // The parent writes nothing: standard input is readable once it closes.
    auto *entrada = new QSocketNotifier(0, QSocketNotifier::Read, &app);
    QObject::connect(entrada, &QSocketNotifier::activated, &app, [entrada] {
        entrada->setEnabled(false);
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
    });
    return ejecutar(app);
}

int reservas_en(const QString &carpeta)
{
    return int(QDir(carpeta).entryList({QStringLiteral(".dl_*.reserva")}, QDir::Files | QDir::Hidden).size());
}

struct Medida {
    double ventana = -1;
    double limpio = -1;
};

Medida medir(int reservas, int otros)
{
    QTemporaryDir raiz;
    const QString trabajo = raiz.filePath(QStringLiteral("trabajo"));
    const QString destino = raiz.filePath(QStringLiteral("destino"));
    QDir().mkpath(trabajo);
    QDir().mkpath(destino);
    QDir().mkpath(raiz.filePath(QStringLiteral("home/.cache")));
    for (int i = 0; i < reservas; ++i) {
        QFile f(QDir(trabajo).filePath(QStringLiteral(".dl_%1.reserva").arg(1700000000 + i)));
        if (f.open(QIODevice::WriteOnly))
            f.write(destino.toUtf8());
    }
    for (int i = 0; i < otros; ++i) {
        QFile f(QDir(trabajo).filePath(QStringLiteral("cancion_%1.txt").arg(i)));
        if (f.open(QIODevice::WriteOnly))
            f.write("del usuario");
    }
    QProcess app;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), raiz.filePath(QStringLiteral("home")));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), raiz.filePath(QStringLiteral("home/.cache")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), raiz.filePath(QStringLiteral("home/.config")));
    e.insert(QStringLiteral("XDG_DATA_HOME"), raiz.filePath(QStringLiteral("home/.local/share")));
    e.insert(QStringLiteral("VUREZ_SIN_ACTUALIZAR"), QStringLiteral("1"));
    if (!e.contains(QStringLiteral("QT_QPA_PLATFORM")))
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const double inicio = ahora_ms();
    e.insert(QStringLiteral("VUREZ_BENCH_INICIO"), QString::number(inicio, 'f', 3));
    app.setProcessEnvironment(e);
    app.setWorkingDirectory(trabajo);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kComoLaApp)});
    Medida m;
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < 600000 && app.state() != QProcess::NotRunning) {
        if (m.ventana < 0 && app.waitForReadyRead(50) && app.canReadLine()) {
            const QByteArray linea = app.readLine().trimmed();
            if (linea.startsWith("ventana "))
                m.ventana = linea.mid(8).toDouble();
        }
        if (m.ventana >= 0 && reservas_en(trabajo) == 0) {
            m.limpio = ahora_ms() - inicio;
            break;
        }
        if (m.ventana >= 0)
            QThread::msleep(20);
    }
    app.closeWriteChannel();
    if (!app.waitForFinished(600000))
        app.kill();
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], kComoLaApp) == 0)
        return como_la_app(argc, argv);
    QCoreApplication app(argc, argv);
    int reservas = 5000;
    int otros = 5000;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a.at(i) == QLatin1String("--reservas"))
            reservas = a.at(i + 1).toInt();
        else if (a.at(i) == QLatin1String("--otros"))
            otros = a.at(i + 1).toInt();
    }
    double carga[3] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &carga[0], &carga[1], &carga[2]) != 3)
            carga[0] = -1;
        std::fclose(f);
    }
    std::printf("carga media al empezar: %.2f\n", carga[0]);
    const Medida vacia = medir(0, 0);
    std::printf("carpeta vacía: ventana en %.0f ms\n", vacia.ventana);
    const Medida llena = medir(reservas, otros);
    std::printf("%d reservas muertas y %d archivos más: ventana en %.0f ms, reservas quitadas a los %.0f ms\n",
                reservas, otros, llena.ventana, llena.limpio);
    return 0;
}
