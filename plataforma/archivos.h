#pragma once

// The file system's calls that Qt does not make, each named for what it
// does.
//
// What they guarantee, for a body on another system. Every call that
// can fail gives Resultado<...>; a Fallo holds the system's words, its own
// code (errno; GetLastError() on Windows) and the kind of failure it was
// (TipoFallo, reglas/resultado.h), which is what the callers tell apart:
// existe, otro_disco, no_admitido, ocupado, no_existe, sin_permiso,
// sin_espacio (a full quota too), nombre_no_admitido, no_aplica. Each body
// says which kind its own codes are.
// Files are opened close-on-exec (not inherited by a program started later).
//
//   ruta_nativa              the one conversion of a path for the system's
//                            C interfaces (QFile::encodeName; UTF-16 there).
//   ruta_extendida_windows   a Windows path as the wide calls take it at any
//                            length (the extended-length form past
//                            MAX_PATH): written once, a pure function, so
//                            that every system's tests check it; the
//                            Windows body names every path through it.
//   ArchivoAbierto           an open file, closed when it goes; closing it
//                            lets go of its lock.
//   datos_de_nombre, datos_de, existe_nombre, se_puede_ejecutar
//                            what a name or an open file is (regular file,
//                            folder, link, other; size; an identity two
//                            opens of one file share: device and inode, the
//                            volume serial and file index there); a link
//                            that leads nowhere exists.
//   es_de_este_usuario       whether an open file's owner is the user the
//                            process runs as (st_uid against the effective
//                            uid; the owner SID against the token's user or
//                            default owner there).
//   mover_sin_reemplazar_nombre
//                            gives a file a new name only if nothing bears
//                            it, never replacing anything, even a name taken
//                            a moment before: renameat2(RENAME_NOREPLACE),
//                            else link()+unlink() (MoveFileExW without
//                            MOVEFILE_REPLACE_EXISTING there). `existe` when
//                            taken, `otro_disco` when on another file system
//                            (the caller copies), `no_admitido` when the file
//                            system can do neither.
//   reemplazar_nombre        the atomic switch: a file or folder takes a
//                            name, replacing the file that bore it, so a
//                            reader sees the old or the new and never
//                            neither (rename(); MoveFileExW with
//                            MOVEFILE_REPLACE_EXISTING there).
//   quitar_nombre            removes a file's name (unlink; DeleteFileW).
//   abrir_existente          opens an existing file without following a
//                            link in its last part and without ever waiting
//                            on a FIFO or device.
//   abrir_o_crear            opens a file, making it when missing, never
//                            through a link (the lock files).
//   crear_si_nuevo           makes a file only if nothing bears the name
//                            (O_CREAT|O_EXCL; CreateFileW(CREATE_NEW)),
//                            `existe` otherwise; the mode bits where there are.
//   crear_oculto_junto_a     a new file of a unique name ".<name>.XXXXXX" in
//                            a folder, readable by its user alone, hidden
//                            (mkostemp; CREATE_NEW with the hidden attribute
//                            there, six random letters and digits).
//   leer, escribir_todo, escribir_en, fijar_largo, copiar_contenido
//                            reads; writes that go on until all is written
//                            (at the position, or at an offset); a file's
//                            length; a whole file's copy in chunks.
//   copiar_permisos          the source's permissions, as far as the system
//                            allows (a failure is the caller's to ignore).
//   leer_archivo_regular     a regular file whole, up to a limit, never
//                            waiting on a FIFO in its place.
//   asentar, asentar_archivo, asentar_carpeta
//                            what was written to a file, or the names of a
//                            folder, are on the disk (fsync;
//                            FlushFileBuffers, where a folder's names need
//                            nothing more than the files').
//   bloquear, CerrojoArchivo an exclusive lock on an open file, taken
//                            without waiting (`ocupado` when another holds
//                            it), that the system lets go of when the file
//                            is closed or the process ends however it ends
//                            (flock; LockFileEx there). Lock files are how
//                            a live holder is told from a dead one.
//   CarpetaAbierta           a folder held open under which folders and new
//                            files are made, and names looked at, without
//                            ever following a link (openat, mkdirat,
//                            fstatat; the unpacker's guard against an
//                            archive that writes outside its folder).

#include "reglas/resultado.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QFileDevice;

// A path as the system's C interfaces take it (and libraries that take a
// C string path): the one conversion.
QByteArray ruta_nativa(const QString &ruta);

// A path as Windows' wide file calls take it at any length. A plain path
// of MAX_PATH (260) or more is refused there ("the folder does not exist")
// unless the machine's policy and the program's manifest allow it, so a
// long one is given in the extended-length form, which Windows takes as it
// stands, up to 32 767 characters: "\\?\C:\folder\file",
// "\\?\UNC\server\share\file". It is made absolute first, as Windows
// would make it (from `carpeta_actual`, the working folder), with
// backslashes, and without its "." and ".." parts and empty ones, which
// that form would take as names. A path that comes out shorter than that
// is given as it was, in backslashes, and so is one in the extended form
// already or a device's ("\\.\"). The Windows body names every path through
// it; a pure function of its text, the same on every system, so that it is
// tested on every system.
QString ruta_extendida_windows(const QString &ruta, const QString &carpeta_actual);

// The failure the C library's error number `codigo` (an errno value, the
// same names on every system) stands for: its kind, and the system's words.
Fallo fallo_del_sistema(int codigo);

// An open file of the system's, closed when it goes (and any lock it holds
// with it). Move-only.
class ArchivoAbierto
{
public:
    ArchivoAbierto() = default;
    explicit ArchivoAbierto(qintptr nativo) : h(nativo) {}
    ~ArchivoAbierto();
    ArchivoAbierto(ArchivoAbierto &&otro) noexcept : h(otro.h) { otro.h = -1; }
    ArchivoAbierto &operator=(ArchivoAbierto &&otro) noexcept;
    ArchivoAbierto(const ArchivoAbierto &) = delete;
    ArchivoAbierto &operator=(const ArchivoAbierto &) = delete;

    bool abierto() const { return h != -1; }
    qintptr nativo() const { return h; }
    // Closes it now; a failure here may be a write the system had kept back.
    Resultado<> cerrar();

private:
    qintptr h = -1;
};

// What a name or an open file is, as far as the callers ask.
struct DatosArchivo
{
    enum class Tipo { archivo, carpeta, enlace, otro };
    Tipo tipo = Tipo::otro;
    qint64 largo = 0;
    // Which file it is: two opens or names of one file give the same pair.
    quint64 dispositivo = 0;
    quint64 identidad = 0;
};

enum class Enlace { seguir, no_seguir };

// --- names -----------------------------------------------------------------

// What `ruta` names: a link itself with Enlace::no_seguir.
Resultado<DatosArchivo> datos_de_nombre(const QString &ruta, Enlace enlace);
// Whether anything at all bears the name `ruta`, a link that leads nowhere
// included.
bool existe_nombre(const QString &ruta);
// Whether this user may run the file `ruta`.
bool se_puede_ejecutar(const QString &ruta);
// The endings a program's name may leave out, tried in this order when a
// shell looks a program up: none on POSIX; on Windows none, then the
// suffixes Windows runs (".exe"...), so that "yt-dlp" finds yt-dlp.exe.
QStringList sufijos_de_programa();

// Gives the file `origen` the name `destino` only if nothing bears it:
// renamed where the file system can refuse to replace, else hard-linked and
// the old name removed. Fails with `existe` when the name is taken,
// `otro_disco` when it lies on another file system, `no_admitido` when the file system can
// do neither; `origen` then keeps its name.
Resultado<> mover_sin_reemplazar_nombre(const QString &origen, const QString &destino);
// Gives `origen` (a file or a folder) the name `destino` in one step,
// replacing a file that bore it: a reader sees the old or the new, never
// neither. The updater's switch.
Resultado<> reemplazar_nombre(const QString &origen, const QString &destino);
// Removes the name `ruta` (a file or a link, never a folder).
Resultado<> quitar_nombre(const QString &ruta);

// --- opening and creating --------------------------------------------------

enum class Apertura { leer, leer_y_escribir };

// Opens the existing `ruta` without following a link in its last part and
// without ever waiting (a FIFO or a device in its place is not waited on).
Resultado<ArchivoAbierto> abrir_existente(const QString &ruta, Apertura modo);
// Opens `ruta`, creating it when missing, never through a link.
Resultado<ArchivoAbierto> abrir_o_crear(const QString &ruta, int permisos = 0600);
// Creates the file `ruta` only if nothing bears the name (`existe` then), and
// opens it to read and write. `permisos` are POSIX mode bits, less the
// user's mask, where the system has them.
Resultado<ArchivoAbierto> crear_si_nuevo(const QString &ruta, int permisos = 0644);

// A new file of a unique name ".<nombre>.XXXXXX" (six letters and digits)
// in `carpeta`, hidden, readable by this user alone, open.
struct ArchivoOculto
{
    QString ruta;
    ArchivoAbierto archivo;
};
Resultado<ArchivoOculto> crear_oculto_junto_a(const QString &carpeta, const QString &nombre);

// --- open files ------------------------------------------------------------

Resultado<DatosArchivo> datos_de(const ArchivoAbierto &archivo);
// Whether the open file belongs to the user this process runs as (its
// owner is this user, or what the system makes this user's new files owned
// by): what another user put into a shared folder is not.
bool es_de_este_usuario(const ArchivoAbierto &archivo);
// Reads up to `largo` bytes at the file's position; 0 at its end.
Resultado<qint64> leer(const ArchivoAbierto &archivo, char *datos, qint64 largo);
// Writes all `largo` bytes, resuming after a signal or a short write.
Resultado<> escribir_todo(const ArchivoAbierto &archivo, const char *datos, qint64 largo);
// Writes all `largo` bytes at `desde`, leaving the file's position alone.
Resultado<> escribir_en(const ArchivoAbierto &archivo, const char *datos, qint64 largo, qint64 desde);
// Makes the file `largo` bytes long.
Resultado<> fijar_largo(const ArchivoAbierto &archivo, qint64 largo);
// Copies the whole of `origen`, from its start, to `destino`'s position, a
// chunk at a time: the file is never held whole.
Resultado<> copiar_contenido(const ArchivoAbierto &origen, const ArchivoAbierto &destino);
// Gives `destino` the permissions of `origen` as far as the file system
// lets it: many refuse (a share, a phone, a FUSE mount).
Resultado<> copiar_permisos(const ArchivoAbierto &origen, const ArchivoAbierto &destino);
// The whole of `ruta` (a link followed) when it is a regular file of at
// most `limite` bytes; opened so that it cannot block: a FIFO or a device in
// its place is refused, never waited on.
Resultado<QByteArray> leer_archivo_regular(const QString &ruta, qint64 limite);

// --- on the disk -----------------------------------------------------------

// What was written to the open file is on the disk.
Resultado<> asentar(const ArchivoAbierto &archivo);
Resultado<> asentar(QFileDevice &archivo);
// What was written to the file `ruta` is on the disk.
Resultado<> asentar_archivo(const QString &ruta, Enlace enlace = Enlace::seguir);
// The names the folder `ruta` holds are on the disk.
Resultado<> asentar_carpeta(const QString &ruta, Enlace enlace = Enlace::seguir);

// --- locks -----------------------------------------------------------------

// Locks the open file for this holder alone, without waiting: `ocupado`
// when another holds it. The lock goes with the file's close, or with the
// process, however it ends.
Resultado<> bloquear(const ArchivoAbierto &archivo);

// A lock file held for as long as this lives.
class CerrojoArchivo
{
public:
    CerrojoArchivo() = default;
    // Opens `ruta` (made when missing, never through a link) and locks it
    // without waiting: `ocupado` when another holds it.
    static Resultado<CerrojoArchivo> tomar(const QString &ruta);
    bool tomado() const { return archivo.abierto(); }
    void soltar() { archivo = ArchivoAbierto(); }

private:
    ArchivoAbierto archivo;
};

// --- a folder held open ----------------------------------------------------

// A folder under which names are made and looked at without ever following
// a link: the unpacker's, so that an archive's entry cannot write outside
// it. Relative paths are of '/'-separated parts.
class CarpetaAbierta
{
public:
    // Opens the folder `ruta` itself, not a link to one.
    static Resultado<CarpetaAbierta> abrir(const QString &ruta);
    // Makes the folder `relativa`: `existe` when the name is taken.
    Resultado<> crear_carpeta(const QByteArray &relativa) const;
    // Whether `relativa` is a folder (a link to one is not).
    bool es_carpeta(const QByteArray &relativa) const;
    // Creates the file `relativa` only if nothing bears the name (`existe`),
    // open to write.
    Resultado<ArchivoAbierto> crear_archivo(const QByteArray &relativa) const;

private:
    ArchivoAbierto carpeta;
};
