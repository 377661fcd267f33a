// A hostile or broken engine, through the real process layer: a stand-in
// program named yt-dlp, first on PATH, answers what a compromised site or a
// broken release might (addresses that look like options or lead outside the
// web, titles that climb out of the folder, answers far too large or cut
// short, crashes, no MP3 at all), and a stand-in xdg-open records every
// address the browser is asked to open. Destinations that fail (read-only,
// full) are small file systems the test mounts itself.
//
// The stand-in acts on what the real yt-dlp would act on among the options
// it is given: -o names its output and --exec runs a command, so a hostile
// text taken as an option would leave a file behind, besides showing up in
// the recorded arguments.
//
// The browser: Qt's offscreen platform opens nothing (it only warns), so
// when Xvfb is at hand the test runs on the X11 platform against its own
// Xvfb, where Qt hands every address to the first xdg-open on PATH. Without
// Xvfb it stays offscreen and records what reaches QDesktopServices instead.

#include "apoyo_ventana.h"
#include "ventana/zedozirazovevaz.h"
#include "motor/motor_propio.h"
#include "plataforma/archivos.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <iterator>
#include <optional>

namespace {

const QString kListos = QStringLiteral("Resultados listos.");
const QString kError = QStringLiteral("❌ Error");
const QString kGuardado = QStringLiteral("✅ Guardado en: ");
const QString kSiteWatch = QStringLiteral("https://www.youtube.com/watch?v=");

// What the stand-in yt-dlp does in each mode, for a search (one entry a
// line) and for a download; the whole document (-J) it never gives. It acts
// on what the real yt-dlp would act on among the options it is given: -o
// names its output and --exec runs a command (the "orden" at the end of
// every run that does not fail), so a hostile text taken as an option would
// leave a file behind, besides showing up in the recorded arguments.
struct Modo {
    const char *nombre;
    const char *guion;
};
const Modo kModosBusqueda[] = {
    {"respuesta", "respuesta"},
    {"grande", "archivo grande.jsonl"},
    {"sin_fin", "repetir - sin_fin {\"entries\": [\\n"},
    {"muere", "senal SEGV"},
};
const Modo kModosDescarga[] = {
    {"mp3", "escribir {salida}.mp3 mp3 de {url}\\n"},
    {"grande", "repetir {salida}.mp3 4194304 mp3 de prueba\\n"},
    {"sin_mp3", ""},
    {"carpeta", "carpeta {salida}.mp3"},
    {"muere", "senal SEGV"},
    {"muere_a_medias", "escribir {salida}.mp3 mp3 a medias\nsenal SEGV"},
};

// The mode's script, with the command of --exec run at its end; an
// unknown mode fails at once.
QByteArray guion_de(const QByteArray &modo, const Modo *modos, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (modo == modos[i].nombre)
            return QByteArray(modos[i].guion) + "\norden\n";
    }
    return "salir 3\n";
}

// Stand-in for xdg-open: records what it was asked to open, one file a run.
const char kXdgOpen[] = R"guion(#!/bin/sh
dir=$(cd "$(dirname "$0")" && pwd)
registro=$(mktemp "$dir/abiertas/.XXXXXXXX") || exit 90
for a in "$@"; do printf '%s\0' "$a"; done > "$registro"
mv "$registro" "$dir/abiertas/${registro##*/.}" || exit 90
)guion";

// Size of the converted file in the "grande" mode: more than the small file
// systems below can take.
constexpr qint64 kTamanoGrande = 4 * 1024 * 1024;

qint64 g_xvfb = -1;
bool g_montajes_propios = false;

void vaciar(const QString &carpeta)
{
    QDir dir(carpeta);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// Everything below `carpeta`, hidden entries and dangling links included, as
// paths relative to it.
QStringList instantanea(const QString &carpeta)
{
    QStringList r;
    const QDir base(carpeta);
    QDirIterator it(carpeta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        r << base.relativeFilePath(it.next());
    r.sort();
    return r;
}

// Processes this one has started and not yet waited for (the X server
// aside).
QStringList hijos_sin_el_servidor()
{
    QStringList hijos;
    for (const qint64 pid : procesos_hijos()) {
        if (pid != g_xvfb)
            hijos << QString::number(pid);
    }
    return hijos;
}

// Whether `nombre` is a file name every common file system takes and no one
// overlooks: valid UTF-8 of at most 255 bytes, no "/" or NUL, not hidden.
bool nombre_sano(const QString &nombre)
{
    const QByteArray utf8 = nombre.toUtf8();
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString vuelta = decodificador(utf8);
    return !decodificador.hasError() && vuelta == nombre && !utf8.isEmpty() && utf8.size() <= 255
            && !utf8.contains('/') && !utf8.contains('\0') && !utf8.startsWith('.')
            && nombre.endsWith(QLatin1StringView(".mp3"));
}

} // namespace

class PruebaHostil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void entradas_hostiles_data();
    void entradas_hostiles();
    void botones_desactivados_forzados();
    void busqueda_fallida_data();
    void busqueda_fallida();
    void descarga_fallida_data();
    void descarga_fallida();
    void destino_que_falla_data();
    void destino_que_falla();

private:
    QString ruta(const QString &relativa) const { return raiz.filePath(relativa); }
    void poner_modo_busqueda(const QByteArray &modo, const QString &archivo = QString());
    void poner_modo_descarga(const QByteArray &modo);
    QList<QStringList> llamadas() const;
    QList<QStringList> llamadas_de_descarga() const;
    QStringList abiertas() const;
    void nueva_ventana();
    void buscar(const QString &texto);
    void paginar();
    void guardar(QPushButton *boton, bool forzar);
    void comprobar_busqueda_normal();
    void comprobar_argumentos_de_descarga(const QStringList &args, const QString &url);

    FiltroMensajes filtro;
    QTemporaryDir raiz;
    // Where the browser's addresses end up when there is no xdg-open to
    // record them (offscreen platform).
    std::optional<NavegadorFalso> navegador;
    bool con_xdg_open = false;
    std::optional<GuardaEntorno> entorno; // the stand-ins first on PATH, in "trabajo"
    std::optional<YtDlpFalso> falso;      // the stand-in yt-dlp, in "programas"
    QByteArray home_original;
    QString directorio_original;
    std::unique_ptr<ZedozIrazoVevaz> ventana;
    PaginaVentana pagina;
    QStringList fuera_antes; // /tmp/x and its kin before the test
    QStringList antes;       // everything under raiz before each test
    QStringList montados;
    bool capacidades_bajadas = false;
    // The options of the first save's run, its output name aside: every
    // later one has the same.
    std::optional<QStringList> opciones_de_descarga;
};

// --- helpers ---------------------------------------------------------------

void PruebaHostil::poner_modo_busqueda(const QByteArray &modo, const QString &archivo)
{
    QVERIFY(falso->guion(QStringLiteral("busqueda"),
                         guion_de(modo, kModosBusqueda, std::size(kModosBusqueda))));
    if (!archivo.isEmpty()) {
        const QByteArray documento = leer(QStringLiteral(VUREZ_TEST_DATA "/") + archivo);
        QVERIFY(!documento.isEmpty());
        QVERIFY(escribir(ruta(QStringLiteral("programas/respuesta.jsonl")), como_lineas(documento)));
    }
}

void PruebaHostil::poner_modo_descarga(const QByteArray &modo)
{
    QVERIFY(falso->guion(QStringLiteral("descarga"),
                         guion_de(modo, kModosDescarga, std::size(kModosDescarga))));
}

QList<QStringList> PruebaHostil::llamadas() const
{
    return falso->llamadas();
}

QList<QStringList> PruebaHostil::llamadas_de_descarga() const
{
    QList<QStringList> r;
    for (const QStringList &args : llamadas()) {
        if (!args.contains(QStringLiteral("--flat-playlist")))
            r << args;
    }
    return r;
}

QStringList PruebaHostil::abiertas() const
{
    QStringList r;
    if (!con_xdg_open) {
        for (const QUrl &url : navegador->abiertas)
            r << QString::fromUtf8(url.toEncoded());
        r.sort();
        return r;
    }
    for (const QStringList &args : leer_argumentos(ruta(QStringLiteral("programas/abiertas")))) {
        // One address per run, as one argument.
        r << (args.size() == 1 ? args.first()
                               : QStringLiteral("<%1 argumentos> ").arg(args.size())
                              + args.join(QLatin1Char('|')));
    }
    r.sort();
    return r;
}

void PruebaHostil::nueva_ventana()
{
    ventana = std::make_unique<ZedozIrazoVevaz>();
    pagina = PaginaVentana(ventana.get());
    const QString elegida = ruta(QStringLiteral("destinos/elegida"));
    ventana->usar_selector_de_carpeta([elegida](QWidget *) { return elegida; });
    ventana->show();
}

// Object names and texts of a list, to compare a list before and after.
QStringList foto_de_lista(const PaginaVentana &p, bool oficial)
{
    QStringList r;
    for (QWidget *w : hijos(p.lista(oficial))) {
        QString linea = w->objectName();
        if (auto *etiqueta = w->findChild<QLabel *>(QStringLiteral("etiqueta_fila")))
            linea += QLatin1Char(' ') + etiqueta->text();
        r << linea;
    }
    return r;
}

void PruebaHostil::buscar(const QString &texto)
{
    pagina.buscar(texto);
    QVERIFY(esperar_trabajo(ventana.get(), 60000));
}

// Loads both lists to their end.
void PruebaHostil::paginar()
{
    for (bool oficial : {true, false}) {
        for (int vuelta = 0; vuelta < 10 && pagina.cargar_mas(oficial); ++vuelta)
            QVERIFY(esperar_trabajo(ventana.get(), 60000));
        QVERIFY(!pagina.boton(oficial, QStringLiteral("boton_cargar_mas")));
    }
}

// Presses a row's save button (or, with `forzar`, sends its click even when
// it is disabled), then the chooser's "other folder" button, which the test
// answers with the chosen folder, and waits for the download to end.
void PruebaHostil::guardar(QPushButton *boton, bool forzar)
{
    QVERIFY(pagina.selectores().isEmpty());
    if (forzar)
        emit boton->clicked();
    else
        boton->click();
    const QList<QWidget *> abiertos = pagina.selectores();
    QCOMPARE(abiertos.size(), 1);
    auto *otra = abiertos.first()->findChild<QPushButton *>(QStringLiteral("boton_otra_ruta"));
    QVERIFY(otra);
    otra->click();
    QVERIFY(esperar_trabajo(ventana.get(), 60000));
    QVERIFY(pagina.selectores().isEmpty());
}

// A plain search afterwards still fills both lists.
void PruebaHostil::comprobar_busqueda_normal()
{
    poner_modo_busqueda("respuesta", QStringLiteral("respuesta_actual.json"));
    buscar(QStringLiteral("Banda Azul"));
    QCOMPARE(pagina.estado(), kListos);
    QCOMPARE(pagina.filas(true).size(), 3);
    QCOMPARE(pagina.filas(false).size(), 6);
    QVERIFY(pagina.boton(true, QStringLiteral("boton_cargar_mas")));
    QVERIFY(pagina.boton(false, QStringLiteral("boton_cargar_mas")));
    QCOMPARE(pagina.contador(true), 3);
    QCOMPARE(pagina.contador(false), 6);
}

// A download run gets the address as its last argument, alone after the
// one "--". Before it come options that no entry changes: none holds the
// address, and they are those of every other save of this test, the output
// name aside, which is a temporary name of the working directory. Among them
// are the ones that keep a config file from adding any (--ignore-config),
// save the one video of an address that also names a list (--no-playlist)
// and make it an MP3.
void PruebaHostil::comprobar_argumentos_de_descarga(const QStringList &args, const QString &url)
{
    const QString dichos = args.join(QLatin1Char(' '));
    QCOMPARE(args.value(args.size() - 1), url);
    QVERIFY2(args.size() >= 2 && args.indexOf(QStringLiteral("--")) == args.size() - 2, qPrintable(dichos));
    QStringList opciones = args.mid(0, args.size() - 2);
    const qsizetype o = opciones.indexOf(QStringLiteral("-o"));
    QVERIFY2(o >= 0 && o + 1 < opciones.size(), qPrintable(dichos));
    static const QRegularExpression temporal(QStringLiteral("^dl_[0-9]+(_[0-9]+)?$"));
    QVERIFY2(temporal.match(opciones.at(o + 1)).hasMatch(), qPrintable(opciones.at(o + 1)));
    opciones[o + 1] = QStringLiteral("<temporal>");
    for (const QString &opcion : opciones)
        QVERIFY2(url.size() < 8 || !opcion.contains(url), qPrintable(opcion));
    for (const char *opcion : {"--ignore-config", "--no-playlist", "-x"})
        QVERIFY2(opciones.contains(QLatin1StringView(opcion)), qPrintable(QString::fromLatin1(opcion) + QStringLiteral(": ") + dichos));
    QCOMPARE(opciones.value(opciones.indexOf(QStringLiteral("--audio-format")) + 1), QStringLiteral("mp3"));
    if (!opciones_de_descarga)
        opciones_de_descarga = opciones;
    QCOMPARE(opciones, *opciones_de_descarga);
}

// --- set-up ----------------------------------------------------------------

void PruebaHostil::initTestCase()
{
    QVERIFY(raiz.isValid());
    for (const char *carpeta : {"programas/abiertas", "trabajo", "destinos/elegida",
                                "destinos/vecina", "destinos/fuente", "home"})
        QVERIFY(QDir(raiz.path()).mkpath(QString::fromLatin1(carpeta)));
    falso.emplace(ruta(QStringLiteral("programas")));
    QVERIFY(falso->valido());
    // The whole document is never asked for here.
    QVERIFY(falso->guion(QStringLiteral("documento"), "salir 3\n"));
    QVERIFY(escribir_programa(ruta(QStringLiteral("programas/xdg-open")), kXdgOpen));

    // An entry of 50 MB, a title that never ends.
    QVERIFY(escribir(ruta(QStringLiteral("programas/grande.jsonl")),
                     R"({"_type": "url", "uploader": "Banda Azul", "title": ")"
                             + QByteArray(50 * 1024 * 1024, 'a') + "\"}\n"));

    directorio_original = QDir::currentPath();
    entorno.emplace(ruta(QStringLiteral("programas")), ruta(QStringLiteral("trabajo")));
    QVERIFY(entorno->valido());
    home_original = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(ruta(QStringLiteral("home"))));
    QCOMPARE(elegir_ytdlp().ytdlp, falso->programa());

    con_xdg_open = QGuiApplication::platformName() == QLatin1StringView("xcb");
    if (!con_xdg_open) {
        qInfo("No Xvfb: checking what reaches QDesktopServices, not xdg-open.");
        navegador.emplace();
    }
    if (!g_montajes_propios)
        qInfo("No mount namespace of its own: the test's mounts are seen system-wide while "
              "they last.");
    fuera_antes = QDir(QStringLiteral("/tmp"))
                          .entryList({QStringLiteral("x"), QStringLiteral("x.*"),
                                      QStringLiteral("pwned*")},
                                     QDir::AllEntries | QDir::Hidden | QDir::System);
}

void PruebaHostil::cleanupTestCase()
{
    navegador.reset();
    qputenv("HOME", home_original);
    entorno.reset();
}

void PruebaHostil::init()
{
    QVERIFY(falso->olvidar());
    vaciar(ruta(QStringLiteral("programas/abiertas")));
    if (navegador)
        navegador->abiertas.clear();
    poner_modo_busqueda("respuesta", QStringLiteral("respuesta_actual.json"));
    poner_modo_descarga("mp3");
    antes = instantanea(raiz.path());
}

void PruebaHostil::cleanup()
{
    // Everything is put back first, whatever the checks below find, so that
    // one failure does not spill into the next test: the window goes with
    // its work, and a file still being moved into place finishes.
    ventana.reset();
    const bool libres = QThreadPool::globalInstance()->waitForDone(60000);
    if (capacidades_bajadas) {
        QVERIFY(privilegios_sobre_archivos(true));
        capacidades_bajadas = false;
    }
    QFile::setPermissions(ruta(QStringLiteral("destinos/elegida")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList sin_desmontar;
    while (!montados.isEmpty()) {
        const Resultado<> desmontado = desmontar(montados.takeLast());
        if (!desmontado)
            sin_desmontar << desmontado.motivo();
    }

    // What the test left: anything an answer ran, anything outside the
    // folders a download may write to.
    QStringList ejecutado;
    for (const QString &dir : {raiz.path(), directorio_original}) {
        QDirIterator it(dir, {QStringLiteral("pwned*")},
                        QDir::AllEntries | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ejecutado << it.next();
    }
    const QStringList fuera_despues =
            QDir(QStringLiteral("/tmp"))
                    .entryList({QStringLiteral("x"), QStringLiteral("x.*"),
                                QStringLiteral("pwned*")},
                               QDir::AllEntries | QDir::Hidden | QDir::System);
    QStringList nuevas;
    for (const QString &r : instantanea(raiz.path())) {
        if (!antes.contains(r) && !r.startsWith(QLatin1StringView("trabajo/"))
            && !r.startsWith(QLatin1StringView("destinos/elegida/"))
            && !r.startsWith(QLatin1StringView("programas/")))
            nuevas << r;
    }
    const QStringList hijos = hijos_sin_el_servidor();
    vaciar(ruta(QStringLiteral("trabajo")));
    vaciar(ruta(QStringLiteral("destinos/elegida")));
    vaciar(ruta(QStringLiteral("destinos/fuente")));
    for (const QString &r : nuevas) {
        const QFileInfo info(ruta(r));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }

    QCOMPARE(sin_desmontar, QStringList());
    QVERIFY(libres);
    QCOMPARE(ejecutado, QStringList());
    QCOMPARE(fuera_despues, fuera_antes);
    QCOMPARE(nuevas, QStringList());
    QCOMPARE(hijos, QStringList());
}

// --- hostile answers -------------------------------------------------------

// Rows of the hostile answer, in its order (tests/data/hostil_respuesta.json):
// the first 19 carry addresses that are not web addresses, the rest web
// addresses. The official list holds entries 0 and 22.
constexpr int kPrimeraUtil = 19;
constexpr int kEntradasHostiles = 36;

// Entry `i` of the hostile answer.
QJsonObject entrada_hostil(int i)
{
    return QJsonDocument::fromJson(leer(QStringLiteral(VUREZ_TEST_DATA "/hostil_respuesta.json")))
            .object()
            .value(QStringLiteral("entries"))
            .toArray()
            .at(i)
            .toObject();
}

// Each hostile entry of tests/data/hostil_respuesta.json that a row can act
// on, answered alone: what saving it makes, and that its address goes to
// yt-dlp and the browser whole. Whether other addresses are web addresses
// is the rule's table (es_direccion_web); what pressing their disabled
// buttons does is botones_desactivados_forzados.
void PruebaHostil::entradas_hostiles_data()
{
    QTest::addColumn<int>("entrada");    // its place in the answer
    QTest::addColumn<bool>("oficial");   // its row is in the upper list too, first
    QTest::addColumn<QString>("nombre"); // what saving it makes; empty: no web address

    QTest::newRow("dirección como opción, en las dos listas") << 0 << true << QString();
    QTest::newRow("esquema en mayúsculas")
            << 19 << false << QStringLiteral("Dirección 20 mayúsculas.mp3");
    QTest::newRow("órdenes de shell en la dirección")
            << 20 << false << QStringLiteral("Dirección 21 órdenes.mp3");
    QTest::newRow("opción en la ruta")
            << 21 << false << QStringLiteral("Dirección 22 opción en la ruta.mp3");
    // Saved from both lists: the second save gets a number.
    QTest::newRow("título que sale de la carpeta, en las dos listas")
            << 22 << true << QStringLiteral("tmpx.mp3"); // ../../../../../../tmp/x
    QTest::newRow("título ../") << 23 << false << QStringLiteral("Video.mp3");
    QTest::newRow("título /etc/passwd") << 24 << false << QStringLiteral("etcpasswd.mp3");
    QTest::newRow("caracteres de control")
            << 25 << false << QStringLiteral("UnoDos31mTresCuatroCinco.mp3");
    QTest::newRow("de derecha a izquierda") << 26 << false << QStringLiteral("live 3pm.exe.mp3");
    QTest::newRow("10.000 eñes, cortadas a 254 bytes")
            << 27 << false << QString(125, QChar(0xF1)) + QStringLiteral(".mp3");
    QTest::newRow("../ 3333 veces y x") << 28 << false << QStringLiteral("x.mp3");
    QTest::newRow("10.000 emoji") << 29 << false << QStringLiteral("Video.mp3");
    QTest::newRow("número por título") << 30 << false << QStringLiteral("Video.mp3");
    QTest::newRow("objeto por título") << 31 << false << QStringLiteral("Video.mp3");
    QTest::newRow("título como --exec") << 32 << false << QStringLiteral("exectouch pwned.mp3");
    QTest::newRow("título como -o") << 33 << false << QStringLiteral("otmpx.mp3");
    QTest::newRow("título oculto") << 34 << false << QStringLiteral("oculto.mp3"); // .oculto
    QTest::newRow("normal") << 35 << false << QStringLiteral("Normal.mp3");
}

void PruebaHostil::entradas_hostiles()
{
    QFETCH(int, entrada);
    QFETCH(bool, oficial);
    QFETCH(QString, nombre);

    const QJsonObject e = entrada_hostil(entrada);
    QVERIFY(!e.isEmpty());
    const QString web = e.value(QStringLiteral("webpage_url")).toString();
    const QString url = web.isEmpty() ? e.value(QStringLiteral("url")).toString() : web;
    // The answer is this entry alone, as yt-dlp streams it.
    QVERIFY(escribir(ruta(QStringLiteral("programas/respuesta.jsonl")),
                     QJsonDocument(e).toJson(QJsonDocument::Compact) + '\n'));

    nueva_ventana();
    buscar(QStringLiteral("Hostil"));
    QCOMPARE(pagina.estado(), kListos);
    QCOMPARE(pagina.filas(true).size(), oficial ? 1 : 0);
    QCOMPARE(pagina.filas(false).size(), 1);

    // Save each of its rows, the upper one first, then open it; only a row
    // with a web address can save or open anything.
    const QString elegida = ruta(QStringLiteral("destinos/elegida"));
    QStringList guardados;
    QStringList direcciones;
    for (QWidget *fila : pagina.filas(true) + pagina.filas(false)) {
        QCOMPARE(boton_guardar(fila)->isEnabled(), !nombre.isEmpty());
        QCOMPARE(boton_enlace(fila)->isEnabled(), !nombre.isEmpty());
        if (nombre.isEmpty())
            continue;
        guardar(boton_guardar(fila), false);
        const QString texto = pagina.estado();
        QVERIFY2(texto.startsWith(kGuardado), qPrintable(url + QStringLiteral(": ") + texto));
        QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("#2ECC71")));
        const QString guardado = texto.mid(kGuardado.size());
        QVERIFY2(nombre_sano(guardado), qPrintable(guardado));
        // Straight in the chosen folder, holding what was downloaded for
        // this very row.
        const QFileInfo archivo(QDir(elegida).filePath(guardado));
        QVERIFY2(archivo.isFile(), qPrintable(guardado));
        QCOMPARE(archivo.canonicalPath(), QFileInfo(elegida).canonicalFilePath());
        QCOMPARE(leer(archivo.filePath()), QByteArray("mp3 de ") + url.toUtf8() + '\n');
        guardados << guardado;
        boton_enlace(fila)->click();
        direcciones << QString::fromUtf8(QUrl(url, QUrl::StrictMode).toEncoded());
    }

    // The name the title gives, inside the folder, never over another file.
    QStringList esperados;
    if (!nombre.isEmpty()) {
        esperados << nombre;
        if (oficial)
            esperados << nombre.chopped(4) + QStringLiteral(" (1).mp3");
    }
    QCOMPARE(guardados, esperados);
    QStringList en_carpeta = guardados;
    en_carpeta.sort();
    QCOMPARE(contenido(elegida), en_carpeta);
    QCOMPARE(contenido(ruta(QStringLiteral("trabajo"))), QStringList());
    QCOMPARE(contenido(ruta(QStringLiteral("destinos/vecina"))), QStringList());

    // yt-dlp: one run per save, its options first and the address alone
    // after "--".
    const QList<QStringList> corridas = llamadas_de_descarga();
    QCOMPARE(corridas.size(), guardados.size());
    for (const QStringList &args : corridas) {
        comprobar_argumentos_de_descarga(args, url);
        if (QTest::currentTestFailed())
            return;
    }
    // The searches' runs: the typed text alone after the one "--", whatever
    // the entries were (the engine's own test checks their options).
    for (const QStringList &args : llamadas()) {
        if (!args.contains(QStringLiteral("--flat-playlist")))
            continue;
        QVERIFY2(args.indexOf(QStringLiteral("--")) == args.size() - 2, qPrintable(args.join(QLatin1Char(' '))));
        QVERIFY2(args.last() == QLatin1StringView("ytsearch40:Hostil")
                         || args.last() == QLatin1StringView("ytsearch40:Hostil official"),
                 qPrintable(args.last()));
    }

    // The browser got the web address once a press, and nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(abiertas().size(), direcciones.size(), 20000);
    QTest::qWait(200);
    QCOMPARE(abiertas(), direcciones);
    for (const QString &a : abiertas()) {
        const QUrl abierta(a, QUrl::StrictMode);
        QVERIFY2(abierta.scheme() == QLatin1StringView("http")
                         || abierta.scheme() == QLatin1StringView("https"),
                 qPrintable(a));
    }

    // The window keeps working.
    comprobar_busqueda_normal();
}

// The buttons of rows without a web address are disabled; should their
// click come all the same, nothing reaches yt-dlp or the browser.
void PruebaHostil::botones_desactivados_forzados()
{
    poner_modo_busqueda("respuesta", QStringLiteral("hostil_respuesta.json"));
    nueva_ventana();
    buscar(QStringLiteral("Hostil"));
    paginar();
    // Every entry has its row, usable or not.
    QCOMPARE(pagina.filas(true).size(), 2);
    const QList<QWidget *> otras = pagina.filas(false);
    QCOMPARE(otras.size(), kEntradasHostiles);
    const int busquedas = llamadas().size();

    QList<QPushButton *> guardar_b;
    for (int i = 0; i < kPrimeraUtil; ++i) {
        guardar_b << boton_guardar(otras.at(i));
        QPushButton *enlace = boton_enlace(otras.at(i));
        QVERIFY(!guardar_b.last()->isEnabled());
        QVERIFY(!enlace->isEnabled());
        emit enlace->clicked();
    }
    QTest::qWait(300);
    QCOMPARE(abiertas(), QStringList());

    for (QPushButton *b : guardar_b) {
        guardar(b, true);
        QCOMPARE(pagina.estado(), kError);
        QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    }
    QCOMPARE(llamadas().size(), busquedas);
    QCOMPARE(contenido(ruta(QStringLiteral("destinos/elegida"))), QStringList());
    QCOMPARE(contenido(ruta(QStringLiteral("trabajo"))), QStringList());

    comprobar_busqueda_normal();
}

// --- broken answers --------------------------------------------------------

void PruebaHostil::busqueda_fallida_data()
{
    QTest::addColumn<QByteArray>("modo"); // of the stand-in; "ausente": none on PATH
    QTest::addColumn<bool>("tras_otra");  // after a search that filled the lists

    for (bool tras_otra : {false, true}) {
        const char *cuando = tras_otra ? "tras otra búsqueda" : "ventana nueva";
        QTest::addRow("50 MB, %s", cuando) << QByteArray("grande") << tras_otra;
        QTest::addRow("sin fin, %s", cuando) << QByteArray("sin_fin") << tras_otra;
        QTest::addRow("se cae, %s", cuando) << QByteArray("muere") << tras_otra;
        QTest::addRow("ausente, %s", cuando) << QByteArray("ausente") << tras_otra;
    }
}

void PruebaHostil::busqueda_fallida()
{
    QFETCH(QByteArray, modo);
    QFETCH(bool, tras_otra);

    nueva_ventana();
    if (tras_otra)
        comprobar_busqueda_normal();

    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    {
        std::optional<GuardaEntorno> sin_ytdlp;
        if (modo == "ausente")
            sin_ytdlp.emplace(vacia.path(), QString(), GuardaEntorno::Path::solo);
        else
            poner_modo_busqueda(modo, QStringLiteral("respuesta_actual.json"));
        buscar(QStringLiteral("Banda Azul"));
    }

    // The lists were emptied for the new search, and stay so.
    QCOMPARE(pagina.estado(), kError);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    QVERIFY(!pagina.ayuda_estado().isEmpty());
    QCOMPARE(foto_de_lista(pagina, true), QStringList());
    QCOMPARE(foto_de_lista(pagina, false), QStringList());
    QCOMPARE(pagina.contador(true), 0);
    QCOMPARE(pagina.contador(false), 0);

    comprobar_busqueda_normal();
}

void PruebaHostil::descarga_fallida_data()
{
    QTest::addColumn<QByteArray>("modo");  // of the stand-in; "ausente": none on PATH
    QTest::addColumn<QByteArray>("queda"); // what stays in the working directory

    QTest::newRow("se cae") << QByteArray("muere") << QByteArray();
    // A failed save's files go, the half-made MP3 too...
    QTest::newRow("se cae a medias") << QByteArray("muere_a_medias") << QByteArray();
    QTest::newRow("sale bien sin mp3") << QByteArray("sin_mp3") << QByteArray();
    // ...but only files: a folder under its name is not removed.
    QTest::newRow("una carpeta por mp3") << QByteArray("carpeta") << QByteArray("<carpeta>");
    QTest::newRow("ausente") << QByteArray("ausente") << QByteArray();
}

void PruebaHostil::descarga_fallida()
{
    QFETCH(QByteArray, modo);
    QFETCH(QByteArray, queda);

    nueva_ventana();
    comprobar_busqueda_normal();
    QPushButton *boton = boton_guardar(pagina.filas(true).first());

    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    {
        std::optional<GuardaEntorno> sin_ytdlp;
        if (modo == "ausente")
            sin_ytdlp.emplace(vacia.path(), QString(), GuardaEntorno::Path::solo);
        else
            poner_modo_descarga(modo);
        guardar(boton, false);
    }

    QCOMPARE(pagina.estado(), kError);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    QCOMPARE(contenido(ruta(QStringLiteral("destinos/elegida"))), QStringList());
    QCOMPARE(llamadas_de_descarga().size(), modo == "ausente" ? 0 : 1);

    // Nothing the engine left stays, but a folder.
    const QString trabajo = ruta(QStringLiteral("trabajo"));
    const QStringList quedan = contenido(trabajo);
    if (queda.isEmpty()) {
        QCOMPARE(quedan, QStringList());
    } else {
        QCOMPARE(quedan.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^dl_[0-9]+(_[0-9]+)?\\.mp3$"))
                         .match(quedan.first())
                         .hasMatch(),
                 qPrintable(quedan.first()));
        const QFileInfo info(QDir(trabajo).filePath(quedan.first()));
        if (queda == "<carpeta>")
            QVERIFY(info.isDir());
        else
            QCOMPARE(leer(info.filePath()), queda);
    }

    // The next download works.
    poner_modo_descarga("mp3");
    vaciar(trabajo);
    guardar(boton, false);
    QCOMPARE(pagina.estado(),
             kGuardado
                     + QStringLiteral(
                             "Banda Azul  Cielo Official Audio ft. Grupo Norte Orquesta Sur.mp3"));
}

// --- destinations that fail ------------------------------------------------

void PruebaHostil::destino_que_falla_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo"); // the reason's first line; %1 the folder
    const QString permiso = QStringLiteral("No hay permiso para escribir en %1.");
    QTest::newRow("sin permiso de escritura") << QStringLiteral("permisos") << permiso;
    QTest::newRow("tmpfs de solo lectura") << QStringLiteral("tmpfs_solo_lectura") << permiso;
    QTest::newRow("montaje de solo lectura") << QStringLiteral("enlace_solo_lectura") << permiso;
    QTest::newRow("sistema de archivos lleno") << QStringLiteral("lleno")
                                               << QStringLiteral("El disco de %1 está lleno.");
}

void PruebaHostil::destino_que_falla()
{
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    const QString elegida = ruta(QStringLiteral("destinos/elegida"));

    nueva_ventana();
    comprobar_busqueda_normal();
    QPushButton *boton = boton_guardar(pagina.filas(true).first());

    if (caso == QLatin1StringView("permisos")) {
        // Same file system as the working directory: the move is a rename.
        QVERIFY(QFile::setPermissions(elegida,
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::ExeOther));
        if (es_superusuario()) {
            if (!privilegios_sobre_archivos(false))
                QSKIP("running as root without the right to drop CAP_DAC_OVERRIDE: "
                      "permission bits do not bind root");
            capacidades_bajadas = true;
        }
    } else {
        // Another file system: the move is a copy.
        const bool enlace = caso == QLatin1StringView("enlace_solo_lectura");
        const Resultado<> montado = enlace
                ? montar_enlace(ruta(QStringLiteral("destinos/fuente")), elegida)
                : montar_en_memoria(elegida, "size=1m,mode=0755", true);
        if (!montado)
            QSKIP(qPrintable(QStringLiteral("no file system can be mounted here (%1)").arg(montado.motivo())));
        montados << elegida;
        if (caso != QLatin1StringView("lleno")) {
            const Resultado<> solo_lectura = volver_a_montar_solo_lectura(elegida, enlace);
            QVERIFY2(solo_lectura, qPrintable(solo_lectura.motivo()));
        }
        if (caso == QLatin1StringView("lleno"))
            QVERIFY(QFileInfo(elegida).isWritable());
    }
    if (caso != QLatin1StringView("lleno")) {
        // Really closed to this thread, and so to the download thread.
        const QString prueba = elegida + QStringLiteral("/prueba");
        Resultado<ArchivoAbierto> archivo = crear_si_nuevo(prueba, 0644);
        if (archivo) {
            (void)archivo->cerrar();
            (void)quitar_nombre(prueba);
            QSKIP("the folder stays writable here (its permission bits do not bind: root's rights, or a "
                  "system whose read-only folders take new files, as Windows')");
        }
    }

    poner_modo_descarga("grande");
    guardar(boton, false);

    QCOMPARE(pagina.estado(), kError);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    // No partial file at the destination...
    QCOMPARE(contenido(elegida), QStringList());
    QCOMPARE(contenido(ruta(QStringLiteral("destinos/fuente"))), QStringList());
    // ...and the converted file whole in the working directory.
    const QStringList quedan = contenido(ruta(QStringLiteral("trabajo")));
    QCOMPARE(quedan.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^dl_[0-9]+(_[0-9]+)?\\.mp3$"))
                     .match(quedan.first())
                     .hasMatch(),
             qPrintable(quedan.first()));
    const QByteArray convertido =
            leer(QDir(ruta(QStringLiteral("trabajo"))).filePath(quedan.first()));
    QCOMPARE(qint64(convertido.size()), kTamanoGrande);
    QCOMPARE(convertido.left(14), QByteArray("mp3 de prueba\n"));
    // The reason says why, in Spanish, then the system's own words, and
    // where the MP3 is.
    const QStringList lineas = pagina.motivo_estado().split(u'\n');
    QCOMPARE(lineas.size(), 3);
    QCOMPARE(lineas.at(0), motivo.arg(QDir::toNativeSeparators(elegida)));
    QVERIFY2(lineas.at(1).startsWith(QStringLiteral("El sistema dice: ")) && lineas.at(1).size() > 20,
             qPrintable(lineas.at(1)));
    QCOMPARE(lineas.at(2), QStringLiteral("El MP3 quedó en ")
                     + QDir::toNativeSeparators(QDir(ruta(QStringLiteral("trabajo"))).filePath(quedan.first())));
}

int main(int argc, char *argv[])
{
    // Both before any thread starts.
    g_montajes_propios = aislar_montajes();
    QByteArray errores_xvfb;
    const QByteArray pantalla = arrancar_xvfb(&g_xvfb, &errores_xvfb);
    if (!pantalla.isEmpty()) {
        qputenv("DISPLAY", pantalla);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (!errores_xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start:\n%s\n", errores_xvfb.constData());
    }
    int codigo = 0;
    {
        // A runtime folder of its own, as a desktop session would have.
        QTemporaryDir ejecucion;
        if (ejecucion.isValid() && !qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ejecucion.path()));
        QApplication app(argc, argv);
        PruebaHostil prueba;
        QTEST_SET_MAIN_SOURCE_PATH
        codigo = QTest::qExec(&prueba, argc, argv);
    }
    parar_xvfb(&g_xvfb);
    return codigo;
}

#include "test_hostil.moc"
