// The C library's fsync() and rename() as test_actualizador reaches them
// (disco_registrado.h): the library's own, through dlsym(RTLD_NEXT),
// recorded while a test records them.

#include "disco_registrado.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_cerrojo_sucesos;
std::vector<Suceso> g_sucesos;
std::atomic<bool> g_grabar{false};

template <typename F>
F real(const char *nombre)
{
    // RTLD_NEXT skips this program's own definitions, so the wrappers below reach the library's
    // function instead of calling themselves.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nombre));
}

} // namespace

bool se_registran_sucesos()
{
    return true;
}

extern "C" int fsync(int fd)
{
    static const auto f = real<int (*)(int)>("fsync");
    const int r = f(fd);
    struct stat st;
    // A failed flush is not recorded. The file is identified through its descriptor, so the record
    // still matches after the file is renamed.
    if (r == 0 && g_grabar && ::fstat(fd, &st) == 0) {
        const std::lock_guard<std::mutex> l(g_cerrojo_sucesos);
        g_sucesos.push_back({false, {}, quint64(st.st_dev), quint64(st.st_ino)});
    }
    return r;
}

extern "C" int rename(const char *origen, const char *destino)
{
    static const auto f = real<int (*)(const char *, const char *)>("rename");
    const int r = f(origen, destino);
    if (r == 0 && g_grabar) {
        // Added once the call has returned, so the list holds the order in which calls finished.
        const std::lock_guard<std::mutex> l(g_cerrojo_sucesos);
        g_sucesos.push_back({true, QByteArray(destino)});
    }
    return r;
}

void grabar_sucesos(bool grabar)
{
    if (grabar) {
        // The old list goes before recording is switched on. Stopping leaves it in place, to be
        // read afterwards.
        const std::lock_guard<std::mutex> l(g_cerrojo_sucesos);
        g_sucesos.clear();
    }
    g_grabar = grabar;
}

std::vector<Suceso> sucesos_grabados()
{
    const std::lock_guard<std::mutex> l(g_cerrojo_sucesos);
    return g_sucesos;
}
