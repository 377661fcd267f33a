// The window's search through a real yt-dlp process: a stand-in program
// named yt-dlp is put first on PATH, writes down the arguments it got and
// answers as told (entry lines, paced like the site's results pages, a whole
// document, a refusal of the streaming options, an error), and the window
// fills its lists, pages through them and ends what a new search replaces.

#include "apoyo_ventana.h"
#include "ventana/zedozirazovevaz.h"
#include "motor/motor_propio.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// What the stand-in yt-dlp does in each mode: a streaming run (one entry a
// line) prints respuesta.jsonl as the mode says, a run of the whole document
// (-J) prints respuesta.json. The paused mode waits in a child of its own
// (pausa), so that ending the whole group can be seen. Every process of the
// stand-in leaves its id in en_curso/.
struct Modo {
    const char *nombre;
    const char *busqueda;
    const char *documento;
};
const Modo kModos[] = {
    {"lineas", "respuesta", "archivo respuesta.json"},
    {"pausada", "respuesta 0 20\npausa {pausa}\nrespuesta 20", "archivo respuesta.json"},
    {"falla", "error ERROR: [youtube] Unable to download API page\nsalir 1", "archivo respuesta.json"},
    {"rechaza_flujo",
     "error Usage: yt-dlp [OPTIONS] URL [URL...]\n"
     "error yt-dlp: error: no such option: --lazy-playlist\nsalir 2",
     "archivo respuesta.json"},
};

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
} // namespace

class PruebaBusquedaYtDlp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void programa_ausente();
    void ventana_con_el_programa_data();
    void ventana_con_el_programa();

    void primeras_filas_antes_del_final();
    void cargar_mas_sin_nueva_corrida();
    void cargar_mas_antes_de_tiempo();
    void nueva_busqueda_termina_la_anterior();

private:
    void poner_modo(const QByteArray &modo, const QByteArray &documento = QByteArray());
    QString ruta(const QString &relativa) const { return carpeta.filePath(relativa); }
    // The arguments of every run since init(), one list per run.
    QList<QStringList> llamadas() const { return falso->llamadas(); }
    // The processes of the stand-in since init(): its runs and their pauses.
    QList<qint64> en_curso() const { return falso->procesos(); }
    void nueva_ventana();

    QTemporaryDir carpeta;  // the stand-in and what it records
    std::optional<YtDlpFalso> falso;
    QTemporaryDir trabajo;  // the working directory of the runs
    std::optional<GuardaEntorno> entorno;
    std::unique_ptr<ZedozIrazoVevaz> ventana;
    PaginaVentana pagina;
};

void PruebaBusquedaYtDlp::initTestCase()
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

void PruebaBusquedaYtDlp::cleanupTestCase()
{
    entorno.reset();
}

void PruebaBusquedaYtDlp::init()
{
    QVERIFY(falso->olvidar());
    // Far longer than any wait here: a run left to finish its pause would
    // still be there when the test looks.
    QVERIFY(escribir(ruta(QStringLiteral("pausa")), "600\n"));
    poner_modo("lineas", leer(QStringLiteral(VUREZ_TEST_DATA "/respuesta_actual.json")));
}

void PruebaBusquedaYtDlp::cleanup()
{
    // The window goes first, with its runs; then nothing may be left.
    ventana.reset();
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

// The mode's scripts for both kinds of run; the pause is what the file
// "pausa" says when the mode is set.
void PruebaBusquedaYtDlp::poner_modo(const QByteArray &modo, const QByteArray &documento)
{
    QByteArray busqueda = "salir 3";
    QByteArray completo = "salir 3";
    for (const Modo &m : kModos) {
        if (modo == m.nombre) {
            busqueda = m.busqueda;
            completo = m.documento;
        }
    }
    busqueda.replace("{pausa}", leer(ruta(QStringLiteral("pausa"))).trimmed());
    QVERIFY(falso->guion(QStringLiteral("busqueda"), busqueda + '\n'));
    QVERIFY(falso->guion(QStringLiteral("documento"), completo + '\n'));
    if (!documento.isEmpty())
        QVERIFY(falso->responder(documento));
}

void PruebaBusquedaYtDlp::nueva_ventana()
{
    ventana = std::make_unique<ZedozIrazoVevaz>();
    pagina = PaginaVentana(ventana.get());
}

// No yt-dlp anywhere: the search fails at once, and the window says why.
void PruebaBusquedaYtDlp::programa_ausente()
{
    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    bool terminado = false;
    {
        const GuardaEntorno sin_ytdlp(vacia.path(), QString(), GuardaEntorno::Path::solo);
        nueva_ventana();
        pagina.buscar(QStringLiteral("Banda Azul"));
        terminado = esperar_trabajo(ventana.get());
    }

    QVERIFY(terminado);
    QCOMPARE(pagina.estado(), QStringLiteral("❌ Error"));
    QCOMPARE(pagina.motivo_estado(),
             QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni uno en el sistema."));
    QCOMPARE(llamadas(), QList<QStringList>());
}

// --- the window --------------------------------------------------------------

void PruebaBusquedaYtDlp::ventana_con_el_programa_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<int>("n_oficial");
    QTest::addColumn<int>("n_otros");
    QTest::addColumn<QString>("estado");

    const QString listos = QStringLiteral("Resultados listos.");
    const QString error = QStringLiteral("❌ Error");
    QTest::newRow("respuesta actual") << QStringLiteral("Banda Azul") << QByteArray("lineas")
                                      << "respuesta_actual.json" << 3 << 6 << listos;
    QTest::newRow("respuesta antigua") << QStringLiteral("Banda Azul") << QByteArray("lineas")
                                       << "respuesta_antigua.json" << 2 << 5 << listos;
    QTest::newRow("búsqueda como opción")
            << QStringLiteral("--exec=touch pwned") << QByteArray("lineas")
            << "respuesta_actual.json" << 0 << 6 << listos;
    QTest::newRow("documento entero") << QStringLiteral("Banda Azul") << QByteArray("rechaza_flujo")
                                      << "respuesta_actual.json" << 3 << 6 << listos;
    QTest::newRow("sale con error") << QStringLiteral("Banda Azul") << QByteArray("falla")
                                    << "respuesta_actual.json" << 0 << 0 << error;
}

void PruebaBusquedaYtDlp::ventana_con_el_programa()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, modo);
    QFETCH(QString, archivo);
    QFETCH(int, n_oficial);
    QFETCH(int, n_otros);
    QFETCH(QString, estado);
    poner_modo(modo, leer(QStringLiteral(VUREZ_TEST_DATA "/") + archivo));

    nueva_ventana();
    pagina.buscar(texto);
    QVERIFY(esperar_trabajo(ventana.get(), 60000));

    // One run per list, each with the text as the one argument after "--".
    QStringList buscadas;
    for (const QStringList &args : llamadas()) {
        QCOMPARE(args.at(args.size() - 2), QStringLiteral("--"));
        buscadas << args.last();
    }
    buscadas.removeDuplicates();
    buscadas.sort();
    QCOMPARE(buscadas, (QStringList{QStringLiteral("ytsearch40:") + texto,
                                    QStringLiteral("ytsearch40:") + texto + QStringLiteral(" official")}));

    QCOMPARE(pagina.estado(), estado);
    const bool fallo = estado != QLatin1StringView("Resultados listos.");
    for (bool oficial : {true, false}) {
        QStringList nombres;
        for (QWidget *w : hijos(pagina.lista(oficial)))
            nombres << w->objectName();
        const int n = oficial ? n_oficial : n_otros;
        QStringList esperado;
        if (!fallo) {
            for (int i = 0; i < n; ++i)
                esperado << QStringLiteral("fila");
            if (n > 0)
                esperado << QStringLiteral("boton_cargar_mas") << QStringLiteral("boton_ir_web");
            else if (oficial)
                esperado << QStringLiteral("aviso_sin_oficiales") << QStringLiteral("boton_ver_todo");
        }
        QCOMPARE(nombres, esperado);
        QCOMPARE(pagina.contador(oficial), fallo ? 0 : n);
    }
    if (!fallo && n_oficial > 0) {
        auto *primera = pagina.filas(true).first()->findChild<QLabel *>(QStringLiteral("etiqueta_fila"));
        QCOMPARE(primera->text(),
                 QStringLiteral("✅ [Banda Azul Offi] Banda Azul - Cielo (Official Audio) ft. Grupo"));
    }
}

// Paced like the site: 20 entries, a pause, 20 more. The first six rows of
// each list show during the pause.
void PruebaBusquedaYtDlp::primeras_filas_antes_del_final()
{
    poner_modo("pausada", documento_de(QStringLiteral("Banda Azul"), 40));
    nueva_ventana();
    pagina.buscar(QStringLiteral("Banda Azul"));
    for (bool oficial : {true, false})
        QTRY_COMPARE_WITH_TIMEOUT(pagina.filas(oficial).size(), 6, 20000);
    // Both runs are still in their pause: each with the pause it starts
    // once its first page is out, which on a busy machine may come after
    // the rows.
    QTRY_COMPARE_WITH_TIMEOUT(en_curso().size(), 4, 20000); // two runs, two pauses
    for (qint64 pid : en_curso())
        QVERIFY(vivo(pid));
    QCOMPARE(pagina.estado(),
             QStringLiteral("Resultados listos."));
}

// Once the runs have ended, paging to the end starts no engine run at all.
void PruebaBusquedaYtDlp::cargar_mas_sin_nueva_corrida()
{
    poner_modo("lineas", documento_de(QStringLiteral("Banda Azul"), 40));
    nueva_ventana();
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar_trabajo(ventana.get(), 60000));
    for (bool oficial : {true, false}) {
        for (int i = 0; i < 6; ++i) {
            QVERIFY(pagina.cargar_mas(oficial));
            QVERIFY(esperar_trabajo(ventana.get()));
        }
        QCOMPARE(pagina.filas(oficial).size(), 40);
    }
    QCOMPARE(llamadas().size(), 2);
    // Pages neither repeat nor skip: the rows are the answer, in order.
    QStringList etiquetas;
    for (QWidget *f : pagina.filas(false))
        etiquetas << describir(f);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(etiquetas.at(i), QStringLiteral("fila: [Banda Azul] Banda Azul %1").arg(i));
}

// A load-more press for entries the run has not given yet waits for them
// ("Buscando..."), then shows the right six.
void PruebaBusquedaYtDlp::cargar_mas_antes_de_tiempo()
{
    QVERIFY(escribir(ruta(QStringLiteral("pausa")), "1\n"));
    poner_modo("pausada", documento_de(QStringLiteral("Banda Azul"), 40));
    nueva_ventana();
    pagina.buscar(QStringLiteral("Banda Azul"));
    QTRY_COMPARE_WITH_TIMEOUT(pagina.filas(false).size(), 6, 20000);
    // Up to 18 from the first 20 entries, at once.
    for (int n = 12; n <= 18; n += 6) {
        QVERIFY(pagina.cargar_mas(false));
        QCOMPARE(pagina.filas(false).size(), n);
    }
    QVERIFY(pagina.cargar_mas(false));
    QCOMPARE(pagina.filas(false).size(), 18);
    QCOMPARE(pagina.estado(), QStringLiteral("Buscando..."));
    QTRY_COMPARE_WITH_TIMEOUT(pagina.filas(false).size(), 24, 20000);
    QCOMPARE(describir(pagina.filas(false).at(18)), QStringLiteral("fila: [Banda Azul] Banda Azul 18"));
    QCOMPARE(describir(pagina.filas(false).at(23)), QStringLiteral("fila: [Banda Azul] Banda Azul 23"));
    QVERIFY(esperar_trabajo(ventana.get(), 60000));
    QCOMPARE(llamadas().size(), 2);
}

// A new search ends the runs of the one before, with everything they
// started; nothing of them reaches the lists.
void PruebaBusquedaYtDlp::nueva_busqueda_termina_la_anterior()
{
    poner_modo("pausada", documento_de(QStringLiteral("Primera"), 40));
    nueva_ventana();
    pagina.buscar(QStringLiteral("Primera"));
    QTRY_COMPARE_WITH_TIMEOUT(en_curso().size(), 4, 20000); // two runs, two sleeps
    const QList<qint64> viejos = en_curso();

    poner_modo("lineas", documento_de(QStringLiteral("Segunda"), 40));
    pagina.buscar(QStringLiteral("Segunda"));
    for (qint64 pid : viejos)
        QTRY_VERIFY2_WITH_TIMEOUT(!vivo(pid), qPrintable(QStringLiteral("run %1 of the first search ended").arg(pid)),
                                  60000);
    QVERIFY(esperar_trabajo(ventana.get(), 60000));
    for (bool oficial : {true, false}) {
        const QStringList c = pagina.contenido(oficial);
        QCOMPARE(c.filter(QStringLiteral("Primera")), QStringList());
        QCOMPARE(c.filter(QStringLiteral("Segunda")).size(), 6);
    }
}

QTEST_MAIN(PruebaBusquedaYtDlp)
#include "test_busqueda_ytdlp.moc"
