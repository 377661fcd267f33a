// Windows' FlushFileBuffers and MoveFileExW as test_temporales reaches them
// (disco_limitado.h). The code under test calls them through its import
// table's pointers (__imp_…, which the headers' dllimport names): this
// program defines those pointers itself, so the linker takes them before
// kernel32's import library, and each points at a function here that
// calls Windows' own unless a test asks for a file system that refuses.

#include "disco_limitado.h"

#include <QDir>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::atomic<bool> g_sin_nombrado{false};

// One flush: what was flushed, by its volume and file index.
struct Asentado {
    DWORD volumen;
    DWORD alto, bajo;
    bool carpeta;
};
std::mutex g_cerrojo_asentados;
std::vector<Asentado> g_asentados;

template <typename F>
F real(const char *nombre)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), nombre)));
}

BOOL WINAPI asentar_contado(HANDLE h)
{
    static const auto f = real<BOOL(WINAPI *)(HANDLE)>("FlushFileBuffers");
    const BOOL r = f(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (r && ::GetFileInformationByHandle(h, &info)) {
        const std::lock_guard<std::mutex> l(g_cerrojo_asentados);
        g_asentados.push_back({info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
    return r;
}

// The volume a path lies on, as Windows names it ("C:\").
std::wstring volumen_de(const wchar_t *ruta)
{
    wchar_t completa[MAX_PATH * 4];
    wchar_t volumen[MAX_PATH * 4];
    if (!::GetFullPathNameW(ruta, MAX_PATH * 4, completa, nullptr)
        || !::GetVolumePathNameW(completa, volumen, MAX_PATH * 4))
        return {};
    return volumen;
}

// Without MOVEFILE_REPLACE_EXISTING, refused as a file system that cannot
// do it refuses (a name on another volume is still "not the same device").
BOOL WINAPI mover_limitado(const wchar_t *origen, const wchar_t *destino, DWORD banderas)
{
    static const auto f = real<BOOL(WINAPI *)(const wchar_t *, const wchar_t *, DWORD)>("MoveFileExW");
    if (g_sin_nombrado && !(banderas & MOVEFILE_REPLACE_EXISTING)) {
        ::SetLastError(_wcsicmp(volumen_de(origen).c_str(), volumen_de(destino).c_str()) != 0
                               ? ERROR_NOT_SAME_DEVICE
                               : ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return f(origen, destino, banderas);
}

} // namespace

extern "C" {
BOOL(WINAPI *__imp_FlushFileBuffers)(HANDLE) = asentar_contado;
BOOL(WINAPI *__imp_MoveFileExW)(const wchar_t *, const wchar_t *, DWORD) = mover_limitado;
}

bool se_copian_permisos()
{
    // No mode is set on a file here: its folder's permissions are
    // inherited when it is made, and nothing is copied.
    return false;
}

void negar_permisos(bool)
{
}

void negar_nombrado_exclusivo(bool negar)
{
    g_sin_nombrado = negar;
}

bool se_asientan_carpetas()
{
    // NTFS keeps a folder's names in its journal: nothing flushes one.
    return false;
}

void contar_asentados_desde_ahora()
{
    const std::lock_guard<std::mutex> l(g_cerrojo_asentados);
    g_asentados.clear();
}

bool asentado(const QString &ruta)
{
    const HANDLE h = ::CreateFileW(QDir::toNativeSeparators(ruta).toStdWString().c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool leido = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!leido)
        return false;
    const bool carpeta = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::lock_guard<std::mutex> l(g_cerrojo_asentados);
    for (const Asentado &a : g_asentados) {
        if (a.volumen == info.dwVolumeSerialNumber && a.alto == info.nFileIndexHigh && a.bajo == info.nFileIndexLow
            && a.carpeta == carpeta)
            return true;
    }
    return false;
}

bool se_simulan_sistemas_raros()
{
    return false;
}

void mezclar_dispositivos(bool)
{
}

void negar_cerrojos_sin_escritura(bool)
{
}

void colgar_carpeta(const QString &)
{
}

void contar_listados_desde_ahora()
{
}

int listados(const QString &)
{
    return 0;
}
