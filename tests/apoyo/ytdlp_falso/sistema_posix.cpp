// The stand-in's system calls on POSIX systems (sistema.h), and its entry
// point.

#include "sistema.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sistema {

// Carries out file, process and signal calls straight on POSIX, handing failures back as return
// values where the signature has room for one. Programs are started by fork and exec, and waits
// that a signal interrupts are taken up again. lanzar_programa() returns at once and leaves its
// child to esperar_hijos() or esperar_ultimo(), which share the last pid through `ultimo`;
// ejecutar_programa() and ejecutar_orden() wait for their own child by pid.
const char kSeparadorPath = ':';
const char kSeparadoresRuta[] = "/";
const char kSufijoPrograma[] = "";
const int kSalida = STDOUT_FILENO;
const int kError = STDERR_FILENO;

int abrir(const std::string &ruta, bool escribir)
{
    // O_CLOEXEC keeps these files out of the programs started later; the standard streams, not
    // opened here, still pass on.
    return escribir ? ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                    : ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
}
long leer(int fd, char *p, std::size_t n) { return long(::read(fd, p, n)); }
long escribir(int fd, const char *p, std::size_t n) { return long(::write(fd, p, n)); }
bool cerrar(int fd) { return ::close(fd) == 0; }
bool renombrar(const std::string &de, const std::string &a) { return ::rename(de.c_str(), a.c_str()) == 0; }
void borrar(const std::string &ruta) { ::unlink(ruta.c_str()); }
bool crear_carpeta(const std::string &ruta) { return ::mkdir(ruta.c_str(), 0755) == 0; }
bool existe(const std::string &ruta) { return ::access(ruta.c_str(), F_OK) == 0; }
bool es_carpeta(const std::string &ruta)
{
    struct stat st;
    return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool ejecutable(const std::string &ruta) { return ::access(ruta.c_str(), X_OK) == 0; }
Id mi_id() { return ::getpid(); }
Id mi_grupo() { return ::getpgrp(); }

void dormir_ms(long ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes the time left back
    // into `t`, so the loop sleeps only the rest.
    timespec t{time_t(ms / 1000), (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

namespace {
pid_t ultimo = -1;
} // namespace

// This program again (/proc/self/exe), with `todos` (the name it runs as
// first) as its arguments.
Id lanzar_programa(const std::vector<std::string> &nombres)
{
    // execv wants writable char pointers, so they point into this copy, which must outlive the
    // call.
    std::vector<std::string> todos = nombres;
    std::vector<char *> argv;
    for (std::string &s : todos)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    // A failed fork stores -1 here, which makes esperar_ultimo() return at once.
    ultimo = pid;
    return pid;
}

void esperar_hijos()
{
    // Ends when waitpid fails with ECHILD, no child being left.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

void esperar_ultimo()
{
    // `ultimo` keeps its value after the wait: a second call fails with ECHILD and returns.
    while (ultimo > 0 && ::waitpid(ultimo, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int ejecutar_programa(const std::vector<std::string> &todos)
{
    std::vector<std::string> copia = todos;
    std::vector<char *> argv;
    for (std::string &s : copia)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child killed by a signal gives 128 plus its number, as shells do: SIGKILL (9) gives 137.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

void ejecutar_orden(const std::string &orden)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", orden.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool senal(const std::string &nombre)
{
    // 0 is no signal's number, so it marks an unknown name.
    const int numero = nombre == "SEGV" ? SIGSEGV
            : nombre == "KILL"          ? SIGKILL
            : nombre == "TERM"          ? SIGTERM
            : nombre == "ABRT"          ? SIGABRT
            : nombre == "PIPE"          ? SIGPIPE
            : nombre == "INT"           ? SIGINT
                                        : 0;
    if (numero == 0)
        return false;
    ::signal(numero, SIG_DFL);
    ::kill(::getpid(), numero);
    return true;
}

void preparar_proceso()
{
    // A crash a test asks for leaves no core file behind.
    const rlimit sin_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &sin_core);
}

} // namespace sistema

int main(int argc, char **argv)
{
    return ejecutar_falso(std::vector<std::string>(argv, argv + argc));
}
