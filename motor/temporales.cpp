#include "motor/temporales.h"

#include "motor/plataforma/archivos.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <memory>
#include <optional>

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
// is not ours (EEXIST, as for a name taken).
Resultado<ArchivoAbierto> tomar_reserva(const QString &base, const QString &destino)
{
    Resultado<ArchivoAbierto> archivo = crear_si_nuevo(archivo_de_reserva(base), 0644);
    if (!archivo)
        return archivo;
    if (const Resultado<> cerrojo = bloquear(*archivo); !cerrojo && cerrojo.fallo().codigo == EWOULDBLOCK)
        return fallo_del_sistema(EEXIST);
    // Where the save goes: a dead save's hidden copy there is found by it.
    const QByteArray carpeta = destino.toUtf8();
    (void)escribir_todo(*archivo, carpeta.constData(), carpeta.size());
    return archivo;
}

// Removes the hidden copy `ruta` when it is a dead save's: no live copy
// holds its lock (mover_sin_reemplazar). Its name was checked before.
bool quitar_si_abandonado(const QString &ruta)
{
    const Resultado<ArchivoAbierto> archivo = abrir_existente(ruta, Apertura::leer);
    if (!archivo)
        return false;
    const Resultado<DatosArchivo> datos = datos_de(*archivo);
    return datos && datos->tipo == DatosArchivo::Tipo::archivo && bloquear(*archivo)
            && quitar_nombre(ruta);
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

// The reservation `ruta` when it is a dead save's: open, locked, and still
// the file of that name (not a new save's made since). Nothing otherwise.
std::optional<ArchivoAbierto> reserva_abandonada(const QString &ruta)
{
    Resultado<ArchivoAbierto> archivo = abrir_existente(ruta, Apertura::leer_y_escribir);
    if (!archivo || !bloquear(*archivo))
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
            if (!tomada && tomada.fallo().codigo == EEXIST)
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

QStringList limpiar_temporales_abandonados(const QStringList &carpetas)
{
    QStringList quitados;
    for (const QString &carpeta : carpetas) {
        QStringList reservas;
        for (const QString &n : nombres_en(carpeta)) {
            if (n.startsWith(u'.') && n.endsWith(QLatin1StringView(".reserva")) && es_base(n.mid(1, n.size() - 9)))
                reservas << n;
        }
        for (const QString &r : std::as_const(reservas)) {
            const QString nombre = r.mid(1, r.size() - 9);
            const QString base = carpeta == QLatin1String(".") ? nombre : QDir(carpeta).filePath(nombre);
            if (temporales().contains(base))
                continue;
            const QString ruta = carpeta + u'/' + r;
            const std::optional<ArchivoAbierto> reserva = reserva_abandonada(ruta);
            if (!reserva)
                continue;
            char destino[4096];
            const Resultado<qint64> leido = leer(*reserva, destino, sizeof destino);
            const qint64 largo = leido ? *leido : 0;
            for (const QString &q : quitar_temporales(base))
                quitados << carpeta + u'/' + q;
            // Its hidden copy in the destination, left by a kill mid-copy.
            const QString folder = QString::fromUtf8(destino, largo);
            if (QDir::isAbsolutePath(folder)) {
                const QString prefijo = u'.' + nombre + QStringLiteral(".mp3.");
                for (const QString &n : nombres_en(folder)) {
                    if (!n.startsWith(prefijo) || n.size() != prefijo.size() + 6)
                        continue;
                    const QString copia = folder + u'/' + n;
                    if (quitar_si_abandonado(copia))
                        quitados << copia;
                }
            }
            (void)quitar_nombre(ruta);
            quitados << ruta;
        }
    }
    quitados.sort();
    return quitados;
}
