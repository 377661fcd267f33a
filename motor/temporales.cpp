#include "motor/temporales.h"

#include "plataforma/archivos.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The names this process holds, each with the reservation file it made,
// open and locked for as long as it holds the name (none where it could
// not make one).
QHash<QString, std::shared_ptr<ArchivoAbierto>> &temporales()
{
    static QHash<QString, std::shared_ptr<ArchivoAbierto>> s;
    return s;
}

// The folder part of a base name ("." for a bare one) and its file name.
QString carpeta_de(const QString &base)
{
    const qsizetype barra = base.lastIndexOf(u'/');
    return barra < 0 ? QStringLiteral(".") : barra == 0 ? QStringLiteral("/") : base.left(barra);
}

QString nombre_de(const QString &base)
{
    return base.mid(base.lastIndexOf(u'/') + 1);
}

QString archivo_de_reserva(const QString &base)
{
    return carpeta_de(base) + QStringLiteral("/.") + nombre_de(base) + QStringLiteral(".reserva");
}

// Every name in `carpeta`, hidden ones and links that lead nowhere included.
QStringList nombres_en(const QString &carpeta)
{
    return QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Unsorted);
}

// The names in `carpeta` that are `nombre` or continue it with a full stop.
QStringList de_la_base(const QString &carpeta, const QString &nombre)
{
    QStringList suyos;
    const QString prefijo = nombre + u'.';
    for (const QString &n : nombres_en(carpeta)) {
        if (n == nombre || n.startsWith(prefijo))
            suyos << n;
    }
    return suyos;
}

// Whether an earlier run left something of `base`: the converted file, the
// downloaded stream (the bare name), a partial download... yt-dlp would
// take any of them as work already done.
bool queda_en_disco(const QString &base)
{
    return !de_la_base(carpeta_de(base), nombre_de(base)).isEmpty();
}

// Takes `base`'s reservation: its file made exclusively and locked. The
// lock is what tells a live reservation from one a dead process left
// (limpiar_temporales_abandonados): a lock the system let go of can be
// taken, a live one cannot, whatever became of the process ids. A lock
// taken first by a clean-up that found the file in between means the name
// is not ours (`existe`, as for a name taken).
Resultado<ArchivoAbierto> tomar_reserva(const QString &base, const QString &destino)
{
    Resultado<ArchivoAbierto> archivo = crear_si_nuevo(archivo_de_reserva(base), 0644);
    if (!archivo)
        return archivo;
    if (const Resultado<> cerrojo = bloquear(*archivo); !cerrojo && cerrojo.fallo().tipo == TipoFallo::ocupado)
        return fallo_del_sistema(EEXIST);
    // Where the save goes: a dead save's hidden copy there is found by it.
    const QByteArray carpeta = destino.toUtf8();
    (void)escribir_todo(*archivo, carpeta.constData(), carpeta.size());
    return archivo;
}

// Removes the hidden copy `ruta` when it is a dead save's: one of this
// user's files that no live copy holds the lock of (mover_sin_reemplazar).
// Its name was checked before. Opened to write: on NFS a lock is one of the
// server's, which a file open only to read cannot take.
bool quitar_si_abandonado(const QString &ruta)
{
    const Resultado<ArchivoAbierto> archivo = abrir_existente(ruta, Apertura::leer_y_escribir);
    if (!archivo)
        return false;
    const Resultado<DatosArchivo> datos = datos_de(*archivo);
    return datos && datos->tipo == DatosArchivo::Tipo::archivo && es_de_este_usuario(*archivo)
            && bloquear(*archivo) && quitar_nombre(ruta);
}

// Whether `nombre` is a temporary base name: "dl_" and digits, with "_" and
// digits after them or not.
bool es_base(const QString &nombre)
{
    if (!nombre.startsWith(QLatin1StringView("dl_")) || nombre.size() == 3)
        return false;
    bool guion = false;
    for (qsizetype i = 3; i < nombre.size(); ++i) {
        const QChar c = nombre.at(i);
        if (c == u'_' && !guion && i > 3 && i + 1 < nombre.size())
            guion = true;
        else if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The reservation `ruta` when it is a dead save's: one of this user's (what
// another user put into a shared folder names nothing of ours), open,
// locked, and still the file of that name (not a new save's made since).
// Nothing otherwise.
std::optional<ArchivoAbierto> reserva_abandonada(const QString &ruta)
{
    Resultado<ArchivoAbierto> archivo = abrir_existente(ruta, Apertura::leer_y_escribir);
    if (!archivo || !es_de_este_usuario(*archivo) || !bloquear(*archivo))
        return std::nullopt;
    const Resultado<DatosArchivo> abierto = datos_de(*archivo);
    const Resultado<DatosArchivo> ahora = datos_de_nombre(ruta, Enlace::no_seguir);
    if (!abierto || !ahora || abierto->identidad != ahora->identidad
        || abierto->dispositivo != ahora->dispositivo || abierto->tipo != DatosArchivo::Tipo::archivo)
        return std::nullopt;
    return std::move(*archivo);
}

} // namespace

QString carpeta_temporal_alterna()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString reservar_temporal(qint64 segundos, const QString &destino, const QString &alterna)
{
    const QString base = QStringLiteral("dl_%1").arg(segundos);
    // In the working folder, or in `alterna` when that cannot hold the files.
    QString carpeta;
    bool en_proceso = false;
    for (int n = 0;; ++n) {
        const QString nombre = carpeta + (n == 0 ? base : base + QStringLiteral("_%1").arg(n));
        if (temporales().contains(nombre))
            continue;
        auto reserva = std::make_shared<ArchivoAbierto>();
        if (!en_proceso) {
            Resultado<ArchivoAbierto> tomada = tomar_reserva(nombre, destino);
            if (!tomada && tomada.fallo().tipo == TipoFallo::existe)
                continue; // another window's save holds it, or one that died
            if (!tomada && carpeta.isEmpty() && !alterna.isEmpty() && QDir().mkpath(alterna)) {
                // A folder the app may not write into (read-only, not its
                // own): every temporary file goes to `alterna`.
                carpeta = QDir(alterna).absolutePath() + u'/';
                n = -1;
                continue;
            }
            // Where no file can be made at all, the name is held in this
            // process only (the engine could not write there either).
            en_proceso = !tomada;
            if (tomada)
                *reserva = std::move(*tomada);
        }
        // Held now: what an earlier run left can only be older.
        if (queda_en_disco(nombre)) {
            if (reserva->abierto())
                (void)quitar_nombre(archivo_de_reserva(nombre));
            continue;
        }
        temporales().insert(nombre, reserva);
        return nombre;
    }
}

void liberar_temporal(const QString &base)
{
    const auto i = temporales().constFind(base);
    if (i == temporales().cend())
        return;
    // Gone before it is let go of: no clean-up takes it for a dead one.
    if (i.value()->abierto())
        (void)quitar_nombre(archivo_de_reserva(base));
    temporales().erase(i);
}

std::shared_ptr<void> traspasar_temporal(const QString &base)
{
    std::shared_ptr<ArchivoAbierto> reserva = temporales().take(base);
    if (!reserva || !reserva->abierto())
        return std::make_shared<int>(0);
    return std::shared_ptr<void>(nullptr, [reserva = std::move(reserva), ruta = archivo_de_reserva(base)](void *) mutable {
        // Gone before it is let go of: no clean-up takes it for a dead one.
        (void)quitar_nombre(ruta);
        reserva.reset();
    });
}

QStringList quitar_temporales(const QString &base, const QString &conservar)
{
    QStringList quitados;
    if (base.isEmpty())
        return quitados;
    const QString carpeta = carpeta_de(base);
    const QString guardar = nombre_de(conservar);
    for (const QString &n : de_la_base(carpeta, nombre_de(base))) {
        if (n == guardar && !conservar.isEmpty())
            continue;
        if (quitar_nombre(carpeta + u'/' + n))
            quitados << n;
    }
    quitados.sort();
    return quitados;
}

namespace {

// The hidden copies in `folder` of the dead saves named `nombres`
// (".<nombre>.mp3.XXXXXX") that no live move holds, removed: the folder
// listed once for all of them.
QStringList quitar_copias_abandonadas(const QString &folder, const QSet<QString> &nombres)
{
    QStringList quitadas;
    constexpr QLatin1StringView kMp3(".mp3.");
    for (const QString &n : nombres_en(folder)) {
        const qsizetype mp3 = n.size() - 6 - kMp3.size();
        if (!n.startsWith(u'.') || mp3 < 2 || QStringView(n).mid(mp3, kMp3.size()) != kMp3
            || !nombres.contains(n.mid(1, mp3 - 1)))
            continue;
        const QString copia = folder + u'/' + n;
        if (quitar_si_abandonado(copia))
            quitadas << copia;
    }
    return quitadas;
}

// One destination's work, on a thread of its own: a folder that does not
// answer (a network share gone away, a FUSE mount whose program hangs) may
// keep it waiting in the kernel for ever, and only that thread waits.
struct TrabajoEnDestino {
    std::mutex cerrojo;
    std::condition_variable hecho;
    std::optional<QStringList> quitadas;
};

} // namespace

QStringList limpiar_temporales_abandonados(const QStringList &carpetas, int plazo_destinos_ms)
{
    QStringList quitados;
    // Dead saves whose destination is still to be seen to: by destination,
    // their names and the reservations to remove once it has been.
    struct Pendiente {
        QSet<QString> nombres;
        QStringList reservas;
    };
    QHash<QString, Pendiente> por_destino;
    for (const QString &carpeta : carpetas) {
        // The folder is listed once: its reservations, and every other
        // name by the temporary base name it continues.
        QStringList reservas;
        QHash<QString, QStringList> de_cada_base;
        for (const QString &n : nombres_en(carpeta)) {
            if (n.startsWith(u'.')) {
                if (n.endsWith(QLatin1StringView(".reserva")) && es_base(n.mid(1, n.size() - 9)))
                    reservas << n;
            } else if (n.startsWith(QLatin1StringView("dl_"))) {
                const QString base = n.section(u'.', 0, 0);
                if (es_base(base))
                    de_cada_base[base] << n;
            }
        }
        for (const QString &r : std::as_const(reservas)) {
            const QString nombre = r.mid(1, r.size() - 9);
            const QString ruta = carpeta + u'/' + r;
            // Locked by its save while it lives, this process's own
            // included: a lock is held by its open file, not by a process.
            std::optional<ArchivoAbierto> reserva = reserva_abandonada(ruta);
            if (!reserva)
                continue;
            char destino[4096];
            const Resultado<qint64> leido = leer(*reserva, destino, sizeof destino);
            const qint64 largo = leido ? *leido : 0;
            QStringList suyos = de_cada_base.value(nombre);
            suyos.sort();
            for (const QString &q : std::as_const(suyos)) {
                if (quitar_nombre(carpeta + u'/' + q))
                    quitados << carpeta + u'/' + q;
            }
            // Its hidden copy in the destination, left by a kill mid-copy:
            // the reservation goes once that has been seen to. Let go of
            // meanwhile (a thousand dead saves would hold a thousand files
            // open); a new save cannot take the name while it bears a file.
            const QString folder = QString::fromUtf8(destino, largo);
            if (QDir::isAbsolutePath(folder)) {
                Pendiente &p = por_destino[QDir::cleanPath(folder)];
                p.nombres.insert(nombre);
                p.reservas << ruta;
                continue;
            }
            if (quitar_nombre(ruta))
                quitados << ruta;
        }
    }

    // Every destination at once, each for as long as the others take, all
    // within one bound: one that does not answer within it is left to the
    // next start, its dead saves' reservations with it.
    QHash<QString, std::shared_ptr<TrabajoEnDestino>> trabajos;
    for (auto i = por_destino.cbegin(); i != por_destino.cend(); ++i) {
        auto trabajo = std::make_shared<TrabajoEnDestino>();
        trabajos.insert(i.key(), trabajo);
        std::thread([trabajo, folder = i.key(), nombres = i.value().nombres] {
            QStringList quitadas = quitar_copias_abandonadas(folder, nombres);
            const std::lock_guard<std::mutex> cerrado(trabajo->cerrojo);
            trabajo->quitadas = std::move(quitadas);
            trabajo->hecho.notify_all();
        }).detach();
    }
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(plazo_destinos_ms);
    for (auto i = trabajos.cbegin(); i != trabajos.cend(); ++i) {
        const std::shared_ptr<TrabajoEnDestino> &trabajo = i.value();
        std::unique_lock<std::mutex> cerrado(trabajo->cerrojo);
        if (!trabajo->hecho.wait_until(cerrado, limite, [&trabajo] { return trabajo->quitadas.has_value(); }))
            continue;
        quitados << *trabajo->quitadas;
        for (const QString &ruta : std::as_const(por_destino[i.key()].reservas)) {
            // Still the dead one: no other start took it meanwhile.
            if (const std::optional<ArchivoAbierto> reserva = reserva_abandonada(ruta); reserva && quitar_nombre(ruta))
                quitados << ruta;
        }
    }
    quitados.sort();
    return quitados;
}
