#pragma once

#include "reglas/resultado.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The application's own engine: a current yt-dlp (on POSIX the release's
// platform-independent zip, unpacked and byte-compiled, run with the
// system's python3; on Windows its unpacked x64 build, yt-dlp.exe) and Deno (the JavaScript runtime current yt-dlp needs
// for the site), kept in a folder of the application's data, and which
// yt-dlp each run uses.
//
// Each installed release has a folder of its own in the engine folder
// ("yt-dlp-2026.08.19", "deno-v2.9.6"), never changed once installed; the
// state file says which one is current, so an update switches versions by
// rewriting that one file, and a run that started on the old version goes on
// with it.

// The engine folder: the application's data folder + "/motor", for example
// ~/.local/share/vurez-ozeze-rud/motor.
QString carpeta_motor();

// What the engine folder holds, as its state file records it. An empty
// version means the program is not installed.
struct EstadoMotor {
    struct Programa {
        QString etiqueta; // the release it came from
        QString version;  // what it answered to --version
        QString carpeta;  // its folder, a name in the engine folder
        QString anterior; // the folder of the version before, kept for a rollback
        QByteArray sha256; // of the release file it was installed from
        // Of the files installed, to notice a damaged copy; the state file
        // keeps it under "huella", as it always has.
        QByteArray huella_carpeta;
        QDateTime comprobado; // last time its latest release was looked up
        QDateTime reintentar; // the release site is not asked again before this
        int fallos = 0;       // answers in a row that asked to back off
        // What was recorded of the folder `anterior` while it was current,
        // to go back to it; empty in a state written before it was kept.
        struct Previa {
            QString etiqueta;
            QString version;
            QByteArray sha256;
            QByteArray huella_carpeta;
        } previa;
        // A release gone back from (vurez-ozeze-rud --motor-anterior): it is
        // not installed again; a newer one is.
        QString retirada;
    };
    Programa ytdlp;
    Programa deno;
    QDateTime ultima_comprobacion; // last time a release was looked up
    // The last update that failed for a reason other than being offline:
    // one Spanish sentence, and when. Empty once an update goes well.
    QString ultimo_fallo;
    QDateTime fecha_fallo;
};

// Reads the state file of `carpeta`; a missing, unreadable or corrupt file
// gives an empty state.
EstadoMotor leer_estado_motor(const QString &carpeta);
// Writes it whole, replacing the old file only once every byte of the new
// one is written and synced; false, with the old file untouched, otherwise
// (a full disk among others).
bool guardar_estado_motor(const QString &carpeta, const EstadoMotor &estado);

// Writes `datos` to `ruta` the same way: a new file beside it, checked to
// have taken every byte, synced, then renamed over it, and the folder
// synced after.
bool escribir_archivo_atomico(const QString &ruta, const QByteArray &datos);

// The current folder of a program as the state records it, as a path, when
// it is a plain name of the engine folder `carpeta`; empty otherwise.
QString carpeta_instalada(const QString &carpeta, const EstadoMotor::Programa &programa);

// The system's Python 3 (/usr/bin/python3 first, then the one on PATH), or
// empty without one.
QString python_del_sistema();

// What comes before an installed yt-dlp folder on python3's command line:
// isolated from the environment and the user's packages (-I), without the
// system's site-packages either (-S: the release needs none of them, runs
// the same without, and importing Debian's requests, urllib3 and certifi at
// every start cost each run a tenth of a second), and never writing
// bytecode into the installed folder (-B).
QStringList opciones_python_motor();

// How the own engine's programs lie in their folders and are started on a
// system: each system's build of the same releases. forma_motor() is this
// system's, chosen by the build (forma_motor_posix.cpp,
// forma_motor_windows.cpp); the updater's table of programs names the same
// files.
struct FormaMotor {
    // yt-dlp's main file in its folder: "__main__.py" of the
    // platform-independent release, run by the system's python3 as
    // "python3 -I -S -B <folder>" (con_python), or the program itself,
    // "yt-dlp.exe" of the unpacked Windows build, run directly.
    QString ytdlp;
    bool con_python = false;
    // Deno's program in its folder: "deno" or "deno.exe".
    QString deno;
};
const FormaMotor &forma_motor_posix();
const FormaMotor &forma_motor_windows();
const FormaMotor &forma_motor();

// The yt-dlp a run uses and how to run it.
struct ProgramaMotor {
    enum class Origen {
        ninguno, // no yt-dlp anywhere
        ajuste,  // the one the user named (VUREZ_YTDLP, or [motor] ytdlp= in the config file)
        propio,  // the application's own, in the engine folder
        path,    // the one on PATH, such as Debian's
    };

    Origen origen = Origen::ninguno;
    QString ytdlp;         // the yt-dlp program, or the own one's folder
    QString programa;      // what is started: yt-dlp, or python3 for the own one
    QStringList antes;     // arguments before yt-dlp's own (python's, and the folder)
    QStringList opciones;  // options every run of this yt-dlp gets first
    QStringList entorno;   // NAME=value added to its environment
    QString deno;          // the own Deno handed to it, or empty
    QString version;       // as the state file records it, for the own one
    // Why the yt-dlp the user named is not the one that runs, in one Spanish
    // sentence; empty when it is, or when none was named.
    QString aviso;

    bool valido() const { return !programa.isEmpty(); }
    // The whole argument list of a run with the operation's own arguments.
    QStringList argumentos(const QStringList &propios) const { return antes + opciones + propios; }
};

// A program the user named, found once the way a POSIX shell finds it:
// "~/..." in the home folder, a name with a slash from the working folder
// (not cleaned lexically: "link/../yt-dlp" is what lies beside the link's
// target, as the kernel reads it), a bare name on PATH (an empty entry is
// the working folder). Its absolute path, which is then what is checked, run and shown,
// when it is an executable file; otherwise a failure saying why (in Spanish,
// to follow the name: "no está en PATH").
Resultado<QString> resolver_programa(const QString &nombre);

// Which yt-dlp runs, looked up afresh for every run so that an engine
// installed while the application runs is used from the next run on: the one
// the user named, when it is an executable file (resolver_programa; else
// `aviso` says why not); then the own one, the current version the state
// file names, laid out as `forma` says: on POSIX when its folder holds a
// __main__.py and a python3 is there to run it (as "python3 -I -S -B
// <folder>", see opciones_python_motor()), on Windows when its folder holds
// an executable yt-dlp.exe, run directly; then the one on PATH, found as
// resolver_programa finds a bare name. Never
// inferred from where the executable lies. When the own Deno is in place
// every run gets DENO_NO_UPDATE_CHECK=1, and the own yt-dlp (which knows the
// option) also gets --js-runtimes deno:<its path>. `carpeta` is the engine
// folder and `ajuste` the yt-dlp the user named (or empty): parameters so
// tests can point them elsewhere.
ProgramaMotor elegir_ytdlp(const QString &carpeta, const QString &ajuste, const FormaMotor &forma = forma_motor());
// The same with the real engine folder and the user's setting.
ProgramaMotor elegir_ytdlp();

// The yt-dlp the user named, as written: the environment variable
// VUREZ_YTDLP, else the key "motor/ytdlp" of the application's config file;
// empty when neither is set. resolver_programa() finds the file it names.
QString ytdlp_elegido_por_el_usuario();

// The folder named ffmpeg next to the executable, holding ffmpeg and
// ffprobe, when there is one; empty otherwise.
QString carpeta_ffmpeg_propia();

// Whether the automatic daily check may run: not when the environment
// variable VUREZ_SIN_ACTUALIZAR is set to anything but "0" or empty, nor
// when the key "motor/actualizar_automaticamente" of the application's
// config file is false.
bool actualizacion_automatica_permitida();

// Whether a check is due: for either program, its last check is older than
// a day (or there was none, or it lies in the future) and its release site
// did not ask to wait past `ahora` (espera_vigente: a wait further ahead
// than any site asks for is a clock's mistake, and holds no more).
bool comprobacion_pendiente(const EstadoMotor &estado, const QDateTime &ahora);
