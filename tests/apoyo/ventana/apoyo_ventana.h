#pragma once

// The window-level helpers shared by the window's tests, compiled once in
// vurez_apoyo_ventana (which links the window and the engine-level helpers
// of apoyo.h, included here too):
//   pagina_ventana.h  the window as a user sees it (its page), waiting for
//                     the engine's work
//   escritorio.h      a browser and a message filter that stand in for the
//                     desktop
//   xvfb.h            an X server of a test's own

#include "apoyo.h"
#include "escritorio.h"
#include "pagina_ventana.h"
#include "xvfb.h"
