/*
 * Runs an engine program to its end, gathering its lines through signals into one result.
 */
#include "ejecucion.h"

#include "archivos.h"
#include "motor/proceso.h"

#include <QDeadlineTimer>
#include <QString>
#include <QtTest>

Ejecucion ejecutar_motor(const ProgramaMotor &p, const QStringList &argumentos)
{
    Ejecucion r;
    ProcesoMotor proceso;
    bool fin = false;
    QObject::connect(&proceso, &ProcesoMotor::linea, [&r](const QByteArray &l) { r.salida += l + '\n'; });
    QObject::connect(&proceso, &ProcesoMotor::terminado, [&fin] { fin = true; });
    proceso.empezar(p, argumentos);
    const QDeadlineTimer plazo(30000);
    // qWait keeps the event loop turning so the signals can arrive; at 30 seconds fin stays false
    // and the run counts as failed.
    while (!fin && !plazo.hasExpired())
        QTest::qWait(5);
    r.correcto = fin && proceso.fin() == FinProceso::bien;
    return r;
}
