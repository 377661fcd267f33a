// An X server of a test's own.

#include "xvfb.h"

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

QByteArray arrancar_xvfb(pid_t *pid, QByteArray *errores)
{
    // What the server writes to its standard error lands in a file of no
    // name, read back when it does not start.
    QByteArray ruta = qgetenv("TMPDIR");
    ruta = (ruta.isEmpty() ? QByteArray("/tmp") : ruta) + "/vurez-xvfb.XXXXXX";
    const int salida_error = ::mkostemp(ruta.data(), O_CLOEXEC);
    if (salida_error >= 0)
        ::unlink(ruta.constData());
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        ::close(salida_error);
        return {};
    }
    const pid_t padre = ::getpid();
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != padre)
            ::_exit(127);
        const int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, STDIN_FILENO);
        ::dup2(nulo, STDOUT_FILENO);
        ::dup2(salida_error >= 0 ? salida_error : nulo, STDERR_FILENO);
        if (tubo[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(tubo[1], 3);
        // -noreset: without it the server resets whenever its last client
        // goes, and a reset drops every connection then being made. A test
        // that looks for a window with short-lived clients (xdotool) while
        // the application is still connecting would see the application
        // end at once ("could not connect to display"), and the server
        // compile its keymap again after every look.
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                 "1024x1024x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(tubo[1]);
    const auto leer_errores = [&] {
        if (errores && salida_error >= 0) {
            char trozo[4096];
            ssize_t n;
            ::lseek(salida_error, 0, SEEK_SET);
            while ((n = ::read(salida_error, trozo, sizeof trozo)) > 0)
                errores->append(trozo, n);
        }
        ::close(salida_error);
    };
    if (hijo < 0) {
        ::close(tubo[0]);
        leer_errores();
        return {};
    }
    QByteArray numero;
    for (;;) {
        pollfd p{tubo[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        char c;
        if (::read(tubo[0], &c, 1) != 1 || c == '\n')
            break;
        numero += c;
    }
    ::close(tubo[0]);
    bool es_numero = false;
    numero.toInt(&es_numero);
    if (!es_numero) {
        ::kill(hijo, SIGKILL);
        ::waitpid(hijo, nullptr, 0);
        leer_errores();
        return {};
    }
    ::close(salida_error);
    *pid = hijo;
    return ':' + numero;
}

void parar_xvfb(pid_t *pid)
{
    if (*pid <= 0)
        return;
    ::kill(*pid, SIGTERM);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}
