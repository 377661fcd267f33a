#pragma once

// The stand-in yt-dlp as a test drives it. One program
// (tests/apoyo/ytdlp_falso/main.cpp, which says what each action does) stands in
// for yt-dlp in every test of the process layer: a test places it in a
// folder of its own, first on PATH, and writes there what each kind of run
// does; the runs leave there a record of their arguments and of their
// processes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The runs a stand-in program recorded in `carpeta`, one file per run, in
// name order, each holding its arguments ended by NUL bytes (so blanks and
// line breaks inside an argument stay visible). A stand-in writes its record
// as a hidden file and renames it into place, so a record read here is whole
// even while the run has just started; hidden files are not read.
QList<QStringList> leer_argumentos(const QString &carpeta);

// The processes the stand-in in `carpeta` has left word of (en_curso/): those
// of a kind of run ("busqueda", "descarga", "sleep", "ffmpeg"...) or marked
// with that name by their script, or every one when `clase` is empty. Their
// ids, in no given order; ended ones stay listed.
QList<qint64> procesos_del_falso(const QString &carpeta, const QString &clase = QString());

// The suffix this system's programs carry (".exe" on Windows), which a
// copy of the stand-in carries too.
QString sufijo_de_programa();
// Places the stand-in program at `ruta` with this system's suffix for
// programs added (a link to the build's program, or a copy where a link
// would not run), to run as the program of that name: its runs are of the
// kind that name says, and do what the script of that kind in its folder
// says (YtDlpFalso::guion). Its path; empty when it could not be placed.
QString falso_como(const QString &ruta);

class YtDlpFalso
{
public:
    // Places the program into `carpeta` (made when missing) under the name
    // yt-dlp, with the folders its runs record into; a folder that has it
    // already is taken as it is. A link to the build's program, or a copy
    // of it where a link would not run (Windows, whose programs carry
    // their .exe).
    explicit YtDlpFalso(const QString &carpeta);

    // False when it could not be placed.
    bool valido() const { return bien; }
    QString carpeta() const { return dir; }
    QString ruta(const QString &relativa) const { return dir + QLatin1Char('/') + relativa; }
    // The program as yt-dlp: what PATH finds once `carpeta` comes first
    // (yt-dlp.exe where programs carry that suffix).
    QString programa() const;

    // What a run of kind `clase` does from now on, one action a line:
    // "busqueda", "documento", "descarga", "version", or the name of a
    // program a run starts ("ffmpeg"). An empty script does nothing.
    bool guion(const QString &clase, const QByteArray &acciones) const;
    // The search answer: respuesta.json as given, respuesta.jsonl with one
    // entry a line.
    bool responder(const QByteArray &documento) const;
    // The answer, one entry a line, to the search for `busqueda` alone
    // ("Banda Azul official"); other searches get respuesta.jsonl.
    bool responder_a(const QString &busqueda, const QByteArray &lineas) const;
    // Lets the runs that wait at "paso n" go on.
    bool paso(int n) const;

    // Each run's arguments, in the order the runs started.
    QList<QStringList> llamadas() const;
    QList<qint64> procesos(const QString &clase = QString()) const
    {
        return procesos_del_falso(dir, clase);
    }
    // Forgets what the runs recorded and the steps given; the scripts and
    // answers stay.
    bool olvidar() const;

private:
    QString dir;
    bool bien = false;
};
