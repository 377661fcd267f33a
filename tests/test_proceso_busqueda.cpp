// The search through a real yt-dlp process. A stand-in program named yt-dlp
// is put first on PATH: it writes down the arguments it got and answers as
// told (a stored answer, a non-zero exit, garbage, nothing, a crash), so the
// engine and the window are tried against every kind of outcome without
// reaching the network.

#include "apoyo.h"
#include "app/segundo_plano.h"
#include "app/zedozirazovevaz.h"
#include "engine/motor.h"
#include "engine/proceso.h"
#include "engine/respuesta.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes each argument followed by a NUL, so that blanks, quotes and line
// breaks inside one argument stay visible, one file per run.
const char kGuion[] = R"(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/llamadas/$$"
modo=$(cat "$dir/modo")
case "$modo" in
  respuesta) cat "$dir/respuesta.json" ;;
  falla) cat "$dir/respuesta.json"; exit 1 ;;
  basura) printf 'ERROR: [youtube] Unable to download API page\n' ;;
  nada) ;;
  sin_entries) printf '{"id": "x", "title": "x", "_type": "playlist"}\n' ;;
  cortada) head -c 700 "$dir/respuesta.json" ;;
  muere) kill -KILL $$ ;;
  *) exit 3 ;;
esac
)";

// The list is compared whole and in order, so an extra, missing or moved option fails a test. The
// "--" ends the options: whatever follows it is read as the search, even when it starts with a
// dash.
QStringList argumentos_esperados(const QString &busqueda)
{
    return {QStringLiteral("--ignore-config"), QStringLiteral("--flat-playlist"),
            QStringLiteral("-J"),              QStringLiteral("--no-warnings"),
            QStringLiteral("-q"),              QStringLiteral("--"),
            busqueda};
}

QStringList titulos(const QVector<EntradaResultado> &entries)
{
    QStringList l;
    for (const EntradaResultado &e : entries)
        l << e.title.value_or(QString());
    return l;
}

// Processes this one has started and not yet waited for.
QStringList procesos_hijos()
{
    QStringList hijos;
    // Linux lists children under the thread that created them, so each thread's folder is read;
    // looking at the main thread alone would miss a process started by a background one. Where
    // /proc does not exist the list comes out empty.
    const QDir tareas(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tareas.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray lista = leer(tareas.filePath(tid + QStringLiteral("/children")));
        // The pids are separated by blanks, with one after the last: "12 34 " splits into "12",
        // "34" and an empty piece, which the check below drops.
        for (const QByteArray &pid : lista.split(' ')) {
            if (!pid.trimmed().isEmpty())
                hijos << QString::fromLatin1(pid.trimmed());
        }
    }
    return hijos;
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
    void ventana_con_el_programa_data();
    void ventana_con_el_programa();

private:
    // Without archivo the stored answer stays as the last call left it. A failed check inside
    // returns from this helper alone; the test that called it goes on.
    void poner_modo(const QByteArray &modo, const QString &archivo = QString());
    // The arguments of every run since init(), one list per run.
    QList<QStringList> llamadas() const;

    QTemporaryDir carpeta;  // the stand-in and what it records
    QTemporaryDir trabajo;  // the working directory of the runs
    QByteArray path_original;
    QString directorio_original;
};

void PruebaProcesoBusqueda::initTestCase()
{
    QVERIFY(carpeta.isValid());
    QVERIFY(trabajo.isValid());
    QVERIFY(QDir(carpeta.path()).mkdir(QStringLiteral("llamadas")));
    const QString guion = carpeta.filePath(QStringLiteral("yt-dlp"));
    QFile f(guion);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kGuion);
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    path_original = qgetenv("PATH");
    // The old PATH stays behind the new folder because the script itself needs cat, head and
    // dirname from the system.
    qputenv("PATH", QFile::encodeName(carpeta.path()) + ':' + path_original);
    directorio_original = QDir::currentPath();
    // If a search text were ever executed, a relative name in it such as pwned would be created
    // here, which is where cleanup() looks.
    QVERIFY(QDir::setCurrent(trabajo.path()));

    // A yt-dlp next to this test program would win over PATH.
    QCOMPARE(elegir_ytdlp().ytdlp, guion);
}

void PruebaProcesoBusqueda::cleanupTestCase()
{
    qputenv("PATH", path_original);
    QDir::setCurrent(directorio_original);
}

void PruebaProcesoBusqueda::init()
{
    QDir llamadas_dir(carpeta.filePath(QStringLiteral("llamadas")));
    for (const QString &nombre : llamadas_dir.entryList(QDir::Files))
        QVERIFY(llamadas_dir.remove(nombre));
    poner_modo("respuesta", QStringLiteral("respuesta_actual.json"));
}

void PruebaProcesoBusqueda::cleanup()
{
    // Background work must end first: a search still running would show up as a child process
    // below and could still write files after the check.
    QVERIFY(esperar_segundo_plano(60000));
    // Nothing the search text said was ever run.
    for (const QString &dir : {carpeta.path(), trabajo.path()}) {
        QCOMPARE(QDir(dir).entryList(QStringList{QStringLiteral("pwned*")},
                                     QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
    QCOMPARE(procesos_hijos(), QStringList());
}

void PruebaProcesoBusqueda::poner_modo(const QByteArray &modo, const QString &archivo)
{
    QFile f(carpeta.filePath(QStringLiteral("modo")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(modo + '\n');
    f.close();
    if (!archivo.isEmpty()) {
        const QString destino = carpeta.filePath(QStringLiteral("respuesta.json"));
        // QFile::copy() does not overwrite, so the previous answer has to go first; init() has
        // already put one there by the time a test asks for another.
        QFile::remove(destino);
        QVERIFY(QFile::copy(QStringLiteral(VUREZ_TEST_DATA "/") + archivo, destino));
    }
}

QList<QStringList> PruebaProcesoBusqueda::llamadas() const
{
    return leer_argumentos(carpeta.filePath(QStringLiteral("llamadas")));
}

void PruebaProcesoBusqueda::argumentos_exactos_data()
{
    QTest::addColumn<QString>("busqueda");

    QTest::newRow("corriente") << QStringLiteral("ytsearch40:Banda Azul");
    QTest::newRow("oficial") << QStringLiteral("ytsearch40:Banda Azul official");
    QTest::newRow("opción en la búsqueda") << QStringLiteral("ytsearch40:--exec=touch pwned");
    QTest::newRow("empieza como opción") << QStringLiteral("--exec=touch pwned");
    QTest::newRow("salida como opción") << QStringLiteral("-o/tmp/x");
    // Run by a shell, this text would create pwned1 by substitution, pwned2 by backquotes, pwned3
    // through the pipe to tee and pwned4 by redirection. The pattern pwned* in cleanup() matches
    // all four.
    QTest::newRow("órdenes de shell")
            << QStringLiteral("ytsearch40:$(touch pwned1); `touch pwned2` | tee pwned3 & "
                              "echo > pwned4 'x' \"y\" \\");
    QTest::newRow("acentos y emoji") << QStringLiteral("ytsearch40:canción 🎵 Ñandú");
    QTest::newRow("blancos a los lados") << QStringLiteral("ytsearch40:  Sol  ");
    QTest::newRow("salto de línea") << QStringLiteral("ytsearch40:uno\ndos");
}

void PruebaProcesoBusqueda::argumentos_exactos()
{
    QFETCH(QString, busqueda);
    const auto entries = fabrica_ytdlp()()->buscar(busqueda);
    QVERIFY(entries);
    // One list means one run: a retry or a second call would add another and fail.
    QCOMPARE(llamadas(), QList<QStringList>{argumentos_esperados(busqueda)});
}

void PruebaProcesoBusqueda::respuestas_del_programa_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<bool>("valida");

    QTest::newRow("respuesta actual") << QByteArray("respuesta") << "respuesta_actual.json" << true;
    QTest::newRow("respuesta antigua") << QByteArray("respuesta") << "respuesta_antigua.json"
                                       << true;
    // The full, readable answer is printed before the exit with 1, so only the exit status can
    // tell the engine that the search failed.
    QTest::newRow("sale con error") << QByteArray("falla") << "respuesta_actual.json" << false;
    QTest::newRow("basura") << QByteArray("basura") << QString() << false;
    QTest::newRow("nada") << QByteArray("nada") << QString() << false;
    // This is well-formed JSON that lacks the entries list; it must count as a failure and not as
    // a search with no results.
    QTest::newRow("sin entries") << QByteArray("sin_entries") << QString() << false;
    // At most the first 700 bytes are printed and the script still exits with 0, so the failure
    // has to be noticed while reading the JSON.
    QTest::newRow("cortada") << QByteArray("cortada") << "respuesta_actual.json" << false;
    QTest::newRow("muere") << QByteArray("muere") << QString() << false;
}

void PruebaProcesoBusqueda::respuestas_del_programa()
{
    QFETCH(QByteArray, modo);
    QFETCH(QString, archivo);
    QFETCH(bool, valida);
    poner_modo(modo, archivo);

    std::unique_ptr<Motor> motor = fabrica_ytdlp()();
    const auto entries = motor->buscar(QStringLiteral("ytsearch40:Banda Azul"));
    QCOMPARE(bool(entries), valida);
    if (valida) {
        // The same stored file is read directly, so the titles that came through the process are
        // checked against the parser's own result and not against a list written by hand.
        const auto esperadas = leer_respuesta(leer(QStringLiteral(VUREZ_TEST_DATA "/") + archivo));
        QVERIFY(esperadas);
        QCOMPARE(titulos(*entries), titulos(*esperadas));
        // Two empty lists would compare equal above, so this keeps the check from passing on
        // nothing.
        QVERIFY(!entries->isEmpty());
    }
    QCOMPARE(llamadas().size(), 1);
}

void PruebaProcesoBusqueda::programa_ausente()
{
    QTemporaryDir vacia;
    QVERIFY(vacia.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(vacia.path()));
    const QString programa = elegir_ytdlp().ytdlp;
    const auto entries = fabrica_ytdlp()()->buscar(QStringLiteral("ytsearch40:Banda Azul"));

    // Through the window too: the batch fails.
    ZedozIrazoVevaz ventana;
    ventana.findChild<QLineEdit *>(QStringLiteral("entry"))->setText(QStringLiteral("Banda Azul"));
    ventana.findChild<QPushButton *>(QStringLiteral("boton_buscar"))->click();
    const bool terminado = esperar_segundo_plano(60000);
    qputenv("PATH", path);

    QCOMPARE(programa, QString());
    QVERIFY(!entries);
    QVERIFY(terminado);
    QCOMPARE(ventana.findChild<QLabel *>(QStringLiteral("status"))->text(),
             QStringLiteral("❌ Error"));
    QCOMPARE(llamadas(), QList<QStringList>());
}

void PruebaProcesoBusqueda::ventana_con_el_programa_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<int>("n_oficial");
    QTest::addColumn<int>("n_otros");
    QTest::addColumn<QString>("estado");

    const QString listos = QStringLiteral("Resultados listos.");
    const QString error = QStringLiteral("❌ Error");
    // The same answer file gives 3 official and 6 other rows here but 0 and 6 for the --exec text
    // below, so the split depends on what was searched.
    QTest::newRow("respuesta actual") << QStringLiteral("Banda Azul") << QByteArray("respuesta")
                                      << "respuesta_actual.json" << 3 << 6 << listos;
    QTest::newRow("respuesta antigua") << QStringLiteral("Banda Azul") << QByteArray("respuesta")
                                       << "respuesta_antigua.json" << 2 << 5 << listos;
    QTest::newRow("búsqueda como opción")
            << QStringLiteral("--exec=touch pwned") << QByteArray("respuesta")
            << "respuesta_actual.json" << 0 << 6 << listos;
    QTest::newRow("sale con error") << QStringLiteral("Banda Azul") << QByteArray("falla")
                                    << "respuesta_actual.json" << 0 << 0 << error;
    QTest::newRow("basura") << QStringLiteral("Banda Azul") << QByteArray("basura") << QString()
                            << 0 << 0 << error;
}

void PruebaProcesoBusqueda::ventana_con_el_programa()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, modo);
    QFETCH(QString, archivo);
    QFETCH(int, n_oficial);
    QFETCH(int, n_otros);
    QFETCH(QString, estado);
    poner_modo(modo, archivo);

    ZedozIrazoVevaz ventana;
    ventana.findChild<QLineEdit *>(QStringLiteral("entry"))->setText(texto);
    ventana.findChild<QPushButton *>(QStringLiteral("boton_buscar"))->click();
    QVERIFY(esperar_segundo_plano(60000));

    // Two runs, each with the text as the one argument after "--".
    QList<QStringList> esperadas{
            argumentos_esperados(QStringLiteral("ytsearch40:") + texto),
            argumentos_esperados(QStringLiteral("ytsearch40:") + texto + QStringLiteral(" official"))};
    QList<QStringList> recibidas = llamadas();
    // The two runs may be recorded in either order, so both lists are sorted before they are
    // compared.
    std::sort(recibidas.begin(), recibidas.end());
    std::sort(esperadas.begin(), esperadas.end());
    QCOMPARE(recibidas, esperadas);

    QCOMPARE(ventana.findChild<QLabel *>(QStringLiteral("status"))->text(), estado);
    const bool fallo = estado != QLatin1StringView("Resultados listos.");
    for (bool oficial : {true, false}) {
        auto *lista = ventana.findChild<QScrollArea *>(oficial ? QStringLiteral("scroll_oficial")
                                                                : QStringLiteral("scroll_no_oficial"));
        QStringList nombres;
        QLayout *pila = lista->widget()->layout();
        for (int i = 0; i < pila->count(); ++i) {
            // isHidden() looks at the widget's own state, while isVisible() would also be false
            // for a widget whose parent is not shown.
            if (!pila->itemAt(i)->widget()->isHidden())
                nombres << pila->itemAt(i)->widget()->objectName();
        }
        const int n = oficial ? n_oficial : n_otros;
        QStringList esperado;
        // With 3 rows the list is fila three times, then boton_cargar_mas and boton_ir_web. With
        // none, the official side shows its notice and boton_ver_todo. After a failure both sides
        // must be empty.
        if (!fallo) {
            for (int i = 0; i < n; ++i)
                esperado << QStringLiteral("fila");
            if (n > 0)
                esperado << QStringLiteral("boton_cargar_mas") << QStringLiteral("boton_ir_web");
            else if (oficial)
                esperado << QStringLiteral("aviso_sin_oficiales") << QStringLiteral("boton_ver_todo");
        }
        QCOMPARE(nombres, esperado);
        QCOMPARE(oficial ? ventana.cantidad_oficial() : ventana.cantidad_no_oficial(),
                 fallo ? 0 : n);
    }
    // Without official rows findChild() would return null and the text() call below would crash.
    if (!fallo && n_oficial > 0) {
        auto *primera = ventana.findChild<QScrollArea *>(QStringLiteral("scroll_oficial"))
                                ->widget()
                                ->findChild<QLabel *>(QStringLiteral("etiqueta_fila"));
        QCOMPARE(primera->text(),
                 QStringLiteral("✅ [Banda Azul Offi] Banda Azul - Cielo (Official Audio) ft. Grupo"));
    }
}

QTEST_MAIN(PruebaProcesoBusqueda)
#include "test_proceso_busqueda.moc"
