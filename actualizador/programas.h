#pragma once

// The programs the updater keeps, as data: where each is published, how its
// release file is checked and prepared, how it says its version and where
// the state file keeps it. The updater does the same for each entry.

#include "actualizador/desempaquetar.h"
#include "actualizador/opciones.h"
#include "motor/motor_propio.h"
#include "reglas/resultado.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// One program the updater keeps; the table of them is programas_del_motor().
struct DescripcionPrograma {
    DescripcionPrograma() = default;
    DescripcionPrograma(DescripcionPrograma &&) = default;
    // Never copied: the updater's steps hold on to the table's own.
    DescripcionPrograma(const DescripcionPrograma &) = delete;

    // How the release file is checked.
    enum class Verificacion {
        firma_y_sumas, // `sumas` must carry a good signature (`sumas`.sig, by
                       // the pinned key) and the release file's line
        suma_propia,   // `sumas` holds the release file's SHA-256 alone; nothing is signed
    };
    // What makes an unpacked release ready to run.
    enum class Preparacion {
        compilar,         // a Python program, `principal` at its root: byte-compiled
                          // by the python3 that runs it
        hacer_ejecutable, // `principal`, at its root, is the program: made executable
                          // (where files have such a mode)
    };

    QString nombre;      // in messages and the summary; its folders are "<nombre>-<tag>"
    QString titulo;      // how a message about its release file names it
    QString repositorio; // on the release site: "<owner>/<repo>"
    // The release file: a zip, whatever its name; "{arquitectura}" stands
    // for OpcionesActualizador::arquitectura.
    QString recurso;
    Verificacion verificacion = Verificacion::firma_y_sumas;
    QString sumas;       // the file of sums; "{recurso}" stands for the release file
    // The most the release file may weigh, and unpack to.
    qint64 OpcionesActualizador::*limite = nullptr;
    LimitesZip OpcionesActualizador::*desempaquetado = nullptr;
    Preparacion preparacion = Preparacion::compilar;
    QString principal;   // its main file, which the unpacked release must hold at its root
    // Whether it can be installed on this machine; the failure says why not.
    Resultado<> (*instalable)(const OpcionesActualizador &opciones) = nullptr;
    // The command line that asks the copy unpacked in `carpeta` its version,
    // and whether the first line of its answer is the release of `etiqueta`.
    QStringList (*orden_version)(const OpcionesActualizador &opciones, const QString &carpeta) = nullptr;
    bool (*version_corresponde)(QStringView etiqueta, QStringView respuesta) = nullptr;
    // The order of two of its tags (negative when `a` is older); nothing
    // when either is not one of its tags.
    std::optional<int> (*comparar)(QStringView a, QStringView b) = nullptr;
    // Its part of the state file.
    EstadoMotor::Programa EstadoMotor::*estado = nullptr;
};

// The programs the updater keeps, in the order it updates them: yt-dlp,
// then Deno; each system's builds of them (the files FormaMotor names, from
// the same releases), and this system's, which the build chooses
// (sistema_posix.cpp, sistema_windows.cpp) with the gpgv it checks
// signatures with.
//  - POSIX: yt-dlp's platform-independent release, run by python3; Deno's
//    build for Linux.
//  - Windows: yt-dlp_win.zip, yt-dlp's unpacked x64 build, with the same
//    signed SHA2-256SUMS; Deno's build for Windows.
const std::vector<DescripcionPrograma> &programas_posix();
const std::vector<DescripcionPrograma> &programas_windows();
const std::vector<DescripcionPrograma> &programas_del_motor();
