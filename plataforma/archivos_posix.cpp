/*
 * Turns POSIX and Linux calls on paths and descriptors into Resultado values. Most opens go
 * through one helper, which adds close-on-exec and hands the descriptor to an ArchivoAbierto, its
 * owner from then on; the calls on open files only borrow it. A failure is read from errno
 * straight after the call that set it, so nothing that may change errno can come between the two.
 * Locks and the held folder are built on the same owner, so letting go of either is just closing
 * its descriptor.
 */
#include "plataforma/archivos_sistema.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Borrows the descriptor, and the owner still closes it. A closed ArchivoAbierto gives -1, which
// the system refuses with EBADF.
int fd_de(const ArchivoAbierto &a)
{
    return int(a.nativo());
}

// The last call's failure, errno and all.
Fallo error_actual()
{
    return fallo_del_sistema(errno);
}

// FIFOs, sockets and devices match no branch and keep the default `otro`. `enlace` can come only
// from a call that looks at the link itself, such as lstat().
DatosArchivo datos_de_stat(const struct stat &st)
{
    DatosArchivo d;
    if (S_ISREG(st.st_mode))
        d.tipo = DatosArchivo::Tipo::archivo;
    else if (S_ISDIR(st.st_mode))
        d.tipo = DatosArchivo::Tipo::carpeta;
    else if (S_ISLNK(st.st_mode))
        d.tipo = DatosArchivo::Tipo::enlace;
    d.largo = qint64(st.st_size);
    d.dispositivo = quint64(st.st_dev);
    d.identidad = quint64(st.st_ino);
    return d;
}

// Opens `ruta` with `banderas` (close-on-exec always) and wraps it.
Resultado<ArchivoAbierto> abrir(const QString &ruta, int banderas, int permisos = 0)
{
    // `permisos` counts only when `banderas` holds O_CREAT, hence the default of 0 for plain
    // opens.
    const int fd = ::open(ruta_nativa(ruta).constData(), banderas | O_CLOEXEC, permisos);
    if (fd < 0)
        return error_actual();
    return ArchivoAbierto(fd);
}

// Read-only is enough for fsync(), and is the only way a folder can be opened, so files and
// folders share this path.
Resultado<> asentar_ruta(const QString &ruta, int banderas)
{
    const Resultado<ArchivoAbierto> a = abrir(ruta, O_RDONLY | banderas);
    if (!a)
        return a.fallo();
    if (::fsync(fd_de(*a)) != 0)
        return error_actual();
    return {};
}

} // namespace

QByteArray ruta_nativa(const QString &ruta)
{
    return QFile::encodeName(ruta);
}

Fallo fallo_del_sistema(int codigo)
{
    // A full quota is a full disk to the user (Windows has no such code).
    return Fallo(QString::fromLocal8Bit(std::strerror(codigo)), tipo_de_errno(codigo == EDQUOT ? ENOSPC : codigo),
                 codigo);
}

// --- ArchivoAbierto --------------------------------------------------------

ArchivoAbierto::~ArchivoAbierto()
{
    if (h != -1) {
        // errno as it was: a failure being reported may still be read.
        const int error = errno;
        ::close(int(h));
        errno = error;
    }
}

ArchivoAbierto &ArchivoAbierto::operator=(ArchivoAbierto &&otro) noexcept
{
    if (this != &otro) {
        // `viejo` takes the old descriptor and closes it at the end of this block, once `h`
        // already holds the new one. Any lock on the old file goes with it.
        ArchivoAbierto viejo(h);
        h = otro.h;
        otro.h = -1;
    }
    return *this;
}

Resultado<> ArchivoAbierto::cerrar()
{
    if (h == -1)
        return {};
    const int fd = int(h);
    // Forgotten before close(), whatever that returns: the number may soon be given to another
    // file, which a second close from the destructor would hit.
    h = -1;
    if (::close(fd) != 0)
        return error_actual();
    return {};
}

// --- names -----------------------------------------------------------------

Resultado<DatosArchivo> datos_de_nombre(const QString &ruta, Enlace enlace)
{
    struct stat st;
    const QByteArray r = ruta_nativa(ruta);
    const int e = enlace == Enlace::seguir ? ::stat(r.constData(), &st) : ::lstat(r.constData(), &st);
    if (e != 0)
        return error_actual();
    return datos_de_stat(st);
}

// lstat() does not need a link's target to exist. Any failure counts as no name, a folder that may
// not be searched included.
bool existe_nombre(const QString &ruta)
{
    struct stat st;
    return ::lstat(ruta_nativa(ruta).constData(), &st) == 0;
}

bool se_puede_ejecutar(const QString &ruta)
{
    return ::access(ruta_nativa(ruta).constData(), X_OK) == 0;
}

QStringList sufijos_de_programa()
{
    // One empty suffix, not an empty list, so that a loop over the suffixes still tries the bare
    // name once.
    return {QString()};
}

// Tries renameat2() first and goes on to link() only for the codes that say the flag or the call
// is not supported. On the link() path the file bears both names for a moment.
Resultado<> mover_sin_reemplazar_nombre(const QString &origen, const QString &destino)
{
    const QByteArray de = ruta_nativa(origen);
    const QByteArray a = ruta_nativa(destino);
    if (::renameat2(AT_FDCWD, de.constData(), AT_FDCWD, a.constData(), RENAME_NOREPLACE) == 0)
        return {};
    switch (errno) {
    case EEXIST:
    case EXDEV:
        return error_actual();
    case EINVAL: // the file system cannot refuse to replace
    case ENOSYS:
    case EOPNOTSUPP:
        break;
    default:
        return error_actual();
    }
    // link() never replaces an existing name either.
    if (::link(de.constData(), a.constData()) == 0) {
        ::unlink(de.constData());
        return {};
    }
    switch (errno) {
    case EPERM: // file systems without hard links
    case EOPNOTSUPP:
    case EMLINK:
    case ENOSYS:
        // One code for all four, so that EPERM here is not taken for a lack of permission.
        return fallo_del_sistema(EOPNOTSUPP);
    default:
        return error_actual();
    }
}

// Both names must be on one file system, or rename() fails with EXDEV. A folder can replace only
// an empty folder.
Resultado<> reemplazar_nombre(const QString &origen, const QString &destino)
{
    if (::rename(ruta_nativa(origen).constData(), ruta_nativa(destino).constData()) != 0)
        return error_actual();
    return {};
}

Resultado<> quitar_nombre(const QString &ruta)
{
    if (::unlink(ruta_nativa(ruta).constData()) != 0)
        return error_actual();
    return {};
}

// --- opening and creating --------------------------------------------------

Resultado<ArchivoAbierto> abrir_existente(const QString &ruta, Apertura modo)
{
    // With O_NOFOLLOW a link in the last part fails with ELOOP. O_NOCTTY keeps a terminal opened
    // by this name from becoming the process's controlling one.
    return abrir(ruta, (modo == Apertura::leer ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

Resultado<ArchivoAbierto> abrir_o_crear(const QString &ruta, int permisos)
{
    // There is no O_TRUNC, so an existing file keeps its contents, and its mode too: `permisos`
    // serves only a file made here.
    return abrir(ruta, O_RDWR | O_CREAT | O_NOFOLLOW, permisos);
}

Resultado<ArchivoAbierto> crear_si_nuevo(const QString &ruta, int permisos)
{
    // O_EXCL makes the check and the creation one step, so of two processes racing for a name only
    // one gets it.
    return abrir(ruta, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, permisos);
}

Resultado<ArchivoOculto> crear_oculto_junto_a(const QString &carpeta, const QString &nombre)
{
    // mkostemp() writes its letters over the X's in this buffer, so the path is read back from it
    // afterwards: "a.mp3" gives ".a.mp3.XXXXXX", then something like ".a.mp3.k3Zq9B".
    QByteArray plantilla = ruta_nativa(QDir(carpeta).filePath(u'.' + nombre + QStringLiteral(".XXXXXX")));
    const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd < 0)
        return error_actual();
    return ArchivoOculto{QFile::decodeName(plantilla), ArchivoAbierto(fd)};
}

// --- open files ------------------------------------------------------------

Resultado<DatosArchivo> datos_de(const ArchivoAbierto &archivo)
{
    struct stat st;
    if (::fstat(fd_de(archivo), &st) != 0)
        return error_actual();
    return datos_de_stat(st);
}

bool es_de_este_usuario(const ArchivoAbierto &archivo)
{
    struct stat st;
    return ::fstat(fd_de(archivo), &st) == 0 && st.st_uid == ::geteuid();
}

Resultado<qint64> leer(const ArchivoAbierto &archivo, char *datos, qint64 largo)
{
    // Repeats only when a signal came before any byte was read. A short read is returned as it is,
    // so fewer bytes than asked for does not mean the end; 0 does.
    for (;;) {
        const ssize_t n = ::read(fd_de(archivo), datos, size_t(largo));
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR)
            return error_actual();
    }
}

Resultado<> escribir_todo(const ArchivoAbierto &archivo, const char *datos, qint64 largo)
{
    while (largo > 0) {
        const ssize_t escrito = ::write(fd_de(archivo), datos, size_t(largo));
        if (escrito < 0) {
            if (errno == EINTR)
                continue;
            return error_actual();
        }
        datos += escrito;
        largo -= escrito;
    }
    return {};
}

// For 10 bytes at offset 100 of which pwrite() takes 4, the next turn writes the remaining 6 at
// 104.
Resultado<> escribir_en(const ArchivoAbierto &archivo, const char *datos, qint64 largo, qint64 desde)
{
    while (largo > 0) {
        const ssize_t n = ::pwrite(fd_de(archivo), datos, size_t(largo), off_t(desde));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it is given as a full disk, which also ends the
        // loop.
        if (n <= 0)
            return n < 0 ? error_actual() : fallo_del_sistema(ENOSPC);
        datos += n;
        largo -= n;
        desde += n;
    }
    return {};
}

// A file made longer reads as zeros in the new part. The position does not move, even when it ends
// up past the new end.
Resultado<> fijar_largo(const ArchivoAbierto &archivo, qint64 largo)
{
    if (::ftruncate(fd_de(archivo), off_t(largo)) != 0)
        return error_actual();
    return {};
}

Resultado<> volver_al_principio(const ArchivoAbierto &archivo)
{
    if (::lseek(fd_de(archivo), 0, SEEK_SET) != 0)
        return error_actual();
    return {};
}

Resultado<> copiar_permisos(const ArchivoAbierto &origen, const ArchivoAbierto &destino)
{
    struct stat st;
    // The mask leaves out the setuid, setgid and sticky bits: 04755 is carried over as 0755.
    if (::fstat(fd_de(origen), &st) != 0 || ::fchmod(fd_de(destino), st.st_mode & 0777) != 0)
        return error_actual();
    return {};
}

// Unlike abrir_existente it follows a link. O_NONBLOCK lets the open of a FIFO without a writer
// return at once, so the caller must still ask datos_de what it got.
Resultado<ArchivoAbierto> abrir_para_leer_sin_esperar(const QString &ruta)
{
    return abrir(ruta, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

// --- on the disk -----------------------------------------------------------

Resultado<> asentar(const ArchivoAbierto &archivo)
{
    if (::fsync(fd_de(archivo)) != 0)
        return error_actual();
    return {};
}

Resultado<> asentar(QFileDevice &archivo)
{
    // flush() comes first, since fsync() knows nothing of bytes still in Qt's own buffer.
    if (!archivo.flush() || ::fsync(archivo.handle()) != 0)
        return error_actual();
    return {};
}

Resultado<> asentar_archivo(const QString &ruta, Enlace enlace)
{
    return asentar_ruta(ruta, enlace == Enlace::no_seguir ? O_NOFOLLOW : 0);
}

Resultado<> asentar_carpeta(const QString &ruta, Enlace enlace)
{
    // O_DIRECTORY makes anything but a folder fail with ENOTDIR.
    return asentar_ruta(ruta, O_DIRECTORY | (enlace == Enlace::no_seguir ? O_NOFOLLOW : 0));
}

// --- locks -----------------------------------------------------------------

Resultado<> bloquear(const ArchivoAbierto &archivo)
{
    // flock() ties the lock to this open of the file, so a second open in the same process is
    // refused too.
    if (::flock(fd_de(archivo), LOCK_EX | LOCK_NB) != 0)
        return error_actual();
    return {};
}

Resultado<CerrojoArchivo> CerrojoArchivo::tomar(const QString &ruta)
{
    Resultado<ArchivoAbierto> a = abrir_o_crear(ruta, 0600);
    if (!a)
        return a.fallo();
    // When the lock is refused, `a` closes the file on return. The file itself stays on the disk,
    // as it does after a lock is let go.
    if (Resultado<> r = bloquear(*a); !r)
        return r.fallo();
    CerrojoArchivo c;
    c.archivo = std::move(*a);
    return std::move(c);
}

// --- a folder held open ----------------------------------------------------

Resultado<CarpetaAbierta> CarpetaAbierta::abrir(const QString &ruta)
{
    // The leading :: is needed: inside the class, plain `abrir` would name this very method.
    Resultado<ArchivoAbierto> a = ::abrir(ruta, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!a)
        return a.fallo();
    CarpetaAbierta c;
    c.carpeta = std::move(*a);
    return std::move(c);
}

Resultado<> CarpetaAbierta::crear_carpeta(const QByteArray &relativa) const
{
    // The name is looked up from the held descriptor, so renaming the folder meanwhile does not
    // send the new one elsewhere.
    if (::mkdirat(fd_de(carpeta), relativa.constData(), 0755) != 0)
        return error_actual();
    return {};
}

bool CarpetaAbierta::es_carpeta(const QByteArray &relativa) const
{
    struct stat st;
    return ::fstatat(fd_de(carpeta), relativa.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

Resultado<ArchivoAbierto> CarpetaAbierta::crear_archivo(const QByteArray &relativa) const
{
    // Does not go through `abrir`, which takes no folder descriptor, so O_CLOEXEC has to be given
    // here. The mode 0644 is lessened by the user's mask.
    const int fd = ::openat(fd_de(carpeta), relativa.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return error_actual();
    return ArchivoAbierto(fd);
}
