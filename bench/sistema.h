#pragma once

// The benchmarks' own system calls, each named for what a benchmark does
// with it: clocks, the programs it starts and what it reads of them, its
// environment. Plain C++, so that a benchmark of no Qt links it too; the
// bodies are one file a system (sistema_posix.cpp: Linux's /proc), chosen
// in CMake.

#include <cstdint>
#include <string>
#include <vector>

// --- clocks -----------------------------------------------------------------

// One clock for every process of the machine, so a time taken by a parent
// before it starts a child compares with the child's.
int64_t ahora_ns();
// The CPU time this thread, or this whole process, has used.
int64_t cpu_hilo_ns();
int64_t cpu_proceso_ns();

// --- this process -----------------------------------------------------------

// The file this program runs from; empty when it cannot be known.
std::string este_programa();
// Sets the environment variable `nombre` (when `reemplazar`, or when unset).
void poner_variable(const char *nombre, const std::string &valor, bool reemplazar = true);
// A new folder of this user's in the system's temporary folder, its name
// starting with `prefijo`; empty when none could be made.
std::string carpeta_temporal(const char *prefijo);
// From now on a request to end this process (SIGTERM) ends it at once with
// code 0: what the application does right before its event loop starts is
// to take that request over, which the benchmark waits for.
void salir_al_pedir_fin();
// The machine's load average over 1, 5 and 15 minutes, as the system writes
// it; "?" when unknown.
std::string carga_media();

// --- other processes ---------------------------------------------------------

// A field of what the system says of the process `pid` (0: this one), in
// kB: VmRSS, RssAnon, RssFile, VmHWM. -1 when missing.
long memoria_kb(int64_t pid, const char *campo);

// Starts `programa` without arguments, its output and errors going nowhere;
// its process, or -1.
int64_t lanzar_en_silencio(const std::string &programa);
// Whether `pid` (started here) has ended, without waiting; it is then
// reaped.
bool ya_acabo(int64_t pid);
// Whether `pid` has taken the request to end (SIGTERM) over.
bool atiende_peticion_de_fin(int64_t pid);
// The CPU time the first thread of `pid` has used so far, in ms.
double cpu_ms(int64_t pid);
// How many shared libraries `pid` has mapped.
int bibliotecas(int64_t pid);
// Asks `pid` (started here) to end (SIGTERM) and waits for it.
void pedir_fin_y_esperar(int64_t pid);

// Runs `argumentos` (the program first) with its standard output read
// whole, and waits for it.
struct Ejecucion {
    bool bien = false;       // it exited with code 0
    int64_t lanzada_ns = 0;  // ahora_ns() right before it was started
    std::string salida;
};
Ejecucion ejecutar_leyendo_salida(const std::vector<std::string> &argumentos);
