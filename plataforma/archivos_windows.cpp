// The file system's calls of archivos.h on Windows: the Win32 calls, with
// every path as UTF-16 (the "W" calls; a char* path there is the ANSI code
// page, which cannot hold every name), and in the extended-length form when
// it is long (ruta_extendida_windows). Their error codes are mapped onto
// the errno values the callers tell apart.

#include "plataforma/archivos_sistema.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <windows.h>
#include <aclapi.h>

namespace {

HANDLE h_de(const ArchivoAbierto &a)
{
    return reinterpret_cast<HANDLE>(a.nativo());
}

// Every path as the wide calls take it, at any length: a long one in the
// extended-length form (a song saved into a deep folder of a synced
// library, an album's folder under it).
std::wstring ancha(const QString &ruta)
{
    return ruta_extendida_windows(ruta, QDir::currentPath()).toStdWString();
}

// The kind of failure each of Windows' codes is; the rest are `otro`.
TipoFallo tipo_de(DWORD codigo)
{
    switch (codigo) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return TipoFallo::existe;
    case ERROR_NOT_SAME_DEVICE:
        return TipoFallo::otro_disco;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
    case ERROR_IO_PENDING:
        return TipoFallo::ocupado;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
        return TipoFallo::no_existe;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return TipoFallo::sin_permiso;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
        return TipoFallo::sin_espacio;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return TipoFallo::no_admitido;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
        return TipoFallo::nombre_no_admitido;
    default:
        return TipoFallo::otro;
    }
}

// `codigo` (Windows') in the system's own words, with its errno value.
Fallo fallo_de_windows(DWORD codigo)
{
    wchar_t *texto = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                             | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, codigo, 0, reinterpret_cast<wchar_t *>(&texto), 0, nullptr);
    QString motivo = n > 0 ? QString::fromWCharArray(texto, int(n)).trimmed()
                           : QStringLiteral("error %1 del sistema").arg(codigo);
    if (texto)
        ::LocalFree(texto);
    return Fallo(motivo, tipo_de(codigo), int(codigo));
}

// The last call's failure.
Fallo error_actual()
{
    return fallo_de_windows(::GetLastError());
}

// Shared as a POSIX file is: others may read, write, rename and remove it
// while it is open.
constexpr DWORD kCompartido = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `ruta`; a link (a reparse point) in its last part is opened itself
// with `sin_seguir`. Never inherited by a program started later.
Resultado<ArchivoAbierto> abrir(const QString &ruta, DWORD acceso, DWORD creacion, DWORD atributos,
                                bool sin_seguir)
{
    const HANDLE h = ::CreateFileW(ancha(ruta).c_str(), acceso, kCompartido, nullptr, creacion,
                                   atributos | (sin_seguir ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return error_actual();
    return ArchivoAbierto(reinterpret_cast<qintptr>(h));
}

Resultado<DatosArchivo> datos_de_handle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info) == 0)
        return error_actual();
    DatosArchivo d;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        d.tipo = DatosArchivo::Tipo::enlace;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        d.tipo = DatosArchivo::Tipo::carpeta;
    else if (::GetFileType(h) == FILE_TYPE_DISK)
        d.tipo = DatosArchivo::Tipo::archivo;
    d.largo = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    d.dispositivo = info.dwVolumeSerialNumber;
    d.identidad = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return d;
}

// A link where a file was to be opened without following one: refused, as
// O_NOFOLLOW refuses it.
Resultado<ArchivoAbierto> sin_enlace(Resultado<ArchivoAbierto> a)
{
    if (!a)
        return a;
    const Resultado<DatosArchivo> d = datos_de_handle(h_de(*a));
    if (!d)
        return d.fallo();
    if (d->tipo == DatosArchivo::Tipo::enlace)
        return fallo_del_sistema(ELOOP);
    return a;
}

Resultado<> asentar_handle(HANDLE h)
{
    if (::FlushFileBuffers(h) == 0)
        return error_actual();
    return {};
}

// A lock is one byte far past any data: Windows' locks keep others from
// reading and writing the bytes they cover, which a lock file's holder
// alone may have to do.
constexpr DWORD kCerrojoBajo = 0;
constexpr DWORD kCerrojoAlto = 0x40000000;

// Whether `relativa`, or a folder on the way to it under `base`, is a link.
bool pasa_por_enlace(const QString &base, const QString &relativa)
{
    QString ruta = base;
    for (const QString &parte : relativa.split(u'/', Qt::SkipEmptyParts)) {
        ruta += u'/' + parte;
        const DWORD a = ::GetFileAttributesW(ancha(ruta).c_str());
        if (a == INVALID_FILE_ATTRIBUTES)
            return false;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT)
            return true;
    }
    return false;
}

// The path of the folder an open handle is of.
QString ruta_de_handle(HANDLE h)
{
    std::wstring r(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(h, r.data(), DWORD(r.size()), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= r.size())
        return {};
    r.resize(n);
    return QDir::fromNativeSeparators(QString::fromStdWString(r));
}

} // namespace

QByteArray ruta_nativa(const QString &ruta)
{
    // What a C interface takes on Windows, for the few that have no wide
    // form: the ANSI code page, as QFile::encodeName gives it there.
    return QFile::encodeName(QDir::toNativeSeparators(ruta));
}

Fallo fallo_del_sistema(int codigo)
{
    return Fallo(QString::fromLocal8Bit(std::strerror(codigo)), tipo_de_errno(codigo), codigo);
}

// --- ArchivoAbierto --------------------------------------------------------

ArchivoAbierto::~ArchivoAbierto()
{
    if (h != -1) {
        // The last error as it was: a failure being reported may still be
        // read.
        const DWORD error = ::GetLastError();
        ::CloseHandle(reinterpret_cast<HANDLE>(h));
        ::SetLastError(error);
    }
}

ArchivoAbierto &ArchivoAbierto::operator=(ArchivoAbierto &&otro) noexcept
{
    if (this != &otro) {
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
    const HANDLE handle = reinterpret_cast<HANDLE>(h);
    h = -1;
    if (::CloseHandle(handle) == 0)
        return error_actual();
    return {};
}

// --- names -----------------------------------------------------------------

Resultado<DatosArchivo> datos_de_nombre(const QString &ruta, Enlace enlace)
{
    // Its attributes only: a file another has open, even one locked, can
    // be looked at.
    const Resultado<ArchivoAbierto> a = abrir(ruta, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                              enlace == Enlace::no_seguir);
    if (!a)
        return a.fallo();
    return datos_de_handle(h_de(*a));
}

bool existe_nombre(const QString &ruta)
{
    return ::GetFileAttributesW(ancha(ruta).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The suffixes of the kinds of file Windows runs (PATHEXT's usual ones).
constexpr const char *kSufijosDePrograma[] = {".exe", ".com", ".bat", ".cmd"};

} // namespace

bool se_puede_ejecutar(const QString &ruta)
{
    // A file, of a kind Windows runs.
    const DWORD a = ::GetFileAttributesW(ancha(ruta).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    for (const char *sufijo : kSufijosDePrograma) {
        if (ruta.endsWith(QLatin1StringView(sufijo), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList sufijos_de_programa()
{
    QStringList sufijos{QString()};
    for (const char *sufijo : kSufijosDePrograma)
        sufijos << QString::fromLatin1(sufijo);
    return sufijos;
}

Resultado<> mover_sin_reemplazar_nombre(const QString &origen, const QString &destino)
{
    // Without MOVEFILE_REPLACE_EXISTING it never replaces a name, and
    // without MOVEFILE_COPY_ALLOWED it refuses another volume (17, EXDEV).
    const std::wstring nuevo = ancha(destino);
    if (::MoveFileExW(ancha(origen).c_str(), nuevo.c_str(), 0) == 0)
        return error_actual();
    // A file keeps its attributes under its new name: one made hidden
    // (crear_oculto_junto_a) shows under a name that does not begin with a
    // full stop, as on POSIX, where that is all there is to hiding.
    if (!QFileInfo(destino).fileName().startsWith(u'.')) {
        const DWORD a = ::GetFileAttributesW(nuevo.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN))
            ::SetFileAttributesW(nuevo.c_str(), a & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    }
    return {};
}

Resultado<> reemplazar_nombre(const QString &origen, const QString &destino)
{
    if (::MoveFileExW(ancha(origen).c_str(), ancha(destino).c_str(), MOVEFILE_REPLACE_EXISTING) == 0)
        return error_actual();
    return {};
}

Resultado<> quitar_nombre(const QString &ruta)
{
    if (::DeleteFileW(ancha(ruta).c_str()) == 0)
        return error_actual();
    return {};
}

// --- opening and creating --------------------------------------------------

Resultado<ArchivoAbierto> abrir_existente(const QString &ruta, Apertura modo)
{
    const DWORD acceso = modo == Apertura::leer ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    return sin_enlace(abrir(ruta, acceso, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, true));
}

Resultado<ArchivoAbierto> abrir_o_crear(const QString &ruta, int)
{
    return sin_enlace(abrir(ruta, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, true));
}

Resultado<ArchivoAbierto> crear_si_nuevo(const QString &ruta, int)
{
    // CREATE_NEW refuses an existing name (80), a link's included.
    return abrir(ruta, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, true);
}

Resultado<ArchivoOculto> crear_oculto_junto_a(const QString &carpeta, const QString &nombre)
{
    static const char kLetras[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QDir dir(carpeta);
    for (int intento = 0; intento < 100; ++intento) {
        QString sufijo;
        for (int i = 0; i < 6; ++i)
            sufijo += QLatin1Char(kLetras[QRandomGenerator::system()->bounded(int(sizeof kLetras) - 1)]);
        const QString ruta = dir.filePath(u'.' + nombre + u'.' + sufijo);
        Resultado<ArchivoAbierto> a = abrir(ruta, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                                            FILE_ATTRIBUTE_HIDDEN, true);
        if (a)
            return ArchivoOculto{ruta, std::move(*a)};
        if (a.fallo().tipo != TipoFallo::existe)
            return a.fallo();
    }
    return fallo_del_sistema(EEXIST);
}

// --- open files ------------------------------------------------------------

Resultado<DatosArchivo> datos_de(const ArchivoAbierto &archivo)
{
    return datos_de_handle(h_de(archivo));
}

Resultado<qint64> leer(const ArchivoAbierto &archivo, char *datos, qint64 largo)
{
    DWORD leidos = 0;
    if (::ReadFile(h_de(archivo), datos, DWORD(qMin<qint64>(largo, 1 << 30)), &leidos, nullptr) == 0) {
        // A pipe's writer gone is its end.
        if (::GetLastError() == ERROR_BROKEN_PIPE)
            return qint64(0);
        return error_actual();
    }
    return qint64(leidos);
}

Resultado<> escribir_todo(const ArchivoAbierto &archivo, const char *datos, qint64 largo)
{
    while (largo > 0) {
        DWORD escritos = 0;
        if (::WriteFile(h_de(archivo), datos, DWORD(qMin<qint64>(largo, 1 << 30)), &escritos, nullptr) == 0)
            return error_actual();
        if (escritos == 0)
            return fallo_del_sistema(ENOSPC);
        datos += escritos;
        largo -= escritos;
    }
    return {};
}

Resultado<> escribir_en(const ArchivoAbierto &archivo, const char *datos, qint64 largo, qint64 desde)
{
    // A write at an offset moves a synchronous handle's position: it is
    // put back.
    LARGE_INTEGER cero{}, posicion{};
    if (::SetFilePointerEx(h_de(archivo), cero, &posicion, FILE_CURRENT) == 0)
        return error_actual();
    Resultado<> r;
    while (largo > 0) {
        OVERLAPPED en{};
        en.Offset = DWORD(quint64(desde) & 0xffffffffu);
        en.OffsetHigh = DWORD(quint64(desde) >> 32);
        DWORD escritos = 0;
        if (::WriteFile(h_de(archivo), datos, DWORD(qMin<qint64>(largo, 1 << 30)), &escritos, &en) == 0) {
            r = error_actual();
            break;
        }
        if (escritos == 0) {
            r = fallo_del_sistema(ENOSPC);
            break;
        }
        datos += escritos;
        largo -= escritos;
        desde += escritos;
    }
    ::SetFilePointerEx(h_de(archivo), posicion, nullptr, FILE_BEGIN);
    return r;
}

Resultado<> fijar_largo(const ArchivoAbierto &archivo, qint64 largo)
{
    FILE_END_OF_FILE_INFO fin{};
    fin.EndOfFile.QuadPart = largo;
    if (::SetFileInformationByHandle(h_de(archivo), FileEndOfFileInfo, &fin, sizeof fin) == 0)
        return error_actual();
    return {};
}

Resultado<> volver_al_principio(const ArchivoAbierto &archivo)
{
    LARGE_INTEGER cero{};
    if (::SetFilePointerEx(h_de(archivo), cero, nullptr, FILE_BEGIN) == 0)
        return error_actual();
    return {};
}

Resultado<> copiar_permisos(const ArchivoAbierto &, const ArchivoAbierto &)
{
    // A file's permissions on Windows are its folder's, inherited when it
    // is made: there is nothing of the source's to carry over.
    return {};
}

Resultado<ArchivoAbierto> abrir_para_leer_sin_esperar(const QString &ruta)
{
    return abrir(ruta, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, false);
}

// --- on the disk -----------------------------------------------------------

Resultado<> asentar(const ArchivoAbierto &archivo)
{
    return asentar_handle(h_de(archivo));
}

Resultado<> asentar(QFileDevice &archivo)
{
    if (!archivo.flush())
        return fallo_del_sistema(EIO);
    // FlushFileBuffers writes out all of a file's data, whichever handle
    // wrote it: one of its own, by the file's name, to write with.
    if (archivo.fileName().isEmpty())
        return fallo_del_sistema(EINVAL);
    return asentar_archivo(archivo.fileName());
}

Resultado<> asentar_archivo(const QString &ruta, Enlace enlace)
{
    const Resultado<ArchivoAbierto> a = abrir(ruta, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              enlace == Enlace::no_seguir);
    if (!a)
        return a.fallo();
    return asentar_handle(h_de(*a));
}

Resultado<> asentar_carpeta(const QString &ruta, Enlace enlace)
{
    // NTFS keeps a folder's names in its journal: once its files are on the
    // disk, nothing more is asked. The folder must be there.
    const DWORD a = ::GetFileAttributesW(ancha(ruta).c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return error_actual();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return fallo_del_sistema(ENOTDIR);
    if (enlace == Enlace::no_seguir && (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return fallo_del_sistema(ELOOP);
    return {};
}

// --- locks -----------------------------------------------------------------

Resultado<> bloquear(const ArchivoAbierto &archivo)
{
    OVERLAPPED en{};
    en.Offset = kCerrojoBajo;
    en.OffsetHigh = kCerrojoAlto;
    if (::LockFileEx(h_de(archivo), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &en) == 0)
        return error_actual();
    return {};
}

Resultado<CerrojoArchivo> CerrojoArchivo::tomar(const QString &ruta)
{
    Resultado<ArchivoAbierto> a = abrir_o_crear(ruta, 0600);
    if (!a)
        return a.fallo();
    if (Resultado<> r = bloquear(*a); !r)
        return r.fallo();
    CerrojoArchivo c;
    c.archivo = std::move(*a);
    return std::move(c);
}

// --- a folder held open ----------------------------------------------------
// Windows has no calls relative to an open folder: the folder is held open
// without FILE_SHARE_DELETE, so that it cannot be renamed or removed while
// held, and names under it are made from its path, refusing any that goes
// through a link.

Resultado<CarpetaAbierta> CarpetaAbierta::abrir(const QString &ruta)
{
    const HANDLE h = ::CreateFileW(ancha(ruta).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return error_actual();
    ArchivoAbierto a(reinterpret_cast<qintptr>(h));
    const Resultado<DatosArchivo> d = datos_de_handle(h);
    if (!d)
        return d.fallo();
    if (d->tipo == DatosArchivo::Tipo::enlace)
        return fallo_del_sistema(ELOOP);
    if (d->tipo != DatosArchivo::Tipo::carpeta)
        return fallo_del_sistema(ENOTDIR);
    CarpetaAbierta c;
    c.carpeta = std::move(a);
    return std::move(c);
}

Resultado<> CarpetaAbierta::crear_carpeta(const QByteArray &relativa) const
{
    const QString base = ruta_de_handle(h_de(carpeta));
    const QString nombre = QString::fromUtf8(relativa);
    if (base.isEmpty())
        return error_actual();
    if (pasa_por_enlace(base, nombre))
        return fallo_del_sistema(ELOOP);
    if (::CreateDirectoryW(ancha(base + u'/' + nombre).c_str(), nullptr) == 0)
        return error_actual();
    return {};
}

bool CarpetaAbierta::es_carpeta(const QByteArray &relativa) const
{
    const QString base = ruta_de_handle(h_de(carpeta));
    const QString nombre = QString::fromUtf8(relativa);
    if (base.isEmpty() || pasa_por_enlace(base, nombre))
        return false;
    const DWORD a = ::GetFileAttributesW(ancha(base + u'/' + nombre).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Resultado<ArchivoAbierto> CarpetaAbierta::crear_archivo(const QByteArray &relativa) const
{
    const QString base = ruta_de_handle(h_de(carpeta));
    const QString nombre = QString::fromUtf8(relativa);
    if (base.isEmpty())
        return error_actual();
    if (pasa_por_enlace(base, nombre))
        return fallo_del_sistema(ELOOP);
    return ::abrir(base + u'/' + nombre, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, true);
}

// --- whose a file is -------------------------------------------------------
// A file's owner is a SID: the user's own, or, for what an elevated process
// makes, the token's default owner (the Administrators group). Either is
// this user's.

namespace {

// The SID the token's information of `clase` names (TokenUser, TokenOwner).
bool sid_del_token(HANDLE token, TOKEN_INFORMATION_CLASS clase, std::unique_ptr<char[]> &datos, PSID &sid)
{
    DWORD largo = 0;
    ::GetTokenInformation(token, clase, nullptr, 0, &largo);
    if (largo == 0)
        return false;
    datos.reset(new char[largo]);
    if (!::GetTokenInformation(token, clase, datos.get(), largo, &largo))
        return false;
    sid = clase == TokenUser ? reinterpret_cast<TOKEN_USER *>(datos.get())->User.Sid
                             : reinterpret_cast<TOKEN_OWNER *>(datos.get())->Owner;
    return sid != nullptr;
}

} // namespace

bool es_de_este_usuario(const ArchivoAbierto &archivo)
{
    PSID dueno = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(h_de(archivo), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dueno, nullptr, nullptr,
                          nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    bool suyo = false;
    HANDLE token = nullptr;
    if (dueno && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS clase : {TokenUser, TokenOwner}) {
            std::unique_ptr<char[]> datos;
            PSID sid = nullptr;
            if (sid_del_token(token, clase, datos, sid) && ::EqualSid(sid, dueno)) {
                suyo = true;
                break;
            }
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return suyo;
}
