// The download through a real process: a stand-in yt-dlp, first on PATH,
// reports progress the way yt-dlp's progress templates do, one step at a
// time as the test allows it, or fails in the ways the real one fails. The
// window shows the progress on the row's save button and says why a
// download failed.

#include "apoyo.h"
#include "app/estilo.h"
#include "app/zedozirazovevaz.h"
#include "engine/motor_propio.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Steps wait for a file "paso.<n>" in the stand-in's folder. Download
// progress goes to standard output, post-processing marks to standard
// error without line breaks, as yt-dlp 2023.03.04 writes them.
const char kGuion[] = R"guion(#!/bin/sh
dir=$(cd "$(dirname "$0")" && pwd)
registro=$(mktemp "$dir/llamadas/XXXXXXXX") || exit 90
for a in "$@"; do printf '%s\0' "$a"; done > "$registro"
salida=; url=
while [ $# -gt 0 ]; do
  case $1 in
    -o) shift; salida=$1 ;;
    --) shift; url=$1; break ;;
  esac
  shift
done
esperar() { while [ ! -e "$dir/paso.$1" ]; do sleep 0.01; done; }
case $(cat "$dir/modo") in
  pasos)
    echo 'vurez:descarga downloading 0 1000 NA'
    esperar 1; echo 'vurez:descarga downloading 420 1000 NA'
    esperar 2; echo 'vurez:descarga finished 1000 1000 NA'
    printf 'vurez:conversion started ExtractAudio' >&2
    esperar 3; printf 'vurez:conversion finished ExtractAudio' >&2
    echo mp3 > "$salida.mp3" ;;
  por_ciento)
    echo "vurez:descarga downloading ${url##*=} 100 NA"
    esperar 1; echo mp3 > "$salida.mp3" ;;
  estimado)
    echo 'vurez:descarga downloading 250 NA 1000'
    esperar 1; echo mp3 > "$salida.mp3" ;;
  sin_total)
    echo 'vurez:descarga downloading 5000 NA NA'
    esperar 1; echo mp3 > "$salida.mp3" ;;
  error)
    echo 'ERROR: [youtube] cielo01: Video unavailable' >&2; exit 1 ;;
  sin_mp3) exit 0 ;;
  portada_rota)
    echo mp3 > "$salida.mp3"; echo imagen > "$salida.webp"
    printf 'vurez:conversion started ExtractAudiovurez:conversion finished ExtractAudio' >&2
    printf 'vurez:conversion started EmbedThumbnailERROR: Postprocessing: Conversion failed!\n' >&2
    exit 1 ;;
  etiquetas_rotas)
    echo mp3 > "$salida.mp3"; echo a medias > "$salida.temp.mp3"
    printf 'vurez:conversion started ExtractAudiovurez:conversion finished ExtractAudio' >&2
    printf 'vurez:conversion started FFmpegMetadataERROR: Postprocessing: Error writing metadata\n' >&2
    exit 1 ;;
  audio_roto)
    echo imagen > "$salida.webp"
    printf 'vurez:conversion started ExtractAudioERROR: Postprocessing: audio conversion failed!\n' >&2
    exit 1 ;;
  *) exit 3 ;;
esac
)guion";

const QString kUrl = QStringLiteral("https://www.youtube.com/watch?v=cielo01");

QVariant progreso(QPushButton *b)
{
    return b->property(kPropiedadProgreso);
}

} // namespace

class PruebaProcesoDescarga : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void progreso_paso_a_paso();
    void progreso_sin_total_data();
    void progreso_sin_total();
    void dos_descargas_a_la_vez();
    void fila_que_desaparece();
    void motivos_de_fallo_data();
    void motivos_de_fallo();

private:
    QString ruta(const QString &relativa) const { return carpeta.filePath(relativa); }
    void poner_modo(const QByteArray &modo) { QVERIFY(escribir(ruta(QStringLiteral("modo")), modo)); }
    void paso(int n) { QVERIFY(escribir(ruta(QStringLiteral("paso.%1").arg(n)), QByteArray())); }
    QLabel *estado() const { return ventana->findChild<QLabel *>(QStringLiteral("status")); }

    QTemporaryDir carpeta; // the stand-in and what it records
    QTemporaryDir trabajo; // the working directory
    QByteArray path_original;
    QString directorio_original;
    std::unique_ptr<QTemporaryDir> destino;
    // Declared after destino so that it is destroyed first: the window and its work go while the
    // folder still exists. cleanup() keeps the same order.
    std::unique_ptr<ZedozIrazoVevaz> ventana;
};

void PruebaProcesoDescarga::initTestCase()
{
    QVERIFY(carpeta.isValid() && trabajo.isValid());
    QVERIFY(QDir(carpeta.path()).mkdir(QStringLiteral("llamadas")));
    QVERIFY(escribir_programa(ruta(QStringLiteral("yt-dlp")), kGuion));
    path_original = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(carpeta.path()) + ':' + path_original);
    directorio_original = QDir::currentPath();
    QVERIFY(QDir::setCurrent(trabajo.path()));
    QCOMPARE(elegir_ytdlp().ytdlp, ruta(QStringLiteral("yt-dlp")));
}

void PruebaProcesoDescarga::cleanupTestCase()
{
    qputenv("PATH", path_original);
    QDir::setCurrent(directorio_original);
}

void PruebaProcesoDescarga::init()
{
    for (const QString &n : QDir(carpeta.path()).entryList({QStringLiteral("paso.*")}, QDir::Files))
        QFile::remove(ruta(n));
    for (const QString &n : contenido(trabajo.path()))
        QFile::remove(trabajo.filePath(n));
    destino = std::make_unique<QTemporaryDir>();
    QVERIFY(destino->isValid());
    ventana = std::make_unique<ZedozIrazoVevaz>();
}

void PruebaProcesoDescarga::cleanup()
{
    // Whatever still waits is let go, then the window goes with its work.
    for (int n = 1; n <= 3; ++n)
        paso(n);
    ventana.reset();
    destino.reset();
}

void PruebaProcesoDescarga::progreso_paso_a_paso()
{
    poner_modo("pasos");
    QPushButton boton(QStringLiteral("💾 GUARDAR"));
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path(), &boton);
    QCOMPARE(estado()->text(), QStringLiteral("Descargando MP3..."));

    // QTRY_COMPARE runs the event loop until the value matches or its time is up, which lets the
    // reports come in. A valid 0.0 shows that progress has begun, unlike the unset property.
    QTRY_COMPARE(progreso(&boton), QVariant(0.0));
    QCOMPARE(boton.toolTip(), QStringLiteral("Descargando 0 %"));
    paso(1);
    QTRY_COMPARE(boton.toolTip(), QStringLiteral("Descargando 42 %"));
    // The report says 420 of 1000 bytes, and 420 / 1000 = 0.42.
    QCOMPARE(progreso(&boton).toDouble(), 0.42);
    QCOMPARE(boton.accessibleDescription(), QStringLiteral("Descargando 42 %"));
    // The caption stays as it is, and so does the status line.
    QCOMPARE(boton.text(), QStringLiteral("💾 GUARDAR"));
    QCOMPARE(estado()->text(), QStringLiteral("Descargando MP3..."));
    // This one step lets out two reports, the download at 1000 of 1000 and the start of
    // ExtractAudio; the second must replace the percentage.
    paso(2);
    QTRY_COMPARE(boton.toolTip(), QStringLiteral("Convirtiendo a MP3..."));
    QCOMPARE(boton.accessibleDescription(), QStringLiteral("Convirtiendo a MP3..."));
    paso(3);
    QVERIFY(esperar_trabajo(ventana.get()));

    QCOMPARE(estado()->text(), QStringLiteral("✅ Guardado en: Cielo.mp3"));
    QVERIFY(!progreso(&boton).isValid());
    QCOMPARE(boton.toolTip(), QString());
    QCOMPARE(boton.accessibleDescription(), QString());
    QCOMPARE(contenido(destino->path()), QStringList{QStringLiteral("Cielo.mp3")});
}

void PruebaProcesoDescarga::progreso_sin_total_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<double>("fraccion");
    QTest::addColumn<QString>("texto");
    // The report is 250 bytes, total NA and estimate 1000, so the estimate serves as the total:
    // 250 / 1000 = 0.25.
    QTest::newRow("total estimado") << QByteArray("estimado") << 0.25 << QStringLiteral("Descargando 25 %");
    // With 5000 bytes and neither total nor estimate no fraction can be worked out; -1.0 stands
    // for unknown and the text has no number.
    QTest::newRow("sin total") << QByteArray("sin_total") << -1.0 << QStringLiteral("Descargando...");
}

void PruebaProcesoDescarga::progreso_sin_total()
{
    QFETCH(QByteArray, modo);
    QFETCH(double, fraccion);
    QFETCH(QString, texto);
    poner_modo(modo);
    QPushButton boton;
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path(), &boton);
    QTRY_COMPARE(boton.toolTip(), texto);
    QCOMPARE(progreso(&boton).toDouble(), fraccion);
    paso(1);
    QVERIFY(esperar_trabajo(ventana.get()));
    QVERIFY(!progreso(&boton).isValid());
}

// Two downloads at once, each driving its own row.
void PruebaProcesoDescarga::dos_descargas_a_la_vez()
{
    poner_modo("por_ciento");
    QPushButton uno, otro;
    // The addresses end in =30 and =70, so the two processes report different figures and a mix-up
    // between the buttons would show.
    ventana->descargar(kUrl + QStringLiteral("&p=30"), QStringLiteral("Uno"), destino->path(), &uno);
    ventana->descargar(kUrl + QStringLiteral("&p=70"), QStringLiteral("Otro"), destino->path(), &otro);
    QTRY_COMPARE(uno.toolTip(), QStringLiteral("Descargando 30 %"));
    QTRY_COMPARE(otro.toolTip(), QStringLiteral("Descargando 70 %"));
    QCOMPARE(progreso(&uno).toDouble(), 0.3);
    QCOMPARE(progreso(&otro).toDouble(), 0.7);
    paso(1);
    QVERIFY(esperar_trabajo(ventana.get()));
    QVERIFY(!progreso(&uno).isValid() && !progreso(&otro).isValid());
    QCOMPARE(contenido(destino->path()), (QStringList{QStringLiteral("Otro.mp3"), QStringLiteral("Uno.mp3")}));
}

// The row goes (a new search) while its download runs: the download goes
// on and ends as ever; nothing shows progress any more.
void PruebaProcesoDescarga::fila_que_desaparece()
{
    poner_modo("pasos");
    auto *boton = new QPushButton;
    const QPointer<QPushButton> vigilado(boton);
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path(), boton);
    paso(1);
    // Waiting for 42 % makes sure that the button is receiving progress before it is deleted.
    QTRY_COMPARE(boton->toolTip(), QStringLiteral("Descargando 42 %"));
    delete boton;
    // The reports of the remaining steps now come for a button that no longer exists; the download
    // must still end and update the status line.
    paso(2);
    paso(3);
    QVERIFY(esperar_trabajo(ventana.get()));
    QVERIFY(!vigilado);
    QCOMPARE(estado()->text(), QStringLiteral("✅ Guardado en: Cielo.mp3"));
}

void PruebaProcesoDescarga::motivos_de_fallo_data()
{
    QTest::addColumn<QByteArray>("modo");     // of the stand-in; "ausente": none on PATH
    QTest::addColumn<bool>("sin_carpeta");    // the destination folder is gone
    QTest::addColumn<QString>("estado");
    QTest::addColumn<QString>("motivo");      // the status line's tooltip; %1 the folder

    const QString error = QStringLiteral("❌ Error");
    QTest::newRow("sin yt-dlp") << QByteArray("ausente") << false << error
                                << QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni uno en el sistema.");
    QTest::newRow("error de yt-dlp") << QByteArray("error") << false << error
                                     << QStringLiteral("yt-dlp dice: ERROR: [youtube] cielo01: Video unavailable");
    QTest::newRow("sin mp3") << QByteArray("sin_mp3") << false << error
                             << QStringLiteral("yt-dlp terminó sin dejar el MP3.");
    QTest::newRow("carpeta que ya no está") << QByteArray("por_ciento") << true << error
                                            << QStringLiteral("La carpeta de destino no existe: %1.");
    // Only the cover image is left here, with no MP3, so the failure is an error. In the two rows
    // below the exit code is also 1, but the MP3 already exists when a later step fails.
    QTest::newRow("conversión del audio rota") << QByteArray("audio_roto") << false << error
                                               << QStringLiteral("yt-dlp dice: ERROR: Postprocessing: audio conversion failed!");
    // The cover is a bonus: the MP3 is kept without it.
    QTest::newRow("portada que no se pudo poner") << QByteArray("portada_rota") << false
                                                  << QStringLiteral("✅ Guardado en: Cielo.mp3") << QString();
    // So are the tags: the MP3 is kept as the conversion made it.
    QTest::newRow("etiquetas que no se pudieron poner") << QByteArray("etiquetas_rotas") << false
                                                        << QStringLiteral("✅ Guardado en: Cielo.mp3") << QString();
}

void PruebaProcesoDescarga::motivos_de_fallo()
{
    QFETCH(QByteArray, modo);
    QFETCH(bool, sin_carpeta);
    QFETCH(QString, estado);
    QFETCH(QString, motivo);

    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    if (modo == "ausente")
        qputenv("PATH", QFile::encodeName(vacia.path()));
    else
        poner_modo(modo);
    // The folder borrada is never created, so the path lies inside a valid folder but does not
    // exist itself.
    const QString folder = sin_carpeta ? destino->filePath(QStringLiteral("borrada")) : destino->path();
    // Granted beforehand because por_ciento would otherwise stop at step 1, and nothing here needs
    // to see the progress; no button is passed either.
    paso(1);
    ventana->descargar(kUrl + QStringLiteral("&p=50"), QStringLiteral("Cielo"), folder);
    QVERIFY(esperar_trabajo(ventana.get()));
    qputenv("PATH", QFile::encodeName(carpeta.path()) + ':' + path_original);

    QCOMPARE(this->estado()->text(), estado);
    // Just the row about the missing folder holds %1; QString::arg() on a text without a place
    // marker prints a warning.
    QCOMPARE(this->estado()->toolTip(), motivo.contains(QLatin1StringView("%1")) ? motivo.arg(folder) : motivo);
    QCOMPARE(this->estado()->accessibleDescription(), this->estado()->toolTip());
    if (modo == "portada_rota" || modo == "etiquetas_rotas") {
        // Nothing of the failed step is left behind.
        QCOMPARE(contenido(trabajo.path()), QStringList());
        QCOMPARE(contenido(destino->path()), QStringList{QStringLiteral("Cielo.mp3")});
    }
}

// QTEST_MAIN supplies main() with the application object that widgets need; the moc file is
// included below because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(PruebaProcesoDescarga)
#include "test_proceso_descarga.moc"
