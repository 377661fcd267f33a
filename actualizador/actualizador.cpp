#include "actualizador/actualizador.h"

#include "motor/proceso.h"
#include "reglas/archivos.h"
#include "reglas/reglas_motor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLlaveroPropio = QStringLiteral(":/motor/yt-dlp.gpg");
// yt-dlp's release signing key, as its README gives it.
const QByteArray kHuellaYtDlp = QByteArrayLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
const QString kPrefijoTemporal = QStringLiteral(".descarga-");
// How far Qt may read ahead of the updater on one request.
constexpr qint64 kBufferRed = 256 * 1024;
// The most read of an answer that is not the file asked for (a redirect,
// an error page): nothing in it is needed.
constexpr qint64 kTopeRespuesta = 8 * 1024;
// Redirects one download may go through; the release site uses one.
constexpr int kRedireccionesMaximas = 10;

// The lower-case hex SHA-256 of a file, or empty when it cannot be read.
QByteArray sha256_de(const QString &ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return {};
    return h.result().toHex();
}

// A digest of everything in a folder: each entry's path and kind, and each
// file's SHA-256; empty when something cannot be read.
QByteArray huella_de_carpeta(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar)
{
    QStringList lineas;
    const QDir raiz(carpeta);
    QDirIterator it(carpeta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (parar->load())
            return {};
        const QString ruta = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relativa = raiz.relativeFilePath(ruta);
        if (info.isSymLink()) {
            lineas << QStringLiteral("enlace ") + relativa;
        } else if (info.isDir()) {
            lineas << QStringLiteral("carpeta ") + relativa;
        } else if (info.isFile()) {
            const QByteArray h = sha256_de(ruta);
            if (h.isEmpty())
                return {};
            lineas << QStringLiteral("archivo %1 %2").arg(relativa, QString::fromLatin1(h));
        } else {
            lineas << QStringLiteral("otro ") + relativa;
        }
    }
    if (lineas.isEmpty())
        return {};
    lineas.sort();
    return QCryptographicHash::hash(lineas.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
}

// Flushes all a new version's folder holds to the disk, every file first,
// then every folder below its own entries, the folder itself last: renamed
// into place and named in the state file only then, it is whole after a
// power cut. False when any of it could not be flushed.
bool asentar_carpeta(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar)
{
    QStringList carpetas{carpeta};
    QStringList archivos;
    QDirIterator it(carpeta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        if (info.isDir())
            carpetas << ruta;
        else if (info.isFile())
            archivos << ruta;
    }
    for (const QString &archivo : std::as_const(archivos)) {
        if (parar->load() || !asentar(archivo, O_NOFOLLOW))
            return false;
    }
    // Found each after the folder that holds it: backwards, each before it.
    for (auto c = carpetas.crbegin(); c != carpetas.crend(); ++c) {
        if (parar->load() || !asentar(*c, O_NOFOLLOW | O_DIRECTORY))
            return false;
    }
    return true;
}

// What is checked before a new version is put in place: all of it on the
// disk, then the digest of what is there; empty when either failed.
QByteArray asentar_y_huella(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar)
{
    return asentar_carpeta(carpeta, parar) ? huella_de_carpeta(carpeta, parar) : QByteArray();
}

// Writes `datos` to a new file `ruta` that must not exist yet.
bool escribir_nuevo(const QString &ruta, const QByteArray &datos)
{
    const int fd = ::open(QFile::encodeName(ruta).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool bien = escribir_todo(fd, datos.constData(), size_t(datos.size()));
    return ::close(fd) == 0 && bien;
}

bool es_sin_conexion(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Removes a folder and all it holds.
void borrar(const QString &ruta)
{
    QDir(ruta).removeRecursively();
}

// yt-dlp: the platform-independent release, a zipimport file whose
// SHA2-256SUMS yt-dlp signs; run by the system's python3 from its folder.
DescripcionPrograma ytdlp()
{
    using O = ActualizadorMotor::Opciones;
    DescripcionPrograma d;
    d.nombre = QStringLiteral("yt-dlp");
    d.titulo = QStringLiteral("yt-dlp");
    d.repositorio = QStringLiteral("yt-dlp/yt-dlp");
    d.recurso = QStringLiteral("yt-dlp");
    d.verificacion = DescripcionPrograma::Verificacion::firma_y_sumas;
    d.sumas = QStringLiteral("SHA2-256SUMS");
    d.limite = &O::limite_ytdlp;
    d.desempaquetado = &O::ytdlp_desempaquetado;
    d.preparacion = DescripcionPrograma::Preparacion::compilar;
    d.entrada = QStringLiteral("__main__.py");
    d.impedimento = [](const O &o) {
        return o.python.isEmpty() ? QStringLiteral("No hay python3 para ejecutar yt-dlp.") : QString();
    };
    d.orden_version = [](const O &o, const QString &carpeta) {
        return QStringList{o.python} + opciones_python_motor() + QStringList{carpeta, QStringLiteral("--version")};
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
    using O = ActualizadorMotor::Opciones;
    DescripcionPrograma d;
    d.nombre = QStringLiteral("deno");
    d.titulo = QStringLiteral("Deno");
    d.repositorio = QStringLiteral("denoland/deno");
    d.recurso = QStringLiteral("deno-{arquitectura}-unknown-linux-gnu.zip");
    d.verificacion = DescripcionPrograma::Verificacion::suma_propia;
    d.sumas = QStringLiteral("{recurso}.sha256sum");
    d.limite = &O::limite_zip_deno;
    d.desempaquetado = &O::deno_desempaquetado;
    d.preparacion = DescripcionPrograma::Preparacion::hacer_ejecutable;
    d.entrada = QStringLiteral("deno");
    d.impedimento = [](const O &o) {
        return o.arquitectura == QLatin1StringView("x86_64") || o.arquitectura == QLatin1StringView("aarch64")
                ? QString()
                : QStringLiteral("Deno no publica una versión para %1.").arg(o.arquitectura);
    };
    d.orden_version = [](const O &, const QString &carpeta) {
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

ActualizadorMotor::Opciones ActualizadorMotor::opciones_del_sistema()
{
    Opciones o;
    o.carpeta = carpeta_motor();
    o.origen = QUrl(QStringLiteral("https://github.com"));
    o.llavero = kLlaveroPropio;
    o.huella = kHuellaYtDlp;
    o.python = python_del_sistema();
    const QString cpu = QSysInfo::currentCpuArchitecture();
    o.arquitectura = cpu == QLatin1StringView("arm64") ? QStringLiteral("aarch64") : cpu;
    if (const QString origen = qEnvironmentVariable("VUREZ_MOTOR_ORIGEN"); !origen.isEmpty())
        o.origen = QUrl(origen);
    if (const QString llavero = qEnvironmentVariable("VUREZ_MOTOR_LLAVERO"); !llavero.isEmpty()) {
        o.llavero = llavero;
        o.huella.clear();
    }
    bool numero = false;
    const int plazo = qEnvironmentVariableIntValue("VUREZ_MOTOR_PLAZO_MS", &numero);
    if (numero && plazo > 0)
        o.plazo_ms = plazo;
    return o;
}

ActualizadorMotor::ActualizadorMotor(Opciones opciones, QObject *parent)
    : QObject(parent), o(std::move(opciones))
{
}

ActualizadorMotor::~ActualizadorMotor()
{
    // Programs and downloads stop first, then the work on other threads,
    // so that nothing writes into the temporary folder as it goes.
    parar->store(true);
    qDeleteAll(findChildren<ProcesoMotor *>(Qt::FindDirectChildrenOnly));
    delete red;
    red = nullptr;
    for (QFuture<void> &t : tareas)
        t.waitForFinished();
    temporal.reset();
    if (cerrojo >= 0)
        ::close(cerrojo);
}

ResultadoPaso ActualizadorMotor::fallo(const QString &frase, bool sin_conexion)
{
    emit mensaje(frase);
    return ResultadoPaso{Resultado::fallo, frase, sin_conexion};
}

bool ActualizadorMotor::tomar_cerrojo()
{
    if (!QDir().mkpath(o.carpeta)) {
        acabar_pronto(fallo(QStringLiteral("No se pudo crear la carpeta del motor %1.").arg(o.carpeta)));
        return false;
    }
    // flock(2), not a lock file's contents: an empty or garbled file left by
    // a power cut locks nothing, and the kernel lets go when we end.
    cerrojo = ::open(QFile::encodeName(QDir(o.carpeta).filePath(QStringLiteral("actualizacion.lock")))
                             .constData(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (cerrojo < 0 || ::flock(cerrojo, LOCK_EX | LOCK_NB) != 0) {
        const bool ocupado = cerrojo >= 0 && errno == EWOULDBLOCK;
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        if (cerrojo >= 0)
            ::close(cerrojo);
        cerrojo = -1;
        if (ocupado) {
            emit mensaje(QStringLiteral("Otra instancia ya está actualizando el motor."));
            linea_resumen = QStringLiteral("Motor: otra instancia lo está actualizando.");
            QTimer::singleShot(0, this, [this] { emit terminado(FinActualizacion{Resultado::ocupado, {}}); });
        } else {
            acabar_pronto(fallo(QStringLiteral("No se pudo abrir el cerrojo del motor: %1.").arg(error)));
        }
        return false;
    }
    return true;
}

void ActualizadorMotor::empezar()
{
    if (!tomar_cerrojo())
        return;
    limpiar_restos();
    estado = leer_estado_motor(o.carpeta);
    temporal = std::make_unique<QTemporaryDir>(QDir(o.carpeta).filePath(kPrefijoTemporal
                                                                        + QStringLiteral("XXXXXX")));
    if (!temporal->isValid()) {
        const QString error = temporal->errorString();
        temporal.reset();
        acabar_pronto(fallo(QStringLiteral("No se pudo crear una carpeta temporal en %1: %2.").arg(o.carpeta, error)));
        return;
    }
    red = new QNetworkAccessManager(this);
    // Never before this returns, even when every program is passed over
    // without a request: `terminado` comes from the event loop, which a
    // caller may not have entered yet.
    QTimer::singleShot(0, this, [this] {
        cada_programa([this](const DescripcionPrograma &d, ContinuarPrograma seguir) { actualizar(d, seguir); },
                      [this](const QList<Parte> &partes) { acabar(partes); });
    });
}

void ActualizadorMotor::cada_programa(std::function<void(const DescripcionPrograma &, ContinuarPrograma)> uno,
                                      std::function<void(QList<Parte>)> fin, QList<Parte> hechas)
{
    const std::vector<DescripcionPrograma> &programas = programas_del_motor();
    const std::size_t i = std::size_t(hechas.size());
    if (i == programas.size())
        return fin(hechas);
    uno(programas[i], [this, uno, fin, hechas](const Parte &parte) {
        cada_programa(uno, fin, QList<Parte>(hechas) << parte);
    });
}

void ActualizadorMotor::volver_a_la_anterior()
{
    vuelta = true;
    if (!tomar_cerrojo())
        return;
    limpiar_restos();
    estado = leer_estado_motor(o.carpeta);
    // Never before this returns: `terminado` comes from the event loop.
    QTimer::singleShot(0, this, [this] {
        cada_programa([this](const DescripcionPrograma &d, ContinuarPrograma seguir) { volver(d, seguir); },
                      [this](QList<Parte> partes) {
                          const bool nada = std::all_of(partes.cbegin(), partes.cend(), [](const Parte &p) {
                              return p.resultado.resultado == Resultado::al_dia;
                          });
                          if (nada)
                              partes << Parte{fallo(QStringLiteral("No hay una versión anterior a la que volver.")), {}};
                          acabar(partes);
                      });
    });
}

void ActualizadorMotor::volver(const DescripcionPrograma &d, ContinuarPrograma seguir)
{
    const QString nombre = d.nombre;
    const EstadoMotor::Programa actual = instalado(d);
    EstadoMotor::Programa de_antes;
    de_antes.carpeta = actual.anterior;
    const QString anterior = carpeta_instalada(o.carpeta, de_antes);
    if (anterior.isEmpty() || !QFileInfo(anterior).isDir() || QFileInfo(anterior).isSymLink()) {
        emit mensaje(QStringLiteral("%1 no tiene una versión anterior.").arg(nombre));
        return seguir({ResultadoPaso{}, QStringLiteral("%1 sin cambios").arg(nombre)});
    }
    // Its release: as the state kept it, or, in a state from before that was
    // kept, as its folder's name says ("yt-dlp-<tag>", "yt-dlp-<tag>-2").
    QStringList etiquetas;
    if (!actual.previa.etiqueta.isEmpty()) {
        etiquetas << actual.previa.etiqueta;
    } else if (actual.anterior.startsWith(nombre + QLatin1Char('-'))) {
        const QString resto = actual.anterior.mid(nombre.size() + 1);
        etiquetas << resto;
        static const QRegularExpression copia(QStringLiteral("-[0-9]+$"));
        if (const auto m = copia.match(resto); m.hasMatch())
            etiquetas << resto.left(m.capturedStart());
    }
    const QStringList orden = d.orden_version(o, anterior);
    const auto no_vuelve = [this, nombre, seguir](const QString &frase) {
        seguir({fallo(frase), QStringLiteral("%1 sin cambios").arg(nombre)});
    };
    correr(orden.first(), orden.mid(1), o.plazo_ms, [=, &d](FinProceso fin, const QByteArray &salida) {
        const QString version = QString::fromUtf8(salida).section(QLatin1Char('\n'), 0, 0).trimmed();
        QString etiqueta;
        for (const QString &e : etiquetas) {
            if (fin == FinProceso::bien && d.version_corresponde(e, version))
                etiqueta = e;
        }
        if (etiqueta.isEmpty())
            return no_vuelve(QStringLiteral("La versión anterior de %1 (%2) no funciona; se sigue con la %3.")
                                     .arg(nombre, actual.anterior, actual.etiqueta));
        auto t = QtConcurrent::run(huella_de_carpeta, anterior, parar);
        tareas << QFuture<void>(t);
        t.then(this, [=, &d](const QByteArray &huella) {
            if (huella.isEmpty() || (!actual.previa.huella.isEmpty() && huella != actual.previa.huella))
                return no_vuelve(QStringLiteral("La versión anterior de %1 (%2) ya no es la que se instaló; se sigue con la %3.")
                                         .arg(nombre, actual.anterior, actual.etiqueta));
            EstadoMotor::Programa &p = instalado(d);
            EstadoMotor::Programa nuevo = actual;
            nuevo.etiqueta = etiqueta;
            nuevo.version = version;
            nuevo.carpeta = actual.anterior;
            nuevo.sha256 = actual.previa.etiqueta.isEmpty() ? QByteArray() : actual.previa.sha256;
            nuevo.huella = huella;
            // The one left stays as the version before, to go forward to
            // again the same way; a release gone back from is not installed
            // again, a newer one is.
            const QString dejada = carpeta_instalada(o.carpeta, actual);
            const bool queda = !dejada.isEmpty() && QFileInfo(dejada).isDir();
            nuevo.anterior = queda ? actual.carpeta : QString();
            nuevo.previa = queda ? EstadoMotor::Programa::Previa{actual.etiqueta, actual.version, actual.sha256, actual.huella}
                                 : EstadoMotor::Programa::Previa{};
            nuevo.retirada = d.comparar(actual.etiqueta, etiqueta).value_or(0) > 0 ? actual.etiqueta : QString();
            const EstadoMotor::Programa antes = p;
            p = nuevo;
            if (!guardar_estado_motor(o.carpeta, estado)) {
                p = antes;
                return no_vuelve(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?); sigue la versión que había.")
                                         .arg(o.carpeta));
            }
            emit mensaje(nuevo.retirada.isEmpty()
                                 ? QStringLiteral("%1 vuelve a la versión %2, en %3.").arg(nombre, etiqueta, anterior)
                                 : QStringLiteral("%1 vuelve a la versión %2, en %3; la %4 no se instala de nuevo, sí una más nueva.")
                                           .arg(nombre, etiqueta, anterior, actual.etiqueta));
            seguir({ResultadoPaso{Resultado::actualizado}, QStringLiteral("%1 %2 en uso").arg(nombre, etiqueta)});
        });
    });
}

void ActualizadorMotor::limpiar_restos()
{
    // What an update that was killed left: its temporary folder, a state
    // file it was writing.
    const QDir motor(o.carpeta);
    for (const QFileInfo &i : motor.entryInfoList({kPrefijoTemporal + QLatin1Char('*'),
                                                   QStringLiteral("estado.json.nuevo-*")},
                                                  QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot)) {
        if (i.isDir() && !i.isSymLink())
            borrar(i.filePath());
        else
            QFile::remove(i.filePath());
    }
}

QUrl ActualizadorMotor::direccion(const QString &ruta) const
{
    QUrl url = o.origen;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + ruta);
    return url;
}

ResultadoPaso ActualizadorMotor::respuesta_del_sitio(QNetworkReply *r, const QString &que)
{
    const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    EstadoMotor::Programa &p = instalado(*en_curso);
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    const auto espera = espera_tras_respuesta(codigo, r->rawHeader("Retry-After"), p.fallos + 1, ahora);
    if (!espera)
        return fallo(QStringLiteral("Falló la descarga de %1: HTTP %2.").arg(que).arg(codigo));
    p.fallos += 1;
    p.reintentar = ahora.addSecs(*espera);
    return fallo(QStringLiteral("El sitio de %1 respondió HTTP %2 a %3; no se le vuelve a preguntar hasta %4.")
                   .arg(en_curso->nombre)
                   .arg(codigo)
                   .arg(que, p.reintentar.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

void ActualizadorMotor::pedir(const QUrl &url, QDeadlineTimer plazo, qint64 limite,
                              std::function<Corte(QNetworkReply *)> cuerpo,
                              std::function<void(QNetworkReply *, Corte)> fin)
{
    QNetworkRequest peticion(url);
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *r = red->get(peticion);
    // Qt reads no further ahead than this for us, whatever comes.
    r->setReadBufferSize(kBufferRed);
    auto corte = std::make_shared<Corte>(Corte::ninguno);
    const auto cortar = [r, corte](Corte porque) {
        if (*corte != Corte::ninguno)
            return;
        *corte = porque;
        r->abort();
    };
    // However slowly it trickles in, the whole has a deadline; and a server
    // that sends nothing for a while is taken for one that is not there.
    QTimer::singleShot(qMax<qint64>(0, plazo.remainingTime()), r, [cortar] { cortar(Corte::plazo); });
    auto *inactividad = new QTimer(r);
    inactividad->setSingleShot(true);
    inactividad->start(o.inactividad_ms);
    connect(inactividad, &QTimer::timeout, r, [cortar] { cortar(Corte::sin_respuesta); });
    connect(r, &QNetworkReply::downloadProgress, inactividad, qOverload<>(&QTimer::start));
    connect(r, &QNetworkReply::metaDataChanged, r, [r, limite, cortar, inactividad] {
        inactividad->start();
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant largo = r->header(QNetworkRequest::ContentLengthHeader);
        if (codigo == 200 && limite >= 0 && largo.isValid() && largo.toLongLong() > limite)
            cortar(Corte::grande);
    });
    // Any answer but the file is decided on its status and headers: its
    // body is read only to be dropped, and no further than kTopeRespuesta.
    auto descartado = std::make_shared<qint64>(0);
    const auto leer = [r, corte, cortar, cuerpo, limite, descartado] {
        if (*corte != Corte::ninguno)
            return;
        if (limite >= 0 && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            if (const Corte c = cuerpo(r); c != Corte::ninguno)
                cortar(c);
            return;
        }
        *descartado += r->readAll().size();
        if (*descartado > kTopeRespuesta)
            cortar(Corte::resto);
    };
    connect(r, &QNetworkReply::readyRead, this, leer);
    connect(r, &QNetworkReply::finished, this, [r, corte, leer, fin] {
        r->deleteLater();
        if (r->error() == QNetworkReply::NoError)
            leer();
        fin(r, *corte);
    });
}

void ActualizadorMotor::ultima_etiqueta(const QString &repositorio,
                                        std::function<void(const ResultadoPaso &, const QString &)> seguir)
{
    const QUrl url = direccion(repositorio + QStringLiteral("/releases/latest"));
    pedir(url, QDeadlineTimer(o.plazo_descarga_ms), -1, {},
          [this, repositorio, seguir](QNetworkReply *r, Corte corte) {
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl ubicacion = r->url().resolved(
                QUrl::fromEncoded(r->rawHeader("Location"), QUrl::StrictMode));
        // The latest release answers with a redirect to its own page,
        // .../releases/tag/<tag>.
        static const QRegularExpression etiqueta_valida(
                QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,99}$"));
        const QString prefijo = QLatin1Char('/') + repositorio + QStringLiteral("/releases/tag/");
        const QString ruta = ubicacion.path();
        const QString etiqueta = ruta.startsWith(prefijo) ? ruta.mid(prefijo.size()) : QString();
        const bool entera = corte == Corte::ninguno || corte == Corte::resto;
        if (entera && codigo >= 300 && codigo < 400 && etiqueta_valida.match(etiqueta).hasMatch()) {
            consultado = true;
            return seguir(ResultadoPaso{}, etiqueta);
        }
        const QString que = QStringLiteral("No se pudo consultar la última versión de %1: ").arg(repositorio);
        if (corte == Corte::sin_respuesta)
            seguir(fallo(que + QStringLiteral("el servidor no respondió en %1 s.").arg(o.inactividad_ms / 1000), true), {});
        else if (corte == Corte::plazo)
            seguir(fallo(que + QStringLiteral("tardó demasiado.")), {});
        else if (codigo == 0 && es_sin_conexion(r->error()))
            seguir(fallo(que + r->errorString() + QLatin1Char('.'), true), {});
        else if (codigo >= 400)
            seguir(respuesta_del_sitio(r, QStringLiteral("la consulta de la última versión")), {});
        else
            seguir(fallo(que + (codigo == 0 ? r->errorString() : QStringLiteral("respuesta inesperada (HTTP %1)").arg(codigo))
                         + QLatin1Char('.')),
                   {});
    });
}

void ActualizadorMotor::bajar(const QUrl &url, const QString &destino, qint64 limite, Continuar seguir)
{
    auto archivo = std::make_shared<QFile>(destino);
    // Unbuffered: a write that fails (a full disk) says so at once.
    if (!archivo->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const ResultadoPaso r = fallo(QStringLiteral("No se pudo escribir %1: %2.").arg(destino, archivo->errorString()));
        QTimer::singleShot(0, this, [seguir, r] { seguir(r); });
        return;
    }
    bajar_a(url, archivo, limite, QDeadlineTimer(o.plazo_descarga_ms), 0, seguir);
}

void ActualizadorMotor::bajar_a(const QUrl &url, std::shared_ptr<QFile> archivo, qint64 limite,
                                QDeadlineTimer plazo, int saltos, Continuar seguir)
{
    const auto guardar = [archivo, limite](QNetworkReply *r) {
        const QByteArray trozo = r->readAll();
        if (archivo->size() + trozo.size() > limite)
            return Corte::grande;
        return archivo->write(trozo) == trozo.size() ? Corte::ninguno : Corte::disco;
    };
    // Releases are served from another host: redirects are followed here,
    // each decided on its headers alone, never from https to plain http.
    pedir(url, plazo, limite, guardar,
          [=](QNetworkReply *r, Corte corte) {
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString que = QStringLiteral("Falló la descarga de %1: ").arg(url.fileName());
        if ((corte == Corte::ninguno || corte == Corte::resto) && codigo >= 300 && codigo < 400) {
            const QUrl siguiente = url.resolved(QUrl::fromEncoded(r->rawHeader("Location"), QUrl::StrictMode));
            const bool segura = siguiente.isValid()
                    && (siguiente.scheme() == QLatin1StringView("https")
                        || (siguiente.scheme() == QLatin1StringView("http")
                            && url.scheme() == QLatin1StringView("http")));
            if (segura && saltos < kRedireccionesMaximas)
                return bajar_a(siguiente, archivo, limite, plazo, saltos + 1, seguir);
            archivo->close();
            return seguir(fallo(que + (!segura ? QStringLiteral("una redirección lleva a una dirección no admitida.")
                                               : QStringLiteral("demasiadas redirecciones."))));
        }
        const bool escrito = archivo->error() == QFile::NoError && ::fsync(archivo->handle()) == 0;
        archivo->close();
        if (corte == Corte::ninguno && escrito && r->error() == QNetworkReply::NoError && codigo == 200)
            return seguir(ResultadoPaso{});
        if (corte == Corte::grande)
            seguir(fallo(que + QStringLiteral("el archivo es demasiado grande.")));
        else if (corte == Corte::disco || !escrito)
            seguir(fallo(que + QStringLiteral("no se pudo escribir en el disco (%1).").arg(archivo->errorString())));
        else if (corte == Corte::plazo)
            seguir(fallo(que + QStringLiteral("tardó demasiado.")));
        else if (corte == Corte::sin_respuesta)
            seguir(fallo(que + QStringLiteral("el servidor no respondió en %1 s.").arg(o.inactividad_ms / 1000), true));
        else if (codigo >= 400)
            seguir(respuesta_del_sitio(r, url.fileName()));
        else
            seguir(fallo(que + (r->error() != QNetworkReply::NoError && corte != Corte::resto
                                        ? r->errorString()
                                        : QStringLiteral("HTTP %1").arg(codigo))
                                 + QLatin1Char('.'),
                         corte != Corte::resto && es_sin_conexion(r->error())));
    });
}

void ActualizadorMotor::correr(const QString &programa, const QStringList &argumentos, int plazo_ms,
                               std::function<void(FinProceso, const QByteArray &)> seguir)
{
    ProgramaMotor candidato;
    candidato.programa = programa;
    candidato.entorno << QStringLiteral("DENO_NO_UPDATE_CHECK=1");
    // Run as any engine run is: in a process group of its own that goes with
    // the object, so one that hangs is ended with all it started.
    auto *proceso = new ProcesoMotor(this);
    proceso->limitar_salida(64 * 1024);
    proceso->limitar_tiempo(plazo_ms);
    auto salida = std::make_shared<QByteArray>();
    connect(proceso, &ProcesoMotor::linea, this, [salida](const QByteArray &linea) {
        *salida += linea + '\n';
    });
    connect(proceso, &ProcesoMotor::terminado, this, [proceso, salida, seguir] {
        proceso->deleteLater();
        seguir(proceso->fin(), *salida);
    });
    proceso->empezar(candidato, argumentos);
}

EstadoMotor::Programa &ActualizadorMotor::instalado(const DescripcionPrograma &programa)
{
    return estado.*programa.estado;
}

void ActualizadorMotor::encadenar(std::shared_ptr<std::vector<Paso>> pasos, std::size_t i,
                                  Continuar seguir)
{
    if (i == pasos->size())
        return seguir(ResultadoPaso{});
    (*pasos)[i]([pasos, i, seguir](const ResultadoPaso &r) {
        if (!r.bien() || i + 1 == pasos->size())
            return seguir(r);
        encadenar(pasos, i + 1, seguir);
    });
}

void ActualizadorMotor::comprobar_firma(const QString &firma, const QString &sumas,
                                        Continuar seguir)
{
    if (!QFileInfo(o.gpgv).isExecutable()) {
        return seguir(fallo(QStringLiteral("No se puede comprobar la firma: falta %1 (paquete gpgv).").arg(o.gpgv)));
    }
    QFile origen(o.llavero);
    const QByteArray claves = origen.open(QIODevice::ReadOnly) ? origen.read(1024 * 1024) : QByteArray();
    const QByteArray huella = o.huella.isEmpty() ? huella_de_llavero(claves) : o.huella;
    if (claves.isEmpty() || huella.isEmpty()) {
        return seguir(fallo(QStringLiteral("No se encuentra la clave de firma de yt-dlp.")));
    }
    // A fresh copy in our own temporary folder: never a file that was there.
    const QString llavero = QDir(temporal->path()).filePath(QStringLiteral("llavero.gpg"));
    if (!escribir_nuevo(llavero, claves)) {
        return seguir(fallo(QStringLiteral("No se pudo preparar la clave de firma de yt-dlp en %1.").arg(temporal->path())));
    }
    correr(o.gpgv,
           {QStringLiteral("--status-fd"), QStringLiteral("1"), QStringLiteral("--keyring"), llavero,
            firma, sumas},
           o.plazo_ms, [this, llavero, huella, seguir](FinProceso fin, const QByteArray &estado_gpgv) {
               QFile::remove(llavero);
               if (fin != FinProceso::bien || !firma_valida(estado_gpgv, huella))
                   return seguir(fallo(QStringLiteral("La firma de SHA2-256SUMS no es válida.")));
               emit mensaje(QStringLiteral("Firma de SHA2-256SUMS comprobada."));
               seguir(ResultadoPaso{});
           });
}

void ActualizadorMotor::comprobar_hash(const QString &archivo, std::shared_ptr<QByteArray> esperado,
                                       const QString &nombre, Continuar seguir)
{
    auto t = QtConcurrent::run(sha256_de, archivo);
    tareas << QFuture<void>(t);
    t.then(this, [this, esperado, nombre, seguir](const QByteArray &hash) {
        seguir(!hash.isEmpty() && hash == *esperado
                       ? ResultadoPaso{}
                       : fallo(QStringLiteral("La suma SHA-256 de %1 no coincide.").arg(nombre)));
    });
}

void ActualizadorMotor::desempaquetar(const QString &zip, const QString &destino, LimitesZip limites,
                                      const QString &programa, Continuar seguir)
{
    if (!QDir().mkdir(destino)) {
        return seguir(fallo(QStringLiteral("No se pudo crear %1.").arg(destino)));
    }
    auto t = QtConcurrent::run(desempaquetar_zip, zip, destino, limites, parar.get());
    tareas << QFuture<void>(t);
    t.then(this, [this, zip, programa, seguir](const QString &error) {
        QFile::remove(zip); // not needed any more, and it may be large
        seguir(error.isEmpty() ? ResultadoPaso{}
                               : fallo(QStringLiteral("No se pudo descomprimir %1: %2.").arg(programa, error)));
    });
}

void ActualizadorMotor::probar_y_colocar(const DescripcionPrograma &d, const QString &etiqueta,
                                         const QString &nueva, std::shared_ptr<QByteArray> sha256,
                                         Continuar seguir)
{
    const QString nombre = d.nombre;
    const QStringList orden = d.orden_version(o, nueva);
    correr(orden.first(), orden.mid(1), o.plazo_ms, [=, &d](FinProceso fin, const QByteArray &salida) {
        const QString version = QString::fromUtf8(salida).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (fin != FinProceso::bien || version.isEmpty())
            return seguir(fallo(fin == FinProceso::plazo
                                        ? QStringLiteral("El %1 nuevo no respondió a tiempo; no se instala.").arg(nombre)
                                        : QStringLiteral("El %1 nuevo no funciona; no se instala.").arg(nombre)));
        if (!d.version_corresponde(etiqueta, version))
            return seguir(fallo(QStringLiteral("El %1 de la versión %2 dice ser «%3»; no se instala.")
                                        .arg(nombre, etiqueta, version.left(100))));
        auto t = QtConcurrent::run(asentar_y_huella, nueva, parar);
        tareas << QFuture<void>(t);
        t.then(this, [=, &d](const QByteArray &huella) {
            if (huella.isEmpty())
                return seguir(fallo(QStringLiteral("El %1 nuevo no se pudo dejar entero en el disco; no se instala.").arg(nombre)));
            EstadoMotor::Programa nuevo = instalado(d);
            nuevo.etiqueta = etiqueta;
            nuevo.version = version;
            nuevo.sha256 = *sha256;
            nuevo.huella = huella;
            const ResultadoPaso colocado = colocar(d, nueva, nuevo);
            if (colocado.bien())
                emit mensaje(QStringLiteral("%1 %2 instalado en %3.")
                                     .arg(nombre, version, carpeta_instalada(o.carpeta, instalado(d))));
            seguir(colocado);
        });
    });
}

ResultadoPaso ActualizadorMotor::colocar(const DescripcionPrograma &d, const QString &nueva,
                                const EstadoMotor::Programa &nuevo_)
{
    const QString &nombre = d.nombre;
    // A folder of its own, never one that exists: an installed folder is
    // never changed, not even to install the same release again.
    const QDir motor(o.carpeta);
    const QString base = nombre + QLatin1Char('-') + nuevo_.etiqueta;
    QString libre = base;
    for (int n = 2; QFileInfo::exists(motor.filePath(libre)) || QFileInfo(motor.filePath(libre)).isSymLink(); ++n)
        libre = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(nueva).constData(), QFile::encodeName(motor.filePath(libre)).constData())
        != 0) {
        return fallo(QStringLiteral("No se pudo colocar %1: %2.")
                             .arg(motor.filePath(libre), QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The rename itself on the disk before the state names the folder.
    if (!asentar(o.carpeta, O_NOFOLLOW | O_DIRECTORY)) {
        const ResultadoPaso r = fallo(QStringLiteral("No se pudo colocar %1: %2.")
                                              .arg(motor.filePath(libre), QString::fromLocal8Bit(std::strerror(errno))));
        borrar(motor.filePath(libre));
        return r;
    }
    EstadoMotor::Programa &p = instalado(d);
    const EstadoMotor::Programa antes = p;
    EstadoMotor::Programa nuevo = nuevo_;
    nuevo.carpeta = libre;
    // The version in use stays for a rollback; a damaged copy of the same
    // release does not.
    const bool actual_valida = !carpeta_instalada(o.carpeta, antes).isEmpty()
            && QFileInfo(carpeta_instalada(o.carpeta, antes)).isDir();
    const bool otra = actual_valida && antes.etiqueta != nuevo.etiqueta;
    nuevo.anterior = otra ? antes.carpeta : antes.anterior;
    nuevo.previa = otra ? EstadoMotor::Programa::Previa{antes.etiqueta, antes.version, antes.sha256, antes.huella}
                        : antes.previa;
    // Another release is newer than one gone back from, which holds no more.
    if (nuevo.etiqueta != antes.etiqueta)
        nuevo.retirada.clear();
    p = nuevo;
    // This write is the switch: until it is done, the old version is current.
    if (!guardar_estado_motor(o.carpeta, estado)) {
        p = antes;
        borrar(motor.filePath(libre));
        return fallo(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?); sigue la versión que había.")
                             .arg(o.carpeta));
    }
    retirar_viejas(d);
    return ResultadoPaso{Resultado::actualizado};
}

void ActualizadorMotor::retirar_viejas(const DescripcionPrograma &d)
{
    const QString &nombre = d.nombre;
    const EstadoMotor::Programa &p = instalado(d);
    const QDir motor(o.carpeta);
    for (const QFileInfo &i : motor.entryInfoList({nombre + QStringLiteral("-*")},
                                                  QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot)) {
        if (i.fileName() == p.carpeta || i.fileName() == p.anterior)
            continue;
        if (i.isDir() && !i.isSymLink())
            borrar(i.filePath());
        else
            QFile::remove(i.filePath());
    }
    // The single files of the engine as it was once kept.
    QFile::remove(motor.filePath(nombre));
    QFile::remove(motor.filePath(nombre + QStringLiteral(".anterior")));
}

void ActualizadorMotor::comprobar_instalado(const DescripcionPrograma &d, std::function<void(bool)> seguir)
{
    const EstadoMotor::Programa p = instalado(d);
    const QString carpeta = carpeta_instalada(o.carpeta, p);
    auto t = QtConcurrent::run(huella_de_carpeta, carpeta, parar);
    tareas << QFuture<void>(t);
    t.then(this, [=, &d](const QByteArray &huella) {
        if (huella.isEmpty() || huella != p.huella)
            return seguir(false);
        const QStringList orden = d.orden_version(o, carpeta);
        correr(orden.first(), orden.mid(1), o.plazo_ms, [=](FinProceso fin, const QByteArray &salida) {
            const QString version = QString::fromUtf8(salida).section(QLatin1Char('\n'), 0, 0).trimmed();
            seguir(fin == FinProceso::bien && version == p.version);
        });
    });
}

void ActualizadorMotor::actualizar(const DescripcionPrograma &d, ContinuarPrograma seguir)
{
    const QString nombre = d.nombre;
    const QString sin_cambios = QStringLiteral("%1 sin cambios").arg(nombre);
    if (const QString impedimento = d.impedimento(o); !impedimento.isEmpty())
        return seguir({fallo(impedimento), sin_cambios});
    en_curso = &d;
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    // Asked for by hand, the site is asked whatever it said before.
    if (!o.a_mano && espera_vigente(instalado(d).reintentar, ahora)) {
        return seguir({fallo(QStringLiteral("No se consulta %1 hasta %2: su sitio pidió esperar.")
                                     .arg(nombre, instalado(d).reintentar.toLocalTime().toString(
                                                          QStringLiteral("yyyy-MM-dd HH:mm"))),
                             true),
                       QStringLiteral("%1 sin consultar").arg(nombre)});
    }
    emit mensaje(QStringLiteral("Buscando la última versión de %1...").arg(nombre));
    ultima_etiqueta(d.repositorio, [=, &d](const ResultadoPaso &consulta, const QString &etiqueta) {
        if (!consulta.bien())
            return seguir({consulta, QStringLiteral("%1 sin cambios (no se pudo consultar)").arg(nombre)});
        const EstadoMotor::Programa actual = instalado(d);
        const auto comparar = d.comparar;
        const auto exito = [this, &d] {
            EstadoMotor::Programa &p = instalado(d);
            p.comprobado = QDateTime::currentDateTimeUtc();
            p.reintentar = {};
            p.fallos = 0;
        };
        if (!comparar(etiqueta, etiqueta))
            return seguir({fallo(QStringLiteral("La última versión de %1 tiene una etiqueta que no se reconoce («%2»); no se instala.")
                                         .arg(nombre, etiqueta)),
                           sin_cambios});
        const bool hay = !carpeta_instalada(o.carpeta, actual).isEmpty() && !actual.version.isEmpty();
        const std::optional<int> orden_publicada = hay ? comparar(etiqueta, actual.etiqueta) : std::nullopt;
        if (orden_publicada && *orden_publicada < 0)
            return seguir({fallo(QStringLiteral("La última versión publicada de %1 (%2) es anterior a la instalada (%3); no se instala.")
                                         .arg(nombre, etiqueta, actual.etiqueta)),
                           sin_cambios});
        // A release gone back from by hand is not installed again: the one
        // in use stays (or, damaged, is installed again) until a newer one.
        const bool retirada = hay && !actual.retirada.isEmpty()
                && comparar(etiqueta, actual.retirada).value_or(1) <= 0;
        if (retirada)
            emit mensaje(QStringLiteral("Se volvió de %1 %2 a la %3; se sigue con ella hasta que salga una más nueva.")
                                 .arg(nombre, actual.retirada, actual.etiqueta));
        const QString objetivo = retirada ? actual.etiqueta : etiqueta;
        const std::optional<int> orden = retirada ? std::optional<int>(0) : orden_publicada;
        auto instalar = [=, &d] {
            emit mensaje(QStringLiteral("Descargando %1 %2...").arg(nombre, objetivo));
            encadenar(std::make_shared<std::vector<Paso>>(pasos_de(d, objetivo)), 0, [=](const ResultadoPaso &r) {
                if (!r.bien()) {
                    emit mensaje(QStringLiteral("%1 no se actualizó; sigue el que había.").arg(nombre));
                    return seguir({r, sin_cambios});
                }
                exito();
                seguir({ResultadoPaso{Resultado::actualizado}, QStringLiteral("%1 %2 instalado").arg(nombre, objetivo)});
            });
        };
        if (!(orden && *orden == 0))
            return instalar();
        comprobar_instalado(d, [=](bool sano) {
            if (sano) {
                emit mensaje((retirada ? QStringLiteral("%1 %2 sigue en uso.") : QStringLiteral("%1 %2 ya es la última versión."))
                                     .arg(nombre, actual.version));
                exito();
                return seguir({ResultadoPaso{}, QStringLiteral("%1 %2 al día").arg(nombre, objetivo)});
            }
            emit mensaje(QStringLiteral("El %1 instalado ya no es el que se instaló o no responde; se instala de nuevo.")
                                 .arg(nombre));
            instalar();
        });
    });
}

std::vector<ActualizadorMotor::Paso> ActualizadorMotor::pasos_de(const DescripcionPrograma &d,
                                                                  const QString &etiqueta)
{
    const QString recurso = QString(d.recurso).replace(QLatin1StringView("{arquitectura}"), o.arquitectura);
    const QString nombre_sumas = QString(d.sumas).replace(QLatin1StringView("{recurso}"), recurso);
    const QString base = d.repositorio + QStringLiteral("/releases/download/") + etiqueta + QLatin1Char('/');
    const QDir tmp(temporal->path());
    const QString sumas = tmp.filePath(nombre_sumas);
    const QString archivo = tmp.filePath(recurso);
    const QString nueva = tmp.filePath(d.nombre + QLatin1Char('-') + etiqueta);
    auto esperado = std::make_shared<QByteArray>();
    const auto bajar_sumas = [=](Continuar seguir) {
        bajar(direccion(base + nombre_sumas), sumas, o.limite_sumas, seguir);
    };
    std::vector<Paso> pasos;
    switch (d.verificacion) {
    case DescripcionPrograma::Verificacion::firma_y_sumas: {
        const QString firma = sumas + QStringLiteral(".sig");
        pasos = {
                bajar_sumas,
                [=](Continuar seguir) { bajar(direccion(base + nombre_sumas + QStringLiteral(".sig")), firma, o.limite_sumas, seguir); },
                [=](Continuar seguir) { comprobar_firma(firma, sumas, seguir); },
                [=](Continuar seguir) {
                    QFile f(sumas);
                    *esperado = f.open(QIODevice::ReadOnly) ? hash_en_sumas(f.readAll(), recurso.toUtf8()) : QByteArray();
                    seguir(!esperado->isEmpty()
                                   ? ResultadoPaso{}
                                   : fallo(QStringLiteral("%1 no tiene la suma de %2.").arg(nombre_sumas, recurso)));
                },
        };
        break;
    }
    case DescripcionPrograma::Verificacion::suma_propia:
        pasos = {
                bajar_sumas,
                [=](Continuar seguir) {
                    QFile f(sumas);
                    *esperado = f.open(QIODevice::ReadOnly) ? hash_de_suma_unica(f.readAll(), recurso.toUtf8())
                                                            : QByteArray();
                    seguir(!esperado->isEmpty() ? ResultadoPaso{}
                                                : fallo(QStringLiteral("%1 no tiene una suma SHA-256.").arg(nombre_sumas)));
                },
        };
        break;
    }
    const qint64 limite = o.*d.limite;
    const LimitesZip limites = o.*d.desempaquetado;
    pasos.insert(pasos.end(), {
            [=](Continuar seguir) { bajar(direccion(base + recurso), archivo, limite, seguir); },
            [=, &d](Continuar seguir) { comprobar_hash(archivo, esperado, d.titulo, seguir); },
            [=, &d](Continuar seguir) { desempaquetar(archivo, nueva, limites, d.titulo, seguir); },
            [=, &d](Continuar seguir) { preparar(d, nueva, seguir); },
            [=, &d](Continuar seguir) { probar_y_colocar(d, etiqueta, nueva, esperado, seguir); },
    });
    return pasos;
}

void ActualizadorMotor::preparar(const DescripcionPrograma &d, const QString &nueva, Continuar seguir)
{
    const QString entrada = QDir(nueva).filePath(d.entrada);
    switch (d.preparacion) {
    case DescripcionPrograma::Preparacion::compilar:
        if (!QFileInfo(entrada).isFile())
            return seguir(fallo(QStringLiteral("El %1 descargado no tiene %2.").arg(d.nombre, d.entrada)));
        // Byte-compiled once, by the python3 that runs it, so no run
        // compiles it again.
        correr(o.python, {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-m"), QStringLiteral("compileall"),
                          QStringLiteral("-q"), nueva},
               o.plazo_ms * 4, [=, &d](FinProceso fin, const QByteArray &) {
                   seguir(fin == FinProceso::bien
                                  ? ResultadoPaso{}
                                  : fallo(QStringLiteral("No se pudo compilar %1 con %2.").arg(d.nombre, o.python)));
               });
        return;
    case DescripcionPrograma::Preparacion::hacer_ejecutable: {
        const QFileInfo info(entrada);
        if (!info.isFile() || info.isSymLink())
            return seguir(fallo(QStringLiteral("El archivo de %1 no tiene el programa %2.").arg(d.titulo, d.entrada)));
        QFile::setPermissions(entrada, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        return seguir(ResultadoPaso{});
    }
    }
}

FinActualizacion ActualizadorMotor::fin_de(const QList<Parte> &partes)
{
    FinActualizacion fin{Resultado::al_dia, {}};
    for (const Parte &p : partes) {
        const ResultadoPaso &r = p.resultado;
        if (r.resultado == Resultado::fallo && fin.resultado != Resultado::fallo)
            fin.resultado = Resultado::fallo;
        else if (r.resultado == Resultado::actualizado && fin.resultado == Resultado::al_dia)
            fin.resultado = Resultado::actualizado;
        if (r.resultado == Resultado::fallo && !r.sin_conexion && fin.motivo.isEmpty())
            fin.motivo = r.motivo;
    }
    return fin;
}

void ActualizadorMotor::acabar_pronto(const ResultadoPaso &resultado)
{
    QTimer::singleShot(0, this, [this, resultado] { acabar({Parte{resultado, {}}}); });
}

void ActualizadorMotor::acabar(QList<Parte> partes)
{
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    if (consultado)
        estado.ultima_comprobacion = ahora;
    FinActualizacion fin = fin_de(partes);
    // Going back is no update: what the last one said stays.
    if (!vuelta && fin.resultado != Resultado::fallo) {
        estado.ultimo_fallo.clear();
        estado.fecha_fallo = {};
    } else if (!vuelta && !fin.motivo.isEmpty()) {
        estado.ultimo_fallo = fin.motivo;
        estado.fecha_fallo = ahora;
    }
    if (cerrojo >= 0 && !guardar_estado_motor(o.carpeta, estado)) {
        partes << Parte{fallo(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?).").arg(o.carpeta)), {}};
        fin = fin_de(partes);
    }
    temporal.reset();
    if (cerrojo >= 0)
        ::close(cerrojo);
    cerrojo = -1;
    QStringList notas;
    for (const Parte &p : std::as_const(partes)) {
        if (!p.nota.isEmpty())
            notas << p.nota;
    }
    const QString lista = notas.isEmpty() ? QString() : QStringLiteral(": ") + notas.join(QStringLiteral("; "));
    const QString motivo = fin.motivo.isEmpty() ? QString() : QLatin1Char(' ') + fin.motivo;
    if (vuelta)
        linea_resumen = fin.resultado == Resultado::fallo
                ? QStringLiteral("Motor: no se pudo volver a la versión anterior%1.%2").arg(lista, motivo)
                : QStringLiteral("Motor: de vuelta a la versión anterior%1.").arg(lista);
    else
        linea_resumen = fin.resultado == Resultado::fallo
                ? QStringLiteral("Motor: la actualización falló%1.%2").arg(lista, motivo)
                : QStringLiteral("Motor: %1%2.")
                          .arg(fin.resultado == Resultado::actualizado ? QStringLiteral("actualizado")
                                                                       : QStringLiteral("al día"),
                               lista);
    emit terminado(fin);
}
