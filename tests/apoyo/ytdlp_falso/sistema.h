#pragma once

// The stand-in's system calls, each named for what a run does with it;
// the bodies are one file a system (sistema_posix.cpp, sistema_windows.cpp),
// chosen in CMake. Paths and arguments are UTF-8 everywhere. Each body also
// holds the program's entry point, which hands its arguments to
// ejecutar_falso().

#include <cstddef>
#include <string>
#include <vector>

// The stand-in itself (main.cpp): a run with these arguments, the name it
// was started under first; what it returns is the exit code.
int ejecutar_falso(const std::vector<std::string> &argv);

namespace sistema {

using Id = long long; // a process, or a process group

extern const char kSeparadorPath;     // between PATH's folders
extern const char kSeparadoresRuta[]; // what ends a folder in a path
extern const char kSufijoPrograma[];  // of a program's file ("" or ".exe")
extern const int kSalida;             // standard output, as abrir() gives
extern const int kError;              // standard error

// Opens a file to read, or to write (made, or emptied); -1 on failure.
int abrir(const std::string &ruta, bool escribir);
long leer(int fd, char *p, std::size_t n);
long escribir(int fd, const char *p, std::size_t n);
// False when the close reports a write the system had kept back.
bool cerrar(int fd);
// As POSIX's rename: an existing target is replaced.
bool renombrar(const std::string &de, const std::string &a);
void borrar(const std::string &ruta);
bool crear_carpeta(const std::string &ruta);
bool existe(const std::string &ruta);
bool es_carpeta(const std::string &ruta);
bool ejecutable(const std::string &ruta);

Id mi_id();
// The process group this run is in (its own id where there are none).
Id mi_grupo();
void dormir_ms(long ms);

// This program again, with `todos` (the name it runs as first) as its
// arguments, as a child; -1 when it could not start.
Id lanzar_programa(const std::vector<std::string> &todos);
// Waits for every child started, or for the last one.
void esperar_hijos();
void esperar_ultimo();
// Runs another program, `todos` its path (or a name looked up on PATH, with
// the system's suffix) and arguments, and waits for it: its exit code, or
// -1 when it could not start.
int ejecutar_programa(const std::vector<std::string> &todos);
// Runs `orden` with the system's shell and waits for it.
void ejecutar_orden(const std::string &orden);
// Ends this run as the signal named (SEGV, KILL, TERM, ABRT, PIPE, INT)
// would; false when the name is not known here.
bool senal(const std::string &nombre);
// First thing in a run: what a crash it asks for must not leave behind (a
// core file, a dialog), and its streams as bytes.
void preparar_proceso();

} // namespace sistema
