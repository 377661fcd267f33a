#pragma once

#include "actualizador/opciones.h"
#include "motor/motor_propio.h"
#include "plataforma/archivos.h"
#include "motor/programa_actualizador.h"
#include "motor/receta.h"
#include "reglas/resultado.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class QNetworkAccessManager;
class QTemporaryDir;

struct DescripcionPrograma; // actualizador/programas.h
struct PlazosDescarga;      // actualizador/descarga_limitada.h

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
// This class holds the recipe (motor/receta.h): the whole work, each
// program's turn and the installation as named steps (receta_de() and
// below); the downloads are descarga_limitada.h's, the work on the disk
// (digest, place, switch, rollback) instalacion.h's.
// Each program's check is recorded separately; a site that answers 403, 429
// or 5xx is not asked again before its Retry-After or a back-off (but by
// hand, and never on a wait longer than any site asks for). An update
// that fails for a reason other than being offline leaves one sentence in the
// state (ultimo_fallo); one that goes well clears it.
class ActualizadorMotor : public QObject
{
    Q_OBJECT

public:
    // What it is told (opciones.h).
    using Opciones = OpcionesActualizador;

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
    using Como = FinActualizacion::Como;

    // A program's part of the work, once its turn is over: al_dia when it
    // changed nothing in use, actualizado when it installed a version or
    // made another one current, or its failure; and what the summary says
    // of it ("yt-dlp 2026.08.19 instalado", "deno sin cambios").
    struct Parte {
        Resultado<Como> fin = Como::al_dia;
        // A failure only for being offline, or for a release site that asked
        // to wait: not worth recording.
        bool sin_conexion = false;
        QString nota;
    };
    // The whole work's outcome: a failure of any part, else a change by any,
    // else nothing to do; its reason, the first failure worth telling.
    static FinActualizacion fin_de(const QList<Parte> &partes);

    // What the steps of one program's turn share, made afresh as each turn
    // starts.
    struct Turno {
        // Its state when the turn looked: when its latest release was known,
        // or when going back began.
        EstadoMotor::Programa actual;
        QString publicada;        // the latest release's tag, as its site said
        QString etiqueta;         // the release to install, or to go back to
        bool retirada = false;    // the latest is one gone back from
        bool misma = false;       // the installed copy is that release: checked, not fetched
        bool sano = false;        // ...and is what was installed, and answers as it
        // An installation: where its files lie on the site, and in the
        // temporary folder under their names there...
        QString base;
        QString sumas, firma, archivo, nueva;
        QByteArray huella_clave;  // ...the key whose signature counts...
        QByteArray esperado;      // ...and the release file's SHA-256, from its sums.
        // What the new version, or going back the version before, answered
        // to --version.
        QString version;
        // Going back: the version before's folder, the releases its name may
        // stand for, and its folder's digest.
        QString anterior;
        QStringList etiquetas;
        QByteArray huella;
        // How it ended, once it went well, and what the summary says of it.
        Como como = Como::al_dia;
        QString nota;
        bool sin_conexion = false; // its failure only for being offline
    };

    // Runs the work's recipe (receta_de); `terminado` reports its end.
    void empezar_receta();
    // The whole work, one recipe of named steps:
    //   tomar el cerrojo     the engine folder's lock, what a killed update
    //                        left, the state;
    //   carpeta temporal     (an update) where the releases are fetched;
    //   programas            each program's turn, in the table's order, each
    //                        once the one before is over, however it went:
    //                        its part is recorded and the next one goes;
    //   alguno vuelve        (going back) a failure when none could.
    Paso receta_de();
    Paso tomar_cerrojo();
    Paso preparar_trabajo();
    // Records a turn's part, however it went, and goes on.
    Paso con_su_parte(Paso un_turno);
    // An update's turn:
    //   ¿se consulta?        not when it cannot run here, or its site asked
    //                        to wait;
    //   última versión       the tag the site's ".../releases/latest" names;
    //   decidir              a tag it does not know, or one older than the
    //                        installed, is refused;
    //   comprobar el instalado  the same release: its digest, then its
    //                        --version (huella del instalado, versión del
    //                        instalado), and al día, or installed again;
    //   instalar             a newer release, or a damaged copy: instalacion().
    Paso turno_de_actualizacion(const DescripcionPrograma &programa);
    Paso consultar(const DescripcionPrograma &programa);
    Paso decidir(const DescripcionPrograma &programa);
    Paso comprobar_instalado(const DescripcionPrograma &programa);
    // The release of the turn's tag fetched, checked, unpacked, prepared,
    // tried and made current: archivos, sumas, [firma, firma comprobada,
    // suma firmada | suma propia], versión, suma comprobada, desempaquetar
    // (carpeta nueva, zip), compilar | ejecutable, versión de la nueva,
    // colocar.
    Paso instalacion(const DescripcionPrograma &programa);
    // Downloads the turn's file `destino` from the release's folder on the
    // site, where it has the same name, with this updater's time limits.
    Paso bajar(QString nombre, const DescripcionPrograma &programa, QString Turno::*destino, qint64 limite);
    Paso comprobar_firma();
    Paso comprobar_hash(const DescripcionPrograma &programa);
    Paso desempaquetar(const DescripcionPrograma &programa);
    Paso preparar(const DescripcionPrograma &programa);
    // Checks the unpacked version's --version against its tag, and keeps it.
    Paso probar_nueva(const DescripcionPrograma &programa);
    // Flushes it to the disk, records its digest and makes it current.
    Paso colocar_nueva(const DescripcionPrograma &programa);
    // Going back's turn:
    //   versión anterior     the version before's folder, when there is one,
    //                        and the releases it may be; then, when there is:
    //   volver               versión de la anterior (its --version must be
    //                        its release's), huella de la anterior (its
    //                        folder's digest must be what was installed),
    //                        cambiar a la anterior (it is made current).
    Paso turno_de_vuelta(const DescripcionPrograma &programa);

    // The table of the programs kept: the options', or this system's.
    const std::vector<DescripcionPrograma> &programas() const;
    EstadoMotor::Programa &instalado(const DescripcionPrograma &programa);
    // Records that the program's latest release was looked up well.
    void anotar_consulta(const DescripcionPrograma &programa);
    PlazosDescarga plazos() const;
    // An answer of the release site that is neither the file nor a sign of
    // being offline: the failure it is, backing off when it asks to.
    Fallo respuesta_del_sitio(const DescripcionPrograma &programa, int codigo, const QByteArray &reintentar_tras,
                              const QString &que);
    // A run of `programa` as the updater runs every program it tries: with
    // at most 64 KiB of output, within `plazo_ms`.
    Orden orden(const QString &programa, const QStringList &argumentos, int plazo_ms) const;
    // Says `frase` and makes a failure of it.
    Fallo fallo(const QString &frase);
    // The same, for a failure of `turno` only for being offline.
    Fallo sin_conexion(Turno &turno, const QString &frase);
    QUrl direccion(const QString &ruta) const;
    // Records what is to be recorded, lets go of the lock and reports the
    // outcome of `partes`.
    void acabar(QList<Parte> partes);

    Opciones opciones;
    CerrojoArchivo cerrojo; // held while this instance updates
    QNetworkAccessManager *red = nullptr;
    std::unique_ptr<QTemporaryDir> temporal;
    Receta *receta = nullptr; // the work, while it runs
    EstadoMotor estado;
    Datos<Turno> turno;  // the program whose turn it is
    QList<Parte> hechas; // the parts of the programs whose turn is over
    QString linea_resumen;
    bool consultado = false; // a release could be looked up
    bool vuelta = false;     // going back to the versions before, no update
    bool ocupado = false;    // another instance holds the lock
};
