#include "app/segundo_plano.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::atomic<int> g_hilos{0};

// The hand-over queue. Effects travel through it, under a plain mutex, rather
// than inside the posted event itself, so the hand-over is visible to thread
// checkers too.
std::mutex g_mutex;
std::deque<std::function<void()>> g_cola;

void vaciar_cola()
{
    for (;;) {
        std::function<void()> efecto;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_cola.empty())
                return;
            efecto = std::move(g_cola.front());
            g_cola.pop_front();
        }
        efecto();
    }
}

} // namespace

void lanzar_en_segundo_plano(std::function<void()> trabajo)
{
    g_hilos.fetch_add(1);
    std::thread([trabajo = std::move(trabajo)]() mutable {
        trabajo();
        trabajo = nullptr;
        g_hilos.fetch_sub(1);
    }).detach();
}

void publicar_en_ui(std::function<void()> efecto)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_cola.push_back(std::move(efecto));
    }
    QMetaObject::invokeMethod(app, &vaciar_cola, Qt::QueuedConnection);
}

int hilos_en_curso()
{
    return g_hilos.load();
}

bool esperar_segundo_plano(int ms)
{
    const QDeadlineTimer plazo(ms);
    for (;;) {
        const bool libres = g_hilos.load() == 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        vaciar_cola();
        if (libres)
            return true;
        if (plazo.hasExpired())
            return false;
        QThread::msleep(2);
    }
}
