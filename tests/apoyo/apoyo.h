#pragma once

// The engine-level helpers shared by the tests, one header a concern,
// compiled once in vurez_apoyo_motor (Qt Core, Network and Test, the
// engine's libraries, no widget):
//   archivos.h        files: whole contents, programs, what a folder holds
//   ejecucion.h       a run of an engine program, waited for
//   guarda_entorno.h  PATH and the working directory while a test runs
//   respuestas.h      the engine's answers as tests make them
//   ytdlp_falso.h     the stand-in yt-dlp and what its runs record
// and, header only, servidor_local.h: a local HTTP server.
// The window's helpers are in ventana/ (ventana/apoyo_ventana.h).

#include "archivos.h"
#include "ejecucion.h"
#include "guarda_entorno.h"
#include "respuestas.h"
#include "ytdlp_falso.h"
