#pragma once

// Helpers shared by the tests, one header a concern, compiled once in
// vurez_apoyo:
//   archivos.h        files: whole contents, programs, what a folder holds
//   ejecucion.h       a run of an engine program, waited for
//   guarda_entorno.h  PATH and the working directory while a test runs
//   pagina_ventana.h  the window as a user sees it (its page), waiting for
//                     the engine's work
//   escritorio.h      a browser and a message filter that stand in for the
//                     desktop
//   respuestas.h      the engine's answers as tests make them
//   ytdlp_falso.h     the stand-in yt-dlp and what its runs record
//   xvfb.h            an X server of a test's own

#include "archivos.h"
#include "ejecucion.h"
#include "escritorio.h"
#include "guarda_entorno.h"
#include "pagina_ventana.h"
#include "respuestas.h"
#include "xvfb.h"
#include "ytdlp_falso.h"
