// The engine's search through a real yt-dlp process. A stand-in program
// named yt-dlp is put first on PATH: it writes down the arguments it got and
// answers as told (entry lines, a whole document, a refusal of the streaming
// options, garbage, an error, a crash), so the search operation is tried
// against every kind of outcome without reaching the network. The window's
// search through the same stand-in is ventana/test_busqueda_ytdlp.cpp.

#include "apoyo.h"
#include "motor/motor.h"
#include "motor/motor_propio.h"
#include "motor/motor_ytdlp.h"
#include "motor/proceso.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(FinProceso)

namespace {

// What the stand-in yt-dlp does in each mode: a streaming run (one entry a
// line) prints respuesta.jsonl as the mode says, a run of the whole document
// (-J) prints respuesta.json. Every process of the stand-in leaves its id in
// en_curso/.
struct Modo {
    const char *nombre;
    const char *busqueda;
    const char *documento;
};
const Modo kModos[] = {
    {"lineas", "respuesta", "archivo respuesta.json"},
    {"muere_tras_10", "respuesta 0 10\nsenal KILL", "archivo respuesta.json"},
    {"sale_2_tras_10", "respuesta 0 10\nerror ERROR: interrupted\nsalir 2", "archivo respuesta.json"},
    {"basura", "respuesta 0 3\nsalida ERROR no es json {\nrespuesta 3", "archivo respuesta.json"},
    {"falla", "error ERROR: [youtube] Unable to download API page\nsalir 1", "archivo respuesta.json"},
    {"nada", "", "archivo respuesta.json"},
    {"grande", "repetir - 20000000 {\"title\": \"relleno relleno relleno relleno\"}\\n", "archivo respuesta.json"},
    {"muere", "senal KILL", "archivo respuesta.json"},
    // Qt gives a signal's number as the exit code: SIGINT's is the usage
    // error's 2.
    {"muere_por_sigint", "senal INT", "archivo respuesta.json"},
    {"rechaza_flujo",
     "error Usage: yt-dlp [OPTIONS] URL [URL...]\n"
     "error yt-dlp: error: no such option: --lazy-playlist\nsalir 2",
     "archivo respuesta.json"},
    {"rechaza_y_falla",
     "error Usage: yt-dlp [OPTIONS] URL [URL...]\n"
     "error yt-dlp: error: no such option: --lazy-playlist\nsalir 2",
     "error ERROR: Unable to extract\nsalir 1"},
};

QStringList titulos(const QVector<EntradaResultado> &entries)
{
    QStringList l;
    for (const EntradaResultado &e : entries)
        l << e.title.value_or(QString());
    return l;
}

// The titles of a document's entries, in order, as the JSON says them.
QStringList titulos_del_documento(const QByteArray &documento)
{
    QStringList l;
    const QJsonArray entries = QJsonDocument::fromJson(documento).object().value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &e : entries)
        l << e.toObject().value(QStringLiteral("title")).toString();
    return l;
}

// `n` entries of the channel `canal`, titled "<canal> <i>", as a document.
QByteArray documento_de(const QString &canal, int n)
{
    QJsonArray entries;
    for (int i = 0; i < n; ++i)
        entries.append(QJsonObject{
                {QStringLiteral("_type"), QStringLiteral("url")},
                {QStringLiteral("title"), QStringLiteral("%1 %2").arg(canal).arg(i)},
                {QStringLiteral("uploader"), canal},
                {QStringLiteral("channel_is_verified"), true},
                {QStringLiteral("url"), QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Compact);
}
// What a search run gave: its entries, how it ended, why.
struct Corrida {
    QVector<EntradaResultado> entradas;
    bool terminada = false;
    bool bien = false;
    QString motivo;
};

Corrida correr(const QString &cadena)
{
    Corrida c;
    QObject dueno;
    OperacionBusqueda *b = motor_ytdlp()->buscar(cadena, &dueno);
    QObject::connect(b, &OperacionBusqueda::entrada, &dueno,
                     [&c](const EntradaResultado &e) { c.entradas << e; });
    QObject::connect(b, &OperacionBusqueda::terminada, &dueno, [&c](bool bien, const QString &motivo) {
        c.terminada = true;
        c.bien = bien;
        c.motivo = motivo;
    });
    b->empezar();
    const QDeadlineTimer plazo(60000);
    while (!c.terminada && !plazo.hasExpired())
        QTest::qWait(5);
    return c;
}

} // namespace

class PruebaProcesoBusqueda : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void argumentos_exactos_data();
    void argumentos_exactos();
    void respuestas_del_programa_data();
    void respuestas_del_programa();
    void programa_ausente();
    void lineas_dentro_del_limite_data();
    void finales_de_linea_data();
    void finales_de_linea();
    void lineas_dentro_del_limite();

private:
    void poner_modo(const QByteArray &modo, const QByteArray &documento = QByteArray());
    QString ruta(const QString &relativa) const { return carpeta.filePath(relativa); }
    // The arguments of every run since init(), one list per run.
    QList<QStringList> llamadas() const { return falso->llamadas(); }
    // The processes of the stand-in since init(): its runs and their pauses.
    QList<qint64> en_curso() const { return falso->procesos(); }

    QTemporaryDir carpeta;  // the stand-in and what it records
    std::optional<YtDlpFalso> falso;
    QTemporaryDir trabajo;  // the working directory of the runs
    std::optional<GuardaEntorno> entorno;
};

void PruebaProcesoBusqueda::initTestCase()
{
    QVERIFY(carpeta.isValid());
    QVERIFY(trabajo.isValid());
    falso.emplace(carpeta.path());
    QVERIFY(falso->valido());
    entorno.emplace(carpeta.path(), trabajo.path());
    QVERIFY(entorno->valido());
    // A yt-dlp next to this test program would win over PATH.
    QCOMPARE(elegir_ytdlp().ytdlp, falso->programa());
}

void PruebaProcesoBusqueda::cleanupTestCase()
{
    entorno.reset();
}

void PruebaProcesoBusqueda::init()
{
    QVERIFY(falso->olvidar());
    poner_modo("lineas", leer(QStringLiteral(VUREZ_TEST_DATA "/respuesta_actual.json")));
}

void PruebaProcesoBusqueda::cleanup()
{
    // Nothing of the runs may be left.
    auto vivos = [this] {
        QStringList r;
        for (qint64 pid : en_curso()) {
            if (vivo(pid))
                r << QString::number(pid);
        }
        return r;
    };
    QTRY_COMPARE_WITH_TIMEOUT(vivos(), QStringList(), 60000);
    // Nothing the search text said was ever run.
    for (const QString &dir : {carpeta.path(), trabajo.path()}) {
        QCOMPARE(QDir(dir).entryList(QStringList{QStringLiteral("pwned*")},
                                     QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
}

// The mode's scripts for both kinds of run.
void PruebaProcesoBusqueda::poner_modo(const QByteArray &modo, const QByteArray &documento)
{
    QByteArray busqueda = "salir 3";
    QByteArray completo = "salir 3";
    for (const Modo &m : kModos) {
        if (modo == m.nombre) {
            busqueda = m.busqueda;
            completo = m.documento;
        }
    }
    QVERIFY(falso->guion(QStringLiteral("busqueda"), busqueda + '\n'));
    QVERIFY(falso->guion(QStringLiteral("documento"), completo + '\n'));
    if (!documento.isEmpty())
        QVERIFY(falso->responder(documento));
}

void PruebaProcesoBusqueda::argumentos_exactos_data()
{
    QTest::addColumn<QString>("busqueda");

    QTest::newRow("corriente") << QStringLiteral("ytsearch40:Banda Azul");
    QTest::newRow("oficial") << QStringLiteral("ytsearch40:Banda Azul official");
    QTest::newRow("opción en la búsqueda") << QStringLiteral("ytsearch40:--exec=touch pwned");
    QTest::newRow("empieza como opción") << QStringLiteral("--exec=touch pwned");
    QTest::newRow("salida como opción") << QStringLiteral("-o/tmp/x");
    QTest::newRow("órdenes de shell")
            << QStringLiteral("ytsearch40:$(touch pwned1); `touch pwned2` | tee pwned3 & "
                              "echo > pwned4 'x' \"y\" \\");
    QTest::newRow("acentos y emoji") << QStringLiteral("ytsearch40:canción 🎵 Ñandú");
    QTest::newRow("blancos a los lados") << QStringLiteral("ytsearch40:  Sol  ");
    QTest::newRow("salto de línea") << QStringLiteral("ytsearch40:uno\ndos");
}

// Whatever the text says, it reaches yt-dlp untouched, as the one argument
// after "--" and the last one, and nothing before it depends on it: the
// options are those of a plain search, among them the ones that keep a
// config file from adding any (--ignore-config), read no video's own page
// (--flat-playlist) and give one JSON object a line as each page of results
// arrives (--lazy-playlist, -j).
void PruebaProcesoBusqueda::argumentos_exactos()
{
    QFETCH(QString, busqueda);
    QVERIFY(correr(QStringLiteral("ytsearch40:Sol")).bien);
    QVERIFY(correr(busqueda).bien);
    const QList<QStringList> l = llamadas();
    QCOMPARE(l.size(), 2);
    const QStringList &llana = l.at(0);
    const QStringList &args = l.at(1);
    const QString dichos = args.join(QLatin1Char(' '));

    QCOMPARE(args.last(), busqueda);
    QVERIFY2(args.indexOf(QStringLiteral("--")) == args.size() - 2, qPrintable(dichos));
    const QStringList opciones = args.mid(0, args.size() - 2);
    QCOMPARE(opciones, llana.mid(0, llana.size() - 2));
    for (const char *opcion : {"--ignore-config", "--flat-playlist", "--lazy-playlist", "-j"})
        QVERIFY2(opciones.contains(QLatin1StringView(opcion)), qPrintable(QString::fromLatin1(opcion) + QStringLiteral(": ") + dichos));
}

void PruebaProcesoBusqueda::respuestas_del_programa_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<QByteArray>("documento");
    QTest::addColumn<int>("entradas");    // how many it hands over
    QTest::addColumn<bool>("bien");
    QTest::addColumn<QString>("motivo");  // part of the reason of a failure
    QTest::addColumn<int>("corridas");

    const QByteArray actual = leer(QStringLiteral(VUREZ_TEST_DATA "/respuesta_actual.json"));
    const QByteArray antigua = leer(QStringLiteral(VUREZ_TEST_DATA "/respuesta_antigua.json"));
    const QByteArray cuarenta = documento_de(QStringLiteral("Banda Azul"), 40);
    QTest::newRow("líneas de hoy") << QByteArray("lineas") << actual << 8 << true << QString() << 1;
    QTest::newRow("líneas de 2023") << QByteArray("lineas") << antigua << 5 << true << QString() << 1;
    QTest::newRow("cuarenta") << QByteArray("lineas") << cuarenta << 40 << true << QString() << 1;
    QTest::newRow("basura en una línea") << QByteArray("basura") << cuarenta << 40 << true << QString() << 1;
    QTest::newRow("sin resultados") << QByteArray("nada") << actual << 0 << true << QString() << 1;
    QTest::newRow("se cae tras diez") << QByteArray("muere_tras_10") << cuarenta << 10 << false
                                      << QStringLiteral("El motor falló.\nyt-dlp se cortó sin decir por qué.") << 1;
    // Exit code 2 after entries is a failure of that run, not a refusal of
    // the streaming options: the entries stay, and no second run starts.
    QTest::newRow("sale con 2 tras diez") << QByteArray("sale_2_tras_10") << cuarenta << 10 << false
                                          << QStringLiteral("yt-dlp: interrupted") << 1;
    QTest::newRow("error del sitio") << QByteArray("falla") << actual << 0 << false
                                     << QStringLiteral("yt-dlp: [youtube] Unable to download API page") << 1;
    QTest::newRow("se cae") << QByteArray("muere") << actual << 0 << false << QString() << 1;
    // Ended by signal 2, which is no usage error: no second run.
    QTest::newRow("se cae por SIGINT") << QByteArray("muere_por_sigint") << actual << 0 << false
                                       << QStringLiteral("yt-dlp se cortó sin decir por qué.") << 1;
    // Lines past the 40th are not read; past 16 MB the run fails.
    QTest::newRow("demasiado grande") << QByteArray("grande") << actual << 40 << false
                                      << QStringLiteral("demasiado grande") << 1;
    // An engine that refuses --lazy-playlist answers the whole document.
    QTest::newRow("rechaza el flujo") << QByteArray("rechaza_flujo") << cuarenta << 40 << true << QString() << 2;
    QTest::newRow("rechaza el flujo y falla") << QByteArray("rechaza_y_falla") << cuarenta << 0 << false
                                              << QStringLiteral("El motor ya no sabe leer este vídeo: hace falta actualizarlo.\n"
                                                                 "yt-dlp: Unable to extract") << 2;
}

void PruebaProcesoBusqueda::respuestas_del_programa()
{
    QFETCH(QByteArray, modo);
    QFETCH(QByteArray, documento);
    QFETCH(int, entradas);
    QFETCH(bool, bien);
    QFETCH(QString, motivo);
    QFETCH(int, corridas);
    poner_modo(modo, documento);

    const Corrida c = correr(QStringLiteral("ytsearch40:Banda Azul"));
    QCOMPARE(c.bien, bien);
    QCOMPARE(c.entradas.size(), entradas);
    if (bien && entradas > 0) {
        // Every entry of the answer, in its order.
        QCOMPARE(titulos(c.entradas), titulos_del_documento(documento));
        QVERIFY(c.motivo.isEmpty());
    } else if (!bien) {
        QVERIFY2(c.motivo.contains(motivo), qPrintable(c.motivo));
    }
    const QList<QStringList> l = llamadas();
    QCOMPARE(l.size(), corridas);
    if (corridas == 2)
        QVERIFY(l.at(0).contains(QStringLiteral("--lazy-playlist")) != l.at(1).contains(QStringLiteral("--lazy-playlist")));
}

void PruebaProcesoBusqueda::programa_ausente()
{
    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    QString programa;
    Corrida c;
    {
        const GuardaEntorno sin_ytdlp(vacia.path(), QString(), GuardaEntorno::Path::solo);
        programa = elegir_ytdlp().ytdlp;
        c = correr(QStringLiteral("ytsearch40:Banda Azul"));
    }

    QCOMPARE(programa, QString());
    QVERIFY(c.terminada);
    QVERIFY(!c.bien);
    QVERIFY2(c.motivo.contains(QStringLiteral("No se encontró yt-dlp")), qPrintable(c.motivo));
    QCOMPARE(llamadas(), QList<QStringList>());
}

void PruebaProcesoBusqueda::lineas_dentro_del_limite_data()
{
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<int>("lineas"); // read before the end
    QTest::addColumn<FinProceso>("fin");

    // Three lines of 40 bytes, which reach the process in one read.
    QTest::newRow("todas dentro") << qint64(120) << 3 << FinProceso::bien;
    QTest::newRow("la tercera pasa") << qint64(100) << 2 << FinProceso::demasiada_salida;
    QTest::newRow("la primera pasa") << qint64(39) << 0 << FinProceso::demasiada_salida;
}

void PruebaProcesoBusqueda::lineas_dentro_del_limite()
{
    QFETCH(qint64, limite);
    QFETCH(int, lineas);
    QFETCH(FinProceso, fin);

    const QByteArray linea(39, 'x');
    QVERIFY(falso->guion(QStringLiteral("descarga"),
                         "salida " + linea + "\nsalida " + linea + "\nsalida " + linea
                                 + "\nescribir {carpeta}/escrito\n"));
    ProgramaMotor programa;
    programa.programa = falso->programa();
    ProcesoMotor proceso;
    proceso.limitar_salida(limite);
    QList<QByteArray> leidas;
    bool acabado = false;
    QObject::connect(&proceso, &ProcesoMotor::linea, [&leidas](const QByteArray &l) { leidas << l; });
    QObject::connect(&proceso, &ProcesoMotor::terminado, [&acabado] { acabado = true; });
    proceso.empezar(programa, {QStringLiteral("--"), QStringLiteral("https://ejemplo.invalid/v")});
    // The whole output waits in the pipe before the event loop reads it.
    const QString escrito = ruta(QStringLiteral("escrito"));
    const QDeadlineTimer plazo(60000);
    while (!QFile::exists(escrito) && !plazo.hasExpired())
        QThread::msleep(5);
    QVERIFY2(QFile::exists(escrito), "the stand-in to write its output");
    QTRY_VERIFY2_WITH_TIMEOUT(acabado, "the run to end", 60000);
    QCOMPARE(proceso.fin(), fin);
    QCOMPARE(leidas, QList<QByteArray>(lineas, linea));
    QVERIFY(QFile::remove(escrito));
}

void PruebaProcesoBusqueda::finales_de_linea_data()
{
    QTest::addColumn<QList<QByteArray>>("trozos"); // written in turn, a pause between
    QTest::addColumn<QList<QByteArray>>("esperadas");

    QTest::newRow("LF") << QList<QByteArray>{"uno\ndos\n"} << QList<QByteArray>{"uno", "dos"};
    // A Windows program's "\r\n" ends a line; a "\r" elsewhere is the line's.
    QTest::newRow("CRLF") << QList<QByteArray>{"uno\r\ndos\n\r\nx\ry\n"}
                          << QList<QByteArray>{"uno", "dos", "", "x\ry"};
    QTest::newRow("CRLF partido entre lecturas") << QList<QByteArray>{"uno\r", "\ndos\r\n"}
                                                 << QList<QByteArray>{"uno", "dos"};
    QTest::newRow("la última sin fin") << QList<QByteArray>{"uno\r\nfin"} << QList<QByteArray>{"uno", "fin"};
}

// The lines a program writes, as the engine reads them, whichever way the
// program ends them.
void PruebaProcesoBusqueda::finales_de_linea()
{
    QFETCH(QList<QByteArray>, trozos);
    QFETCH(QList<QByteArray>, esperadas);

    QByteArray guion;
    for (qsizetype i = 0; i < trozos.size(); ++i) {
        const QString nombre = QStringLiteral("trozo%1").arg(i);
        QFile f(falso->ruta(nombre));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(trozos.at(i)) == trozos.at(i).size());
        guion += (i ? "esperar 0.3\n" : "") + QByteArray("archivo ") + nombre.toUtf8() + '\n';
    }
    QVERIFY(falso->guion(QStringLiteral("descarga"), guion));
    ProgramaMotor programa;
    programa.programa = falso->programa();
    ProcesoMotor proceso;
    QList<QByteArray> leidas;
    bool acabado = false;
    QObject::connect(&proceso, &ProcesoMotor::linea, [&leidas](const QByteArray &l) { leidas << l; });
    QObject::connect(&proceso, &ProcesoMotor::terminado, [&acabado] { acabado = true; });
    proceso.empezar(programa, {QStringLiteral("--"), QStringLiteral("https://ejemplo.invalid/v")});
    QTRY_VERIFY2_WITH_TIMEOUT(acabado, "the run to end", 60000);
    QCOMPARE(proceso.fin(), FinProceso::bien);
    QCOMPARE(leidas, esperadas);
}

QTEST_MAIN(PruebaProcesoBusqueda)
#include "test_proceso_busqueda.moc"
