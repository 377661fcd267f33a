#include "reglas/reglas_descarga.h"
#include "reglas/archivos.h"
#include "reglas/texto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int bytes_utf8(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3; // a lone surrogate is written as U+FFFD, three bytes too
    return 4;
}

bool existe_algo(const QString &ruta)
{
    struct stat st;
    return ::lstat(QFile::encodeName(ruta).constData(), &st) == 0;
}

// --- temporary names -------------------------------------------------------

// The names this process holds, and whether it made each one's reservation
// file.
QHash<QString, bool> &temporales()
{
    static QHash<QString, bool> s;
    return s;
}

QByteArray archivo_de_reserva(const QString &base)
{
    return '.' + QFile::encodeName(base) + ".reserva";
}

// Whether an earlier run left something of `base` in the working directory:
// the converted file, the downloaded stream (the bare name), a partial
// download... yt-dlp would take any of them as work already done.
bool queda_en_disco(const QString &base)
{
    const QByteArray nombre = QFile::encodeName(base);
    struct stat st;
    if (::lstat(nombre.constData(), &st) == 0)
        return true;
    DIR *dir = ::opendir(".");
    if (!dir)
        return false;
    const QByteArray prefijo = nombre + '.';
    bool hallado = false;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefijo.constData(), size_t(prefijo.size())) == 0) {
            hallado = true;
            break;
        }
    }
    ::closedir(dir);
    return hallado;
}

// --- the move --------------------------------------------------------------

// How giving a file one of the series' names went.
enum class Nombrado {
    hecho,        // the file bears the name now
    ocupado,      // the name is taken: try the next one
    otro_sistema, // the name lies on another file system
    sin_soporte,  // the file system can neither rename exclusively nor link
    fallo,        // nothing more to try; errno says why
};

Nombrado renombrar_exclusivo(const char *origen, const char *destino)
{
    if (::renameat2(AT_FDCWD, origen, AT_FDCWD, destino, RENAME_NOREPLACE) == 0)
        return Nombrado::hecho;
    switch (errno) {
    case EEXIST:
        return Nombrado::ocupado;
    case EXDEV:
        return Nombrado::otro_sistema;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
        return Nombrado::sin_soporte;
    default:
        return Nombrado::fallo;
    }
}

// link() never replaces an existing name either.
Nombrado enlazar(const char *origen, const char *destino)
{
    if (::link(origen, destino) == 0) {
        ::unlink(origen);
        return Nombrado::hecho;
    }
    switch (errno) {
    case EEXIST:
        return Nombrado::ocupado;
    case EXDEV:
        return Nombrado::otro_sistema;
    case EPERM: // file systems without hard links
    case EOPNOTSUPP:
    case EMLINK:
    case ENOSYS:
        return Nombrado::sin_soporte;
    default:
        return Nombrado::fallo;
    }
}

// Gives the file `origen` the first free name of the series for `nom` in
// `dir`, never replacing anything: renamed where the file system can refuse
// to replace, else linked. `ruta` is the name it got.
Nombrado nombrar(const QByteArray &origen, const QDir &dir, const QString &nom, QString &ruta)
{
    bool renombrar = true;
    for (int n = 0;; ++n) {
        ruta = dir.filePath(nombre_candidato(nom, n));
        const QByteArray destino = QFile::encodeName(ruta);
        Nombrado r = Nombrado::fallo;
        if (renombrar) {
            r = renombrar_exclusivo(origen.constData(), destino.constData());
            if (r == Nombrado::sin_soporte)
                renombrar = false;
        }
        if (!renombrar)
            r = enlazar(origen.constData(), destino.constData());
        if (r != Nombrado::ocupado)
            return r;
    }
}

// Copies all of `fd_origen`, a chunk at a time: the file is never held whole.
bool volcar(int fd_origen, int fd_destino)
{
    constexpr size_t kTrozo = 256 * 1024;
    const std::unique_ptr<char[]> trozo(new char[kTrozo]);
    if (::lseek(fd_origen, 0, SEEK_SET) != 0)
        return false;
    for (;;) {
        const ssize_t leido = ::read(fd_origen, trozo.get(), kTrozo);
        if (leido < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (leido == 0)
            return true;
        if (!escribir_todo(fd_destino, trozo.get(), size_t(leido)))
            return false;
    }
}

// Fills the new file `fd` from `fd_origen`, with its mode (as a move on one
// disk keeps it: a new file may be private, as mkostemp makes it), syncs and
// closes it; false, with errno, when any step fails.
bool llenar(int fd_origen, int fd)
{
    struct stat datos_origen;
    bool bien = ::fstat(fd_origen, &datos_origen) == 0
            && ::fchmod(fd, datos_origen.st_mode & 0777) == 0
            && volcar(fd_origen, fd);
    if (bien && ::fsync(fd) != 0 && errno != EINVAL)
        bien = false;
    const int error = errno;
    if (::close(fd) != 0 && errno != EINTR)
        bien = false;
    else
        errno = error;
    return bien;
}

// A whole copy of `fd_origen` in a new hidden file of `dir`, named after the
// source's file name; its path, or nothing (with errno) when it could not be
// made, in which case nothing of it is left.
std::optional<QByteArray> copia_oculta(int fd_origen, const QDir &dir, const QString &origen)
{
    QByteArray plantilla = QFile::encodeName(
            dir.filePath(u'.' + QFileInfo(origen).fileName() + QStringLiteral(".XXXXXX")));
    const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (!llenar(fd_origen, fd)) {
        const int error = errno;
        ::unlink(plantilla.constData());
        errno = error;
        return std::nullopt;
    }
    return plantilla;
}

// Where neither kind of exclusive naming works: the copy is made under the
// first free name itself, created exclusively; one that fails is removed.
Nombrado copiar_con_nombre(int fd_origen, const QDir &dir, const QString &nom, QString &ruta)
{
    for (int n = 0;; ++n) {
        ruta = dir.filePath(nombre_candidato(nom, n));
        const QByteArray destino = QFile::encodeName(ruta);
        const int fd = ::open(destino.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Nombrado::fallo;
        }
        if (llenar(fd_origen, fd))
            return Nombrado::hecho;
        const int error = errno;
        ::unlink(destino.constData());
        errno = error;
        return Nombrado::fallo;
    }
}

} // namespace

QString nombre_archivo(const std::optional<QString> &tit)
{
    QString nom;
    if (tit) {
        const QString &texto = *tit;
        nom.reserve(texto.size());
        for (qsizetype i = 0; i < texto.size();) {
            qsizetype unidades = 1;
            const char32_t c = punto_de_codigo(texto, i, unidades);
            if (c == U' ' || c == U'.' || c == U'_' || QChar::isLetterOrNumber(c))
                nom.append(texto.constData() + i, unidades);
            i += unidades;
        }
    }
    // Blanks off both ends; full stops off the start too, or the file would
    // be hidden.
    qsizetype inicio = 0;
    while (inicio < nom.size() && (nom.at(inicio) == u' ' || nom.at(inicio) == u'.'))
        ++inicio;
    qsizetype fin = nom.size();
    while (fin > inicio && nom.at(fin - 1) == u' ')
        --fin;
    nom = nom.mid(inicio, fin - inicio);
    return nom.isEmpty() ? QStringLiteral("Video") : nom;
}

QString nombre_candidato(const QString &nom, int n)
{
    const QString sufijo = n == 0 ? QStringLiteral(".mp3") : QStringLiteral(" (%1).mp3").arg(n);
    const qsizetype limite = kLargoMaximoNombre - sufijo.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype corte = 0;
    while (corte < nom.size()) {
        qsizetype unidades = 1;
        const int b = bytes_utf8(punto_de_codigo(nom, corte, unidades));
        if (bytes + b > limite)
            break;
        bytes += b;
        corte += unidades;
    }
    QString tallo = nom.left(corte);
    if (corte < nom.size()) {
        // A cut stem should not end in the blank it happened to stop at.
        while (tallo.size() > 1 && tallo.endsWith(u' '))
            tallo.chop(1);
    }
    return tallo + sufijo;
}

QString ruta_libre(const QString &folder, const QString &nom)
{
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        QString ruta = dir.filePath(nombre_candidato(nom, n));
        if (!existe_algo(ruta))
            return ruta;
    }
}

QString reservar_temporal(qint64 segundos)
{
    const QString base = QStringLiteral("dl_%1").arg(segundos);
    for (int n = 0;; ++n) {
        const QString nombre = n == 0 ? base : base + QStringLiteral("_%1").arg(n);
        if (temporales().contains(nombre))
            continue;
        const QByteArray reserva = archivo_de_reserva(nombre);
        const int fd = ::open(reserva.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue; // another window's save holds it, or one that crashed
        if (fd >= 0)
            ::close(fd);
        // Held now: what an earlier run left can only be older.
        if (queda_en_disco(nombre)) {
            if (fd >= 0)
                ::unlink(reserva.constData());
            continue;
        }
        temporales().insert(nombre, fd >= 0);
        return nombre;
    }
}

void liberar_temporal(const QString &base)
{
    const auto i = temporales().constFind(base);
    if (i == temporales().cend())
        return;
    if (i.value())
        ::unlink(archivo_de_reserva(base).constData());
    temporales().erase(i);
}

QStringList quitar_temporales(const QString &base, const QString &conservar)
{
    QStringList quitados;
    if (base.isEmpty())
        return quitados;
    const QByteArray nombre = QFile::encodeName(base);
    const QByteArray prefijo = nombre + '.';
    const QByteArray guardar = QFile::encodeName(conservar);
    QList<QByteArray> suyos;
    if (DIR *dir = ::opendir(".")) {
        while (const dirent *e = ::readdir(dir)) {
            const QByteArray n(e->d_name);
            if ((n == nombre || n.startsWith(prefijo)) && n != guardar)
                suyos << n;
        }
        ::closedir(dir);
    }
    for (const QByteArray &n : suyos) {
        if (::unlink(n.constData()) == 0)
            quitados << QFile::decodeName(n);
    }
    quitados.sort();
    return quitados;
}

QString motivo_de_movimiento(int error, const QString &folder)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("La carpeta de destino no existe: %1.").arg(folder);
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("No hay permiso para escribir en %1.").arg(folder);
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("El disco de %1 está lleno.").arg(folder);
    default:
        return QStringLiteral("No se pudo guardar el MP3 en %1: %2.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
}

std::optional<QString> mover_sin_reemplazar(const QString &origen, const QString &folder,
                                            const QString &nom, int *error)
{
    const QByteArray de = QFile::encodeName(origen);
    const QDir dir(folder);
    QString ruta;
    const auto fallo = [error] {
        if (error)
            *error = errno;
        return std::nullopt;
    };

    // On the same file system the file itself takes the name.
    Nombrado r = nombrar(de, dir, nom, ruta);
    if (r == Nombrado::hecho)
        return ruta;
    if (r == Nombrado::fallo)
        return fallo();

    // Elsewhere, a copy does; the source goes once the copy bears its name.
    const int fd_origen = ::open(de.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_origen < 0)
        return fallo();
    std::optional<QByteArray> oculta;
    if (r == Nombrado::otro_sistema) {
        oculta = copia_oculta(fd_origen, dir, origen);
        if (!oculta) {
            const int e = errno;
            ::close(fd_origen);
            errno = e;
            return fallo();
        }
        r = nombrar(*oculta, dir, nom, ruta);
        if (r != Nombrado::hecho) {
            const int e = errno;
            ::unlink(oculta->constData());
            errno = e;
        }
    }
    if (r == Nombrado::sin_soporte)
        r = copiar_con_nombre(fd_origen, dir, nom, ruta);
    const int e = errno;
    ::close(fd_origen);
    errno = e;
    if (r != Nombrado::hecho)
        return fallo();
    // The new name lasts through a power cut.
    asentar(dir.path(), O_DIRECTORY);
    ::unlink(de.constData());
    return ruta;
}
