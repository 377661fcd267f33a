#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The updater of the application's own engine is a program of its own,
// vurez-ozeze-rud-motor: only it links the network stack and libarchive, so
// the window's process never loads them. The window starts it when a check
// is due, and `vurez-ozeze-rud --actualizar-motor` runs it and passes its
// output and exit code through.
//
// What it says, on standard output, one line at a time (UTF-8):
//  - what it is doing, in Spanish, for whoever reads the console;
//  - last, one line for the program that started it:
//        vurez:motor <result>[ <reason>]
//    <result> is one of al_dia, actualizado, fallo, ocupado; after fallo,
//    the reason is one Spanish sentence when the update (or the return to the
//    versions before) failed for a reason other than being offline, and
//    absent otherwise.
// Exit code: 0 when a working, current engine is in place, 1 when something
// failed, 2 when another instance is updating.

// How an update ended, the report of an update: what ActualizadorMotor
// reports, and what the program's last line carries.
struct FinActualizacion {
    enum class Como {
        al_dia,      // both programs were already the latest
        actualizado, // at least one was installed or replaced, none failed
        fallo,       // something failed; what was installed is untouched
        ocupado,     // another instance holds the engine folder
    };
    Como como = Como::fallo;
    QString motivo; // after a failure, why; empty when only offline, or unknown
};

// The program's file name.
inline constexpr char kProgramaActualizador[] = "vurez-ozeze-rud-motor";
// Its one argument, when it has one: without, it is the window's daily
// check; with this, the update was asked for by hand, and a release site's
// wait does not hold it back...
inline constexpr char kArgumentoAMano[] = "--a-mano";
// ...and with this, it updates nothing and goes back to the versions before
// (ActualizadorMotor::volver_a_la_anterior), saying so the same way.
inline constexpr char kArgumentoAnterior[] = "--anterior";

// The updater program beside the running executable: in the same folder (the
// build tree), or in the installed layout's libexec folder
// (<prefix>/bin/vurez-ozeze-rud and
// <prefix>/libexec/vurez-ozeze-rud/vurez-ozeze-rud-motor). Empty when there
// is none.
QString programa_actualizador();
// The same, for an executable in `carpeta` (tests).
QString programa_actualizador(const QString &carpeta);

// The last line the program writes, without its line break.
QByteArray linea_de_fin(const FinActualizacion &fin);
// Reads such a line; nothing for any other line.
std::optional<FinActualizacion> leer_linea_de_fin(QByteArrayView linea);

// The exit code that goes with how it ended.
int codigo_de_salida(FinActualizacion::Como como);
