#pragma once

// An engine that stands in for yt-dlp in window tests. It records what it
// is asked and answers from functions the test sets, through the event loop
// like the real one; a test may hold its operations to decide when they
// end, after handing over the first few entries of a search at once.

#include "motor/motor.h"

#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct EstadoMotorFalso {
    int instancias = 0;    // operations made so far
    int vivas = 0;         // operations not yet destroyed
    QStringList busquedas; // search strings received, in order
    QStringList descargas; // addresses received, in order
    QStringList bases;     // temporary base names received, in order

    // The answer to a search: its entries, or nothing for a search that
    // fails at once. By default an empty list.
    std::function<std::optional<QVector<EntradaResultado>>(const QString &)> responder;
    // A search fails after handing over this many entries (when >= 0).
    int fallar_tras = -1;
    // Result of a download; by default it writes a small base + ".mp3".
    std::function<bool(const QString &url, const QString &base)> bajar;

    // While held, operations wait for soltar(); a search hands over its
    // first `adelanto` entries before it waits.
    void retener(int adelanto_ = 0)
    {
        retenido = true;
        adelanto = adelanto_;
    }
    void soltar()
    {
        retenido = false;
        const auto pendientes = std::move(retenidas);
        retenidas.clear();
        for (const auto &[dueno, seguir] : pendientes) {
            if (dueno)
                QTimer::singleShot(0, dueno, seguir);
        }
    }
    // Operations held right now.
    int esperando() const
    {
        int n = 0;
        for (const auto &r : retenidas)
            n += !r.first.isNull();
        return n;
    }
    QStringList busquedas_recibidas() const { return busquedas; }
    QStringList descargas_recibidas() const { return descargas; }

    // Runs `seguir` on the event loop: now, or once released.
    void mas_tarde(QObject *dueno, std::function<void()> seguir)
    {
        if (retenido)
            retenidas.append({QPointer<QObject>(dueno), std::move(seguir)});
        else
            QTimer::singleShot(0, dueno, std::move(seguir));
    }

    bool retenido = false;
    int adelanto = 0;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> retenidas;
};

class BusquedaFalsa final : public OperacionBusqueda
{
public:
    BusquedaFalsa(std::shared_ptr<EstadoMotorFalso> estado, QString cadena, QObject *dueno)
        : OperacionBusqueda(dueno), e(std::move(estado)), cadena(std::move(cadena))
    {
        ++e->instancias;
        ++e->vivas;
    }
    ~BusquedaFalsa() override { --e->vivas; }

    void empezar() override
    {
        e->busquedas << cadena;
        const auto respuesta = e->responder ? e->responder(cadena)
                                            : std::optional<QVector<EntradaResultado>>(QVector<EntradaResultado>{});
        const int adelanto = e->retenido ? e->adelanto : 0;
        QTimer::singleShot(0, this, [this, respuesta, adelanto] {
            const int de_una = respuesta ? int(qMin<qsizetype>(adelanto, respuesta->size())) : 0;
            if (entregar(respuesta, 0, de_una))
                e->mas_tarde(this, [this, respuesta, de_una] {
                    if (entregar(respuesta, de_una, respuesta ? int(respuesta->size()) : 0))
                        emit terminada(bool(respuesta), respuesta ? QString() : QStringLiteral("falso: sin respuesta"));
                });
        });
    }

private:
    // Hands over entries [desde, hasta); false once the search has failed.
    bool entregar(const std::optional<QVector<EntradaResultado>> &respuesta, int desde, int hasta)
    {
        for (int i = desde; i < hasta; ++i) {
            if (e->fallar_tras >= 0 && i >= e->fallar_tras) {
                emit terminada(false, QStringLiteral("falso: se cortó"));
                return false;
            }
            emit entrada(respuesta->at(i));
        }
        return true;
    }

    std::shared_ptr<EstadoMotorFalso> e;
    const QString cadena;
};

class DescargaFalsa final : public OperacionDescarga
{
public:
    DescargaFalsa(std::shared_ptr<EstadoMotorFalso> estado, QString url, QString base, QObject *dueno)
        : OperacionDescarga(dueno), e(std::move(estado)), url(std::move(url)), base(std::move(base))
    {
        ++e->instancias;
        ++e->vivas;
    }
    ~DescargaFalsa() override { --e->vivas; }

    void empezar() override
    {
        e->descargas << url;
        e->bases << base;
        e->mas_tarde(this, [this] {
            bool bien;
            if (e->bajar) {
                bien = e->bajar(url, base);
            } else {
                QFile f(base + QStringLiteral(".mp3"));
                bien = f.open(QIODevice::WriteOnly) && f.write("ID3 falso") > 0;
            }
            emit terminada(bien, bien ? QString() : QStringLiteral("falso: la descarga falló"));
        });
    }

private:
    std::shared_ptr<EstadoMotorFalso> e;
    const QString url;
    const QString base;
};

class MotorFalso final : public Motor
{
public:
    explicit MotorFalso(std::shared_ptr<EstadoMotorFalso> estado) : e(std::move(estado)) {}
    OperacionBusqueda *buscar(const QString &cadena, QObject *dueno) override
    {
        return new BusquedaFalsa(e, cadena, dueno);
    }
    OperacionDescarga *descargar(const QString &url, const QString &base, QObject *dueno) override
    {
        return new DescargaFalsa(e, url, base, dueno);
    }

private:
    std::shared_ptr<EstadoMotorFalso> e;
};

inline std::shared_ptr<Motor> motor_falso(std::shared_ptr<EstadoMotorFalso> estado)
{
    return std::make_shared<MotorFalso>(std::move(estado));
}
