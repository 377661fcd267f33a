#pragma once

// What the updater is told: where the engine lies, where releases come from,
// what checks them, and its limits. The program table (programas.h) names
// its limits here, so it and the updater (actualizador.h) both read this.

#include "actualizador/desempaquetar.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

struct DescripcionPrograma; // actualizador/programas.h

// The gpgv that checks yt-dlp's signature on this system: Debian's
// /usr/bin/gpgv, or on Windows the gpgv.exe beside the updater program.
QString gpgv_del_sistema();
// Why no signature can be checked when that gpgv (`gpgv`) is missing, in one
// Spanish sentence saying what brings it on this system.
QString falta_gpgv(const QString &gpgv);

struct OpcionesActualizador {
    QString carpeta;       // the engine folder
    QUrl origen;           // where releases are published: https://github.com
    QString llavero;       // binary OpenPGP keyring with yt-dlp's signing key
    // The primary key whose signature counts (40 upper-case hex digits);
    // empty: the keyring's one primary key, read from it.
    QByteArray huella_clave;
    QString gpgv = gpgv_del_sistema();
    QString python;        // runs yt-dlp and byte-compiles it
    QString arquitectura;  // of the Deno build: x86_64 or aarch64
    // The programs kept and how (programas.h); none given: this system's,
    // programas_del_motor().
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
    // Asked for by hand (--actualizar-motor): a site's wait does not hold it
    // back, though a new one is still recorded for the daily check.
    bool a_mano = false;
};
