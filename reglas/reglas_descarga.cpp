#include "reglas/reglas_descarga.h"
#include "reglas/archivos.h"
#include "reglas/texto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// A name this process holds: the reservation file it made, open and locked
// for as long as it holds the name (-1 where it could not make one).
struct Reserva {
    int fd = -1;
};

QHash<QString, Reserva> &temporales()
{
    static QHash<QString, Reserva> s;
    return s;
}

// The folder part of a base name ("." for a bare one) and its file name.
QByteArray carpeta_de(const QString &base)
{
    const qsizetype barra = base.lastIndexOf(u'/');
    return barra < 0 ? QByteArray(".") : QFile::encodeName(barra == 0 ? QStringLiteral("/") : base.left(barra));
}

QByteArray nombre_de(const QString &base)
{
    return QFile::encodeName(base.mid(base.lastIndexOf(u'/') + 1));
}

QByteArray archivo_de_reserva(const QString &base)
{
    return carpeta_de(base) + "/." + nombre_de(base) + ".reserva";
}

// The names in `carpeta` that are `nombre` or continue it with a full stop.
QList<QByteArray> de_la_base(const QByteArray &carpeta, const QByteArray &nombre)
{
    QList<QByteArray> suyos;
    DIR *dir = ::opendir(carpeta.constData());
    if (!dir)
        return suyos;
    const QByteArray prefijo = nombre + '.';
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray n(e->d_name);
        if (n == nombre || n.startsWith(prefijo))
            suyos << n;
    }
    ::closedir(dir);
    return suyos;
}

// Whether an earlier run left something of `base`: the converted file, the
// downloaded stream (the bare name), a partial download... yt-dlp would
// take any of them as work already done.
bool queda_en_disco(const QString &base)
{
    return !de_la_base(carpeta_de(base), nombre_de(base)).isEmpty();
}

// Takes `base`'s reservation: its file made exclusively and locked. The
// lock is what tells a live reservation from one a dead process left
// (limpiar_temporales_abandonados): a lock the kernel let go of can be
// taken, a live one cannot, whatever became of the process ids. A lock
// taken first by a clean-up that found the file in between means the name
// is not ours. -1 with errno when the file could not be made.
int tomar_reserva(const QString &base, const QString &destino)
{
    const QByteArray reserva = archivo_de_reserva(base);
    const int fd = ::open(reserva.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    // Where the save goes: a dead save's hidden copy there is found by it.
    const QByteArray carpeta = QFile::encodeName(destino);
    escribir_todo(fd, carpeta.constData(), size_t(carpeta.size()));
    return fd;
}

// Whether the hidden copy `ruta` is a dead save's: no live copy holds its
// lock (copia_oculta). Its name was checked before.
bool quitar_si_abandonado(const QByteArray &ruta)
{
    const int fd = ::open(ruta.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool quitado = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        quitado = ::unlink(ruta.constData()) == 0;
    ::close(fd);
    return quitado;
}

// Whether `nombre` is a temporary base name: "dl_" and digits, with "_" and
// digits after them or not.
bool es_base(const QByteArray &nombre)
{
    if (!nombre.startsWith("dl_") || nombre.size() == 3)
        return false;
    bool guion = false;
    for (qsizetype i = 3; i < nombre.size(); ++i) {
        const char c = nombre.at(i);
        if (c == '_' && !guion && i > 3 && i + 1 < nombre.size())
            guion = true;
        else if (c < '0' || c > '9')
            return false;
    }
    return true;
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

// Fills the new file `fd` from `fd_origen` and syncs it; false, with errno,
// when any step fails. It gets the source's mode, as a move on one disk
// keeps it (a new file may be private, as mkostemp makes it), where the
// file system lets it: many refuse (a share, a phone, a FUSE mount), and a
// mode is no reason to lose the song.
bool llenar(int fd_origen, int fd)
{
    struct stat datos_origen;
    if (::fstat(fd_origen, &datos_origen) != 0)
        return false;
    ::fchmod(fd, datos_origen.st_mode & 0777);
    if (!volcar(fd_origen, fd))
        return false;
    return ::fsync(fd) == 0 || errno == EINVAL;
}

// Closes `fd`, keeping errno as it was.
void cerrar(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
}

// A whole copy of `fd_origen` in a new hidden file of `dir`, named after the
// source's file name, and the copy's open descriptor, locked: while it is
// held, no clean-up takes the copy for a dead save's. Nothing (with errno)
// when it could not be made, in which case nothing of it is left.
struct CopiaOculta {
    QByteArray ruta;
    int fd = -1;
};

std::optional<CopiaOculta> copia_oculta(int fd_origen, const QDir &dir, const QString &origen)
{
    QByteArray plantilla = QFile::encodeName(
            dir.filePath(u'.' + QFileInfo(origen).fileName() + QStringLiteral(".XXXXXX")));
    const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!llenar(fd_origen, fd)) {
        const int error = errno;
        ::unlink(plantilla.constData());
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    return CopiaOculta{plantilla, fd};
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
        if (!llenar(fd_origen, fd))
            cerrar(fd);
        else if (::close(fd) == 0)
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

QString carpeta_temporal_alterna()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString reservar_temporal(qint64 segundos, const QString &destino, const QString &alterna)
{
    const QString base = QStringLiteral("dl_%1").arg(segundos);
    // In the working folder, or in `alterna` when that cannot hold the files.
    QString carpeta;
    bool en_proceso = false;
    for (int n = 0;; ++n) {
        const QString nombre = carpeta + (n == 0 ? base : base + QStringLiteral("_%1").arg(n));
        if (temporales().contains(nombre))
            continue;
        int fd = -1;
        if (!en_proceso) {
            fd = tomar_reserva(nombre, destino);
            if (fd < 0 && errno == EEXIST)
                continue; // another window's save holds it, or one that died
            if (fd < 0 && carpeta.isEmpty() && !alterna.isEmpty() && QDir().mkpath(alterna)) {
                // A folder the app may not write into (read-only, not its
                // own): every temporary file goes to `alterna`.
                carpeta = QDir(alterna).absolutePath() + u'/';
                n = -1;
                continue;
            }
            // Where no file can be made at all, the name is held in this
            // process only (the engine could not write there either).
            en_proceso = fd < 0;
        }
        // Held now: what an earlier run left can only be older.
        if (queda_en_disco(nombre)) {
            if (fd >= 0) {
                ::unlink(archivo_de_reserva(nombre).constData());
                ::close(fd);
            }
            continue;
        }
        temporales().insert(nombre, Reserva{fd});
        return nombre;
    }
}

void liberar_temporal(const QString &base)
{
    const auto i = temporales().constFind(base);
    if (i == temporales().cend())
        return;
    if (i.value().fd >= 0) {
        // Gone before it is let go of: no clean-up takes it for a dead one.
        ::unlink(archivo_de_reserva(base).constData());
        ::close(i.value().fd);
    }
    temporales().erase(i);
}

QStringList quitar_temporales(const QString &base, const QString &conservar)
{
    QStringList quitados;
    if (base.isEmpty())
        return quitados;
    const QByteArray carpeta = carpeta_de(base);
    const QByteArray guardar = nombre_de(conservar);
    for (const QByteArray &n : de_la_base(carpeta, nombre_de(base))) {
        if (n == guardar && !conservar.isEmpty())
            continue;
        if (::unlink((carpeta + '/' + n).constData()) == 0)
            quitados << QFile::decodeName(n);
    }
    quitados.sort();
    return quitados;
}

QStringList limpiar_temporales_abandonados(const QStringList &carpetas)
{
    QStringList quitados;
    for (const QString &c : carpetas) {
        const QByteArray carpeta = QFile::encodeName(c);
        QList<QByteArray> reservas;
        if (DIR *dir = ::opendir(carpeta.constData())) {
            while (const dirent *e = ::readdir(dir)) {
                const QByteArray n(e->d_name);
                if (n.startsWith('.') && n.endsWith(".reserva") && es_base(n.mid(1, n.size() - 9)))
                    reservas << n;
            }
            ::closedir(dir);
        }
        for (const QByteArray &r : std::as_const(reservas)) {
            const QByteArray nombre = r.mid(1, r.size() - 9);
            const QString base = c == QLatin1String(".") ? QFile::decodeName(nombre)
                                                          : QDir(c).filePath(QFile::decodeName(nombre));
            if (temporales().contains(base))
                continue;
            const QByteArray ruta = carpeta + '/' + r;
            const int fd = ::open(ruta.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            // A lock that can be taken is a dead save's; and the file must
            // still be the one locked, not a new save's of the same name.
            struct stat abierto, ahora;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &abierto) != 0
                || ::lstat(ruta.constData(), &ahora) != 0 || abierto.st_ino != ahora.st_ino
                || abierto.st_dev != ahora.st_dev || !S_ISREG(abierto.st_mode)) {
                ::close(fd);
                continue;
            }
            char destino[4096];
            ssize_t largo = ::read(fd, destino, sizeof destino);
            largo = qMax<ssize_t>(largo, 0);
            for (const QString &q : quitar_temporales(base))
                quitados << QFile::decodeName(carpeta) + u'/' + q;
            // Its hidden copy in the destination, left by a kill mid-copy.
            if (largo > 0 && destino[0] == '/') {
                const QByteArray folder(destino, largo);
                const QByteArray prefijo = '.' + nombre + ".mp3.";
                QList<QByteArray> copias;
                if (DIR *dir = ::opendir(folder.constData())) {
                    while (const dirent *e = ::readdir(dir)) {
                        const QByteArray n(e->d_name);
                        if (n.startsWith(prefijo) && n.size() == prefijo.size() + 6)
                            copias << n;
                    }
                    ::closedir(dir);
                }
                for (const QByteArray &n : std::as_const(copias)) {
                    if (quitar_si_abandonado(folder + '/' + n))
                        quitados << QFile::decodeName(folder + '/' + n);
                }
            }
            ::unlink(ruta.constData());
            ::close(fd);
            quitados << QFile::decodeName(ruta);
        }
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

    // One rule for every path: the song's bytes are on the disk before it
    // bears a name of the series, and the name is once it does, so a power
    // cut never leaves an empty "Song.mp3". On the same file system the file
    // itself takes the name, flushed first.
    struct stat st_origen, st_destino;
    const bool mismo_sistema = ::stat(de.constData(), &st_origen) == 0
            && ::stat(QFile::encodeName(folder).constData(), &st_destino) == 0
            && st_origen.st_dev == st_destino.st_dev;
    if (mismo_sistema)
        asentar(origen);
    Nombrado r = nombrar(de, dir, nom, ruta);
    if (r == Nombrado::hecho) {
        asentar(dir.path(), O_DIRECTORY);
        return ruta;
    }
    if (r == Nombrado::fallo)
        return fallo();

    // Elsewhere, a copy does; the source goes once the copy bears its name.
    const int fd_origen = ::open(de.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_origen < 0)
        return fallo();
    if (r == Nombrado::otro_sistema) {
        const std::optional<CopiaOculta> oculta = copia_oculta(fd_origen, dir, origen);
        if (!oculta) {
            cerrar(fd_origen);
            return fallo();
        }
        r = nombrar(oculta->ruta, dir, nom, ruta);
        // Whatever became of it, no full-size hidden file stays behind.
        if (r != Nombrado::hecho)
            ::unlink(oculta->ruta.constData());
        cerrar(oculta->fd);
    }
    if (r == Nombrado::sin_soporte)
        r = copiar_con_nombre(fd_origen, dir, nom, ruta);
    cerrar(fd_origen);
    if (r != Nombrado::hecho)
        return fallo();
    // The new name lasts through a power cut.
    asentar(dir.path(), O_DIRECTORY);
    ::unlink(de.constData());
    return ruta;
}
