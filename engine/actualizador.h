#pragma once

#include "engine/motor_propio.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QTemporaryDir;

// Fetches, verifies and installs the latest yt-dlp and Deno into the engine
// folder, without ever blocking the thread it runs on: the network and the
// programs it runs are asynchronous, hashing and unpacking go to the thread
// pool.
//
// For each program: the latest release's tag comes from the site's
// ".../releases/latest" redirect (no rate-limited API), and every file from
// fixed ".../releases/download/<tag>/..." addresses, so a release published
// meanwhile cannot mix files. Nothing is downloaded when the installed copy
// is that release.
//  - yt-dlp: SHA2-256SUMS must carry a good signature (gpgv) by the key in
//    the keyring, and the file's SHA-256 must match its line there.
//  - Deno: the zip's SHA-256 must match its .sha256sum (Deno signs nothing);
//    the program is unpacked with libarchive.
// A new program is written under a temporary name in the engine folder,
// verified, made executable, must answer --version (exit 0, within the time
// limit) and only then is renamed into place; the copy it replaces is kept
// beside it ("<name>.anterior") for one rollback. Any failure leaves the
// installed program untouched; nothing half-written is ever run.
// Two instances never work at once: the engine folder's lock file is held
// throughout.
class ActualizadorMotor : public QObject
{
    Q_OBJECT

public:
    struct Opciones {
        QString carpeta;       // the engine folder
        QUrl origen;           // where releases are published: https://github.com
        QString llavero;       // binary OpenPGP keyring with yt-dlp's signing key
        QString python;        // runs the yt-dlp zipimport file
        QString arquitectura;  // of the Deno build: x86_64 or aarch64
        int plazo_ms = 30000;  // for a new program to answer --version
    };

    enum class Resultado {
        al_dia,       // both programs were already the latest
        actualizado,  // at least one was installed or replaced, none failed
        fallo,        // something failed; what was installed is untouched
        ocupado,      // another instance holds the engine folder
    };

    // The options for this machine: the real origin, keyring, python3 and
    // architecture. VUREZ_MOTOR_ORIGEN, VUREZ_MOTOR_LLAVERO and
    // VUREZ_MOTOR_PLAZO_MS replace the first two and the time limit (tests
    // point them at a local server and a key of their own).
    static Opciones opciones_del_sistema();

    explicit ActualizadorMotor(Opciones opciones, QObject *parent = nullptr);
    ~ActualizadorMotor() override;

    // Starts the work and returns at once; `terminado` reports the end.
    void empezar();

signals:
    // One line, in Spanish, of what is being done.
    void mensaje(const QString &texto);
    void terminado(ActualizadorMotor::Resultado resultado);

private:
    using Continuar = std::function<void(bool bien)>;
    // One step of an update; it calls its argument once, with whether it
    // went well.
    using Paso = std::function<void(Continuar seguir)>;

    void actualizar_ytdlp(Continuar siguiente);
    void actualizar_deno(Continuar siguiente);
    // Looks up the latest release of `repositorio`; when it is not the one
    // installed as `nombre`, runs the steps made for its tag and records it.
    void actualizar(const QString &nombre, const QString &repositorio,
                    std::function<std::vector<Paso>(const QString &etiqueta)> pasos,
                    Continuar siguiente);
    void comprobar_firma(const QString &firma, const QString &sumas, Continuar seguir);
    void comprobar_hash(const QString &archivo, const QByteArray &esperado, const QString &nombre,
                        Continuar seguir);
    void probar_y_colocar(const QString &nuevo, const QString &nombre, const QStringList &orden,
                          Continuar seguir);
    EstadoMotor::Programa &instalado(const QString &nombre);
    void ultima_etiqueta(const QString &repositorio,
                         std::function<void(const QString &etiqueta)> seguir);
    void bajar(const QUrl &url, const QString &destino, qint64 limite,
               std::function<void(bool bien)> seguir);
    void probar_version(const QString &programa, const QStringList &argumentos,
                        std::function<void(const QString &version)> seguir);
    bool colocar(const QString &nuevo, const QString &nombre);
    QUrl direccion(const QString &ruta) const;
    void acabar();

    Opciones o;
    QLockFile cerrojo;
    QNetworkAccessManager *red = nullptr;
    std::unique_ptr<QTemporaryDir> temporal;
    EstadoMotor estado;
    bool alguno_nuevo = false;
    bool algun_fallo = false;
    bool consultado = false; // the releases could be looked up
};
