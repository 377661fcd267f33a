// The application's own engine: fetching, verifying, updating and rolling
// back yt-dlp and Deno from a local server that imitates the site's release
// layout, the faults an update must survive (hostile releases and servers, a
// full disk, a killed update, a broken installed copy), the signing key
// shipped with the application and the commands that run the updater.
//
// The releases are fixtures (tests/data/motor, see its README): stand-in
// yt-dlp zipimport files signed by test keys of our own, never yt-dlp's,
// and zips holding a stand-in deno. Releases a test needs beyond those are
// made while it runs: Deno zips with Python's zipfile, yt-dlp releases signed
// by a throwaway key that gpg makes in the test's temporary folder.

#include "apoyo.h"
#include "actualizador/actualizador.h"
#include "actualizador/desempaquetar.h"
#include "actualizador/programas.h"
#include "disco_registrado.h"
#include "motor/motor_propio.h"
#include "plataforma/archivos.h"
#include "motor/proceso.h"
#include "servidor_local.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>
#include <vector>

namespace {

// These constants are built at start-up in the order written here, so the ones that start from
// this path must stay below it.
const QString kDatos = QStringLiteral(VUREZ_TEST_DATA "/motor");
const QString kLlaveroPrueba = kDatos + QStringLiteral("/clave_prueba.gpg");
const QByteArray kHuellaPrueba = QByteArrayLiteral("4C9A80255939799735FA45440DA2661D33FD57ED");
const QString kAsset = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
const QByteArray kBin = "application/octet-stream";

// Set once in main, before the first case runs. disco_lleno skips itself while this is false,
// because it would have no small file system of its own to fill.
bool g_montajes_propios = false;

QByteArray datos_de(const QString &relativa)
{
    // An empty read is taken for a missing fixture, so a fixture of zero bytes would stop the run
    // as well. qFatal ends the whole program: a case that went on with empty data could see an
    // update refused for the wrong reason and pass.
    const QByteArray d = leer(kDatos + QLatin1Char('/') + relativa);
    if (d.isEmpty())
        qFatal("missing fixture %s", qPrintable(relativa));
    return d;
}

QByteArray sha256(const QByteArray &d)
{
    // Lower-case hexadecimal, 64 characters long. The variants with upper-case sums rely on that
    // length when they cut a line at position 64.
    return QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex();
}

using Sitio = QHash<QByteArray, ServidorLocal::Archivo>;

QByteArray base_ytdlp(const QString &tag)
{
    // Ends in a slash, so callers add the file name directly. base_deno differs: it gives the
    // whole path of the zip, to which ".sha256sum" is added.
    return "/yt-dlp/yt-dlp/releases/download/" + tag.toUtf8() + '/';
}

QByteArray base_deno(const QString &tag)
{
    return "/denoland/deno/releases/download/" + tag.toUtf8() + '/' + kAsset.toUtf8();
}

// A Deno release of the imitated site: the zip and its .sha256sum.
void publicar_deno(Sitio &a, const QString &tag, const QByteArray &zip)
{
    // Inserting replaces what the site had under the same path, zip and sum together. A row can
    // therefore publish v9.1.0 again with a zip of its own and the sum still matches, so the
    // update gets past that check and is judged by what the zip holds.
    a.insert(base_deno(tag), {zip, kBin});
    a.insert(base_deno(tag) + ".sha256sum", {sha256(zip) + "  " + kAsset.toUtf8() + '\n', "text/plain"});
}

// The Windows-shaped releases made at build time (publicaciones_windows.py)
// for the updater's Windows table: yt-dlp_win.zip with its signed sums, and
// Deno's Windows zips, each program a copy of the stand-in yt-dlp built for
// this system.
const QString kWindows = QStringLiteral(VUREZ_PUBLICACIONES_WINDOWS);
const QString kAssetWindows = QStringLiteral("deno-x86_64-pc-windows-msvc.zip");

QByteArray base_deno_windows(const QString &tag)
{
    return "/denoland/deno/releases/download/" + tag.toUtf8() + '/' + kAssetWindows.toUtf8();
}

void publicar_deno_windows(Sitio &a, const QString &tag, const QByteArray &zip)
{
    // As publicar_deno, under the Windows file name. The sum is worked out from the bytes given
    // here, so a row that wants a mismatch has to change the zip after this call.
    a.insert(base_deno_windows(tag), {zip, kBin});
    a.insert(base_deno_windows(tag) + ".sha256sum", {sha256(zip) + "  " + kAssetWindows.toUtf8() + '\n', "text/plain"});
}

// The site with the Windows-shaped releases, as sitio() below with the
// others: the latest redirects, yt-dlp_win.zip through one more redirect.
Sitio sitio_windows(const QString &ytdlp, const QString &deno)
{
    Sitio a;
    a.insert("/yt-dlp/yt-dlp/releases/latest", {{}, kBin, "/yt-dlp/yt-dlp/releases/tag/" + ytdlp.toUtf8()});
    a.insert("/denoland/deno/releases/latest", {{}, kBin, "/denoland/deno/releases/tag/" + deno.toUtf8()});
    // Each folder found becomes a release. Where the releases were not built the list is empty and
    // the site holds just the two redirects, which is why the Windows cases first ask
    // opciones_windows whether they can run.
    for (const QString &tag : QDir(kWindows + QStringLiteral("/yt-dlp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString de = kWindows + QStringLiteral("/yt-dlp/") + tag + QLatin1Char('/');
        const QByteArray base = base_ytdlp(tag);
        a.insert(base + "SHA2-256SUMS", {leer(de + QStringLiteral("SHA2-256SUMS")), kBin});
        a.insert(base + "SHA2-256SUMS.sig", {leer(de + QStringLiteral("SHA2-256SUMS.sig")), kBin});
        // This path holds a redirect and no bytes; the zip itself is under /objetos/. A row that
        // damages the zip has to change that second path, since a change to the data here would
        // not reach what is downloaded.
        a.insert(base + "yt-dlp_win.zip", {{}, kBin, "/objetos/" + tag.toUtf8() + "/yt-dlp_win.zip"});
        a.insert("/objetos/" + tag.toUtf8() + "/yt-dlp_win.zip", {leer(de + QStringLiteral("yt-dlp_win.zip")), kBin});
    }
    // Taking off the four characters of ".zip" leaves the tag: "v9.0.0.zip" is published as
    // v9.0.0.
    for (const QString &zip : QDir(kWindows + QStringLiteral("/deno")).entryList({QStringLiteral("*.zip")}))
        publicar_deno_windows(a, zip.chopped(4), leer(kWindows + QStringLiteral("/deno/") + zip));
    return a;
}

// The site: ".../releases/latest" redirects to the given tags; every
// fixture release can be downloaded, yt-dlp through one more redirect, as
// the real site does.
Sitio sitio(const QString &ytdlp, const QString &deno)
{
    Sitio a;
    // The third value of an Archivo is where it redirects to. The tag need not exist among the
    // fixtures: with 2099.09.09 the look-up succeeds and the downloads that follow find nothing,
    // which is how the row for a release that does not exist works.
    a.insert("/yt-dlp/yt-dlp/releases/latest", {{}, kBin, "/yt-dlp/yt-dlp/releases/tag/" + ytdlp.toUtf8()});
    a.insert("/denoland/deno/releases/latest", {{}, kBin, "/denoland/deno/releases/tag/" + deno.toUtf8()});
    for (const QString &tag : QDir(kDatos + QStringLiteral("/yt-dlp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray base = base_ytdlp(tag);
        a.insert(base + "SHA2-256SUMS", {datos_de(QStringLiteral("yt-dlp/%1/SHA2-256SUMS").arg(tag)), kBin});
        a.insert(base + "SHA2-256SUMS.sig", {datos_de(QStringLiteral("yt-dlp/%1/SHA2-256SUMS.sig").arg(tag)), kBin});
        a.insert(base + "yt-dlp", {{}, kBin, "/objetos/" + tag.toUtf8() + "/yt-dlp"});
        // The bytes of yt-dlp are kept here, behind the redirect above. Rows that cut, delay or
        // alter the program change this path, while rows about the sums and their signature change
        // the paths under base_ytdlp.
        a.insert("/objetos/" + tag.toUtf8() + "/yt-dlp", {datos_de(QStringLiteral("yt-dlp/%1/yt-dlp").arg(tag)), kBin});
    }
    for (const QString &zip : QDir(kDatos + QStringLiteral("/deno")).entryList({QStringLiteral("*.zip")}))
        publicar_deno(a, zip.chopped(4), datos_de(QStringLiteral("deno/") + zip));
    return a;
}

// A zip made by Python's zipfile, which writes whatever it is told: each
// entry {"nombre", "datos" (text), "ceros" (that many zero bytes after it),
// "tipo": archivo, carpeta, enlace or dispositivo}; `prefijo` goes before
// the zip, as yt-dlp's "#!" line does.
QByteArray hacer_zip(const QJsonArray &entradas, const QByteArray &prefijo = {})
{
    // The script reads the entries as JSON from its input and writes the finished zip to its
    // output, so no temporary file is needed. Each entry carries a Unix mode in the upper 16 bits
    // of its attributes, which is where a zip keeps it; that is what makes an entry a link or a
    // device instead of a file. The date is fixed so that it does not vary from run to run.
    static const char *guion = R"(
import sys, json, zipfile, io, stat
entradas = json.load(sys.stdin)
b = io.BytesIO()
modos = {'archivo': stat.S_IFREG | 0o755, 'carpeta': stat.S_IFDIR | 0o755,
         'enlace': stat.S_IFLNK | 0o777, 'dispositivo': stat.S_IFCHR | 0o644}
with zipfile.ZipFile(b, 'w') as z:
    for e in entradas:
        zi = zipfile.ZipInfo(e['nombre'], (2020, 1, 1, 0, 0, 0))
        zi.compress_type = zipfile.ZIP_DEFLATED
        zi.create_system = 3
        zi.external_attr = modos[e.get('tipo', 'archivo')] << 16
        z.writestr(zi, e.get('datos', '').encode() + b'\0' * e.get('ceros', 0))
sys.stdout.buffer.write(b.getvalue())
)";
    QProcess p;
    // Python's -I keeps the environment variables and the user's own packages out, so the zip does
    // not depend on how the machine's Python is set up.
    p.start(python_del_sistema(), {QStringLiteral("-I"), QStringLiteral("-c"), QString::fromLatin1(guion)});
    p.write(QJsonDocument(entradas).toJson());
    // json.load reads until its input ends. Without closing the channel the script would go on
    // waiting and the call below would run into its 30 seconds.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qFatal("zipfile failed: %s", p.readAllStandardError().constData());
    // A zip is located from its end, so bytes put in front of it do not stop Python from running
    // it. With no prefix this is the zip as the script wrote it.
    return prefijo + p.readAllStandardOutput();
}

QJsonObject entrada(const QString &nombre, const QString &datos = {}, const QString &tipo = QStringLiteral("archivo"))
{
    // The script takes "ceros" as 0 when it is not given. Rows that need a large entry add that
    // key to the object themselves.
    return {{QStringLiteral("nombre"), nombre}, {QStringLiteral("datos"), datos}, {QStringLiteral("tipo"), tipo}};
}

// A stand-in deno that answers --version as Deno `version` does.
QByteArray zip_deno(const QString &version)
{
    // The script ignores its arguments and prints the same line whatever it is asked. The version
    // goes in without the leading v that tags have: zip_deno("9.3.0") belongs to the release
    // v9.3.0.
    return hacer_zip({entrada(QStringLiteral("deno"),
                              QStringLiteral("#!/bin/sh\necho 'deno %1 (stable, release, x86_64-unknown-linux-gnu)'\n")
                                      .arg(version))});
}

// Everything in the engine folder but the state file and the lock, as
// "name: content hash".
QStringList contenido_motor(const QString &carpeta)
{
    QStringList r;
    // Hidden names are included so that a temporary folder left behind shows up as a difference.
    // Cases take this list before and after an update and compare the two, which covers file
    // contents as well as names.
    QDirIterator it(carpeta, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        // The path is taken relative to the folder and compared whole, so just the state file and
        // the lock directly inside it are passed over. A half-written state under a longer name,
        // such as estado.json.nuevo-99-0, is still listed.
        const QString nombre = QDir(carpeta).relativeFilePath(ruta);
        if (nombre == QLatin1StringView("estado.json") || nombre == QLatin1StringView("actualizacion.lock"))
            continue;
        r << nombre + QStringLiteral(": ")
                        + QString::fromLatin1(sha256(leer(ruta)).left(12));
    }
    // QDirIterator promises no order, so two equal folders could otherwise give different lists.
    r.sort();
    return r;
}

// A throwaway signing key made by gpg in a folder of the test's own, for
// yt-dlp releases made while the test runs; its agent is ended with it.
class Firmante
{
public:
    explicit Firmante(const QString &carpeta) : home(carpeta) {}
    ~Firmante()
    {
        // gpg starts an agent for its home folder that would outlive the test. Signers are locals
        // of the cases, so this runs before cleanup() removes the folder the agent works in. The
        // program's path is empty when crear() was not called or found no gpg, and then there is
        // nothing to end.
        if (!gpg.isEmpty())
            QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("gpgconf")),
                              {QStringLiteral("--homedir"), home, QStringLiteral("--kill"), QStringLiteral("all")});
    }
    bool crear()
    {
        // Must succeed before firmar() or llavero() are of use. False means that gpg is not
        // installed, that the folder could not be made private to its owner, or that no key came
        // out; callers then skip their case instead of failing it.
        gpg = QStandardPaths::findExecutable(QStringLiteral("gpg"));
        if (gpg.isEmpty() || !QDir().mkpath(home) || !QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        // The key is made for signing and does not expire. It is then exported at once, and an
        // empty export counts as a failure, so a true result means that llavero() has bytes to
        // write to a keyring file.
        return correr({QStringLiteral("--quick-gen-key"), QStringLiteral("Vurez Ozeze RUD, clave de una prueba"),
                       QStringLiteral("ed25519"), QStringLiteral("sign"), QStringLiteral("never")})
                && !(llavero_ = correr_salida({QStringLiteral("--export")})).isEmpty();
    }
    QByteArray llavero() const { return llavero_; }
    QByteArray firmar(const QByteArray &datos)
    {
        const QString entrada = QDir(home).filePath(QStringLiteral("a_firmar"));
        const QString salida = entrada + QStringLiteral(".sig");
        // gpg in batch mode does not overwrite an output file. The names are fixed, so without
        // this a second signature from the same signer would fail.
        QFile::remove(salida);
        // A failure gives an empty array. publicar_ytdlp would publish that as the signature, and
        // the update under test would then be refused.
        if (!escribir(entrada, datos) || !correr({QStringLiteral("--detach-sign"), QStringLiteral("-o"), salida, entrada}))
            return {};
        return leer(salida);
    }

private:
    QStringList base() const
    {
        // With the passphrase given as an empty argument and the pin entry set to loopback, gpg
        // has nothing to ask. Otherwise it could open a prompt and hold the test up until the time
        // limit.
        return {QStringLiteral("--homedir"), home, QStringLiteral("--batch"), QStringLiteral("--pinentry-mode"),
                QStringLiteral("loopback"), QStringLiteral("--passphrase"), QString()};
    }
    bool correr(const QStringList &args)
    {
        QProcess p;
        p.start(gpg, base() + args);
        // The kind of exit is checked first because an exit code means nothing after a crash.
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QByteArray correr_salida(const QStringList &args)
    {
        QProcess p;
        p.start(gpg, base() + args);
        p.waitForFinished(60000);
        // The whole output is returned, or nothing when gpg ended with an error, so a partial key
        // is not taken for a good one.
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }
    QString home;
    QString gpg;
    QByteArray llavero_;
};

// A yt-dlp release signed by `f`: a zip with a "#!" line, as the real one,
// whose __main__.py answers --version with the tag and, asked with
// "--esperar <file>", first says "empieza" and waits for that file to exist;
// the version it prints comes from a module imported only then, as yt-dlp
// imports its extractors lazily.
void publicar_ytdlp(Sitio &a, Firmante &f, const QString &tag, const QString &version,
                    const std::function<QByteArray(const QByteArray &)> &sumas_como = {})
{
    const QByteArray zip = hacer_zip(
            {entrada(QStringLiteral("__main__.py"),
                     QStringLiteral("import os, sys, time\n"
                                    "if '--esperar' in sys.argv:\n"
                                    "    print('empieza', flush=True)\n"
                                    "    while not os.path.exists(sys.argv[sys.argv.index('--esperar') + 1]):\n"
                                    "        time.sleep(0.02)\n"
                                    "from prueba_motor import version\n"
                                    "print(version.VERSION)\n")),
             entrada(QStringLiteral("prueba_motor/"), {}, QStringLiteral("carpeta")),
             entrada(QStringLiteral("prueba_motor/__init__.py")),
             entrada(QStringLiteral("prueba_motor/version.py"), QStringLiteral("VERSION = '%1'\n").arg(version))},
            "#!/usr/bin/env python3\n");
    // The first line is for another file whose name begins the same way, with a sum that does not
    // match this zip. An updater that took the first line, or matched the start of the name, would
    // compare against the wrong sum.
    QByteArray sumas = sha256("otro") + "  yt-dlp.exe\n" + sha256(zip) + "  yt-dlp\n";
    // Applied before signing, so the signature fits the changed text. What the case then tests is
    // how the lines are read, not whether the signature is checked.
    if (sumas_como)
        sumas = sumas_como(sumas);
    const QByteArray base = base_ytdlp(tag);
    a.insert(base + "SHA2-256SUMS", {sumas, kBin});
    a.insert(base + "SHA2-256SUMS.sig", {f.firmar(sumas), kBin});
    // Unlike in sitio(), the bytes are served straight from this path without a redirect to
    // /objetos/.
    a.insert(base + "yt-dlp", {zip, kBin});
    // This replaces the redirect that the site had, so publishing a release also makes it the
    // latest. Calling the function again with another tag moves the latest on to that one.
    a.insert("/yt-dlp/yt-dlp/releases/latest", {{}, kBin, "/yt-dlp/yt-dlp/releases/tag/" + tag.toUtf8()});
}

// Fills the file system of `carpeta` to the last block (or, with
// `inodos`, to the last inode), with files under `carpeta/relleno*`.
void llenar(const QString &carpeta, bool inodos)
{
    // Empty files are made until one is refused. This must be called for a small file system
    // mounted for the test: on an ordinary disk it would go on until that disk was full.
    if (inodos) {
        for (int i = 0;; ++i) {
            if (!crear_si_nuevo(carpeta + QStringLiteral("/relleno%1").arg(i), 0600))
                break;
        }
    }
    // With the inodes used up this new name cannot be created either, and the function ends here
    // with the blocks untouched.
    const Resultado<ArchivoAbierto> relleno = abrir_o_crear(carpeta + QStringLiteral("/relleno"), 0600);
    if (!relleno)
        return;
    const QByteArray bloque(4096, 'x');
    // Whole blocks first, until one no longer fits, and then single bytes to fill what may be left
    // of the last one. Each loop does its work in its condition and ends at the first write that
    // fails.
    while (escribir_todo(*relleno, bloque.constData(), bloque.size())) {
    }
    while (escribir_todo(*relleno, bloque.constData(), 1)) {
    }
}

// A port on the loopback address that nobody listens on: a connection to it
// is refused at once, as offline. 0 when none could be had.
quint16 puerto_cerrado()
{
    // The server is started just to be given a free port. The number is read before the server is
    // destroyed on return, and from then on nothing listens there.
    ServidorLocal cerrado({});
    return cerrado.arrancar() ? cerrado.puerto() : quint16(0);
}

} // namespace

// How a test changes the sound site and the updater's options.
using Ajuste = std::function<void(Sitio &, ActualizadorMotor::Opciones &)>;
// QTest data columns hold their values as metatypes, so the type must be declared before a table
// can use it. The macro has to stand at global scope, which is why the alias is outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Ajuste)
using TransformarSumas = std::function<QByteArray(const QByteArray &)>;
// Declared for the column of lineas_de_sumas_data, as Ajuste is for the tables of changes.
Q_DECLARE_METATYPE(TransformarSumas)

class PruebaActualizador : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, and init() and cleanup() around each row of each case. A slot whose
    // name ends in _data fills the table for the case of the same name before its rows run.
    void initTestCase();
    void init();
    void cleanup();

    void instalacion_nueva();
    void ya_al_dia_no_descarga();
    void version_nueva_se_instala_aparte_data();
    void version_nueva_se_instala_aparte();
    void fallos_dejan_el_motor_como_estaba_data();
    void fallos_dejan_el_motor_como_estaba();
    void variantes_validas_data();
    void variantes_validas();
    void el_sitio_pide_esperar();
    void espera_recordada_data();
    void espera_recordada();
    void sin_conexion();
    void cuerpos_sin_fin_data();
    void cuerpos_sin_fin();
    void cerrojo_data();
    void cerrojo();
    void cerrojo_que_no_se_abre();
    void restos_de_una_actualizacion_interrumpida();
    void copia_instalada_danada_data();
    void copia_instalada_danada();
    void estado_ilegible_data();
    void estado_ilegible();
    void disco_lleno_data();
    void disco_lleno();
    void cambio_de_version_durante_una_ejecucion();
    void vuelta_a_la_anterior_data();
    void vuelta_a_la_anterior();
    void vuelta_a_la_anterior_hasta_una_version_nueva();
    void vuelta_a_la_anterior_y_copia_danada();
    void version_nueva_en_el_disco_antes_de_nombrarla();
    void todo_pasado_por_alto_data();
    void todo_pasado_por_alto();
    void firmas_data();
    void firmas();
    void lineas_de_sumas_data();
    void lineas_de_sumas();




    void huella_de_la_clave_de_ytdlp();
    void orden_actualizar_motor();
    void orden_actualizar_motor_interrumpida_data();
    void orden_actualizar_motor_interrumpida();
    void archivos_que_no_son_regulares_data();
    void archivos_que_no_son_regulares();
    void orden_motor_anterior();

    // The Windows table, against Windows-shaped releases: on Windows the
    // one in use, elsewhere its data run through the same steps.
    void lo_del_sistema();
    void windows_instalacion_y_actualizacion();
    void windows_rechazos_data();
    void windows_rechazos();
    void windows_vuelta_a_la_anterior();
    void windows_cambio_durante_una_ejecucion();

private:
    // The test's options for the Windows table and its releases' key; false
    // (the case skipped) when the releases or a gpgv are missing.
    bool opciones_windows(quint16 puerto, ActualizadorMotor::Opciones *opciones);
    void instalar_base_windows(); // 2099.01.01 and v9.0.0, Windows-shaped
    ActualizadorMotor::Opciones opciones_locales(quint16 puerto) const;
    // An update, or with `anterior` a return to the versions before.
    FinActualizacion::Como actualizar(const ActualizadorMotor::Opciones &opciones,
                                            QStringList *mensajes = nullptr, bool anterior = false);
    // The starting point of most update cases. It asserts inside a helper, and a failed QVERIFY
    // returns from the helper alone: the case is marked as failed but its own body goes on.
    void instalar_base(); // 2099.01.01 and v9.0.0 from a sound site
    bool montar_tmpfs(const QString &donde, const char *opciones);
    QProcessEnvironment entorno_de_orden(quint16 puerto, const QString &home) const;

    std::unique_ptr<QTemporaryDir> raiz;
    QString carpeta;
    QTemporaryDir config; // the config folder, for the whole run
    // Mount points in the order they were made. They are undone from the last to the first, before
    // the folder that holds them is deleted.
    QStringList montados;
    FinActualizacion ultimo_fin; // what the last actualizar() was told
};

void PruebaActualizador::initTestCase()
{
    // Before anything reads the config file: Qt keeps the folder it finds.
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // orden_actualizar_motor shows that this variable names a yt-dlp that takes precedence over
    // the engine's own. One inherited from the shell that runs the tests could change which
    // program a case ends up with.
    qunsetenv("VUREZ_YTDLP");
}

void PruebaActualizador::init()
{
    // The engine folder below is just named here, not created. An update into a folder that does
    // not exist yet is part of what instalacion_nueva covers, and cases that need files there
    // beforehand make the path themselves.
    raiz = std::make_unique<QTemporaryDir>();
    QVERIFY(raiz->isValid());
    // Under a folder named in a script no single ANSI code page spells, as a
    // user's folder can be: every name the updater hands the system must be
    // wide on Windows.
    carpeta = raiz->filePath(QStringLiteral("Ωμέγα/motor"));
}

void PruebaActualizador::cleanup()
{
    // Unmounting has to come before the temporary folder is removed: a folder that is still a
    // mount point cannot be deleted. A failed unmount is ignored, so the remaining ones are still
    // tried.
    while (!montados.isEmpty())
        (void)desmontar(montados.takeLast());
    raiz.reset();
}

bool PruebaActualizador::montar_tmpfs(const QString &donde, const char *opciones)
{
    // The folder must exist before something can be mounted on it. The path is noted after the
    // mount succeeds, so cleanup() does not try to undo one that never happened.
    if (!QDir().mkpath(donde) || !montar_en_memoria(donde, opciones))
        return false;
    montados << donde;
    return true;
}

ActualizadorMotor::Opciones PruebaActualizador::opciones_locales(quint16 puerto) const
{
    ActualizadorMotor::Opciones opciones;
    // The options that tie an update to the test: the row's own folder, the local server instead
    // of the real site, and the key that signed the fixtures. Without the keyring the fixture
    // signatures would be checked against another key and refused.
    opciones.carpeta = carpeta;
    opciones.origen = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(puerto));
    opciones.llavero = kLlaveroPrueba;
    opciones.python = python_del_sistema();
    opciones.arquitectura = QStringLiteral("x86_64");
    opciones.plazo_ms = 3000;
    return opciones;
}

FinActualizacion::Como PruebaActualizador::actualizar(const ActualizadorMotor::Opciones &opciones,
                                                     QStringList *mensajes, bool anterior)
{
    // Cleared first, so that an update that does not end cannot leave the outcome of the one
    // before for a case to read.
    ultimo_fin = {};
    ActualizadorMotor a(opciones);
    // The spy is in place before the update starts, so the end cannot be missed. The messages are
    // connected before the start for the same reason, and the caller's list outlives the updater,
    // which is a local of this function.
    QSignalSpy fin(&a, &ActualizadorMotor::terminado);
    if (mensajes)
        QObject::connect(&a, &ActualizadorMotor::mensaje, &a, [mensajes](const QString &m) { *mensajes << m; });
    if (anterior)
        a.volver_a_la_anterior();
    else
        a.empezar();
    // When the signal has already come, waiting would wait for a second one that does not arrive.
    // The minute is a bound for a stuck update; cases that test time limits set far shorter ones
    // in the options.
    if (fin.isEmpty() && !fin.wait(60000)) {
        QTest::qFail("the update did not end within a minute", __FILE__, __LINE__);
        // A value has to be returned, but the failure is already recorded. A case that expects
        // fallo would pass its own comparison here and is still reported as failed.
        return FinActualizacion::Como::fallo;
    }
    // The summary goes in after the messages, so mensajes.last() in the cases below is the closing
    // line and the ones before it are the progress.
    if (mensajes)
        *mensajes << a.resumen();
    // The outcome travels as the signal's first argument. It is kept whole because some cases also
    // compare its reason with what the state file recorded.
    ultimo_fin = fin.first().first().value<FinActualizacion>();
    return ultimo_fin.como;
}

void PruebaActualizador::instalar_base()
{
    // These two releases are what later cases mean by the installed versions. The server is gone
    // when the function returns, so each case starts its own, with its own count of requests.
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
}

void PruebaActualizador::instalacion_nueva()
{
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), &mensajes), FinActualizacion::Como::actualizado);

    // Each release unpacked in a folder of its own; nothing temporary left.
    const QDir motor(carpeta);
    QCOMPARE(contenido(carpeta), (QStringList{QStringLiteral("actualizacion.lock"), QStringLiteral("deno-v9.0.0"),
                                              QStringLiteral("estado.json"), QStringLiteral("yt-dlp-2099.01.01")}));
    const QString ytdlp = motor.filePath(QStringLiteral("yt-dlp-2099.01.01"));
    // The fixture is a single file that prints its tag. Comparing its content shows that the file
    // was unpacked, rather than kept as one zip.
    QCOMPARE(leer(ytdlp + QStringLiteral("/__main__.py")), QByteArray("import sys\nprint(\"2099.01.01\")\n"));
    // Byte-compiled by the python3 that runs it.
    QVERIFY2(!QDir(ytdlp + QStringLiteral("/__pycache__")).entryList({QStringLiteral("__main__.cpython-*.pyc")}).isEmpty(),
             qPrintable(contenido(ytdlp).join(QLatin1Char(' '))));
    QVERIFY(QFileInfo(motor.filePath(QStringLiteral("deno-v9.0.0/deno"))).isExecutable());

    // Read back from the disk, not taken from the updater object, so this checks what the next
    // start of the application will find.
    const EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.etiqueta, QStringLiteral("2099.01.01"));
    QCOMPARE(estado.ytdlp.version, QStringLiteral("2099.01.01"));
    QCOMPARE(estado.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01"));
    // The sum recorded is that of the file as it was downloaded, before unpacking. The unpacked
    // folder has a fingerprint of its own, in huella_carpeta.
    QCOMPARE(estado.ytdlp.sha256, sha256(datos_de(QStringLiteral("yt-dlp/2099.01.01/yt-dlp"))));
    QCOMPARE(estado.deno.etiqueta, QStringLiteral("v9.0.0"));
    QCOMPARE(estado.deno.version, QStringLiteral("deno 9.0.0 (stable, release, x86_64-unknown-linux-gnu)"));
    QCOMPARE(estado.deno.carpeta, QStringLiteral("deno-v9.0.0"));
    for (const auto &p : {estado.ytdlp, estado.deno}) {
        // The absolute difference is used, so a time slightly ahead is accepted too. Two minutes
        // leave room for a slow machine while still telling a time written now from one left over.
        QVERIFY(qAbs(p.comprobado.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        // On a first installation there is nothing to go back to, so no folder is named as the one
        // before.
        QVERIFY(p.anterior.isEmpty());
        QCOMPARE(p.huella_carpeta.size(), 64);
    }
    QVERIFY(qAbs(estado.ultima_comprobacion.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    QVERIFY(estado.ultimo_fallo.isEmpty());
    QVERIFY2(mensajes.contains(QStringLiteral("Firma de SHA2-256SUMS comprobada.")),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    QCOMPARE(mensajes.last(), QStringLiteral("Motor: actualizado: yt-dlp 2099.01.01 instalado; deno v9.0.0 instalado."));

    // From now on the own engine runs, isolated, with its Deno.
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QCOMPARE(p.origen, ProgramaMotor::Origen::propio);
    QCOMPARE(p.programa, QStringLiteral("/usr/bin/python3"));
    const QString deno = motor.filePath(QStringLiteral("deno-v9.0.0/deno"));
    // Python's -I leaves out the environment and the user's packages, -S the site module, and -B
    // the writing of compiled files. The Deno path comes before the caller's own arguments, which
    // are passed on unchanged at the end.
    QCOMPARE(p.argumentos({QStringLiteral("--version")}),
             (QStringList{QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-B"), ytdlp, QStringLiteral("--js-runtimes"),
                          QStringLiteral("deno:") + deno, QStringLiteral("--version")}));
    // Taken before the run, when the compiled files made at installation are already there.
    // Compared again after the run, it shows that running the engine changes nothing, which
    // matters because the folder's content is what later tells a sound copy from a damaged one.
    const QStringList antes = contenido_motor(carpeta);
    const Ejecucion r = ejecutar_motor(p, {QStringLiteral("--version")});
    QVERIFY(r.correcto);
    QCOMPARE(r.salida, QByteArray("2099.01.01\n"));
    // A run writes nothing into its folder.
    QCOMPARE(contenido_motor(carpeta), antes);
}

void PruebaActualizador::ya_al_dia_no_descarga()
{
    instalar_base();
    // The content hashes are kept to show that a second update with the same releases leaves the
    // files alone, and does not merely end with the same names.
    const QStringList antes = contenido_motor(carpeta);
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::al_dia);
    // Only the two look-ups of the latest releases.
    QCOMPARE(servidor.peticiones(), 2);
    QCOMPARE(contenido_motor(carpeta), antes);
}

void PruebaActualizador::version_nueva_se_instala_aparte_data()
{
    QTest::addColumn<bool>("deno"); // Deno's releases, else yt-dlp's
    QTest::newRow("yt-dlp") << false;
    QTest::newRow("deno") << true;
}

void PruebaActualizador::version_nueva_se_instala_aparte()
{
    QFETCH(bool, deno);
    instalar_base();
    const QDir motor(carpeta);
    // The folder of the version installed first. The case follows it through two updates: after
    // the first it must still be there unchanged, and after the second it must be gone.
    const QString primera = deno ? QStringLiteral("deno-v9.0.0") : QStringLiteral("yt-dlp-2099.01.01");
    const QStringList archivos_primera = contenido_motor(motor.filePath(primera));

    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    // Made in the second pass, and just for yt-dlp, because the fixtures hold no good third
    // release signed by the test key. Deno has no signature, so its third release is simply a zip
    // made on the spot.
    std::unique_ptr<Firmante> firmante;
    ActualizadorMotor::Opciones opciones;
    const QStringList etiquetas = deno ? QStringList{QStringLiteral("v9.1.0"), QStringLiteral("v9.3.0")}
                                       : QStringList{QStringLiteral("2099.02.02"), QStringLiteral("2099.05.05")};
    QString segunda, tercera;
    // Two updates in a row. For Deno they go from v9.0.0 to v9.1.0 and then to v9.3.0: after the
    // first, v9.0.0 is the one before; after the second, v9.1.0 is, and the folder of v9.0.0 has
    // been removed.
    for (int paso = 0; paso < 2; ++paso) {
        const QString tag = etiquetas.at(paso);
        if (deno) {
            if (paso == 1)
                publicar_deno(a, tag, zip_deno(QStringLiteral("9.3.0")));
            // Each pass changes the latest release of one program. The other stays at its
            // installed version, so the result depends on the program named by the row.
            a.insert("/denoland/deno/releases/latest", {{}, kBin, "/denoland/deno/releases/tag/" + tag.toUtf8()});
        } else if (paso == 0) {
            a.insert("/yt-dlp/yt-dlp/releases/latest", {{}, kBin, "/yt-dlp/yt-dlp/releases/tag/" + tag.toUtf8()});
        } else {
            // A third release, signed by a key of this test.
            firmante = std::make_unique<Firmante>(raiz->filePath(QStringLiteral("gnupg")));
            // Skipping here still leaves the first pass checked, since its assertions have already
            // run.
            if (!firmante->crear())
                QSKIP("needs gpg (package gnupg) to sign a release of its own");
            publicar_ytdlp(a, *firmante, tag, tag);
        }
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        opciones = opciones_locales(servidor.puerto());
        // In this pass the site signs with the test's own key, so the keyring must change along
        // with it. The version already installed was signed by another key, and that does not
        // stand in the way of the update.
        if (firmante) {
            QVERIFY(escribir(raiz->filePath(QStringLiteral("llavero.gpg")), firmante->llavero()));
            opciones.llavero = raiz->filePath(QStringLiteral("llavero.gpg"));
        }
        QStringList mensajes;
        QCOMPARE(actualizar(opciones, &mensajes), FinActualizacion::Como::actualizado);
        const EstadoMotor estado = leer_estado_motor(carpeta);
        // One set of checks serves both rows: the two programs are recorded in the same form.
        const EstadoMotor::Programa &p = deno ? estado.deno : estado.ytdlp;
        QCOMPARE(p.etiqueta, tag);
        QCOMPARE(p.carpeta, (deno ? QStringLiteral("deno-") : QStringLiteral("yt-dlp-")) + tag);
        if (paso == 0) {
            segunda = p.carpeta;
            // The version before stays as it was, for a rollback.
            QCOMPARE(p.anterior, primera);
            QCOMPARE(contenido_motor(motor.filePath(primera)), archivos_primera);
        } else {
            tercera = p.carpeta;
            // Older ones go at the next update that goes well.
            QCOMPARE(p.anterior, segunda);
            QVERIFY(!QFileInfo::exists(motor.filePath(primera)));
            QVERIFY(QFileInfo::exists(motor.filePath(segunda)));
        }
    }
    // The choice of program is checked after the last update, to show that the newest folder is
    // the one that will run and not just the one that was recorded.
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QCOMPARE(p.origen, ProgramaMotor::Origen::propio);
    if (deno) {
        QCOMPARE(p.deno, motor.filePath(tercera + QStringLiteral("/deno")));
    } else {
        QCOMPARE(p.ytdlp, motor.filePath(tercera));
        QCOMPARE(ejecutar_motor(p, {QStringLiteral("--version")}).salida, QByteArray("2099.05.05\n"));
    }
}

void PruebaActualizador::fallos_dejan_el_motor_como_estaba_data()
{
    QTest::addColumn<QString>("ytdlp");
    QTest::addColumn<QString>("deno");
    QTest::addColumn<Ajuste>("ajuste");
    QTest::addColumn<QString>("motivo");   // in a message, and in the state when recorded
    QTest::addColumn<bool>("registrado");  // a failure that is not being offline

    using O = ActualizadorMotor::Opciones;
    // The names used in the rows: y1 and d0 are what instalar_base installs, y2 and d1 are newer.
    // A row offers something new for one program and the installed version for the other, so the
    // failure can come from one side alone.
    const QString y2 = QStringLiteral("2099.02.02");
    const QString y1 = QStringLiteral("2099.01.01");
    const QString d0 = QStringLiteral("v9.0.0");
    const QString d1 = QStringLiteral("v9.1.0");
    const Ajuste nada = [](Sitio &, O &) {};
    // The path and the change are captured by value, because the row runs long after this function
    // has returned. Looking the path up with [] adds an empty record when the site has none, so a
    // mistyped path would change nothing the updater asks for.
    const auto cambiar = [](const QByteArray &ruta, std::function<void(ServidorLocal::Archivo &)> f) -> Ajuste {
        return [ruta, f](Sitio &a, O &) { f(a[ruta]); };
    };
    // The zip is made when the row runs, not while the table is filled. It is published with its
    // true sum, so the update gets as far as unpacking it.
    const auto zip_d1 = [](const QJsonArray &entradas) -> Ajuste {
        return [entradas](Sitio &a, O &) { publicar_deno(a, QStringLiteral("v9.1.0"), hacer_zip(entradas)); };
    };
    const QString sh = QStringLiteral("#!/bin/sh\necho 'deno 9.1.0'\n");

    // Turning over one bit in the middle keeps the length of the signature, so what is tested is
    // the check itself and not a truncated file.
    QTest::newRow("firma alterada") << y2 << d0
            << cambiar(base_ytdlp(y2) + "SHA2-256SUMS.sig", [](auto &f) { f.datos[f.datos.size() / 2] = char(f.datos.at(f.datos.size() / 2) ^ 1); })
            << QStringLiteral("La firma de SHA2-256SUMS no es válida.") << true;
    // With the path gone from the site the request is answered with 404. The update has to stop
    // there: sums without a signature are not used.
    QTest::newRow("sin firma") << y2 << d0 << Ajuste([y2](Sitio &a, O &) { a.remove(base_ytdlp(y2) + "SHA2-256SUMS.sig"); })
                               << QStringLiteral("SHA2-256SUMS.sig: HTTP 404") << true;
    QTest::newRow("gpgv que no dice nada") << y2 << d0 << Ajuste([](Sitio &, O &opciones) {
        opciones.gpgv = QDir::temp().filePath(QStringLiteral("gpgv-mudo"));
        escribir_programa(opciones.gpgv, "#!/bin/sh\nexit 0\n");
    }) << QStringLiteral("La firma de SHA2-256SUMS no es válida.") << true;
    // The 65536 added line ends take the file past its limit. The expected message is about size
    // and not about the signature, so the download is stopped before the signature is looked at.
    QTest::newRow("SHA2-256SUMS enorme") << y2 << d0
            << cambiar(base_ytdlp(y2) + "SHA2-256SUMS", [](auto &f) { f.datos += QByteArray(64 * 1024, '\n'); })
            << QStringLiteral("Falló la descarga de SHA2-256SUMS: el archivo es demasiado grande.") << true;
    // Redirects are followed by hand (descarga_limitada.h), and so are
    // their bounds.
    QTest::newRow("redirecciones sin fin") << y2 << d0
            << cambiar(base_ytdlp(y2) + "SHA2-256SUMS", [y2](auto &f) { f.ubicacion = base_ytdlp(y2) + "SHA2-256SUMS"; })
            << QStringLiteral("Falló la descarga de SHA2-256SUMS: demasiadas redirecciones.") << true;
    QTest::newRow("redirección a otro protocolo") << y2 << d0
            << cambiar(base_ytdlp(y2) + "SHA2-256SUMS", [](auto &f) { f.ubicacion = "ftp://127.0.0.1/SHA2-256SUMS"; })
            << QStringLiteral("Falló la descarga de SHA2-256SUMS: una redirección lleva a una dirección no admitida.") << true;
    // The bytes are added after the sums were signed. Signature and sums are therefore in order,
    // and the program itself is what fails to match.
    QTest::newRow("yt-dlp con otra suma") << y2 << d0
            << cambiar("/objetos/2099.02.02/yt-dlp", [](auto &f) { f.datos.append("# otro\n"); })
            << QStringLiteral("La suma SHA-256 de yt-dlp no coincide.") << true;
    QTest::newRow("yt-dlp enorme") << y2 << d0 << Ajuste([](Sitio &, O &opciones) { opciones.limite_ytdlp = 100; })
                                   << QStringLiteral("Falló la descarga de yt-dlp: el archivo es demasiado grande.") << true;
    // The connection ends half way through the file. That is treated like having no connection, so
    // the reason appears in the messages but is not recorded in the state.
    QTest::newRow("yt-dlp cortado") << y2 << d0
            << cambiar("/objetos/2099.02.02/yt-dlp", [](auto &f) { f.cortar_en = f.datos.size() / 2; })
            << QStringLiteral("Falló la descarga de yt-dlp") << false;
    // This release is signed and its sum matches, yet its program fails when asked for its
    // version. The new program is therefore run before it takes the place of the old one.
    QTest::newRow("yt-dlp nuevo que falla") << QStringLiteral("2099.03.03") << d0 << nada
                                            << QStringLiteral("El yt-dlp nuevo no funciona; no se instala.") << true;
    QTest::newRow("yt-dlp nuevo que se cuelga") << QStringLiteral("2099.04.04") << d0 << nada
                                                << QStringLiteral("El yt-dlp nuevo no respondió a tiempo; no se instala.") << true;
    // The signed files of 2099.02.02 are offered under a newer tag. Signature and sum both hold,
    // so the difference shows when the program is asked for its version and answers 2099.02.02.
    QTest::newRow("yt-dlp de otra versión") << QStringLiteral("2099.05.05") << d0 << Ajuste([y2](Sitio &a, O &) {
        for (const char *f : {"SHA2-256SUMS", "SHA2-256SUMS.sig", "yt-dlp"})
            a.insert(base_ytdlp(QStringLiteral("2099.05.05")) + f, a.value(base_ytdlp(y2) + f));
    }) << QStringLiteral("El yt-dlp de la versión 2099.05.05 dice ser «2099.02.02»; no se instala.") << true;
    // A signed release that is older than the one installed. The signature alone would let it in,
    // so the tags are compared as well.
    QTest::newRow("yt-dlp más viejo") << QStringLiteral("2098.12.31") << d0 << nada
            << QStringLiteral("La última versión publicada de yt-dlp (2098.12.31) es anterior a la instalada (2099.01.01); no se instala.") << true;
    QTest::newRow("etiqueta que no es una versión") << QStringLiteral("nightly") << d0 << nada
            << QStringLiteral("La última versión de yt-dlp tiene una etiqueta que no se reconoce («nightly»); no se instala.") << true;
    QTest::newRow("HTTP 403") << y2 << d0 << cambiar("/yt-dlp/yt-dlp/releases/latest", [](auto &f) { f.codigo = 403; })
                              << QStringLiteral("El sitio de yt-dlp respondió HTTP 403") << true;
    // The answer names a wait of 120 seconds. What such a wait does to later updates is covered by
    // el_sitio_pide_esperar; here the point is that the failure is told and recorded.
    QTest::newRow("HTTP 429") << y2 << d0 << cambiar("/yt-dlp/yt-dlp/releases/latest", [](auto &f) {
        f.codigo = 429;
        f.cabeceras = "Retry-After: 120\r\n";
    }) << QStringLiteral("El sitio de yt-dlp respondió HTTP 429") << true;
    QTest::newRow("HTTP 503 en una descarga") << y1 << d1 << cambiar(base_deno(d1), [](auto &f) { f.codigo = 503; })
                                              << QStringLiteral("El sitio de deno respondió HTTP 503") << true;
    // The data keeps coming in small pieces, so the connection is not idle. The limit on the whole
    // download, 1.5 seconds here, is what ends it, and this is recorded as a failure of the site.
    QTest::newRow("servidor que gotea") << y1 << d1 << Ajuste([d1](Sitio &a, O &opciones) {
        a[base_deno(d1)].goteo_ms = 100;
        opciones.plazo_descarga_ms = 1500;
    }) << QStringLiteral("Falló la descarga de %1: tardó demasiado.").arg(kAsset) << true;
    // The answer would take ten minutes, far beyond the minute that actualizar() waits. The limit
    // on silence, one second here, ends it first. Unlike the slow server above, a silent one
    // counts as being offline and is not recorded.
    QTest::newRow("servidor que no contesta a la consulta") << y2 << d0 << Ajuste([](Sitio &a, O &opciones) {
        a["/yt-dlp/yt-dlp/releases/latest"].espera_ms = 600000;
        opciones.inactividad_ms = 1000;
    }) << QStringLiteral("No se pudo consultar la última versión de yt-dlp/yt-dlp: el servidor no respondió en 1 s.") << false;
    QTest::newRow("servidor que no contesta a una descarga") << y1 << d1 << Ajuste([d1](Sitio &a, O &opciones) {
        a[base_deno(d1)].espera_ms = 600000;
        opciones.inactividad_ms = 1000;
    }) << QStringLiteral("Falló la descarga de %1: el servidor no respondió en 1 s.").arg(kAsset) << false;
    // The zip grows by a byte after its sum was published, so the two no longer agree.
    QTest::newRow("deno con otra suma") << y1 << d1 << cambiar(base_deno(d1), [](auto &f) { f.datos.append('x'); })
                                        << QStringLiteral("La suma SHA-256 de Deno no coincide.") << true;
    QTest::newRow("deno cortado") << y1 << d1 << cambiar(base_deno(d1), [](auto &f) { f.cortar_en = f.datos.size() / 2; })
                                  << QStringLiteral("Falló la descarga de ") + kAsset << false;
    QTest::newRow("deno nuevo que falla") << y1 << QStringLiteral("v9.2.0") << nada
                                          << QStringLiteral("El deno nuevo no funciona; no se instala.") << true;
    // The release is named v9.4.0 but its program answers 9.1.0. The expected text stops in the
    // middle of the quoted answer because it is just searched for within the messages.
    QTest::newRow("deno de otra versión") << y1 << QStringLiteral("v9.4.0") << Ajuste([](Sitio &a, O &) {
        publicar_deno(a, QStringLiteral("v9.4.0"), zip_deno(QStringLiteral("9.1.0")));
    }) << QStringLiteral("El deno de la versión v9.4.0 dice ser «deno 9.1.0") << true;
    QTest::newRow("deno más viejo") << y1 << QStringLiteral("v8.9.9") << nada
            << QStringLiteral("La última versión publicada de deno (v8.9.9) es anterior a la instalada (v9.0.0); no se instala.") << true;
    // This limit is on the zip as it is downloaded. The rows that follow set a different one, on
    // what the zip unpacks to.
    QTest::newRow("zip de deno enorme") << y1 << d1 << Ajuste([](Sitio &, O &opciones) { opciones.limite_zip_deno = 100; })
            << QStringLiteral("Falló la descarga de %1: el archivo es demasiado grande.").arg(kAsset) << true;
    // Eight MiB of zeros pack down to a few KiB, so the download passes its own limit. Unpacked
    // they are eight times the 1 MiB allowed here, and that is what has to stop the update.
    QTest::newRow("bomba zip") << y1 << d1 << Ajuste([sh](Sitio &a, O &opciones) {
        QJsonObject bomba = entrada(QStringLiteral("relleno"));
        bomba.insert(QStringLiteral("ceros"), 8 * 1024 * 1024);
        publicar_deno(a, QStringLiteral("v9.1.0"), hacer_zip({entrada(QStringLiteral("deno"), sh), bomba}));
        opciones.deno_desempaquetado.bytes = 1024 * 1024;
    }) << QStringLiteral("No se pudo descomprimir Deno: el contenido del archivo es demasiado grande.") << true;
    // Each part under the limit, all of them over it: the bound is on the
    // whole of what the release unpacks to.
    QTest::newRow("bomba zip repartida") << y1 << d1 << Ajuste([sh](Sitio &a, O &opciones) {
        QJsonArray entradas{entrada(QStringLiteral("deno"), sh)};
        // Five parts of 512 KiB make 2.5 MiB. Each is half of the 1 MiB allowed, so a limit
        // applied to single entries would let them through.
        for (int i = 0; i < 5; ++i) {
            QJsonObject parte = entrada(QStringLiteral("relleno%1").arg(i));
            parte.insert(QStringLiteral("ceros"), 512 * 1024);
            entradas.append(parte);
        }
        publicar_deno(a, QStringLiteral("v9.1.0"), hacer_zip(entradas));
        opciones.deno_desempaquetado.bytes = 1024 * 1024;
    }) << QStringLiteral("No se pudo descomprimir Deno: el contenido del archivo es demasiado grande.") << true;
    // Three entries against a limit of two. They are nearly empty, so the number of entries is
    // what is refused and not their size.
    QTest::newRow("demasiadas entradas") << y1 << d1 << Ajuste([sh](Sitio &a, O &opciones) {
        publicar_deno(a, QStringLiteral("v9.1.0"), hacer_zip({entrada(QStringLiteral("deno"), sh), entrada(QStringLiteral("a")), entrada(QStringLiteral("b"))}));
        opciones.deno_desempaquetado.miembros = 2;
    }) << QStringLiteral("No se pudo descomprimir Deno: el archivo contiene demasiadas entradas.") << true;
    // The program is in the zip, but inside a folder. It is expected at the top, so the release
    // counts as one without it.
    QTest::newRow("zip sin deno") << y1 << d1 << zip_d1({entrada(QStringLiteral("bin/deno"), sh)})
                                  << QStringLiteral("El archivo de Deno no tiene el programa deno.") << true;
    // In a zip the text of a link entry is its target, here a program that exists on many systems.
    // Accepting it would make the engine run something that the release did not contain.
    QTest::newRow("deno como enlace") << y1 << d1 << zip_d1({entrada(QStringLiteral("deno"), QStringLiteral("/bin/true"), QStringLiteral("enlace"))})
                                      << QStringLiteral("No se pudo descomprimir Deno: «deno» no es un archivo ni una carpeta.") << true;
    QTest::newRow("deno como dispositivo") << y1 << d1 << zip_d1({entrada(QStringLiteral("deno"), {}, QStringLiteral("dispositivo"))})
                                           << QStringLiteral("No se pudo descomprimir Deno: «deno» no es un archivo ni una carpeta.") << true;
    // The entry names a path outside the engine folder. The case looks for that file at the end,
    // so a write that happened before the refusal would be noticed as well.
    QTest::newRow("ruta absoluta") << y1 << d1 << zip_d1({entrada(QStringLiteral("deno"), sh), entrada(QStringLiteral("/tmp/vurez-fuera"), sh)})
                                   << QStringLiteral("No se pudo descomprimir Deno: el archivo contiene una ruta no admitida («/tmp/vurez-fuera»).") << true;
    QTest::newRow("ruta que sube") << y1 << d1 << zip_d1({entrada(QStringLiteral("deno"), sh), entrada(QStringLiteral("../deno"), sh)})
                                   << QStringLiteral("No se pudo descomprimir Deno: el archivo contiene una ruta no admitida («../deno»).") << true;
    // The two names differ as text and lead to the same file. They have to be compared after the
    // path is simplified, or the second entry would replace the first.
    QTest::newRow("deno dos veces") << y1 << d1 << zip_d1({entrada(QStringLiteral("deno"), sh), entrada(QStringLiteral("./deno"), sh)})
                                    << QStringLiteral("No se pudo descomprimir Deno: «deno» aparece dos veces en el archivo.") << true;
    // The look-up names tags that have no files on the site, for both programs at once.
    QTest::newRow("versión inexistente") << QStringLiteral("2099.09.09") << QStringLiteral("v9.9.9") << nada
                                         << QStringLiteral("HTTP 404") << true;
}

void PruebaActualizador::fallos_dejan_el_motor_como_estaba()
{
    QFETCH(QString, ytdlp);
    QFETCH(QString, deno);
    QFETCH(Ajuste, ajuste);
    QFETCH(QString, motivo);
    QFETCH(bool, registrado);

    // Each row starts from a working installation. The content, the state and a final run of the
    // program are then used to show that the failed update took nothing from it.
    instalar_base();
    const QStringList antes = contenido_motor(carpeta);
    const EstadoMotor estado_antes = leer_estado_motor(carpeta);
    Sitio a = sitio(ytdlp, deno);
    // The row's changes go first into default options, because the real ones need the server's
    // port and the server needs the finished site. The changes are then carried over below.
    ActualizadorMotor::Opciones opciones;
    ajuste(a, opciones);
    const ActualizadorMotor::Opciones cambiadas = opciones;
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    opciones = opciones_locales(servidor.puerto());
    // Each option that differs from its default is copied over the local ones. The list is written
    // out by hand, so a new row that changes another option needs its own copy here, or its change
    // has no effect on the update.
    const ActualizadorMotor::Opciones def;
    // The row's changes over the test's options.
    if (cambiadas.gpgv != def.gpgv)
        opciones.gpgv = cambiadas.gpgv;
    if (cambiadas.limite_ytdlp != def.limite_ytdlp)
        opciones.limite_ytdlp = cambiadas.limite_ytdlp;
    if (cambiadas.limite_zip_deno != def.limite_zip_deno)
        opciones.limite_zip_deno = cambiadas.limite_zip_deno;
    if (cambiadas.plazo_descarga_ms != def.plazo_descarga_ms)
        opciones.plazo_descarga_ms = cambiadas.plazo_descarga_ms;
    if (cambiadas.inactividad_ms != def.inactividad_ms)
        opciones.inactividad_ms = cambiadas.inactividad_ms;
    // Copied without comparing, since opciones_locales does not set it: a row that leaves it alone
    // brings the default back.
    opciones.deno_desempaquetado = cambiadas.deno_desempaquetado;
    QStringList mensajes;
    QCOMPARE(actualizar(opciones, &mensajes), FinActualizacion::Como::fallo);
    const QString todos = mensajes.join(QLatin1Char('\n'));
    QVERIFY2(todos.contains(motivo), qPrintable(todos));

    // Names and contents both have to match, which covers a half-installed folder, a leftover
    // temporary one and a change to the installed files.
    QCOMPARE(contenido_motor(carpeta), antes);
    const EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.etiqueta, estado_antes.ytdlp.etiqueta);
    QCOMPARE(estado.ytdlp.carpeta, estado_antes.ytdlp.carpeta);
    QCOMPARE(estado.deno.etiqueta, estado_antes.deno.etiqueta);
    QCOMPARE(estado.deno.carpeta, estado_antes.deno.carpeta);
    // The row says whether a reason must have been recorded: with registrado true the text may not
    // be empty, and with false it must be.
    QVERIFY2(estado.ultimo_fallo.isEmpty() != registrado, qPrintable(todos));
    // The reason handed over is the one recorded.
    QCOMPARE(ultimo_fin.motivo, estado.ultimo_fallo);
    // A recorded reason is shown later, when the messages of this run are gone, so it has to hold
    // the same explanation and a current date.
    if (registrado) {
        QVERIFY2(estado.ultimo_fallo.contains(motivo), qPrintable(estado.ultimo_fallo));
        QVERIFY(qAbs(estado.fecha_fallo.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    }
    QVERIFY2(mensajes.last().startsWith(QStringLiteral("Motor: la actualización falló")), qPrintable(mensajes.last()));
    // The installed engine still runs.
    QVERIFY(ejecutar_motor(elegir_ytdlp(carpeta, QString()), {QStringLiteral("--version")}).correcto);
    // The target of the row with the absolute path. The other rows do not write it, so the check
    // simply holds for them.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/vurez-fuera")));

    // The next update that goes well clears the failure.
    if (registrado) {
        ServidorLocal sano(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
        QVERIFY(sano.arrancar());
        EstadoMotor e = leer_estado_motor(carpeta);
        // A refusal by the site may have left a time before which it is not asked again. It is
        // cleared so that this second update does ask both sites; otherwise it would pass a
        // program over and could not end as up to date.
        e.ytdlp.reintentar = e.deno.reintentar = {};
        QVERIFY(guardar_estado_motor(carpeta, e));
        QCOMPARE(actualizar(opciones_locales(sano.puerto())), FinActualizacion::Como::al_dia);
        QVERIFY(leer_estado_motor(carpeta).ultimo_fallo.isEmpty());
        QVERIFY(!leer_estado_motor(carpeta).fecha_fallo.isValid());
    }
}

void PruebaActualizador::variantes_validas_data()
{
    QTest::addColumn<Ajuste>("ajuste");
    using O = ActualizadorMotor::Opciones;
    // The rows change the published sum in ways that other tools produce. The digest itself stays
    // right, so each of them has to be accepted.
    const QByteArray suma = base_deno(QStringLiteral("v9.1.0")) + ".sha256sum";
    // Just the first 64 characters, the digest, become upper case. The file name after them keeps
    // its spelling, so the row tests one difference and not two.
    QTest::newRow("suma de Deno en mayúsculas") << Ajuste([suma](Sitio &a, O &) { a[suma].datos = a[suma].datos.left(64).toUpper() + a[suma].datos.mid(64); });
    // The digest alone, without the file name, and with a Windows line end that must not be taken
    // for part of it.
    QTest::newRow("suma de Deno sin nombre, con CRLF") << Ajuste([suma](Sitio &a, O &) { a[suma].datos = a[suma].datos.left(64) + "\r\n"; });
    // An asterisk in place of the second space is how sha256sum marks a file read in binary mode.
    QTest::newRow("suma de Deno en modo binario") << Ajuste([suma](Sitio &a, O &) { a[suma].datos.replace("  ", " *"); });
    // A folder, a file in it and the program beside them. Entries other than the program are
    // allowed as long as their names and kinds are.
    QTest::newRow("zip de Deno con carpetas") << Ajuste([](Sitio &a, O &) {
        publicar_deno(a, QStringLiteral("v9.1.0"),
                      hacer_zip({entrada(QStringLiteral("LICENSES/"), {}, QStringLiteral("carpeta")),
                                 entrada(QStringLiteral("LICENSES/deno.txt"), QStringLiteral("MIT")),
                                 entrada(QStringLiteral("deno"), QStringLiteral("#!/bin/sh\necho 'deno 9.1.0 (stable)'\n"))}));
    });
}

void PruebaActualizador::variantes_validas()
{
    QFETCH(Ajuste, ajuste);
    instalar_base();
    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.1.0"));
    // An Ajuste takes options as well as a site, so it needs something to be given. These rows
    // change the site alone, and the update runs with the ordinary local options.
    ActualizadorMotor::Opciones sin_usar;
    ajuste(a, sin_usar);
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QVERIFY2(actualizar(opciones_locales(servidor.puerto()), &mensajes) == FinActualizacion::Como::actualizado,
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    // The folder in the state shows that the new version was put in use, not just that the update
    // ended without an error.
    QCOMPARE(leer_estado_motor(carpeta).deno.carpeta, QStringLiteral("deno-v9.1.0"));
}

void PruebaActualizador::el_sitio_pide_esperar()
{
    instalar_base();
    Sitio a = sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.0.0"));
    // The case works through stages with the same site: a refusal that names its wait, another
    // update during that wait, a refusal that names none, and a success. The state file carries
    // the count and the wait from one stage to the next.
    a["/yt-dlp/yt-dlp/releases/latest"].codigo = 429;
    a["/yt-dlp/yt-dlp/releases/latest"].cabeceras = "Retry-After: 7200\r\n";
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        // One program was refused and the other was current, and the update as a whole counts as
        // failed. The checks below show that Deno's part was recorded all the same.
        QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::fallo);
    }
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    EstadoMotor e = leer_estado_motor(carpeta);
    // yt-dlp waits as asked; Deno's check went well and counts.
    QVERIFY(qAbs(ahora.secsTo(e.ytdlp.reintentar) - 7200) < 120);
    QCOMPARE(e.ytdlp.fallos, 1);
    QVERIFY(qAbs(e.deno.comprobado.secsTo(ahora)) < 120);
    QVERIFY(!e.deno.reintentar.isValid());
    // Even with its check otherwise due, until then.
    EstadoMotor debida = e;
    // Without a last check yt-dlp would be due at once. After 3600 seconds the wait of 7200 still
    // holds it back, and after 7300 it no longer does.
    debida.ytdlp.comprobado = {};
    QVERIFY(!::comprobacion_pendiente(debida, ahora.addSecs(3600)));
    QVERIFY(::comprobacion_pendiente(debida, ahora.addSecs(7300)));

    // Asked again meanwhile: yt-dlp's site is left alone.
    {
        ServidorLocal servidor(sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.0.0")));
        QVERIFY(servidor.arrancar());
        QStringList mensajes;
        QCOMPARE(actualizar(opciones_locales(servidor.puerto()), &mensajes), FinActualizacion::Como::fallo);
        // The single request is the look-up for Deno. One for yt-dlp would make it two.
        QCOMPARE(servidor.peticiones(), 1);
        QVERIFY2(mensajes.join(QLatin1Char('\n')).contains(QStringLiteral("su sitio pidió esperar")),
                 qPrintable(mensajes.join(QLatin1Char('\n'))));
    }
    // A server error without Retry-After backs off, doubling.
    e = leer_estado_motor(carpeta);
    // The wait is removed but the count of failures stays at 1, so the next refusal is the second
    // in a row and the update does ask the site again.
    e.ytdlp.reintentar = {};
    QVERIFY(guardar_estado_motor(carpeta, e));
    // An answer with status 503 and no Retry-After, so the updater has to choose the wait itself.
    // The whole record is replaced, which also drops the header set earlier.
    a["/yt-dlp/yt-dlp/releases/latest"] = {{}, kBin, {}, -1, 503};
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::fallo);
    }
    e = leer_estado_motor(carpeta);
    QCOMPARE(e.ytdlp.fallos, 2);
    // With two failures in a row the wait chosen is an hour, again within two minutes.
    QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(e.ytdlp.reintentar) - 3600) < 120);
    // Once it works again, the count starts over.
    e.ytdlp.reintentar = {};
    QVERIFY(guardar_estado_motor(carpeta, e));
    ServidorLocal servidor(sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
    e = leer_estado_motor(carpeta);
    // A success brings the count back to zero and leaves no wait, so a refusal long afterwards is
    // not treated as one of a series.
    QCOMPARE(e.ytdlp.fallos, 0);
    QVERIFY(!e.ytdlp.reintentar.isValid());
}

void PruebaActualizador::espera_recordada_data()
{
    QTest::addColumn<qint64>("segundos"); // until yt-dlp's site may be asked again
    QTest::addColumn<bool>("a_mano");
    QTest::addColumn<bool>("consultado");
    const qint64 h = 3600;
    QTest::newRow("una hora") << h << false << false;
    // The same wait as in the row above, but for an update the user asked for: then the site is
    // asked in spite of it.
    QTest::newRow("una hora, a mano") << h << true << true;
    // A minute short of seven days, which is still respected. The row after it, a whole year, is
    // taken for the mark of a clock that was wrong and is ignored.
    QTest::newRow("una semana") << 7 * 24 * h - 60 << false << false;
    QTest::newRow("un añopciones, de un reloj adelantado") << 365 * 24 * h << false << true;
}

void PruebaActualizador::espera_recordada()
{
    QFETCH(qint64, segundos);
    QFETCH(bool, a_mano);
    QFETCH(bool, consultado);
    instalar_base();
    EstadoMotor e = leer_estado_motor(carpeta);
    // The wait is written into the state directly, so the case does not need a server that asks
    // for it. The last check is cleared as well, so a skipped look-up can be put down to the wait
    // alone.
    e.ytdlp.reintentar = QDateTime::currentDateTimeUtc().addSecs(segundos);
    e.ytdlp.comprobado = {};
    QVERIFY(guardar_estado_motor(carpeta, e));
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
    opciones.a_mano = a_mano;
    QStringList mensajes;
    const auto r = actualizar(opciones, &mensajes);
    // When yt-dlp is passed over because of its wait the update counts as failed, although Deno is
    // up to date.
    QVERIFY2(r == (consultado ? FinActualizacion::Como::al_dia : FinActualizacion::Como::fallo),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    // Deno's site is asked either way.
    QCOMPARE(servidor.peticiones(), consultado ? 2 : 1);
    const EstadoMotor despues = leer_estado_motor(carpeta);
    // Once the site has been asked and has answered, the wait is gone from the state. If it was
    // not asked, the wait stays as it was written.
    QCOMPARE(despues.ytdlp.reintentar.isValid(), !consultado);
}

void PruebaActualizador::sin_conexion()
{
    instalar_base();
    const QStringList antes = contenido_motor(carpeta);
    // Both the files and the recorded times are kept, because being offline must leave no trace in
    // either.
    const EstadoMotor estado_antes = leer_estado_motor(carpeta);
    // A port nobody listens on: refused at once, as offline.
    const quint16 puerto = puerto_cerrado();
    QVERIFY(puerto > 0);
    QCOMPARE(actualizar(opciones_locales(puerto)), FinActualizacion::Como::fallo);
    QCOMPARE(contenido_motor(carpeta), antes);
    // Not counted as a check, nor as a failure to tell: the next start tries
    // again.
    const EstadoMotor estado = leer_estado_motor(carpeta);
    // The time of the last check must be the very one saved by the installation. A new time here
    // would put off the next attempt although no site was reached.
    QCOMPARE(estado.ultima_comprobacion, estado_antes.ultima_comprobacion);
    QCOMPARE(estado.ytdlp.comprobado, estado_antes.ytdlp.comprobado);
    QVERIFY(estado.ultimo_fallo.isEmpty());
    QVERIFY(!estado.ytdlp.reintentar.isValid());
}

void PruebaActualizador::cuerpos_sin_fin_data()
{
    QTest::addColumn<QString>("ytdlp");   // the latest release
    QTest::addColumn<QByteArray>("ruta"); // what answers with a body without end
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("ubicacion");
    QTest::addColumn<FinActualizacion::Como>("resultado");
    QTest::addColumn<QString>("motivo"); // in a message
    QTest::addColumn<qint64>("limite_ytdlp"); // -1: as it is

    using R = FinActualizacion::Como;
    const QString y1 = QStringLiteral("2099.01.01");
    const QString y2 = QStringLiteral("2099.02.02");
    const QByteArray ultima = "/yt-dlp/yt-dlp/releases/latest";
    // The look-up of the latest release is expected to redirect. An answer of 200, however long
    // its body, is not one that a tag can be taken from.
    QTest::newRow("consulta con 200") << y1 << ultima << 200 << QByteArray() << R::fallo
            << QStringLiteral("No se pudo consultar la última versión de yt-dlp/yt-dlp: respuesta inesperada (HTTP 200).")
            << qint64(-1);
    QTest::newRow("consulta con 429") << y1 << ultima << 429 << QByteArray() << R::fallo
            << QStringLiteral("El sitio de yt-dlp respondió HTTP 429")
            << qint64(-1);
    // The redirect is in the headers, so the answer is complete for the updater without its body.
    // The update must succeed, and without reading what follows.
    QTest::newRow("consulta redirigida") << y1 << ultima << 302 << QByteArray("/yt-dlp/yt-dlp/releases/tag/2099.01.01")
            << R::al_dia << QStringLiteral("yt-dlp 2099.01.01 ya es la última versión.")
            << qint64(-1);
    QTest::newRow("SHA2-256SUMS con 200") << y2 << base_ytdlp(y2) + "SHA2-256SUMS" << 200 << QByteArray() << R::fallo
            << QStringLiteral("Falló la descarga de SHA2-256SUMS: el archivo es demasiado grande.")
            << qint64(-1);
    // The answer is an error, so its body is of no use to the updater and must not be read through
    // either.
    QTest::newRow("SHA2-256SUMS con 404") << y2 << base_ytdlp(y2) + "SHA2-256SUMS" << 404 << QByteArray() << R::fallo
            << QStringLiteral("Falló la descarga de SHA2-256SUMS: HTTP 404.")
            << qint64(-1);
    // The same for a download: the new address is followed, the endless body of the redirect is
    // left, and the release is installed.
    QTest::newRow("yt-dlp redirigido") << y2 << base_ytdlp(y2) + "yt-dlp" << 302 << QByteArray("/objetos/2099.02.02/yt-dlp")
            << R::actualizado << QStringLiteral("yt-dlp 2099.02.02 instalado")
            << qint64(-1);
    // Every piece within the limit, their sum far past it.
    QTest::newRow("yt-dlp sin fin, límite bajado") << y2 << "/objetos/" + y2.toUtf8() + "/yt-dlp" << 200 << QByteArray()
            << R::fallo << QStringLiteral("Falló la descarga de yt-dlp: el archivo es demasiado grande.")
            << qint64(1024 * 1024);
}

void PruebaActualizador::cuerpos_sin_fin()
{
    QFETCH(QString, ytdlp);
    QFETCH(QByteArray, ruta);
    QFETCH(int, codigo);
    QFETCH(QByteArray, ubicacion);
    QFETCH(FinActualizacion::Como, resultado);
    QFETCH(QString, motivo);
    QFETCH(qint64, limite_ytdlp);

    instalar_base();
    Sitio a = sitio(ytdlp, QStringLiteral("v9.0.0"));
    // A reference into the site's table. The fields must be set before something else is added to
    // the table, since adding can move its records, and before the server is made from it.
    ServidorLocal::Archivo &f = a[ruta];
    f.codigo = codigo;
    f.ubicacion = ubicacion;
    // Far more than any answer the updater reads; it stops at a few KiB.
    f.relleno = 256 * 1024 * 1024;
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
    // Two limits meet here: the rows with -1 keep the updater's own, while the last one lowers it
    // to 1 MiB so that a stream without end passes it soon.
    if (limite_ytdlp >= 0)
        opciones.limite_ytdlp = limite_ytdlp;
    const auto r = actualizar(opciones, &mensajes);
    const QString todos = mensajes.join(QLatin1Char('\n'));
    QVERIFY2(r == resultado, qPrintable(todos));
    QVERIFY2(todos.contains(motivo), qPrintable(todos));
    // What the client took: the little it reads, and what the sockets'
    // buffers hold on their way.
    QVERIFY2(servidor.relleno_enviado() < 32 * 1024 * 1024, qPrintable(QString::number(servidor.relleno_enviado())));
}

void PruebaActualizador::cerrojo_data()
{
    QTest::addColumn<QByteArray>("contenido"); // of the lock file left behind
    QTest::addColumn<int>("quien");            // holds the lock: 0 nobody, 1 another open file, 2 an update under way
    QTest::newRow("cerrojo tomado") << QByteArray() << 1;
    // The lock is held by an updater of the same process, and not by a file that the test opened.
    // It shows that two updates keep each other out in practice.
    QTest::newRow("otra actualización en curso") << QByteArray() << 2;
    // A lock file left behind does not mean that an update is running. What counts is a lock held
    // on the open file, so these last two rows must go ahead.
    QTest::newRow("cerrojo vacíopciones de un corte de luz") << QByteArray() << 0;
    QTest::newRow("cerrojo con basura") << QByteArray("12345\nvurez\n\xff\xfe") << 0;
}

void PruebaActualizador::cerrojo()
{
    QFETCH(QByteArray, contenido);
    QFETCH(int, quien);
    QVERIFY(QDir().mkpath(carpeta));
    const QString archivo = QDir(carpeta).filePath(QStringLiteral("actualizacion.lock"));
    QVERIFY(escribir(archivo, contenido));
    // Opened in each row, also in those where nobody holds the lock. An open file without a lock
    // on it must not stop the update.
    Resultado<ArchivoAbierto> cerrojo = abrir_existente(archivo, Apertura::leer_y_escribir);
    QVERIFY(cerrojo);
    if (quien == 1)
        QVERIFY(bloquear(*cerrojo));
    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    // The update under way waits a while for its yt-dlp, with what it has
    // downloaded so far in its temporary folder.
    if (quien == 2)
        a["/objetos/2099.01.01/yt-dlp"].espera_ms = 2000;
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    std::unique_ptr<ActualizadorMotor> en_curso;
    std::unique_ptr<QSignalSpy> fin_en_curso;
    QStringList mensajes_en_curso;
    if (quien == 2) {
        en_curso = std::make_unique<ActualizadorMotor>(opciones_locales(servidor.puerto()));
        fin_en_curso = std::make_unique<QSignalSpy>(en_curso.get(), &ActualizadorMotor::terminado);
        connect(en_curso.get(), &ActualizadorMotor::mensaje, this,
                [&mensajes_en_curso](const QString &m) { mensajes_en_curso << m; });
        en_curso->empezar();
        // True once the signature has arrived in the temporary folder. By then the first update
        // has taken the lock and has something to lose, while its yt-dlp is held back by the delay
        // set above.
        const auto descargado = [this] {
            const QDir motor(carpeta);
            const QStringList temporales = motor.entryList({QStringLiteral(".descarga-*")}, QDir::Dirs | QDir::Hidden);
            return !temporales.isEmpty()
                    && QFileInfo::exists(motor.filePath(temporales.first() + QStringLiteral("/SHA2-256SUMS.sig")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(descargado(), 30000);
    }
    // The second update, started while the lock may be held. The outcome is kept and compared
    // after the test's own file has been closed.
    const auto r = actualizar(opciones_locales(servidor.puerto()));
    *cerrojo = ArchivoAbierto();
    // Where somebody holds the lock the answer is that the engine is busy, which is told apart
    // from a failure.
    QCOMPARE(r, quien ? FinActualizacion::Como::ocupado : FinActualizacion::Como::actualizado);
    if (quien == 1) {
        // The lock is asked for before the network, so an update that cannot have it makes no
        // request at all.
        QCOMPARE(servidor.peticiones(), 0);
        // Let go of (here by closing), the next one goes ahead.
        QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
    }
    if (quien == 2) {
        // The one under way keeps what it downloaded, and ends well.
        QVERIFY2(!fin_en_curso->isEmpty() || fin_en_curso->wait(60000), "the update under way did not end");
        QVERIFY2(fin_en_curso->first().first().value<FinActualizacion>().como == FinActualizacion::Como::actualizado,
                 qPrintable(mensajes_en_curso.join(QLatin1Char('\n'))));
        QCOMPARE(elegir_ytdlp(carpeta, QString()).origen, ProgramaMotor::Origen::propio);
    }
}

void PruebaActualizador::cerrojo_que_no_se_abre()
{
    // A folder where the lock file goes: nothing is asked, nothing written,
    // and the reason is handed over.
    QVERIFY(QDir().mkpath(QDir(carpeta).filePath(QStringLiteral("actualizacion.lock"))));
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), &mensajes), FinActualizacion::Como::fallo);
    QVERIFY2(ultimo_fin.motivo.startsWith(QStringLiteral("No se pudo abrir el cerrojo del motor: ")),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    QVERIFY2(mensajes.last().startsWith(QStringLiteral("Motor: la actualización falló. No se pudo abrir el cerrojo")),
             qPrintable(mensajes.last()));
    QCOMPARE(servidor.peticiones(), 0);
    // The folder that stands in the way is still there, and no state file was written beside it.
    QCOMPARE(contenido(carpeta), QStringList{QStringLiteral("actualizacion.lock")});
}

void PruebaActualizador::restos_de_una_actualizacion_interrumpida()
{
    instalar_base();
    // Taken before the leftovers are made, so the comparison at the end demands that they are gone
    // and that the installed versions are not.
    const QStringList antes = contenido_motor(carpeta);
    const QDir motor(carpeta);
    // What an update can leave when it is cut off: a temporary folder with part of a download, a
    // version unpacked half way in it, and a new state file that was not yet renamed into place.
    QVERIFY(motor.mkpath(QStringLiteral(".descarga-AbC123/yt-dlp-2099.02.02/yt_dlp")));
    QVERIFY(escribir(motor.filePath(QStringLiteral(".descarga-AbC123/yt-dlp")), QByteArray(100000, 'z')));
    QVERIFY(escribir(motor.filePath(QStringLiteral(".descarga-AbC123/yt-dlp-2099.02.02/yt_dlp/x.py")), "x"));
    QVERIFY(escribir(motor.filePath(QStringLiteral("estado.json.nuevo-99-0")), "{"));
    // Even offline, they go under the lock when an update starts.
    const quint16 puerto = puerto_cerrado();
    QVERIFY(puerto > 0);
    QCOMPARE(actualizar(opciones_locales(puerto)), FinActualizacion::Como::fallo);
    QCOMPARE(contenido_motor(carpeta), antes);
}

void PruebaActualizador::firmas_data()
{
    QTest::addColumn<QString>("caso");      // folder of tests/data/motor/firmas, or empty: the test key's
    QTest::addColumn<QString>("llavero");   // empty: the case's own
    QTest::addColumn<QByteArray>("huella_clave"); // empty: the keyring's one primary key
    QTest::addColumn<QByteArray>("gpgv");   // a stand-in's script, or empty: the real one
    QTest::addColumn<bool>("aceptada");

    const QString propio = QStringLiteral(":/motor/yt-dlp.gpg");
    const QByteArray ytdlp = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
    QTest::newRow("clave de prueba") << QString() << kLlaveroPrueba << QByteArray() << QByteArray() << true;
    // The signature is made by a subkey, while the key asked for is the primary one that it
    // belongs to. Both have to be considered for this row to be accepted.
    QTest::newRow("subclave de la clave") << QStringLiteral("subclave") << QString() << QByteArray() << QByteArray() << true;
    // The keyring holds the key that signed, but the fingerprint pinned is that of a different
    // one. Being in the keyring is not enough.
    QTest::newRow("otra clave del llavero") << QStringLiteral("otra_clave") << QString() << kHuellaPrueba << QByteArray() << false;
    // The same signature without a fingerprint. With two primary keys there is no telling which
    // one is meant, so the update is refused instead of accepting either.
    QTest::newRow("llavero de dos claves") << QStringLiteral("otra_clave") << QString() << QByteArray() << QByteArray() << false;
    // The signature fits the data, and the key that made it is no longer in force. This row and
    // the next show that the state of the key counts too.
    QTest::newRow("clave caducada") << QStringLiteral("caducada") << QString() << QByteArray() << QByteArray() << false;
    QTest::newRow("clave revocada") << QStringLiteral("revocada") << QString() << QByteArray() << QByteArray() << false;
    // The keyring and the fingerprint of the application against fixtures signed by the test key.
    // It is the combination that keeps these fixtures from being accepted outside the tests.
    QTest::newRow("firmada por otra clave que la de yt-dlp") << QString() << propio << ytdlp << QByteArray() << false;
    // The pinned fingerprint is the one that counts, whatever single key the
    // keyring holds.
    QTest::newRow("huella de yt-dlp, llavero de otra sola clave") << QString() << kLlaveroPrueba << ytdlp << QByteArray() << false;
    QTest::newRow("gpgv que no dice nada") << QString() << kLlaveroPrueba << QByteArray() << QByteArray("exit 0") << false;
    QTest::newRow("gpgv que da por buena otra clave")
            << QString() << kLlaveroPrueba << QByteArray()
            << QByteArray("echo '[GNUPG:] VALIDSIG " + kHuellaPrueba + " 2026-01-01 1 0 4 0 22 8 00 " + ytdlp + "'")
            << false;
}

void PruebaActualizador::firmas()
{
    QFETCH(QString, caso);
    QFETCH(QString, llavero);
    QFETCH(QByteArray, huella_clave);
    QFETCH(QByteArray, gpgv);
    QFETCH(bool, aceptada);

    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    // Just the signature is replaced; the sums and the program stay those of the release. A row
    // that names no keyring of its own takes the one in the folder of its case.
    if (!caso.isEmpty()) {
        a[base_ytdlp(QStringLiteral("2099.01.01")) + "SHA2-256SUMS.sig"].datos =
                datos_de(QStringLiteral("firmas/%1/SHA2-256SUMS.sig").arg(caso));
        if (llavero.isEmpty())
            llavero = kDatos + QStringLiteral("/firmas/%1/llavero.gpg").arg(caso);
    }
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
    opciones.llavero = llavero;
    opciones.huella_clave = huella_clave;
    if (!gpgv.isEmpty()) {
        opciones.gpgv = raiz->filePath(QStringLiteral("gpgv"));
        QVERIFY(escribir_programa(opciones.gpgv, "#!/bin/sh\n" + gpgv + "\n"));
    }
    // A keyring waiting in the working directory is never the one used.
    std::optional<GuardaEntorno> en_raiz(std::in_place, QString(), raiz->path());
    QVERIFY(en_raiz->valido());
    QVERIFY(QFile::copy(kLlaveroPrueba, raiz->filePath(QStringLiteral("llavero.gpg"))));
    QStringList mensajes;
    const auto r = actualizar(opciones, &mensajes);
    // The working directory is put back before the checks, so a check that fails does not leave
    // the process inside a folder that cleanup() removes.
    en_raiz.reset();
    // Asked of the disk and not of the update, so a wrong outcome and a wrong installation are
    // noticed separately.
    const bool instalado = elegir_ytdlp(carpeta, QString()).origen == ProgramaMotor::Origen::propio;
    QVERIFY2(r == (aceptada ? FinActualizacion::Como::actualizado : FinActualizacion::Como::fallo),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    QCOMPARE(instalado, aceptada);
    if (!aceptada) {
        QVERIFY(mensajes.contains(QStringLiteral("La firma de SHA2-256SUMS no es válida."))
                || mensajes.contains(QStringLiteral("No se encuentra la clave de firma de yt-dlp.")));
        // There was no installation before in this case, so a refused signature must leave no
        // yt-dlp folder whatever its version.
        QVERIFY(QDir(carpeta).entryList({QStringLiteral("yt-dlp*")}).isEmpty());
    }
}

void PruebaActualizador::lineas_de_sumas_data()
{
    QTest::addColumn<TransformarSumas>("como");
    QTest::addColumn<bool>("aceptada");
    // An empty function: publicar_ytdlp then signs the lines as it wrote them.
    QTest::newRow("como las publica yt-dlp") << TransformarSumas() << true;
    QTest::newRow("modo binario, *") << TransformarSumas([](const QByteArray &s) { return QByteArray(s).replace("  ", " *"); }) << true;
    QTest::newRow("CRLF") << TransformarSumas([](const QByteArray &s) { return QByteArray(s).replace("\n", "\r\n"); }) << true;
    // Each line is cut at 64 characters, so just the digests change. The text ends in a line end,
    // so splitting it gives a last empty piece and the result has a blank line more, which must
    // not upset the reading.
    QTest::newRow("mayúsculas") << TransformarSumas([](const QByteArray &s) {
        QByteArray r;
        for (const QByteArray &l : s.split('\n'))
            r += l.left(64).toUpper() + l.mid(64) + '\n';
        return r;
    }) << true;
    // Keeps the first line alone, the one for yt-dlp.exe. Its name begins like the one looked for,
    // and it must not be taken instead.
    QTest::newRow("sin línea de yt-dlp") << TransformarSumas([](const QByteArray &s) { return s.left(s.indexOf('\n') + 1); }) << false;
}

void PruebaActualizador::lineas_de_sumas()
{
    QFETCH(TransformarSumas, como);
    QFETCH(bool, aceptada);
    Firmante firmante(raiz->filePath(QStringLiteral("gnupg")));
    if (!firmante.crear())
        QSKIP("needs gpg (package gnupg) to sign releases of its own");
    const QString llavero = raiz->filePath(QStringLiteral("llavero.gpg"));
    QVERIFY(escribir(llavero, firmante.llavero()));
    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    // The release is signed after the row's change was applied, so the signature is valid in each
    // row and the outcome depends on how the lines are read.
    publicar_ytdlp(a, firmante, QStringLiteral("2099.06.01"), QStringLiteral("2099.06.01"), como);
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
    opciones.llavero = llavero;
    QStringList mensajes;
    const auto r = actualizar(opciones, &mensajes);
    QVERIFY2(r == (aceptada ? FinActualizacion::Como::actualizado : FinActualizacion::Como::fallo),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    // A refused release leaves the tag empty, because nothing was installed before it.
    QCOMPARE(leer_estado_motor(carpeta).ytdlp.etiqueta, aceptada ? QStringLiteral("2099.06.01") : QString());
    if (!aceptada)
        QVERIFY(mensajes.contains(QStringLiteral("SHA2-256SUMS no tiene la suma de yt-dlp.")));
}

void PruebaActualizador::copia_instalada_danada_data()
{
    QTest::addColumn<QString>("archivo"); // in the engine folder
    QTest::addColumn<int>("como");        // 0 emptied, 1 removed, 2 changed
    QTest::addColumn<QString>("carpeta_nueva");
    // The new copy cannot take the name of the damaged folder while that one is still there, so it
    // gets the same name with a number at the end.
    QTest::newRow("yt-dlp vaciado") << QStringLiteral("yt-dlp-2099.01.01/__main__.py") << 0 << QStringLiteral("yt-dlp-2099.01.01-2");
    QTest::newRow("yt-dlp cambiado") << QStringLiteral("yt-dlp-2099.01.01/__main__.py") << 2 << QStringLiteral("yt-dlp-2099.01.01-2");
    QTest::newRow("deno borrado") << QStringLiteral("deno-v9.0.0/deno") << 1 << QStringLiteral("deno-v9.0.0-2");
    QTest::newRow("deno cambiado") << QStringLiteral("deno-v9.0.0/deno") << 2 << QStringLiteral("deno-v9.0.0-2");
}

void PruebaActualizador::copia_instalada_danada()
{
    QFETCH(QString, archivo);
    QFETCH(int, como);
    QFETCH(QString, carpeta_nueva);
    instalar_base();
    const QString ruta = QDir(carpeta).filePath(archivo);
    // Emptied, removed or changed: three kinds of damage that leave the state file as it was. It
    // still names the folder, so the update has to look at the files to notice.
    if (como == 0)
        QVERIFY(escribir(ruta, {}));
    else if (como == 1)
        QVERIFY(QFile::remove(ruta));
    else
        QVERIFY(escribir(ruta, leer(ruta) + "\n# cambiado\n"));
    // The same releases that are installed. Nothing newer is offered, so a new download can be
    // explained by the damage alone.
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), &mensajes), FinActualizacion::Como::actualizado);
    QVERIFY2(mensajes.join(QLatin1Char('\n')).contains(QStringLiteral("se instala de nuevo")),
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    // Installed again beside it; the damaged copy is no rollback and goes.
    const EstadoMotor e = leer_estado_motor(carpeta);
    // The path begins with the name of the program, which says whose record to look at.
    const EstadoMotor::Programa &p = archivo.startsWith(QLatin1StringView("deno")) ? e.deno : e.ytdlp;
    QCOMPARE(p.carpeta, carpeta_nueva);
    QVERIFY(p.anterior.isEmpty());
    // The first part of the path is the folder of the damaged copy: "deno-v9.0.0/deno" gives
    // "deno-v9.0.0".
    QVERIFY(!QFileInfo::exists(QDir(carpeta).filePath(archivo.section(QLatin1Char('/'), 0, 0))));
    const ProgramaMotor motor = elegir_ytdlp(carpeta, QString());
    QVERIFY(!motor.deno.isEmpty());
    QCOMPARE(ejecutar_motor(motor, {QStringLiteral("--version")}).salida, QByteArray("2099.01.01\n"));
}

void PruebaActualizador::estado_ilegible_data()
{
    QTest::addColumn<QByteArray>("contenido");
    QTest::newRow("vacío") << QByteArray();
    QTest::newRow("basura") << QByteArray("\x01\x02{\"yt-dlp\": [");
    // Proper JSON whose folder names lead outside the engine folder. Following them would run or
    // remove files that do not belong to the engine, so such a state must count as unreadable too.
    QTest::newRow("carpeta fuera del motor")
            << QByteArray(R"({"yt-dlp": {"etiqueta": "2099.01.01", "version": "2099.01.01", "carpeta": "../../.."},)"
                          R"( "deno": {"etiqueta": "v9.0.0", "version": "deno 9.0.0", "carpeta": "/usr/bin"}})");
}

void PruebaActualizador::estado_ilegible()
{
    QFETCH(QByteArray, contenido);
    instalar_base();
    // The installed folders stay on the disk and just the state that names them is spoiled. They
    // could still run, but without a record of them they are not used.
    QVERIFY(escribir(QDir(carpeta).filePath(QStringLiteral("estado.json")), contenido));
    // Nothing of the own engine is run; the one on PATH is.
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QVERIFY(p.origen != ProgramaMotor::Origen::propio);
    QVERIFY(p.deno.isEmpty() && p.entorno.isEmpty());
    // The next update installs afresh and leaves a sound state.
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    // The folders of the earlier installation are still there, under the names the new one would
    // use. The update has to cope with that, and what it leaves must be chosen and run again.
    QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
    const ProgramaMotor despues = elegir_ytdlp(carpeta, QString());
    QCOMPARE(despues.origen, ProgramaMotor::Origen::propio);
    QCOMPARE(ejecutar_motor(despues, {QStringLiteral("--version")}).salida, QByteArray("2099.01.01\n"));
}

void PruebaActualizador::disco_lleno_data()
{
    QTest::addColumn<bool>("inodos");   // out of inodes, else out of blocks
    QTest::addColumn<bool>("al_cambiar"); // filled by the new Deno as it answers --version, else before the update
    QTest::addColumn<QString>("motivo");
    QTest::newRow("sin bloques") << false << false << QStringLiteral("no se pudo escribir en el disco");
    QTest::newRow("sin inodos: ni carpeta temporal") << true << false << QStringLiteral("No se pudo crear una carpeta temporal");
    // The switch itself fails; the new folder goes, which frees what the
    // state written at the end needs: that one must still name the old.
    QTest::newRow("sin inodos al cambiar de versión") << true << true << QStringLiteral("No se pudo guardar el estado del motor");
}

void PruebaActualizador::disco_lleno()
{
    QFETCH(bool, inodos);
    QFETCH(bool, al_cambiar);
    QFETCH(QString, motivo);
    if (!g_montajes_propios)
        QSKIP("no mount namespace of its own here: a full disk cannot be made");
    // The file system is mounted on the engine folder itself, so the installed versions, the
    // temporary download and the state file share its small space. The base installation has to
    // fit in it first.
    QVERIFY(montar_tmpfs(carpeta, "size=2m,nr_inodes=400,mode=0700"));
    instalar_base();
    // With al_cambiar yt-dlp is current and Deno is the new one, since the new Deno is what fills
    // the disk. In the other rows both are new.
    Sitio a = sitio(al_cambiar ? QStringLiteral("2099.01.01") : QStringLiteral("2099.02.02"), QStringLiteral("v9.1.0"));
    if (al_cambiar) {
        // The new program makes empty files beside itself until one is refused, and then answers
        // as expected. It passes its check, and the first thing to run out of room is the change
        // of version that follows.
        publicar_deno(a, QStringLiteral("v9.1.0"),
                      hacer_zip({entrada(QStringLiteral("deno"),
                                         QStringLiteral("#!/bin/sh\nd=$(dirname \"$0\")\ni=0\n"
                                                        "while true 2>/dev/null >\"$d/relleno$i\"; do i=$((i+1)); done\n"
                                                        "echo 'deno 9.1.0 (stable)'\n"))}));
    } else {
        const QByteArray estado_antes = leer(QDir(carpeta).filePath(QStringLiteral("estado.json")));
        llenar(carpeta, inodos);
        // The state file first: a write that fails leaves the old one whole.
        EstadoMotor e = leer_estado_motor(carpeta);
        // The text is long enough to need more room than the old state takes, so saving it on the
        // full disk fails. The file is then compared byte by byte with the one from before.
        e.ultimo_fallo = QString(20000, QLatin1Char('x'));
        e.fecha_fallo = QDateTime::currentDateTimeUtc();
        QVERIFY(!guardar_estado_motor(carpeta, e));
        QCOMPARE(leer(QDir(carpeta).filePath(QStringLiteral("estado.json"))), estado_antes);
    }
    // Taken after the filling, so the filler files belong to what must stay. In the row where the
    // new Deno does the filling they are in its own folder and have to go with it.
    const QStringList antes = contenido_motor(carpeta);

    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), &mensajes), FinActualizacion::Como::fallo);
    QVERIFY2(mensajes.join(QLatin1Char('\n')).contains(motivo), qPrintable(mensajes.join(QLatin1Char('\n'))));
    QCOMPARE(contenido_motor(carpeta), antes);
    const EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01"));
    QCOMPARE(estado.deno.carpeta, QStringLiteral("deno-v9.0.0"));
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QCOMPARE(p.origen, ProgramaMotor::Origen::propio);
    QCOMPARE(p.deno, QDir(carpeta).filePath(QStringLiteral("deno-v9.0.0/deno")));
    // A full disk must not keep the installed engine from running, so it is started while the disk
    // is in whatever condition the update left it.
    QVERIFY(ejecutar_motor(p, {QStringLiteral("--version")}).correcto);
}

void PruebaActualizador::cambio_de_version_durante_una_ejecucion()
{
    Firmante firmante(raiz->filePath(QStringLiteral("gnupg")));
    if (!firmante.crear())
        QSKIP("needs gpg (package gnupg) to sign releases of its own");
    const QString llavero = raiz->filePath(QStringLiteral("llavero.gpg"));
    QVERIFY(escribir(llavero, firmante.llavero()));
    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    // Both versions of this case are made here instead of coming from the fixtures, because the
    // program has to be able to wait in the middle of a run.
    publicar_ytdlp(a, firmante, QStringLiteral("2099.06.01"), QStringLiteral("2099.06.01"));
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
        opciones.llavero = llavero;
        QCOMPARE(actualizar(opciones), FinActualizacion::Como::actualizado);
    }

    // A run on version A that imports part of itself only later...
    const QString seguir = raiz->filePath(QStringLiteral("seguir"));
    ProcesoMotor corriendo;
    QByteArray salida;
    bool fin = false;
    // The lines arrive without their line end, which is put back so that the whole output can be
    // compared at the end.
    connect(&corriendo, &ProcesoMotor::linea, this, [&salida](const QByteArray &l) { salida += l + '\n'; });
    connect(&corriendo, &ProcesoMotor::terminado, this, [&fin] { fin = true; });
    // The program says that it has begun and then waits until the file named here exists. That
    // keeps the run open for as long as the second installation takes.
    corriendo.empezar(elegir_ytdlp(carpeta, QString()), {QStringLiteral("--esperar"), seguir});
    // Waiting for the first word makes sure that the old version is really running when the new
    // one is installed, and not just about to start.
    QTRY_VERIFY2_WITH_TIMEOUT(salida.contains("empieza"), qPrintable(corriendo.ultimo_error() + QString::fromUtf8(salida)), 30000);

    // ...while version B is installed.
    publicar_ytdlp(a, firmante, QStringLiteral("2099.06.02"), QStringLiteral("2099.06.02"));
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
        opciones.llavero = llavero;
        QCOMPARE(actualizar(opciones), FinActualizacion::Como::actualizado);
    }
    // The run was still under way when the update ended, so the two did overlap. Creating the file
    // now lets it go on.
    QVERIFY(!fin);
    QVERIFY(escribir(seguir, "1"));
    QTRY_VERIFY_WITH_TIMEOUT(fin, 30000);
    QCOMPARE(corriendo.fin(), FinProceso::bien);
    // The module with the version is imported after the new one was installed, and it is still the
    // old one's. The old folder was kept and its path has not come to mean something else.
    QCOMPARE(salida, QByteArray("empieza\n2099.06.01\n"));
    // The next run is B's.
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QCOMPARE(p.ytdlp, QDir(carpeta).filePath(QStringLiteral("yt-dlp-2099.06.02")));
    QCOMPARE(ejecutar_motor(p, {QStringLiteral("--version")}).salida, QByteArray("2099.06.02\n"));
}

void PruebaActualizador::vuelta_a_la_anterior_data()
{
    QTest::addColumn<int>("caso"); // 0 as installed, 1 nothing before, 2 the one before damaged, 3 a state that kept nothing of it
    QTest::addColumn<bool>("vuelve");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("yt-dlp y deno") << 0 << true << QStringLiteral("yt-dlp vuelve a la versión 2099.01.01");
    QTest::newRow("sin versión anterior") << 1 << false << QStringLiteral("No hay una versión anterior a la que volver.");
    QTest::newRow("anterior dañada") << 2 << false
            << QStringLiteral("La versión anterior de yt-dlp (yt-dlp-2099.01.01) ya no es la que se instaló; se sigue con la 2099.02.02.");
    QTest::newRow("estado que no guardó la anterior") << 3 << true << QStringLiteral("yt-dlp vuelve a la versión 2099.01.01");
}

void PruebaActualizador::vuelta_a_la_anterior()
{
    QFETCH(int, caso);
    QFETCH(bool, vuelve);
    QFETCH(QString, motivo);
    instalar_base();
    // The state after the first installation. What is restored later is compared with it.
    const EstadoMotor primero = leer_estado_motor(carpeta);
    ServidorLocal servidor(sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.1.0")));
    QVERIFY(servidor.arrancar());
    // In the row without an earlier version the second installation is left out, so there is
    // nothing to go back to.
    if (caso != 1)
        QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
    const QDir motor(carpeta);
    // The changed file still prints the right version, so running it would show nothing. The
    // damage can be told from the content recorded at installation.
    if (caso == 2)
        QVERIFY(escribir(motor.filePath(QStringLiteral("yt-dlp-2099.01.01/__main__.py")), "print('2099.01.01')\n"));
    // The folder of the earlier version stays named in the state, and what was recorded about it
    // is dropped. Going back must then work from the folder itself.
    if (caso == 3) {
        EstadoMotor e = leer_estado_motor(carpeta);
        e.ytdlp.previa = e.deno.previa = {};
        QVERIFY(guardar_estado_motor(carpeta, e));
    }
    const EstadoMotor antes = leer_estado_motor(carpeta);
    const QStringList archivos = contenido_motor(carpeta);
    // The count so far, so that the requests of going back can be told from those of the two
    // installations: there must be none.
    const int pedidas = servidor.peticiones();

    QStringList mensajes;
    const auto r = actualizar(opciones_locales(servidor.puerto()), &mensajes, true);
    const QString todos = mensajes.join(QLatin1Char('\n'));
    QVERIFY2(r == (vuelve ? FinActualizacion::Como::actualizado : FinActualizacion::Como::fallo), qPrintable(todos));
    QVERIFY2(todos.contains(motivo), qPrintable(todos));
    // Nothing is fetched, nothing removed.
    QCOMPARE(servidor.peticiones(), pedidas);
    QCOMPARE(contenido_motor(carpeta), archivos);
    const EstadoMotor e = leer_estado_motor(carpeta);
    if (!vuelve) {
        // Handed over as the reason, though going back records none.
        QCOMPARE(ultimo_fin.motivo, motivo);
        // Nothing was put in use, so the state has to be as before: same version, no failure
        // noted, and no release marked as one that was left.
        QCOMPARE(e.ultimo_fallo, antes.ultimo_fallo);
        QCOMPARE(e.ytdlp.carpeta, antes.ytdlp.carpeta);
        QCOMPARE(e.ytdlp.version, antes.ytdlp.version);
        QVERIFY(e.ytdlp.retirada.isEmpty());
        return;
    }
    // Each back to the one before, with what was recorded of it; the one
    // left is the one before now, and its release is not installed again.
    QCOMPARE(e.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01"));
    QCOMPARE(e.ytdlp.etiqueta, QStringLiteral("2099.01.01"));
    QCOMPARE(e.ytdlp.version, QStringLiteral("2099.01.01"));
    QCOMPARE(e.ytdlp.huella_carpeta, primero.ytdlp.huella_carpeta);
    // The sum of the downloaded file cannot be worked out from the unpacked folder. When the state
    // had dropped it, it stays empty; the version and the folder's fingerprint are recovered, as
    // the checks above show.
    QCOMPARE(e.ytdlp.sha256, caso == 3 ? QByteArray() : primero.ytdlp.sha256);
    QCOMPARE(e.ytdlp.anterior, QStringLiteral("yt-dlp-2099.02.02"));
    QCOMPARE(e.ytdlp.previa.etiqueta, QStringLiteral("2099.02.02"));
    // The two records have changed places: what was current is now kept as the one before, with
    // its fingerprint, so it can be checked if the user goes forward again.
    QCOMPARE(e.ytdlp.previa.huella_carpeta, antes.ytdlp.huella_carpeta);
    // The release that was left is remembered by its tag. Without this the next update would find
    // it as the latest and install it again, undoing what the user asked for.
    QCOMPARE(e.ytdlp.retirada, QStringLiteral("2099.02.02"));
    QCOMPARE(e.deno.carpeta, QStringLiteral("deno-v9.0.0"));
    QCOMPARE(e.deno.version, primero.deno.version);
    QCOMPARE(e.deno.retirada, QStringLiteral("v9.1.0"));
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    QCOMPARE(p.deno, motor.filePath(QStringLiteral("deno-v9.0.0/deno")));
    QCOMPARE(ejecutar_motor(p, {QStringLiteral("--version")}).salida, QByteArray("2099.01.01\n"));

    // The next update finds both as they should be: nothing is fetched
    // but the two look-ups, nothing installed again, nothing removed.
    const int peticiones = servidor.peticiones();
    mensajes.clear();
    // The site still offers 2099.02.02 as the latest, and the installed one is 2099.01.01. This
    // counts as up to date because the newer one is the release that was left.
    QVERIFY2(actualizar(opciones_locales(servidor.puerto()), &mensajes) == FinActualizacion::Como::al_dia,
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    QCOMPARE(servidor.peticiones(), peticiones + 2);
    QCOMPARE(contenido_motor(carpeta), archivos);
    QCOMPARE(leer_estado_motor(carpeta).ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01"));
    QCOMPARE(leer_estado_motor(carpeta).deno.carpeta, QStringLiteral("deno-v9.0.0"));

    // Asked again, it goes forward to the one it left.
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), nullptr, true), FinActualizacion::Como::actualizado);
    const EstadoMotor otra_vez = leer_estado_motor(carpeta);
    QCOMPARE(otra_vez.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.02.02"));
    QCOMPARE(otra_vez.ytdlp.anterior, QStringLiteral("yt-dlp-2099.01.01"));
    // Having gone forward to the release that was left, there is no longer one to avoid.
    QVERIFY(otra_vez.ytdlp.retirada.isEmpty());
    QCOMPARE(otra_vez.deno.carpeta, QStringLiteral("deno-v9.1.0"));
}

void PruebaActualizador::vuelta_a_la_anterior_hasta_una_version_nueva()
{
    instalar_base();
    Sitio a = sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.0.0"));
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
        // Installs 2099.02.02 and goes straight back from it, which leaves that release marked as
        // one not to install.
        QCOMPARE(actualizar(opciones_locales(servidor.puerto()), nullptr, true), FinActualizacion::Como::actualizado);
    }
    // A release newer than the one gone back from is installed; the one in
    // use is kept as the one before, the one gone back from goes.
    Firmante firmante(raiz->filePath(QStringLiteral("gnupg")));
    if (!firmante.crear())
        QSKIP("needs gpg (package gnupg) to sign a release of its own");
    const QString llavero = raiz->filePath(QStringLiteral("llavero.gpg"));
    QVERIFY(escribir(llavero, firmante.llavero()));
    // Newer than the one gone back from. The mark applies to one release and not to whatever comes
    // after it, so this one has to be installed.
    publicar_ytdlp(a, firmante, QStringLiteral("2099.05.05"), QStringLiteral("2099.05.05"));
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
    opciones.llavero = llavero;
    QCOMPARE(actualizar(opciones), FinActualizacion::Como::actualizado);
    const EstadoMotor e = leer_estado_motor(carpeta);
    QCOMPARE(e.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.05.05"));
    QCOMPARE(e.ytdlp.anterior, QStringLiteral("yt-dlp-2099.01.01"));
    QCOMPARE(e.ytdlp.previa.etiqueta, QStringLiteral("2099.01.01"));
    // The mark is removed with the new installation, and the folder of 2099.02.02 is gone too, as
    // the list below shows.
    QVERIFY(e.ytdlp.retirada.isEmpty());
    QCOMPARE(QDir(carpeta).entryList({QStringLiteral("yt-dlp-*")}),
             (QStringList{QStringLiteral("yt-dlp-2099.01.01"), QStringLiteral("yt-dlp-2099.05.05")}));
}
// Gone back from 2099.02.02 to 2099.01.01, whose copy is then damaged: the
// update installs 2099.01.01 again, not the release gone back from, and
// says so.
void PruebaActualizador::vuelta_a_la_anterior_y_copia_danada()
{
    instalar_base();
    ServidorLocal servidor(sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    QCOMPARE(actualizar(opciones_locales(servidor.puerto())), FinActualizacion::Como::actualizado);
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), nullptr, true), FinActualizacion::Como::actualizado);
    const QDir motor(carpeta);
    // The copy in use is now damaged, while the release that was left is still the latest on the
    // site. The update has to choose which of them to download.
    QVERIFY(escribir(motor.filePath(QStringLiteral("yt-dlp-2099.01.01/__main__.py")), "print('dañado')\n"));

    QStringList mensajes;
    QCOMPARE(actualizar(opciones_locales(servidor.puerto()), &mensajes), FinActualizacion::Como::actualizado);
    const QString todos = mensajes.join(QLatin1Char('\n'));
    QVERIFY2(todos.contains(QStringLiteral("Descargando yt-dlp 2099.01.01...")), qPrintable(todos));
    QCOMPARE(mensajes.last(), QStringLiteral("Motor: actualizado: yt-dlp 2099.01.01 instalado; deno v9.0.0 al día."));
    const EstadoMotor e = leer_estado_motor(carpeta);
    QCOMPARE(e.ytdlp.etiqueta, QStringLiteral("2099.01.01"));
    QCOMPARE(e.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01-2"));
    // Installing 2099.01.01 again is a repair and not a change of mind, so the release that was
    // left stays marked.
    QCOMPARE(e.ytdlp.retirada, QStringLiteral("2099.02.02"));
    QCOMPARE(ejecutar_motor(elegir_ytdlp(carpeta, QString()), {QStringLiteral("--version")}).salida,
             QByteArray("2099.01.01\n"));
}

// Each file and folder of a new version, and the engine folder once the
// version's folder is renamed into it, reach the disk before the state file
// names that folder: a power cut never leaves the state naming a version
// whose files were lost.
void PruebaActualizador::version_nueva_en_el_disco_antes_de_nombrarla()
{
    if (!se_registran_sucesos())
        QSKIP("the system's flushes and renames cannot be recorded here");
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    // Recording covers the update alone. It is stopped before the outcome is compared, so a
    // failing check does not leave it running for the cases after this one.
    grabar_sucesos(true);
    const auto r = actualizar(opciones_locales(servidor.puerto()));
    grabar_sucesos(false);
    QCOMPARE(r, FinActualizacion::Como::actualizado);
    const std::vector<Suceso> sucesos = sucesos_grabados();
    // In the form in which the system's call receives it, since the records keep the bytes that
    // were passed to rename().
    const QByteArray estado = QFile::encodeName(QDir(carpeta).filePath(QStringLiteral("estado.json")));
    const Resultado<DatosArchivo> st_motor = datos_de_nombre(carpeta, Enlace::seguir);
    QVERIFY(st_motor);
    for (const QString &version : {QStringLiteral("yt-dlp-2099.01.01"), QStringLiteral("deno-v9.0.0")}) {
        const QString ruta = QDir(carpeta).filePath(version);
        // Its folder renamed into place, then the state that names it.
        const auto colocada = std::find_if(sucesos.cbegin(), sucesos.cend(), [&](const Suceso &s) {
            return s.renombrado && s.destino == QFile::encodeName(ruta);
        });
        QVERIFY2(colocada != sucesos.cend(), qPrintable(version));
        // The search begins at the rename of the folder, so it finds the first state written after
        // it. The state may be replaced more than once in an update.
        const auto nombrada = std::find_if(colocada, sucesos.cend(), [&](const Suceso &s) {
            return s.renombrado && s.destino == estado;
        });
        QVERIFY2(nombrada != sucesos.cend(), qPrintable(version));
        // A file is recognised by its device and number and not by its name. It may have been
        // flushed under the temporary folder, and a rename changes the path but not the number.
        const auto asentado_antes = [&](auto hasta, const DatosArchivo &st) {
            return std::any_of(sucesos.cbegin(), hasta, [&](const Suceso &s) {
                return !s.renombrado && s.dispositivo == st.dispositivo && s.identidad == st.identidad;
            });
        };
        // The version's folder goes first in the list and is checked like what it holds: a folder
        // has to be flushed as well, or the names in it could be lost.
        QStringList todo{ruta};
        QDirIterator it(ruta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            todo << it.next();
        for (const QString &f : std::as_const(todo)) {
            // Links are not followed, so an entry is looked up as itself and not as what it might
            // point to.
            const Resultado<DatosArchivo> st = datos_de_nombre(f, Enlace::no_seguir);
            QVERIFY2(st, qPrintable(st.motivo()));
            QVERIFY2(asentado_antes(nombrada, *st), qPrintable(f + QStringLiteral(" flushed before the state names it")));
        }
        // The rename changed the engine folder, so that folder has to be flushed between the
        // rename and the state. A flush before the rename would not cover the new name, which is
        // why the search is limited to that stretch.
        QVERIFY2(std::any_of(colocada, nombrada, [&](const Suceso &s) {
                     return !s.renombrado && s.dispositivo == st_motor->dispositivo
                             && s.identidad == st_motor->identidad;
                 }),
                 qPrintable(version + QStringLiteral(": the engine folder flushed after the rename")));
    }
}

void PruebaActualizador::todo_pasado_por_alto_data()
{
    QTest::addColumn<bool>("programa"); // the updater's program, or the object in this process
    QTest::newRow("esperas en curso, programa") << true;
    QTest::newRow("sin python3 ni Deno para esta máquina") << false;
}

// Both programs passed over before any request (both sites asked to wait;
// no python3 and no Deno build for the machine): the updater still ends,
// and never before its caller could listen, so its program ends too.
void PruebaActualizador::todo_pasado_por_alto()
{
    QFETCH(bool, programa);
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    if (!programa) {
        ActualizadorMotor::Opciones opciones = opciones_locales(servidor.puerto());
        // Without a python3 yt-dlp is passed over, and for this architecture there is no Deno to
        // fetch. Neither program leads to a request, so no answer from the network can bring the
        // update to its end.
        opciones.python.clear();
        opciones.arquitectura = QStringLiteral("sparc64");
        ActualizadorMotor a(opciones);
        QSignalSpy fin(&a, &ActualizadorMotor::terminado);
        a.empezar();
        // The signal must not come from within empezar(): a caller that connects after starting,
        // or quits its event loop on the signal, would miss it. It comes once the event loop runs.
        QCOMPARE(fin.count(), 0);
        QVERIFY2(fin.wait(60000), "the update to end");
        QCOMPARE(fin.first().first().value<FinActualizacion>().como, FinActualizacion::Como::fallo);
        QCOMPARE(servidor.peticiones(), 0);
        return;
    }
    const QString home = raiz->filePath(QStringLiteral("home"));
    // The place where the updater's program looks for its engine folder under the environment set
    // up by entorno_de_orden. The two have to agree, or the waits written below would not be read.
    const QString motor = home + QStringLiteral("/.local/share/vurez-ozeze-rud/motor");
    QVERIFY(QDir().mkpath(motor));
    EstadoMotor e;
    // Both sites have asked to wait for another hour, so an update that was not asked for by hand
    // has nothing to do.
    e.ytdlp.reintentar = e.deno.reintentar = QDateTime::currentDateTimeUtc().addSecs(3600);
    QVERIFY(guardar_estado_motor(motor, e));
    QProcess p;
    p.setProcessEnvironment(entorno_de_orden(servidor.puerto(), home));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(VUREZ_ACTUALIZADOR_BINARY), QStringList());
    const bool acabo = p.waitForFinished(60000);
    // A program that does not end is killed, so that its output can still be read and no process
    // outlives the case.
    if (!acabo) {
        p.kill();
        p.waitForFinished();
    }
    const QByteArray salida = p.readAllStandardOutput();
    QVERIFY2(acabo, "the updater's program to end within a minute");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // The last line of the output is the outcome in a fixed form, and the exit code says the same.
    // Both are checked, since either can be what a caller goes by.
    QVERIFY2(salida.trimmed().endsWith("vurez:motor fallo"), salida.constData());
    QCOMPARE(servidor.peticiones(), 0);
}

// How a run ended, as one value; whatever the program started goes with it.
// --- the key and the command ---------------------------------------------------

QProcessEnvironment PruebaActualizador::entorno_de_orden(quint16 puerto, const QString &home) const
{
    // The machine's own environment with the folders moved under a home of the test, so the user's
    // engine and settings are neither read nor changed. The origin and the keyring are what
    // opciones_locales sets for updates within this process.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    e.insert(QStringLiteral("VUREZ_MOTOR_ORIGEN"), QStringLiteral("http://127.0.0.1:%1").arg(puerto));
    e.insert(QStringLiteral("VUREZ_MOTOR_LLAVERO"), kLlaveroPrueba);
    e.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // Removed although initTestCase did the same, so the result does not depend on what has
    // happened to this process's variables since.
    e.remove(QStringLiteral("VUREZ_YTDLP"));
    return e;
}

void PruebaActualizador::huella_de_la_clave_de_ytdlp()
{
    const QString gpg = QStandardPaths::findExecutable(QStringLiteral("gpg"));
    if (gpg.isEmpty())
        QSKIP("needs gpg (package gnupg) to read the key");
    // The key the application checks with, and the armored original beside
    // it: both yt-dlp's, as its README gives the fingerprint.
    const QString copia = raiz->filePath(QStringLiteral("yt-dlp.gpg"));
    // gpg cannot open a path that begins with ":/", which exists just inside a Qt program, so the
    // key is copied out to a real file.
    QVERIFY(QFile::copy(QStringLiteral(":/motor/yt-dlp.gpg"), copia));
    QDir().mkpath(raiz->filePath(QStringLiteral("gnupg")));
    QFile::setPermissions(raiz->filePath(QStringLiteral("gnupg")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &clave : {copia, QStringLiteral(VUREZ_FUENTES "/actualizador/claves/yt-dlp-signing-key.asc")}) {
        QProcess p;
        // With show-only the key is listed and not added to a keyring. The second key is therefore
        // read on its own and not along with the first.
        p.start(gpg, {QStringLiteral("--homedir"), raiz->filePath(QStringLiteral("gnupg")), QStringLiteral("--batch"),
                      QStringLiteral("--with-colons"), QStringLiteral("--import-options"),
                      QStringLiteral("show-only"), QStringLiteral("--import"), clave});
        QVERIFY(p.waitForFinished(30000));
        QStringList huellas;
        // In the colon format an fpr line has the fingerprint in its tenth field, index 9. The
        // list must hold exactly one, so a file with a second key in it would not pass.
        for (const QByteArray &linea : p.readAllStandardOutput().split('\n')) {
            if (linea.startsWith("fpr:"))
                huellas << QString::fromLatin1(linea.split(':').value(9));
        }
        QCOMPARE(huellas, QStringList{QStringLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581")});
    }
}

void PruebaActualizador::orden_actualizar_motor()
{
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    const QString home = raiz->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment e = entorno_de_orden(servidor.puerto(), home);

    // The environment is captured by reference. The changes made to it further down, such as
    // another PATH or origin, therefore apply to the calls that follow them.
    auto ejecutar = [&e](const QString &orden, int *codigo, QString *errores = nullptr) {
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(VUREZ_APP_BINARY), {orden});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        *codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (errores)
            *errores = err;
        // Both channels in one text, standard output first. The order between them is not that in
        // which they were written, so checks search this text, and the line on standard error is
        // compared separately.
        return QString::fromUtf8(p.readAllStandardOutput()) + err;
    };

    QElapsedTimer reloj;
    reloj.start();
    int codigo = -1;
    QString errores;
    // The application itself is run and not the updater object, so this covers the command line,
    // the folders taken from the environment and the exit code as a user would meet them.
    QString salida = ejecutar(QStringLiteral("--actualizar-motor"), &codigo, &errores);
    qInfo("--actualizar-motor against the local server: %lld ms", reloj.elapsed());
    QVERIFY2(codigo == 0, qPrintable(salida));
    const QString motor = home + QStringLiteral("/.local/share/vurez-ozeze-rud/motor");
    const QString ytdlp = motor + QStringLiteral("/yt-dlp-2099.01.01");
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp 2099.01.01 instalado en ") + ytdlp), qPrintable(salida));
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio (") + ytdlp), qPrintable(salida));
    // The outcome, one line on standard error.
    QCOMPARE(errores, QStringLiteral("Motor: actualizado: yt-dlp 2099.01.01 instalado; deno v9.0.0 instalado.\n"));

    // A separate run that reads what the first one left. The full text of Deno's answer is shown
    // together with the path of the program that gave it.
    salida = ejecutar(QStringLiteral("--version"), &codigo);
    QCOMPARE(codigo, 0);
    QVERIFY2(salida.startsWith(QStringLiteral("vurez-ozeze-rud ")), qPrintable(salida));
    QVERIFY2(salida.contains(QStringLiteral("deno: deno 9.0.0 (stable, release, x86_64-unknown-linux-gnu), propio (")
                             + motor + QStringLiteral("/deno-v9.0.0/deno)")),
             qPrintable(salida));

    // Named by the user: that one, whatever else there is.
    const QString elegido = raiz->filePath(QStringLiteral("mi-yt-dlp"));
    QVERIFY(escribir_programa(elegido, "#!/bin/sh\necho 2031.01.01\n"));
    e.insert(QStringLiteral("VUREZ_YTDLP"), elegido);
    salida = ejecutar(QStringLiteral("--version"), &codigo);
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2031.01.01, elegido en la configuración (") + elegido + QLatin1Char(')')),
             qPrintable(salida));
    // A bare name is looked up on PATH, as a shell does, and shown as the
    // file found there.
    e.insert(QStringLiteral("VUREZ_YTDLP"), QStringLiteral("mi-yt-dlp"));
    e.insert(QStringLiteral("PATH"), raiz->path() + QStringLiteral(":/usr/bin:/bin"));
    salida = ejecutar(QStringLiteral("--version"), &codigo);
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2031.01.01, elegido en la configuración (") + elegido + QLatin1Char(')')),
             qPrintable(salida));
    // Not there: it says why, and the own one runs.
    e.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    salida = ejecutar(QStringLiteral("--version"), &codigo);
    QVERIFY2(salida.contains(QStringLiteral("El yt-dlp elegido en la configuración («mi-yt-dlp») no está en PATH; no se usa.\n"
                                            "yt-dlp: 2099.01.01, propio (")),
             qPrintable(salida));
    e.remove(QStringLiteral("VUREZ_YTDLP"));

    // Already current: nothing more to fetch, still 0; asked for by hand,
    // even while yt-dlp's site asked to wait.
    EstadoMotor e_motor = leer_estado_motor(motor);
    // A wait that an automatic update would respect. This command is a request by the user, so the
    // site has to be asked in spite of it and the result is up to date.
    e_motor.ytdlp.reintentar = QDateTime::currentDateTimeUtc().addSecs(3600);
    QVERIFY(guardar_estado_motor(motor, e_motor));
    salida = ejecutar(QStringLiteral("--actualizar-motor"), &codigo, &errores);
    QVERIFY2(codigo == 0 && salida.contains(QStringLiteral("ya es la última versión")), qPrintable(salida));
    QCOMPARE(errores, QStringLiteral("Motor: al día: yt-dlp 2099.01.01 al día; deno v9.0.0 al día.\n"));

    // Offline: says why, exits 1, keeps what it has.
    e.insert(QStringLiteral("VUREZ_MOTOR_ORIGEN"), QStringLiteral("http://127.0.0.1:1"));
    salida = ejecutar(QStringLiteral("--actualizar-motor"), &codigo, &errores);
    QVERIFY2(codigo == 1 && salida.contains(QStringLiteral("No se pudo consultar")), qPrintable(salida));
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio")), qPrintable(salida));
    // Exactly one line end: the reason fits in a single line, and no other warnings are mixed into
    // standard error.
    QVERIFY2(errores.startsWith(QStringLiteral("Motor: la actualización falló")) && errores.count(QLatin1Char('\n')) == 1,
             qPrintable(errores));
}

void PruebaActualizador::orden_actualizar_motor_interrumpida_data()
{
    QTest::addColumn<Senal>("senal");
    QTest::newRow("SIGTERM") << Senal::terminar;
    QTest::newRow("SIGINT") << Senal::interrumpir;
    QTest::newRow("SIGKILL") << Senal::matar;
}

void PruebaActualizador::orden_actualizar_motor_interrumpida()
{
    QFETCH(Senal, senal);
    if (!hay_senales())
        QSKIP("no signals here: an update is interrupted only through its console");
    // A download that trickles in: the update is caught half way.
    Sitio a = sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    // With the program coming in slowly the download lasts long enough to be interrupted. The sums
    // and the signature still arrive at full speed.
    a["/objetos/2099.01.01/yt-dlp"].goteo_ms = 200;
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    const QString home = raiz->filePath(QStringLiteral("home"));
    const QString motor = home + QStringLiteral("/.local/share/vurez-ozeze-rud/motor");
    QProcess p;
    p.setProcessEnvironment(entorno_de_orden(servidor.puerto(), home));
    p.start(QStringLiteral(VUREZ_APP_BINARY), {QStringLiteral("--actualizar-motor")});
    QVERIFY(p.waitForStarted());
    QByteArray salida;
    // The output is added up because each read takes away what it returns, and this condition is
    // tried again and again. The message marks the point where the signature has been accepted and
    // the slow download comes next.
    QTRY_VERIFY_WITH_TIMEOUT((salida += p.readAllStandardOutput()).contains("Firma de SHA2-256SUMS comprobada."), 30000);
    // The download under way: its folder is there.
    QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(motor).entryList({QStringLiteral(".descarga-*")}, QDir::Dirs | QDir::Hidden).isEmpty(),
            30000);
    enviar_senal(p.processId(), senal);
    QVERIFY(p.waitForFinished(30000));
    const QStringList restos = QDir(motor).entryList({QStringLiteral(".descarga-*")}, QDir::Dirs | QDir::Hidden);
    // SIGKILL gives a program no chance to act, so its temporary folder has to remain. After the
    // other two signals the program removes it, says that it was interrupted and ends with 130.
    if (senal == Senal::matar) {
        QVERIFY(!restos.isEmpty());
    } else {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        QVERIFY2(restos.isEmpty(), qPrintable(restos.join(QLatin1Char(' '))));
        QVERIFY(p.readAllStandardError().contains("Motor: actualización interrumpida"));
    }
    // Nothing installed, the lock free: the next update goes ahead, and
    // whatever a killed one left goes.
    QVERIFY(elegir_ytdlp(motor, QString()).origen != ProgramaMotor::Origen::propio);
    // The first server keeps the slow site it was made with. The same site without the delay goes
    // to a second server, from which the next update can be completed.
    a["/objetos/2099.01.01/yt-dlp"].goteo_ms = 0;
    ServidorLocal sano(a);
    QVERIFY(sano.arrancar());
    QProcess q;
    q.setProcessEnvironment(entorno_de_orden(sano.puerto(), home));
    q.start(QStringLiteral(VUREZ_APP_BINARY), {QStringLiteral("--actualizar-motor")});
    QVERIFY(q.waitForFinished(60000));
    QCOMPARE(q.exitCode(), 0);
    // This is the check that matters after SIGKILL: the folder that the killed update left is
    // cleared away by the next one.
    QVERIFY(QDir(motor).entryList({QStringLiteral(".descarga-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
}

void PruebaActualizador::archivos_que_no_son_regulares_data()
{
    QTest::addColumn<QString>("archivo"); // made a FIFO, in the home folder
    QTest::addColumn<QString>("orden");
    const QString estado = QStringLiteral(".local/share/vurez-ozeze-rud/motor/estado.json");
    const QString ajustes = QStringLiteral(".config/vurez-ozeze-rud/vurez-ozeze-rud.conf");
    const QString ajustes_comunes = QStringLiteral(".config/vurez-ozeze-rud.conf");
    // Three files with two commands make six rows. Both commands read the state file and the
    // settings, so either of them could hang on one that is not a regular file.
    for (const QString &orden : {QStringLiteral("--version"), QStringLiteral("--actualizar-motor")}) {
        QTest::addRow("estado.json, %s", qPrintable(orden)) << estado << orden;
        QTest::addRow("ajustes, %s", qPrintable(orden)) << ajustes << orden;
        QTest::addRow("ajustes comunes, %s", qPrintable(orden)) << ajustes_comunes << orden;
    }
}

void PruebaActualizador::archivos_que_no_son_regulares()
{
    QFETCH(QString, archivo);
    QFETCH(QString, orden);
    ServidorLocal servidor(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    const QString home = raiz->filePath(QStringLiteral("home"));
    const QString fifo = home + QLatin1Char('/') + archivo;
    // The folders above the file do not exist yet in this new home, and a FIFO cannot be made
    // without them.
    QVERIFY(QDir().mkpath(QFileInfo(fifo).path()));
    const Resultado<> hecha = crear_fifo(fifo);
    QVERIFY2(hecha, qPrintable(hecha.motivo()));
    // Nothing ever writes to it: a program that opens it to read waits for ever.
    QProcess p;
    p.setProcessEnvironment(entorno_de_orden(servidor.puerto(), home));
    p.start(QStringLiteral(VUREZ_APP_BINARY), {orden});
    const bool acabo = p.waitForFinished(60000);
    // Being stopped after a minute is the failure that this case looks for. The program is killed
    // so that what it had printed can go into the message.
    if (!acabo) {
        p.kill();
        p.waitForFinished();
    }
    const QString salida = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(acabo, qPrintable(QStringLiteral("%1 was still waiting after a minute: ").arg(orden) + salida));
    // The odd file is passed over and the command does its work; it must not end in an error
    // either.
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(salida.contains(QStringLiteral("\nyt-dlp: ")), qPrintable(salida));
    // An update has to install the engine in spite of the odd file and report it as the one in
    // use.
    if (orden == QLatin1StringView("--actualizar-motor")) {
        QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio")), qPrintable(salida));
        // The state written anew, a file again.
        if (archivo.endsWith(QLatin1StringView("estado.json")))
            QVERIFY(QFileInfo(fifo).isFile());
    }
}

void PruebaActualizador::orden_motor_anterior()
{
    const QString home = raiz->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString motor = home + QStringLiteral("/.local/share/vurez-ozeze-rud/motor");
    // Takes the port as well, because the case uses two servers in turn. The environment is made
    // for each call, so no setting is carried from one command to the next.
    auto ejecutar = [&](quint16 puerto, const QString &orden, int *codigo, QString *errores = nullptr) {
        QProcess p;
        p.setProcessEnvironment(entorno_de_orden(puerto, home));
        p.start(QStringLiteral(VUREZ_APP_BINARY), {orden});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        *codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (errores)
            *errores = err;
        return QString::fromUtf8(p.readAllStandardOutput()) + err;
    };
    int codigo = -1;
    QString errores;
    {
        ServidorLocal primero(sitio(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
        QVERIFY(primero.arrancar());
        QString salida = ejecutar(primero.puerto(), QStringLiteral("--actualizar-motor"), &codigo);
        QVERIFY2(codigo == 0, qPrintable(salida));
    }
    ServidorLocal servidor(sitio(QStringLiteral("2099.02.02"), QStringLiteral("v9.1.0")));
    QVERIFY(servidor.arrancar());
    QString salida = ejecutar(servidor.puerto(), QStringLiteral("--actualizar-motor"), &codigo);
    // The output is that of the second update, so the version in use is the newer one. Only from
    // here is there an earlier version to go back to.
    QVERIFY2(codigo == 0 && salida.contains(QStringLiteral("yt-dlp: 2099.02.02, propio (")), qPrintable(salida));

    salida = ejecutar(servidor.puerto(), QStringLiteral("--motor-anterior"), &codigo, &errores);
    QVERIFY2(codigo == 0, qPrintable(salida));
    // The text searched for stops at the comma after the folder, because more follows inside the
    // brackets. It is enough to show the version and where it runs from.
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio (") + motor + QStringLiteral("/yt-dlp-2099.01.01,")),
             qPrintable(salida));
    QVERIFY2(salida.contains(QStringLiteral("deno: deno 9.0.0 (stable, release, x86_64-unknown-linux-gnu), propio (")),
             qPrintable(salida));
    QCOMPARE(errores, QStringLiteral("Motor: de vuelta a la versión anterior: yt-dlp 2099.01.01 en uso; deno v9.0.0 en uso.\n"));

    // The next update leaves it so, and both folders in place.
    salida = ejecutar(servidor.puerto(), QStringLiteral("--actualizar-motor"), &codigo);
    QVERIFY2(codigo == 0 && salida.contains(QStringLiteral("yt-dlp: 2099.01.01, propio (")), qPrintable(salida));
    QCOMPARE(QDir(motor).entryList({QStringLiteral("yt-dlp-*")}),
             (QStringList{QStringLiteral("yt-dlp-2099.01.01"), QStringLiteral("yt-dlp-2099.02.02")}));

    // --version says what the folder's program answers, whatever the state
    // file says of it.
    EstadoMotor e = leer_estado_motor(motor);
    // Just the folder is changed, to the other version that is still on the disk; the version text
    // in the state stays the old one. The command must print what the program in that folder
    // answers and not the text that was saved.
    e.ytdlp.carpeta = QStringLiteral("yt-dlp-2099.02.02");
    QVERIFY(guardar_estado_motor(motor, e));
    salida = ejecutar(servidor.puerto(), QStringLiteral("--version"), &codigo);
    QVERIFY2(salida.contains(QStringLiteral("yt-dlp: 2099.02.02, propio (") + motor + QStringLiteral("/yt-dlp-2099.02.02,")),
             qPrintable(salida));
}

bool PruebaActualizador::opciones_windows(quint16 puerto, ActualizadorMotor::Opciones *opciones)
{
    *opciones = opciones_locales(puerto);
    // A pointer to the table of programs. With the Windows one chosen, the same updater asks for
    // the Windows files and expects their layout, whatever system runs the test.
    opciones->programas = &programas_windows();
    // These releases were signed when the tests were built, with a key of their own, so the
    // keyring of the other fixtures does not fit them.
    opciones->llavero = kWindows + QStringLiteral("/clave.gpg");
#ifdef VUREZ_GPGV_PRUEBA
    opciones->gpgv = QStringLiteral(VUREZ_GPGV_PRUEBA);
#endif
    // The two things that may be absent on a machine: the releases, judged by their key, and a
    // gpgv that can be run. The options are filled in either way, so the result has to be looked
    // at before they are used.
    return QFileInfo::exists(opciones->llavero) && QFileInfo(opciones->gpgv).isExecutable();
}

void PruebaActualizador::instalar_base_windows()
{
    ServidorLocal servidor(sitio_windows(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    ActualizadorMotor::Opciones opciones;
    // An assertion and not a skip: the cases that call this have already asked the same question
    // and skipped themselves if the answer was no.
    QVERIFY2(opciones_windows(servidor.puerto(), &opciones), "the Windows-shaped releases and a gpgv are needed");
    QStringList mensajes;
    QVERIFY2(actualizar(opciones, &mensajes) == FinActualizacion::Como::actualizado,
             qPrintable(mensajes.join(QLatin1Char('\n'))));
}

void PruebaActualizador::lo_del_sistema()
{
    // The build chose this system's table, gpgv and engine folder.
    const bool windows = QSysInfo::productType() == QLatin1StringView("windows");
    // The addresses are compared, so it has to be the very table and not one with equal contents.
    QCOMPARE(&programas_del_motor(), windows ? &programas_windows() : &programas_posix());
    QCOMPARE(&forma_motor(), windows ? &forma_motor_windows() : &forma_motor_posix());
    QCOMPARE(ActualizadorMotor::Opciones().gpgv,
             windows ? QCoreApplication::applicationDirPath() + QStringLiteral("/gpgv.exe") : QStringLiteral("/usr/bin/gpgv"));
    // The updater program and the app name the engine folder as the
    // application: local data, never roaming ones.
    const QString nombre = QCoreApplication::applicationName();
    // The engine folder is named after the application, and the test program has a name of its
    // own. The name is changed for the one call and put back, so the other cases are not affected.
    QCoreApplication::setApplicationName(QStringLiteral("vurez-ozeze-rud"));
    const QString motor = carpeta_motor();
    QCoreApplication::setApplicationName(nombre);
    const QString datos = windows ? QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"))
                                  : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY(!datos.isEmpty());
    QCOMPARE(motor, datos + QStringLiteral("/vurez-ozeze-rud/motor"));
}

void PruebaActualizador::windows_instalacion_y_actualizacion()
{
    ActualizadorMotor::Opciones opciones;
    Sitio a = sitio_windows(QStringLiteral("2099.01.01"), QStringLiteral("v9.0.0"));
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        if (!opciones_windows(servidor.puerto(), &opciones))
            QSKIP("needs the Windows-shaped releases (python3 and gpg at build time) and a gpgv");
        QStringList mensajes;
        QVERIFY2(actualizar(opciones, &mensajes) == FinActualizacion::Como::actualizado,
                 qPrintable(mensajes.join(QLatin1Char('\n'))));
        QVERIFY2(mensajes.contains(QStringLiteral("Firma de SHA2-256SUMS comprobada.")),
                 qPrintable(mensajes.join(QLatin1Char('\n'))));
    }
    // yt-dlp's folder as the release unpacks, its program and _internal
    // beside it; Deno's program alone.
    const QDir motor(carpeta);
    QCOMPARE(contenido(carpeta), (QStringList{QStringLiteral("actualizacion.lock"), QStringLiteral("deno-v9.0.0"),
                                              QStringLiteral("estado.json"), QStringLiteral("yt-dlp-2099.01.01")}));
    const QString ytdlp = motor.filePath(QStringLiteral("yt-dlp-2099.01.01"));
    QVERIFY(QFileInfo(ytdlp + QStringLiteral("/yt-dlp.exe")).isExecutable());
    QCOMPARE(leer(ytdlp + QStringLiteral("/_internal/yt_dlp/version.txt")), QByteArray("2099.01.01\n"));
    const QString deno = motor.filePath(QStringLiteral("deno-v9.0.0/deno.exe"));
    QVERIFY(QFileInfo(deno).isExecutable());
    EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.version, QStringLiteral("2099.01.01"));
    // The sum recorded is that of the zip that was downloaded, as with the other releases,
    // although here the zip is unpacked into a whole folder.
    QCOMPARE(estado.ytdlp.sha256, sha256(leer(kWindows + QStringLiteral("/yt-dlp/2099.01.01/yt-dlp_win.zip"))));
    QCOMPARE(estado.deno.version, QStringLiteral("deno 9.0.0 (stable, release, x86_64-pc-windows-msvc)"));

    // Run directly, with its Deno, no Python between.
    ProgramaMotor p = elegir_ytdlp(carpeta, QString(), forma_motor_windows());
    QCOMPARE(p.origen, ProgramaMotor::Origen::propio);
    QCOMPARE(p.programa, ytdlp + QStringLiteral("/yt-dlp.exe"));
    // None of the options for Python are here, nor the folder as an argument: the program is
    // started by itself, and the Deno path is the first thing it is told.
    QCOMPARE(p.argumentos({QStringLiteral("--version")}),
             (QStringList{QStringLiteral("--js-runtimes"), QStringLiteral("deno:") + deno, QStringLiteral("--version")}));
    QVERIFY(p.entorno.contains(QStringLiteral("DENO_NO_UPDATE_CHECK=1")));
    const QStringList antes = contenido_motor(carpeta);
    Ejecucion r = ejecutar_motor(p, {QStringLiteral("--version")});
    QVERIFY(r.correcto);
    QCOMPARE(r.salida, QByteArray("2099.01.01\n"));
    QCOMPARE(contenido_motor(carpeta), antes);

    // Already the latest: nothing more than the two look-ups.
    {
        ServidorLocal servidor(a);
        QVERIFY(servidor.arrancar());
        // The options are kept from the first update and just the port is moved to the new server.
        // Each server has its own port and its own count of requests.
        opciones.origen.setPort(servidor.puerto());
        QCOMPARE(actualizar(opciones), FinActualizacion::Como::al_dia);
        QCOMPARE(servidor.peticiones(), 2);
        QCOMPARE(contenido_motor(carpeta), antes);
    }

    // Newer releases go beside; the ones before stay for a rollback.
    a = sitio_windows(QStringLiteral("2099.02.02"), QStringLiteral("v9.1.0"));
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    opciones.origen.setPort(servidor.puerto());
    QStringList mensajes;
    QVERIFY2(actualizar(opciones, &mensajes) == FinActualizacion::Como::actualizado,
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.02.02"));
    QCOMPARE(estado.ytdlp.anterior, QStringLiteral("yt-dlp-2099.01.01"));
    QCOMPARE(estado.deno.carpeta, QStringLiteral("deno-v9.1.0"));
    QCOMPARE(estado.deno.anterior, QStringLiteral("deno-v9.0.0"));
    // Chosen again, because the value from before still names the first version. A caller that
    // kept it would go on running the old program.
    p = elegir_ytdlp(carpeta, QString(), forma_motor_windows());
    r = ejecutar_motor(p, {QStringLiteral("--version")});
    QVERIFY(r.correcto);
    QCOMPARE(r.salida, QByteArray("2099.02.02\n"));
    QCOMPARE(p.deno, motor.filePath(QStringLiteral("deno-v9.1.0/deno.exe")));
}

void PruebaActualizador::windows_rechazos_data()
{
    QTest::addColumn<QString>("ytdlp");
    QTest::addColumn<QString>("deno");
    QTest::addColumn<Ajuste>("ajuste");
    QTest::addColumn<QString>("motivo"); // in a message

    using O = ActualizadorMotor::Opciones;
    const QString y1 = QStringLiteral("2099.01.01");
    const QString y2 = QStringLiteral("2099.02.02");
    const QString d0 = QStringLiteral("v9.0.0");
    const QString d1 = QStringLiteral("v9.1.0");
    const Ajuste nada = [](Sitio &, O &) {};
    const QString firma = QStringLiteral("La firma de SHA2-256SUMS no es válida.");
    // As in the table for the other releases, one bit in the middle of the signature is turned
    // over and its length is kept.
    QTest::newRow("firma alterada") << y2 << d0 << Ajuste([y2](Sitio &a, O &) {
        QByteArray &f = a[base_ytdlp(y2) + "SHA2-256SUMS.sig"].datos;
        f[f.size() / 2] = char(f.at(f.size() / 2) ^ 1);
    }) << firma;
    // A line is added to the sums after they were signed. The line for yt-dlp is untouched and its
    // sum still matches, so it is the signature over the whole text that has to refuse it.
    QTest::newRow("sumas cambiadas tras firmarlas") << y2 << d0 << Ajuste([y2](Sitio &a, O &) {
        a[base_ytdlp(y2) + "SHA2-256SUMS"].datos.append("0000000000000000000000000000000000000000000000000000000000000000  yt-dlp_arm64.exe\n");
    }) << firma;
    // The release is in order and the keyring is another one. This is the opposite of altering the
    // release: nothing on the site changes.
    QTest::newRow("firmada por otra clave") << y2 << d0 << Ajuste([](Sitio &, O &opciones) { opciones.llavero = kLlaveroPrueba; })
                                            << firma;
    // The keyring holds the key that signed, and the pinned fingerprint asks for another. The
    // fingerprint has the last word.
    QTest::newRow("huella de yt-dlp fijada") << y2 << d0 << Ajuste([](Sitio &, O &opciones) {
        opciones.huella_clave = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
    }) << firma;
    // Without a program to check the signature the update must stop. Going on without the check
    // would be worse than not updating.
    QTest::newRow("sin gpgv") << y2 << d0 << Ajuste([](Sitio &, O &opciones) {
        opciones.gpgv = QStringLiteral(VUREZ_FUENTES "/no-hay/gpgv.exe");
    }) << QStringLiteral("No se puede comprobar la firma: falta ");
    QTest::newRow("zip de yt-dlp con otra suma") << y2 << d0 << Ajuste([](Sitio &a, O &) {
        a["/objetos/2099.02.02/yt-dlp_win.zip"].datos.append('x');
    }) << QStringLiteral("La suma SHA-256 de yt-dlp no coincide.");
    // The three files of 2099.02.02 under a newer tag. Signature and sum agree with each other, so
    // the difference shows when the program is run.
    QTest::newRow("etiqueta que no es su versión") << QStringLiteral("2099.05.05") << d0 << Ajuste([y2](Sitio &a, O &) {
        for (const char *f : {"SHA2-256SUMS", "SHA2-256SUMS.sig", "yt-dlp_win.zip"})
            a.insert(base_ytdlp(QStringLiteral("2099.05.05")) + f, a.value(base_ytdlp(y2) + f));
    }) << QStringLiteral("El yt-dlp de la versión 2099.05.05 dice ser «2099.02.02»; no se instala.");
    QTest::newRow("yt-dlp más viejo") << QStringLiteral("2098.12.31") << d0 << nada
            << QStringLiteral("La última versión publicada de yt-dlp (2098.12.31) es anterior a la instalada (2099.01.01); no se instala.");
    QTest::newRow("yt-dlp nuevo que falla") << QStringLiteral("2099.03.03") << d0 << nada
                                            << QStringLiteral("El yt-dlp nuevo no funciona; no se instala.");
    QTest::newRow("zip de yt-dlp enorme") << y2 << d0 << Ajuste([](Sitio &, O &opciones) { opciones.limite_ytdlp = 100; })
                                          << QStringLiteral("Falló la descarga de yt-dlp_win.zip: el archivo es demasiado grande.");
    QTest::newRow("yt-dlp con demasiadas entradas") << y2 << d0 << Ajuste([](Sitio &, O &opciones) {
        opciones.ytdlp_desempaquetado.miembros = 4;
    }) << QStringLiteral("No se pudo descomprimir yt-dlp: el archivo contiene demasiadas entradas.");
    // A limit of 4096 bytes on what is unpacked, which the program alone is enough to pass. The
    // download itself stays within its own limit.
    QTest::newRow("yt-dlp que desempaqueta demasiado") << y2 << d0 << Ajuste([](Sitio &, O &opciones) {
        opciones.ytdlp_desempaquetado.bytes = 4096;
    }) << QStringLiteral("No se pudo descomprimir yt-dlp: el contenido del archivo es demasiado grande.");
    QTest::newRow("deno con otra suma") << y1 << d1 << Ajuste([d1](Sitio &a, O &) { a[base_deno_windows(d1)].datos.append('x'); })
                                        << QStringLiteral("La suma SHA-256 de Deno no coincide.");
    QTest::newRow("deno más viejo") << y1 << QStringLiteral("v8.9.9") << nada
            << QStringLiteral("La última versión publicada de deno (v8.9.9) es anterior a la instalada (v9.0.0); no se instala.");
    QTest::newRow("deno nuevo que falla") << y1 << QStringLiteral("v9.2.0") << nada
                                          << QStringLiteral("El deno nuevo no funciona; no se instala.");
    // Names Windows cannot hold, refused on every system.
    QTest::newRow("nombre de dispositivo") << y1 << QStringLiteral("v9.5.0") << nada
            << QStringLiteral("No se pudo descomprimir Deno: el archivo contiene una ruta no admitida («CON»).");
    QTest::newRow("nombre con dos puntos") << y1 << QStringLiteral("v9.6.0") << nada
            << QStringLiteral("No se pudo descomprimir Deno: el archivo contiene una ruta no admitida («licencia:txt»).");
    QTest::newRow("nombre acabado en punto") << y1 << QStringLiteral("v9.7.0") << nada
            << QStringLiteral("No se pudo descomprimir Deno: el archivo contiene una ruta no admitida («fin.»).");
}

void PruebaActualizador::windows_rechazos()
{
    QFETCH(QString, ytdlp);
    QFETCH(QString, deno);
    QFETCH(Ajuste, ajuste);
    QFETCH(QString, motivo);
    ActualizadorMotor::Opciones opciones;
    // The port is not known yet and 0 holds its place: the call is made first to find out whether
    // the case can run. The real port is set once the server is listening.
    if (!opciones_windows(0, &opciones))
        QSKIP("needs the Windows-shaped releases (python3 and gpg at build time) and a gpgv");
    instalar_base_windows();
    const QStringList antes = contenido_motor(carpeta);
    const EstadoMotor estado_antes = leer_estado_motor(carpeta);
    Sitio a = sitio_windows(ytdlp, deno);
    // The row changes the options that the update will use, directly. Unlike in
    // fallos_dejan_el_motor_como_estaba, nothing has to be copied over afterwards, so a new row
    // may change other options without more work here. The origin is the exception, as its port is
    // set below.
    ajuste(a, opciones);
    ServidorLocal servidor(a);
    QVERIFY(servidor.arrancar());
    opciones.origen.setPort(servidor.puerto());
    QStringList mensajes;
    QCOMPARE(actualizar(opciones, &mensajes), FinActualizacion::Como::fallo);
    const QString todos = mensajes.join(QLatin1Char('\n'));
    QVERIFY2(todos.contains(motivo), qPrintable(todos));
    // Nothing changed: the same folders, the same current versions, and
    // the installed yt-dlp still runs.
    QCOMPARE(contenido_motor(carpeta), antes);
    const EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.carpeta, estado_antes.ytdlp.carpeta);
    QCOMPARE(estado.deno.carpeta, estado_antes.deno.carpeta);
    // Each of these rows is a refusal and not a lost connection, so the reason must have been
    // recorded in all of them.
    QVERIFY2(estado.ultimo_fallo.contains(motivo), qPrintable(estado.ultimo_fallo));
    const Ejecucion r = ejecutar_motor(elegir_ytdlp(carpeta, QString(), forma_motor_windows()), {QStringLiteral("--version")});
    QCOMPARE(r.salida, QByteArray("2099.01.01\n"));
}

void PruebaActualizador::windows_vuelta_a_la_anterior()
{
    ActualizadorMotor::Opciones opciones;
    if (!opciones_windows(0, &opciones))
        QSKIP("needs the Windows-shaped releases (python3 and gpg at build time) and a gpgv");
    instalar_base_windows();
    ServidorLocal servidor(sitio_windows(QStringLiteral("2099.02.02"), QStringLiteral("v9.1.0")));
    QVERIFY(servidor.arrancar());
    opciones.origen.setPort(servidor.puerto());
    // The second version has to be installed before there is one to go back to. The same server
    // and options serve the three updates of this case.
    QCOMPARE(actualizar(opciones), FinActualizacion::Como::actualizado);

    QStringList mensajes;
    QVERIFY2(actualizar(opciones, &mensajes, true) == FinActualizacion::Como::actualizado,
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    QCOMPARE(mensajes.last(), QStringLiteral("Motor: de vuelta a la versión anterior: yt-dlp 2099.01.01 en uso; deno v9.0.0 en uso."));
    EstadoMotor estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01"));
    // The version text comes back along with the folder, without the release being downloaded
    // again.
    QCOMPARE(estado.deno.version, QStringLiteral("deno 9.0.0 (stable, release, x86_64-pc-windows-msvc)"));
    QCOMPARE(ejecutar_motor(elegir_ytdlp(carpeta, QString(), forma_motor_windows()), {QStringLiteral("--version")}).salida,
             QByteArray("2099.01.01\n"));
    // The next update leaves it so: the release gone back from is not
    // installed again, and both folders stay.
    QCOMPARE(actualizar(opciones), FinActualizacion::Como::al_dia);
    estado = leer_estado_motor(carpeta);
    QCOMPARE(estado.ytdlp.carpeta, QStringLiteral("yt-dlp-2099.01.01"));
    // The release that was left is still on the disk and named as the one before, so the user can
    // return to it.
    QCOMPARE(estado.ytdlp.anterior, QStringLiteral("yt-dlp-2099.02.02"));
}

void PruebaActualizador::windows_cambio_durante_una_ejecucion()
{
    ActualizadorMotor::Opciones opciones;
    if (!opciones_windows(0, &opciones))
        QSKIP("needs the Windows-shaped releases (python3 and gpg at build time) and a gpgv");
    instalar_base_windows();
    // A run of the installed yt-dlp.exe that is under way (a download, which
    // waits for paso.1 in its folder) (Windows keeps a
    // running program's files from being removed or replaced) while a newer
    // release is installed.
    const ProgramaMotor viejo = elegir_ytdlp(carpeta, QString(), forma_motor_windows());
    QProcess descarga;
    descarga.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    descarga.start(viejo.programa, viejo.argumentos({QStringLiteral("-f"), QStringLiteral("bestaudio"), QStringLiteral("--"),
                                                                QStringLiteral("https://www.youtube.com/watch?v=x")}));
    QVERIFY2(descarga.waitForStarted(30000), qPrintable(descarga.errorString()));
    QByteArray salida;
    // The output is gathered piece by piece, since each read empties the channel. The rest is
    // added at the end, when the program has finished.
    QTRY_VERIFY2_WITH_TIMEOUT((salida += descarga.readAllStandardOutput()).contains("empieza"),
                              "the stand-in download never started", 30000);

    ServidorLocal servidor(sitio_windows(QStringLiteral("2099.02.02"), QStringLiteral("v9.0.0")));
    QVERIFY(servidor.arrancar());
    opciones.origen.setPort(servidor.puerto());
    QStringList mensajes;
    QVERIFY2(actualizar(opciones, &mensajes) == FinActualizacion::Como::actualizado,
             qPrintable(mensajes.join(QLatin1Char('\n'))));
    // New runs take the new one; the one under way finishes on its own.
    QCOMPARE(ejecutar_motor(elegir_ytdlp(carpeta, QString(), forma_motor_windows()), {QStringLiteral("--version")}).salida,
             QByteArray("2099.02.02\n"));
    // The file goes into the old folder, where the old program looks for it. That the folder is
    // still there after the update is part of what is tested.
    QVERIFY(escribir(viejo.ytdlp + QStringLiteral("/paso.1"), {}));
    QVERIFY2(descarga.waitForFinished(30000), "the download under way did not end");
    QCOMPARE(descarga.exitCode(), 0);
    // The version printed at the end is the old one, so the run finished with its own files
    // although a newer release was installed meanwhile.
    QCOMPARE(salida + descarga.readAllStandardOutput(), QByteArray("empieza\n2099.01.01\n"));
}

int main(int argc, char *argv[])
{
    // Before any thread starts: the full-disk cases mount small file systems
    // that only this process sees.
    g_montajes_propios = aislar_montajes();
    QCoreApplication app(argc, argv);
    PruebaActualizador prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}

#include "test_actualizador.moc"
