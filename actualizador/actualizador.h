#pragma once

#include "actualizador/desempaquetar.h"
#include "motor/motor_propio.h"
#include "motor/plataforma/archivos.h"
#include "motor/proceso.h"
#include "motor/programa_actualizador.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QTemporaryDir;

struct DescripcionPrograma; // actualizador/programas.h
struct PlazosDescarga;      // actualizador/descarga_limitada.h

// The gpgv that checks yt-dlp's signature on this system: Debian's
// /usr/bin/gpgv, or on Windows the gpgv.exe beside the updater program.
QString gpgv_del_sistema();
// Why no signature can be checked when that gpgv (`gpgv`) is missing, in one
// Spanish sentence saying what brings it on this system.
QString falta_gpgv(const QString &gpgv);

// How one step of the updater's work ended. `como` is al_dia for a step
// that went well and changed nothing in use, actualizado for one that
// installed a version or made another one current, fallo for one that
// failed: then `motivo` says why, in one Spanish sentence, and
// `sin_conexion` whether only for being offline or for a release site that
// asked to wait, which is not worth recording.
struct FinPaso {
    FinActualizacion::Como como = FinActualizacion::Como::al_dia;
    QString motivo;
    bool sin_conexion = false;

    bool bien() const { return como != FinActualizacion::Como::fallo; }
};

// Fetches, verifies and installs the latest yt-dlp and Deno into the engine
// folder, without ever blocking the thread it runs on: the network and the
// programs it runs are asynchronous, hashing and unpacking go to the thread
// pool.
//
// Each program it keeps is one DescripcionPrograma (programas.h), and it
// does the same for each, in turn: the latest release's tag comes from the
// site's ".../releases/latest" redirect (no rate-limited API), and every
// file from fixed ".../releases/download/<tag>/..." addresses, so a release
// published meanwhile cannot mix files. A tag older than the installed one
// is refused. Nothing is downloaded when the installed copy is that release
// and is still what was installed (its files' digest) and still answers
// --version; a damaged copy is installed again.
//  - yt-dlp: SHA2-256SUMS must carry a good signature (gpgv_del_sistema())
//    whose primary key is yt-dlp's (its fingerprint is pinned), and the
//    release file's SHA-256 must match its line there; the release (a zip)
//    is then unpacked, and on POSIX byte-compiled with the python3 that will
//    run it.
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
// This class holds the sequence; the downloads are descarga_limitada.h's,
// the work on the disk (digest, place, switch, rollback) instalacion.h's.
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
        QByteArray huella_clave;
        QString gpgv = gpgv_del_sistema();
        QString python;        // runs yt-dlp and byte-compiles it
        QString arquitectura;  // of the Deno build: x86_64 or aarch64
        // The programs kept and how (programas.h); none given: this
        // system's, programas_del_motor().
        const std::vector<DescripcionPrograma> *programas = nullptr;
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
    using Continuar = std::function<void(const FinPaso &fin)>;
    // One step of an installation; it calls its argument once, with how it
    // went.
    using Paso = std::function<void(Continuar seguir)>;
    // Runs the steps one after the other, each once the one before went
    // well; `seguir` gets the first failure, or the last step's result.
    static void encadenar(std::shared_ptr<std::vector<Paso>> pasos, std::size_t i, Continuar seguir);
    // A program's part of the work: how it ended, and what the summary says
    // of it ("yt-dlp 2026.08.19 instalado", "deno sin cambios").
    struct Parte {
        FinPaso fin;
        QString nota;
    };
    // The whole work's outcome: a failure of any part, else a change by any,
    // else nothing to do; its reason, the first failure worth telling.
    static FinActualizacion fin_de(const QList<Parte> &partes);

    // Holds the engine folder's lock, or schedules the end and says false.
    bool tomar_cerrojo();
    // The table of the programs kept: the options', or this system's.
    const std::vector<DescripcionPrograma> &programas() const;

    // The programs of the table take their turns in order, each once the
    // one before is over, however it went: siguiente_programa starts the
    // next one's update (or its going back), whose last step hands its part
    // to programa_hecho; after the last program, acabar.
    void siguiente_programa();
    void programa_hecho(const Parte &parte);

    // An update, one program's turn, step by step; each step ends by
    // starting the next or by programa_hecho.
    // 1. Unless it cannot run here or its site asked to wait, looks up the
    //    latest release.
    void actualizar(const DescripcionPrograma &programa);
    // 2. Refuses a tag it does not know or one older than the installed;
    //    installs a newer release, or checks the installed one of the same.
    void decidir(const FinPaso &consulta, const QString &etiqueta);
    // 3. The installed copy's digest, on the thread pool...
    void medir_instalado();
    // 4. ...must be what was installed, and then its --version answer...
    void probar_instalado(const QByteArray &huella_carpeta);
    // 5. ...as its release says: the turn ends, or it is installed again.
    void seguir_o_reinstalar(bool sano);
    // 6. Runs the installation's steps (pasos_de) for turno.etiqueta...
    void instalar();
    // 7. ...and ends the turn with how they went.
    void instalado_o_no(const FinPaso &fin);

    // Going back, one program's turn, step by step.
    // 1. Asks the version before, when there is one, its version...
    void volver(const DescripcionPrograma &programa);
    // 2. ...which must be its release's; then its folder's digest...
    void medir_anterior(FinProceso fin, const QByteArray &salida);
    // 3. ...must be what was installed: then it is made current.
    void cambiar_a_anterior(const QByteArray &huella_carpeta);
    // Ends a going back that went nowhere, with `frase`.
    void no_vuelve(const QString &frase);

    // The steps that fetch, check, unpack, prepare and try the release of
    // `etiqueta`, the last of which makes it current.
    std::vector<Paso> pasos_de(const DescripcionPrograma &programa, const QString &etiqueta);
    void preparar(const DescripcionPrograma &programa, const QString &nueva, Continuar seguir);
    void comprobar_firma(const QString &firma, const QString &sumas, Continuar seguir);
    void comprobar_hash(const QString &archivo, std::shared_ptr<QByteArray> esperado,
                        const QString &nombre, Continuar seguir);
    void desempaquetar(const QString &zip, const QString &destino, LimitesZip limites,
                       const QString &programa, Continuar seguir);
    // Checks the unpacked version's --version against its tag, and keeps it
    // in `version`.
    void probar_nueva(const DescripcionPrograma &programa, const QString &etiqueta, const QString &nueva,
                      std::shared_ptr<QString> version, Continuar seguir);
    // Flushes it to the disk, records its digest and makes it current.
    void colocar_nueva(const DescripcionPrograma &programa, const QString &etiqueta, const QString &nueva,
                       std::shared_ptr<QString> version, std::shared_ptr<QByteArray> sha256, Continuar seguir);
    EstadoMotor::Programa &instalado(const DescripcionPrograma &programa);
    // Records that the program's latest release was looked up well.
    void anotar_consulta(const DescripcionPrograma &programa);
    void ultima_etiqueta(const QString &repositorio,
                         std::function<void(const FinPaso &consulta, const QString &etiqueta)> seguir);
    // A size-limited download (descarga_limitada.h) into the new file
    // `destino`, with this updater's time limits.
    void bajar(const QUrl &url, const QString &destino, qint64 limite, Continuar seguir);
    PlazosDescarga plazos() const;
    // An answer of the release site that is neither the file nor a sign of
    // being offline: the failure it is, backing off when it asks to.
    FinPaso respuesta_del_sitio(int codigo, const QByteArray &reintentar_tras, const QString &que);
    void correr(const QString &programa, const QStringList &argumentos, int plazo_ms,
                std::function<void(FinProceso fin, const QByteArray &salida)> seguir);
    // Says `frase` and makes a failed step of it.
    FinPaso fallo(const QString &frase, bool sin_conexion = false);
    QUrl direccion(const QString &ruta) const;
    // Records what is to be recorded, lets go of the lock and reports the
    // outcome of `partes`.
    void acabar(QList<Parte> partes);
    // The same, from the event loop, after a failure before any program's part.
    void acabar_pronto(const FinPaso &fin);

    // The program whose turn it is, and what its steps share.
    struct Turno {
        const DescripcionPrograma *programa = nullptr;
        // Its state when the turn looked: when its latest release was
        // known, or when going back began.
        EstadoMotor::Programa actual;
        QString etiqueta;      // the release to install, or to go back to
        bool retirada = false; // the latest is one gone back from
        QString anterior;      // going back: the version before's folder,
        QStringList etiquetas; // the releases its name may stand for,
        QString version;       // and what it answered to --version
    };

    Opciones opciones;
    CerrojoArchivo cerrojo; // held while this instance updates
    QNetworkAccessManager *red = nullptr;
    std::unique_ptr<QTemporaryDir> temporal;
    std::shared_ptr<std::atomic<bool>> parar = std::make_shared<std::atomic<bool>>(false);
    QList<QFuture<void>> tareas;
    EstadoMotor estado;
    Turno turno;
    QList<Parte> hechas; // the parts of the programs whose turn is over
    QString linea_resumen;
    bool consultado = false; // a release could be looked up
    bool vuelta = false;     // going back to the versions before, no update
};
