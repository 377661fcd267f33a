// The engine as the window waits for it: while a first install runs, the
// searches and saves asked for wait, and go on once it is ready.

#include "ventana/zedozirazovevaz.h"

void ZedozIrazoVevaz::cuidar_motor(MantenimientoMotor::Opciones opciones)
{
    delete mantenimiento;
    mantenimiento = new MantenimientoMotor(std::move(opciones), this);
    connect(mantenimiento, &MantenimientoMotor::cambio, this, &ZedozIrazoVevaz::nota_del_motor);
    const auto seguir_aplazadas = [this] {
        // What waited runs now, on whatever engine there is.
        const QVector<std::function<void()>> pendientes = std::move(aplazadas);
        aplazadas.clear();
        nota_del_motor();
        for (const auto &seguir : pendientes)
            seguir();
    };
    connect(mantenimiento, &MantenimientoMotor::preparado, this, seguir_aplazadas);
    mantenimiento->empezar();
    // What waited for the one before waits no more, unless this one prepares too.
    if (!mantenimiento->preparando() && !aplazadas.isEmpty())
        seguir_aplazadas();
    nota_del_motor();
}

bool ZedozIrazoVevaz::aplazar(std::function<void()> seguir)
{
    if (!mantenimiento || !mantenimiento->preparando())
        return false;
    aplazadas.append(std::move(seguir));
    nota_del_motor();
    return true;
}
