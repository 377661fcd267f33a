// The download through a real process: a stand-in yt-dlp, first on PATH,
// reports progress the way yt-dlp's progress templates do, one step at a
// time as the test allows it, or fails in the ways the real one fails. The
// window shows the progress on the row's save button and says why a
// download failed. A save can be cancelled from the row's menu, and one
// that is cancelled, abandoned by closing the window or failed leaves
// nothing of its own in the working directory, the MP3 of a failed move
// aside.

#include "apoyo_ventana.h"
#include "motor/motor_ytdlp.h"
#include "ventana/estilo.h"
#include "ventana/zedozirazovevaz.h"
#include "motor/motor_propio.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QToolTip>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// What the stand-in yt-dlp's download does in each mode. Steps wait for
// the test's "paso <n>". Download progress goes to standard output,
// post-processing marks to standard error without line breaks, as yt-dlp
// 2023.03.04 writes them; the files are named as yt-dlp names them: the
// partial stream, the thumbnail, the whole stream, the MP3 while ffmpeg
// writes it. Every run first marks its process group with the temporary
// name it writes to.
struct Modo {
    const char *nombre;
    const char *guion;
};
const Modo kModos[] = {
    {"pasos",
     "escribir {salida}.part\n"
     "escribir {salida}.webp\n"
     "salida vurez:descarga downloading 0 1000 NA\n"
     "paso 1\n"
     "salida vurez:descarga downloading 420 1000 NA\n"
     "paso 2\n"
     "mover {salida}.part {salida}.webm\n"
     "salida vurez:descarga finished 1000 1000 NA\n"
     "escribir {salida}.mp3\n"
     "error_crudo vurez:conversion started ExtractAudio\n"
     "paso 3\n"
     "error_crudo vurez:conversion finished ExtractAudio\n"
     "escribir {salida}.mp3 mp3\\n\n"
     "borrar {salida}.webm {salida}.webp"},
    {"por_ciento",
     "salida vurez:descarga downloading {valor} 100 NA\n"
     "paso 1\n"
     "escribir {salida}.mp3 mp3\\n"},
    {"estimado",
     "salida vurez:descarga downloading 250 NA 1000\n"
     "paso 1\n"
     "escribir {salida}.mp3 mp3\\n"},
    {"sin_total",
     "salida vurez:descarga downloading 5000 NA NA\n"
     "paso 1\n"
     "escribir {salida}.mp3 mp3\\n"},
    {"sin_red",
     "error ERROR: [youtube] cielo01: Unable to download API page: [Errno -3] Temporary failure in "
     "name resolution (caused by TransportError('[Errno -3] Temporary failure in name resolution'))\n"
     "salir 1"},
    {"prohibido",
     "escribir {salida}.part\n"
     "escribir {salida}.webp\n"
     "error ERROR: unable to download video data: HTTP Error 403: Forbidden\n"
     "salir 1"},
    {"robot",
     "error ERROR: [youtube] cielo01: Sign in to confirm you’re not a bot. Use --cookies-from-browser or "
     "--cookies for the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-"
     "cookies-to-yt-dlp  for how to manually pass cookies. Also see  https://github.com/yt-dlp/yt-dlp/"
     "wiki/Extractors#exporting-youtube-cookies  for tips on effectively exporting YouTube cookies\n"
     "salir 1"},
    {"error",
     "error ERROR: [youtube] cielo01: Video unavailable\n"
     "salir 1"},
    {"viejo",
     "error ERROR: [youtube] cielo01: Unable to extract uploader id; please report this issue on  "
     "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm "
     "you are on the latest version using  yt-dlp -U\n"
     "salir 1"},
    {"otro",
     "escribir {salida}.part\n"
     "error ERROR: Unable to rename file: [Errno 13] Permission denied: '/home/usuario/Música/una "
     "carpeta/con/muchos/niveles/que/no/acaban/nunca/de/verdad/{salida}.part' -> '/home/usuario/"
     "Música/una carpeta/con/muchos/niveles/que/no/acaban/nunca/de/verdad/{salida}.webm'\n"
     "salir 1"},
    {"callado",
     "escribir {salida}.part\n"
     "salir 1"},
    {"sin_mp3", ""},
    // A real MP3, and a thumbnail FFmpeg cannot read.
    {"portada_rota",
     "copiar muestra.mp3 {salida}.mp3\n"
     "escribir {salida}.webp imagen\\n\n"
     "error_crudo vurez:conversion started ExtractAudiovurez:conversion finished ExtractAudio\n"
     "salida vurez:datos {\"title\": \"Cielo del Sur (Video Oficial)\", \"channel\": \"Banda Azul\"}\n"
     "salida vurez:portada [\"{salida}.webp\"]"},
    // No MPEG audio for the tags to go in front of.
    // A thumbnail whose header says 16000 x 16000: a small file that would
    // take hundreds of megabytes once decoded.
    {"portada_enorme",
     "copiar muestra.mp3 {salida}.mp3\n"
     "copiar enorme.png {salida}.png\n"
     "salida vurez:datos {\"title\": \"Cielo del Sur\", \"channel\": \"Banda Azul\"}\n"
     "salida vurez:portada [\"{salida}.png\"]"},
    {"etiquetas_rotas",
     "escribir {salida}.mp3 mp3\\n\n"
     "error_crudo vurez:conversion started ExtractAudiovurez:conversion finished ExtractAudio\n"
     "salida vurez:datos {\"title\": \"Cielo del Sur\", \"channel\": \"Banda Azul\"}\n"
     "salida vurez:portada []"},
    {"audio_roto",
     "escribir {salida}.webp imagen\\n\n"
     "escribir {salida}.webm\n"
     "escribir {salida}.mp3\n"
     "error_crudo vurez:conversion started ExtractAudioERROR: Postprocessing: audio conversion failed!\\n\n"
     "salir 1"},
    // Something it started (ffmpeg, here the stand-in as ffmpeg, whose
    // script writes once let go) still at work, in its group, when it ends.
    {"huerfano_kill", "hijo ffmpeg -o {salida}\nsenal KILL"},
    {"huerfano_term", "hijo ffmpeg -o {salida}\nsenal TERM"},
    {"huerfano_error",
     "hijo ffmpeg -o {salida}\n"
     "error ERROR: Postprocessing: audio conversion failed!\n"
     "salir 1"},
    {"huerfano_bien",
     "hijo ffmpeg -o {salida}\n"
     "escribir {salida}.mp3 mp3\\n\n"
     "salir 0"},
};

const QString kUrl = QStringLiteral("https://www.youtube.com/watch?v=cielo01");

// What a screen reader hears of a row's button while one save runs from it.
const QString kPista = QStringLiteral("Hay una descarga en curso: para cancelarla, abre el menú "
                                      "contextual del botón (tecla Menú o Mayús+F10).");

// Files of the user's in the working directory: an old leftover of another
// run of the app among them. No save may touch them.
const QStringList kDelUsuario{QStringLiteral("dl_1000000000.mp3"), QStringLiteral("notas.txt")};

QVariant progreso(QPushButton *b)
{
    return b->property(kPropiedadProgreso);
}

// The row button's context menu, asked for with a right click.
QMenu *abrir_menu(QPushButton *boton)
{
    QContextMenuEvent clic(QContextMenuEvent::Mouse, boton->rect().center(),
                           boton->mapToGlobal(boton->rect().center()));
    QCoreApplication::sendEvent(boton, &clic);
    const QList<QMenu *> menus = boton->findChildren<QMenu *>(QStringLiteral("menu_descargas"));
    return menus.isEmpty() ? nullptr : menus.last();
}

QStringList textos(QMenu *menu)
{
    QStringList r;
    for (QAction *a : menu->actions())
        r << a->text();
    return r;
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
    void cancelar_data();
    void cancelar();
    void dos_desde_una_fila();
    void motivos_de_fallo_data();
    void motivos_de_fallo();
    void nada_sigue_tras_el_fin_data();
    void nada_sigue_tras_el_fin();
    void portada_que_no_se_hace_data();
    void portada_que_no_se_hace();

private:
    QString ruta(const QString &relativa) const { return carpeta.filePath(relativa); }
    void poner_modo(const QByteArray &modo);
    void paso(int n) { QVERIFY(falso->paso(n)); }
    // The process group of the run writing to `base`, once it has started:
    // the stand-in's, which it shares with its guardian.
    qint64 grupo(const QString &base) const
    {
        return falso->procesos(QStringLiteral("grupo.") + base).value(0);
    }
    // The temporary base names the stand-in was given, in no given order.
    QStringList bases() const
    {
        QStringList r;
        for (const QStringList &args : falso->llamadas())
            r << args.value(args.indexOf(QStringLiteral("-o")) + 1);
        return r;
    }
    // The temporary base name of the run for `url`.
    QString base_de(const QString &url) const
    {
        for (const QStringList &args : falso->llamadas()) {
            if (args.last() == url)
                return args.value(args.indexOf(QStringLiteral("-o")) + 1);
        }
        return {};
    }
    // The working directory as it is, the user's own files aside.
    QStringList en_trabajo() const
    {
        QStringList r = contenido(trabajo.path());
        for (const QString &f : kDelUsuario)
            r.removeOne(f);
        return r;
    }

    QByteArray muestra;    // a real MP3, for the stand-in to hand over
    QTemporaryDir carpeta; // the stand-in and what it records
    std::optional<YtDlpFalso> falso;
    QTemporaryDir trabajo; // the working directory
    std::optional<GuardaEntorno> entorno;
    std::unique_ptr<QTemporaryDir> destino;
    std::unique_ptr<ZedozIrazoVevaz> ventana;
    PaginaVentana pagina;
};

void PruebaProcesoDescarga::initTestCase()
{
    QVERIFY(carpeta.isValid() && trabajo.isValid());
    falso.emplace(carpeta.path());
    QVERIFY(falso->valido());
    // A real MP3, without tags, for the stand-in to hand over as its own:
    // made by the build machine's FFmpeg, so that the test needs none.
    muestra = leer(QStringLiteral(VUREZ_MUESTRA_MP3));
    QVERIFY(muestra.startsWith("\xFF\xFB"));
    QVERIFY(escribir(ruta(QStringLiteral("muestra.mp3")), muestra));
    // What the stand-in starts as ffmpeg writes once let go, as an ffmpeg
    // left behind would.
    QVERIFY(falso->guion(QStringLiteral("ffmpeg"), "paso 2\nescribir {salida}.mp3 tarde\\n\nescribir {salida}.tarde\n"));
    entorno.emplace(carpeta.path(), trabajo.path());
    QVERIFY(entorno->valido());
    QCOMPARE(elegir_ytdlp().ytdlp, falso->programa());
}

void PruebaProcesoDescarga::cleanupTestCase()
{
    entorno.reset();
}

void PruebaProcesoDescarga::init()
{
    QVERIFY(falso->olvidar());
    for (const QString &n : contenido(trabajo.path()))
        QFile::remove(trabajo.filePath(n));
    for (const QString &f : kDelUsuario)
        QVERIFY(escribir(trabajo.filePath(f), "del usuario"));
    destino = std::make_unique<QTemporaryDir>();
    QVERIFY(destino->isValid());
    ventana = std::make_unique<ZedozIrazoVevaz>();
    pagina = PaginaVentana(ventana.get());
}

void PruebaProcesoDescarga::cleanup()
{
    // Whatever still waits is let go, then the window goes with its work.
    for (int n = 1; n <= 3; ++n)
        paso(n);
    ventana.reset();
    destino.reset();
    // The user's files are never touched.
    for (const QString &f : kDelUsuario)
        QCOMPARE(leer(trabajo.filePath(f)), QByteArray("del usuario"));
}

void PruebaProcesoDescarga::poner_modo(const QByteArray &modo)
{
    QByteArray guion = "salir 3";
    for (const Modo &m : kModos) {
        if (modo == m.nombre)
            guion = m.guion;
    }
    QVERIFY(falso->guion(QStringLiteral("descarga"), "marca_grupo grupo.{salida}\n" + guion + '\n'));
}

void PruebaProcesoDescarga::progreso_paso_a_paso()
{
    poner_modo("pasos");
    QPushButton boton(QStringLiteral("💾 GUARDAR"));
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path(), &boton);
    QCOMPARE(pagina.estado(), QStringLiteral("Descargando MP3..."));

    QTRY_COMPARE(progreso(&boton), QVariant(0.0));
    QCOMPARE(boton.toolTip(), QStringLiteral("Descargando 0 %"));
    paso(1);
    QTRY_COMPARE(boton.toolTip(), QStringLiteral("Descargando 42 %"));
    QCOMPARE(progreso(&boton).toDouble(), 0.42);
    QCOMPARE(boton.accessibleDescription(), QStringLiteral("Descargando 42 %. ") + kPista);
    // The caption stays as it is, and so does the status line.
    QCOMPARE(boton.text(), QStringLiteral("💾 GUARDAR"));
    QCOMPARE(pagina.estado(), QStringLiteral("Descargando MP3..."));
    paso(2);
    QTRY_COMPARE(boton.toolTip(), QStringLiteral("Convirtiendo a MP3..."));
    QCOMPARE(boton.accessibleDescription(), QStringLiteral("Convirtiendo a MP3... ") + kPista);
    paso(3);
    QVERIFY(esperar_trabajo(ventana.get()));

    QCOMPARE(pagina.estado(), QStringLiteral("✅ Guardado en: Cielo.mp3"));
    QVERIFY(!progreso(&boton).isValid());
    QCOMPARE(boton.toolTip(), QString());
    QCOMPARE(boton.accessibleDescription(), QString());
    QCOMPARE(contenido(destino->path()), QStringList{QStringLiteral("Cielo.mp3")});
    QCOMPARE(en_trabajo(), QStringList());
    // Once it is over there is nothing to cancel.
    QVERIFY(!abrir_menu(&boton));
}
void PruebaProcesoDescarga::progreso_sin_total_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<double>("fraccion");
    QTest::addColumn<QString>("texto");
    QTest::newRow("total estimado") << QByteArray("estimado") << 0.25 << QStringLiteral("Descargando 25 %");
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
    QTRY_COMPARE(boton->toolTip(), QStringLiteral("Descargando 42 %"));
    delete boton;
    paso(2);
    paso(3);
    QVERIFY(esperar_trabajo(ventana.get()));
    QVERIFY(!vigilado);
    QCOMPARE(pagina.estado(), QStringLiteral("✅ Guardado en: Cielo.mp3"));
}

void PruebaProcesoDescarga::cancelar_data()
{
    QTest::addColumn<int>("pasos");       // steps the stand-in takes first
    QTest::addColumn<bool>("cerrando");   // the window goes instead of the menu
    QTest::addColumn<QStringList>("antes"); // the save's files, %1 its base

    // The save's name is held by its hidden reservation while it runs.
    const QStringList bajando{QStringLiteral(".%1.reserva"), QStringLiteral("%1.part"), QStringLiteral("%1.webp")};
    const QStringList convirtiendo{QStringLiteral(".%1.reserva"), QStringLiteral("%1.mp3"), QStringLiteral("%1.webm"),
                                   QStringLiteral("%1.webp")};
    QTest::newRow("al descargar") << 1 << false << bajando;
    QTest::newRow("al convertir") << 2 << false << convirtiendo;
    QTest::newRow("cerrar al descargar") << 1 << true << bajando;
    QTest::newRow("cerrar al convertir") << 2 << true << convirtiendo;
}

// Cancelled from the row's menu, or abandoned with the window: the engine's
// whole process group ends, the save's files go, the user's stay, the
// destination is untouched.
void PruebaProcesoDescarga::cancelar()
{
    QFETCH(int, pasos);
    QFETCH(bool, cerrando);
    QFETCH(QStringList, antes);

    poner_modo("pasos");
    QPushButton boton(QStringLiteral("💾 GUARDAR"));
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path(), &boton);
    for (int n = 1; n <= pasos; ++n)
        paso(n);
    QTRY_COMPARE(boton.toolTip(), pasos == 1 ? QStringLiteral("Descargando 42 %")
                                             : QStringLiteral("Convirtiendo a MP3..."));
    const QString base = bases().value(0);
    const qint64 g = grupo(base);
    QVERIFY(g > 0);
    QVERIFY(vivos_del_grupo(g) > 0);
    QStringList esperados;
    for (const QString &f : antes)
        esperados << f.arg(base);
    QCOMPARE(en_trabajo(), esperados);
    QCOMPARE(ventana->descargas_en_curso(&boton), 1);

    if (cerrando) {
        ventana.reset();
    } else {
        QMenu *menu = abrir_menu(&boton);
        QVERIFY(menu);
        QCOMPARE(textos(menu), QStringList{QStringLiteral("Cancelar la descarga")});
        menu->actions().first()->trigger();
        QCOMPARE(pagina.estado(), QStringLiteral("Descarga cancelada."));
        QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("gray")));
        QCOMPARE(pagina.ayuda_estado(), QString());
        QVERIFY(!progreso(&boton).isValid());
        QCOMPARE(boton.toolTip(), QString());
        QCOMPARE(boton.accessibleDescription(), QString());
        QCOMPARE(ventana->descargas_en_curso(&boton), 0);
        QVERIFY(ventana->findChildren<OperacionDescarga *>().isEmpty());
    }
    // The engine and everything it started are gone; so are the files.
    QTRY_COMPARE(vivos_del_grupo(g), 0);
    QCOMPARE(en_trabajo(), QStringList());
    QCOMPARE(contenido(destino->path()), QStringList());
    qInfo("%s: %s", QTest::currentDataTag(), qPrintable(contenido(trabajo.path()).join(QStringLiteral(", "))));
}

// Two saves from one row: the menu offers each; cancelling one leaves the
// other, and its files, alone.
void PruebaProcesoDescarga::dos_desde_una_fila()
{
    poner_modo("pasos");
    QPushButton boton(QStringLiteral("💾 GUARDAR"));
    const QString uno = kUrl + QStringLiteral("&n=1");
    const QString dos = kUrl + QStringLiteral("&n=2");
    ventana->descargar(uno, QStringLiteral("Uno"), destino->path(), &boton);
    ventana->descargar(dos, QStringLiteral("Dos"), destino->path(), &boton);
    QTRY_COMPARE(bases().size(), 2);
    const QStringList b{base_de(uno), base_de(dos)};
    QVERIFY(b.at(0) != b.at(1));
    QTRY_VERIFY(grupo(b.at(0)) > 0 && grupo(b.at(1)) > 0);
    QCOMPARE(ventana->descargas_en_curso(&boton), 2);
    QTRY_COMPARE(boton.accessibleDescription(),
                 QStringLiteral("Descargando 0 %. Hay 2 descargas en curso: para cancelar una, abre el "
                                "menú contextual del botón (tecla Menú o Mayús+F10)."));

    // Each entry says where its save stands, once both have said it.
    const QStringList entradas{QStringLiteral("Cancelar la descarga 1 de 2 (Descargando 0 %)"),
                               QStringLiteral("Cancelar la descarga 2 de 2 (Descargando 0 %)")};
    QMenu *menu = nullptr;
    QTRY_COMPARE([&] {
        delete menu;
        menu = abrir_menu(&boton);
        return menu ? textos(menu) : QStringList();
    }(), entradas);
    menu->actions().first()->trigger();
    QTRY_COMPARE(vivos_del_grupo(grupo(b.at(0))), 0);
    QVERIFY(vivos_del_grupo(grupo(b.at(1))) > 0);
    // Only the other's files are left, and its progress still shows.
    QCOMPARE(en_trabajo(), (QStringList{u'.' + b.at(1) + QStringLiteral(".reserva"), b.at(1) + QStringLiteral(".part"),
                                        b.at(1) + QStringLiteral(".webp")}));
    QCOMPARE(progreso(&boton), QVariant(0.0));
    QCOMPARE(boton.accessibleDescription(), QStringLiteral("Descargando 0 %. ") + kPista);
    QCOMPARE(pagina.estado(), QStringLiteral("Descarga cancelada."));

    for (int n = 1; n <= 3; ++n)
        paso(n);
    QVERIFY(esperar_trabajo(ventana.get()));
    QCOMPARE(pagina.estado(), QStringLiteral("✅ Guardado en: Dos.mp3"));
    QCOMPARE(contenido(destino->path()), QStringList{QStringLiteral("Dos.mp3")});
    QCOMPARE(en_trabajo(), QStringList());
    QVERIFY(!progreso(&boton).isValid());
}

void PruebaProcesoDescarga::motivos_de_fallo_data()
{
    QTest::addColumn<QByteArray>("modo");     // of the stand-in; "ausente": none on PATH
    QTest::addColumn<bool>("sin_carpeta");    // the destination folder is gone
    QTest::addColumn<QString>("estado");
    QTest::addColumn<QString>("motivo");      // what a screen reader hears; %1 the folder, %2 the base
    QTest::addColumn<QStringList>("quedan");  // the save's files left in the working directory

    const QString error = QStringLiteral("❌ Error");
    const QStringList nada;
    QTest::newRow("sin yt-dlp") << QByteArray("ausente") << false << error
                                << QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni uno en el sistema.")
                                << nada;
    QTest::newRow("sin red") << QByteArray("sin_red") << false << error
                             << QStringLiteral("No hay conexión con YouTube: revisa la conexión a internet.\n"
                                               "yt-dlp: [youtube] cielo01: Unable to download API page: [Errno -3] "
                                               "Temporary failure in name resolution")
                             << nada;
    QTest::newRow("prohibido a medias") << QByteArray("prohibido") << false << error
                                        << QStringLiteral("YouTube rechazó o limitó las peticiones: prueba más tarde.\n"
                                                          "yt-dlp: unable to download video data: HTTP Error 403: Forbidden")
                                        << nada;
    QTest::newRow("robot") << QByteArray("robot") << false << error
                           << QStringLiteral("YouTube pide iniciar sesión o confirmar que no eres un robot.\n"
                                             "yt-dlp: [youtube] cielo01: Sign in to confirm you’re not a bot. Use "
                                             "--cookies-from-browser or --cookies for the authentication. See…")
                           << nada;
    QTest::newRow("no disponible") << QByteArray("error") << false << error
                                   << QStringLiteral("El vídeo es privado, se eliminó o no está disponible en tu país.\n"
                                                     "yt-dlp: [youtube] cielo01: Video unavailable")
                                   << nada;
    QTest::newRow("motor viejo") << QByteArray("viejo") << false << error
                                 << QStringLiteral("El motor ya no sabe leer este vídeo: hace falta actualizarlo.\n"
                                                   "yt-dlp: [youtube] cielo01: Unable to extract uploader id")
                                 << nada;
    QTest::newRow("conversión del audio rota") << QByteArray("audio_roto") << false << error
                                               << QStringLiteral("No se pudo hacer el MP3: falló FFmpeg.\n"
                                                                 "yt-dlp: Postprocessing: audio conversion failed!")
                                               << nada;
    QTest::newRow("otra cosa, línea larga")
            << QByteArray("otro") << false << error
            << QStringLiteral("El motor falló.\nyt-dlp: Unable to rename file: [Errno 13] Permission denied: "
                              "'/home/usuario/Música/una carpeta/con/muchos/niveles/que/no/acaban/nunca/de/verdad/%2.part' "
                              "->…")
            << nada;
    QTest::newRow("sin decir por qué") << QByteArray("callado") << false << error
                                       << QStringLiteral("El motor falló.\nyt-dlp terminó con el código 1 sin decir por qué.")
                                       << nada;
    QTest::newRow("sin mp3") << QByteArray("sin_mp3") << false << error
                             << QStringLiteral("yt-dlp terminó sin dejar el MP3.") << nada;
    // Only the move failed: the MP3 stays, and the reason says where.
    QTest::newRow("carpeta que ya no está")
            << QByteArray("por_ciento") << true << error
            << QStringLiteral("La carpeta de destino no existe: %1.\nEl sistema dice: %4\nEl MP3 quedó en %3")
            << QStringList{QStringLiteral("%2.mp3")};
    // The cover is a bonus: the MP3 is kept, tagged, without it.
    QTest::newRow("portada que no se pudo poner") << QByteArray("portada_rota") << false
                                                  << QStringLiteral("✅ Guardado en: Cielo.mp3")
                                                  << QStringLiteral("No se pudo hacer la portada: el MP3 se guardó sin ella.")
                                                  << nada;
    // So are the tags: the MP3 is kept as the conversion made it.
    QTest::newRow("etiquetas que no se pudieron poner") << QByteArray("etiquetas_rotas") << false
                                                        << QStringLiteral("✅ Guardado en: Cielo.mp3")
                                                        << QStringLiteral("No se pudieron escribir las etiquetas: el MP3 se guardó sin ellas.")
                                                        << nada;
}

void PruebaProcesoDescarga::motivos_de_fallo()
{
    QFETCH(QByteArray, modo);
    QFETCH(bool, sin_carpeta);
    QFETCH(QString, estado);
    QFETCH(QString, motivo);
    QFETCH(QStringList, quedan);

    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    const QString folder = sin_carpeta ? destino->filePath(QStringLiteral("borrada")) : destino->path();
    // A user's file named like the save's temporary base but for its case,
    // there before the save: the base is "dl_" and the time the save starts,
    // so one for each of the next few seconds.
    const qint64 ahora = QDateTime::currentSecsSinceEpoch();
    QStringList del_usuario;
    for (qint64 s = ahora; s <= ahora + 5; ++s) {
        del_usuario << QStringLiteral("DL_%1.txt").arg(s);
        QVERIFY(escribir(trabajo.filePath(del_usuario.last()), "del usuario"));
    }
    {
        std::optional<GuardaEntorno> sin_ytdlp;
        if (modo == "ausente")
            sin_ytdlp.emplace(vacia.path(), QString(), GuardaEntorno::Path::solo);
        else
            poner_modo(modo);
        paso(1);
        ventana->descargar(kUrl + QStringLiteral("&p=50"), QStringLiteral("Cielo"), folder);
        QVERIFY(esperar_trabajo(ventana.get()));
    }

    const QString base = bases().value(0);
    // Whatever the save's end, the user's files stay.
    if (modo != "ausente")
        QVERIFY2(del_usuario.contains(QStringLiteral("DL_") + base.mid(3) + QStringLiteral(".txt")), qPrintable(base));
    for (const QString &f : del_usuario) {
        QCOMPARE(leer(trabajo.filePath(f)), QByteArray("del usuario"));
        QVERIFY(QFile::remove(trabajo.filePath(f)));
    }
    // Paths as the system writes them; the system's own words ("%4") are
    // whatever it says, on their line after the Spanish sentence.
    const QStringList lineas = pagina.motivo_estado().split(u'\n');
    const QString del_sistema = QStringLiteral("El sistema dice: ");
    const QString palabras = lineas.size() > 1 && lineas.at(1).startsWith(del_sistema)
            ? lineas.at(1).mid(del_sistema.size())
            : QString();
    if (motivo.contains(QStringLiteral("%4")))
        QVERIFY2(!palabras.trimmed().isEmpty(), qPrintable(pagina.motivo_estado()));
    QString esperado = motivo;
    esperado.replace(QStringLiteral("%1"), QDir::toNativeSeparators(folder))
            .replace(QStringLiteral("%2"), base)
            .replace(QStringLiteral("%3"), QDir::toNativeSeparators(trabajo.filePath(base + QStringLiteral(".mp3"))))
            .replace(QStringLiteral("%4"), palabras);
    QCOMPARE(pagina.estado(), estado);
    QCOMPARE(pagina.motivo_estado(), esperado);
    QCOMPARE(pagina.ayuda_estado_leida(), esperado);
    QStringList archivos;
    for (const QString &f : quedan)
        archivos << f.arg(base);
    QCOMPARE(en_trabajo(), archivos);
    if (modo == "portada_rota" || modo == "etiquetas_rotas")
        QCOMPARE(contenido(destino->path()), QStringList{QStringLiteral("Cielo.mp3")});
    const QByteArray guardado = leer(destino->filePath(QStringLiteral("Cielo.mp3")));
    if (modo == "portada_rota") {
        // The tags went in, from what the engine printed; no cover did.
        QVERIFY(guardado.startsWith("ID3\x03"));
        QVERIFY(guardado.contains("Cielo del Sur"));
        QVERIFY(guardado.contains("Banda Azul"));
        QVERIFY(!guardado.contains("APIC"));
        QCOMPARE(guardado.size() - guardado.indexOf("\xFF\xFB"), muestra.size() - muestra.indexOf("\xFF\xFB"));
    } else if (modo == "etiquetas_rotas") {
        QCOMPARE(guardado, QByteArray("mp3\n"));
    }
    qInfo("%s: %s", QTest::currentDataTag(), qPrintable(contenido(trabajo.path()).join(QStringLiteral(", "))));
    if (esperado.isEmpty())
        return;

    // The tooltip wraps at a readable width and stays on the screen.
    ventana->show();
    QLabel *linea = pagina.linea_estado();
    QToolTip::showText(linea->mapToGlobal(QPoint(0, 0)), linea->toolTip(), linea);
    QWidget *ayuda = nullptr;
    QTRY_VERIFY((ayuda = [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1StringView("qtooltip_label") && w->isVisible())
                return w;
        }
        return static_cast<QWidget *>(nullptr);
    }()));
    const QRect pantalla = ayuda->screen()->availableGeometry();
    QVERIFY2(pantalla.contains(ayuda->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ayuda->x()).arg(ayuda->y()).arg(ayuda->width()).arg(ayuda->height())));
    QVERIFY2(ayuda->width() <= 100 * ayuda->fontMetrics().averageCharWidth(),
             qPrintable(QString::number(ayuda->width())));
    QToolTip::hideText();
}

void PruebaProcesoDescarga::nada_sigue_tras_el_fin_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<QString>("estado");
    QTest::newRow("muerto por SIGKILL") << QByteArray("huerfano_kill") << QStringLiteral("❌ Error");
    QTest::newRow("muerto por SIGTERM") << QByteArray("huerfano_term") << QStringLiteral("❌ Error");
    QTest::newRow("termina con error") << QByteArray("huerfano_error") << QStringLiteral("❌ Error");
    QTest::newRow("termina bien") << QByteArray("huerfano_bien") << QStringLiteral("✅ Guardado en: Cielo.mp3");
}

// However the engine ends, what it started ends with it before the save's
// files go: nothing writes into the working directory once the window has
// said how the save went.
void PruebaProcesoDescarga::nada_sigue_tras_el_fin()
{
    QFETCH(QByteArray, modo);
    QFETCH(QString, estado);
    poner_modo(modo);
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path());
    QVERIFY(esperar_trabajo(ventana.get()));
    QCOMPARE(pagina.estado(), estado);

    const QString base = bases().value(0);
    const qint64 g = grupo(base);
    QVERIFY(g > 0);
    QTRY_VERIFY2_WITH_TIMEOUT(vivos_del_grupo(g) == 0, "the engine's process group to end", 20000);
    // Were anything left, this is when it would write.
    paso(2);
    QCOMPARE(en_trabajo(), QStringList());
}

namespace {

// A PNG of `lado` x `lado` black pixels, one bit each: a few kilobytes that
// decode to `lado` squared pixels.
QByteArray png_enorme(quint32 lado)
{
    const auto crc = [](const QByteArray &datos) {
        quint32 c = 0xFFFFFFFFu;
        for (const char b : datos) {
            c ^= quint8(b);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto be = [](quint32 v) {
        QByteArray r;
        for (int desplazamiento : {24, 16, 8, 0})
            r += char(v >> desplazamiento);
        return r;
    };
    const auto trozo = [&](const QByteArray &tipo, const QByteArray &datos) {
        return be(quint32(datos.size())) + tipo + datos + be(crc(tipo + datos));
    };
    // qCompress puts the length before zlib's own stream.
    const QByteArray filas(qsizetype(lado) * (1 + (qsizetype(lado) + 7) / 8), '\0');
    const QByteArray idat = qCompress(filas, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
            + trozo("IHDR", be(lado) + be(lado) + QByteArray("\x01\x00\x00\x00\x00", 5))
            + trozo("IDAT", idat) + trozo("IEND", {});
}

} // namespace

void PruebaProcesoDescarga::portada_que_no_se_hace_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<bool>("ffmpeg_colgado"); // a stand-in FFmpeg that never ends, else the real one
    QTest::newRow("FFmpeg que no acaba") << QByteArray("portada_rota") << true;
    QTest::newRow("miniatura enorme") << QByteArray("portada_enorme") << false;
}

// The cover's FFmpeg hangs, or the thumbnail would take gigabytes to
// decode: the cover step ends (its time limit; the image's size read
// before decoding), the MP3 is saved with its tags and without a cover, and
// the status line's tooltip says so. Nothing of the cover step runs on.
void PruebaProcesoDescarga::portada_que_no_se_hace()
{
    QFETCH(QByteArray, modo);
    QFETCH(bool, ffmpeg_colgado);
    // The stand-in as ffmpeg, with the system's suffix for programs.
    const QString sufijo = QFileInfo(falso->programa()).suffix();
    const QString ffmpeg =
            falso->ruta(QStringLiteral("ffmpeg") + (sufijo.isEmpty() ? QString() : QLatin1Char('.') + sufijo));
    if (ffmpeg_colgado) {
        QVERIFY(QFile::copy(falso->programa(), ffmpeg));
        // Only the cover's run hangs; the loudness's (ebur128) finds nothing
        // to measure and the song is saved without it.
        QVERIFY(falso->guion(QStringLiteral("ffmpeg"), "salvo ebur128\nmarca portada\nesperar 600\n"));
        plazo_de_portada(1000);
    } else {
        QVERIFY(escribir(falso->ruta(QStringLiteral("enorme.png")), png_enorme(16000)));
    }
    poner_modo(modo);
    ventana->descargar(kUrl, QStringLiteral("Cielo"), destino->path());
    const bool acabo = esperar_trabajo(ventana.get());
    plazo_de_portada(60000);
    QFile::remove(ffmpeg);
    QFile::remove(falso->ruta(QStringLiteral("enorme.png")));
    QVERIFY2(acabo, "the save to end");

    QCOMPARE(pagina.estado(), QStringLiteral("✅ Guardado en: Cielo.mp3"));
    QCOMPARE(pagina.motivo_estado(), QStringLiteral("No se pudo hacer la portada: el MP3 se guardó sin ella."));
    const QByteArray guardado = leer(destino->filePath(QStringLiteral("Cielo.mp3")));
    QVERIFY(guardado.contains("Cielo del Sur"));
    QVERIFY(!guardado.contains("APIC"));
    QCOMPARE(en_trabajo(), QStringList());
    if (ffmpeg_colgado) {
        const QList<qint64> portada = falso->procesos(QStringLiteral("portada"));
        QCOMPARE(portada.size(), 1);
        QTRY_VERIFY2(!vivo(portada.first()), "the cover's FFmpeg to be gone");
    }
}

QTEST_MAIN(PruebaProcesoDescarga)
#include "test_proceso_descarga.moc"
