/*
 * Brings yt-dlp and then Deno up to their latest release, each through a chain of asynchronous
 * steps: fetch the checksum, download, compare, try the program, swap it in. empezar takes the
 * folder lock, loads the state and starts the first chain; acabar saves the state, drops the
 * temporary folder, unlocks and emits terminado. Steps report through a callback, and encadenar
 * starts the next one only after a success, so a failed check ends that chain before colocar.
 * Hashing and unpacking run in the thread pool. The flags algun_fallo, alguno_nuevo and consultado
 * gather what acabar needs.
 */
#include "engine/actualizador.h"

#include "engine/proceso.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Used twice by ultima_etiqueta: to build the request's address and as the prefix the redirect's
// path must have, so no slash at either end.
const QString kRepoYtDlp = QStringLiteral("yt-dlp/yt-dlp");
const QString kRepoDeno = QStringLiteral("denoland/deno");

// Sizes no genuine file comes near; anything larger is cut off and fails.
constexpr qint64 kLimiteSumas = 1024 * 1024;
constexpr qint64 kLimiteYtDlp = 64 * 1024 * 1024;
constexpr qint64 kLimiteZipDeno = 512 * 1024 * 1024;
// Caps the bytes unpacked from the zip, not the download: extraer_de_zip checks it block by block
// while writing.
constexpr qint64 kLimiteDeno = 1024 * 1024 * 1024;

// The lower-case hex SHA-256 of a file, or empty when it cannot be read.
QByteArray sha256_de(const QString &ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Feeds the file through in pieces, so a large zip is not held in memory. A read error gives
    // the same empty result as a failed open, which comprobar_hash counts as a mismatch.
    if (!h.addData(&f))
        return {};
    return h.result().toHex();
}

bool es_hash(const QByteArray &texto)
{
    // Either case is accepted, so callers lower the hash themselves before comparing it with the
    // lower-case output of sha256_de.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(QString::fromLatin1(texto)).hasMatch();
}

// The hash of `nombre` in a checksums file ("<hex>  <name>" per line, a "*"
// before the name for binary mode), or empty when it has no line for it.
QByteArray hash_en_sumas(const QByteArray &sumas, const QByteArray &nombre)
{
    for (const QByteArray &linea : sumas.split('\n')) {
        // simplified() turns the double space into one and drops a trailing carriage return, so a
        // normal line splits into exactly two parts. A name with spaces in it gives more parts and
        // the line is skipped.
        const QList<QByteArray> partes = linea.simplified().split(' ');
        if (partes.size() != 2 || !es_hash(partes.at(0)))
            continue;
        QByteArray archivo = partes.at(1);
        if (archivo.startsWith('*'))
            archivo.remove(0, 1);
        // The whole name must match: looking for "yt-dlp", the line of "yt-dlp.exe" is passed
        // over. The first matching line wins.
        if (archivo == nombre)
            return partes.at(0).toLower();
    }
    return {};
}

// Copies the regular file `entrada` out of the zip `zip` into `destino`,
// which must not exist yet. libarchive reads the archive; the file is
// written by us, under the name we chose, so nothing in the archive can say
// where it lands.
QString extraer_de_zip(const QString &zip, const QString &entrada, const QString &destino)
{
    archive *a = archive_read_new();
    // Zip is the one format enabled, so a file in another archive format fails to open or read
    // instead of being unpacked.
    archive_read_support_format_zip(a);
    QString error;
    bool hallado = false;
    if (archive_read_open_filename(a, QFile::encodeName(zip).constData(), 64 * 1024)
        != ARCHIVE_OK) {
        error = QString::fromLocal8Bit(archive_error_string(a));
    } else {
        archive_entry *e = nullptr;
        int r;
        while (!hallado && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
            // The type is checked along with the name: a directory or symbolic link called
            // `entrada` is skipped and the search goes on.
            if (QString::fromUtf8(archive_entry_pathname(e)) != entrada
                || archive_entry_filetype(e) != AE_IFREG)
                continue;
            hallado = true;
            // O_EXCL makes the open fail if something already has this name, a symbolic link
            // included. The mode 0600 leaves the file not executable until probar_y_colocar sets
            // its permissions.
            const int fd = ::open(QFile::encodeName(destino).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            qint64 total = 0;
            const void *bloque = nullptr;
            size_t largo = 0;
            la_int64_t desplazamiento = 0;
            while ((r = archive_read_data_block(a, &bloque, &largo, &desplazamiento))
                   == ARCHIVE_OK) {
                total += qint64(largo);
                // Two checks, because a sparse entry can skip ahead: `total` counts the bytes
                // delivered, while the offset shows how long the file would become. A block of 64
                // bytes at offset 1 GiB - 10 has a small total but ends 54 bytes past the limit,
                // and is refused before it is written.
                if (total > kLimiteDeno || desplazamiento + qint64(largo) > kLimiteDeno) {
                    error = QStringLiteral("el programa es demasiado grande");
                    break;
                }
                // Written at the block's own offset, since libarchive may leave holes out instead
                // of delivering zeros. A short write counts as a failure.
                if (::pwrite(fd, bloque, largo, desplazamiento) != ssize_t(largo)) {
                    error = QString::fromLocal8Bit(std::strerror(errno));
                    break;
                }
            }
            // The loop must end at ARCHIVE_EOF; any other code, a warning included, means the data
            // may be incomplete. `error` is tested first so that a size or write failure keeps its
            // own message.
            if (error.isEmpty() && r != ARCHIVE_EOF)
                error = QString::fromLocal8Bit(archive_error_string(a));
            // close() can report a write failure that pwrite did not, so its result decides too,
            // unless an earlier error is already held.
            if (::close(fd) != 0 && error.isEmpty())
                error = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!hallado && error.isEmpty())
            error = QStringLiteral("el archivo no contiene «%1»").arg(entrada);
    }
    // Frees the handle on the failed-open path as well. The messages from archive_error_string
    // belong to the handle, so they had to be copied into `error` before this.
    archive_read_free(a);
    if (!error.isEmpty())
        QFile::remove(destino);
    return error;
}

} // namespace

// Starts from the defaults and lets non-empty environment variables replace single fields, so an
// unset variable and an empty one act alike.
ActualizadorMotor::Opciones ActualizadorMotor::opciones_del_sistema()
{
    Opciones o;
    o.carpeta = carpeta_motor();
    o.origen = QUrl(QStringLiteral("https://github.com"));
    o.llavero = QStringLiteral(":/motor/yt-dlp.gpg");
    o.python = python_del_sistema();
    const QString cpu = QSysInfo::currentCpuArchitecture();
    // Qt calls the 64-bit ARM architecture "arm64", while Deno's file names say "aarch64". Other
    // names pass unchanged, and actualizar_deno turns down those it has no build for.
    o.arquitectura = cpu == QLatin1StringView("arm64") ? QStringLiteral("aarch64") : cpu;
    if (const QString origen = qEnvironmentVariable("VUREZ_MOTOR_ORIGEN"); !origen.isEmpty())
        o.origen = QUrl(origen);
    if (const QString llavero = qEnvironmentVariable("VUREZ_MOTOR_LLAVERO"); !llavero.isEmpty())
        o.llavero = llavero;
    bool numero = false;
    const int plazo = qEnvironmentVariableIntValue("VUREZ_MOTOR_PLAZO_MS", &numero);
    // `numero` is false when the variable is unset or not an integer. "5000" sets five seconds;
    // "5s", "0" and "-1" leave the default in place.
    if (numero && plazo > 0)
        o.plazo_ms = plazo;
    return o;
}

// The lock's path is built from `o`, not from `opciones`, which has already been moved from by
// then.
ActualizadorMotor::ActualizadorMotor(Opciones opciones, QObject *parent)
    : QObject(parent),
      o(std::move(opciones)),
      cerrojo(QDir(o.carpeta).filePath(QStringLiteral("actualizacion.lock")))
{
    // The lock is only ever stale when its owner is gone, however long a
    // slow download takes.
    cerrojo.setStaleLockTime(0);
}

// Defined here because the header only forward-declares QTemporaryDir, and destroying the
// unique_ptr to it needs the complete type.
ActualizadorMotor::~ActualizadorMotor() = default;

// The order matters: the folder must exist before the lock file can be made in it, and the state
// is read under the lock, so it includes what another instance saved before releasing it. The
// early exits do not go through acabar, as they have no lock or temporary folder to give back.
void ActualizadorMotor::empezar()
{
    if (!QDir().mkpath(o.carpeta)) {
        emit mensaje(QStringLiteral("No se pudo crear la carpeta del motor %1.").arg(o.carpeta));
        // Emitted from the event loop, not from inside this call, so `terminado` comes after
        // empezar has returned, as it does for a full run.
        QTimer::singleShot(0, this, [this] { emit terminado(Resultado::fallo); });
        return;
    }
    if (!cerrojo.tryLock(0)) {
        emit mensaje(QStringLiteral("Otra instancia ya está actualizando el motor."));
        QTimer::singleShot(0, this, [this] { emit terminado(Resultado::ocupado); });
        return;
    }
    // Made inside the engine folder so that it is on the same file system as the installed
    // programs: the rename in colocar does not work across file systems.
    temporal = std::make_unique<QTemporaryDir>(QDir(o.carpeta).filePath(
            QStringLiteral(".descarga-XXXXXX")));
    estado = leer_estado_motor(o.carpeta);
    red = new QNetworkAccessManager(this);
    red->setTransferTimeout(60000);
    // Both callbacks ignore their argument: Deno is tried even when yt-dlp failed, and acabar runs
    // after either result. Failures reach acabar through algun_fallo instead.
    actualizar_ytdlp([this](bool) { actualizar_deno([this](bool) { acabar(); }); });
}

QUrl ActualizadorMotor::direccion(const QString &ruta) const
{
    QUrl url = o.origen;
    QString base = url.path();
    // Dropping the trailing slashes avoids a double one in the result: an origin path of
    // "/espejo/" and the route "a/b" give "/espejo/a/b", and an empty origin path gives "/a/b".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + ruta);
    return url;
}

// Gets the tag from the redirect's target without loading the release page. `seguir` receives the
// tag, or an empty string after any failure, for which a message has already been emitted.
void ActualizadorMotor::ultima_etiqueta(const QString &repositorio,
                                        std::function<void(const QString &)> seguir)
{
    QNetworkRequest peticion(direccion(repositorio + QStringLiteral("/releases/latest")));
    // Redirects must not be followed here, since the Location header is itself the answer.
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *r = red->get(peticion);
    connect(r, &QNetworkReply::finished, this, [this, r, repositorio, seguir] {
        r->deleteLater();
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // resolved() lets the Location header be relative to the request's address as well as
        // absolute.
        const QUrl ubicacion = r->url().resolved(
                QUrl::fromEncoded(r->rawHeader("Location"), QUrl::StrictMode));
        // The latest release answers with a redirect to its own page,
        // .../releases/tag/<tag>.
        static const QRegularExpression etiqueta_valida(
                QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,99}$"));
        const QString prefijo = QLatin1Char('/') + repositorio + QStringLiteral("/releases/tag/");
        const QString ruta = ubicacion.path();
        // For "/yt-dlp/yt-dlp/releases/tag/2025.01.15" this leaves "2025.01.15". A path without
        // the prefix leaves an empty string, which the pattern rejects. The pattern also keeps
        // slashes out, as the tag becomes one segment of the download addresses.
        const QString etiqueta = ruta.startsWith(prefijo) ? ruta.mid(prefijo.size()) : QString();
        if (codigo >= 300 && codigo < 400 && etiqueta_valida.match(etiqueta).hasMatch()) {
            consultado = true;
            seguir(etiqueta);
            return;
        }
        emit mensaje(QStringLiteral("No se pudo consultar la última versión de %1: %2.")
                             .arg(repositorio,
                                  r->error() != QNetworkReply::NoError
                                          ? r->errorString()
                                          : QStringLiteral("respuesta inesperada (HTTP %1)")
                                                    .arg(codigo)));
        seguir(QString());
    });
}

// Streams `url` into a new file and calls `seguir` once, with true only when the whole body was
// written and the final status was 200. The file and both flags are shared pointers because the
// two handlers outlive this call. After a failure the partial file stays in the temporary folder.
void ActualizadorMotor::bajar(const QUrl &url, const QString &destino, qint64 limite,
                              std::function<void(bool)> seguir)
{
    auto archivo = std::make_shared<QFile>(destino);
    // NewOnly refuses to overwrite, so each download needs a name not yet used in this run's
    // temporary folder.
    if (!archivo->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        emit mensaje(QStringLiteral("No se pudo escribir %1: %2.")
                             .arg(destino, archivo->errorString()));
        QTimer::singleShot(0, this, [seguir] { seguir(false); });
        return;
    }
    QNetworkRequest peticion(url);
    // Releases are served from another host: redirects are followed, but
    // never from https to plain http.
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *r = red->get(peticion);
    auto excedido = std::make_shared<bool>(false);
    auto fallo_escritura = std::make_shared<bool>(false);
    connect(r, &QNetworkReply::readyRead, this, [r, archivo, limite, excedido, fallo_escritura] {
        const QByteArray trozo = r->readAll();
        // Checked before writing, so the chunk that would pass the limit is not stored. With a
        // limit of 1048576, a file of 1000000 bytes and a chunk of 50000 stops here; reaching
        // exactly the limit is allowed.
        if (archivo->size() + trozo.size() > limite) {
            *excedido = true;
            // The flag has to be set before abort(), which makes the reply finish: the handler
            // below reads it to tell this stop from a network error.
            r->abort();
            return;
        }
        if (archivo->write(trozo) != trozo.size()) {
            *fallo_escritura = true;
            r->abort();
        }
    });
    connect(r, &QNetworkReply::finished, this,
            [this, r, url, archivo, excedido, fallo_escritura, seguir] {
                r->deleteLater();
                if (!*excedido && !*fallo_escritura && r->error() == QNetworkReply::NoError) {
                    const QByteArray resto = r->readAll();
                    if (archivo->write(resto) != resto.size())
                        *fallo_escritura = true;
                }
                // QFile buffers its writes, so a full disk may only show up at this flush; without
                // the check a truncated file could pass as complete.
                const bool cerrado = archivo->flush() && archivo->error() == QFile::NoError;
                archivo->close();
                const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (!*excedido && !*fallo_escritura && cerrado
                    && r->error() == QNetworkReply::NoError && codigo == 200) {
                    seguir(true);
                    return;
                }
                // The updater's own reasons come first because abort() leaves an error on the
                // reply too, whose text would hide the real cause.
                QString porque = *excedido ? QStringLiteral("el archivo es demasiado grande")
                        : (*fallo_escritura || !cerrado)
                        ? QStringLiteral("no se pudo escribir en disco")
                        : r->error() != QNetworkReply::NoError
                        ? r->errorString()
                        : QStringLiteral("HTTP %1").arg(codigo);
                emit mensaje(QStringLiteral("Falló la descarga de %1: %2.")
                                     .arg(url.toDisplayString(), porque));
                seguir(false);
            });
}

// Runs the program and passes on its first non-blank line of output, trimmed, as the version. An
// empty string means that it failed, printed nothing or ran out of time.
void ActualizadorMotor::probar_version(const QString &programa, const QStringList &argumentos,
                                       std::function<void(const QString &)> seguir)
{
    ProgramaMotor candidato;
    candidato.programa = programa;
    // Deno would otherwise look for a newer release of itself on its own. It is set for yt-dlp as
    // well, since both are tried through here.
    candidato.entorno << QStringLiteral("DENO_NO_UPDATE_CHECK=1");
    // Run as any engine run is: in a process group of its own that goes with
    // the object, so one that hangs is ended with all it started.
    auto *proceso = new ProcesoMotor(this);
    proceso->limitar_salida(64 * 1024);
    auto primera = std::make_shared<QString>();
    auto hecho = std::make_shared<bool>(false);
    auto acabar = [this, proceso, primera, hecho, seguir](bool a_tiempo) {
        // The end of the process and the timer can both arrive here; whichever is first decides,
        // and `seguir` is not called twice.
        if (std::exchange(*hecho, true))
            return;
        const bool bien = a_tiempo && proceso->bien() && !primera->isEmpty();
        proceso->deleteLater();
        if (!bien)
            emit mensaje(a_tiempo ? QStringLiteral("El programa nuevo no funciona; no se instala.")
                                  : QStringLiteral("El programa nuevo no respondió a tiempo; no se instala."));
        seguir(bien ? *primera : QString());
    };
    connect(proceso, &ProcesoMotor::linea, this, [primera](const QByteArray &linea) {
        if (primera->isEmpty())
            *primera = QString::fromUtf8(linea).trimmed();
    });
    connect(proceso, &ProcesoMotor::terminado, this, [acabar] { acabar(true); });
    // The process is the timer's context object, so deleting it also cancels a timer still
    // pending.
    QTimer::singleShot(o.plazo_ms, proceso, [acabar] { acabar(false); });
    proceso->empezar(candidato, argumentos);
}

// Swaps the tried program in and returns false, with a message, when the rename fails; the
// installed file is then still the old one.
bool ActualizadorMotor::colocar(const QString &nuevo, const QString &nombre)
{
    const QString destino = QDir(o.carpeta).filePath(nombre);
    const QString anterior = destino + QStringLiteral(".anterior");
    if (QFileInfo::exists(destino)) {
        // The copy in use stays behind for one rollback. A hard link keeps
        // the program in place the whole time; the rename below then swaps
        // it for the new one in one step.
        QFile::remove(anterior);
        // link() fails if the name exists, hence the removal above. Where hard links are not
        // supported, a copy is kept instead. Neither result is checked, so the rename goes ahead
        // in both cases.
        if (::link(QFile::encodeName(destino).constData(), QFile::encodeName(anterior).constData())
            != 0)
            QFile::copy(destino, anterior);
    }
    if (::rename(QFile::encodeName(nuevo).constData(), QFile::encodeName(destino).constData())
        != 0) {
        emit mensaje(QStringLiteral("No se pudo colocar %1: %2.")
                             .arg(destino, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

namespace {

using Paso = std::function<void(std::function<void(bool)> seguir)>; // as the class's

// Runs the steps one after the other, each once the one before has said it
// went well; the first that fails ends the run. `fin` gets whether all did.
void encadenar(std::shared_ptr<std::vector<Paso>> pasos, std::size_t i,
               std::function<void(bool)> fin)
{
    // Reached with one more than the last index: with seven steps, i = 7 ends the run well. An
    // empty list therefore counts as success.
    if (i == pasos->size()) {
        fin(true);
        return;
    }
    (*pasos)[i]([pasos, i, fin](bool bien) {
        if (bien)
            encadenar(pasos, i + 1, fin);
        else
            fin(false);
    });
}

// Moves the steps to the heap, where the callbacks share them: they must outlive this call, since
// most steps finish later from the event loop.
void encadenar(std::vector<Paso> pasos, std::function<void(bool)> fin)
{
    encadenar(std::make_shared<std::vector<Paso>>(std::move(pasos)), 0, std::move(fin));
}

} // namespace

// Succeeds only if gpgv exits well and also reports a valid signature. It must run before the sums
// are read for a hash, because the check of the yt-dlp file rests on them.
void ActualizadorMotor::comprobar_firma(const QString &firma, const QString &sumas,
                                        std::function<void(bool)> seguir)
{
    const QString gpgv = QStandardPaths::findExecutable(QStringLiteral("gpgv"));
    const QString llavero = QDir(temporal->path()).filePath(QStringLiteral("llavero.gpg"));
    if (gpgv.isEmpty()) {
        emit mensaje(QStringLiteral("No se puede comprobar la firma: falta gpgv (paquete gpgv)."));
        return seguir(false);
    }
    // The default keyring is a Qt resource (":/..."), a path only Qt can open, so gpgv needs a
    // real file on disk.
    if (!QFileInfo::exists(llavero) && !QFile::copy(o.llavero, llavero)) {
        emit mensaje(QStringLiteral("No se encuentra la clave de firma de yt-dlp."));
        return seguir(false);
    }
    // gpgv reports VALIDSIG only for a good signature by a key of the
    // keyring, which holds yt-dlp's signing key alone.
    ProgramaMotor verificador;
    verificador.programa = gpgv;
    auto *proceso = new ProcesoMotor(this);
    proceso->limitar_salida(64 * 1024);
    auto valida = std::make_shared<bool>(false);
    connect(proceso, &ProcesoMotor::linea, this, [valida](const QByteArray &linea) {
        *valida = *valida || linea.startsWith("[GNUPG:] VALIDSIG ");
    });
    connect(proceso, &ProcesoMotor::terminado, this, [this, proceso, valida, seguir] {
        proceso->deleteLater();
        const bool bien = proceso->bien() && *valida;
        emit mensaje(bien ? QStringLiteral("Firma de SHA2-256SUMS comprobada.")
                          : QStringLiteral("La firma de SHA2-256SUMS no es válida."));
        seguir(bien);
    });
    // Status lines go to descriptor 1, standard output, where the handler above looks for them.
    // gpgv expects the detached signature first and the signed file after it.
    proceso->empezar(verificador, {QStringLiteral("--status-fd"), QStringLiteral("1"),
                                   QStringLiteral("--keyring"), llavero, firma, sumas});
}

void ActualizadorMotor::comprobar_hash(const QString &archivo, const QByteArray &esperado,
                                       const QString &nombre, std::function<void(bool)> seguir)
{
    // The hash is computed in the thread pool, while then(this, ...) runs the continuation in this
    // object's thread, where the messages and the next step belong.
    QtConcurrent::run(sha256_de, archivo).then(this, [this, esperado, nombre, seguir](const QByteArray &hash) {
        if (hash.isEmpty() || hash != esperado)
            emit mensaje(QStringLiteral("La suma SHA-256 de %1 no coincide.").arg(nombre));
        // The empty case is tested apart so that an unreadable file cannot match an expected hash
        // that is empty too.
        seguir(!hash.isEmpty() && hash == esperado);
    });
}

// Tries the program from the temporary folder and moves it into place only if it answers. `orden`
// holds the program first and then its arguments, and must not be empty.
void ActualizadorMotor::probar_y_colocar(const QString &nuevo, const QString &nombre,
                                         const QStringList &orden, std::function<void(bool)> seguir)
{
    // Mode 0755. Needed before the trial, as Deno was extracted with 0600 and is executed
    // directly.
    QFile::setPermissions(nuevo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ExeOther);
    probar_version(orden.first(), orden.mid(1), [this, nuevo, nombre, seguir](const QString &version) {
        if (version.isEmpty() || !colocar(nuevo, nombre))
            return seguir(false);
        // Changes the state in memory only; actualizar adds the tag and saves both once the chain
        // has ended well.
        instalado(nombre).version = version;
        emit mensaje(QStringLiteral("%1 %2 instalado en %3.")
                             .arg(nombre, version, QDir(o.carpeta).filePath(nombre)));
        seguir(true);
    });
}

EstadoMotor::Programa &ActualizadorMotor::instalado(const QString &nombre)
{
    // Every name other than "deno" gets yt-dlp's entry. The result refers into `estado`, so
    // assigning to it changes what is saved.
    return nombre == QLatin1StringView("deno") ? estado.deno : estado.ytdlp;
}

// Shared course for both programs. `pasos` builds the steps only once the tag is known, and each
// path ends by calling `siguiente`, without which the run would never reach acabar.
void ActualizadorMotor::actualizar(const QString &nombre, const QString &repositorio,
                                   std::function<std::vector<Paso>(const QString &etiqueta)> pasos,
                                   Continuar siguiente)
{
    emit mensaje(QStringLiteral("Buscando la última versión de %1...").arg(nombre));
    ultima_etiqueta(repositorio, [=](const QString &etiqueta) {
        if (etiqueta.isEmpty()) {
            algun_fallo = true;
            return siguiente(false);
        }
        const EstadoMotor::Programa &actual = instalado(nombre);
        // All three must hold to skip the download: the same tag, a recorded version and the file
        // itself. If someone deletes the program, a matching tag in the state does not stop it
        // from being installed again.
        if (etiqueta == actual.etiqueta && !actual.version.isEmpty()
            && QFileInfo(QDir(o.carpeta).filePath(nombre)).isFile()) {
            emit mensaje(QStringLiteral("%1 %2 ya es la última versión.").arg(nombre, actual.version));
            return siguiente(true);
        }
        emit mensaje(QStringLiteral("Descargando %1 %2...").arg(nombre, etiqueta));
        encadenar(pasos(etiqueta), [=](bool bien) {
            if (bien) {
                // The tag is recorded only after every step went well, so a failed update keeps
                // the old one and the next run tries again.
                instalado(nombre).etiqueta = etiqueta;
                guardar_estado_motor(o.carpeta, estado);
                alguno_nuevo = true;
            } else {
                emit mensaje(QStringLiteral("%1 no se actualizó; sigue el que había.").arg(nombre));
                algun_fallo = true;
            }
            siguiente(bien);
        });
    });
}

void ActualizadorMotor::actualizar_ytdlp(Continuar siguiente)
{
    if (o.python.isEmpty()) {
        emit mensaje(QStringLiteral("No hay python3 para ejecutar yt-dlp."));
        algun_fallo = true;
        return siguiente(false);
    }
    actualizar(QStringLiteral("yt-dlp"), kRepoYtDlp, [this](const QString &etiqueta) {
        const QString base = kRepoYtDlp + QStringLiteral("/releases/download/") + etiqueta
                + QLatin1Char('/');
        const QDir tmp(temporal->path());
        const QString sumas = tmp.filePath(QStringLiteral("SHA2-256SUMS"));
        const QString firma = sumas + QStringLiteral(".sig");
        const QString nuevo = tmp.filePath(QStringLiteral("yt-dlp"));
        // Shared between steps: the fourth fills it in and the sixth reads it when it runs, not
        // when the list is built. A plain captured copy would still be empty there.
        auto esperado = std::make_shared<QByteArray>();
        // The order carries the checks: signature before the sums are used, sums before the
        // program is fetched, hash before it is run.
        return std::vector<Paso>{
                [=](auto seguir) { bajar(direccion(base + QStringLiteral("SHA2-256SUMS")), sumas, kLimiteSumas, seguir); },
                [=](auto seguir) { bajar(direccion(base + QStringLiteral("SHA2-256SUMS.sig")), firma, kLimiteSumas, seguir); },
                [=](auto seguir) { comprobar_firma(firma, sumas, seguir); },
                [=](auto seguir) {
                    QFile f(sumas);
                    *esperado = f.open(QIODevice::ReadOnly) ? hash_en_sumas(f.readAll(), "yt-dlp")
                                                            : QByteArray();
                    if (esperado->isEmpty())
                        emit mensaje(QStringLiteral("SHA2-256SUMS no tiene la suma de yt-dlp."));
                    seguir(!esperado->isEmpty());
                },
                [=](auto seguir) { bajar(direccion(base + QStringLiteral("yt-dlp")), nuevo, kLimiteYtDlp, seguir); },
                [=](auto seguir) { comprobar_hash(nuevo, *esperado, QStringLiteral("yt-dlp"), seguir); },
                [=](auto seguir) {
                    // yt-dlp is tried through python3, so the trial covers that interpreter too
                    // and not just the file.
                    probar_y_colocar(nuevo, QStringLiteral("yt-dlp"),
                                     {o.python, nuevo, QStringLiteral("--version")}, seguir);
                },
        };
    }, siguiente);
}

void ActualizadorMotor::actualizar_deno(Continuar siguiente)
{
    // These are the two names that fit the asset name built below; others end here without a
    // request.
    if (o.arquitectura != QLatin1StringView("x86_64")
        && o.arquitectura != QLatin1StringView("aarch64")) {
        emit mensaje(QStringLiteral("Deno no publica una versión para %1.").arg(o.arquitectura));
        algun_fallo = true;
        return siguiente(false);
    }
    actualizar(QStringLiteral("deno"), kRepoDeno, [this](const QString &etiqueta) {
        const QString recurso = QStringLiteral("deno-%1-unknown-linux-gnu.zip").arg(o.arquitectura);
        const QString base = kRepoDeno + QStringLiteral("/releases/download/") + etiqueta
                + QLatin1Char('/');
        const QDir tmp(temporal->path());
        const QString zip = tmp.filePath(recurso);
        const QString suma = zip + QStringLiteral(".sha256sum");
        const QString nuevo = tmp.filePath(QStringLiteral("deno"));
        auto esperado = std::make_shared<QByteArray>();
        // The small checksum file is fetched and parsed first, so a malformed one ends the chain
        // before the large download. The zip's hash is compared before libarchive opens it.
        return std::vector<Paso>{
                [=](auto seguir) { bajar(direccion(base + recurso + QStringLiteral(".sha256sum")), suma, kLimiteSumas, seguir); },
                [=](auto seguir) {
                    // "<hex>  <asset>", or the bare hash.
                    QFile f(suma);
                    *esperado = f.open(QIODevice::ReadOnly)
                            ? f.readAll().simplified().split(' ').value(0).toLower()
                            : QByteArray();
                    // Also catches a file that could not be opened, which leaves the hash empty.
                    // Only the form is checked here; the comparison with the zip comes later.
                    if (!es_hash(*esperado))
                        emit mensaje(QStringLiteral("%1.sha256sum no tiene una suma SHA-256.").arg(recurso));
                    seguir(es_hash(*esperado));
                },
                [=](auto seguir) { bajar(direccion(base + recurso), zip, kLimiteZipDeno, seguir); },
                [=](auto seguir) { comprobar_hash(zip, *esperado, QStringLiteral("Deno"), seguir); },
                [=](auto seguir) {
                    // Unpacking may write hundreds of megabytes, so it runs in the thread pool. It
                    // returns the error text, and an empty one means success.
                    QtConcurrent::run(extraer_de_zip, zip, QStringLiteral("deno"), nuevo)
                            .then(this, [this, seguir](const QString &error) {
                                if (!error.isEmpty())
                                    emit mensaje(QStringLiteral("No se pudo descomprimir Deno: %1.").arg(error));
                                seguir(error.isEmpty());
                            });
                },
                [=](auto seguir) {
                    probar_y_colocar(nuevo, QStringLiteral("deno"), {nuevo, QStringLiteral("--version")}, seguir);
                },
        };
    }, siguiente);
}

void ActualizadorMotor::acabar()
{
    // The time is updated if at least one of the two lookups gave a tag, even when a later step
    // failed; a run that reached neither site answer leaves the earlier time as it was.
    if (consultado) {
        estado.ultima_comprobacion = QDateTime::currentDateTimeUtc();
        guardar_estado_motor(o.carpeta, estado);
    }
    // The state is saved and the temporary folder removed while the lock is still held, so another
    // instance starts only when both are done.
    temporal.reset();
    cerrojo.unlock();
    // A failure outranks an update: with yt-dlp installed anew and Deno failing, the result is
    // `fallo`, though the new yt-dlp stays in place.
    const Resultado r = algun_fallo ? Resultado::fallo
            : alguno_nuevo          ? Resultado::actualizado
                                    : Resultado::al_dia;
    emit terminado(r);
}
