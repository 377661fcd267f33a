#include "engine/motor_ytdlp.h"

#include "engine/proceso.h"
#include "engine/respuesta.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// The most a search asks for ("ytsearch40:").
constexpr int kMaximoEntradas = 40;

const QString kSinYtDlp = QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni "
                                         "uno en el sistema.");

// What a run that failed says about why: yt-dlp's own last "ERROR:" line
// when it wrote one.
QString motivo_de(const ProcesoMotor &p, const QString &si_no)
{
    if (!p.empezo())
        return QStringLiteral("No se pudo ejecutar yt-dlp.");
    if (p.excedido())
        return QStringLiteral("La respuesta de yt-dlp es demasiado grande.");
    const QString error = p.ultimo_error();
    return error.isEmpty() ? si_no : QStringLiteral("yt-dlp dice: %1").arg(error);
}

class BusquedaYtDlp final : public OperacionBusqueda
{
public:
    BusquedaYtDlp(QString cadena, QObject *dueno) : OperacionBusqueda(dueno), cadena(std::move(cadena))
    {
    }

    void empezar() override
    {
        motor = elegir_ytdlp();
        if (!motor.valido()) {
            // At once, but after the caller's own work.
            QTimer::singleShot(0, this, [this] { emit terminada(false, kSinYtDlp); });
            return;
        }
        correr(argumentos_busqueda(cadena));
    }

private:
    void correr(const QStringList &argumentos)
    {
        delete proceso;
        proceso = new ProcesoMotor(this);
        proceso->limitar_salida(kLimiteRespuesta);
        connect(proceso, &ProcesoMotor::linea, this, [this](const QByteArray &linea) {
            if (documento) {
                respuesta += linea;
                return;
            }
            // One entry per line; a line that is not one is passed over, and
            // so is anything past the entries asked for.
            if (entradas >= kMaximoEntradas)
                return;
            const QJsonDocument d = QJsonDocument::fromJson(linea);
            if (d.isObject()) {
                ++entradas;
                emit entrada(leer_entrada(d.object()));
            }
        });
        connect(proceso, &ProcesoMotor::terminado, this, [this] { acabar(); });
        proceso->empezar(motor, argumentos);
    }

    void acabar()
    {
        // An engine that does not know the streaming options refuses them
        // at once with a usage error (exit code 2): ask it for the whole
        // document instead.
        if (!documento && !proceso->bien() && proceso->empezo() && !proceso->excedido()
            && proceso->codigo() == 2 && entradas == 0) {
            documento = true;
            correr(argumentos_busqueda_documento(cadena));
            return;
        }
        if (!proceso->bien()) {
            emit terminada(false, motivo_de(*proceso, QStringLiteral("La búsqueda falló.")));
            return;
        }
        if (documento) {
            const std::optional<QVector<EntradaResultado>> todas = leer_respuesta(respuesta);
            if (!todas) {
                emit terminada(false, QStringLiteral("yt-dlp dio una respuesta que no se entiende."));
                return;
            }
            for (const EntradaResultado &vid : *todas)
                emit entrada(vid);
        }
        emit terminada(true, QString());
    }

    const QString cadena;
    ProgramaMotor motor;
    ProcesoMotor *proceso = nullptr;
    bool documento = false;
    QByteArray respuesta;
    int entradas = 0;
};

class DescargaYtDlp final : public OperacionDescarga
{
public:
    DescargaYtDlp(QString url, QString base_tmp, QObject *dueno)
        : OperacionDescarga(dueno), url(std::move(url)), base(std::move(base_tmp))
    {
    }

    void empezar() override
    {
        const ProgramaMotor motor = elegir_ytdlp();
        if (!motor.valido()) {
            QTimer::singleShot(0, this, [this] { emit terminada(false, kSinYtDlp); });
            return;
        }
        proceso = new ProcesoMotor(this);
        connect(proceso, &ProcesoMotor::terminado, this, [this] {
            const bool mp3 = QFileInfo(base + QStringLiteral(".mp3")).isFile();
            if (proceso->bien() && mp3)
                emit terminada(true, QString());
            else if (proceso->bien())
                emit terminada(false, QStringLiteral("yt-dlp terminó sin dejar el MP3."));
            else
                emit terminada(false, motivo_de(*proceso, QStringLiteral("La descarga falló.")));
        });
        proceso->empezar(motor, argumentos_descarga(url, base, carpeta_ffmpeg_propia()));
    }

private:
    const QString url;
    const QString base;
    ProcesoMotor *proceso = nullptr;
};

class MotorYtDlp final : public Motor
{
public:
    OperacionBusqueda *buscar(const QString &cadena, QObject *dueno) override
    {
        return new BusquedaYtDlp(cadena, dueno);
    }
    OperacionDescarga *descargar(const QString &url, const QString &base_tmp,
                                 QObject *dueno) override
    {
        return new DescargaYtDlp(url, base_tmp, dueno);
    }
};

} // namespace

Motor::~Motor() = default;

QStringList argumentos_busqueda(const QString &busqueda)
{
    return {QStringLiteral("--ignore-config"), QStringLiteral("--flat-playlist"),
            QStringLiteral("--lazy-playlist"), QStringLiteral("-j"),
            QStringLiteral("--no-warnings"),   QStringLiteral("-q"),
            QStringLiteral("--"),              busqueda};
}

QStringList argumentos_busqueda_documento(const QString &busqueda)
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

std::shared_ptr<Motor> motor_ytdlp()
{
    return std::make_shared<MotorYtDlp>();
}
