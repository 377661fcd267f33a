#pragma once

#include "actualizador/desempaquetar.h"
#include "motor/motor_propio.h"
#include "motor/proceso.h"
#include "motor/programa_actualizador.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

struct DescripcionPrograma;

// How one step of the updater's work ended. `resultado` is al_dia for a step
// that went well and changed nothing in use, actualizado for one that
// installed a version or made another one current, fallo for one that
// failed: then `motivo` says why, in one Spanish sentence, and
// `sin_conexion` whether only for being offline or for a release site that
// asked to wait, which is not worth recording.
struct ResultadoPaso {
    FinActualizacion::Resultado resultado = FinActualizacion::Resultado::al_dia;
    QString motivo;
    bool sin_conexion = false;

    bool bien() const { return resultado != FinActualizacion::Resultado::fallo; }
};

// Fetches, verifies and installs the latest yt-dlp and Deno into the engine
// folder, without ever blocking the thread it runs on: the network and the
// programs it runs are asynchronous, hashing and unpacking go to the thread
// pool.
//
// Each program it keeps is one DescripcionPrograma (below), and it does the
// same for each, in turn: the latest release's tag comes from the site's
// ".../releases/latest" redirect (no rate-limited API), and every file from
// fixed ".../releases/download/<tag>/..." addresses, so a release published
// meanwhile cannot mix files. A tag older than the installed one is refused.
// Nothing is downloaded when the installed copy is that release and is still
// what was installed (its files' digest) and still answers --version; a
// damaged copy is installed again.
//  - yt-dlp: SHA2-256SUMS must carry a good signature (/usr/bin/gpgv) whose
//    primary key is yt-dlp's (its fingerprint is pinned), and the release
//    file's SHA-256 must match its line there; the release (a zip) is then
//    unpacked and byte-compiled with the python3 that will run it.
//  - Deno: the zip's SHA-256 must match its .sha256sum (Deno signs nothing);
//    the zip is unpacked with libarchive.
// Every download has a size limit, an inactivity time-out (a server that
// sends nothing counts as no connection) and a deadline for the whole file;
// an answer that is not the file (a redirect, an error) is decided on its
// headers, its body read no further than a few KiB; every archive has a
// limit on what it unpacks to.
// A new version is unpacked into a temporary folder inside the engine folder,
// must answer --version with its tag's version (exit 0, within the time
// limit), and only then is moved to a folder of its own and made current by
// rewriting the state file; the version before stays for a rollback, older
// ones go. Any failure leaves the installed version current and untouched;
// nothing half-written is ever run, and a run that started on the old
// version finishes on it.
// Two instances never work at once: the engine folder's lock file is held
// with flock(2) throughout (the kernel lets go of it when the process ends,
// however it ends), and leftovers of an update that was killed are removed
// under it first.
// Each program's check is recorded separately; a site that answers 403, 429
// or 5xx is not asked again before its Retry-After or a back-off (but by
// hand, and never on a wait longer than any site asks for). An update
// that fails for a reason other than being offline leaves one sentence in the
// state (ultimo_fallo); one that goes well clears it.
class ActualizadorMotor : public QObject
{
    Q_OBJECT

public:
    struct Opciones {
        QString carpeta;       // the engine folder
        QUrl origen;           // where releases are published: https://github.com
        QString llavero;       // binary OpenPGP keyring with yt-dlp's signing key
        // The primary key whose signature counts (40 upper-case hex digits);
        // empty: the keyring's one primary key, read from it.
        QByteArray huella;
        QString gpgv = QStringLiteral("/usr/bin/gpgv");
        QString python;        // runs yt-dlp and byte-compiles it
        QString arquitectura;  // of the Deno build: x86_64 or aarch64
        int plazo_ms = 30000;  // for a new program to answer --version, or to be compiled
        // A request that gets nothing for this long is given up, as when
        // offline: nothing answers there.
        int inactividad_ms = 60000;
        int plazo_descarga_ms = 15 * 60000;   // one that takes longer in all fails
        qint64 limite_sumas = 64 * 1024;      // SHA2-256SUMS, its signature, Deno's .sha256sum
        qint64 limite_ytdlp = 64 * 1024 * 1024;
        qint64 limite_zip_deno = 512 * 1024 * 1024;
        LimitesZip ytdlp_desempaquetado{512 * 1024 * 1024, 20000};
        LimitesZip deno_desempaquetado{1024 * 1024 * 1024, 64};
        // Asked for by hand (--actualizar-motor): a site's wait does not hold
        // it back, though a new one is still recorded for the daily check.
        bool a_mano = false;
    };

    // How it ended: the outcome its program's last line carries.
    using Resultado = FinActualizacion::Resultado;

    // The options for this machine: the real origin, keyring and pinned
    // fingerprint, python3 and architecture. VUREZ_MOTOR_ORIGEN,
    // VUREZ_MOTOR_LLAVERO and VUREZ_MOTOR_PLAZO_MS replace the origin, the
    // keyring (whose one primary key is then the one expected) and the time
    // limit (tests point them at a local server and a key of their own).
    static Opciones opciones_del_sistema();

    explicit ActualizadorMotor(Opciones opciones, QObject *parent = nullptr);
    // Going away mid-update cancels it: downloads and programs are stopped,
    // the temporary folder removed and the lock released.
    ~ActualizadorMotor() override;

    // Starts the work and returns at once; `terminado` reports the end.
    void empezar();
    // Instead of an update, under the same lock: makes each program's
    // version before current again, when it is still what was installed and
    // answers --version as its release; the one left becomes the version
    // before, and its release (when newer) is not installed again until a
    // newer one comes out. `terminado` reports actualizado when any went
    // back, fallo when none could.
    void volver_a_la_anterior();

    // Once `terminado` has come: the outcome in one line, in Spanish.
    QString resumen() const { return linea_resumen; }

signals:
    // One line, in Spanish, of what is being done.
    void mensaje(const QString &texto);
    // The outcome, and after a failure for a reason other than being
    // offline, that reason: what the state records as ultimo_fallo.
    void terminado(const FinActualizacion &fin);

private:
    using Continuar = std::function<void(const ResultadoPaso &resultado)>;
    // One step of an update; it calls its argument once, with how it went.
    using Paso = std::function<void(Continuar seguir)>;
    // Runs the steps one after the other, each once the one before went
    // well; `seguir` gets the first failure, or the last step's result.
    static void encadenar(std::shared_ptr<std::vector<Paso>> pasos, std::size_t i, Continuar seguir);
    // A program's part of the work: how it ended, and what the summary says
    // of it ("yt-dlp 2026.08.19 instalado", "deno sin cambios").
    struct Parte {
        ResultadoPaso resultado;
        QString nota;
    };
    using ContinuarPrograma = std::function<void(const Parte &parte)>;
    // The whole work's outcome: a failure of any part, else a change by any,
    // else nothing to do; its reason, the first failure worth telling.
    static FinActualizacion fin_de(const QList<Parte> &partes);

    // Holds the engine folder's lock, or schedules the end and says false.
    bool tomar_cerrojo();
    // Runs `uno` for each program of the table in turn, each once the one
    // before is over, however it went; then `fin` with their parts.
    void cada_programa(std::function<void(const DescripcionPrograma &, ContinuarPrograma)> uno,
                       std::function<void(QList<Parte>)> fin, QList<Parte> hechas = {});
    void volver(const DescripcionPrograma &programa, ContinuarPrograma seguir);
    // Looks up the program's latest release; when it is newer than the one
    // installed, or that one is damaged, installs it (pasos_de).
    void actualizar(const DescripcionPrograma &programa, ContinuarPrograma seguir);
    // The steps that fetch, check, unpack, prepare and try the release of
    // `etiqueta`, the last of which makes it current.
    std::vector<Paso> pasos_de(const DescripcionPrograma &programa, const QString &etiqueta);
    void preparar(const DescripcionPrograma &programa, const QString &nueva, Continuar seguir);
    void comprobar_firma(const QString &firma, const QString &sumas, Continuar seguir);
    void comprobar_hash(const QString &archivo, std::shared_ptr<QByteArray> esperado,
                        const QString &nombre, Continuar seguir);
    void desempaquetar(const QString &zip, const QString &destino, LimitesZip limites,
                       const QString &programa, Continuar seguir);
    // Checks the unpacked version's --version against its tag, records its
    // digest and makes it current.
    void probar_y_colocar(const DescripcionPrograma &programa, const QString &etiqueta, const QString &nueva,
                          std::shared_ptr<QByteArray> sha256, Continuar seguir);
    // Whether the installed version is still what was installed and answers
    // --version as its tag says.
    void comprobar_instalado(const DescripcionPrograma &programa, std::function<void(bool sano)> seguir);
    ResultadoPaso colocar(const DescripcionPrograma &programa, const QString &nueva, const EstadoMotor::Programa &nuevo);
    void retirar_viejas(const DescripcionPrograma &programa);
    EstadoMotor::Programa &instalado(const DescripcionPrograma &programa);
    void ultima_etiqueta(const QString &repositorio,
                         std::function<void(const ResultadoPaso &resultado, const QString &etiqueta)> seguir);
    void bajar(const QUrl &url, const QString &destino, qint64 limite, Continuar seguir);
    void bajar_a(const QUrl &url, std::shared_ptr<QFile> archivo, qint64 limite, QDeadlineTimer plazo,
                 int saltos, Continuar seguir);
    // Why a request was stopped before its end, by the updater.
    enum class Corte {
        ninguno,
        resto,         // not the file, and more of it than is ever read
        grande,        // more than its limit
        disco,         // what came could not be written
        plazo,         // it took longer than plazo_descarga_ms in all
        sin_respuesta, // nothing came for inactividad_ms
    };
    // One GET. An answer with status 200 and `limite` >= 0 is the file:
    // `cuerpo` gets its body as it comes and says whether to stop (and why);
    // any other answer is decided on its status and headers, its body read
    // only to be dropped and stopped after a few KiB. `fin` gets the
    // finished reply (deleted later) and why it was stopped.
    // Redirects are answers like any other: the caller follows them.
    void pedir(const QUrl &url, QDeadlineTimer plazo, qint64 limite, std::function<Corte(QNetworkReply *)> cuerpo,
               std::function<void(QNetworkReply *, Corte)> fin);
    // An answer of the release site that is neither the file nor a sign of
    // being offline: the failure it is, backing off when it asks to.
    ResultadoPaso respuesta_del_sitio(QNetworkReply *r, const QString &que);
    void correr(const QString &programa, const QStringList &argumentos, int plazo_ms,
                std::function<void(FinProceso fin, const QByteArray &salida)> seguir);
    // Says `frase` and makes a failed step of it.
    ResultadoPaso fallo(const QString &frase, bool sin_conexion = false);
    void limpiar_restos();
    QUrl direccion(const QString &ruta) const;
    // Records what is to be recorded, lets go of the lock and reports the
    // outcome of `partes`.
    void acabar(QList<Parte> partes);
    // The same, from the event loop, after a failure before any program's part.
    void acabar_pronto(const ResultadoPaso &resultado);

    Opciones o;
    int cerrojo = -1;
    QNetworkAccessManager *red = nullptr;
    std::unique_ptr<QTemporaryDir> temporal;
    std::shared_ptr<std::atomic<bool>> parar = std::make_shared<std::atomic<bool>>(false);
    QList<QFuture<void>> tareas;
    EstadoMotor estado;
    const DescripcionPrograma *en_curso = nullptr; // the program being updated
    QString linea_resumen;
    bool consultado = false; // a release could be looked up
    bool vuelta = false;     // going back to the versions before, no update
};

// One program the updater keeps, as data; the table of them is
// programas_del_motor().
struct DescripcionPrograma {
    DescripcionPrograma() = default;
    DescripcionPrograma(DescripcionPrograma &&) = default;
    // Never copied: the updater's steps hold on to the table's own.
    DescripcionPrograma(const DescripcionPrograma &) = delete;

    // How the release file is checked.
    enum class Verificacion {
        firma_y_sumas, // `sumas` must carry a good signature (`sumas`.sig, by
                       // the pinned key) and the release file's line
        suma_propia,   // `sumas` holds the release file's SHA-256 alone; nothing is signed
    };
    // What makes an unpacked release ready to run.
    enum class Preparacion {
        compilar,         // a Python program, `entrada` at its root: byte-compiled
                          // by the python3 that runs it
        hacer_ejecutable, // `entrada`, at its root, is the program: made executable
    };

    QString nombre;      // in messages and the summary; its folders are "<nombre>-<tag>"
    QString titulo;      // how a message about its release file names it
    QString repositorio; // on the release site: "<owner>/<repo>"
    // The release file: a zip, whatever its name; "{arquitectura}" stands
    // for Opciones::arquitectura.
    QString recurso;
    Verificacion verificacion = Verificacion::firma_y_sumas;
    QString sumas;       // the file of sums; "{recurso}" stands for the release file
    // The most the release file may weigh, and unpack to.
    qint64 ActualizadorMotor::Opciones::*limite = nullptr;
    LimitesZip ActualizadorMotor::Opciones::*desempaquetado = nullptr;
    Preparacion preparacion = Preparacion::compilar;
    QString entrada;     // what the unpacked release must hold at its root
    // Why it cannot be installed on this machine; empty when it can.
    QString (*impedimento)(const ActualizadorMotor::Opciones &o) = nullptr;
    // The command line that asks the copy unpacked in `carpeta` its version,
    // and whether the first line of its answer is the release of `etiqueta`.
    QStringList (*orden_version)(const ActualizadorMotor::Opciones &o, const QString &carpeta) = nullptr;
    bool (*version_corresponde)(QStringView etiqueta, QStringView respuesta) = nullptr;
    // The order of two of its tags (negative when `a` is older); nothing
    // when either is not one of its tags.
    std::optional<int> (*comparar)(QStringView a, QStringView b) = nullptr;
    // Its part of the state file.
    EstadoMotor::Programa EstadoMotor::*estado = nullptr;
};

// The programs the updater keeps, in the order it updates them: yt-dlp,
// then Deno.
const std::vector<DescripcionPrograma> &programas_del_motor();
