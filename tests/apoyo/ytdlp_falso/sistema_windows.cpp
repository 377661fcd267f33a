// The stand-in's system calls on Windows (sistema.h), with UTF-8 names made
// wide for every call, and its entry point, wmain: the arguments in UTF-16
// (main's would be in the ANSI code page).

#include "sistema.h"

#include <csignal>
#include <cstdlib>

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace sistema {

const char kSeparadorPath = ';';
const char kSeparadoresRuta[] = "/\\";
const char kSufijoPrograma[] = ".exe";
const int kSalida = 1;
const int kError = 2;

std::wstring ancho(const std::string &s)
{
    if (s.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring r(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), r.data(), n);
    return r;
}

std::string estrecho(const std::wstring &s)
{
    if (s.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string r(size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), r.data(), n, nullptr, nullptr);
    return r;
}

int abrir(const std::string &ruta, bool escribir)
{
    return ::_wopen(ancho(ruta).c_str(),
                    escribir ? _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT
                             : _O_RDONLY | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}
long leer(int fd, char *p, std::size_t n) { return ::_read(fd, p, unsigned(n)); }
long escribir(int fd, const char *p, std::size_t n) { return ::_write(fd, p, unsigned(n)); }
bool cerrar(int fd) { return ::_close(fd) == 0; }
// As POSIX's rename: an existing target is replaced.
bool renombrar(const std::string &de, const std::string &a)
{
    return ::MoveFileExW(ancho(de).c_str(), ancho(a).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
void borrar(const std::string &ruta) { ::_wunlink(ancho(ruta).c_str()); }
bool crear_carpeta(const std::string &ruta) { return ::_wmkdir(ancho(ruta).c_str()) == 0; }
DWORD atributos(const std::string &ruta) { return ::GetFileAttributesW(ancho(ruta).c_str()); }
bool existe(const std::string &ruta) { return atributos(ruta) != INVALID_FILE_ATTRIBUTES; }
bool es_carpeta(const std::string &ruta)
{
    const DWORD a = atributos(ruta);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool ejecutable(const std::string &ruta) { return existe(ruta) && !es_carpeta(ruta); }
Id mi_id() { return int(::GetCurrentProcessId()); }
Id mi_grupo() { return mi_id(); }
void dormir_ms(long ms) { ::Sleep(DWORD(ms)); }

std::string este_programa()
{
    std::wstring r(32768, L'\0');
    r.resize(::GetModuleFileNameW(nullptr, r.data(), DWORD(r.size())));
    return estrecho(r);
}

// One argument as the C runtime reads it back from a command line.
std::wstring citar(const std::wstring &a)
{
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return a;
    std::wstring r = L"\"";
    size_t barras = 0;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        r.append(c == L'"' ? 2 * barras + 1 : barras, L'\\');
        barras = 0;
        r += c;
    }
    r.append(2 * barras, L'\\');
    return r + L'"';
}

std::vector<HANDLE> hijos;

// How yt-dlp starts every program on Windows (its Popen): with the
// start-up record's window hidden (STARTF_USESHOWWINDOW, SW_HIDE), so that
// the console a console program gets when its parent has none is hidden.
STARTUPINFOW como_ytdlp()
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    return si;
}

// This program again, with `todos` (the name it runs as first) as its
// command line.
Id lanzar_programa(const std::vector<std::string> &todos)
{
    std::wstring linea;
    for (const std::string &s : todos)
        linea += (linea.empty() ? L"" : L" ") + citar(ancho(s));
    STARTUPINFOW si = como_ytdlp();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(ancho(este_programa()).c_str(), linea.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, nullptr, &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    hijos.push_back(pi.hProcess);
    return Id(pi.dwProcessId);
}

void esperar_hijos()
{
    for (HANDLE h : hijos) {
        ::WaitForSingleObject(h, INFINITE);
        ::CloseHandle(h);
    }
    hijos.clear();
}

void esperar_ultimo()
{
    if (hijos.empty())
        return;
    ::WaitForSingleObject(hijos.back(), INFINITE);
    ::CloseHandle(hijos.back());
    hijos.pop_back();
}

int ejecutar_programa(const std::vector<std::string> &todos)
{
    // The program's path with the system's separators: CreateProcessW
    // looks a bare name up on PATH, and adds .exe, from its command line.
    std::wstring programa = ancho(todos.front());
    for (wchar_t &c : programa) {
        if (c == L'/')
            c = L'\\';
    }
    std::wstring linea = citar(programa);
    for (size_t i = 1; i < todos.size(); ++i)
        linea += L" " + citar(ancho(todos[i]));
    STARTUPINFOW si = como_ytdlp();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD codigo = 1;
    ::GetExitCodeProcess(pi.hProcess, &codigo);
    ::CloseHandle(pi.hProcess);
    return int(codigo);
}

void ejecutar_orden(const std::string &orden)
{
    ::_wsystem(ancho(orden).c_str());
}

// Ends this run the way the signal named would, as near as Windows goes.
bool senal(const std::string &nombre)
{
    if (nombre == "SEGV") {
        *static_cast<volatile int *>(nullptr) = 0;
    } else if (nombre == "ABRT") {
        std::abort();
    } else if (nombre == "KILL") {
        // Ended from outside as QProcess::kill() ends a process: with the
        // code QProcess reads as a crash.
        ::TerminateProcess(::GetCurrentProcess(), 0xf291);
    } else if (nombre == "INT") {
        // What Ctrl+C leaves of a console program: STATUS_CONTROL_C_EXIT.
        ::TerminateProcess(::GetCurrentProcess(), 0xC000013A);
    } else if (nombre == "TERM") {
        std::signal(SIGTERM, SIG_DFL);
        std::raise(SIGTERM);
    } else {
        return false;
    }
    return true;
}

void preparar_proceso()
{
    // A crash a test asks for ends the run: no dialog, no debugger.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Bytes as they are: "\n" stays one byte.
    ::_setmode(kSalida, _O_BINARY);
    ::_setmode(kError, _O_BINARY);
}

} // namespace sistema

int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> a;
    for (int i = 0; i < argc; ++i)
        a.push_back(sistema::estrecho(argv[i]));
    return ejecutar_falso(a);
}
