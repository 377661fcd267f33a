// vurez-ozeze-rud-guardia: stands between the application and one run of an
// engine program (yt-dlp, the cover's FFmpeg, a program the updater tries),
// so that whatever that run starts ends with the application however the
// application ends, a SIGKILL included. ArbolDeProcesos (procesos.h) starts
// each run through it on POSIX systems; elsewhere the system itself ties a
// run's tree to the application, and there is no guardian.
//
//   vurez-ozeze-rud-guardia PARENT PROGRAM [ARGUMENT...]
//
// PARENT is the process id of the application that starts it. The guardian
// runs PROGRAM (looked up on PATH as execvp does) as its one child, in its
// own process group (the application makes the guardian a group leader, and
// the child stays in that group), with the child's standard streams and
// environment as its own, and:
//  - is a child subreaper: whatever the child starts and leaves behind (the
//    FFmpeg of a yt-dlp that died) becomes the guardian's child, not init's;
//  - when the child ends, ends every process left under it, whatever group
//    each is in, and then ends as the child did: the same exit code, or
//    killed by the same signal;
//  - when the application dies (a parent-death signal, which the kernel
//    sends whatever ended the parent; it reaches the guardian only, as it
//    is not inherited past a fork), ends the child and everything under it,
//    then itself;
//  - when the application asks it to (kSenalAcabar: a run cancelled, past
//    its time or its output), ends the child and everything under it, a
//    process that left the run's group or session included, then itself,
//    killed as the application would have killed it: a kill of the group
//    would reach neither such a process nor, once the guardian is gone,
//    anything that would end it;
//  - leaves SIGINT, SIGTERM and SIGHUP to the child: a signal sent to the
//    run's group reaches the child itself, and the guardian takes no part.
// When PROGRAM cannot be run, it says why on standard error, on a line
// starting with kNoEjecutado (procesos_posix.cpp reads it), and exits with 127.
//
// Plain POSIX and Linux calls only: it starts within a millisecond and
// links nothing but the C library.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Keep in step with procesos_posix.cpp.
constexpr char kNoEjecutado[] = "vurez-guardia: no se pudo ejecutar";
constexpr int kSenalPadre = SIGUSR1;
constexpr int kSenalAcabar = SIGUSR2;

// The processes whose parent is this one, read from /proc (zombies too:
// they are reaped by the caller's wait). At most `cuantos`; how many found.
int hijos(pid_t *pids, int cuantos)
{
    char ruta[64];
    std::snprintf(ruta, sizeof ruta, "/proc/%d/task/%d/children", int(::getpid()), int(::getpid()));
    const int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char texto[8192];
        ssize_t n;
        size_t total = 0;
        while (total < sizeof texto - 1 && (n = ::read(fd, texto + total, sizeof texto - 1 - total)) > 0)
            total += size_t(n);
        ::close(fd);
        texto[total] = '\0';
        int hallados = 0;
        char *resto = texto;
        while (hallados < cuantos) {
            char *fin = nullptr;
            const long pid = std::strtol(resto, &fin, 10);
            if (fin == resto)
                break;
            pids[hallados++] = pid_t(pid);
            resto = fin;
        }
        return hallados;
    }
    // A kernel without that file: every process's parent, one by one.
    int hallados = 0;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *e = ::readdir(proc)) {
            if (hallados >= cuantos)
                break;
            char *fin = nullptr;
            const long pid = std::strtol(e->d_name, &fin, 10);
            if (pid <= 0 || *fin != '\0')
                continue;
            std::snprintf(ruta, sizeof ruta, "/proc/%ld/stat", pid);
            const int fd_stat = ::open(ruta, O_RDONLY | O_CLOEXEC);
            if (fd_stat < 0)
                continue;
            char stat[512];
            const ssize_t n = ::read(fd_stat, stat, sizeof stat - 1);
            ::close(fd_stat);
            if (n <= 0)
                continue;
            stat[n] = '\0';
            // After the command (which may hold anything): state, parent.
            const char *cierre = std::strrchr(stat, ')');
            char estado = 0;
            long padre = 0;
            if (cierre && std::sscanf(cierre + 1, " %c %ld", &estado, &padre) == 2 && padre == ::getpid())
                pids[hallados++] = pid_t(pid);
        }
        ::closedir(proc);
    }
    return hallados;
}

// Ends every process under this one: its children are killed, what they
// leave becomes its children (it is a subreaper) and is killed in turn,
// until none is left. Each child stays this process's until it is reaped,
// so no id reached here can belong to anyone else. `principal`, when it is
// reaped here, leaves its status in `*estado`.
void acabar_descendientes(pid_t principal, int *estado)
{
    for (;;) {
        pid_t pids[256];
        const int n = hijos(pids, 256);
        for (int i = 0; i < n; ++i)
            ::kill(pids[i], SIGKILL);
        int st = 0;
        const pid_t p = ::waitpid(-1, &st, 0);
        if (p < 0) {
            if (errno == EINTR)
                continue;
            return; // ECHILD: nothing is left
        }
        if (p == principal && estado)
            *estado = st;
    }
}

// Ends this process as the child ended.
[[noreturn]] void terminar_como(int estado)
{
    if (WIFSIGNALED(estado)) {
        const int senal = WTERMSIG(estado);
        // The same signal, without a core file of the guardian's own.
        const rlimit sin_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &sin_core);
        std::signal(senal, SIG_DFL);
        sigset_t una;
        sigemptyset(&una);
        sigaddset(&una, senal);
        ::sigprocmask(SIG_UNBLOCK, &una, nullptr);
        ::kill(::getpid(), senal);
        ::_exit(128 + senal);
    }
    ::_exit(WIFEXITED(estado) ? WEXITSTATUS(estado) : 1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "Uso: %s PADRE PROGRAMA [ARGUMENTO...]\n", argv[0]);
        return 2;
    }
    const pid_t padre = pid_t(std::atol(argv[1]));

    // Everything it waits for comes as a blocked signal, taken in turn.
    sigset_t esperadas;
    sigemptyset(&esperadas);
    for (int s : {SIGCHLD, kSenalPadre, kSenalAcabar, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&esperadas, s);
    sigset_t antes;
    ::sigprocmask(SIG_BLOCK, &esperadas, &antes);

    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, kSenalPadre);
    // The parent may have died before the signal was asked for.
    if (::getppid() != padre)
        return 1;

    // The child reports a failed exec through a pipe that closes on a
    // successful one.
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s %s: %s\n", kNoEjecutado, argv[2], std::strerror(errno));
        return 127;
    }
    const pid_t guardia = ::getpid();
    const pid_t hijo = ::fork();
    if (hijo < 0) {
        std::fprintf(stderr, "%s %s: %s\n", kNoEjecutado, argv[2], std::strerror(errno));
        return 127;
    }
    if (hijo == 0) {
        ::close(tubo[0]);
        ::sigprocmask(SIG_SETMASK, &antes, nullptr);
        // Should the guardian be killed, its child goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guardia)
            ::_exit(127);
        ::execvp(argv[2], argv + 2);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(tubo[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(tubo[1]);
    int error = 0;
    ssize_t leido;
    do
        leido = ::read(tubo[0], &error, sizeof error);
    while (leido < 0 && errno == EINTR);
    ::close(tubo[0]);
    if (leido == ssize_t(sizeof error)) {
        int st = 0;
        acabar_descendientes(hijo, &st);
        std::fprintf(stderr, "%s %s: %s\n", kNoEjecutado, argv[2], std::strerror(error));
        return 127;
    }

    int estado = 0;
    for (;;) {
        siginfo_t info;
        const int s = ::sigwaitinfo(&esperadas, &info);
        if (s < 0)
            continue;
        if (s == kSenalPadre) {
            // The application is gone: so is everything of this run.
            acabar_descendientes(hijo, nullptr);
            ::_exit(137);
        }
        if (s == kSenalAcabar && info.si_pid == padre) {
            // The application ends the run: all of it, then this process,
            // as its kill of the run would have ended it.
            acabar_descendientes(hijo, nullptr);
            terminar_como(SIGKILL); // the wait status of a process SIGKILL ended
        }
        if (s != SIGCHLD)
            continue; // the child got its own copy from the group
        // Reap what ended: an orphan of the child's, or the child itself.
        bool acabado = false;
        for (;;) {
            int st = 0;
            const pid_t p = ::waitpid(-1, &st, WNOHANG);
            if (p <= 0)
                break;
            if (p == hijo) {
                estado = st;
                acabado = true;
            }
        }
        if (acabado)
            break;
    }
    // Nothing it started outlives the run.
    acabar_descendientes(-1, nullptr);
    terminar_como(estado);
}
