// The shared helpers' code that needs compiling once: the browser's
// stand-in (a QObject) and the X server of a test's own.

#include "apoyo.h"

#include <QDesktopServices>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every scheme a test may hand to the desktop.
QStringList esquemas()
{
    return {QStringLiteral("http"), QStringLiteral("https"),      QStringLiteral("file"),
            QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("data"),
            QStringLiteral("mailto")};
}

} // namespace

// Qt looks the slot up by name at run time, so renaming abrir would still compile but no address
// would arrive.
NavegadorFalso::NavegadorFalso()
{
    for (const QString &esquema : esquemas())
        QDesktopServices::setUrlHandler(esquema, this, "abrir");
}

NavegadorFalso::~NavegadorFalso()
{
    for (const QString &esquema : esquemas())
        QDesktopServices::unsetUrlHandler(esquema);
}

QByteArray arrancar_xvfb(pid_t *pid)
{
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        return {};
    // Taken before the fork: a parent that dies before prctl runs sends no death signal, so the
    // child compares getppid with this and exits.
    const pid_t padre = ::getpid();
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != padre)
            ::_exit(127);
        const int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, STDIN_FILENO);
        ::dup2(nulo, STDOUT_FILENO);
        ::dup2(nulo, STDERR_FILENO);
        // dup2 onto the same descriptor does nothing, so a write end that is already 3 needs its
        // close-on-exec flag cleared for Xvfb to inherit it.
        if (tubo[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(tubo[1], 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                 "1024x1024x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(tubo[1]);
    if (hijo < 0) {
        ::close(tubo[0]);
        return {};
    }
    QByteArray numero;
    for (;;) {
        pollfd p{tubo[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        char c;
        // The parent has closed its write end, so a child that dies early gives end of file here,
        // and the empty number is rejected below.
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
        return {};
    }
    *pid = hijo;
    return ':' + numero;
}

void parar_xvfb(pid_t *pid)
{
    // kill with 0 or -1 would signal a whole group or every process it may; the -1 set below makes
    // a second call harmless.
    if (*pid <= 0)
        return;
    ::kill(*pid, SIGTERM);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}
