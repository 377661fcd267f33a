// The benchmarks' own system calls on Linux (sistema.h): clock_gettime,
// posix_spawn, /proc.

#include "sistema.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Measures and drives processes through the kernel: clock calls give times, /proc files give what
// a process uses, and posix_spawn starts the programs under test. No state is kept between calls
// beyond what belongs to the process itself, its environment and its SIGTERM handler. Both
// launchers pass `environ` on, so a variable set with poner_variable reaches the programs started
// after it. A pid from lanzar_en_silencio can be polled with the /proc readers until ya_acabo or
// pedir_fin_y_esperar reaps it, while ejecutar_leyendo_salida starts, reads and reaps its child in
// one call.
extern char **environ;

namespace {

int64_t reloj_ns(clockid_t reloj)
{
    timespec ts{};
    ::clock_gettime(reloj, &ts);
    // The seconds are widened before multiplying, so the product is computed in 64 bits: 2 s and 5
    // ns give 2000000005.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string proc(int64_t pid, const char *que)
{
    return (pid == 0 ? std::string("/proc/self/") : "/proc/" + std::to_string(pid) + "/") + que;
}

// A "Name:   value" field of /proc/<pid>/status, or empty.
std::string campo_status(int64_t pid, const char *campo)
{
    std::ifstream f(proc(pid, "status"));
    // The colon makes the whole name match, so a field whose name merely begins with `campo` is
    // passed over.
    const std::string prefijo = std::string(campo) + ":";
    for (std::string linea; std::getline(f, linea);) {
        if (linea.compare(0, prefijo.size(), prefijo) == 0) {
            const size_t inicio = linea.find_first_not_of(" \t", prefijo.size());
            return inicio == std::string::npos ? std::string() : linea.substr(inicio);
        }
    }
    return {};
}

// _exit may be called from a signal handler, unlike exit; it runs no destructors or atexit
// functions.
void al_pedir_fin(int)
{
    ::_exit(0);
}

} // namespace

int64_t ahora_ns()
{
    return reloj_ns(CLOCK_MONOTONIC);
}

int64_t cpu_hilo_ns()
{
    return reloj_ns(CLOCK_THREAD_CPUTIME_ID);
}

int64_t cpu_proceso_ns()
{
    return reloj_ns(CLOCK_PROCESS_CPUTIME_ID);
}

std::string este_programa()
{
    char ruta[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", ruta, sizeof ruta - 1);
    return n <= 0 ? std::string() : std::string(ruta, size_t(n));
}

void poner_variable(const char *nombre, const std::string &valor, bool reemplazar)
{
    ::setenv(nombre, valor.c_str(), reemplazar ? 1 : 0);
}

std::string carpeta_temporal(const char *prefijo)
{
    // mkdtemp overwrites the six X's in place, which needs a writable buffer, and returns a
    // pointer into it.
    std::string plantilla = std::string("/tmp/") + prefijo + ".XXXXXX";
    const char *carpeta = ::mkdtemp(plantilla.data());
    return carpeta ? std::string(carpeta) : std::string();
}

void salir_al_pedir_fin()
{
    struct sigaction sa = {};
    sa.sa_handler = al_pedir_fin;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
}

std::string carga_media()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    if (!(f >> a >> b >> c))
        return "?";
    return a + " " + b + " " + c;
}

long memoria_kb(int64_t pid, const char *campo)
{
    const std::string valor = campo_status(pid, campo);
    // strtol stops at the unit, so "1234 kB" gives 1234.
    return valor.empty() ? -1 : std::strtol(valor.c_str(), nullptr, 10);
}

int64_t lanzar_en_silencio(const std::string &programa)
{
    std::string a0 = programa;
    char *argumentos[] = {a0.data(), nullptr};
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argumentos, environ);
    posix_spawn_file_actions_destroy(&acciones);
    // posix_spawn returns its error number directly, so errno is not consulted.
    return error == 0 ? pid : -1;
}

bool ya_acabo(int64_t pid)
{
    // WNOHANG makes waitpid return 0 while the child still runs. Once reaped, the pid is no longer
    // a child, so true comes only once.
    return ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid);
}

bool atiende_peticion_de_fin(int64_t pid)
{
    const std::string mascara = campo_status(pid, "SigCgt");
    // SigCgt is a hexadecimal mask with signal n at bit n-1: SIGTERM, 15, is bit 14, so a mask of
    // 4000 gives true.
    return !mascara.empty() && (std::strtoull(mascara.c_str(), nullptr, 16) >> (SIGTERM - 1)) & 1;
}

double cpu_ms(int64_t pid)
{
    // /proc/<pid>/schedstat: the first thread's, which does all of a start.
    std::ifstream f(proc(pid, "schedstat"));
    // Stays 0 when the file cannot be opened.
    double ns = 0;
    f >> ns;
    return ns / 1e6;
}

int bibliotecas(int64_t pid)
{
    std::ifstream f(proc(pid, "maps"));
    // One library is mapped in several segments, each with its own line; the set counts its path
    // once.
    std::set<std::string> rutas;
    for (std::string linea; std::getline(f, linea);) {
        const size_t barra = linea.find('/');
        if (barra != std::string::npos && linea.find(".so", barra) != std::string::npos)
            rutas.insert(linea.substr(barra));
    }
    return int(rutas.size());
}

void pedir_fin_y_esperar(int64_t pid)
{
    ::kill(pid_t(pid), SIGTERM);
    int estado = 0;
    // Only an interrupted wait is retried; any other failure ends the loop.
    while (::waitpid(pid_t(pid), &estado, 0) < 0 && errno == EINTR) {
    }
}

Ejecucion ejecutar_leyendo_salida(const std::vector<std::string> &argumentos)
{
    Ejecucion r;
    int tubo[2];
    // Close-on-exec keeps both pipe ends out of the new program; the dup2 copy on its standard
    // output lacks the flag and survives.
    if (argumentos.empty() || ::pipe2(tubo, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    // argv points into these strings, so `copia` must stay unchanged until the spawn.
    std::vector<std::string> copia = argumentos;
    std::vector<char *> argv;
    for (std::string &a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    r.lanzada_ns = ahora_ns();
    const int error = ::posix_spawn(&pid, copia.front().c_str(), &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    if (error != 0) {
        ::close(tubo[0]);
        return r;
    }
    char bloque[4096];
    // Reading comes before waiting, since a child blocked on a full pipe would never exit. End of
    // file can arrive only because the parent closed its own write end above.
    for (;;) {
        const ssize_t n = ::read(tubo[0], bloque, sizeof bloque);
        if (n > 0)
            r.salida.append(bloque, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(tubo[0]);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    r.bien = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    return r;
}
