#pragma once

// The system's process calls, behind what they are for: finding a program the
// application brings with it, running a program as one tree that ends as a
// whole (and with the application, however the application ends), and the
// standard streams of a process started without them. The rest of the code
// starts programs through QProcess and these, never through the system.
//
// Bodies: procesos.cpp (the same everywhere, through Qt), procesos_posix.cpp.
// A body for another system keeps every contract below as written; where it
// says "POSIX" or "Windows", that is how each body keeps it.

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

// A program the application brings with it (the guardian, the updater, the
// tagging program): the one the environment variable `variable` names, when
// given and set (the tests' and benchmarks' builds), and then that one or
// none; else the one beside the running executable (a build folder), else
// the one in the installed layout's libexec folder
// (<prefix>/bin/vurez-ozeze-rud beside
// <prefix>/libexec/vurez-ozeze-rud/NAME). `nombre` is the program's name
// without the system's suffix for programs: where the system has one
// (Windows' .exe), the file found carries it, and so may the variable's
// value. An absolute, clean path; empty when there is none.
QString programa_de_la_app(const char *nombre, const char *variable = nullptr);
// The same, for the executable `nombre` in `carpeta` or its libexec folder
// (tests).
QString programa_en(const QString &carpeta, const char *nombre);

// The guardian's program (guardia_posix.cpp), where a system's body runs
// each tree through one (POSIX: ArbolDeProcesos below): VUREZ_GUARDIA names
// it when set (the tests' build), else it is found as programa_de_la_app
// finds the app's programs. Its processes name it in their command line.
inline constexpr char kProgramaGuardia[] = "vurez-ozeze-rud-guardia";

// Points a standard output or standard error this process was started
// without (its descriptor closed: some launchers do that) at the null
// device, so that what is written there goes nowhere rather than into the
// first file the process opens. Streams that exist are left alone. Call it
// first thing in main(), before anything opens a file.
// With Consola::del_padre (a command typed in a terminal: --version), a
// missing stream goes to the console of the program that started this one
// instead, when it has one, so that the answer is read where it was asked.
// Windows: the app's programs are window programs (the GUI subsystem), so
// that no console opens beside the window, and such a program has no
// console and no standard handles unless it is given them (a pipe, a
// file). The body attaches to the parent's console (AttachConsole) for
// Consola::del_padre and points the C runtime's missing stdout and stderr
// at it, with the console's output code page set to UTF-8 (the app's
// programs write UTF-8) until this program ends; else at NUL.
// POSIX: a program started from a terminal has its streams already.
enum class Consola { ninguna, del_padre };
void completar_flujos_estandar(Consola consola = Consola::ninguna);

// Sets the environment variable `nombre` (ASCII) of this process, which
// every program it starts inherits, to `valor` as it stands: a path under
// a user folder named in any script reaches the program whole.
// Windows: in the wide environment (the process's block and the C
// runtime's), never through the 8-bit code page, whose "?" for every letter
// it lacks (C:\Users\Ελένη) would break the path. POSIX: as the file
// names' bytes.
void poner_variable_de_entorno(const char *nombre, const QString &valor);

// One run of a program as a tree: the program and everything it starts,
// and everything those start, ended together, at once, by terminar(), and
// ended by the system when the application dies, however it dies (a crash,
// a SIGKILL, the task manager): nothing of a run ever outlives the
// application.
//
//     ArbolDeProcesos arbol;
//     arbol.preparar(proceso, programa, argumentos);   // instead of setProgram
//     connect(&proceso, &QProcess::started, [&] { arbol.empezado(); });
//     proceso.start();
//     ...
//     arbol.terminar();                 // cancel: the whole tree, now
//     ...                               // QProcess::finished
//     if (arbol.no_empezo(errores)) ... // the program never ran
//     arbol.cerrar();                   // what it left goes; the tree is let go
//
// The QProcess is driven as any other (its signals, its environment, its
// standard streams); only its program and arguments are set here.
//
// POSIX: the run goes through the guardian (guardia_posix.cpp, the program
// vurez-ozeze-rud-guardia), which the child side of the fork makes the
// leader of a process group of its own and gives a parent-death signal;
// the guardian runs the program as its one child, reaps what the program
// leaves (a subreaper) and ends it all when the application dies. Ending
// the tree is asking the guardian to (SIGUSR2), which ends it all, a
// process that left the run's group or session included, and then itself
// as a SIGKILL would; a guardian that has not ended within a few seconds
// gets a SIGKILL to the group, and cerrar() waits for it that long. Without
// a guardian (a build that lacks it) the program runs in its own group,
// with a parent-death signal of its own, and ending the tree is a SIGKILL
// to the group: what it starts and leaves behind then only ends with
// terminar().
// Windows: a Job Object per run, with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE,
// whose one handle this object holds (not inheritable): the application's
// death closes it, and the system ends every process in it. The program is
// put in the job before it runs (the job in its creation's attribute list,
// PROC_THREAD_ATTRIBUTE_JOB_LIST, through QProcess's
// setCreateProcessArgumentsModifier) or, failing that, at empezado().
// Ending the tree is TerminateJobObject. No guardian. A console program
// runs without a window (CREATE_NO_WINDOW) unless the application has a
// console to share (a command typed in one): no window opens beside the
// application's.
class ArbolDeProcesos
{
public:
    ArbolDeProcesos() = default;
    // As cerrar(): whatever the tree still holds ends, however the owner
    // goes.
    ~ArbolDeProcesos();
    ArbolDeProcesos(const ArbolDeProcesos &) = delete;
    ArbolDeProcesos &operator=(const ArbolDeProcesos &) = delete;

    // Before `proceso` starts: makes it run `programa` (a path, or a name
    // looked up on PATH) with `argumentos` (no shell) as the root of this
    // tree (a tree let go by cerrar() may be prepared again). Should
    // `proceso` go first, the calls below reach only what it left.
    void preparar(QProcess &proceso, const QString &programa, const QStringList &argumentos);
    // Once the QProcess has started (its `started`), before the event loop
    // runs anything else of it.
    void empezado();
    // Ends the run and everything it started, at once: no request, no time
    // to clean up. While the root runs, and after it ended until cerrar():
    // the tree outlives its root while anything the root started runs.
    // Again and again is harmless. The root's end then comes as any other,
    // through the QProcess (finished, as a crash).
    void terminar();
    // Hands a request to end (the system's number for it, as
    // vigilar_peticion_de_fin gives it, senales.h) to the root and what it
    // started, while the root runs, to end as they see fit.
    // POSIX: that signal to the run's process group (the guardian leaves
    // it to the program). Windows: the console's control event to the
    // program's console group, or WM_CLOSE to its windows.
    void pasar_peticion(int peticion);
    // Once the QProcess has finished, with `error_estandar` all it read of
    // the run's standard error (or its end): true when the program itself
    // never ran (not found, not executable), though the QProcess started.
    // POSIX: the guardian said so and exited with 127. Windows: never (the
    // QProcess fails to start instead).
    bool no_empezo(const QByteArray &error_estandar) const;
    // Once the QProcess has finished: ends whatever the tree still holds
    // (terminar()), then lets the tree go; terminar() does nothing after it.
    // POSIX: past this the group's number may be another's.
    void cerrar();

private:
    QPointer<QProcess> proceso;
    qint64 identificador = 0; // the system's handle of the tree, once it has one
    bool intermediario = false;
    bool cerrado = false;
};
