#pragma once

#include <functional>

// Background work and its way back to the UI thread.
//
// Background threads are detached: they are never joined or cancelled and do
// not keep the process alive. They touch no widget; every effect is handed to
// the UI thread with publicar_en_ui.

// Runs `trabajo` on a new background thread and returns at once.
void lanzar_en_segundo_plano(std::function<void()> trabajo);

// Queues `efecto` to run on the UI thread, in the order of the calls.
// Dropped when there is no application object.
void publicar_en_ui(std::function<void()> efecto);

// Background threads that have not finished yet.
int hilos_en_curso();

// Runs the event loop until no background thread is left and their effects
// have been applied, or `ms` milliseconds have passed. True when none is left.
bool esperar_segundo_plano(int ms);
