// The own engine's start against Debian's: a real yt-dlp release file (built
// as its release is, see bench/README.md) run three ways, each a process of
// its own, in turns:
//  - Debian's /usr/bin/yt-dlp (byte-compiled by its package);
//  - the release file as such, a zipimport file run by python3, as the app
//    once installed it (every module compiled from source on every run);
//  - the release hecho and byte-compiled as the updater installs it
//    (desempaquetar_zip, then compileall with the same python3), run as
//    python3 -I -B <folder>, as every run of the app does.
// Two figures each, medians over the rounds: `--version`, and the time to the
// first entry of a listing: a two-item RSS feed on the loopback address read
// by the generic extractor with --flat-playlist, standing for a search's
// first entry (the whole program starts, loads its extractors, fetches a page
// and prints). Target: the hecho engine's first entry at most 1.05 times
// Debian's.
//
//   bench_motor --ytdlp <yt-dlp release file> [--rondas N]

#include "actualizador/desempaquetar.h"
#include "motor/motor_propio.h"
#include "tests/apoyo/servidor_local.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QByteArray kRss = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Lista</title><link>http://127.0.0.1/</link>
<item><title>Canción uno</title><link>http://127.0.0.1/1</link><enclosure url="http://127.0.0.1/1.mp3" type="audio/mpeg" length="1"/></item>
<item><title>Canción dos</title><link>http://127.0.0.1/2</link><enclosure url="http://127.0.0.1/2.mp3" type="audio/mpeg" length="1"/></item>
</channel></rss>
)";

struct Motor {
    const char *nombre;
    QString programa;
    QStringList antes;
    std::vector<double> version;
    std::vector<double> primera;
};

// Seconds until the first line of standard output (or the end, for
// --version), or -1 when the run fails.
double medir(const Motor &m, const QStringList &argumentos, bool hasta_primera_linea)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer reloj;
    reloj.start();
    p.start(m.programa, m.antes + argumentos);
    double t = -1;
    if (hasta_primera_linea) {
        while (p.waitForReadyRead(30000)) {
            if (p.canReadLine()) {
                t = reloj.nsecsElapsed() / 1e9;
                break;
            }
        }
    }
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (!hasta_primera_linea)
        t = reloj.nsecsElapsed() / 1e9;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? t : -1;
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString carga()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString release;
    int rondas = 7;
    // The site's first results page takes about a second to come: the
    // feed is served that long after it is asked for, so the figure is what
    // a user waits for a search's first entry.
    int espera_ms = 1000;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1StringView("--ytdlp"))
            release = args.at(i + 1);
        else if (args.at(i) == QLatin1StringView("--rondas"))
            rondas = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1StringView("--espera-ms"))
            espera_ms = qMax(0, args.at(i + 1).toInt());
    }
    if (release.isEmpty() || !QFileInfo(release).isFile()) {
        std::printf("usage: bench_motor --ytdlp <yt-dlp release file> [--rondas N] [--espera-ms MS]\n"
                    "(bench/README.md says how to build one from yt-dlp's source)\n");
        return 0;
    }
    const QString python = python_del_sistema();
    QTemporaryDir tmp;
    const QString carpeta = tmp.filePath(QStringLiteral("yt-dlp-instalado"));
    QDir().mkpath(carpeta);
    QElapsedTimer reloj;
    reloj.start();
    const Resultado<> hecho = desempaquetar_zip(release, carpeta, {512 * 1024 * 1024, 20000});
    if (!hecho) {
        std::printf("unpacking failed: %s\n", qPrintable(hecho.motivo()));
        return 1;
    }
    const qint64 desempaquetado = reloj.restart();
    if (QProcess::execute(python, {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-m"), QStringLiteral("compileall"),
                                   QStringLiteral("-q"), carpeta})
        != 0) {
        std::printf("compileall failed\n");
        return 1;
    }
    std::printf("install: hecho in %lld ms, byte-compiled in %lld ms\n", desempaquetado, reloj.elapsed());

    ServidorLocal::Archivo lista{kRss, "application/rss+xml"};
    lista.espera_ms = espera_ms;
    ServidorLocal servidor({{"/lista.xml", lista}});
    if (!servidor.arrancar())
        return 1;
    const QString url = QStringLiteral("http://127.0.0.1:%1/lista.xml").arg(servidor.puerto());
    const QStringList listar{QStringLiteral("--ignore-config"), QStringLiteral("--no-warnings"),
                             QStringLiteral("--flat-playlist"), QStringLiteral("--print"),
                             QStringLiteral("title"), url};

    std::vector<Motor> motores;
    if (QFileInfo(QStringLiteral("/usr/bin/yt-dlp")).isExecutable())
        motores.push_back({"Debian's /usr/bin/yt-dlp", QStringLiteral("/usr/bin/yt-dlp"), {}, {}, {}});
    motores.push_back({"release file (zipimport)", python, {release}, {}, {}});
    motores.push_back({"hecho, byte-compiled", python,
                       opciones_python_motor() << carpeta, {}, {}});
    for (Motor &m : motores) {
        const QString v = [&] {
            QProcess p;
            p.start(m.programa, m.antes + QStringList{QStringLiteral("--version")});
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }();
        std::printf("%-28s yt-dlp %s\n", m.nombre, qPrintable(v));
    }
    std::printf("load average at start: %s; %d rounds; the feed comes %d ms after it is asked for\n",
                qPrintable(carga()), rondas, espera_ms);
    // One warm-up run each, not counted: the page cache holds every file.
    for (Motor &m : motores)
        medir(m, listar, true);
    for (int r = 0; r < rondas; ++r) {
        for (std::size_t k = 0; k < motores.size(); ++k) {
            Motor &m = motores[(k + std::size_t(r)) % motores.size()];
            const double v = medir(m, {QStringLiteral("--version")}, false);
            const double p = medir(m, listar, true);
            if (v >= 0)
                m.version.push_back(v);
            if (p >= 0)
                m.primera.push_back(p);
        }
    }
    std::printf("\n| engine | --version | first entry |\n| --- | --- | --- |\n");
    for (const Motor &m : motores)
        std::printf("| %s | %.2f s | %.2f s |\n", m.nombre, mediana(m.version), mediana(m.primera));
    std::printf("load average at end: %s\n", qPrintable(carga()));
    if (motores.size() == 3 && mediana(motores[0].primera) > 0) {
        const double razon = mediana(motores[2].primera) / mediana(motores[0].primera);
        std::printf("hecho / Debian's, first entry: %.2fx (target <= 1.05x): %s\n", razon,
                    razon <= 1.05 ? "met" : "NOT met");
        std::printf("release file / Debian's, first entry: %.2fx\n",
                    mediana(motores[1].primera) / mediana(motores[0].primera));
    }
    return 0;
}
