// The whole download path with the real yt-dlp and FFmpeg: an audio file made
// here is served from a local HTTP server on the loopback address, and the
// window's own download turns it into an MP3 in the chosen folder.

#include "apoyo.h"
#include "app/zedozirazovevaz.h"
#include "engine/motor_propio.h"
#include "engine/motor_ytdlp.h"
#include "servidor_local.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <future>
#include <thread>
#include <memory>

namespace {

// Result of a probe. The defaults, an empty codec and a duration of -1, stand for a failed probe,
// so callers must check that duracion is above 0 before they compare it with anything.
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
    // waitForFinished also returns false when ffprobe could not be started, so a missing program,
    // a timeout and an error exit all return the untouched defaults.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // Missing keys and an index past the end give undefined JSON values, which convert to an empty
    // object or string. A file without streams therefore leaves the codec empty instead of failing
    // here.
    r.codec = json.value(QStringLiteral("streams")).toArray().at(0).toObject()
                      .value(QStringLiteral("codec_name")).toString();
    bool ok = false;
    // ffprobe writes the duration as a JSON string such as "3.000000", so it is taken as text
    // first and then parsed; asking the JSON value for a double directly would give 0.
    r.duracion = json.value(QStringLiteral("format")).toObject()
                         .value(QStringLiteral("duration")).toString().toDouble(&ok);
    // A failed parse yields 0, which would read as a real length; putting -1 back keeps a single
    // mark for "unknown".
    if (!ok)
        r.duracion = -1;
    return r;
}

// Encodes three seconds of a 440 Hz tone into ruta. The codec options sit between the input and
// the output path because ffmpeg applies options to the file that follows them; the container
// comes from the extension of ruta. FFmpeg's errors go straight to the test's own error output, so
// a false result has its reason printed.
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
    // The exit status is looked at before the exit code because the code means nothing after a
    // crash.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// initTestCase makes the media and starts the server that all the tests share, and Qt Test runs
// each _data slot before the test of the same name. Two of the tests change the current directory
// of the whole process, so they must put it back for whatever runs next.
class PruebaDescargaReal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void descarga_real_data();
    void descarga_real();
    void progreso_real();
    void etiquetas_y_portada_data();
    void etiquetas_y_portada();

private:
    // Has to outlive the single tests: descarga_real probes the source file here again to compare
    // its duration with that of the MP3.
    QTemporaryDir fuentes;
    // Stays empty until the last line of initTestCase, which tells cleanupTestCase whether there
    // is a directory to go back to.
    QString directorio_inicial;
    std::unique_ptr<ServidorLocal> servidor;
};

void PruebaDescargaReal::initTestCase()
{
    // Skipping inside initTestCase skips every test of the class, so this comes before the first
    // use of any of the three programs.
    for (const char *programa : {"yt-dlp", "ffmpeg", "ffprobe"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(programa)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(programa))));
    }
    // Everything stays on the loopback address: no proxy in between.
    for (const char *variable : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "ftp_proxy", "FTP_PROXY"})
        qunsetenv(variable);
    // Child processes inherit this environment, so the proxy settings must be in order before any
    // download starts.
    qputenv("no_proxy", "127.0.0.1,localhost");

    QVERIFY(fuentes.isValid());
    const QString ogg = fuentes.filePath(QStringLiteral("cielo.ogg"));
    const QString m4a = fuentes.filePath(QStringLiteral("cielo.m4a"));
    // Neither source is an MP3, so finding the mp3 codec in the result later proves that a
    // conversion took place.
    QVERIFY(generar_audio(ogg, {QStringLiteral("-c:a"), QStringLiteral("libopus"),
                                QStringLiteral("-b:a"), QStringLiteral("64k")}));
    QVERIFY(generar_audio(m4a, {QStringLiteral("-c:a"), QStringLiteral("aac"),
                                QStringLiteral("-b:a"), QStringLiteral("96k")}));

    // A thumbnail as the site serves them (WebP), and one that is not an
    // image at all.
    const QString portada = fuentes.filePath(QStringLiteral("portada.webp"));
    QProcess p;
    // The colour source never ends by itself; asking for one frame is what lets ffmpeg finish
    // before the wait runs out.
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                       QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("color=c=blue:s=320x180"), QStringLiteral("-frames:v"),
                                       QStringLiteral("1"), portada});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);

    // The files are read while this table is built, so all of them must exist by now. Paths left
    // out of it on purpose, /falta.ogg and /falta.webp, serve the rows about missing files.
    servidor = std::make_unique<ServidorLocal>(QHash<QByteArray, ServidorLocal::Archivo>{
            {"/cielo.ogg", {leer(ogg), "audio/ogg"}},
            {"/cielo.m4a", {leer(m4a), "audio/mp4"}},
            {"/portada.webp", {leer(portada), "image/webp"}},
    });
    QVERIFY(servidor->arrancar());
    directorio_inicial = QDir::currentPath();
}

// A failed check returns from a test at once, perhaps with the current directory still inside a
// temporary folder; this is the last place that restores it. After a skipped start the server
// pointer is null and reset does nothing.
void PruebaDescargaReal::cleanupTestCase()
{
    servidor.reset();
    if (!directorio_inicial.isEmpty())
        QDir::setCurrent(directorio_inicial);
}

void PruebaDescargaReal::descarga_real_data()
{
    // Either a path on the local server or the marker "<cerrado>", which descarga_real replaces
    // with a real path and a closed port.
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("fuente");       // the served file, empty when none
    QTest::addColumn<QStringList>("ocupados");  // already in the folder
    QTest::addColumn<QString>("estado_final");
    QTest::addColumn<QString>("guardado");      // the new file, empty when none
    QTest::addColumn<QString>("motivo");        // the reason's first line, on failure

    QTest::newRow("opus en ogg") << QStringLiteral("/cielo.ogg") << QStringLiteral("cielo.ogg")
                                 << QStringList() << QStringLiteral("✅ Guardado en: Cielo.mp3")
                                 << QStringLiteral("Cielo.mp3") << QString();
    // The folder already holds Cielo.mp3, so the new file must become "Cielo (1).mp3" and the old
    // one must keep its content.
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
    // The download runs with an empty folder as current directory, so anything it leaves there
    // shows up in the check at the end.
    QVERIFY(QDir::setCurrent(trabajo.path()));
    for (const QString &o : ocupados) {
        // The known content lets the test see later whether the download overwrote the file.
        QFile f(destino.filePath(o));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("ocupado") > 0);
    }

    quint16 puerto = servidor->puerto();
    if (ruta == QLatin1StringView("<cerrado>")) {
        // A port that was free a moment ago.
        QTcpServer libre;
        // Listening without naming a port lets the system choose a free one, which is then closed
        // again.
        QVERIFY(libre.listen(QHostAddress::LocalHost));
        puerto = libre.serverPort();
        libre.close();
        // A path the real server does have, so the failure can come only from the closed port.
        ruta = QStringLiteral("/cielo.ogg");
    }
    // The request count is taken before the download because the server is shared and earlier rows
    // have already raised it.
    const int peticiones = servidor->peticiones();
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(puerto).arg(ruta);
    {
        // The window lives in its own block so that it is destroyed before the folders are
        // inspected.
        ZedozIrazoVevaz v;
        v.descargar(url, QStringLiteral("Cielo"), destino.path());
        auto *status = v.findChild<QLabel *>(QStringLiteral("status"));
        // Read before the event loop runs again: descargar must set this text itself, before it
        // returns.
        QCOMPARE(status->text(), QStringLiteral("Descargando MP3..."));
        QVERIFY(esperar_trabajo(&v, 180000));
        QCOMPARE(status->text(), estado_final);
        const QString dicho = status->accessibleDescription();
        // On success motivo is empty, so the first line of the description must be empty as well.
        // On failure the first line is the plain reason, and the text from the second line on must
        // begin with yt-dlp's own message.
        QCOMPARE(dicho.section(u'\n', 0, 0), motivo);
        if (!motivo.isEmpty())
            QVERIFY2(dicho.section(u'\n', 1).startsWith(QStringLiteral("yt-dlp: ")), qPrintable(dicho));
    }
    // Requests must have arrived exactly when the address pointed at the server. "no existe" fails
    // but still has to reach it, while "sin servidor" must leave the count as it was.
    QCOMPARE(servidor->peticiones() > peticiones, puerto == servidor->puerto());

    for (const QString &o : ocupados)
        QCOMPARE(leer(destino.filePath(o)), QByteArray("ocupado"));
    // Hidden files are listed too, so a partial file under a dotted name would upset the counts
    // below.
    const QStringList en_destino = QDir(destino.path()).entryList(QDir::Files | QDir::Hidden);
    if (guardado.isEmpty()) {
        QCOMPARE(en_destino.size(), ocupados.size());
    } else {
        // With one occupied name, for example, exactly two files are expected: the old one and the
        // new MP3.
        QCOMPARE(en_destino.size(), ocupados.size() + 1);
        const Sonda original = sondear(fuentes.filePath(fuente));
        const Sonda mp3 = sondear(destino.filePath(guardado));
        QVERIFY(original.duracion > 0);
        QCOMPARE(mp3.codec, QStringLiteral("mp3"));
        // Encoding to MP3 can change the length slightly, so for a source of 3 s anything between
        // 2 and 4 s passes.
        QVERIFY2(qAbs(mp3.duracion - original.duracion) < 1.0,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(mp3.duracion).arg(original.duracion)));
    }
    // Nothing of the download is left behind, saved or failed.
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // Leaves trabajo before its destructor removes the folder at the end of the function.
    QDir::setCurrent(directorio_inicial);
}

// yt-dlp's own progress lines, read through our templates: the download's
// share, then the conversion.
void PruebaDescargaReal::progreso_real()
{
    QTemporaryDir trabajo;
    QVERIFY(QDir::setCurrent(trabajo.path()));
    // Context object of both connections: they end when it is destroyed, also when a failed check
    // returns early.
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
    // Started only after both signals are connected, so no progress report or result can be
    // missed.
    d->empezar();
    QTRY_VERIFY_WITH_TIMEOUT(fin, 180000);
    // Restored before the checks that follow, since each of them may leave the function.
    QDir::setCurrent(directorio_inicial);
    QVERIFY(bien);
    // first() and last() below require a list that is not empty.
    QVERIFY(!vistos.isEmpty());
    const ProgresoDescarga &primero = vistos.first();
    QCOMPARE(primero.etapa, ProgresoDescarga::Etapa::descargando);
    QVERIFY2(primero.fraccion >= 0 && primero.fraccion <= 1, qPrintable(QString::number(primero.fraccion)));
    QCOMPARE(vistos.last().etapa, ProgresoDescarga::Etapa::convirtiendo);
}

void PruebaDescargaReal::etiquetas_y_portada_data()
{
    QTest::addColumn<QString>("portada"); // the thumbnail's path on the server
    QTest::addColumn<bool>("con_portada");
    QTest::newRow("con portada") << QStringLiteral("/portada.webp") << true;
    // A missing thumbnail must not fail the download: this row, too, expects exit code 0 and
    // complete tags.
    QTest::newRow("portada que no está (404)") << QStringLiteral("/falta.webp") << false;
}

// The download's own options with the real yt-dlp and FFmpeg, on an entry
// whose stream and thumbnail the local server serves (an info file stands
// for the site's page): the MP3 carries title, artist, date and address,
// and the thumbnail as front cover, or no cover when there is none to have.
void PruebaDescargaReal::etiquetas_y_portada()
{
    QFETCH(QString, portada);
    QFETCH(bool, con_portada);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(servidor->puerto());
    QTemporaryDir trabajo;
    QVERIFY(trabajo.isValid());
    // The values are chosen to be recognised in the MP3: title, uploader, date and page address
    // come back below as tags. The stream and thumbnail addresses point at the local server, and
    // the vcodec "none" marks the format as audio only.
    const QJsonObject info{
            {QStringLiteral("id"), QStringLiteral("cielo01")},
            {QStringLiteral("title"), QStringLiteral("Banda Azul - Cielo (Official Audio)")},
            {QStringLiteral("uploader"), QStringLiteral("Banda Azul Official")},
            {QStringLiteral("upload_date"), QStringLiteral("20240315")},
            {QStringLiteral("webpage_url"), QStringLiteral("https://www.youtube.com/watch?v=cielo01")},
            {QStringLiteral("extractor"), QStringLiteral("generic")},
            {QStringLiteral("extractor_key"), QStringLiteral("Generic")},
            {QStringLiteral("thumbnails"), QJsonArray{QJsonObject{{QStringLiteral("url"), base + portada},
                                                                  {QStringLiteral("id"), QStringLiteral("0")}}}},
            {QStringLiteral("formats"), QJsonArray{QJsonObject{{QStringLiteral("format_id"), QStringLiteral("audio")},
                                                               {QStringLiteral("url"), base + QStringLiteral("/cielo.ogg")},
                                                               {QStringLiteral("ext"), QStringLiteral("ogg")},
                                                               {QStringLiteral("acodec"), QStringLiteral("opus")},
                                                               {QStringLiteral("vcodec"), QStringLiteral("none")}}}}};
    const QString archivo_info = trabajo.filePath(QStringLiteral("info.json"));
    QVERIFY(escribir(archivo_info, QJsonDocument(info).toJson()));

    // The app's own arguments, the address after "--" swapped for the file.
    QStringList args = argumentos_descarga(QStringLiteral("-"), QStringLiteral("dl_1"), QString());
    // These two checks pin the end of the argument list, "--" and then the address. The "--" has
    // to go because yt-dlp would take an option placed after it for another address.
    QCOMPARE(args.takeLast(), QStringLiteral("-"));
    QCOMPARE(args.takeLast(), QStringLiteral("--"));
    args << QStringLiteral("--load-info-json") << archivo_info;
    const ProgramaMotor motor = elegir_ytdlp();
    QProcess p;
    // Set for the child only, so the test's own current directory stays put; dl_1.mp3 is then
    // looked for in this folder.
    p.setWorkingDirectory(trabajo.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(motor.programa, motor.argumentos(args));
    QVERIFY(p.waitForFinished(180000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());

    QProcess sonda;
    sonda.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format_tags:stream=codec_type:stream_disposition=attached_pic"),
                 QStringLiteral("-of"), QStringLiteral("json"), trabajo.filePath(QStringLiteral("dl_1.mp3"))});
    QVERIFY(sonda.waitForFinished(60000) && sonda.exitCode() == 0);
    const QJsonObject json = QJsonDocument::fromJson(sonda.readAllStandardOutput()).object();
    const QJsonObject tags = json.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    QCOMPARE(tags.value(QStringLiteral("title")).toString(), QStringLiteral("Banda Azul - Cielo (Official Audio)"));
    QCOMPARE(tags.value(QStringLiteral("artist")).toString(), QStringLiteral("Banda Azul Official"));
    // Only the year is compared, so the test does not depend on how the full date 20240315 is
    // written in the tag.
    QVERIFY(tags.value(QStringLiteral("date")).toString().startsWith(QLatin1StringView("2024")));
    QCOMPARE(tags.value(QStringLiteral("purl")).toString(), QStringLiteral("https://www.youtube.com/watch?v=cielo01"));
    int portadas = 0;
    for (const QJsonValue &s : json.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        // ffprobe reports a cover in an MP3 as a video stream whose attached_pic flag is 1. Adding
        // the flags up counts covers only: an ordinary video stream would add 0.
        if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1StringView("video"))
            portadas += stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt();
    }
    QCOMPARE(portadas, con_portada ? 1 : 0);
}

// Creates the application object that the window and the event loop need, then runs the slots.
QTEST_MAIN(PruebaDescargaReal)
#include "test_descarga_real.moc"
