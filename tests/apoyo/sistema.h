#pragma once

// What the tests ask of the operating system that the application never
// does (so that plataforma has no call for it): a signal sent to a
// process, a process forked to hold a lock or race another, what a running
// process has open or has taken over, limits, mounts and privileges. Each
// is named for what a test does with it. The bodies are one file a system
// (sistema_posix.cpp, sistema_windows.cpp), chosen in CMake, never by
// #ifdef in a test; a case that needs what a system lacks asks first
// (hay_senales(), hay_bifurcacion(), se_ven_descriptores_ajenos(),
// LimiteDeTamano::puesto()) and skips, or gets a Fallo that says why.

#include "reglas/resultado.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// --- signals ---------------------------------------------------------------

// Whether this system has signals: the requests to end below, a kill no
// program can catch, and ends by a signal. Without them (Windows),
// enviar_senal still ends a process at once (Senal::matar, with the exit
// code QProcess reads as a crash) and hands a request to end
// (Senal::terminar) as the session's end does, to the process's message
// queues; the rest it cannot send.
bool hay_senales();

// What a test sends to a process, or sees it end by.
enum class Senal {
    terminar,         // SIGTERM: a request to end, as a logout sends it
    interrumpir,      // SIGINT: Ctrl+C
    colgar,           // SIGHUP: the terminal closed
    matar,            // SIGKILL: ended at once, nothing of it runs on
    limite_de_tamano, // SIGXFSZ: a write past the file-size limit
};
Q_DECLARE_METATYPE(Senal)

// Whether enviar_senal can send `senal` here.
bool se_puede_enviar(Senal senal);
// Sends `senal` to the process `pid`; false when it could not (no such
// process, not ours, or not a thing this system sends).
bool enviar_senal(qint64 pid, Senal senal);
// Whether the process `pid` has taken a request to end (SIGTERM) over: it
// set a handler of its own. Only where hay_senales(); false elsewhere.
bool atiende_peticion_de_fin(qint64 pid);

// --- processes -------------------------------------------------------------

// Whether the process `pid` is alive (and not a zombie: ended, not yet
// waited for).
bool vivo(qint64 pid);
// The live processes (zombies aside) of the process group `grupo`, as the
// stand-in's marca_grupo names it. Where there are no process groups
// (Windows, where marca_grupo names the process itself), the process
// `grupo` and every process it started, and they started, while they live.
int vivos_del_grupo(qint64 grupo);
// A running process as a test finds it: its id and its command line (its
// arguments joined by blanks, paths with forward slashes).
struct ProcesoVisto
{
    qint64 pid = 0;
    QString orden;
};
// The live processes (zombies aside) whose environment holds `variable`
// set to `valor`: what a test marks in the environment of a program it
// starts reaches everything that program starts.
QList<ProcesoVisto> procesos_con_variable(const QByteArray &variable, const QByteArray &valor);
// The executable the process `pid` runs, as the system names it; empty when
// it cannot be known.
QString programa_de_proceso(qint64 pid);
// The libraries the running process `pid` has loaded, by their file names
// ("libQt6Widgets.so.6", "Qt6Widgets.dll"); empty when they cannot be read.
QStringList bibliotecas_cargadas(qint64 pid);
// The processes this one started and has not yet waited for, as the
// system lists them (every thread's children).
QList<qint64> procesos_hijos();

// Whether this system can fork a copy of a process (bifurcar()).
bool hay_bifurcacion();
// A copy of this process, forked, that runs `hacer` and ends with what it
// returns, at once (no destructor, no atexit: the copy's objects are the
// parent's). Only what is safe after a fork: no thread is copied, so no
// Qt event loop or thread pool work in `hacer`. -1 when it could not start.
qint64 bifurcar(const std::function<int()> &hacer);
// How a forked process ended.
struct FinDeHijo
{
    bool por_senal = false; // else it exited with `codigo`
    int codigo = -1;
    std::optional<Senal> senal; // when it ended by a signal of the list above
};
// Waits for the forked process `pid` to end; nullopt when it is not ours.
std::optional<FinDeHijo> esperar_hijo(qint64 pid);

// A pipe between this process and the copies it forks: a way to start them
// together, or to keep one waiting until the test lets it go, and a channel
// for their answers. Each side closes what it does not use.
class Tubo
{
public:
    Tubo();
    ~Tubo();
    Tubo(const Tubo &) = delete;
    Tubo &operator=(const Tubo &) = delete;

    bool valido() const { return lectura >= 0 && escritura >= 0; }
    void cerrar_lectura();
    void cerrar_escritura();
    // Writes `datos` whole: up to a few kilobytes, never mixed with another
    // writer's.
    bool escribir(const QByteArray &datos);
    // Reads until every writer has closed its end.
    QByteArray leer_hasta_el_cierre();

private:
    int lectura = -1;
    int escritura = -1;
};

// --- what a running process has open ----------------------------------------

// Whether this system shows where another process's descriptors point and
// how they are open (destino_de_descriptor, modo_de_descriptor).
bool se_ven_descriptores_ajenos();

// Where the descriptor `fd` of the process `pid` points: a path, or
// "pipe:[n]"; empty when it is closed.
QString destino_de_descriptor(qint64 pid, int fd);
struct ModoDeDescriptor
{
    bool escritura = false;        // open to write (or to read and write)
    bool se_cierra_al_ejecutar = false; // not passed on to the programs it runs
};
std::optional<ModoDeDescriptor> modo_de_descriptor(qint64 pid, int fd);
// Reads what is there on this process's standard input, up to `largo`
// bytes, waiting only if nothing is; 0 at its end, -1 on an error.
qint64 leer_entrada_estandar(char *datos, qint64 largo);

// --- limits and privileges --------------------------------------------------

// While this lives, a write that would make any file of this process larger
// than `bytes` fails (as on a full disk), or, with `mata`, ends the process
// by Senal::limite_de_tamano. Process-wide. Never puesto() where the system
// has no such limit (Windows).
class LimiteDeTamano
{
public:
    explicit LimiteDeTamano(qint64 bytes, bool mata = false);
    ~LimiteDeTamano();
    LimiteDeTamano(const LimiteDeTamano &) = delete;
    LimiteDeTamano &operator=(const LimiteDeTamano &) = delete;
    bool puesto() const { return activo; }

private:
    bool activo = false;
    bool mata = false;
    unsigned long long antes_actual = 0, antes_maximo = 0;
    void (*senal_antes)(int) = nullptr;
};

// Whether a program of this build starts without PATH: not under Wine,
// where its Qt libraries are found through PATH (WINEPATH).
bool programas_sin_path();
// Whether the app's standard folders (its data, config and cache) are
// named by the environment (XDG_DATA_HOME...): not on Windows, where they
// are the user's known folders.
bool carpetas_por_entorno();
// Whether this process runs with the superuser's rights over files.
bool es_superusuario();
// Gives the file `ruta` to another user (nobody), as what another user put
// into a shared folder: only the superuser can (POSIX), never on Windows.
bool dar_a_otro_usuario(const QString &ruta);
// From now on this thread reaches files as an unprivileged user (nobody)
// when the process is the superuser's: permission bits bind it. Threads it
// starts are not affected.
void archivos_sin_privilegios_en_este_hilo();
// Drops (false) or gives back (true) the calling thread's rights to write
// where the permission bits say no (the superuser's DAC override); threads
// it starts afterwards inherit its set. False when the system refused.
bool privilegios_sobre_archivos(bool activos);

// --- file systems -----------------------------------------------------------

// A folder this user may write on another file system than the folder
// `aqui` is on, for a move across them: one in memory on POSIX (/dev/shm),
// the temporary folder on another drive on Windows. Empty when there is
// none.
QString carpeta_en_otro_sistema_de_archivos(const QString &aqui);
// A symbolic link `nombre` to `destino` (which need not exist; a relative
// one is read from the link's folder). On Windows only where the user may
// make them (Developer Mode, or the right to): se_pueden_crear_enlaces()
// says whether here.
bool se_pueden_crear_enlaces();
Resultado<> enlace_simbolico(const QString &destino, const QString &nombre);
// A second name, `nuevo`, for the file `existente` (a hard link: the same
// file, on the same file system).
Resultado<> segundo_nombre(const QString &existente, const QString &nuevo);
// A FIFO named `ruta`: whoever opens it to read waits for a writer. The
// calls below fail where the system has no such thing (Windows: no FIFOs,
// no mounts; aislar_montajes() false).
Resultado<> crear_fifo(const QString &ruta);
// Mounts made by this process stay inside it (and go with it) from now on,
// when it may have a mount namespace of its own. Only before any thread
// starts.
bool aislar_montajes();
// A file system in memory of `opciones` ("size=1m,mode=0755") on the folder
// `donde`, with no set-user-id programs and no devices; with `sin_ejecutar`,
// no programs at all.
Resultado<> montar_en_memoria(const QString &donde, const char *opciones, bool sin_ejecutar = false);
// The folder `origen` seen also at `donde`.
Resultado<> montar_enlace(const QString &origen, const QString &donde);
// What is mounted at `donde` (by montar_enlace when `enlace`) made
// read-only.
Resultado<> volver_a_montar_solo_lectura(const QString &donde, bool enlace);
// Unmounts `donde`, at once even while in use.
Resultado<> desmontar(const QString &donde);
