#pragma once

#include "engine/desempaquetar.h"
#include "engine/motor_propio.h"
#include "engine/proceso.h"
#include "engine/programa_actualizador.h"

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
#include <vector>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

// Fetches, verifies and installs the latest yt-dlp and Deno into the engine
// folder, without ever blocking the thread it runs on: the network and the
// programs it runs are asynchronous, hashing and unpacking go to the thread
// pool.
//
// For each program: the latest release's tag comes from the site's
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
// headers, its body never read; every archive has a limit on what it
// unpacks to.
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
    using Continuar = std::function<void(bool bien)>;
    // One step of an update; it calls its argument once, with whether it
    // went well.
    using Paso = std::function<void(Continuar seguir)>;
    static void encadenar(std::shared_ptr<std::vector<Paso>> pasos, std::size_t i, Continuar seguir);

    // Holds the engine folder's lock, or schedules the end and says false.
    bool tomar_cerrojo();
    void volver(const QString &nombre, Continuar seguir);
    void actualizar_ytdlp(Continuar seguir);
    void actualizar_deno(Continuar seguir);
    // Looks up the latest release of `repositorio`; when it is newer than
    // the one installed as `nombre`, or that one is damaged, runs the steps
    // made for its tag (the last of which makes it current).
    void actualizar(const QString &nombre, const QString &repositorio,
                    std::function<std::vector<Paso>(const QString &etiqueta)> pasos,
                    Continuar seguir);
    void comprobar_firma(const QString &firma, const QString &sumas, Continuar seguir);
    void comprobar_hash(const QString &archivo, std::shared_ptr<QByteArray> esperado,
                        const QString &nombre, Continuar seguir);
    void desempaquetar(const QString &zip, const QString &destino, LimitesZip limites,
                       const QString &programa, Continuar seguir);
    // Checks the unpacked version's --version against its tag, records its
    // digest and makes it current.
    void probar_y_colocar(const QString &nombre, const QString &etiqueta, const QString &nueva,
                          std::shared_ptr<QByteArray> sha256, Continuar seguir);
    // Whether the installed version is still what was installed and answers
    // --version as its tag says.
    void comprobar_instalado(const QString &nombre, std::function<void(bool sano)> seguir);
    bool colocar(const QString &nombre, const QString &nueva, const EstadoMotor::Programa &nuevo);
    void retirar_viejas(const QString &nombre);
    EstadoMotor::Programa &instalado(const QString &nombre);
    QStringList orden_version(const QString &nombre, const QString &carpeta) const;
    void ultima_etiqueta(const QString &repositorio,
                         std::function<void(const QString &etiqueta)> seguir);
    void bajar(const QUrl &url, const QString &destino, qint64 limite,
               std::function<void(bool bien)> seguir);
    void bajar_a(const QUrl &url, std::shared_ptr<QFile> archivo, qint64 limite, QDeadlineTimer plazo,
                 int saltos, std::function<void(bool bien)> seguir);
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
    // being offline: backs off when it asks to.
    void respuesta_del_sitio(QNetworkReply *r, const QString &que);
    void correr(const QString &programa, const QStringList &argumentos, int plazo_ms,
                std::function<void(FinProceso fin, const QByteArray &salida)> seguir);
    void fallar(const QString &frase, bool sin_conexion = false);
    void limpiar_restos();
    QUrl direccion(const QString &ruta) const;
    void acabar(Resultado forzado = Resultado::al_dia);

    Opciones o;
    int cerrojo = -1;
    QNetworkAccessManager *red = nullptr;
    std::unique_ptr<QTemporaryDir> temporal;
    std::shared_ptr<std::atomic<bool>> parar = std::make_shared<std::atomic<bool>>(false);
    QList<QFuture<void>> tareas;
    EstadoMotor estado;
    QString en_curso;           // the program being updated
    QStringList resultados;     // per program, for the summary
    QString fallo_registrado;   // the first failure not due to being offline
    QString linea_resumen;
    bool alguno_nuevo = false;
    bool algun_fallo = false;
    bool consultado = false; // a release could be looked up
    bool vuelta = false;     // going back to the versions before, no update
};
