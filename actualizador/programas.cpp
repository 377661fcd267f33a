#include "actualizador/programas.h"

#include "reglas/reglas_motor.h"

#include <QDir>

namespace {

// yt-dlp: the platform-independent release, a zipimport file whose
// SHA2-256SUMS yt-dlp signs; run by the system's python3 from its folder.
DescripcionPrograma ytdlp()
{
    using Opciones = ActualizadorMotor::Opciones;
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
    d.principal = QStringLiteral("__main__.py");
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

// Deno: the build for the machine's architecture, a zip holding the one
// program, with its own .sha256sum (Deno signs nothing).
DescripcionPrograma deno()
{
    using Opciones = ActualizadorMotor::Opciones;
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
    d.principal = QStringLiteral("deno");
    d.instalable = [](const Opciones &opciones) -> Resultado<> {
        if (opciones.arquitectura != QLatin1StringView("x86_64") && opciones.arquitectura != QLatin1StringView("aarch64"))
            return Fallo(QStringLiteral("Deno no publica una versión para %1.").arg(opciones.arquitectura));
        return {};
    };
    d.orden_version = [](const Opciones &, const QString &carpeta) {
        return QStringList{QDir(carpeta).filePath(QStringLiteral("deno")), QStringLiteral("--version")};
    };
    d.version_corresponde = version_deno_corresponde;
    d.comparar = comparar_etiquetas_deno;
    d.estado = &EstadoMotor::deno;
    return d;
}

} // namespace

const std::vector<DescripcionPrograma> &programas_del_motor()
{
    static const std::vector<DescripcionPrograma> programas = [] {
        std::vector<DescripcionPrograma> v;
        v.push_back(ytdlp());
        v.push_back(deno());
        return v;
    }();
    return programas;
}
