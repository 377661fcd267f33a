/*
 * Unpacks a zip by streaming it through libarchive, which calls back into a `QFile` to read, seek
 * and skip. Each member passes in turn through the name check, the count limit and the kind check
 * before its parent folders and then its own file or folder are made, relative to one opened root
 * folder. The first text put in `error` ends the work, so later steps run just while it is empty.
 * Byte and member counts run over the whole archive, not per member.
 */
#include "actualizador/desempaquetar.h"

#include "plataforma/archivos.h"
#include "reglas/reglas_motor.h"


#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>

namespace {

QString error_de_sistema(const Fallo &f)
{
    if (f.tipo == TipoFallo::sin_espacio)
        return QStringLiteral("no queda espacio en el disco");
    return f.motivo;
}

// Makes the folders of `relativa` below the folder `raiz`, one by one;
// each part must be a folder already made here or a new one.
Resultado<> crear_carpetas(const CarpetaAbierta &raiz, const QByteArray &relativa)
{
    qsizetype desde = 0;
    // Each turn takes a longer prefix: for "a/b/c.txt" it makes "a", then "a/b", and returns when
    // no slash is left. The last part is the caller's to make, as a file or a folder.
    while (true) {
        const qsizetype barra = relativa.indexOf('/', desde);
        if (barra < 0)
            return {};
        const QByteArray parte = relativa.left(barra);
        // Members of one folder share their parents, so one that exists already is no failure. The
        // name may belong to a file, though, which the check after this one tells apart.
        if (const Resultado<> r = raiz.crear_carpeta(parte); !r && r.fallo().tipo != TipoFallo::existe)
            return Fallo(error_de_sistema(r.fallo()), r.fallo());
        if (!raiz.es_carpeta(parte))
            return Fallo(QStringLiteral("«%1» no es una carpeta").arg(QString::fromUtf8(parte)));
        desde = barra + 1;
    }
}

// libarchive reads the zip through the QFile: its name then reaches the
// system as Qt passes it, wide on Windows, where a C string path would be
// the ANSI code page's and lose what it cannot spell (a user's folder named
// in another script).
struct Lectura
{
    QFile archivo;
    QByteArray bloque = QByteArray(64 * 1024, Qt::Uninitialized);
};

// The block lent to libarchive is the one buffer in `Lectura`, overwritten by the next read.
// Returning 0 means the end of the file, and -1 a failure whose text is set on the archive first.
la_ssize_t leer_bloque(archive *a, void *datos, const void **bloque)
{
    auto *l = static_cast<Lectura *>(datos);
    const qint64 n = l->archivo.read(l->bloque.data(), l->bloque.size());
    if (n < 0) {
        archive_set_error(a, EIO, "%s", qUtf8Printable(l->archivo.errorString()));
        return -1;
    }
    *bloque = l->bloque.constData();
    return la_ssize_t(n);
}

// `QFile::seek` takes positions from the start alone, so the three origins are first turned into
// one; `SEEK_SET` leaves the base at 0.
la_int64_t buscar(archive *, void *datos, la_int64_t desplazamiento, int desde)
{
    auto *l = static_cast<Lectura *>(datos);
    qint64 base = 0;
    if (desde == SEEK_CUR)
        base = l->archivo.pos();
    else if (desde == SEEK_END)
        base = l->archivo.size();
    const qint64 destino = base + qint64(desplazamiento);
    if (destino < 0 || !l->archivo.seek(destino))
        return ARCHIVE_FATAL;
    return la_int64_t(destino);
}

// Stops at the end of the file, since `QFile` can seek past it: at position 90 of 100 bytes, a
// skip of 20 goes to 100 and returns 10. Returning 0 says nothing was skipped, and libarchive then
// reads the bytes instead.
la_int64_t saltar(archive *a, void *datos, la_int64_t cuanto)
{
    auto *l = static_cast<Lectura *>(datos);
    const qint64 desde = l->archivo.pos();
    const qint64 hasta = qMin(l->archivo.size(), desde + qint64(cuanto));
    return buscar(a, datos, hasta, SEEK_SET) < 0 ? 0 : la_int64_t(hasta - desde);
}

} // namespace

Resultado<> desempaquetar_zip(const QString &zip, const QString &destino, LimitesZip limites,
                              const std::atomic<bool> *parar)
{
    const Resultado<CarpetaAbierta> abierta = CarpetaAbierta::abrir(destino);
    if (!abierta)
        return Fallo(error_de_sistema(abierta.fallo()), abierta.fallo());
    const CarpetaAbierta &raiz = *abierta;
    // Before the archive, which reads through it until it goes.
    Lectura lectura;
    lectura.archivo.setFileName(zip);
    if (!lectura.archivo.open(QIODevice::ReadOnly))
        return Fallo(lectura.archivo.errorString());
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    archive_read_set_callback_data(a.get(), &lectura);
    archive_read_set_read_callback(a.get(), leer_bloque);
    archive_read_set_seek_callback(a.get(), buscar);
    archive_read_set_skip_callback(a.get(), saltar);
    QString error;
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        error = QString::fromLocal8Bit(archive_error_string(a.get()));
        return Fallo(error.isEmpty() ? QStringLiteral("no es un archivo zip") : error);
    }
    qint64 escritos = 0;
    int miembros = 0;
    archive_entry *e = nullptr;
    int r = ARCHIVE_OK;
    // Only `ARCHIVE_OK` goes on: a mere warning on a header also ends the loop, and is reported
    // after it as damage.
    while (error.isEmpty() && (r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        if (parar && parar->load()) {
            error = QStringLiteral("interrumpido");
            break;
        }
        const char *nombre_crudo = archive_entry_pathname_utf8(e);
        if (!nombre_crudo)
            nombre_crudo = archive_entry_pathname(e);
        const QString nombre = QString::fromUtf8(nombre_crudo ? nombre_crudo : "");
        const QString ruta = ruta_de_miembro_segura(nombre);
        if (ruta.isEmpty()) {
            error = QStringLiteral("el archivo contiene una ruta no admitida («%1»)").arg(nombre.left(200));
            break;
        }
        // Counted before the comparison, folders included: with a limit of 64, the 65th entry is
        // refused before anything is made for it.
        if (++miembros > limites.miembros) {
            error = QStringLiteral("el archivo contiene demasiadas entradas");
            break;
        }
        const auto tipo = archive_entry_filetype(e);
        // A hard link can carry the type of a plain file, so links are asked about apart from the
        // type.
        if (archive_entry_hardlink(e) || archive_entry_symlink(e)
            || (tipo != AE_IFREG && tipo != AE_IFDIR)) {
            error = QStringLiteral("«%1» no es un archivo ni una carpeta").arg(ruta);
            break;
        }
        const QByteArray relativa = ruta.toUtf8();
        // A zip need not list a folder before the files in it, or at all.
        if (const Resultado<> hechas = crear_carpetas(raiz, relativa); !hechas) {
            error = hechas.motivo();
            break;
        }
        if (tipo == AE_IFDIR) {
            if (const Resultado<> r = raiz.crear_carpeta(relativa);
                !r && !(r.fallo().tipo == TipoFallo::existe && raiz.es_carpeta(relativa)))
                error = QStringLiteral("no se pudo crear «%1»: %2").arg(ruta, error_de_sistema(r.fallo()));
            // A failure set just above also ends the loop here, as its condition looks at `error`
            // before reading another header.
            continue;
        }
        Resultado<ArchivoAbierto> archivo = raiz.crear_archivo(relativa);
        if (!archivo) {
            error = archivo.fallo().tipo == TipoFallo::existe
                    ? QStringLiteral("«%1» aparece dos veces en el archivo").arg(ruta)
                    : QStringLiteral("no se pudo escribir «%1»: %2").arg(ruta, error_de_sistema(archivo.fallo()));
            break;
        }
        const void *bloque = nullptr;
        size_t largo = 0;
        la_int64_t desplazamiento = 0;
        // The furthest end reached in this member, which is its size so far with any holes
        // counted.
        qint64 fin_archivo = 0;
        while ((r = archive_read_data_block(a.get(), &bloque, &largo, &desplazamiento)) == ARCHIVE_OK) {
            if (parar && parar->load()) {
                error = QStringLiteral("interrumpido");
                break;
            }
            // Bounded by what the file takes on disk, holes and all.
            const qint64 hasta = qint64(desplazamiento) + qint64(largo);
            // With a limit of 1000 and 900 already counted, a first block of 60 bytes at offset 50
            // ends at 110; 900 + 110 passes the limit, so it is refused before it is written.
            if (desplazamiento < 0 || hasta > limites.bytes
                || escritos + qMax<qint64>(0, hasta - fin_archivo) > limites.bytes) {
                error = QStringLiteral("el contenido del archivo es demasiado grande");
                break;
            }
            if (const Resultado<> r = escribir_en(*archivo, static_cast<const char *>(bloque), qint64(largo),
                                                  qint64(desplazamiento));
                !r) {
                error = error_de_sistema(r.fallo());
                break;
            }
            // Just the growth counts: after an end at 100, a block from 80 to 120 adds 20.
            escritos += qMax<qint64>(0, hasta - fin_archivo);
            fin_archivo = qMax(fin_archivo, hasta);
        }
        if (error.isEmpty() && r != ARCHIVE_EOF)
            error = QStringLiteral("el archivo está dañado: %1")
                            .arg(QString::fromLocal8Bit(archive_error_string(a.get())));
        if (error.isEmpty()) {
            // Blocks are written at their offsets, so the length is set to the furthest end seen,
            // 0 for a member without data.
            if (const Resultado<> r = fijar_largo(*archivo, fin_archivo); !r)
                error = error_de_sistema(r.fallo());
        }
        // Closed after a failure too, but the earlier failure is the one kept.
        if (const Resultado<> r = archivo->cerrar(); !r && error.isEmpty())
            error = error_de_sistema(r.fallo());
        r = ARCHIVE_OK;
    }
    if (error.isEmpty() && r != ARCHIVE_EOF)
        error = QStringLiteral("el archivo está dañado: %1")
                        .arg(QString::fromLocal8Bit(archive_error_string(a.get())));
    if (!error.isEmpty())
        return Fallo(error);
    return {};
}
