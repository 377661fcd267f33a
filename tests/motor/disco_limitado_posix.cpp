// The C library's fchmod, fsync, renameat2, link, stat, flock and opendir
// as test_temporales reaches them (disco_limitado.h): the library's own,
// through dlsym(RTLD_NEXT), unless a test asks for a file system that
// refuses or misleads.

#include "disco_limitado.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Atomic, since a test sets these flags while the replaced calls may read them on another thread.
std::atomic<bool> g_sin_chmod{false};
std::atomic<bool> g_sin_nombrado{false};
std::atomic<bool> g_dispositivos_mezclados{false};
std::atomic<bool> g_cerrojos_con_escritura{false};

// The folder whose listing waits, and the wait.
std::mutex g_cerrojo_colgada;
std::condition_variable g_soltada;
// Compared as text with the path given to opendir, so another spelling of the same folder doesn't
// wait.
std::string g_colgada;
// One entry for each opendir, repeats included; g_cerrojo_colgada guards it too.
std::vector<std::string> g_listadas;

// One flush: what was flushed, by its inode, and whether a folder.
struct Asentado {
    dev_t disp;
    ino_t inodo;
    bool carpeta;
};
std::mutex g_cerrojo_asentados;
std::vector<Asentado> g_asentados;

// RTLD_NEXT starts the search after this program; a plain lookup could find the function defined
// here, which would then call itself without end.
template <typename F>
F real(const char *nombre)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nombre));
}

// On such a file system a name on another one is still EXDEV: the kernel
// says so before it looks at what the file system can do.
int sin_nombrado(const char *origen, const char *destino)
{
    struct stat a, b;
    // The destination's folder is asked about, as the new name itself normally doesn't exist yet.
    const QByteArray carpeta = QFile::encodeName(QFileInfo(QFile::decodeName(destino)).absolutePath());
    // EXDEV needs both stats to succeed and the devices to differ; a missing source, for one, ends
    // in EINVAL.
    errno = ::stat(origen, &a) == 0 && ::stat(carpeta.constData(), &b) == 0 && a.st_dev != b.st_dev ? EXDEV
                                                                                                    : EINVAL;
    return -1;
}

} // namespace

extern "C" int fchmod(int fd, mode_t modo)
{
    if (g_sin_chmod) {
        errno = EPERM;
        return -1;
    }
    static const auto f = real<int (*)(int, mode_t)>("fchmod");
    return f(fd, modo);
}

extern "C" int fsync(int fd)
{
    static const auto f = real<int (*)(int)>("fsync");
    const int r = f(fd);
    struct stat st;
    // Only a flush that succeeded counts. The inode is kept rather than a path, so a file flushed
    // under a temporary name is still found after its rename.
    if (r == 0 && ::fstat(fd, &st) == 0) {
        const std::lock_guard<std::mutex> l(g_cerrojo_asentados);
        g_asentados.push_back({st.st_dev, st.st_ino, S_ISDIR(st.st_mode)});
    }
    return r;
}

extern "C" int renameat2(int dir_origen, const char *origen, int dir_destino, const char *destino,
                         unsigned int banderas)
{
    // A plain rename, which may replace, still goes through.
    if (g_sin_nombrado && (banderas & RENAME_NOREPLACE))
        return sin_nombrado(origen, destino);
    static const auto f = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return f(dir_origen, origen, dir_destino, destino, banderas);
}

extern "C" int link(const char *origen, const char *destino)
{
    if (g_sin_nombrado) {
        sin_nombrado(origen, destino);
        if (errno == EINVAL)
            errno = EPERM; // what link() says where there are no hard links
        return -1;
    }
    static const auto f = real<int (*)(const char *, const char *)>("link");
    return f(origen, destino);
}

extern "C" int stat(const char *ruta, struct stat *st)
{
    static const auto f = real<int (*)(const char *, struct stat *)>("stat");
    const int r = f(ruta, st);
    // The XOR always changes the number (0x10 becomes 0x5a4a), yet changes it alike for each
    // folder: two folders on one device still match, while a folder and its files don't.
    if (r == 0 && g_dispositivos_mezclados && S_ISDIR(st->st_mode))
        st->st_dev ^= 0x5a5a;
    return r;
}

extern "C" int flock(int fd, int operacion)
{
    // Only exclusive locks are refused; shared ones and unlocking pass. The access mode is a field
    // within the flags, so it is masked out before it is compared.
    if (g_cerrojos_con_escritura && (operacion & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    static const auto f = real<int (*)(int, int)>("flock");
    return f(fd, operacion);
}

extern "C" DIR *opendir(const char *ruta)
{
    {
        std::unique_lock<std::mutex> l(g_cerrojo_colgada);
        // Noted before the wait, so a test can see through listados() that a listing has begun
        // while it still hangs.
        g_listadas.push_back(ruta);
        // Waiting releases the mutex, so colgar_carpeta and listados can run meanwhile. The block
        // ends before the real opendir, which therefore runs unlocked.
        g_soltada.wait(l, [ruta] { return g_colgada.empty() || g_colgada != ruta; });
    }
    static const auto f = real<DIR *(*)(const char *)>("opendir");
    return f(ruta);
}

bool se_simulan_sistemas_raros()
{
    return true;
}

void mezclar_dispositivos(bool mezclar)
{
    g_dispositivos_mezclados = mezclar;
}

void negar_cerrojos_sin_escritura(bool negar)
{
    g_cerrojos_con_escritura = negar;
}

void colgar_carpeta(const QString &ruta)
{
    const std::lock_guard<std::mutex> l(g_cerrojo_colgada);
    g_colgada = QFile::encodeName(ruta).toStdString();
    // Every waiter checks its own path again, so naming another folder also frees those held on
    // the previous one.
    g_soltada.notify_all();
}

void contar_listados_desde_ahora()
{
    const std::lock_guard<std::mutex> l(g_cerrojo_colgada);
    g_listadas.clear();
}

int listados(const QString &ruta)
{
    const std::string buscada = QFile::encodeName(ruta).toStdString();
    const std::lock_guard<std::mutex> l(g_cerrojo_colgada);
    int n = 0;
    for (const std::string &r : g_listadas)
        n += r == buscada;
    return n;
}

bool se_copian_permisos()
{
    return true;
}

bool se_asientan_carpetas()
{
    return true;
}

void negar_permisos(bool negar)
{
    g_sin_chmod = negar;
}

void negar_nombrado_exclusivo(bool negar)
{
    g_sin_nombrado = negar;
}

void contar_asentados_desde_ahora()
{
    const std::lock_guard<std::mutex> l(g_cerrojo_asentados);
    g_asentados.clear();
}

bool asentado(const QString &ruta)
{
    struct stat st;
    // A path that can't be looked up, such as a deleted file's, counts as not flushed.
    if (::stat(QFile::encodeName(ruta).constData(), &st) != 0)
        return false;
    const std::lock_guard<std::mutex> l(g_cerrojo_asentados);
    for (const Asentado &a : g_asentados) {
        // A freed inode number can be used again, so the kind must match too: a flushed file
        // doesn't vouch for a folder that later got its number.
        if (a.disp == st.st_dev && a.inodo == st.st_ino && a.carpeta == S_ISDIR(st.st_mode))
            return true;
    }
    return false;
}
