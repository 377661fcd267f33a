#include "engine/motor_ytdlp.h"

#include "engine/proceso.h"
#include "engine/reglas_fallo.h"
#include "engine/respuesta.h"
#include "search/reglas_busqueda.h" // kEntradasPorBusqueda, the most a search asks for

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

const QString kSinYtDlp = QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni "
                                         "uno en el sistema.");

// What a run that failed says about why: a sentence for the cause its last
// "ERROR:" line names, then that line.
QString motivo_de(const ProcesoMotor &p)
{
    if (!p.empezo())
        return QStringLiteral("No se pudo ejecutar yt-dlp.");
    if (p.excedido())
        return QStringLiteral("La respuesta de yt-dlp es demasiado grande.");
    return motivo_de_fallo(p.ultimo_error(), p.cortado() ? -1 : p.codigo());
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
        proceso = new ProcesoMotor(this);
        proceso->limitar_salida(kLimiteRespuesta);
        connect(proceso, &ProcesoMotor::linea, this, [this](const QByteArray &linea) {
            if (documento) {
                respuesta += linea;
                return;
            }
            // One entry per line; a line that is not one is passed over, and
            // so is anything past the entries asked for.
            if (entradas >= kEntradasPorBusqueda)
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
            // This runs in the refused run's own signal: it goes once that
            // is over, and nothing it says is read any more.
            proceso->disconnect(this);
            proceso->deleteLater();
            correr(argumentos_busqueda_documento(cadena));
            return;
        }
        if (!proceso->bien()) {
            emit terminada(false, motivo_de(*proceso));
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
        connect(proceso, &ProcesoMotor::linea, this,
                [this](const QByteArray &l) { leer_marcas(l, true); });
        // Older releases write the post-processing marks to standard error,
        // without line breaks.
        connect(proceso, &ProcesoMotor::texto_error, this,
                [this](const QByteArray &t) { leer_marcas(t, false); });
        connect(proceso, &ProcesoMotor::terminado, this, &DescargaYtDlp::acabar);
        proceso->empezar(motor, argumentos_descarga(url, base, carpeta_ffmpeg_propia()));
    }

private:
    // Marks may come as whole lines (standard output) or run together in
    // pieces (standard error of older releases): each mark, and each
    // "ERROR:", starts a line of its own here, and a piece's unfinished end
    // waits for the next.
    void leer_marcas(const QByteArray &texto, bool linea_entera)
    {
        marcas += texto;
        if (linea_entera)
            marcas += '\n';
        marcas.replace("vurez:", "\nvurez:").replace("ERROR:", "\nERROR:");
        QList<QByteArray> lineas = marcas.split('\n');
        marcas = lineas.takeLast().right(4096);
        for (const QByteArray &l : lineas)
            leer_marca(l.trimmed());
    }

    void leer_marca(const QByteArray &linea)
    {
        const std::optional<MarcaProgreso> marca = leer_marca_progreso(linea);
        if (!marca)
            return;
        ProgresoDescarga p;
        if (marca->tipo == MarcaProgreso::Tipo::descarga) {
            p.fraccion = marca->fraccion;
            // Once the stream is in, the conversion comes next.
            if (marca->estado == "finished")
                p.etapa = ProgresoDescarga::Etapa::convirtiendo;
        } else {
            const bool empieza = marca->estado == "started";
            etapa_en_curso = empieza ? QString::fromUtf8(marca->etapa) : QString();
            if (!empieza && marca->etapa == "ExtractAudio")
                audio_listo = true;
            p.etapa = ProgresoDescarga::Etapa::convirtiendo;
        }
        avisar(p);
    }

    // Only what the user can see change: a new stage or a new percent.
    void avisar(const ProgresoDescarga &p)
    {
        const int por_ciento = p.fraccion < 0 ? -1 : int(p.fraccion * 100);
        if (p.etapa == ultima.etapa && por_ciento == ultimo_por_ciento && avisado)
            return;
        avisado = true;
        ultima = p;
        ultimo_por_ciento = por_ciento;
        emit progreso(p);
    }

    void acabar()
    {
        leer_marcas(QByteArray(), true);
        const QString mp3 = base + QStringLiteral(".mp3");
        const bool hay_mp3 = QFileInfo(mp3).isFile();
        // Tags and cover are a bonus: a thumbnail that could not be
        // converted or embedded, or tags that could not be written, fail the
        // run after the MP3 was made; the MP3 is kept as it is, and what the
        // failed step left behind goes.
        const bool solo_extras = !proceso->bien() && proceso->empezo() && hay_mp3 && audio_listo
                && (etapa_en_curso.contains(QLatin1StringView("Thumbnail"))
                    || etapa_en_curso.contains(QLatin1StringView("Metadata")));
        if (solo_extras) {
            const QFileInfo info(base);
            QDir dir = info.dir();
            for (const QString &sobrante : dir.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files)) {
                if (sobrante != QFileInfo(mp3).fileName())
                    dir.remove(sobrante);
            }
        }
        if ((proceso->bien() || solo_extras) && hay_mp3)
            emit terminada(true, QString());
        else if (proceso->bien())
            emit terminada(false, QStringLiteral("yt-dlp terminó sin dejar el MP3."));
        else
            emit terminada(false, motivo_de(*proceso));
    }

    const QString url;
    const QString base;
    ProcesoMotor *proceso = nullptr;
    ProgresoDescarga ultima;
    int ultimo_por_ciento = -2;
    bool avisado = false;
    QByteArray marcas;          // the unfinished end of the marks read so far
    bool audio_listo = false;   // the MP3 itself is made
    QString etapa_en_curso;     // the post-processor at work, if any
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
                     // Progress as lines of our own, whatever the release's
                     // human-readable bar looks like.
                     QStringLiteral("--newline"),       QStringLiteral("--progress"),
                     QStringLiteral("--progress-template"),
                     QStringLiteral("download:vurez:descarga %(progress.status)s "
                                    "%(progress.downloaded_bytes)s %(progress.total_bytes)s "
                                    "%(progress.total_bytes_estimate)s"),
                     QStringLiteral("--progress-template"),
                     QStringLiteral("postprocess:vurez:conversion %(progress.status)s "
                                    "%(progress.postprocessor)s"),
                     QStringLiteral("-f"),              QStringLiteral("bestaudio"),
                     QStringLiteral("-x"),              QStringLiteral("--audio-format"),
                     QStringLiteral("mp3"),
                     // Title, artist (the channel), date and address as ID3
                     // tags, the thumbnail as the front cover.
                     QStringLiteral("--embed-metadata"), QStringLiteral("--embed-thumbnail"),
                     QStringLiteral("-o"),              base_tmp};
    if (!carpeta_ffmpeg.isEmpty())
        args << QStringLiteral("--ffmpeg-location") << carpeta_ffmpeg;
    args << QStringLiteral("--") << url;
    return args;
}

std::shared_ptr<Motor> motor_ytdlp()
{
    return std::make_shared<MotorYtDlp>();
}
