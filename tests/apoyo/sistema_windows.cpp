// The tests' own system calls on Windows (sistema.h): what Windows has
// (processes and their children through a Toolhelp snapshot, a process's
// program, hard links, pipes, the standard input, ending a process, the
// session's end as a request to end) and, for what it lacks (signals, fork,
// another process's descriptors, file-size limits, FIFOs, mounts), the
// questions that say so and bodies that fail with the reason.

#include "sistema.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <tlhelp32.h>

namespace {

// The exit code of a process ended at once, from outside: QProcess's own
// for a process it killed, which it reads as a crash.
constexpr UINT kCodigoMatado = 0xf291;

std::wstring nativa(const QString &ruta)
{
    return QDir::toNativeSeparators(ruta).toStdWString();
}

// Windows' last error in its own words, with the errno value nearest to it.
Fallo fallo_de_windows(const QString &que)
{
    const DWORD codigo = ::GetLastError();
    wchar_t *texto = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, codigo, 0, reinterpret_cast<wchar_t *>(&texto), 0, nullptr);
    const QString palabras = texto ? QString::fromWCharArray(texto).trimmed()
                                   : QStringLiteral("error %1").arg(codigo);
    ::LocalFree(texto);
    TipoFallo tipo = TipoFallo::otro;
    switch (codigo) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        tipo = TipoFallo::existe;
        break;
    case ERROR_NOT_SAME_DEVICE:
        tipo = TipoFallo::otro_disco;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        tipo = TipoFallo::no_existe;
        break;
    case ERROR_ACCESS_DENIED:
        tipo = TipoFallo::sin_permiso;
        break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
        tipo = TipoFallo::no_admitido;
        break;
    }
    return Fallo(que + QStringLiteral(": ") + palabras, tipo, int(codigo));
}

Fallo no_hay(const QString &que)
{
    return Fallo(que + QStringLiteral(": Windows has no such thing"), TipoFallo::no_admitido);
}

// Every thread of the process `pid`.
QList<DWORD> hilos_de(DWORD pid)
{
    QList<DWORD> hilos;
    const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (foto == INVALID_HANDLE_VALUE)
        return hilos;
    THREADENTRY32 hilo{};
    hilo.dwSize = sizeof hilo;
    for (BOOL hay = ::Thread32First(foto, &hilo); hay; hay = ::Thread32Next(foto, &hilo)) {
        if (hilo.th32OwnerProcessID == pid)
            hilos << hilo.th32ThreadID;
    }
    ::CloseHandle(foto);
    return hilos;
}

} // namespace

// --- signals ---------------------------------------------------------------

bool hay_senales()
{
    return false;
}

// What Windows has of the requests: ending a process at once, and the
// session's end, which a program hears through its threads' message queues
// (a window's, or the event loop's own, which a program without windows
// has too). Ctrl+C and a console's close reach only the processes of one's
// own console, a hangup and the size limit do not exist.
bool se_puede_enviar(Senal senal)
{
    return senal == Senal::matar || senal == Senal::terminar;
}

bool enviar_senal(qint64 pid, Senal senal)
{
    if (pid <= 0)
        return false;
    switch (senal) {
    case Senal::matar: {
        const HANDLE proceso = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
        if (!proceso)
            return false;
        const bool hecho = ::TerminateProcess(proceso, kCodigoMatado) != 0;
        ::CloseHandle(proceso);
        return hecho;
    }
    case Senal::terminar: {
        bool llego = false;
        for (const DWORD hilo : hilos_de(DWORD(pid))) {
            if (::PostThreadMessageW(hilo, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)
                && ::PostThreadMessageW(hilo, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF))
                llego = true;
        }
        return llego;
    }
    case Senal::interrumpir:
    case Senal::colgar:
    case Senal::limite_de_tamano:
        return false;
    }
    return false;
}

// Whether a process has a console control handler of its own cannot be
// read from outside.
bool atiende_peticion_de_fin(qint64)
{
    return false;
}

// --- processes -------------------------------------------------------------

bool vivo(qint64 pid)
{
    const HANDLE proceso = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!proceso)
        return false;
    const bool corre = ::WaitForSingleObject(proceso, 0) == WAIT_TIMEOUT;
    ::CloseHandle(proceso);
    return corre;
}

// Windows keeps a process's parent's id after the parent ends, so the
// tree is found from its root while its processes live.
int vivos_del_grupo(qint64 grupo)
{
    const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE)
        return 0;
    QList<QPair<DWORD, DWORD>> procesos; // id, parent
    PROCESSENTRY32W proceso{};
    proceso.dwSize = sizeof proceso;
    for (BOOL hay = ::Process32FirstW(foto, &proceso); hay; hay = ::Process32NextW(foto, &proceso))
        procesos.append({proceso.th32ProcessID, proceso.th32ParentProcessID});
    ::CloseHandle(foto);
    QList<DWORD> arbol{DWORD(grupo)};
    for (qsizetype i = 0; i < arbol.size(); ++i) {
        for (const auto &[id, padre] : procesos) {
            if (padre == arbol.at(i) && id != padre && !arbol.contains(id))
                arbol << id;
        }
    }
    int n = 0;
    for (const DWORD id : arbol)
        n += vivo(qint64(id));
    return n;
}

namespace {

// Reads `largo` bytes at `desde` in the process `proceso`.
bool leer_de(HANDLE proceso, const void *desde, void *hacia, SIZE_T largo)
{
    SIZE_T leidos = 0;
    return ::ReadProcessMemory(proceso, desde, hacia, largo, &leidos) && leidos == largo;
}

// The environment block and command line of the process `proceso`, read
// from its process parameters (which its environment block hangs from, at
// the same place on every 64-bit Windows and Wine).
bool entorno_y_orden(HANDLE proceso, QString *entorno, QString *orden)
{
    using Consulta = LONG(WINAPI *)(HANDLE, int, void *, ULONG, ULONG *);
    static const auto consultar = reinterpret_cast<Consulta>(
            reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    struct Basica
    {
        void *reservado1;
        void *peb;
        void *reservado2[2];
        ULONG_PTR id;
        void *reservado3;
    } basica{};
    if (!consultar || consultar(proceso, 0 /* ProcessBasicInformation */, &basica, sizeof basica, nullptr) != 0)
        return false;
    // PEB: the process parameters at 0x20; in them the command line (a
    // UNICODE_STRING) at 0x70 and the environment block at 0x80.
    void *parametros = nullptr;
    if (!leer_de(proceso, static_cast<char *>(basica.peb) + 0x20, &parametros, sizeof parametros))
        return false;
    struct Texto
    {
        USHORT largo, capacidad;
        void *datos;
    } linea{};
    void *bloque = nullptr;
    if (!leer_de(proceso, static_cast<char *>(parametros) + 0x70, &linea, sizeof linea)
        || !leer_de(proceso, static_cast<char *>(parametros) + 0x80, &bloque, sizeof bloque))
        return false;
    std::wstring w(linea.largo / sizeof(wchar_t), L'\0');
    if (!w.empty() && !leer_de(proceso, linea.datos, w.data(), linea.largo))
        return false;
    *orden = QString::fromStdWString(w);
    // The block ends with an empty string; read a page at a time, as far
    // as it goes.
    std::wstring todo;
    char *p = static_cast<char *>(bloque);
    for (int paginas = 0; paginas < 64; ++paginas) {
        const SIZE_T hasta_pagina = 4096 - (reinterpret_cast<ULONG_PTR>(p) % 4096);
        std::wstring trozo(hasta_pagina / sizeof(wchar_t), L'\0');
        if (!leer_de(proceso, p, trozo.data(), trozo.size() * sizeof(wchar_t)))
            break;
        todo += trozo;
        p += trozo.size() * sizeof(wchar_t);
        if (todo.find(std::wstring(2, L'\0')) != std::wstring::npos)
            break;
    }
    *entorno = QString::fromStdWString(todo);
    return true;
}

} // namespace

QList<ProcesoVisto> procesos_con_variable(const QByteArray &variable, const QByteArray &valor)
{
    QList<ProcesoVisto> r;
    const QString buscada = QString::fromUtf8(variable + '=' + valor);
    const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE)
        return r;
    PROCESSENTRY32W entrada{};
    entrada.dwSize = sizeof entrada;
    for (BOOL hay = ::Process32FirstW(foto, &entrada); hay; hay = ::Process32NextW(foto, &entrada)) {
        const HANDLE proceso = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE,
                                             entrada.th32ProcessID);
        if (!proceso)
            continue;
        QString entorno, orden;
        if (::WaitForSingleObject(proceso, 0) == WAIT_TIMEOUT && entorno_y_orden(proceso, &entorno, &orden)
            && entorno.split(QChar(u'\0')).contains(buscada, Qt::CaseInsensitive))
            r << ProcesoVisto{qint64(entrada.th32ProcessID), QDir::fromNativeSeparators(orden)};
        ::CloseHandle(proceso);
    }
    ::CloseHandle(foto);
    return r;
}

QString programa_de_proceso(qint64 pid)
{
    const HANDLE proceso = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!proceso)
        return {};
    std::wstring nombre(32768, L'\0');
    DWORD largo = DWORD(nombre.size());
    const bool leido = ::QueryFullProcessImageNameW(proceso, 0, nombre.data(), &largo) != 0;
    ::CloseHandle(proceso);
    if (!leido)
        return {};
    nombre.resize(largo);
    return QFileInfo(QDir::fromNativeSeparators(QString::fromStdWString(nombre))).canonicalFilePath();
}

// The process's module list.
QStringList bibliotecas_cargadas(qint64 pid)
{
    QStringList nombres;
    const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, DWORD(pid));
    if (foto == INVALID_HANDLE_VALUE)
        return nombres;
    MODULEENTRY32W modulo{};
    modulo.dwSize = sizeof modulo;
    for (BOOL hay = ::Module32FirstW(foto, &modulo); hay; hay = ::Module32NextW(foto, &modulo))
        nombres << QString::fromWCharArray(modulo.szModule);
    ::CloseHandle(foto);
    return nombres;
}

// The processes whose parent is this one and that still run: Windows
// keeps no record of a child that has ended.
QList<qint64> procesos_hijos()
{
    QList<qint64> hijos;
    const HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE)
        return hijos;
    const DWORD yo = ::GetCurrentProcessId();
    PROCESSENTRY32W proceso{};
    proceso.dwSize = sizeof proceso;
    for (BOOL hay = ::Process32FirstW(foto, &proceso); hay; hay = ::Process32NextW(foto, &proceso)) {
        if (proceso.th32ParentProcessID == yo && proceso.th32ProcessID != yo)
            hijos << qint64(proceso.th32ProcessID);
    }
    ::CloseHandle(foto);
    return hijos;
}

bool hay_bifurcacion()
{
    return false;
}

qint64 bifurcar(const std::function<int()> &)
{
    return -1;
}

std::optional<FinDeHijo> esperar_hijo(qint64)
{
    return std::nullopt;
}

// A pipe of the C runtime's, not inherited by the programs started: its
// ends are descriptors, as on POSIX, for the threads of this process.
Tubo::Tubo()
{
    int fds[2];
    if (::_pipe(fds, 64 * 1024, _O_BINARY | _O_NOINHERIT) == 0) {
        lectura = fds[0];
        escritura = fds[1];
    }
}

Tubo::~Tubo()
{
    cerrar_lectura();
    cerrar_escritura();
}

void Tubo::cerrar_lectura()
{
    if (lectura >= 0)
        ::_close(lectura);
    lectura = -1;
}

void Tubo::cerrar_escritura()
{
    if (escritura >= 0)
        ::_close(escritura);
    escritura = -1;
}

bool Tubo::escribir(const QByteArray &datos)
{
    return ::_write(escritura, datos.constData(), unsigned(datos.size())) == datos.size();
}

QByteArray Tubo::leer_hasta_el_cierre()
{
    QByteArray leido;
    char trozo[512];
    for (int n; (n = ::_read(lectura, trozo, sizeof trozo)) > 0;)
        leido.append(trozo, n);
    return leido;
}

// --- what a running process has open ----------------------------------------

bool se_ven_descriptores_ajenos()
{
    return false;
}

QString destino_de_descriptor(qint64, int)
{
    return {};
}

std::optional<ModoDeDescriptor> modo_de_descriptor(qint64, int)
{
    return std::nullopt;
}

qint64 leer_entrada_estandar(char *datos, qint64 largo)
{
    const HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
    if (entrada == nullptr || entrada == INVALID_HANDLE_VALUE)
        return -1;
    DWORD leidos = 0;
    if (!::ReadFile(entrada, datos, DWORD(largo), &leidos, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return qint64(leidos);
}

// --- limits and privileges --------------------------------------------------

// Windows has no limit on the size of a process's files: never put.
LimiteDeTamano::LimiteDeTamano(qint64, bool mata_)
    : mata(mata_)
{
}

LimiteDeTamano::~LimiteDeTamano() = default;

bool programas_sin_path()
{
    return false;
}

bool carpetas_por_entorno()
{
    return false;
}

// No account here passes over a read-only file or folder: an
// administrator's rights do not.
bool es_superusuario()
{
    return false;
}

bool dar_a_otro_usuario(const QString &)
{
    return false;
}

void archivos_sin_privilegios_en_este_hilo()
{
}

bool privilegios_sobre_archivos(bool)
{
    return true;
}

// --- file systems -----------------------------------------------------------

// Under Wine, the Unix memory file system (/dev/shm) as Wine names it:
// Wine's drives are folders of one Unix file system, between which a
// rename works, so another drive is no other file system there. On
// Windows, the temporary folder when it lies on another drive.
QString carpeta_en_otro_sistema_de_archivos(const QString &aqui)
{
    using NombreDos = wchar_t *(CDECL *)(const char *);
    const auto nombre_dos = reinterpret_cast<NombreDos>(
            reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (nombre_dos) {
        wchar_t *dos = nombre_dos("/dev/shm");
        const QString shm = dos ? QDir::fromNativeSeparators(QString::fromWCharArray(dos)) : QString();
        if (dos)
            ::HeapFree(::GetProcessHeap(), 0, dos);
        const QFileInfo carpeta(shm);
        return !shm.isEmpty() && carpeta.isDir() && carpeta.isWritable() ? carpeta.absoluteFilePath() : QString();
    }
    const QFileInfo temporal(QDir::tempPath());
    const auto unidad = [](const QString &ruta) { return QFileInfo(ruta).absoluteFilePath().left(2).toUpper(); };
    if (!temporal.isDir() || !temporal.isWritable() || unidad(temporal.absoluteFilePath()) == unidad(aqui))
        return {};
    return temporal.absoluteFilePath();
}

Resultado<> enlace_simbolico(const QString &destino, const QString &nombre)
{
    // Without the right, Windows 10 and later make one in Developer Mode.
    constexpr DWORD kSinPrivilegio = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!::CreateSymbolicLinkW(nativa(nombre).c_str(), nativa(destino).c_str(), kSinPrivilegio))
        return fallo_de_windows(nombre);
    // Wine 8's says it made one and makes nothing.
    const DWORD a = ::GetFileAttributesW(nativa(nombre).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        return Fallo(nombre + QStringLiteral(": no symbolic link was made"), TipoFallo::no_admitido);
    return {};
}

// Tried once, in the temporary folder.
bool se_pueden_crear_enlaces()
{
    static const bool se_puede = [] {
        const QString nombre = QDir::temp().filePath(QStringLiteral("enlace_%1").arg(::GetCurrentProcessId()));
        const bool hecho = bool(enlace_simbolico(QStringLiteral("nada"), nombre));
        if (hecho)
            ::DeleteFileW(nativa(nombre).c_str());
        return hecho;
    }();
    return se_puede;
}

Resultado<> segundo_nombre(const QString &existente, const QString &nuevo)
{
    if (!::CreateHardLinkW(nativa(nuevo).c_str(), nativa(existente).c_str(), nullptr))
        return fallo_de_windows(nuevo);
    return {};
}

Resultado<> crear_fifo(const QString &ruta)
{
    return no_hay(ruta + QStringLiteral(" (a FIFO)"));
}

bool aislar_montajes()
{
    return false;
}

Resultado<> montar_en_memoria(const QString &donde, const char *, bool)
{
    return no_hay(donde + QStringLiteral(" (a file system in memory)"));
}

Resultado<> montar_enlace(const QString &, const QString &donde)
{
    return no_hay(donde + QStringLiteral(" (a bind mount)"));
}

Resultado<> volver_a_montar_solo_lectura(const QString &donde, bool)
{
    return no_hay(donde + QStringLiteral(" (a read-only mount)"));
}

Resultado<> desmontar(const QString &donde)
{
    return no_hay(donde + QStringLiteral(" (a mount)"));
}
