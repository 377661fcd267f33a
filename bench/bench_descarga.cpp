// Saving as MP3, measured:
//  1. wall time of the window's download path (descargar, the yt-dlp run
//     with FFmpeg, progress, the tags, the move into place, the status
//     message) beside the bare yt-dlp command with the same options, on the
//     same three-minute audio file served from 127.0.0.1, and the size of
//     the MP3 saved;
//  1b. the UI thread's longest stall while 4 such downloads run at once and
//     report their progress to 4 buttons;
//  2. peak resident memory while mover_sin_reemplazar moves a 50 MB file
//     across file systems (/dev/shm to disk), measured in a child process
//     whose peak is reset just before the move.
//
// Run: bench_descarga [runs]   (default 5 runs of each, after one warm-up)

#include "ventana/zedozirazovevaz.h"
#include "motor/motor.h"
#include "motor/motor_ytdlp.h"
#include "motor/movimiento.h"
#include "plataforma/archivos.h"
#include "tests/apoyo/servidor_local.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Sorts its own copy, so the caller's samples keep their run order. An even count averages the two
// middle values: 3, 1, 4, 2 gives (2 + 3) / 2 = 2.5. It needs at least one sample, which holds
// because `rondas` is never below 1.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A field of /proc/self/status, in KiB.
long campo_estado(const char *nombre)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray clave = QByteArray(nombre) + ':';
    for (const QByteArray &l : f.readAll().split('\n')) {
        // "VmRSS:   5120 kB" loses its key, is trimmed to "5120 kB" and yields 5120. The colon in
        // the key keeps a longer field name from matching.
        if (l.startsWith(clave))
            return l.mid(clave.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Child mode: moves `origen` into `carpeta` and prints
// "<rss before KiB> <peak during the move KiB> <peak was reset: 1/0> <ok: 1/0>".
int medir_movimiento(const QString &origen, const QString &carpeta)
{
    const long antes = campo_estado("VmRSS");
    // Writing 5 resets the peak to the current resident size (Linux 4.0+).
    bool reiniciado = false;
    // The write is buffered, so a refusal by the kernel may show only when fclose flushes it;
    // hence both results count. fclose stands first in its condition so the file is closed even
    // after a failed fputs.
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        reiniciado = std::fputs("5", f) >= 0;
        reiniciado = std::fclose(f) == 0 && reiniciado;
    }
    const bool ok = mover_sin_reemplazar(origen, carpeta, QStringLiteral("Banco")).ok();
    // VmHWM is read after the move, so it holds the highest point reached since the reset, or
    // since the process started if the reset failed.
    std::printf("%ld %ld %d %d\n", antes, campo_estado("VmHWM"), reiniciado ? 1 : 0, ok ? 1 : 0);
    return ok ? 0 : 1;
}

// True only when the program started, ended normally and returned 0. There is no time limit, and
// the output is discarded, so callers learn nothing more about a failure.
bool ejecutar(const QString &programa, const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(programa, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives 0 when the data cannot be read; two unreadable paths then compare equal, and the move
// measurement is skipped.
quint64 dispositivo(const QString &ruta)
{
    const Resultado<DatosArchivo> datos = datos_de_nombre(ruta, Enlace::seguir);
    return datos ? datos->dispositivo : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Handled before a QApplication is built, so the child's resident size holds no window or
    // widgets when the move begins.
    if (argc == 4 && QByteArray(argv[1]) == "--mover")
        return medir_movimiento(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VUREZ_PROGRAMA_ETIQUETAS
    // The tagging program lies beside the app, not beside the benchmarks.
    if (!qEnvironmentVariableIsSet("VUREZ_ETIQUETAS"))
        qputenv("VUREZ_ETIQUETAS", VUREZ_PROGRAMA_ETIQUETAS);
#endif
    // The programs started later inherit this environment; without the proxies they go straight to
    // 127.0.0.1.
    for (const char *variable : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY"})
        qunsetenv(variable);
    QApplication app(argc, argv);
    // Text that is not a number converts to 0, which qMax raises to one run.
    const int rondas = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;

    for (const char *programa : {"yt-dlp", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(programa)).isEmpty()) {
            std::printf("%s is not installed\n", programa);
            return 1;
        }
    }

    // Everything on disk lives beside the benchmark (the build folder).
    const QString disco = QCoreApplication::applicationDirPath();
    QTemporaryDir fuentes(disco + QStringLiteral("/bench_descarga_XXXXXX"));
    QTemporaryDir trabajo(disco + QStringLiteral("/bench_descarga_XXXXXX"));
    QTemporaryDir destino(disco + QStringLiteral("/bench_descarga_XXXXXX"));
    if (!fuentes.isValid() || !trabajo.isValid() || !destino.isValid())
        return 1;

    // --- 1. the download path against the bare command -----------------
    const QString audio = fuentes.filePath(QStringLiteral("tres_minutos.ogg"));
    if (!ejecutar(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=440:duration=180"), QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("anoisesrc=color=pink:amplitude=0.1:duration=180"),
                   QStringLiteral("-filter_complex"), QStringLiteral("amix=inputs=2"),
                   QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"),
                   QStringLiteral("48000"), QStringLiteral("-c:a"), QStringLiteral("libopus"),
                   QStringLiteral("-b:a"), QStringLiteral("128k"), audio})) {
        std::printf("could not make the audio file\n");
        return 1;
    }
    const QByteArray datos = leer(audio);
    ServidorLocal servidor({{"/tres_minutos.ogg", {datos, "audio/ogg"}}});
    if (!servidor.arrancar())
        return 1;
    const QString url = QStringLiteral("http://127.0.0.1:%1/tres_minutos.ogg").arg(servidor.puerto());
    std::printf("source: 180 s stereo Opus (128 kbit/s nominal), %.2f MB, served from 127.0.0.1\n",
                datos.size() / 1e6);

    // The bare command is given this same working folder, so both ways of saving work on the same
    // disk.
    QDir::setCurrent(trabajo.path());
    ZedozIrazoVevaz ventana;
    auto *status = ventana.findChild<QLabel *>(QStringLiteral("status"));

    qint64 tamano_mp3 = -1; // of the last MP3 the app path saved
    // Seconds for one save through the window, or -1 on failure. descargar leaves its work to an
    // OperacionDescarga child of the window, so the loop turns events until no such child remains
    // or 600 s have passed.
    auto por_la_app = [&]() -> double {
        QElapsedTimer t;
        t.start();
        ventana.descargar(url, QStringLiteral("Banco"), destino.path());
        QElapsedTimer plazo;
        plazo.start();
        while (!ventana.findChildren<OperacionDescarga *>().isEmpty() && plazo.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents does not deliver deferred deletions outside a running event loop;
            // without this call, an operation ended with deleteLater would stay a child and the
            // wait would run to its limit.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Taken before the checks and the clean-up, which are not part of the save.
        const double s = t.nsecsElapsed() / 1e9;
        if (!status->text().startsWith(QStringLiteral("✅")))
            return -1;
        tamano_mp3 = QFileInfo(QDir(destino.path()).filePath(QStringLiteral("Banco.mp3"))).size();
        // Emptying the folder leaves the name Banco.mp3 free, so the next run saves under it again
        // and its size is read from the right file.
        QDir(destino.path()).removeRecursively();
        QDir().mkpath(destino.path());
        return s;
    };
    auto sin_la_app = [&]() -> double {
        QElapsedTimer t;
        t.start();
        const bool ok = ejecutar(QStringLiteral("yt-dlp"),
                                 argumentos_descarga(url, QStringLiteral("X"), QString()),
                                 trabajo.path());
        const double s = t.nsecsElapsed() / 1e9;
        // Success needs the file as well as exit code 0. Removing it also makes the next run do
        // the whole job, since yt-dlp can skip a file that already exists.
        if (!ok || !QFile::remove(QDir(trabajo.path()).filePath(QStringLiteral("X.mp3"))))
            return -1;
        return s;
    };

    if (por_la_app() < 0 || sin_la_app() < 0) { // warm-up, not counted
        std::printf("a warm-up run failed\n");
        return 1;
    }
    std::vector<double> app_s, bare_s;
    // Each round runs both ways one after the other, so a slow drift in the machine's load weighs
    // on both medians. One failed run ends the benchmark instead of being left out.
    for (int i = 0; i < rondas; ++i) {
        const double a = por_la_app();
        const double b = sin_la_app();
        if (a < 0 || b < 0) {
            std::printf("run %d failed\n", i + 1);
            return 1;
        }
        app_s.push_back(a);
        bare_s.push_back(b);
        std::printf("run %d: app path %.3f s, bare yt-dlp %.3f s\n", i + 1, a, b);
    }
    const double m_app = mediana(app_s);
    const double m_bare = mediana(bare_s);
    std::printf("median of %d runs: app path %.3f s, bare yt-dlp %.3f s, ratio %.3f (target <= 1.05)\n",
                rondas, m_app, m_bare, m_app / m_bare);
    // Bytes times 8 over 180 s: a 4,320,000-byte file gives 34,560,000 bits, or 192 kbit/s.
    std::printf("saved MP3: %.2f MB (%.0f kbit/s)\n", tamano_mp3 / 1e6, tamano_mp3 * 8 / 180.0 / 1000);

    // --- 1b. four downloads at once, progress and all ------------------
    {
        QPushButton botones[4];
        QElapsedTimer reloj;
        qint64 ultimo = 0, peor = 0;
        QTimer vigia;
        vigia.setTimerType(Qt::PreciseTimer);
        // The timer is due every millisecond on the UI thread, so a longer gap between two firings
        // means the thread was busy. Firings at 3, 4 and 13 ms leave `peor` at 9 ms.
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            const qint64 t = reloj.nsecsElapsed();
            peor = std::max(peor, t - ultimo);
            ultimo = t;
        });
        reloj.start();
        vigia.start(1);
        // The timer cannot fire until the loop below runs, and `ultimo` is still 0, so the time
        // these four calls take counts in the first gap. All four use the same title and folder,
        // so they compete for one file name.
        for (int i = 0; i < 4; ++i)
            ventana.descargar(url, QStringLiteral("Cuatro"), destino.path(), &botones[i]);
        QElapsedTimer plazo;
        plazo.start();
        while (!ventana.findChildren<OperacionDescarga *>().isEmpty() && plazo.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        vigia.stop();
        // The status text is printed but not tested: a failed save shows here without ending the
        // benchmark.
        std::printf("4 downloads at once: longest UI-thread stall %.2f ms (target < 16 ms), "
                    "%s\n", peor / 1e6, qPrintable(status->text()));
        QDir(destino.path()).removeRecursively();
        QDir().mkpath(destino.path());
    }

    // --- 2. peak memory of a 50 MB move across file systems -------------
    const QString shm = QStringLiteral("/dev/shm");
    // Within one file system a move can be a plain rename that copies no data, so there would be
    // no copying to measure. Skipping is not a failure, hence the 0.
    if (!QFileInfo(shm).isDir() || dispositivo(shm) == dispositivo(destino.path())) {
        std::printf("move: no second file system (/dev/shm) here; skipped\n");
        return 0;
    }
    QTemporaryDir memoria(shm + QStringLiteral("/bench_descarga_XXXXXX"));
    const QString grande = memoria.filePath(QStringLiteral("dl_grande.mp3"));
    {
        QFile f(grande);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The fixed seed produces the same bytes in every run.
        std::mt19937_64 azar(42);
        QByteArray trozo(1024 * 1024, Qt::Uninitialized);
        for (int mb = 0; mb < 50; ++mb) {
            // The block's 1,048,576 bytes are a multiple of 8, so 131,072 steps fill it exactly
            // and no uninitialized byte reaches the file.
            for (qsizetype i = 0; i + 8 <= trozo.size(); i += 8) {
                const quint64 v = azar();
                std::memcpy(trozo.data() + i, &v, 8);
            }
            f.write(trozo);
        }
    }
    QProcess hijo;
    // With the program name these make the four arguments that main tests for at its start.
    hijo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--mover"), grande, destino.path()});
    hijo.waitForFinished(-1);
    const QList<QByteArray> cifras = hijo.readAllStandardOutput().trimmed().split(' ');
    const QString movido = QDir(destino.path()).filePath(QStringLiteral("Banco.mp3"));
    // The count is tested first, so the later indexing stays in range: a child that printed
    // nothing yields a single empty item. The exact size, 52,428,800 bytes, also exposes a source
    // file that was written short.
    if (cifras.size() != 4 || cifras.at(3) != "1" || QFileInfo(movido).size() != 50 * 1024 * 1024) {
        std::printf("move: failed\n");
        return 1;
    }
    const long antes = cifras.at(0).toLong();
    const long pico = cifras.at(1).toLong();
    // With 12,000 KiB before and a peak of 12,800, growth is 800 KiB; holding the whole file in
    // memory would add about 51,200.
    std::printf("move of 50 MB, /dev/shm -> disk (%s): resident %ld KiB before, peak %ld KiB during, "
                "growth %ld KiB%s\n",
                qPrintable(destino.path()), antes, pico, pico - antes,
                cifras.at(2) == "1" ? "" : " (peak could not be reset: includes start-up)");
    // The targets are only printed, so a missed one still exits with 0.
    return 0;
}
