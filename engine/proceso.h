#pragma once

#include "engine/motor_propio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Child processes of the engine. Each runs in a process group of its own, so
// that it and whatever it starts (ffmpeg) can be ended together when the
// application closes; the kernel also ends it should the thread that started
// it go away first.

struct ResultadoProceso {
    bool correcto = false;  // started, ended normally with exit code 0
    bool excedido = false;  // printed more than allowed and was ended
    QByteArray salida;      // standard output, when it was kept
};

// Runs the yt-dlp `motor` with `argumentos` (no shell) and waits for it to
// end.
// Standard input and error go to the null device. With `limite_salida` >= 0
// standard output is collected up to that many bytes, beyond which the
// process is ended and the run fails; with a negative limit it is discarded.
ResultadoProceso ejecutar_programa(const ProgramaMotor &motor, const QStringList &argumentos,
                                   qsizetype limite_salida);

// Ends every engine process still running, with everything it started.
// Called once the event loop has ended.
void terminar_procesos_hijos();

// The folder named ffmpeg next to the executable, when there is one; empty
// otherwise.
QString carpeta_ffmpeg_propia();
