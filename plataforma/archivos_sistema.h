#pragma once

// What each system's body (archivos_<system>.cpp) gives archivos.cpp, whose
// calls are the same on every system once these two are had. Private to
// this library.

#include "plataforma/archivos.h"

// Opens the existing `ruta` to read, a link followed, never waiting (a FIFO
// or a device in its place is opened, not waited on).
Resultado<ArchivoAbierto> abrir_para_leer_sin_esperar(const QString &ruta);
// Puts the file's position back at its start.
Resultado<> volver_al_principio(const ArchivoAbierto &archivo);
// The kind of failure an errno value is (archivos.cpp), for both bodies.
TipoFallo tipo_de_errno(int codigo);
