// The termination watch of senales.h on Windows: the console's control
// events (Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown), which
// the system hands to a thread of its own, and for a program with windows,
// the session's end, which comes to its windows as messages.

#include "plataforma/senales.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>

#include <windows.h>

namespace {

QPointer<QObject> g_contexto;
std::function<void(int)> g_hacer;
std::atomic<bool> g_vigilando{false};
// Set once `hacer` has run for an event after which the system ends the
// process as soon as the handler returns.
HANDLE g_hecho = nullptr;

void pedir(int peticion, bool esperar)
{
    QObject *contexto = g_contexto.data();
    if (!contexto)
        return;
    if (esperar)
        ::ResetEvent(g_hecho);
    QMetaObject::invokeMethod(
            contexto,
            [peticion, esperar] {
                g_hacer(peticion);
                if (esperar)
                    ::SetEvent(g_hecho);
            },
            Qt::QueuedConnection);
    // A few seconds for the application to close what it has open.
    if (esperar)
        ::WaitForSingleObject(g_hecho, 5000);
}

BOOL WINAPI al_recibir_evento(DWORD evento)
{
    switch (evento) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        pedir(int(evento), false);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        pedir(int(evento), true);
        return TRUE;
    default:
        return FALSE;
    }
}

// The session's end as the windows hear it: the request once it is sure
// (WM_ENDSESSION), as the console's logoff event.
class FinDeSesion : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &tipo, void *mensaje, qintptr *) override
    {
        if (tipo != "windows_generic_MSG")
            return false;
        const MSG *m = static_cast<const MSG *>(mensaje);
        if (m->message == WM_ENDSESSION && m->wParam && !avisado) {
            avisado = true;
            // On the application's own thread already: at once, for the
            // process ends when the message has been answered.
            if (g_contexto)
                g_hacer(int(CTRL_LOGOFF_EVENT));
        }
        return false;
    }

private:
    bool avisado = false;
};

} // namespace

void vigilar_peticion_de_fin(QObject *contexto, std::function<void(int peticion)> hacer)
{
    if (g_vigilando.exchange(true))
        return;
    g_contexto = contexto;
    g_hacer = std::move(hacer);
    g_hecho = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(al_recibir_evento, TRUE);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        auto *filtro = new FinDeSesion;
        app->installNativeEventFilter(filtro);
        // It goes with the context, as the watch does.
        QObject::connect(contexto, &QObject::destroyed, app, [filtro, app] {
            app->removeNativeEventFilter(filtro);
            delete filtro;
        });
    }
}
