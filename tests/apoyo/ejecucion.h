#pragma once

// A run of an engine program through the engine's own process layer,
// waited for to its end.

#include "motor/motor_propio.h"

#include <QByteArray>
#include <QStringList>

struct Ejecucion {
    bool correcto = false; // it ended well within half a minute
    QByteArray salida;     // its standard output, a line break after each line
};

Ejecucion ejecutar_motor(const ProgramaMotor &p, const QStringList &argumentos);

