#include "app/arranque.h"

#include "app/estilo.h"
#include "app/zedozirazovevaz.h"
#include "engine/proceso.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void al_dispositivo_nulo(int fd)
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return;
    const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo < 0)
        return;
    if (nulo != fd) {
        ::dup2(nulo, fd); // dup2 clears close-on-exec on the copy
        ::close(nulo);
    } else {
        ::fcntl(fd, F_SETFD, 0);
    }
}

int g_senales[2] = {-1, -1};

void al_recibir_senal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_senales[1], &c, 1);
}

// A request to end (logout, kill, Ctrl+C in a terminal) closes the window,
// which ends the application the ordinary way.
void cerrar_ante_senales(ZedozIrazoVevaz &ventana)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_senales) != 0)
        return;
    auto *aviso = new QSocketNotifier(g_senales[0], QSocketNotifier::Read, &ventana);
    QObject::connect(aviso, &QSocketNotifier::activated, &ventana, [&ventana, aviso] {
        aviso->setEnabled(false);
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_senales[0], &c, 1);
        ventana.close();
    });
    struct sigaction sa = {};
    sa.sa_handler = al_recibir_senal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int senal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(senal, &sa, nullptr);
}

} // namespace

void preparar_flujos_estandar()
{
    al_dispositivo_nulo(STDOUT_FILENO);
    al_dispositivo_nulo(STDERR_FILENO);
}

void preparar_ffmpeg()
{
    const QString carpeta = carpeta_ffmpeg_propia();
    if (carpeta.isEmpty())
        return;
    QByteArray path = QFile::encodeName(QDir::toNativeSeparators(carpeta));
    const QByteArray actual = qgetenv("PATH");
    if (!actual.isEmpty())
        path += ':' + actual;
    qputenv("PATH", path);
}

void aplicar_tema(QApplication &app)
{
    // Once per application: main() calls it first, and the window calls it
    // again so that it looks the same wherever it is built (tests build it
    // alone).
    if (!instalar_estilo())
        return;
    QPalette p;
    const QColor fondo(0x0A, 0x0A, 0x0A);
    const QColor texto(0xDC, 0xDC, 0xDC);
    p.setColor(QPalette::Window, fondo);
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Button, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::ButtonText, texto);
    p.setColor(QPalette::ToolTipBase, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::ToolTipText, texto);
    p.setColor(QPalette::Highlight, QColor(0x2E, 0xCC, 0x71));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
    app.setPalette(p);
}

void ejecutar(QApplication &app)
{
    int codigo = 0;
    {
        auto *ventana = new ZedozIrazoVevaz(fabrica_ytdlp());
        // Open choosers must not keep the application running.
        QObject::connect(ventana, &ZedozIrazoVevaz::cerrada, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        cerrar_ante_senales(*ventana);
        ventana->show();
        codigo = app.exec();
        // The window and its threads are deliberately not torn down: the
        // process ends right here.
    }
    terminar_procesos_hijos();
    std::fflush(nullptr);
    std::_Exit(codigo);
}
