#include "motor/motor_ytdlp.h"

#include "reglas/reglas_etiquetas.h"
#include "motor/etiquetas_mp3.h"
#include "motor/proceso.h"
#include "reglas/reglas_fallo.h"
#include "reglas/respuesta.h"
#include "reglas/reglas_busqueda.h" // kEntradasPorBusqueda, the most a search asks for

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

int g_plazo_portada = 60000;

// What the status line's tooltip says of a save whose cover or tags could
// not be made: the MP3 is saved all the same.
const QString kSinPortada = QStringLiteral("No se pudo hacer la portada: el MP3 se guardó sin ella.");
const QString kSinEtiquetas = QStringLiteral("No se pudieron escribir las etiquetas: el MP3 se guardó sin ellas.");

const QString kSinYtDlp = QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni "
                                         "uno en el sistema.");

// What a run that failed says about why: a sentence for the cause its last
// "ERROR:" line names, then that line.
QString motivo_de(const ProcesoMotor &p)
{
    switch (p.fin()) {
    case FinProceso::no_empezo:
        return QStringLiteral("No se pudo ejecutar yt-dlp.");
    case FinProceso::demasiada_salida:
        return QStringLiteral("La respuesta de yt-dlp es demasiado grande.");
    case FinProceso::plazo:
        return QStringLiteral("yt-dlp tardó demasiado y se detuvo.");
    case FinProceso::cortado:
        return motivo_de_fallo(p.ultimo_error(), -1);
    case FinProceso::con_error:
    case FinProceso::bien:
        break;
    }
    return motivo_de_fallo(p.ultimo_error(), p.codigo());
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
        if (!documento && proceso->fin() == FinProceso::con_error && proceso->codigo() == 2
            && entradas == 0) {
            documento = true;
            // This runs in the refused run's own signal: it goes once that
            // is over, and nothing it says is read any more.
            proceso->disconnect(this);
            proceso->deleteLater();
            correr(argumentos_busqueda_documento(cadena));
            return;
        }
        if (proceso->fin() != FinProceso::bien) {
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

    // A save cancelled while its tags are written waits for them: nothing
    // writes to its MP3 once the window removes it.
    ~DescargaYtDlp() override { etiquetado.waitForFinished(); }

    void empezar() override
    {
        const ProgramaMotor motor = elegir_ytdlp();
        if (!motor.valido()) {
            QTimer::singleShot(0, this, [this] { emit terminada(false, kSinYtDlp); });
            return;
        }
        proceso = new ProcesoMotor(this);
        connect(proceso, &ProcesoMotor::linea, this, [this](const QByteArray &l) {
            if (!leer_datos(l))
                leer_marcas(l, true);
        });
        // Older releases write the post-processing marks to standard error,
        // without line breaks.
        connect(proceso, &ProcesoMotor::texto_error, this,
                [this](const QByteArray &t) { leer_marcas(t, false); });
        connect(proceso, &ProcesoMotor::terminado, this, &DescargaYtDlp::acabar);
        proceso->empezar(motor, argumentos_descarga(url, base, carpeta_ffmpeg_propia()));
    }

private:
    // What the engine knows for the tags, printed once the file is in place
    // as lines of their own on standard output. Taken whole, before the
    // marks are looked for: the JSON may hold anything, "vurez:" and
    // "ERROR:" too.
    bool leer_datos(const QByteArray &linea)
    {
        if (linea.startsWith(kMarcaDatos)) {
            datos = leer_datos_video(linea.mid(qsizetype(sizeof kMarcaDatos) - 1));
            return true;
        }
        if (linea.startsWith(kMarcaPortada)) {
            miniatura = portada_de(linea.mid(qsizetype(sizeof kMarcaPortada) - 1), base);
            return true;
        }
        return false;
    }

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
        if (proceso->fin() != FinProceso::bien) {
            emit terminada(false, motivo_de(*proceso));
            return;
        }
        if (!QFileInfo(base + QStringLiteral(".mp3")).isFile()) {
            emit terminada(false, QStringLiteral("yt-dlp terminó sin dejar el MP3."));
            return;
        }
        // Cover and tags are a bonus: whatever becomes of them, the MP3 is
        // saved, and what their steps leave goes with the save's other
        // temporary files.
        if (miniatura.isEmpty() || !QFileInfo(miniatura).isFile()) {
            etiquetar(QString());
            return;
        }
        const QString portada = base + QStringLiteral(".portada.jpg");
        recorte = new ProcesoMotor(this);
        // A thumbnail is a small picture: far more than it ever takes.
        recorte->limitar_tiempo(g_plazo_portada);
        connect(recorte, &ProcesoMotor::terminado, this, [this, portada] {
            const bool hecha = recorte->fin() == FinProceso::bien && QFileInfo(portada).isFile();
            if (!hecha)
                nota = kSinPortada;
            etiquetar(hecha ? portada : QString());
        });
        ProgramaMotor ffmpeg;
        const QString carpeta = carpeta_ffmpeg_propia();
        ffmpeg.programa = carpeta.isEmpty() ? QStringLiteral("ffmpeg") : QDir(carpeta).filePath(QStringLiteral("ffmpeg"));
        recorte->empezar(ffmpeg, argumentos_portada(miniatura, portada));
    }

    // The tags, and the cover when there is one, written on the thread
    // pool; the save ends once they are, whether they could be or not.
    void etiquetar(const QString &portada)
    {
        if (datos.direccion.isEmpty())
            datos.direccion = url;
        etiquetado = QtConcurrent::run([mp3 = base + QStringLiteral(".mp3"), datos = datos, portada] {
            return etiquetar_mp3(mp3, etiquetas_de(datos), portada);
        });
        etiquetado.then(this, [this](bool bien) {
            if (!bien)
                nota = kSinEtiquetas;
            emit terminada(true, nota);
        });
    }

    const QString url;
    const QString base;
    ProcesoMotor *proceso = nullptr;
    ProgresoDescarga ultima;
    int ultimo_por_ciento = -2;
    bool avisado = false;
    QByteArray marcas;          // the unfinished end of the marks read so far
    DatosVideo datos;           // what the engine knows, for the tags
    QString miniatura;          // the thumbnail it wrote, if any
    ProcesoMotor *recorte = nullptr; // FFmpeg making the cover of it
    QFuture<bool> etiquetado;   // the tags being written
    QString nota;               // what could not be made of the cover or tags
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
                     // LAME's VBR V0: its lowpass lets a full-band source
                     // through (the default, V5, cuts above about 16 kHz).
                     QStringLiteral("--audio-quality"), QStringLiteral("0"),
                     // The thumbnail as the site has it; the cover is made
                     // of it once the engine is done.
                     QStringLiteral("--write-thumbnail"),
                     // What the tags are made of, as two lines once the file
                     // is in place (an object of the fields, and the list of
                     // the thumbnails written); 2023.03.04 knows both forms.
                     QStringLiteral("--print"),
                     QStringLiteral("after_move:") + QLatin1StringView(kMarcaDatos)
                             + QStringLiteral("%(.{title,artist,artists,track,album,channel,uploader,"
                                              "release_date,release_year,upload_date,webpage_url})j"),
                     QStringLiteral("--print"),
                     QStringLiteral("after_move:") + QLatin1StringView(kMarcaPortada)
                             + QStringLiteral("%(thumbnails.:.filepath)j"),
                     QStringLiteral("-o"),              base_tmp};
    if (!carpeta_ffmpeg.isEmpty())
        args << QStringLiteral("--ffmpeg-location") << carpeta_ffmpeg;
    args << QStringLiteral("--") << url;
    return args;
}

QStringList argumentos_portada(const QString &entrada, const QString &salida)
{
    // Quoted, the commas inside the expressions do not end a filter.
    const QString filtro = QStringLiteral("crop=w='min(iw,ih)':h='min(iw,ih)',"
                                          "scale=w='min(iw,%1)':h='min(ih,%1)'")
                                   .arg(kLadoPortada);
    return {QStringLiteral("-nostdin"),   QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),  QStringLiteral("error"),
            QStringLiteral("-max_pixels"), QString::number(kPixelesPortada),
            QStringLiteral("-f"),         QStringLiteral("image2pipe"),
            QStringLiteral("-i"),         QStringLiteral("file:") + entrada,
            QStringLiteral("-frames:v"),  QStringLiteral("1"),
            QStringLiteral("-vf"),        filtro,
            QStringLiteral("-pix_fmt"),   QStringLiteral("yuvj420p"),
            QStringLiteral("-q:v"),       QStringLiteral("3"),
            QStringLiteral("-f"),         QStringLiteral("mjpeg"),
            QStringLiteral("-y"),         QStringLiteral("file:") + salida};
}

void plazo_de_portada(int ms)
{
    g_plazo_portada = ms;
}

std::shared_ptr<Motor> motor_ytdlp()
{
    return std::make_shared<MotorYtDlp>();
}
