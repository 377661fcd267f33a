#include "actualizador/programas.h"

#include "reglas/reglas_motor.h"

#include <QDir>

namespace {

using Opciones = OpcionesActualizador;

// yt-dlp on POSIX: the platform-independent release, a zipimport file whose
// SHA2-256SUMS yt-dlp signs; run by the system's python3 from its folder.
DescripcionPrograma ytdlp_posix()
{
    DescripcionPrograma d;
    d.nombre = QStringLiteral("yt-dlp");
    d.titulo = QStringLiteral("yt-dlp");
    d.repositorio = QStringLiteral("yt-dlp/yt-dlp");
    d.recurso = QStringLiteral("yt-dlp");
    d.verificacion = DescripcionPrograma::Verificacion::firma_y_sumas;
    d.sumas = QStringLiteral("SHA2-256SUMS");
    d.limite = &Opciones::limite_ytdlp;
    d.desempaquetado = &Opciones::ytdlp_desempaquetado;
    d.preparacion = DescripcionPrograma::Preparacion::compilar;
    d.principal = forma_motor_posix().ytdlp;
    d.instalable = [](const Opciones &opciones) -> Resultado<> {
        if (opciones.python.isEmpty())
            return Fallo(QStringLiteral("No hay python3 para ejecutar yt-dlp."));
        return {};
    };
    d.orden_version = [](const Opciones &opciones, const QString &carpeta) {
        return QStringList{opciones.python} + opciones_python_motor() + QStringList{carpeta, QStringLiteral("--version")};
    };
    d.version_corresponde = version_ytdlp_corresponde;
    d.comparar = comparar_versiones_ytdlp;
    d.estado = &EstadoMotor::ytdlp;
    return d;
}

// yt-dlp on Windows: yt-dlp_win.zip, the unpacked x64 build (its yt-dlp.exe
// and the _internal folder beside it; it starts at once, where the
// one-file yt-dlp.exe unpacks itself into %TEMP% at every run), listed in
// the same signed SHA2-256SUMS; its yt-dlp.exe is run directly.
DescripcionPrograma ytdlp_windows()
{
    DescripcionPrograma d = ytdlp_posix();
    d.recurso = QStringLiteral("yt-dlp_win.zip");
    d.preparacion = DescripcionPrograma::Preparacion::hacer_ejecutable;
    d.principal = forma_motor_windows().ytdlp;
    d.instalable = [](const Opciones &) -> Resultado<> { return {}; };
    d.orden_version = [](const Opciones &, const QString &carpeta) {
        return QStringList{QDir(carpeta).filePath(forma_motor_windows().ytdlp), QStringLiteral("--version")};
    };
    return d;
}

// Deno on POSIX: the build for the machine's architecture, a zip holding
// the one program, with its own .sha256sum (Deno signs nothing).
DescripcionPrograma deno_posix()
{
    DescripcionPrograma d;
    d.nombre = QStringLiteral("deno");
    d.titulo = QStringLiteral("Deno");
    d.repositorio = QStringLiteral("denoland/deno");
    d.recurso = QStringLiteral("deno-{arquitectura}-unknown-linux-gnu.zip");
    d.verificacion = DescripcionPrograma::Verificacion::suma_propia;
    d.sumas = QStringLiteral("{recurso}.sha256sum");
    d.limite = &Opciones::limite_zip_deno;
    d.desempaquetado = &Opciones::deno_desempaquetado;
    d.preparacion = DescripcionPrograma::Preparacion::hacer_ejecutable;
    d.principal = forma_motor_posix().deno;
    d.instalable = [](const Opciones &opciones) -> Resultado<> {
        if (opciones.arquitectura != QLatin1StringView("x86_64") && opciones.arquitectura != QLatin1StringView("aarch64"))
            return Fallo(QStringLiteral("Deno no publica una versión para %1.").arg(opciones.arquitectura));
        return {};
    };
    d.orden_version = [](const Opciones &, const QString &carpeta) {
        return QStringList{QDir(carpeta).filePath(forma_motor_posix().deno), QStringLiteral("--version")};
    };
    d.version_corresponde = version_deno_corresponde;
    d.comparar = comparar_etiquetas_deno;
    d.estado = &EstadoMotor::deno;
    return d;
}

// Deno on Windows: its x64 build, deno.exe alone in the zip, checked the
// same way.
DescripcionPrograma deno_windows()
{
    DescripcionPrograma d = deno_posix();
    d.recurso = QStringLiteral("deno-{arquitectura}-pc-windows-msvc.zip");
    d.principal = forma_motor_windows().deno;
    d.instalable = [](const Opciones &opciones) -> Resultado<> {
        if (opciones.arquitectura != QLatin1StringView("x86_64"))
            return Fallo(QStringLiteral("Deno no publica una versión para Windows en %1.").arg(opciones.arquitectura));
        return {};
    };
    d.orden_version = [](const Opciones &, const QString &carpeta) {
        return QStringList{QDir(carpeta).filePath(forma_motor_windows().deno), QStringLiteral("--version")};
    };
    return d;
}

std::vector<DescripcionPrograma> tabla(DescripcionPrograma ytdlp, DescripcionPrograma deno)
{
    std::vector<DescripcionPrograma> v;
    v.push_back(std::move(ytdlp));
    v.push_back(std::move(deno));
    return v;
}

} // namespace

const std::vector<DescripcionPrograma> &programas_posix()
{
    static const std::vector<DescripcionPrograma> programas = tabla(ytdlp_posix(), deno_posix());
    return programas;
}

const std::vector<DescripcionPrograma> &programas_windows()
{
    static const std::vector<DescripcionPrograma> programas = tabla(ytdlp_windows(), deno_windows());
    return programas;
}
