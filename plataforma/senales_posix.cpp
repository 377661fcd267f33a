// The termination watch of senales.h on POSIX systems: signals, and the
// self-pipe (a socket pair) that brings them to the event loop.

#include "plataforma/senales.h"

#include <QObject>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_tubo[2] = {-1, -1};

void al_recibir_senal(int senal)
{
    const char c = char(senal);
    [[maybe_unused]] const ssize_t n = ::write(g_tubo[1], &c, 1);
}

} // namespace

void vigilar_peticion_de_fin(QObject *contexto, std::function<void(int peticion)> hacer)
{
    if (g_tubo[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_tubo) != 0)
        return;
    auto *aviso = new QSocketNotifier(g_tubo[0], QSocketNotifier::Read, contexto);
    QObject::connect(aviso, &QSocketNotifier::activated, contexto, [hacer = std::move(hacer)] {
        char c;
        if (::read(g_tubo[0], &c, 1) == 1)
            hacer(c);
    });
    struct sigaction sa = {};
    sa.sa_handler = al_recibir_senal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int senal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(senal, &sa, nullptr);
}
