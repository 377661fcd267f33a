// The application's own engine: fetching, verifying and updating yt-dlp and
// Deno from a local server that imitates the site's release layout, which
// yt-dlp each run uses and with what, the switch for the daily check, and
// the signing key shipped with the application.
//
// The releases are fixtures (tests/data/motor, see its README): stand-in
// yt-dlp zipimport files signed by a test key of our own, never yt-dlp's,
// and zips holding a stand-in deno.

#include "apoyo.h"
#include "engine/actualizador.h"
#include "engine/motor_propio.h"
#include "engine/proceso.h"
#include "servidor_local.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// VUREZ_TEST_DATA has to be a string literal set by the build: the compiler joins it with "/motor"
// before QStringLiteral sees it.
const QString kDatos = QStringLiteral(VUREZ_TEST_DATA "/motor");
// Built from kDatos, so it must stay below it: globals in one source file are initialised in the
// order they are written.
const QString kLlaveroPrueba = kDatos + QStringLiteral("/clave_prueba.gpg");
// Used both in the download path and inside the .sha256sum text, and it has to agree with the
// architecture that opciones() sets.
const QString kAsset = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");

// Reads one fixture by its path under kDatos. An empty file counts as missing and ends the whole
// run, because an empty body served by sitio() would make later tests fail for the wrong reason.
QByteArray datos_de(const QString &relativa)
{
    const QByteArray d = leer(kDatos + QLatin1Char('/') + relativa);
    if (d.isEmpty())
        qFatal("missing fixture %s", qPrintable(relativa));
    return d;
}

// How the imitated site differs from a sound one.
enum class Falla {
    // Also used when the site itself is sound and the release it offers is what must be refused.
    ninguna,
    firma_alterada,   // SHA2-256SUMS.sig with one byte changed
    sin_firma,        // no SHA2-256SUMS.sig at all
    ytdlp_alterado,   // yt-dlp not the file its sum was made for
    ytdlp_cortado,    // the yt-dlp download drops half way
    deno_alterado,    // the Deno zip not the one its .sha256sum names
    deno_cortado,     // the Deno download drops half way
};

// The site: ".../releases/latest" redirects to the given tags; every
// fixture release can be downloaded, yt-dlp through one more redirect, as
// the real site does.
QHash<QByteArray, ServidorLocal::Archivo> sitio(const QString &ytdlp, const QString &deno,
                                                Falla falla = Falla::ninguna)
{
    // Maps each request path to its answer. As filled in below, an entry holds the body, the
    // content type, a redirect target and the number of bytes after which to drop the connection.
    QHash<QByteArray, ServidorLocal::Archivo> a;
    const QByteArray bin = "application/octet-stream";
    a.insert("/yt-dlp/yt-dlp/releases/latest",
             {{}, bin, "/yt-dlp/yt-dlp/releases/tag/" + ytdlp.toUtf8()});
    a.insert("/denoland/deno/releases/latest", {{}, bin, "/denoland/deno/releases/tag/" + deno.toUtf8()});
    // Every fixture release is served, whatever tag "latest" points to. A tag without a fixture,
    // such as 2099.09.09, therefore redirects well but has nothing to download.
    for (const QString &tag : QDir(kDatos + QStringLiteral("/yt-dlp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray base = "/yt-dlp/yt-dlp/releases/download/" + tag.toUtf8() + '/';
        QByteArray programa = datos_de(QStringLiteral("yt-dlp/%1/yt-dlp").arg(tag));
        QByteArray firma = datos_de(QStringLiteral("yt-dlp/%1/SHA2-256SUMS.sig").arg(tag));
        // -1 means the body is sent whole.
        qint64 cortar = -1;
        // Only the program changes. SHA2-256SUMS and its signature stay as they were, so the
        // signature still holds and it is the sum that must give the change away.
        if (falla == Falla::ytdlp_alterado)
            programa.append("# otro\n");
        // Flipping the lowest bit of the middle byte always gives a different byte and keeps the
        // file's length, so the size alone cannot reveal the change.
        if (falla == Falla::firma_alterada)
            firma[firma.size() / 2] = char(firma.at(firma.size() / 2) ^ 0x01);
        if (falla == Falla::ytdlp_cortado)
            cortar = programa.size() / 2;
        a.insert(base + "SHA2-256SUMS", {datos_de(QStringLiteral("yt-dlp/%1/SHA2-256SUMS").arg(tag)), bin});
        // With sin_firma the path gets no entry at all, which is different from serving an empty
        // signature.
        if (falla != Falla::sin_firma)
            a.insert(base + "SHA2-256SUMS.sig", {firma, bin});
        // The release path carries no body, only a redirect to /objetos/, so a client that does
        // not follow it gets no program. The cut, when asked for, applies to the second path.
        a.insert(base + "yt-dlp", {{}, bin, "/objetos/" + tag.toUtf8() + "/yt-dlp"});
        a.insert("/objetos/" + tag.toUtf8() + "/yt-dlp", {programa, bin, {}, cortar});
    }
    for (const QString &zip : QDir(kDatos + QStringLiteral("/deno")).entryList({QStringLiteral("*.zip")})) {
        // Drops ".zip", so "v9.0.0.zip" gives the tag "v9.0.0".
        const QString tag = zip.chopped(4);
        const QByteArray base = "/denoland/deno/releases/download/" + tag.toUtf8() + '/' + kAsset.toUtf8();
        QByteArray datos = datos_de(QStringLiteral("deno/") + zip);
        // Taken before the zip is altered below. Computed afterwards, the sum would match the
        // altered zip and deno_alterado would test nothing.
        const QByteArray suma = QCryptographicHash::hash(datos, QCryptographicHash::Sha256).toHex();
        if (falla == Falla::deno_alterado)
            datos.append('x');
        a.insert(base, {datos, bin, {}, falla == Falla::deno_cortado ? datos.size() / 2 : -1});
        // The same layout the sha256sum tool prints: hex digest, two spaces, file name.
        a.insert(base + ".sha256sum", {suma + "  " + kAsset.toUtf8() + '\n', "text/plain"});
    }
    return a;
}

// Everything in the engine folder but the state file, as "name: content
// hash", and whether anything temporary was left behind.
QStringList contenido_motor(const QString &carpeta)
{
    // Two of these lists are equal only if no file was added, removed, renamed or changed. That is
    // how the tests see a leftover download or an unexpected ".anterior" copy. Hidden entries are
    // included so that a temporary file starting with a dot shows up too.
    QStringList r;
    QDirIterator it(carpeta, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        const QString nombre = QDir(carpeta).relativeFilePath(ruta);
        // The state file holds the time of the last check, which may move while the programs stay
        // the same. Tests that care about the state read it with leer_estado_motor() instead.
        if (nombre == QLatin1StringView("estado.json"))
            continue;
        r << nombre + QStringLiteral(": ")
                        + QString::fromLatin1(QCryptographicHash::hash(leer(ruta), QCryptographicHash::Sha256)
                                                      .toHex()
                                                      .left(12));
    }
    // QDirIterator promises no order, so without sorting two equal folders could compare as
    // different.
    r.sort();
    return r;
}

// One run of `p` through the engine's own process layer, to its end.
struct Ejecucion {
    // True only if the process ended within the time limit and also reported success.
    bool correcto = false;
    QByteArray salida;
};

// Runs the program while turning the event loop, gathering output lines as they come, until the
// process reports its end or 30 seconds pass. On a timeout `correcto` stays false, whatever the
// output was.
Ejecucion ejecutar_motor(const ProgramaMotor &p, const QStringList &argumentos)
{
    Ejecucion r;
    ProcesoMotor proceso;
    bool fin = false;
    // Connected before empezar() so that no early line or end is missed. Lines arrive without
    // their line break, so one is put back: a version comes out as "2099.01.01\n".
    QObject::connect(&proceso, &ProcesoMotor::linea, [&r](const QByteArray &l) { r.salida += l + '\n'; });
    QObject::connect(&proceso, &ProcesoMotor::terminado, [&fin] { fin = true; });
    proceso.empezar(p, argumentos);
    const QDeadlineTimer plazo(30000);
    // qWait runs the event loop for 5 ms at a time. The signals that fill `r` and set `fin` are
    // delivered there, so a plain sleep would not do.
    while (!fin && !plazo.hasExpired())
        QTest::qWait(5);
    r.correcto = fin && proceso.bien();
    return r;
}

} // namespace

// Lets Falla be a column of test data. The macro has to stand at global scope, hence its place
// after the unnamed namespace closes.
Q_DECLARE_METATYPE(Falla)

class PruebaMotor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this one once, and init() and cleanup() around each test function and each of
    // its data rows. A slot ending in _data is not a test: it fills the rows for the slot of the
    // same name.
    void initTestCase();
    void init();
    void cleanup();

    void instalacion_nueva();
    void ya_al_dia_no_descarga();
    void version_nueva_reemplaza_y_guarda_la_anterior();
    void fallos_dejan_el_motor_como_estaba_data();
    void fallos_dejan_el_motor_como_estaba();
    void clave_ajena_no_vale();
    void sin_conexion();
    void segunda_instancia();

    void precedencia_data();
    void precedencia();
    void argumentos_y_entorno_de_cada_ejecucion_data();
    void argumentos_y_entorno_de_cada_ejecucion();
    void ytdlp_de_debian_sin_motor_propio();

    void interruptor_de_la_comprobacion_diaria_data();
    void interruptor_de_la_comprobacion_diaria();
    void comprobacion_pendiente_data();
    void comprobacion_pendiente();

    void huella_de_la_clave_de_ytdlp();
    void orden_actualizar_motor();

private:
    // Options for a server on this port of the local machine, with the test keyring. A test
    // changes the returned copy when it needs something else.
    ActualizadorMotor::Opciones opciones(quint16 puerto) const;
    // Runs one whole update and returns how it ended. If `mensajes` is given, the texts the
    // updater emits are appended to it.
    ActualizadorMotor::Resultado actualizar(const ActualizadorMotor::Opciones &o,
                                            QStringList *mensajes = nullptr);
    void instalar_base(); // 2099.01.01 and v9.0.0 from a sound site

    // Replaced before every test and every row, so no installation carries over from one to the
    // next.
    std::unique_ptr<QTemporaryDir> raiz;
    // The engine folder inside `raiz`. Only the path is set in advance; the folder itself does not
    // exist until something creates it.
    QString carpeta;
    QTemporaryDir config; // the config folder, for the whole run
};

void PruebaMotor::initTestCase()
{
    // Before anything reads the config file: Qt keeps the folder it finds.
    QVERIFY(config.isValid());
    // Changes this whole process, and so also the application started by orden_actualizar_motor(),
    // whose environment is copied from here.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void PruebaMotor::init()
{
    raiz = std::make_unique<QTemporaryDir>();
    QVERIFY(raiz->isValid());
    carpeta = raiz->filePath(QStringLiteral("motor"));
}

void PruebaMotor::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder with everything the test installed.
    raiz.reset();
}

ActualizadorMotor::Opciones PruebaMotor::opciones(quint16 puerto) const
{
    ActualizadorMotor::Opciones o;
    o.carpeta = carpeta;
    o.origen = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(puerto));
    o.llavero = kLlaveroPrueba;
    // The same function gives the expected program in the tests that look at ProgramaMotor, so
    // both sides name the same interpreter.
    o.python = python_del_sistema();
    // Fixed instead of taken from the machine, because the site offers only the x86_64 asset.
    o.arquitectura = QStringLiteral("x86_64");
    o.plazo_ms = 1500;
    return o;
}

ActualizadorMotor::Resultado PruebaMotor::actualizar(const ActualizadorMotor::Opciones &o,
                                                     QStringList *mensajes)
{
    // The updater lives only for this call. What a later call knows about this one, it reads from
    // the engine folder.
    ActualizadorMotor a(o);
    QSignalSpy fin(&a, &ActualizadorMotor::terminado);
    if (mensajes)
        QObject::connect(&a, &ActualizadorMotor::mensaje, &a, [mensajes](const QString &m) { *mensajes << m; });
    a.empezar();
    // QSignalSpy::wait() looks for a signal that arrives while it waits, so `terminado` has to
    // come through the event loop, after empezar() has returned. A run that gives no end in 60
    // seconds is reported as a failure, with a warning in the log.
    if (!fin.wait(60000)) {
        qWarning("the update did not end");
        return ActualizadorMotor::Resultado::fallo;
    }
    // The first argument of the first `terminado` emitted.
    return fin.first().first().value<ActualizadorMotor::Resultado>();
}

void PruebaMotor::instalar_base()
{
    // This server goes away when the function returns. A test that starts its own afterwards
    // counts requests from zero.
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones(servidor.puerto())), ActualizadorMotor::Resultado::actualizado);
}

void PruebaMotor::instalacion_nueva()
{
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones(servidor.puerto()), &mensajes), ActualizadorMotor::Resultado::actualizado);

    const QDir motor(carpeta);
    QCOMPARE(leer(motor.filePath(QStringLiteral("yt-dlp"))), datos_de(QStringLiteral("yt-dlp/2099.01.01/yt-dlp")));
    // The downloaded bytes carry no permission to run, so the updater has to set it; comparing the
    // content alone would not notice if it did not.
    for (const char *programa : {"yt-dlp", "deno"})
        QVERIFY(QFileInfo(motor.filePath(QString::fromLatin1(programa))).isExecutable());
    // Nothing temporary, nothing kept from before, the lock released.
    QCOMPARE(motor.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("deno"), QStringLiteral("estado.json"), QStringLiteral("yt-dlp")}));

    const EstadoMotor estado = leer_estado_motor(carpeta);
    // `etiqueta` is the release's tag and `version` is what the program says of itself. For yt-dlp
    // they are the same text here, but for Deno "v9.0.0" stands beside "deno 9.0.0 (stable, ...)".
    QCOMPARE(estado.ytdlp.etiqueta, QStringLiteral("2099.01.01"));
    QCOMPARE(estado.ytdlp.version, QStringLiteral("2099.01.01"));
    QCOMPARE(estado.deno.etiqueta, QStringLiteral("v9.0.0"));
    QCOMPARE(estado.deno.version, QStringLiteral("deno 9.0.0 (stable, release, x86_64-unknown-linux-gnu)"));
    // The check time is taken during the update, so it can only be compared loosely: within two
    // minutes, either way.
    QVERIFY(qAbs(estado.ultima_comprobacion.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    // A successful install alone would not show that the signature was looked at; this message
    // does. The text has to match the application's, letter for letter.
    QVERIFY2(mensajes.contains(QStringLiteral("Firma de SHA2-256SUMS comprobada.")),
             qPrintable(mensajes.join(QLatin1Char('\n'))));

    // From now on the own engine runs, with its Deno.
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QCOMPARE(p.origen, ProgramaMotor::Origen::propio);
    QCOMPARE(p.programa, python_del_sistema());
    // The order matters: Python needs the yt-dlp file first, then come the engine's own options,
    // and the caller's arguments go last.
    QCOMPARE(p.argumentos({QStringLiteral("--version")}),
             (QStringList{motor.filePath(QStringLiteral("yt-dlp")), QStringLiteral("--js-runtimes"),
                          QStringLiteral("deno:") + motor.filePath(QStringLiteral("deno")),
                          QStringLiteral("--version")}));
    const Ejecucion r = ejecutar_motor(p, {QStringLiteral("--version")});
    QVERIFY(r.correcto);
    QCOMPARE(r.salida, QByteArray("2099.01.01\n"));
}

void PruebaMotor::ya_al_dia_no_descarga()
{
    instalar_base();
    const QStringList antes = contenido_motor(carpeta);
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones(servidor.puerto())), ActualizadorMotor::Resultado::al_dia);
    // Only the two look-ups of the latest releases.
    QCOMPARE(servidor.peticiones(), 2);
    // The same list also means no ".anterior" copies: a needless reinstall would have added them
    // even with identical programs.
    QCOMPARE(contenido_motor(carpeta), antes);
}

void PruebaMotor::version_nueva_reemplaza_y_guarda_la_anterior()
{
    instalar_base();
    const QDir motor(carpeta);
    // Kept from the installed file because the fixture is a zip, so there is no unpacked deno to
    // compare with later.
    const QByteArray deno_viejo = leer(motor.filePath(QStringLiteral("deno")));
    ServidorLocal servidor(sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.1.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones(servidor.puerto())), ActualizadorMotor::Resultado::actualizado);

    QCOMPARE(leer(motor.filePath(QStringLiteral("yt-dlp"))), datos_de(QStringLiteral("yt-dlp/2099.02.02/yt-dlp")));
    QCOMPARE(leer(motor.filePath(QStringLiteral("yt-dlp.anterior"))),
             datos_de(QStringLiteral("yt-dlp/2099.01.01/yt-dlp")));
    QCOMPARE(leer(motor.filePath(QStringLiteral("deno.anterior"))), deno_viejo);
    // Makes the check above mean something: if both releases held the same deno, "deno.anterior"
    // would match without any replacement.
    QVERIFY(leer(motor.filePath(QStringLiteral("deno"))) != deno_viejo);
    const EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.version, QStringLiteral("2099.02.02"));
    QVERIFY(estado.deno.version.startsWith(QLatin1StringView("deno 9.1.0")));
}

void PruebaMotor::fallos_dejan_el_motor_como_estaba_data()
{
    QTest::addColumn<QString>("ytdlp");
    QTest::addColumn<QString>("deno");
    QTest::addColumn<Falla>("falla");

    // In all rows but the last, one program stays at the version instalar_base() installed, so the
    // failure can only come from the other one.
    QTest::newRow("firma alterada") << QStringLiteral("2099.02.02") << QStringLiteral("v9.0.0") << Falla::firma_alterada;
    QTest::newRow("sin firma") << QStringLiteral("2099.02.02") << QStringLiteral("v9.0.0") << Falla::sin_firma;
    QTest::newRow("yt-dlp con otra suma") << QStringLiteral("2099.02.02") << QStringLiteral("v9.0.0") << Falla::ytdlp_alterado;
    QTest::newRow("yt-dlp cortado") << QStringLiteral("2099.02.02") << QStringLiteral("v9.0.0") << Falla::ytdlp_cortado;
    // The site is sound in this row and the next, so sums and signature give no reason to refuse.
    // The new program has to be turned down for how it behaves when run.
    QTest::newRow("yt-dlp nuevo que falla") << QStringLiteral("2099.03.03") << QStringLiteral("v9.0.0") << Falla::ninguna;
    QTest::newRow("yt-dlp nuevo que se cuelga") << QStringLiteral("2099.04.04") << QStringLiteral("v9.0.0") << Falla::ninguna;
    QTest::newRow("deno con otra suma") << QStringLiteral("2099.01.01") << QStringLiteral("v9.1.0") << Falla::deno_alterado;
    QTest::newRow("deno cortado") << QStringLiteral("2099.01.01") << QStringLiteral("v9.1.0") << Falla::deno_cortado;
    QTest::newRow("deno nuevo que falla") << QStringLiteral("2099.01.01") << QStringLiteral("v9.2.0") << Falla::ninguna;
    // Neither tag has a fixture: the look-up of the latest release succeeds and then there is
    // nothing to download, for both programs.
    QTest::newRow("versión inexistente") << QStringLiteral("2099.09.09") << QStringLiteral("v9.9.9") << Falla::ninguna;
}

void PruebaMotor::fallos_dejan_el_motor_como_estaba()
{
    QFETCH(QString, ytdlp);
    QFETCH(QString, deno);
    QFETCH(Falla, falla);

    // There must be a working engine first, or "left as it was" would only mean an empty folder.
    instalar_base();
    const QStringList antes = contenido_motor(carpeta);
    const EstadoMotor estado_antes = leer_estado_motor(carpeta);
    ServidorLocal servidor(sitio(ytdlp, deno, falla));
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones(servidor.puerto()), &mensajes), ActualizadorMotor::Resultado::fallo);

    // Covers the programs, and also that no partial download, lock or ".anterior" copy stays
    // behind.
    QCOMPARE(contenido_motor(carpeta), antes);
    const EstadoMotor estado = leer_estado_motor(carpeta);
    // The state must go on describing the installed files. If it named the refused release, the
    // next update could take it for already installed.
    QCOMPARE(estado.ytdlp.etiqueta, estado_antes.ytdlp.etiqueta);
    QCOMPARE(estado.deno.etiqueta, estado_antes.deno.etiqueta);
    QCOMPARE(estado.deno.version, estado_antes.deno.version);
    // The user has to be told. Only this part of the sentence is looked for, so the reason given
    // may differ from row to row.
    QVERIFY2(!mensajes.filter(QStringLiteral("no se actualizó")).isEmpty(),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    // The installed engine still runs.
    QVERIFY(ejecutar_motor(elegir_ytdlp(carpeta, QString()), {QStringLiteral("--version")}).correcto);
}

void PruebaMotor::clave_ajena_no_vale()
{
    // Signed by the test key, checked against yt-dlp's own: refused.
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    ActualizadorMotor::Opciones o = opciones(servidor.puerto());
    // The keyring built into the application. It is the only difference from instalacion_nueva(),
    // where the same release installs, so the refusal can come only from the key.
    o.llavero = QStringLiteral(":/motor/yt-dlp.gpg");
    QCOMPARE(actualizar(o), ActualizadorMotor::Resultado::fallo);
    QVERIFY(!QFileInfo::exists(QDir(carpeta).filePath(QStringLiteral("yt-dlp"))));
    // Says only what must not be chosen: a machine with yt-dlp on its PATH gives another origin
    // than one without.
    QCOMPARE(elegir_ytdlp(carpeta, QString()).origen == ProgramaMotor::Origen::propio, false);
}

void PruebaMotor::sin_conexion()
{
    instalar_base();
    const QStringList antes = contenido_motor(carpeta);
    const QDateTime comprobado = leer_estado_motor(carpeta).ultima_comprobacion;
    // A port nobody listens on: refused at once, as offline.
    quint16 puerto = 0;
    {
        // Started only to get a free port number. The block's end destroys the server, so the port
        // is closed again by the time the updater tries it.
        ServidorLocal cerrado({});
        QVERIFY(cerrado.arrancar());
        puerto = cerrado.puerto();
    }
    QElapsedTimer reloj;
    reloj.start();
    QCOMPARE(actualizar(opciones(puerto)), ActualizadorMotor::Resultado::fallo);
    // A refused connection is known at once, so the whole run has to end well before 10 seconds;
    // repeated waiting would go over.
    QVERIFY2(reloj.elapsed() < 10000, qPrintable(QString::number(reloj.elapsed())));
    QCOMPARE(contenido_motor(carpeta), antes);
    // Not counted as a check: the next start tries again.
    QCOMPARE(leer_estado_motor(carpeta).ultima_comprobacion, comprobado);
}

void PruebaMotor::segunda_instancia()
{
    // init() only names the folder, and a lock file cannot be created in a folder that does not
    // exist.
    QVERIFY(QDir().mkpath(carpeta));
    // Stands for another running copy of the application. The name must be the one the updater
    // locks. A second QLockFile on the same path is refused even within one process, so no second
    // process is needed.
    QLockFile primera(QDir(carpeta).filePath(QStringLiteral("actualizacion.lock")));
    QVERIFY(primera.tryLock(0));
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones(servidor.puerto())), ActualizadorMotor::Resultado::ocupado);
    // No request at all: the lock is tried before the network is used.
    QCOMPARE(servidor.peticiones(), 0);
    primera.unlock();
    // With the same server and options the update now works, so the lock was the only thing in its
    // way.
    QCOMPARE(actualizar(opciones(servidor.puerto())), ActualizadorMotor::Resultado::actualizado);
}

// --- which yt-dlp runs -------------------------------------------------------

void PruebaMotor::precedencia_data()
{
    QTest::addColumn<bool>("junto");     // a yt-dlp next to the executable
    QTest::addColumn<bool>("propio");    // the own yt-dlp, with its state
    QTest::addColumn<bool>("estado");    // the state file records it
    QTest::addColumn<bool>("deno");      // the own Deno
    QTest::addColumn<bool>("en_path");   // a yt-dlp on PATH
    QTest::addColumn<ProgramaMotor::Origen>("origen");

    using O = ProgramaMotor::Origen;
    // The rows go down the order of preference: next to the executable, then the own one, then
    // PATH, then none.
    QTest::newRow("todo: gana el de junto al ejecutable") << true << true << true << true << true << O::junto_al_ejecutable;
    QTest::newRow("propio y PATH: gana el propio") << false << true << true << true << true << O::propio;
    QTest::newRow("propio sin Deno") << false << true << true << false << true << O::propio;
    // The file alone is not enough: without a recorded state the own yt-dlp is passed over, even
    // with its Deno present.
    QTest::newRow("propio sin estado: PATH") << false << true << false << true << true << O::path;
    QTest::newRow("solo PATH") << false << false << false << false << true << O::path;
    // An own Deno does not make the own engine count as present, but it still changes the
    // environment of the yt-dlp found on PATH.
    QTest::newRow("solo PATH, con Deno propio") << false << false << false << true << true << O::path;
    QTest::newRow("nada") << false << false << false << false << false << O::ninguno;
}

void PruebaMotor::precedencia()
{
    QFETCH(bool, junto);
    QFETCH(bool, propio);
    QFETCH(bool, estado);
    QFETCH(bool, deno);
    QFETCH(bool, en_path);
    QFETCH(ProgramaMotor::Origen, origen);

    const QDir r(raiz->path());
    for (const char *d : {"motor", "junto", "path"})
        QVERIFY(r.mkpath(QString::fromLatin1(d)));
    // A small executable script. This test never runs it; it only has to be found and be
    // executable.
    auto programa = [](const QString &ruta) {
        QVERIFY(escribir(ruta, "#!/bin/sh\necho stand-in\n"));
        QVERIFY(QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    if (junto)
        programa(r.filePath(QStringLiteral("junto/yt-dlp")));
    if (propio)
        programa(r.filePath(QStringLiteral("motor/yt-dlp")));
    if (estado) {
        EstadoMotor e;
        // Tag and version, in that order.
        e.ytdlp = {QStringLiteral("2099.01.01"), QStringLiteral("2099.01.01")};
        QVERIFY(guardar_estado_motor(carpeta, e));
    }
    if (deno)
        programa(r.filePath(QStringLiteral("motor/deno")));
    if (en_path)
        programa(r.filePath(QStringLiteral("path/yt-dlp")));
    const QByteArray path = qgetenv("PATH");
    // Replaced, not extended, so that a yt-dlp installed on the machine cannot be found in the
    // rows that expect none.
    qputenv("PATH", QFile::encodeName(r.filePath(QStringLiteral("path"))));
    const ProgramaMotor p = elegir_ytdlp(carpeta, r.filePath(QStringLiteral("junto")));
    // Put back before the comparisons, because a failed QCOMPARE returns from the function and
    // would leave the changed PATH to the tests that follow.
    qputenv("PATH", path);

    QCOMPARE(p.origen, origen);
    const QStringList con_deno{QStringLiteral("--js-runtimes"), QStringLiteral("deno:") + r.filePath(QStringLiteral("motor/deno"))};
    // Deno is handed only to the own yt-dlp, which knows the option; every
    // run gets the environment variable while the own Deno is there.
    QCOMPARE(p.opciones, origen == ProgramaMotor::Origen::propio && deno ? con_deno : QStringList());
    QCOMPARE(p.entorno, deno ? QStringList{QStringLiteral("DENO_NO_UPDATE_CHECK=1")} : QStringList());
    switch (origen) {
    case ProgramaMotor::Origen::junto_al_ejecutable:
        QCOMPARE(p.programa, r.filePath(QStringLiteral("junto/yt-dlp")));
        break;
    case ProgramaMotor::Origen::propio:
        // The own yt-dlp is a file given to Python, so the program is the interpreter and the file
        // goes in `antes`. The other two are started directly.
        QCOMPARE(p.programa, python_del_sistema());
        QCOMPARE(p.antes, QStringList{r.filePath(QStringLiteral("motor/yt-dlp"))});
        break;
    case ProgramaMotor::Origen::path:
        QCOMPARE(p.programa, r.filePath(QStringLiteral("path/yt-dlp")));
        break;
    case ProgramaMotor::Origen::ninguno:
        QVERIFY(!p.valido());
        break;
    }
}

void PruebaMotor::argumentos_y_entorno_de_cada_ejecucion_data()
{
    QTest::addColumn<bool>("propio");
    QTest::newRow("el propio, con Deno") << true;
    QTest::newRow("el de PATH, con Deno propio") << false;
}

void PruebaMotor::argumentos_y_entorno_de_cada_ejecucion()
{
    QFETCH(bool, propio);
    // A stand-in that records what it gets and answers a search.
    const QDir r(raiz->path());
    QVERIFY(r.mkpath(QStringLiteral("motor")) && r.mkpath(QStringLiteral("path")));
    const QString registro = r.filePath(QStringLiteral("registro"));
    // Writes two lines to `registro`: the arguments joined by NUL, which no argument can contain,
    // and then DENO_NO_UPDATE_CHECK, or "-" if it is unset. The doubled backslashes leave \0 and
    // \n for Python to interpret.
    const QByteArray guion = "#!/usr/bin/python3\nimport os, sys\n"
                             "open(" + QByteArray("'") + QFile::encodeName(registro) + "', 'w').write("
                             "'\\0'.join(sys.argv[1:]) + '\\n' + os.environ.get('DENO_NO_UPDATE_CHECK', '-'))\n"
                             "print('{\"entries\": []}')\n";
    const QString ytdlp = r.filePath(propio ? QStringLiteral("motor/yt-dlp") : QStringLiteral("path/yt-dlp"));
    QVERIFY(escribir(ytdlp, guion));
    QVERIFY(QFile::setPermissions(ytdlp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(escribir(r.filePath(QStringLiteral("motor/deno")), "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(r.filePath(QStringLiteral("motor/deno")), QFile::ReadOwner | QFile::ExeOwner));
    if (propio) {
        EstadoMotor e;
        e.ytdlp = {QStringLiteral("2099.01.01"), QStringLiteral("2099.01.01")};
        QVERIFY(guardar_estado_motor(carpeta, e));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(r.filePath(QStringLiteral("path"))) + ':' + path);
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    qputenv("PATH", path);

    const Ejecucion res = ejecutar_motor(p, {QStringLiteral("--ignore-config"), QStringLiteral("-J"),
                                             QStringLiteral("--"), QStringLiteral("ytsearch40:x")});
    QVERIFY(res.correcto);
    // One line with the arguments and one with the variable. value() gives an empty array when a
    // line is missing, so a script that wrote nothing fails the comparison instead of reading out
    // of range.
    const QList<QByteArray> lineas = leer(registro).split('\n');
    QStringList args;
    for (const QByteArray &a : lineas.value(0).split('\0'))
        args << QString::fromUtf8(a);
    QStringList esperados;
    if (propio)
        esperados << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + r.filePath(QStringLiteral("motor/deno"));
    // The engine's options must come before these. After "--" yt-dlp takes everything as something
    // to fetch, not as an option.
    esperados << QStringLiteral("--ignore-config") << QStringLiteral("-J") << QStringLiteral("--")
              << QStringLiteral("ytsearch40:x");
    QCOMPARE(args, esperados);
    // The same in both rows, though only the own yt-dlp is given --js-runtimes.
    QCOMPARE(lineas.value(1), QByteArray("1"));
}

void PruebaMotor::ytdlp_de_debian_sin_motor_propio()
{
    const QString debian = QStringLiteral("/usr/bin/yt-dlp");
    if (!QFileInfo(debian).isExecutable())
        QSKIP("Debian's yt-dlp is not installed (package yt-dlp)");
    const QByteArray path = qgetenv("PATH");
    // Only the system folders, so that a yt-dlp from elsewhere, such as the user's home, is not
    // found first.
    qputenv("PATH", "/usr/bin:/bin");
    const ProgramaMotor p = elegir_ytdlp(carpeta, raiz->path());
    // Run before PATH is put back, so the process also sees the short one.
    const Ejecucion r = ejecutar_motor(p, {QStringLiteral("--ignore-config"), QStringLiteral("--version")});
    qputenv("PATH", path);
    QCOMPARE(p.origen, ProgramaMotor::Origen::path);
    QCOMPARE(p.programa, debian);
    QCOMPARE(p.opciones, QStringList());
    QVERIFY(r.correcto);
    // Only the beginning is checked, as in "2024.03.10", so a longer version with something after
    // the day passes too.
    QVERIFY2(QRegularExpression(QStringLiteral("^20[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}")).match(QString::fromUtf8(r.salida)).hasMatch(),
             r.salida.constData());
}

// --- the daily check -----------------------------------------------------------

void PruebaMotor::interruptor_de_la_comprobacion_diaria_data()
{
    QTest::addColumn<QByteArray>("variable"); // VUREZ_SIN_ACTUALIZAR; "-" unset
    // An invalid QVariant means that no config file is written, which is not the same as writing
    // false.
    QTest::addColumn<QVariant>("clave");      // motor/actualizar_automaticamente
    QTest::addColumn<bool>("permitida");

    QTest::newRow("nada dicho") << QByteArray("-") << QVariant() << true;
    QTest::newRow("variable") << QByteArray("1") << QVariant() << false;
    // "0" counts as not set. Only the row with "1" turns the check off through the variable.
    QTest::newRow("variable a 0") << QByteArray("0") << QVariant() << true;
    QTest::newRow("clave false") << QByteArray("-") << QVariant(false) << false;
    QTest::newRow("clave true") << QByteArray("-") << QVariant(true) << true;
    // The variable wins over the config key.
    QTest::newRow("clave true, variable") << QByteArray("1") << QVariant(true) << false;
}

void PruebaMotor::interruptor_de_la_comprobacion_diaria()
{
    QFETCH(QByteArray, variable);
    QFETCH(QVariant, clave);
    QFETCH(bool, permitida);

    const QByteArray antes = qgetenv("VUREZ_SIN_ACTUALIZAR");
    if (variable == "-")
        qunsetenv("VUREZ_SIN_ACTUALIZAR");
    else
        qputenv("VUREZ_SIN_ACTUALIZAR", variable);
    // The documented place of the key.
    const QString archivo = config.filePath(QStringLiteral("vurez-ozeze-rud/vurez-ozeze-rud.conf"));
    // Removed first, so a row without a key really runs without the file.
    QFile::remove(archivo);
    if (clave.isValid()) {
        QVERIFY(QDir().mkpath(QFileInfo(archivo).path()));
        // Written as plain text and not through QSettings, so the test fixes the group and key
        // names that users type into the file.
        QVERIFY(escribir(archivo, "[motor]\nactualizar_automaticamente="
                                 + QByteArray(clave.toBool() ? "true" : "false") + '\n'));
    }
    const bool resultado = actualizacion_automatica_permitida();
    // The file goes away before the comparison, which returns at once if it fails.
    QFile::remove(archivo);
    qputenv("VUREZ_SIN_ACTUALIZAR", antes);
    QCOMPARE(resultado, permitida);
}

void PruebaMotor::comprobacion_pendiente_data()
{
    QTest::addColumn<qint64>("hace"); // seconds since the last check; -1: never
    QTest::addColumn<bool>("pendiente");
    QTest::newRow("nunca") << qint64(-1) << true;
    QTest::newRow("hace un minuto") << qint64(60) << false;
    QTest::newRow("hace 23 h") << qint64(23 * 3600) << false;
    // The limit itself counts: 86400 seconds is due, while 82800 (23 hours) is not.
    QTest::newRow("hace 24 h") << qint64(24 * 3600) << true;
    // -3600 puts the last check an hour ahead of now. It counts as due, so a clock that was set
    // back cannot hold up the checks until it catches up.
    QTest::newRow("en el futuro") << qint64(-3600) << true;
}

void PruebaMotor::comprobacion_pendiente()
{
    QFETCH(qint64, hace);
    QFETCH(bool, pendiente);
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    EstadoMotor e;
    // For -1 the date stays as constructed, invalid, which is how a state without any check looks.
    if (hace != -1)
        e.ultima_comprobacion = ahora.addSecs(-hace);
    // The :: is needed: inside the class the plain name means this test method, which hides the
    // application's function.
    QCOMPARE(::comprobacion_pendiente(e, ahora), pendiente);
}

// --- the key and the command ---------------------------------------------------

void PruebaMotor::huella_de_la_clave_de_ytdlp()
{
    const QString gpg = QStandardPaths::findExecutable(QStringLiteral("gpg"));
    if (gpg.isEmpty())
        QSKIP("needs gpg (package gnupg) to read the key");
    // The key the application checks with, and the armored original beside
    // it: both yt-dlp's, as its README gives the fingerprint.
    const QString copia = raiz->filePath(QStringLiteral("yt-dlp.gpg"));
    // gpg cannot open a path inside Qt's resources, so it gets a copy on disk.
    QVERIFY(QFile::copy(QStringLiteral(":/motor/yt-dlp.gpg"), copia));
    QDir().mkpath(raiz->filePath(QStringLiteral("gnupg")));
    // A gpg home of its own keeps the user's keyring out of the test. gpg warns about a home that
    // others can enter, hence access for the owner only.
    QFile::setPermissions(raiz->filePath(QStringLiteral("gnupg")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &clave : {copia, QStringLiteral(VUREZ_FUENTES "/engine/claves/yt-dlp-signing-key.asc")}) {
        QProcess p;
        // show-only makes --import print the keys without storing them, and --with-colons gives
        // the output meant for programs.
        p.start(gpg, {QStringLiteral("--homedir"), raiz->filePath(QStringLiteral("gnupg")), QStringLiteral("--batch"),
                      QStringLiteral("--with-colons"), QStringLiteral("--import-options"),
                      QStringLiteral("show-only"), QStringLiteral("--import"), clave});
        QVERIFY(p.waitForFinished(30000));
        QStringList huellas;
        for (const QByteArray &linea : p.readAllStandardOutput().split('\n')) {
            if (linea.startsWith("fpr:"))
                huellas << QString::fromLatin1(linea.split(':').value(9));
        }
        // The whole list is compared, so a second key or a subkey in either file would fail as
        // well as a wrong one.
        QCOMPARE(huellas, QStringList{QStringLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581")});
    }
}

void PruebaMotor::orden_actualizar_motor()
{
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    const QString home = raiz->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), home);
    // The application keeps its engine under this folder, as the path built in `motor` below
    // expects, so the user's own data is not touched.
    e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // These two variables point the real program at the local server and the test key; without
    // them it would go to the public site.
    e.insert(QStringLiteral("VUREZ_MOTOR_ORIGEN"), QStringLiteral("http://127.0.0.1:%1").arg(servidor.puerto()));
    e.insert(QStringLiteral("VUREZ_MOTOR_LLAVERO"), kLlaveroPrueba);
    e.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));

    // Runs the application once with one option and returns its output. `e` is held by reference,
    // so a variable changed later counts for the next run.
    auto ejecutar = [&e](const QString &orden, int *codigo) {
        QProcess p;
        p.setProcessEnvironment(e);
        // Standard output and error come back as one text, so the checks need not know which of
        // them a message went to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VUREZ_APP_BINARY), {orden});
        if (!p.waitForFinished(120000)) {
            // kill() does not wait, so a second wait collects the process. It then counts as
            // crashed and the code becomes -1, which none of the checks accepts.
            p.kill();
            p.waitForFinished();
        }
        *codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAll());
    };

    QElapsedTimer reloj;
    reloj.start();
    int codigo = -1;
    QString salida = ejecutar(QStringLiteral("--actualizar-motor"), &codigo);
    qInfo("--actualizar-motor against the local server: %lld ms", reloj.elapsed());
    QVERIFY2(codigo == 0, qPrintable(salida));
    const QString motor = home + QStringLiteral("/.local/share/vurez-ozeze-rud/motor");
    // Two places are checked: the message of the install itself and, below, the summary of which
    // yt-dlp is in use and where it lies.
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp 2099.01.01 instalado en ") + motor + QStringLiteral("/yt-dlp")),
             qPrintable(salida));
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio (") + motor + QStringLiteral("/yt-dlp")),
             qPrintable(salida));

    salida = ejecutar(QStringLiteral("--version"), &codigo);
    QCOMPARE(codigo, 0);
    QVERIFY2(salida.startsWith(QStringLiteral("vurez-ozeze-rud ")), qPrintable(salida));
    QVERIFY2(salida.contains(QStringLiteral("deno: deno 9.0.0")), qPrintable(salida));

    // Already current: nothing more to fetch, still 0.
    salida = ejecutar(QStringLiteral("--actualizar-motor"), &codigo);
    // Both parts are needed: a reinstall would also exit with 0, but without this message.
    QVERIFY2(codigo == 0 && salida.contains(QStringLiteral("ya es la última versión")), qPrintable(salida));

    // Offline: says why, exits 1, keeps what it has.
    e.insert(QStringLiteral("VUREZ_MOTOR_ORIGEN"), QStringLiteral("http://127.0.0.1:1"));
    // Normally nothing listens on port 1, so the connection is refused at once.
    salida = ejecutar(QStringLiteral("--actualizar-motor"), &codigo);
    QVERIFY2(codigo == 1 && salida.contains(QStringLiteral("No se pudo consultar")), qPrintable(salida));
    // The summary still names the own yt-dlp, so the failed look-up did not take away the
    // installed one.
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio")), qPrintable(salida));
}

// No window system is needed, but the event loop is: the updater, the local server and the
// processes all work through signals.
QTEST_GUILESS_MAIN(PruebaMotor)
#include "test_motor.moc"
