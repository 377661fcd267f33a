#include "engine/motor_ytdlp.h"

#include "engine/proceso.h"
#include "engine/respuesta.h"

#include <QFileInfo>

namespace {

class MotorYtDlp final : public Motor
{
public:
    std::optional<QVector<EntradaResultado>> buscar(const QString &busqueda) override
    {
        const ProgramaMotor programa = elegir_ytdlp();
        if (!programa.valido())
            return std::nullopt;
        const ResultadoProceso r =
                ejecutar_programa(programa, argumentos_busqueda(busqueda), kLimiteRespuesta);
        if (!r.correcto)
            return std::nullopt;
        return leer_respuesta(r.salida);
    }

    bool descargar(const QString &url, const QString &base_tmp) override
    {
        const ProgramaMotor programa = elegir_ytdlp();
        if (!programa.valido())
            return false;
        const ResultadoProceso r = ejecutar_programa(
                programa, argumentos_descarga(url, base_tmp, carpeta_ffmpeg_propia()), -1);
        return r.correcto && QFileInfo(base_tmp + QStringLiteral(".mp3")).isFile();
    }
};

} // namespace

QStringList argumentos_busqueda(const QString &busqueda)
{
    return {QStringLiteral("--ignore-config"), QStringLiteral("--flat-playlist"),
            QStringLiteral("-J"),              QStringLiteral("--no-warnings"),
            QStringLiteral("-q"),              QStringLiteral("--"),
            busqueda};
}

QStringList argumentos_descarga(const QString &url, const QString &base_tmp,
                                const QString &carpeta_ffmpeg)
{
    QStringList args{QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
                     QStringLiteral("-q"),              QStringLiteral("--no-warnings"),
                     QStringLiteral("-f"),              QStringLiteral("bestaudio"),
                     QStringLiteral("-x"),              QStringLiteral("--audio-format"),
                     QStringLiteral("mp3"),             QStringLiteral("-o"),
                     base_tmp};
    if (!carpeta_ffmpeg.isEmpty())
        args << QStringLiteral("--ffmpeg-location") << carpeta_ffmpeg;
    args << QStringLiteral("--") << url;
    return args;
}

FabricaMotor fabrica_ytdlp()
{
    return [] { return std::make_unique<MotorYtDlp>(); };
}
