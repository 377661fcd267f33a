#include "app/segundo_plano.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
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
// Where the wake-ups go: an object on the UI thread (see Buzon). Guarded by
// g_mutex, so it cannot go away while a background thread posts to it.
QObject *g_buzon = nullptr;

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

// Wakes the UI thread: every event it receives, on the UI thread, drains the
// queue. It reads nothing of the event. A wake-up that carried anything built
// on the background thread (a posted functor, say) would be handed over by
// Qt's own locking alone, which thread checkers cannot see.
class Buzon final : public QObject
{
public:
    explicit Buzon(QObject *app) : QObject(app) {}
    ~Buzon() override
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_buzon == this)
            g_buzon = nullptr;
    }

protected:
    bool event(QEvent *e) override
    {
        vaciar_cola();
        return QObject::event(e);
    }
};

// Makes the wake-up object when there is none yet: on the UI thread only, as
// a child of the application object, so it goes with it.
void preparar_buzon()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_buzon)
            return;
    }
    auto *nuevo = new Buzon(app);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_buzon = nuevo;
}

} // namespace

void lanzar_en_segundo_plano(std::function<void()> trabajo)
{
    // Made here, on the UI thread, before the thread can post.
    preparar_buzon();
    g_hilos.fetch_add(1);
    std::thread([trabajo = std::move(trabajo)]() mutable {
        trabajo();
        trabajo = nullptr;
        g_hilos.fetch_sub(1);
    }).detach();
}

void publicar_en_ui(std::function<void()> efecto)
{
    preparar_buzon();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_buzon)
        return;
    g_cola.push_back(std::move(efecto));
    QCoreApplication::postEvent(g_buzon, new QEvent(QEvent::User));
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
