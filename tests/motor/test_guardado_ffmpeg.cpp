// A save as the app makes one (Guardado over the engine's yt-dlp download),
// with the stand-in yt-dlp and the real FFmpeg: on Windows the package's,
// in the ffmpeg folder beside the program as in the install; elsewhere the
// system's, on PATH. The stand-in does what yt-dlp does with the app's
// arguments: it "downloads" a stream and a JPEG thumbnail (made by the
// system's FFmpeg when the test is built), converts the stream with
// yt-dlp's ExtractAudio command line and the post-processor arguments the
// app gave it, in the FFmpeg folder the app named, and prints what yt-dlp
// prints once the file is in place. The engine then makes the square cover
// and the tagging program, beside the program as in the install, writes the
// tags, the cover and the loudness the conversion's report holds; the MP3
// goes into the user's Downloads folder under the title's name.

#include "apoyo.h"
#include "motor/guardado.h"
#include "motor/motor_propio.h"
#include "motor/motor_ytdlp.h"
#include "motor/temporales.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// FFmpeg's programs as the engine finds them.
QString programa_ffmpeg(const QString &nombre)
{
    const QString carpeta = carpeta_ffmpeg_propia();
    return carpeta.isEmpty() ? nombre : QDir(carpeta).filePath(nombre);
}

// What ffprobe reads of a file, as JSON; an empty object when it cannot.
QJsonObject sondear(const QString &ruta, const QString &entradas)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(programa_ffmpeg(QStringLiteral("ffprobe")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), entradas,
             QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("file:") + ruta});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

double tasa_de_bits(const QString &ruta)
{
    return sondear(ruta, QStringLiteral("stream=bit_rate"))
            .value(QStringLiteral("streams")).toArray().at(0).toObject()
            .value(QStringLiteral("bit_rate")).toString().toDouble();
}

// The post-processor arguments the app gives yt-dlp for the MP3's
// conversion (ExtractAudio+ffmpeg_o:ARGS), as yt-dlp splits them.
QStringList argumentos_de_conversion()
{
    const QStringList args = argumentos_descarga(QStringLiteral("https://www.youtube.com/watch?v=cielo01"),
                                                 QStringLiteral("dl_1"), QString());
    const qsizetype i = args.indexOf(QStringLiteral("--postprocessor-args"));
    if (i < 0 || i + 1 >= args.size())
        return {};
    const QString valor = args.at(i + 1);
    const QString prefijo = QStringLiteral("ExtractAudio+ffmpeg_o:");
    if (!valor.startsWith(prefijo))
        return {};
    return valor.mid(prefijo.size()).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class PruebaGuardadoFfmpeg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void guardado_data();
    void guardado();

private:
    QTemporaryDir carpeta; // the stand-in and what it records
    std::optional<YtDlpFalso> falso;
    QTemporaryDir trabajo; // the working directory, where the save's temporary files go
    std::optional<GuardaEntorno> entorno;
    QString descargas;     // the user's Downloads folder
    QStringList antes;     // what it held before the case
};

void PruebaGuardadoFfmpeg::initTestCase()
{
    QVERIFY(carpeta.isValid() && trabajo.isValid());
#ifdef Q_OS_WIN
    QVERIFY2(!carpeta_ffmpeg_propia().isEmpty(), "no ffmpeg folder beside the test, as the install has");
#endif
    falso.emplace(carpeta.path());
    QVERIFY(falso->valido());
    // The site's files, for the stand-in to hand over as downloaded.
    for (const QString nombre : {QStringLiteral("fuente.webm"), QStringLiteral("fuente.m4a"),
                                 QStringLiteral("miniatura.jpg")}) {
        QVERIFY2(QFile::copy(QStringLiteral(VUREZ_MUESTRAS_FFMPEG "/") + nombre, falso->ruta(nombre)),
                 qPrintable(nombre));
    }
    entorno.emplace(carpeta.path(), trabajo.path());
    QVERIFY(entorno->valido());
    QCOMPARE(QFileInfo(elegir_ytdlp().ytdlp).canonicalFilePath(), QFileInfo(falso->programa()).canonicalFilePath());
    descargas = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY2(QDir().mkpath(descargas), qPrintable(descargas));
    qInfo("FFmpeg: %s; Downloads: %s", qPrintable(programa_ffmpeg(QStringLiteral("ffmpeg"))), qPrintable(descargas));
}

void PruebaGuardadoFfmpeg::cleanupTestCase()
{
    entorno.reset();
}

void PruebaGuardadoFfmpeg::init()
{
    QVERIFY(falso->olvidar());
    for (const QString &n : contenido(trabajo.path()))
        QFile::remove(trabajo.filePath(n));
    antes = contenido(descargas);
}

void PruebaGuardadoFfmpeg::cleanup()
{
    // What the case saved goes, and only that.
    for (const QString &n : contenido(descargas)) {
        if (!antes.contains(n))
            QFile::remove(QDir(descargas).filePath(n));
    }
    QCOMPARE(contenido(descargas), antes);
}

void PruebaGuardadoFfmpeg::guardado_data()
{
    QTest::addColumn<QString>("fuente"); // what the site serves as the best audio
    // The working folder cannot hold the save's files (here it was removed
    // since the app started there): they go to the cache folder.
    QTest::addColumn<bool>("en_cache");
    // The user's own FFREPORT ("%1": a folder of the test's), which no
    // FFmpeg of the app's may take.
    QTest::addColumn<QString>("ffreport");
    QTest::newRow("webm/Opus") << QStringLiteral("fuente.webm") << false << QString();
    QTest::newRow("m4a/AAC") << QStringLiteral("fuente.m4a") << false << QString();
    QTest::newRow("en la caché") << QStringLiteral("fuente.webm") << true << QString();
    QTest::newRow("FFREPORT mal escrito") << QStringLiteral("fuente.webm") << false << QStringLiteral("level=abc");
    QTest::newRow("FFREPORT a otra carpeta")
            << QStringLiteral("fuente.m4a") << false << QStringLiteral("file=%1/informe-%p.log:level=32");
}

void PruebaGuardadoFfmpeg::guardado()
{
    QFETCH(QString, fuente);
    QFETCH(bool, en_cache);
    QFETCH(QString, ffreport);

    const QString cache = carpeta_temporal_alterna();
    const QString ido = trabajo.filePath(QStringLiteral("ido"));
    if (en_cache) {
        QVERIFY(QDir().mkdir(ido) && QDir::setCurrent(ido));
        if (!QDir().rmdir(ido)) {
            QDir::setCurrent(trabajo.path());
            QVERIFY(QDir().rmdir(ido));
            QSKIP("the working folder cannot be removed while in use here");
        }
    }
    const QString antes_cache = contenido(cache).join(u',');
    QTemporaryDir ajena;
    QVERIFY(ajena.isValid());
    const QByteArray ffreport_antes = qgetenv("FFREPORT");
    const bool habia_ffreport = qEnvironmentVariableIsSet("FFREPORT");
    if (!ffreport.isEmpty())
        qputenv("FFREPORT", ffreport.arg(ajena.path()).toLocal8Bit());
    // The test's own FFmpeg, which reads the result, runs without it.
    const auto devolver = [&] {
        QDir::setCurrent(trabajo.path());
        if (habia_ffreport)
            qputenv("FFREPORT", ffreport_antes);
        else
            qunsetenv("FFREPORT");
    };
    const auto al_salir = qScopeGuard(devolver);

    const QString extension = QFileInfo(fuente).suffix();
    const QStringList conversion = argumentos_de_conversion();
    QVERIFY2(!conversion.isEmpty(), "the app gives yt-dlp no arguments for the conversion's FFmpeg");
    const QString url = QStringLiteral("https://www.youtube.com/watch?v=cielo01");
    const QJsonObject datos{{"title", "Banda Azul - Canción (Official Video)"}, {"channel", "BandaAzulVEVO"},
                            {"uploader", "BandaAzulVEVO"}, {"upload_date", "20240315"}, {"webpage_url", url}};
    // yt-dlp for -x --audio-format mp3 --audio-quality 0: the stream and the
    // thumbnail in, ExtractAudio's FFmpeg run, the stream gone, then what
    // the app asked it to print after the move.
    const QByteArray guion =
            "salida vurez:descarga downloading 0 1000 NA\n"
            "copiar " + fuente.toUtf8() + " {salida}." + extension.toUtf8() + "\n"
            "copiar miniatura.jpg {salida}.jpg\n"
            "salida vurez:descarga finished 1000 1000 NA\n"
            "salida vurez:conversion started ExtractAudio\n"
            "ejecutar {ffmpeg}ffmpeg -y -loglevel repeat+info -i file:{salida}." + extension.toUtf8()
            + " -vn -acodec libmp3lame -q:a 0.0 -movflags +faststart " + conversion.join(u' ').toUtf8()
            + " file:{salida}.mp3\n"
            "salida vurez:conversion finished ExtractAudio\n"
            "borrar {salida}." + extension.toUtf8() + "\n"
            "salida vurez:datos " + QJsonDocument(datos).toJson(QJsonDocument::Compact) + "\n"
            "salida vurez:portada [\"{salida}.jpg\"]\n";
    QVERIFY(falso->guion(QStringLiteral("descarga"), guion));

    auto guardado = std::make_unique<Guardado>(motor_ytdlp(), url, QStringLiteral("Banda Azul - Canción (Official Video)"),
                                               descargas);
    std::optional<Resultado<QString>> fin;
    QString nota;
    connect(guardado.get(), &Guardado::terminado, this, [&](const Resultado<QString> &f, const QString &n) {
        fin.emplace(f);
        nota = n;
    });
    guardado->empezar();
    QTRY_VERIFY2_WITH_TIMEOUT(fin.has_value(), "the save did not end within 180 s", 180000);
    guardado.reset();
    devolver();
    QVERIFY2(fin->ok(), qPrintable(fin->motivo()));
    const QString guardado_ruta = fin->valor();
    const QString nombre = QStringLiteral("Banda Azul  Canción Official Video.mp3");
    QCOMPARE(QFileInfo(guardado_ruta).fileName(), nombre);
    QCOMPARE(nota, QString());
    QCOMPARE(contenido(descargas), QStringList(antes) << nombre);
    // Nothing of the save is left: the stream, the thumbnail, the cover,
    // FFmpeg's report; nor anything in the user's own report's folder.
    QCOMPARE(contenido(trabajo.path()), QStringList());
    QCOMPARE(contenido(cache).join(u','), antes_cache);
    QCOMPARE(contenido(ajena.path()), QStringList());

    // V0: the bitrate LAME gives this noise at V0 (the system's FFmpeg
    // made the reference when the test was built; V1 is a fifth lower).
    const double tasa = tasa_de_bits(guardado_ruta);
    const double referencia = tasa_de_bits(QStringLiteral(VUREZ_MUESTRAS_FFMPEG "/referencia_v0_")
                                           + extension + QStringLiteral(".mp3"));
    qInfo("%.0f bit/s; V0 of the same stream by the system's FFmpeg: %.0f bit/s", tasa, referencia);
    QVERIFY(referencia > 0);
    QVERIFY2(tasa / referencia > 0.95 && tasa / referencia < 1.05, "the MP3 is not LAME's V0");

    QFile f(guardado_ruta);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(4), QByteArray("ID3\x03"));
    f.close();
    const QJsonObject leido = sondear(guardado_ruta, QStringLiteral(
            "format_tags:stream=codec_name,codec_type,width,height:stream_tags:stream_disposition=attached_pic"));
    const QJsonObject etiquetas = leido.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    QCOMPARE(etiquetas.value(QStringLiteral("title")).toString(), QStringLiteral("Canción"));
    QCOMPARE(etiquetas.value(QStringLiteral("artist")).toString(), QStringLiteral("Banda Azul"));
    QCOMPARE(etiquetas.value(QStringLiteral("date")).toString(), QStringLiteral("2024"));
    QCOMPARE(etiquetas.value(QStringLiteral("purl")).toString(), url);
    // The loudness the conversion's report held.
    QVERIFY2(etiquetas.contains(QStringLiteral("REPLAYGAIN_TRACK_GAIN")), qPrintable(QJsonDocument(etiquetas).toJson()));
    const QJsonArray flujos = leido.value(QStringLiteral("streams")).toArray();
    QCOMPARE(flujos.size(), 2);
    QCOMPARE(flujos.at(0).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("mp3"));
    // The cover: the thumbnail's centred square (640 x 360: 360 a side).
    const QJsonObject portada = flujos.at(1).toObject();
    QCOMPARE(portada.value(QStringLiteral("codec_name")).toString(), QStringLiteral("mjpeg"));
    QCOMPARE(portada.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt(), 1);
    QCOMPARE(portada.value(QStringLiteral("tags")).toObject().value(QStringLiteral("comment")).toString(),
             QStringLiteral("Cover (front)"));
    QCOMPARE(portada.value(QStringLiteral("width")).toInt(), 360);
    QCOMPARE(portada.value(QStringLiteral("height")).toInt(), 360);
}

QTEST_GUILESS_MAIN(PruebaGuardadoFfmpeg)
#include "test_guardado_ffmpeg.moc"
