#pragma once

class QApplication;

// Process start-up, in this order: standard streams, FFmpeg, the window, the
// event loop.

// Points a missing standard output or standard error at the null device;
// streams that exist are left alone.
void preparar_flujos_estandar();

// Puts the folder named ffmpeg next to the executable, when there is one, at
// the front of PATH, so the MP3 conversion finds the tools shipped with the
// application before the system's.
void preparar_ffmpeg();

// The look of the application: a dark scheme, whatever the desktop's.
void aplicar_tema(QApplication &app);

// Builds the main window, runs the event loop until it is closed, then ends
// every engine process still running and the process itself; background work
// still under way is abandoned. Never returns.
[[noreturn]] void ejecutar(QApplication &app);
