// The whole download path with the real yt-dlp and FFmpeg: an audio file made
// here is served from a local HTTP server on the loopback address, and the
// window's own download turns it into an MP3 in the chosen folder, with the
// source's band, its tags as a music player shows them and a square cover.
// VUREZ_YTDLP names another yt-dlp to run it with (a current release, say).

#include "apoyo_ventana.h"
#include "ventana/zedozirazovevaz.h"
#include "motor/motor_propio.h"
#include "motor/motor_ytdlp.h"
#include "reglas/reglas_descarga.h"
#include "reglas/reglas_etiquetas.h"
#include "servidor_local.h"

#include <QApplication>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>
#include <memory>
#include <optional>

namespace {

struct Sonda {
    QString codec;
    double duracion = -1;
};

// Codec of the first stream and duration, as ffprobe reads them.
Sonda sondear(const QString &ruta)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name:format=duration"), QStringLiteral("-of"),
             QStringLiteral("json"), ruta});
    Sonda r;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.codec = json.value(QStringLiteral("streams")).toArray().at(0).toObject()
                      .value(QStringLiteral("codec_name")).toString();
    bool ok = false;
    r.duracion = json.value(QStringLiteral("format")).toObject()
                         .value(QStringLiteral("duration")).toString().toDouble(&ok);
    if (!ok)
        r.duracion = -1;
    return r;
}

bool generar_audio(const QString &ruta, const QStringList &codec)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=3")}
                    + codec + QStringList{ruta});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                  QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                  QStringLiteral("-y")}
                                              + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A thumbnail of `ancho` x `alto` as the site serves them: green, with a red
// band and a blue one outside the centred square (left and right of a
// landscape one, above and below a portrait one).
bool generar_miniatura(const QString &ruta, int ancho, int alto)
{
    const bool apaisada = ancho >= alto;
    const int banda = qAbs(ancho - alto) / 2;
    const QString cajas = apaisada
            ? QStringLiteral("drawbox=x=0:y=0:w=%1:h=%2:color=red:t=fill,"
                             "drawbox=x=%3:y=0:w=%1:h=%2:color=blue:t=fill")
                      .arg(banda).arg(alto).arg(ancho - banda)
            : QStringLiteral("drawbox=x=0:y=0:w=%1:h=%2:color=red:t=fill,"
                             "drawbox=x=0:y=%3:w=%1:h=%2:color=blue:t=fill")
                      .arg(ancho).arg(banda).arg(alto - banda);
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=green:s=%1x%2").arg(ancho).arg(alto), QStringLiteral("-vf"), cajas,
                   QStringLiteral("-frames:v"), QStringLiteral("1"), ruta});
}

// The loudness FFmpeg itself measures in a file: integrated (LUFS) and
// sample peak (dBFS), from its ebur128 filter's summary.
struct Medida {
    double integrada = qQNaN();
    double pico = qQNaN();
};

Medida medir_sonoridad(const QString &ruta)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
             QStringLiteral("-i"), ruta, QStringLiteral("-af"), QStringLiteral("ebur128=peak=sample"),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    Medida m;
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return m;
    const QString salida = QString::fromLatin1(p.readAllStandardError());
    const QString resumen = salida.mid(salida.lastIndexOf(QStringLiteral("Summary:")));
    const QRegularExpressionMatch i =
            QRegularExpression(QStringLiteral(R"(\bI:\s*(-?[0-9.]+) LUFS)")).match(resumen);
    const QRegularExpressionMatch t =
            QRegularExpression(QStringLiteral(R"(Peak:\s*([-+]?[0-9.]+) dBFS)")).match(resumen);
    if (i.hasMatch())
        m.integrada = i.captured(1).toDouble();
    if (t.hasMatch())
        m.pico = t.captured(1).toDouble();
    return m;
}

// The audio of a file as FFmpeg decodes it, as an MD5 of its samples.
QByteArray md5_audio(const QString &ruta)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
             QStringLiteral("error"), QStringLiteral("-i"), ruta, QStringLiteral("-map"), QStringLiteral("0:a"),
             QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().trimmed();
}

// A ReplayGain frame's text as players read it: "-3.21 dB" (an ASCII sign,
// two decimals), or "0.988553" for the peak.
double leer_ganancia(const QString &texto)
{
    static const QRegularExpression forma(QStringLiteral(R"(^([-+][0-9]+\.[0-9]{2}) dB$)"));
    const QRegularExpressionMatch m = forma.match(texto);
    return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
}

double leer_pico(const QString &texto)
{
    static const QRegularExpression forma(QStringLiteral(R"(^[0-9]+\.[0-9]{6}$)"));
    return forma.match(texto).hasMatch() ? texto.toDouble() : qQNaN();
}

// Mean level, in dB, of what lies above 17.5 kHz: the audio through a
// steep high-pass (one filter, four times), measured by volumedetect.
double nivel_agudos(const QString &ruta)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-i"), ruta,
             QStringLiteral("-af"),
             QStringLiteral("highpass=f=17500,highpass=f=17500,highpass=f=17500,highpass=f=17500,volumedetect"),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return qQNaN();
    const QByteArray salida = p.readAllStandardError();
    const qsizetype i = salida.indexOf("mean_volume:");
    if (i < 0)
        return qQNaN();
    bool ok = false;
    const double db = salida.mid(i + 12).trimmed().split(' ').value(0).toDouble(&ok);
    return ok ? db : qQNaN();
}

// What a music player reads of an MP3: the ID3v2 version, the tags as
// ffprobe names them, and the attached pictures.
struct LeidoMp3 {
    int version_id3 = -1;
    bool id3v1 = false;
    QJsonObject tags;
    struct Imagen {
        QString codec;
        int ancho = 0, alto = 0;
        QString tipo; // the APIC picture type, as ffprobe words it
        QByteArray color; // its mean colour, R G B
    };
    QList<Imagen> imagenes;
};

LeidoMp3 leer_mp3(const QString &ruta)
{
    LeidoMp3 r;
    const QByteArray datos = leer(ruta);
    if (datos.startsWith("ID3") && datos.size() > 3)
        r.version_id3 = datos.at(3);
    r.id3v1 = datos.size() >= 128 && datos.mid(datos.size() - 128, 3) == "TAG";
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format_tags:stream=index,codec_name,codec_type,width,height:stream_tags:stream_disposition=attached_pic"),
             QStringLiteral("-of"), QStringLiteral("json"), ruta});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.tags = json.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    for (const QJsonValue &v : json.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() != QLatin1StringView("video"))
            continue;
        LeidoMp3::Imagen im;
        im.codec = s.value(QStringLiteral("codec_name")).toString();
        im.ancho = s.value(QStringLiteral("width")).toInt();
        im.alto = s.value(QStringLiteral("height")).toInt();
        if (s.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1)
            im.tipo = s.value(QStringLiteral("tags")).toObject().value(QStringLiteral("comment")).toString();
        // The picture shrunk to one pixel.
        QProcess color;
        color.start(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-i"), ruta, QStringLiteral("-map"),
                     QStringLiteral("0:%1").arg(s.value(QStringLiteral("index")).toInt()),
                     QStringLiteral("-vf"), QStringLiteral("scale=1:1:flags=area"), QStringLiteral("-frames:v"),
                     QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
        if (color.waitForFinished(60000) && color.exitCode() == 0)
            im.color = color.readAllStandardOutput();
        r.imagenes << im;
    }
    return r;
}

// While it lives, VUREZ_YTDLP names `programa`; then it is as it was.
class GuardaMotor
{
public:
    explicit GuardaMotor(const QString &programa)
        : habia(qEnvironmentVariableIsSet("VUREZ_YTDLP")), antes(qgetenv("VUREZ_YTDLP"))
    {
        qputenv("VUREZ_YTDLP", QFile::encodeName(programa));
    }
    ~GuardaMotor()
    {
        if (habia)
            qputenv("VUREZ_YTDLP", antes);
        else
            qunsetenv("VUREZ_YTDLP");
    }

private:
    const bool habia;
    const QByteArray antes;
};

QByteArray entre_comillas(const QString &texto)
{
    return '\'' + QFile::encodeName(texto).replace('\'', "'\\''") + '\'';
}

// This program as the application: a window that saves one address into a
// folder, from the working folder it is started in, and runs until killed.
const char kComoLaApp[] = "--guardar-como-la-app";

int como_la_app(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ZedozIrazoVevaz v;
    v.descargar(QString::fromLocal8Bit(argv[2]), QStringLiteral("Largo"), QString::fromLocal8Bit(argv[3]));
    return app.exec();
}

// The processes, zombies aside, whose working folder is `carpeta`, with
// their names.
QStringList trabajando_en(const QString &carpeta)
{
    QStringList r;
    const QString buscada = QFileInfo(carpeta).canonicalFilePath();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo(proc.filePath(pid + QStringLiteral("/cwd"))).symLinkTarget() != buscada)
            continue;
        const QByteArray stat = leer(proc.filePath(pid + QStringLiteral("/stat")));
        const qsizetype fin = stat.lastIndexOf(')');
        if (fin < 0 || stat.mid(fin + 2, 1) == "Z")
            continue;
        r << pid + u' ' + QString::fromUtf8(leer(proc.filePath(pid + QStringLiteral("/comm")))).trimmed();
    }
    return r;
}

} // namespace

class PruebaDescargaReal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void descarga_real_data();
    void descarga_real();
    void progreso_real();
    void banda_completa();
    void etiquetas_y_portada_data();
    void etiquetas_y_portada();
    void sonoridad_data();
    void sonoridad();
    void informe_ffmpeg_data();
    void informe_ffmpeg();
    void app_muerta_en_plena_conversion();

private:
    QTemporaryDir fuentes;
    QString envoltorio; // the real yt-dlp, reading a site's page from an info file
    QString sin_informe; // the real yt-dlp, whose FFmpeg writes no report
    QString directorio_inicial;
    std::unique_ptr<ServidorLocal> servidor;
};

void PruebaDescargaReal::initTestCase()
{
    for (const char *programa : {"yt-dlp", "ffmpeg", "ffprobe"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(programa)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(programa))));
    }
    // Everything stays on the loopback address: no proxy in between.
    for (const char *variable : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "ftp_proxy", "FTP_PROXY"})
        qunsetenv(variable);
    qputenv("no_proxy", "127.0.0.1,localhost");

    QVERIFY(fuentes.isValid());
    const QString ogg = fuentes.filePath(QStringLiteral("cielo.ogg"));
    const QString m4a = fuentes.filePath(QStringLiteral("cielo.m4a"));
    QVERIFY(generar_audio(ogg, {QStringLiteral("-c:a"), QStringLiteral("libopus"),
                                QStringLiteral("-b:a"), QStringLiteral("64k")}));
    QVERIFY(generar_audio(m4a, {QStringLiteral("-c:a"), QStringLiteral("aac"),
                                QStringLiteral("-b:a"), QStringLiteral("96k")}));
    // Music as the site serves it: Opus at 160 kbit/s, its band reaching
    // 20 kHz (white noise, all of it up there).
    const QString ruido = fuentes.filePath(QStringLiteral("ruido.ogg"));
    QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("anoisesrc=color=white:amplitude=0.3:duration=5:seed=7"),
                    QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("48000"),
                    QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"),
                    QStringLiteral("160k"), ruido}));

    // A quiet song and a loud one, for their loudness; and silence, which
    // has none to measure.
    const QString bajo = fuentes.filePath(QStringLiteral("bajo.ogg"));
    const QString alto = fuentes.filePath(QStringLiteral("alto.ogg"));
    const QString silencio = fuentes.filePath(QStringLiteral("silencio.ogg"));
    QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=330:duration=6,volume=0.05"), QStringLiteral("-ac"),
                    QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"),
                    QStringLiteral("96k"), bajo}));
    QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("anoisesrc=color=pink:amplitude=0.9:duration=6:seed=3"), QStringLiteral("-ac"),
                    QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"),
                    QStringLiteral("160k"), alto}));
    QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("anullsrc=r=48000:cl=stereo"), QStringLiteral("-t"), QStringLiteral("4"),
                    QStringLiteral("-c:a"), QStringLiteral("libopus"), silencio}));

    // Thumbnails as the site serves them: 16:9, WebP or JPEG, one larger
    // than a cover may be, and a portrait one (a short's).
    const QString webp = fuentes.filePath(QStringLiteral("portada.webp"));
    const QString grande = fuentes.filePath(QStringLiteral("grande.jpg"));
    const QString retrato = fuentes.filePath(QStringLiteral("retrato.jpg"));
    QVERIFY(generar_miniatura(webp, 1280, 720));
    QVERIFY(generar_miniatura(grande, 2560, 1440));
    QVERIFY(generar_miniatura(retrato, 720, 1280));

    servidor = std::make_unique<ServidorLocal>(QHash<QByteArray, ServidorLocal::Archivo>{
            {"/cielo.ogg", {leer(ogg), "audio/ogg"}},
            {"/cielo.m4a", {leer(m4a), "audio/mp4"}},
            {"/ruido.ogg", {leer(ruido), "audio/ogg"}},
            {"/bajo.ogg", {leer(bajo), "audio/ogg"}},
            {"/alto.ogg", {leer(alto), "audio/ogg"}},
            {"/silencio.ogg", {leer(silencio), "audio/ogg"}},
            {"/portada.webp", {leer(webp), "image/webp"}},
            {"/grande.jpg", {leer(grande), "image/jpeg"}},
            {"/retrato.jpg", {leer(retrato), "image/jpeg"}},
    });
    QVERIFY(servidor->arrancar());
    directorio_inicial = QDir::currentPath();

    // The site's page of a video, for the real yt-dlp: "-- <address>/info/<name>"
    // becomes "--load-info-json <name>.info.json" of the sources' folder.
    const ProgramaMotor real = elegir_ytdlp();
    QVERIFY(real.valido());
    qInfo("yt-dlp: %s", qPrintable(real.ytdlp));
    QByteArray orden = "exec";
    for (const QString &a : QStringList{real.programa} + real.antes + real.opciones)
        orden += ' ' + entre_comillas(a);
    envoltorio = fuentes.filePath(QStringLiteral("yt-dlp"));
    QVERIFY(escribir_programa(envoltorio,
                              "#!/bin/sh\n"
                              "pendiente=\n"
                              "for a do\n"
                              "  shift\n"
                              "  if [ -n \"$pendiente\" ]; then\n"
                              "    pendiente=\n"
                              "    case $a in\n"
                              "      http://127.0.0.1:*/info/*) set -- \"$@\" --load-info-json "
                              + entre_comillas(fuentes.path()) + "/\"${a##*/}.info.json\"; continue ;;\n"
                              "    esac\n"
                              "    set -- \"$@\" --\n"
                              "  fi\n"
                              "  if [ \"$a\" = -- ]; then pendiente=1; continue; fi\n"
                              "  set -- \"$@\" \"$a\"\n"
                              "done\n"
                              + orden + " \"$@\"\n"));
    sin_informe = fuentes.filePath(QStringLiteral("yt-dlp-sin-informe"));
    QVERIFY(escribir_programa(sin_informe, "#!/bin/sh\nunset FFREPORT\n" + orden + " \"$@\"\n"));
}

void PruebaDescargaReal::cleanupTestCase()
{
    servidor.reset();
    if (!directorio_inicial.isEmpty())
        QDir::setCurrent(directorio_inicial);
}

void PruebaDescargaReal::descarga_real_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("fuente");       // the served file, empty when none
    QTest::addColumn<QStringList>("ocupados");  // already in the folder
    QTest::addColumn<QString>("estado_final");
    QTest::addColumn<QString>("guardado");      // the new file, empty when none
    QTest::addColumn<QString>("motivo");        // the reason's first line, on failure

    QTest::newRow("opus en ogg") << QStringLiteral("/cielo.ogg") << QStringLiteral("cielo.ogg")
                                 << QStringList() << QStringLiteral("✅ Guardado en: Cielo.mp3")
                                 << QStringLiteral("Cielo.mp3") << QString();
    QTest::newRow("aac en m4a, nombre ocupado")
            << QStringLiteral("/cielo.m4a") << QStringLiteral("cielo.m4a")
            << QStringList{QStringLiteral("Cielo.mp3")} << QStringLiteral("✅ Guardado en: Cielo (1).mp3")
            << QStringLiteral("Cielo (1).mp3") << QString();
    QTest::newRow("no existe") << QStringLiteral("/falta.ogg") << QString() << QStringList()
                               << QStringLiteral("❌ Error") << QString() << QStringLiteral("El motor falló.");
    // Nobody listens on that port: what yt-dlp says offline.
    QTest::newRow("sin servidor") << QStringLiteral("<cerrado>") << QString() << QStringList()
                                  << QStringLiteral("❌ Error") << QString()
                                  << QStringLiteral("No hay conexión con YouTube: revisa la conexión a internet.");
}

void PruebaDescargaReal::descarga_real()
{
    QFETCH(QString, ruta);
    QFETCH(QString, fuente);
    QFETCH(QStringList, ocupados);
    QFETCH(QString, estado_final);
    QFETCH(QString, guardado);
    QFETCH(QString, motivo);

    QTemporaryDir trabajo;
    QTemporaryDir destino;
    QVERIFY(trabajo.isValid() && destino.isValid());
    QVERIFY(QDir::setCurrent(trabajo.path()));
    for (const QString &o : ocupados) {
        QFile f(destino.filePath(o));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("ocupado") > 0);
    }

    quint16 puerto = servidor->puerto();
    if (ruta == QLatin1StringView("<cerrado>")) {
        // A port that was free a moment ago.
        QTcpServer libre;
        QVERIFY(libre.listen(QHostAddress::LocalHost));
        puerto = libre.serverPort();
        libre.close();
        ruta = QStringLiteral("/cielo.ogg");
    }
    const int peticiones = servidor->peticiones();
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(puerto).arg(ruta);
    {
        ZedozIrazoVevaz v;
        v.descargar(url, QStringLiteral("Cielo"), destino.path());
        auto *status = v.findChild<QLabel *>(QStringLiteral("status"));
        QCOMPARE(status->text(), QStringLiteral("Descargando MP3..."));
        QVERIFY(esperar_trabajo(&v, 180000));
        QCOMPARE(status->text(), estado_final);
        const QString dicho = status->accessibleDescription();
        QCOMPARE(dicho.section(u'\n', 0, 0), motivo);
        if (!motivo.isEmpty())
            QVERIFY2(dicho.section(u'\n', 1).startsWith(QStringLiteral("yt-dlp: ")), qPrintable(dicho));
    }
    QCOMPARE(servidor->peticiones() > peticiones, puerto == servidor->puerto());

    for (const QString &o : ocupados)
        QCOMPARE(leer(destino.filePath(o)), QByteArray("ocupado"));
    const QStringList en_destino = QDir(destino.path()).entryList(QDir::Files | QDir::Hidden);
    if (guardado.isEmpty()) {
        QCOMPARE(en_destino.size(), ocupados.size());
    } else {
        QCOMPARE(en_destino.size(), ocupados.size() + 1);
        const Sonda original = sondear(fuentes.filePath(fuente));
        const Sonda mp3 = sondear(destino.filePath(guardado));
        QVERIFY(original.duracion > 0);
        QCOMPARE(mp3.codec, QStringLiteral("mp3"));
        QVERIFY2(qAbs(mp3.duracion - original.duracion) < 1.0,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(mp3.duracion).arg(original.duracion)));
        // The loudness measured on the way leaves the audio as the plain
        // conversion makes it: the same samples, at the source's rate.
        const QString sin_medida = QDir(trabajo.path()).filePath(QStringLiteral("sin_medida.mp3"));
        QVERIFY(ffmpeg({QStringLiteral("-i"), fuentes.filePath(fuente), QStringLiteral("-vn"),
                        QStringLiteral("-acodec"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                        QStringLiteral("0"), sin_medida}));
        const QByteArray esperado = md5_audio(sin_medida);
        QVERIFY(!esperado.isEmpty());
        QCOMPARE(md5_audio(destino.filePath(guardado)), esperado);
        QVERIFY(QFile::remove(sin_medida));
    }
    // Nothing of the download is left behind, saved or failed.
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QDir::setCurrent(directorio_inicial);
}

// yt-dlp's own progress lines, read through our templates: the download's
// share, then the conversion.
void PruebaDescargaReal::progreso_real()
{
    QTemporaryDir trabajo;
    QVERIFY(QDir::setCurrent(trabajo.path()));
    QObject dueno;
    OperacionDescarga *d = motor_ytdlp()->descargar(
            QStringLiteral("http://127.0.0.1:%1/cielo.ogg").arg(servidor->puerto()), QStringLiteral("dl_1"), &dueno);
    QList<ProgresoDescarga> vistos;
    bool fin = false, bien = false;
    connect(d, &OperacionDescarga::progreso, &dueno, [&vistos](const ProgresoDescarga &p) { vistos << p; });
    connect(d, &OperacionDescarga::terminada, &dueno, [&](bool b) {
        fin = true;
        bien = b;
    });
    d->empezar();
    QTRY_VERIFY_WITH_TIMEOUT(fin, 180000);
    QDir::setCurrent(directorio_inicial);
    QVERIFY(bien);
    QVERIFY(!vistos.isEmpty());
    const ProgresoDescarga &primero = vistos.first();
    QCOMPARE(primero.etapa, ProgresoDescarga::Etapa::descargando);
    QVERIFY2(primero.fraccion >= 0 && primero.fraccion <= 1, qPrintable(QString::number(primero.fraccion)));
    QCOMPARE(vistos.last().etapa, ProgresoDescarga::Etapa::convirtiendo);
}

// A full-band source keeps its band: above 17.5 kHz the MP3 is within 2 dB
// of the source (LAME's default, V5, left it some 20 dB below).
void PruebaDescargaReal::banda_completa()
{
    QTemporaryDir trabajo;
    QTemporaryDir destino;
    QVERIFY(trabajo.isValid() && destino.isValid());
    QVERIFY(QDir::setCurrent(trabajo.path()));
    {
        ZedozIrazoVevaz v;
        v.descargar(QStringLiteral("http://127.0.0.1:%1/ruido.ogg").arg(servidor->puerto()), QStringLiteral("Ruido"),
                    destino.path());
        QVERIFY(esperar_trabajo(&v, 180000));
        QCOMPARE(v.findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("✅ Guardado en: Ruido.mp3"));
    }
    QDir::setCurrent(directorio_inicial);
    const QString mp3 = destino.filePath(QStringLiteral("Ruido.mp3"));
    const double fuente = nivel_agudos(fuentes.filePath(QStringLiteral("ruido.ogg")));
    const double salida = nivel_agudos(mp3);
    qInfo("above 17.5 kHz: source %.1f dB, MP3 %.1f dB; MP3 of %lld bytes for 5 s",
          fuente, salida, static_cast<long long>(QFileInfo(mp3).size()));
    QVERIFY(!qIsNaN(fuente) && !qIsNaN(salida));
    QVERIFY2(fuente > -60, "the source has nothing up there to keep");
    QVERIFY2(qAbs(salida - fuente) <= 2.0, qPrintable(QStringLiteral("%1 dB against %2 dB").arg(salida).arg(fuente)));
    QCOMPARE(sondear(mp3).codec, QStringLiteral("mp3"));
}

void PruebaDescargaReal::etiquetas_y_portada_data()
{
    QTest::addColumn<QJsonObject>("pagina");   // what the site says of the video
    QTest::addColumn<QString>("miniatura");    // its thumbnail's path on the server, empty for none
    QTest::addColumn<QStringList>("esperado"); // title, artist, album, year
    QTest::addColumn<int>("lado");             // the cover's side; 0: no cover
    QTest::addColumn<QString>("nombre");       // the saved file's: the title's letters, numbers and blanks

    const QString url = QStringLiteral("https://www.youtube.com/watch?v=cielo01");
    QTest::newRow("artista en el título, canal VEVO")
            << QJsonObject{{"title", "Banda Azul - Cielo (Official Video)"}, {"channel", "BandaAzulVEVO"},
                           {"uploader", "BandaAzulVEVO"}, {"upload_date", "20240315"}}
            << "/portada.webp" << QStringList{"Cielo", "Banda Azul", "", "2024"} << 720
            << QStringLiteral("Banda Azul  Cielo Official Video.mp3");
    QTest::newRow("Topic, con artista, pista y álbum")
            << QJsonObject{{"title", "Cielo"}, {"channel", "Banda Azul - Topic"}, {"uploader", "Banda Azul - Topic"},
                           {"artist", "Banda Azul"}, {"track", "Cielo de Abril"}, {"album", "Azul"},
                           {"release_year", 2019}, {"upload_date", "20240315"}}
            << "/grande.jpg" << QStringList{"Cielo de Abril", "Banda Azul", "Azul", "2019"} << 1200
            << QStringLiteral("Cielo.mp3");
    QTest::newRow("[Video Oficial]")
            << QJsonObject{{"title", "Los Tigres - La Puerta Azul [Video Oficial]"}, {"channel", "Los Tigres Oficial"},
                           {"release_date", "20180601"}, {"upload_date", "20240315"}}
            << "/portada.webp" << QStringList{"La Puerta Azul", "Los Tigres", "", "2018"} << 720
            << QStringLiteral("Los Tigres  La Puerta Azul Video Oficial.mp3");
    QTest::newRow("sin artista en el título, sin miniatura")
            << QJsonObject{{"title", "Cielo (Audio)"}, {"uploader", "Banda Azul"}}
            << QString() << QStringList{"Cielo", "Banda Azul", "", ""} << 0
            << QStringLiteral("Cielo Audio.mp3");
    // Text beyond ASCII, as a player reads it back: accents, and other
    // scripts.
    QTest::newRow("acentos, | álbum tras la nota")
            << QJsonObject{{"title", "Rosalía - Despechá (Video Oficial) | Motomami"}, {"channel", "Rosalía"},
                           {"upload_date", "20220728"}}
            << "/portada.webp" << QStringList{"Despechá", "Rosalía", "Motomami", "2022"} << 720
            << QStringLiteral("Rosalía  Despechá Video Oficial  Motomami.mp3");
    QTest::newRow("japonés, Topic")
            << QJsonObject{{"title", "初恋"}, {"channel", "宇多田ヒカル - Topic"}, {"artist", "宇多田ヒカル"},
                           {"track", "初恋"}, {"album", "初恋 (Hatsukoi)"}, {"release_year", 2018}}
            << "/grande.jpg" << QStringList{"初恋", "宇多田ヒカル", "初恋 (Hatsukoi)", "2018"} << 1200
            << QStringLiteral("初恋.mp3");
    QTest::newRow("cirílico y griego, miniatura vertical")
            << QJsonObject{{"title", "Кино - Группа крови (Official Audio)"}, {"channel", "Кино"},
                           {"album", "Ωδή στην Αγάπη"}, {"upload_date", "20200101"}}
            << "/retrato.jpg" << QStringList{"Группа крови", "Кино", "Ωδή στην Αγάπη", "2020"} << 720
            << QStringLiteral("Кино  Группа крови Official Audio.mp3");
    QTest::newRow("miniatura que no está (404)")
            << QJsonObject{{"title", "Cielo"}, {"channel", "Banda Azul"}, {"upload_date", "20240315"}}
            << "/falta.webp" << QStringList{"Cielo", "Banda Azul", "", "2024"} << 0
            << QStringLiteral("Cielo.mp3");
}

// The window's own save of a video whose page the local server stands for
// (an info file the real yt-dlp reads): the MP3 carries one ID3v2.3 tag of
// title, artist, album, year and the web address, and the thumbnail's
// centred square as its JPEG front cover; or no cover when there is no
// thumbnail to have. The file is named after the video's whole title.
void PruebaDescargaReal::etiquetas_y_portada()
{
    QFETCH(QJsonObject, pagina);
    QFETCH(QString, miniatura);
    QFETCH(QStringList, esperado);
    QFETCH(int, lado);
    QFETCH(QString, nombre);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(servidor->puerto());
    const QString url = QStringLiteral("https://www.youtube.com/watch?v=cielo01");
    QJsonObject info = pagina;
    info.insert(QStringLiteral("id"), QStringLiteral("cielo01"));
    info.insert(QStringLiteral("webpage_url"), url);
    info.insert(QStringLiteral("extractor"), QStringLiteral("generic"));
    info.insert(QStringLiteral("extractor_key"), QStringLiteral("Generic"));
    if (!miniatura.isEmpty())
        info.insert(QStringLiteral("thumbnails"),
                    QJsonArray{QJsonObject{{QStringLiteral("url"), base + miniatura}, {QStringLiteral("id"), QStringLiteral("0")}}});
    info.insert(QStringLiteral("formats"),
                QJsonArray{QJsonObject{{QStringLiteral("format_id"), QStringLiteral("audio")},
                                       {QStringLiteral("url"), base + QStringLiteral("/cielo.ogg")},
                                       {QStringLiteral("ext"), QStringLiteral("ogg")},
                                       {QStringLiteral("acodec"), QStringLiteral("opus")},
                                       {QStringLiteral("vcodec"), QStringLiteral("none")}}});
    QVERIFY(escribir(fuentes.filePath(QStringLiteral("video.info.json")), QJsonDocument(info).toJson()));

    QTemporaryDir trabajo;
    QTemporaryDir destino;
    QVERIFY(trabajo.isValid() && destino.isValid());
    QVERIFY(QDir::setCurrent(trabajo.path()));
    const QString titulo = pagina.value(QStringLiteral("title")).toString();
    {
        const GuardaMotor motor(envoltorio);
        ZedozIrazoVevaz v;
        v.descargar(base + QStringLiteral("/info/video"), titulo, destino.path());
        QVERIFY(esperar_trabajo(&v, 180000));
        QCOMPARE(v.findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("✅ Guardado en: ") + nombre);
        QCOMPARE(contenido(destino.path()), QStringList{nombre});
    }
    // Nothing of the save is left behind: thumbnail, cover, tagged copy.
    QCOMPARE(contenido(trabajo.path()), QStringList());
    QDir::setCurrent(directorio_inicial);

    const LeidoMp3 mp3 = leer_mp3(destino.filePath(contenido(destino.path()).value(0)));
    QCOMPARE(mp3.version_id3, 3);
    QVERIFY(!mp3.id3v1);
    const QStringList claves{"title", "artist", "album", "date"};
    QStringList leidas;
    for (const QString &c : claves)
        leidas << mp3.tags.value(c).toString();
    QCOMPARE(leidas, esperado);
    QCOMPARE(mp3.tags.value(QStringLiteral("purl")).toString(), url);
    QCOMPARE(mp3.tags.value(QStringLiteral("comment")).toString(), url);
    // Nothing else: not the encoder the conversion named, not the source's own.
    QStringList todas = mp3.tags.keys();
    todas.sort();
    // The loudness frames: their values are sonoridad()'s.
    QStringList esperadas{"purl", "comment", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"};
    for (int i = 0; i < claves.size(); ++i) {
        if (!esperado.at(i).isEmpty())
            esperadas << claves.at(i);
    }
    esperadas.sort();
    QCOMPARE(todas, esperadas);

    if (lado == 0) {
        QCOMPARE(mp3.imagenes.size(), 0);
        return;
    }
    QCOMPARE(mp3.imagenes.size(), 1);
    const LeidoMp3::Imagen &portada = mp3.imagenes.first();
    QCOMPARE(portada.codec, QStringLiteral("mjpeg"));
    QCOMPARE(portada.tipo, QStringLiteral("Cover (front)"));
    QCOMPARE(portada.ancho, lado);
    QCOMPARE(portada.alto, lado);
    // The centred square: the green middle, none of the red and blue sides.
    QCOMPARE(portada.color.size(), 3);
    const auto r = quint8(portada.color.at(0)), g = quint8(portada.color.at(1)), b = quint8(portada.color.at(2));
    QVERIFY2(g > 100 && r < 40 && b < 40, qPrintable(QStringLiteral("%1 %2 %3").arg(r).arg(g).arg(b)));
}

void PruebaDescargaReal::sonoridad_data()
{
    QTest::addColumn<QString>("fuente"); // the served file
    QTest::addColumn<int>("signo");      // of the gain; 0: no loudness frames
    QTest::addColumn<bool>("informe");   // the conversion's FFmpeg writes its report

    QTest::newRow("baja: se sube") << "bajo.ogg" << 1 << true;
    QTest::newRow("alta: se baja") << "alto.ogg" << -1 << true;
    QTest::newRow("silencio: nada que medir") << "silencio.ogg" << 0 << true;
    // The conversion left no summary: the saved MP3 is measured.
    QTest::newRow("alta, sin informe: se mide el MP3") << "alto.ogg" << -1 << false;
}

// The window's own save measures the song's loudness and writes it as the
// ReplayGain frames players read: the gain to -18 LUFS as FFmpeg measures
// the saved MP3 (within 0.1 dB), and the sample peak of the audio the
// conversion decoded, as FFmpeg measures the served file (within 0.1 dB;
// the MP3's own is a few tenths of a decibel away, where the lossy coding
// moved it), or the MP3's when that was measured. A song with nothing to
// measure is saved without them.
void PruebaDescargaReal::sonoridad()
{
    QFETCH(QString, fuente);
    QFETCH(int, signo);
    QFETCH(bool, informe);
    std::optional<GuardaMotor> motor;
    if (!informe)
        motor.emplace(sin_informe);

    QTemporaryDir trabajo;
    QTemporaryDir destino;
    QVERIFY(trabajo.isValid() && destino.isValid());
    QVERIFY(QDir::setCurrent(trabajo.path()));
    {
        ZedozIrazoVevaz v;
        v.descargar(QStringLiteral("http://127.0.0.1:%1/%2").arg(servidor->puerto()).arg(fuente),
                    QStringLiteral("Cielo"), destino.path());
        QVERIFY(esperar_trabajo(&v, 180000));
        QCOMPARE(v.findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("✅ Guardado en: Cielo.mp3"));
    }
    QCOMPARE(contenido(trabajo.path()), QStringList());
    QDir::setCurrent(directorio_inicial);

    const QString ruta = destino.filePath(QStringLiteral("Cielo.mp3"));
    const LeidoMp3 mp3 = leer_mp3(ruta);
    const QString texto_ganancia = mp3.tags.value(QStringLiteral("REPLAYGAIN_TRACK_GAIN")).toString();
    const QString texto_pico = mp3.tags.value(QStringLiteral("REPLAYGAIN_TRACK_PEAK")).toString();
    // Tagged, whatever its loudness.
    QCOMPARE(mp3.tags.value(QStringLiteral("title")).toString(), fuente.section(u'.', 0, 0));
    if (signo == 0) {
        QCOMPARE(texto_ganancia, QString());
        QCOMPARE(texto_pico, QString());
        return;
    }
    const double ganancia = leer_ganancia(texto_ganancia);
    const double pico = leer_pico(texto_pico);
    QVERIFY2(!qIsNaN(ganancia), qPrintable(texto_ganancia));
    QVERIFY2(!qIsNaN(pico) && pico > 0, qPrintable(texto_pico));

    const Medida medida = medir_sonoridad(ruta);
    const Medida servida = informe ? medir_sonoridad(fuentes.filePath(fuente)) : medida;
    QVERIFY(!qIsNaN(medida.integrada) && !qIsNaN(medida.pico) && !qIsNaN(servida.pico));
    qInfo("%s: %s, %s; FFmpeg on the MP3: %.1f LUFS, %.1f dBFS; the peak to carry: %.1f dBFS",
          qPrintable(fuente), qPrintable(texto_ganancia), qPrintable(texto_pico), medida.integrada, medida.pico,
          servida.pico);
    QVERIFY2(qAbs(ganancia - (-18.0 - medida.integrada)) <= 0.1 + 1e-9,
             qPrintable(QStringLiteral("%1 against %2 LUFS").arg(texto_ganancia).arg(medida.integrada)));
    QVERIFY2(qAbs(20 * std::log10(pico) - servida.pico) <= 0.1 + 5e-5,
             qPrintable(QStringLiteral("%1 against %2 dBFS").arg(texto_pico).arg(servida.pico)));
    QVERIFY2(qAbs(20 * std::log10(pico) - medida.pico) <= 0.5,
             qPrintable(QStringLiteral("%1 against the MP3's %2 dBFS").arg(texto_pico).arg(medida.pico)));
    QCOMPARE(ganancia > 0 ? 1 : -1, signo);
}

void PruebaDescargaReal::informe_ffmpeg_data()
{
    QTest::addColumn<QString>("carpeta"); // under a temporary folder; empty: the working folder

    QTest::newRow("carpeta de trabajo") << QString();
    // The cache folder a save falls back on lies under the user's home,
    // whose name may hold what FFmpeg's syntax reads as its own.
    QTest::newRow("signos de FFmpeg") << QStringLiteral("a b:c'd\\e%p%%f,[g];h=i");
    QTest::newRow("acentos y blancos") << QStringLiteral(" Música año ");
}

// Every FFmpeg program yt-dlp runs during a save reports to the file the
// save reads, whatever the temporary folder's name (the variable names the
// file in the folder the download runs in), and the conversion's report
// holds the loudness.
void PruebaDescargaReal::informe_ffmpeg()
{
    QFETCH(QString, carpeta);
    QTemporaryDir trabajo;
    QVERIFY(trabajo.isValid());
    QVERIFY(QDir::setCurrent(trabajo.path()));
    QString base = QStringLiteral("dl_7");
    if (!carpeta.isEmpty()) {
        QVERIFY(QDir().mkpath(trabajo.filePath(carpeta)));
        base = QDir(trabajo.filePath(carpeta)).filePath(base);
    }
    const QString variable = ::informe_ffmpeg(base);
    QProcess p;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    p.setProcessEnvironment(entorno);
    // In the base's folder, as the download runs.
    p.setWorkingDirectory(QFileInfo(base).absolutePath());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-filter_complex"),
             QStringLiteral("[0:a]ebur128=peak=sample:framelog=verbose,anullsink"), QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QDir::setCurrent(directorio_inicial);
    // A relative base is the working folder's.
    QFile informe(QDir(trabajo.path()).filePath(ruta_informe(base)));
    QVERIFY2(informe.open(QIODevice::ReadOnly), qPrintable(informe.fileName()));
    const std::optional<Sonoridad> s = leer_sonoridad(informe.readAll());
    QVERIFY(s);
    QVERIFY2(s->integrada > -25 && s->integrada < -15, qPrintable(QString::number(s->integrada)));
    // Nothing else was made beside it.
    QCOMPARE(QDir(QFileInfo(informe.fileName()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(informe.fileName()).fileName()});
}

// The application killed (SIGKILL: no destructor runs) while FFmpeg converts
// a long source: nothing of the engine runs on a second later, and the next
// start of the application leaves the working folder as it was before the
// save.
void PruebaDescargaReal::app_muerta_en_plena_conversion()
{
    if (!hay_senales())
        QSKIP("no signals here: nothing kills a program as SIGKILL does");
    // Ten minutes of audio: its conversion takes seconds, not a moment.
    const QString largo = fuentes.filePath(QStringLiteral("largo.flac"));
    QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:duration=600"), QStringLiteral("-ac"), QStringLiteral("2"),
                    QStringLiteral("-c:a"), QStringLiteral("flac"), largo}));
    ServidorLocal propio(QHash<QByteArray, ServidorLocal::Archivo>{{"/largo.flac", {leer(largo), "audio/flac"}}});
    QVERIFY(propio.arrancar());
    QTemporaryDir trabajo;
    QTemporaryDir destino;
    QVERIFY(trabajo.isValid() && destino.isValid());
    QVERIFY(escribir(trabajo.filePath(QStringLiteral("notas.txt")), "del usuario"));
    const auto en_trabajo = [&] {
        return QDir(trabajo.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                              QDir::Name);
    };
    const QStringList antes = en_trabajo();

    QProcess app;
    app.setWorkingDirectory(trabajo.path());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(kComoLaApp), QStringLiteral("http://127.0.0.1:%1/largo.flac").arg(propio.puerto()),
               destino.path()});
    QVERIFY(app.waitForStarted());
    const auto convirtiendo = [&] {
        return trabajando_en(trabajo.path()).filter(QRegularExpression(QStringLiteral(" ffmpeg$"))).size() == 1;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(convirtiendo() || app.state() == QProcess::NotRunning,
                              "FFmpeg converting in the working folder", 120000);
    QVERIFY2(app.state() == QProcess::Running, "the application to be still saving");
    QVERIFY(en_trabajo().size() > antes.size());

    QVERIFY(enviar_senal(app.processId(), Senal::matar));
    QVERIFY(app.waitForFinished(30000));
    // The engine's tree goes with the application, FFmpeg included.
    QTRY_VERIFY2_WITH_TIMEOUT(trabajando_en(trabajo.path()).isEmpty(),
                              qPrintable(QStringLiteral("nothing left running a second later: ")
                                         + trabajando_en(trabajo.path()).join(QStringLiteral(", "))),
                              1000);
    qInfo("left by the killed save: %s", qPrintable(en_trabajo().join(QStringLiteral(", "))));

    // The next start clears what the dead save left, and only that.
    QProcess siguiente;
    siguiente.setWorkingDirectory(trabajo.path());
    siguiente.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    siguiente.start(QStringLiteral(VUREZ_APP_BINARY), QStringList());
    QVERIFY(siguiente.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(en_trabajo() == antes || siguiente.state() == QProcess::NotRunning,
                              "the next start to clear the working folder", 60000);
    enviar_senal(siguiente.processId(), Senal::terminar);
    QVERIFY(siguiente.waitForFinished(60000));
    QCOMPARE(en_trabajo(), antes);
    QCOMPARE(leer(trabajo.filePath(QStringLiteral("notas.txt"))), QByteArray("del usuario"));
    QVERIFY(QDir(destino.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], kComoLaApp) == 0)
        return como_la_app(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PruebaDescargaReal prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}
#include "test_descarga_real.moc"
