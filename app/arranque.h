#pragma once

#include <optional>

class QApplication;

// Process start-up, in this order: standard streams, FFmpeg, the window, the
// event loop.

// Points a missing standard output or standard error at the null device;
// streams that exist are left alone. For a console command (below), at the
// console it was typed in, when there is one: on Windows the app is a
// window program, which has none of its own.
void preparar_flujos_estandar(int argc, char *argv[]);

// The console commands, handled without a window:
//   --actualizar-motor  fetches or updates the application's own engine and
//                       says what it does; exit code 0 when a working current
//                       engine is in place, 1 when something failed, 2 when
//                       another instance is updating it. The updater program
//                       (motor/programa_actualizador.h) does the work: its
//                       console lines and exit code are passed through;
//   --motor-anterior    goes back to the version of the own engine before
//                       the current one, through the same program, and
//                       says so the same way (exit code 0 when it went back);
//   --version           the application's version and which yt-dlp and Deno
//                       it would use, with their places and the versions
//                       they answer themselves.
// Nothing for any other command line: the application starts as usual.
std::optional<int> orden_de_consola(int argc, char *argv[]);
// Whether the command line is one of those.
bool es_orden_de_consola(int argc, char *argv[]);

// Puts the folder named ffmpeg next to the executable, when there is one, at
// the front of PATH, so the MP3 conversion finds the tools shipped with the
// application before the system's; and the executable's own folder at its
// end when ffmpeg or yt-dlp lie there (a Windows install). Every entry
// reaches the programs the app runs as it was written, in whatever script
// (a user's own Deno under C:\Users\Ελένη\.deno\bin).
void preparar_ffmpeg();

// Builds the main window and runs the event loop until it is closed; the
// window then goes, ending every engine process still running. Returns the
// event loop's exit code.
int ejecutar(QApplication &app);
