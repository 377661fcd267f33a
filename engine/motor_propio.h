#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The application's own engine: a current yt-dlp (the release's
// platform-independent zipimport file, run with the system's python3) and
// Deno (the JavaScript runtime current yt-dlp needs for the site), kept in a
// folder of the application's data, and which yt-dlp each run uses.

// The engine folder: the application's data folder + "/motor", for example
// ~/.local/share/vurez-ozeze-rud/motor.
QString carpeta_motor();

// What the engine folder holds, as its state file records it. An empty
// version means the program is not installed.
struct EstadoMotor {
    struct Programa {
        QString etiqueta; // the release it came from
        QString version;  // what it answered to --version
    };
    Programa ytdlp;
    Programa deno;
    QDateTime ultima_comprobacion; // last time the releases were looked up
    // The last update that failed for a reason other than being offline:
    // one Spanish sentence, and when. Empty once an update goes well.
    QString ultimo_fallo;
    QDateTime fecha_fallo;
};

// Reads the state file of `carpeta`; a missing or unreadable file gives an
// empty state.
EstadoMotor leer_estado_motor(const QString &carpeta);
// Writes it whole, replacing the old file only once the new one is written.
bool guardar_estado_motor(const QString &carpeta, const EstadoMotor &estado);

// The system's Python 3 (/usr/bin/python3 first, then the one on PATH), or
// empty without one.
QString python_del_sistema();

// The yt-dlp a run uses and how to run it.
struct ProgramaMotor {
    enum class Origen {
        ninguno,             // no yt-dlp anywhere
        junto_al_ejecutable, // a yt-dlp next to the executable: an explicit override
        propio,              // the application's own, in the engine folder
        path,                // the one on PATH, such as Debian's
    };

    Origen origen = Origen::ninguno;
    QString ytdlp;         // the yt-dlp file itself
    QString programa;      // what is started: yt-dlp, or python3 for the own one
    QStringList antes;     // arguments before yt-dlp's own (the zipimport file)
    QStringList opciones;  // options every run of this yt-dlp gets first
    QStringList entorno;   // NAME=value added to its environment
    QString deno;          // the own Deno handed to it, or empty
    QString version;       // as the state file records it, for the own one

    bool valido() const { return !programa.isEmpty(); }
    // The whole argument list of a run with the operation's own arguments.
    QStringList argumentos(const QStringList &propios) const { return antes + opciones + propios; }
};

// Which yt-dlp runs, looked up afresh for every run so that an engine
// installed while the application runs is used from the next run on: a
// yt-dlp next to the executable wins; then the own one, when its file is in
// place, the state file says it ran and a python3 is there to run it; then
// the one on PATH. When the own Deno is in place every run gets
// DENO_NO_UPDATE_CHECK=1, and the own yt-dlp (which knows the option) also
// gets --js-runtimes deno:<its path>.
// `carpeta` is the engine folder, `junto_al_ejecutable` the folder of the
// executable; both are parameters so tests can point them elsewhere.
ProgramaMotor elegir_ytdlp(const QString &carpeta, const QString &junto_al_ejecutable);
// The same with the real folders.
ProgramaMotor elegir_ytdlp();

// The folder named ffmpeg next to the executable, holding ffmpeg and
// ffprobe, when there is one; empty otherwise.
QString carpeta_ffmpeg_propia();

// Whether the automatic daily check may run: not when the environment
// variable VUREZ_SIN_ACTUALIZAR is set to anything but "0" or empty, nor
// when the key "motor/actualizar_automaticamente" of the application's
// config file is false.
bool actualizacion_automatica_permitida();

// Whether the last check is older than a day (or there was none).
bool comprobacion_pendiente(const EstadoMotor &estado, const QDateTime &ahora);
