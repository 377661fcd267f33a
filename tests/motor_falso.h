#pragma once

// An engine that stands in for yt-dlp in window tests: it records what it is
// asked, answers from a function the test sets, and can be held so that a
// test controls when an operation ends.

#include "engine/motor.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct EstadoMotorFalso {
    std::mutex m;
    std::condition_variable cv;
    bool retenido = false;  // operations wait while true
    int en_espera = 0;      // operations waiting right now
    int instancias = 0;     // engine instances made so far
    int vivas = 0;          // engine instances not yet released
    QStringList busquedas;  // search strings received, in order
    QStringList descargas;  // addresses received, in order
    QStringList bases;      // temporary base names received, in order

    // Answer of a search; by default an empty list.
    std::function<std::optional<QVector<EntradaResultado>>(const QString &)> responder;
    // Result of a download; by default it writes a small base + ".mp3".
    std::function<bool(const QString &url, const QString &base)> bajar;

    void retener()
    {
        std::lock_guard<std::mutex> lock(m);
        retenido = true;
    }
    void soltar()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            retenido = false;
        }
        cv.notify_all();
    }
    int esperando()
    {
        std::lock_guard<std::mutex> lock(m);
        return en_espera;
    }
    QStringList busquedas_recibidas()
    {
        std::lock_guard<std::mutex> lock(m);
        return busquedas;
    }
    QStringList descargas_recibidas()
    {
        std::lock_guard<std::mutex> lock(m);
        return descargas;
    }
};

class MotorFalso final : public Motor
{
public:
    explicit MotorFalso(std::shared_ptr<EstadoMotorFalso> estado) : e(std::move(estado))
    {
        std::lock_guard<std::mutex> lock(e->m);
        ++e->instancias;
        ++e->vivas;
    }
    ~MotorFalso() override
    {
        std::lock_guard<std::mutex> lock(e->m);
        --e->vivas;
    }

    std::optional<QVector<EntradaResultado>> buscar(const QString &busqueda) override
    {
        std::function<std::optional<QVector<EntradaResultado>>(const QString &)> responder;
        {
            std::unique_lock<std::mutex> lock(e->m);
            e->busquedas << busqueda;
            esperar(lock);
            responder = e->responder;
        }
        return responder ? responder(busqueda) : QVector<EntradaResultado>{};
    }

    bool descargar(const QString &url, const QString &base) override
    {
        std::function<bool(const QString &, const QString &)> bajar;
        {
            std::unique_lock<std::mutex> lock(e->m);
            e->descargas << url;
            e->bases << base;
            esperar(lock);
            bajar = e->bajar;
        }
        if (bajar)
            return bajar(url, base);
        QFile f(base + QStringLiteral(".mp3"));
        return f.open(QIODevice::WriteOnly) && f.write("ID3 falso") > 0;
    }

private:
    void esperar(std::unique_lock<std::mutex> &lock)
    {
        ++e->en_espera;
        e->cv.wait(lock, [this] { return !e->retenido; });
        --e->en_espera;
    }

    std::shared_ptr<EstadoMotorFalso> e;
};

inline FabricaMotor fabrica_falsa(std::shared_ptr<EstadoMotorFalso> estado)
{
    return [estado] { return std::make_unique<MotorFalso>(estado); };
}
