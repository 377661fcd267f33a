#include "motor/motor_ytdlp.h"

#include "reglas/reglas_etiquetas.h"
#include "motor/proceso.h"
#include "reglas/reglas_fallo.h"
#include "reglas/respuesta.h"
#include "reglas/reglas_busqueda.h" // kEntradasPorBusqueda, the most a search asks for

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cctype>
#include <cstring>

namespace {

int g_plazo_portada = 60000;

// What the status line's tooltip says of a save whose cover or tags could
// not be made: the MP3 is saved all the same.
const QString kSinPortada = QStringLiteral("No se pudo hacer la portada: el MP3 se guardó sin ella.");
const QString kSinEtiquetas = QStringLiteral("No se pudieron escribir las etiquetas: el MP3 se guardó sin ellas.");

const QString kSinYtDlp = QStringLiteral("No se encontró yt-dlp: ni el propio de la aplicación ni "
                                         "uno en el sistema.");

// FFmpeg: the own one's folder, else the one on PATH.
ProgramaMotor ffmpeg()
{
    ProgramaMotor p;
    const QString carpeta = carpeta_ffmpeg_propia();
    p.programa = carpeta.isEmpty() ? QStringLiteral("ffmpeg") : QDir(carpeta).filePath(QStringLiteral("ffmpeg"));
    return p;
}

// Longest a loudness measurement of an MP3 may take: FFmpeg reads a
// three-minute song in about a second of one core, and an hour-long mix in
// some twenty.
constexpr int kPlazoSonoridad = 20 * 60 * 1000;

// The end of a file, at most `maximo` bytes: FFmpeg's report ends with what
// its filters said last.
QByteArray cola_de(const QString &ruta, qint64 maximo)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (f.size() > maximo && !f.seek(f.size() - maximo))
        return {};
    return f.read(maximo);
}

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

    // A save cancelled while its tags are written ends the tagging program
    // and waits for it (ProcesoMotor's own destructor): nothing writes to
    // its MP3 once the window removes it.

    void empezar() override
    {
        ProgramaMotor motor = elegir_ytdlp();
        if (!motor.valido()) {
            QTimer::singleShot(0, this, [this] { emit terminada(false, kSinYtDlp); });
            return;
        }
        // The conversion's FFmpeg leaves its report, and the loudness in it,
        // named from the folder the run works in.
        motor.entorno << informe_ffmpeg(base);
        proceso = new ProcesoMotor(this);
        proceso->trabajar_en(QFileInfo(base).absolutePath());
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
            datos = linea.mid(qsizetype(sizeof kMarcaDatos) - 1);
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
        if (!QFileInfo(mp3()).isFile()) {
            emit terminada(false, QStringLiteral("yt-dlp terminó sin dejar el MP3."));
            return;
        }
        // Cover, loudness and tags are a bonus: whatever becomes of them,
        // the MP3 is saved, and what their steps leave goes with the save's
        // other temporary files. The tags wait for the cover and the
        // loudness.
        pendientes = 1;
        // The conversion measured the loudness as it went. When its report
        // holds no summary (an engine that ran no conversion, an FFmpeg that
        // wrote no report), one pass over the MP3, beside the cover.
        sonoridad = leer_sonoridad(cola_de(ruta_informe(base), 64 * 1024));
        if (!sonoridad) {
            ++pendientes;
            medir();
        }
        if (!miniatura.isEmpty() && QFileInfo(miniatura).isFile()) {
            ++pendientes;
            const QString salida = base + QStringLiteral(".portada.jpg");
            recorte = new ProcesoMotor(this);
            // A thumbnail is a small picture: far more than it ever takes.
            recorte->limitar_tiempo(g_plazo_portada);
            connect(recorte, &ProcesoMotor::terminado, this, [this, salida] {
                if (recorte->fin() == FinProceso::bien && QFileInfo(salida).isFile())
                    portada = salida;
                else
                    nota = kSinPortada;
                paso_hecho();
            });
            recorte->empezar(ffmpeg(), argumentos_portada(miniatura, salida));
        }
        paso_hecho();
    }

    QString mp3() const { return base + QStringLiteral(".mp3"); }

    // FFmpeg's ebur128 over the MP3.
    void medir()
    {
        medida = new ProcesoMotor(this);
        medida->limitar_tiempo(kPlazoSonoridad);
        connect(medida, &ProcesoMotor::terminado, this, [this] {
            if (medida->fin() == FinProceso::bien)
                sonoridad = leer_sonoridad(medida->ultimos_errores());
            paso_hecho();
        });
        medida->empezar(ffmpeg(), argumentos_sonoridad(mp3()));
    }

    void paso_hecho()
    {
        if (--pendientes == 0)
            etiquetar();
    }

    // The tags, the cover when there is one and the loudness when it was
    // measured, written by the tagging program; the save ends once it is
    // over, whether it could tag or not.
    void etiquetar()
    {
        const QString programa = programa_etiquetas();
        if (programa.isEmpty()) {
            emit terminada(true, kSinEtiquetas);
            return;
        }
        PedidoEtiquetas pedido;
        pedido.mp3 = mp3();
        pedido.portada = portada;
        pedido.direccion = url;
        pedido.datos = datos;
        pedido.sonoridad = sonoridad;
        etiquetador = new ProcesoMotor(this);
        etiquetador->limitar_tiempo(120000);
        connect(etiquetador, &ProcesoMotor::terminado, this, [this] {
            if (etiquetador->fin() != FinProceso::bien)
                nota = kSinEtiquetas;
            emit terminada(true, nota);
        });
        ProgramaMotor p;
        p.programa = programa;
        etiquetador->dar_entrada(escribir_pedido(pedido));
        etiquetador->empezar(p, {});
    }

    const QString url;
    const QString base;
    ProcesoMotor *proceso = nullptr;
    ProgresoDescarga ultima;
    int ultimo_por_ciento = -2;
    bool avisado = false;
    QByteArray marcas;               // the unfinished end of the marks read so far
    QByteArray datos;                // what the engine knows, for the tags (its JSON object)
    QString miniatura;               // the thumbnail it wrote, if any
    QString portada;                 // the cover made of it, once it is
    int pendientes = 0;              // steps the tags still wait for
    ProcesoMotor *recorte = nullptr; // FFmpeg making the cover
    ProcesoMotor *medida = nullptr;  // FFmpeg measuring the MP3's loudness
    std::optional<Sonoridad> sonoridad;
    ProcesoMotor *etiquetador = nullptr; // the tagging program
    QString nota;                    // what could not be made of the cover or tags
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
                     // The loudness, measured by the conversion's FFmpeg
                     // on the audio it decodes anyway: a filter graph of
                     // its own fed by the input stream and ending in a
                     // sink, so the encoder's stream is the one it would
                     // be without it (and an MP3 stream yt-dlp only copies
                     // is copied still). ebur128's line for every 100 ms
                     // is left out of the log; its summary ends the report
                     // informe_ffmpeg asks for. The sample peak: the true
                     // peak's fourfold oversampling would more than double
                     // the cost, all of it on the thread the save waits on.
                     QStringLiteral("--postprocessor-args"),
                     QStringLiteral("ExtractAudio+ffmpeg_o:-filter_complex "
                                    "[0:a]ebur128=peak=sample:framelog=verbose,anullsink"),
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

QStringList argumentos_sonoridad(const QString &entrada)
{
    return {QStringLiteral("-nostdin"),  QStringLiteral("-hide_banner"),
            QStringLiteral("-nostats"),  QStringLiteral("-loglevel"),
            QStringLiteral("info"),      QStringLiteral("-i"),
            QStringLiteral("file:") + entrada,
            QStringLiteral("-map"),      QStringLiteral("0:a:0"),
            QStringLiteral("-af"),       QStringLiteral("ebur128=peak=sample:framelog=verbose"),
            QStringLiteral("-f"),        QStringLiteral("null"),
            QStringLiteral("-")};
}

QString informe_ffmpeg(const QString &base_tmp)
{
    // The file's name alone, in the folder the run works in: FFmpeg reads
    // the variable, and opens the file, in the system's 8-bit code page
    // (Windows' ANSI one), which may lack letters of the folder's path
    // (C:\Users\Ελένη\...), never of the name "dl_...".
    // FFmpeg takes the value as a token of its own syntax, where a
    // backslash keeps the next character as it is ("'", ":", blanks), and
    // then expands "%p" to its program's name and "%%" to "%".
    const QByteArray ruta = QFile::encodeName(QFileInfo(base_tmp).fileName()).replace('%', "%%") + ".%p.log";
    QByteArray escapada;
    for (const char c : ruta) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u) && !std::strchr("/._-%", c))
            escapada += '\\';
        escapada += c;
    }
    return QStringLiteral("FFREPORT=file=") + QFile::decodeName(escapada) + QStringLiteral(":level=32");
}

QString ruta_informe(const QString &base_tmp)
{
    return base_tmp + QStringLiteral(".ffmpeg.log");
}

QString programa_etiquetas()
{
    return programa_de_la_app(kProgramaEtiquetas, "VUREZ_ETIQUETAS");
}

std::shared_ptr<Motor> motor_ytdlp()
{
    return std::make_shared<MotorYtDlp>();
}
