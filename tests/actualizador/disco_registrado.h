#pragma once

// The updater's flushes and renames as test_actualizador reads them back:
// the POSIX body (disco_registrado_posix.cpp) defines the C library's fsync() and
// rename() in the test program itself, each doing what the library does and
// recorded while a test records them, so the order in which a new version
// reaches the disk can be read back.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

struct Suceso {
    bool renombrado = false; // a rename (to `destino`); else a flush of a file
    QByteArray destino;
    // The file flushed, as archivos.h's DatosArchivo names it.
    quint64 dispositivo = 0;
    quint64 identidad = 0;
};

// Whether this system's body records them: POSIX's does; on Windows the
// program cannot stand in for the system's calls, and nothing is recorded.
bool se_registran_sucesos();
// Starts recording (forgetting what was recorded), or stops.
void grabar_sucesos(bool grabar);
// What was recorded, in order.
std::vector<Suceso> sucesos_grabados();
