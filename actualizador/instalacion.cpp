#include "actualizador/instalacion.h"

#include "plataforma/archivos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>


namespace {

const QString kPrefijoTemporal = QStringLiteral(".descarga-");

// Removes a folder and all it holds.
void borrar(const QString &ruta)
{
    QDir(ruta).removeRecursively();
}

// Flushes all a new version's folder holds to the disk, every file first,
// then every folder below its own entries, the folder itself last. False
// when any of it could not be flushed.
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
        if (parar->load() || !asentar_archivo(archivo, Enlace::no_seguir))
            return false;
    }
    // Found each after the folder that holds it: backwards, each before it.
    for (auto c = carpetas.crbegin(); c != carpetas.crend(); ++c) {
        if (parar->load() || !asentar_carpeta(*c, Enlace::no_seguir))
            return false;
    }
    return true;
}

// Removes every folder of program `nombre` but the current one and the one
// before, and the single files of the engine as it was once kept.
void retirar_viejas(const QString &carpeta_motor, const QString &nombre, const EstadoMotor::Programa &p)
{
    const QDir dir(carpeta_motor);
    for (const QFileInfo &i : dir.entryInfoList({nombre + QStringLiteral("-*")},
                                                  QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot)) {
        if (i.fileName() == p.carpeta || i.fileName() == p.anterior)
            continue;
        if (i.isDir() && !i.isSymLink())
            borrar(i.filePath());
        else
            QFile::remove(i.filePath());
    }
    QFile::remove(dir.filePath(nombre));
    QFile::remove(dir.filePath(nombre + QStringLiteral(".anterior")));
}

} // namespace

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

QByteArray huella_carpeta(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar)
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

QByteArray asentar_y_huella_carpeta(const QString &carpeta, std::shared_ptr<std::atomic<bool>> parar)
{
    return asentar_carpeta(carpeta, parar) ? huella_carpeta(carpeta, parar) : QByteArray();
}

bool escribir_nuevo(const QString &ruta, const QByteArray &datos)
{
    Resultado<ArchivoAbierto> archivo = crear_si_nuevo(ruta, 0600);
    if (!archivo)
        return false;
    const bool bien = escribir_todo(*archivo, datos.constData(), datos.size()).ok();
    return archivo->cerrar().ok() && bien;
}

QString plantilla_temporal(const QString &carpeta_motor)
{
    return QDir(carpeta_motor).filePath(kPrefijoTemporal + QStringLiteral("XXXXXX"));
}

void limpiar_restos(const QString &carpeta_motor)
{
    const QDir dir(carpeta_motor);
    for (const QFileInfo &i : dir.entryInfoList({kPrefijoTemporal + QLatin1Char('*'),
                                                   QStringLiteral("estado.json.nuevo-*")},
                                                  QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot)) {
        if (i.isDir() && !i.isSymLink())
            borrar(i.filePath());
        else
            QFile::remove(i.filePath());
    }
}

Resultado<> colocar(const QString &carpeta_motor, EstadoMotor &estado, EstadoMotor::Programa EstadoMotor::*cual,
                    const QString &nombre, const QString &nueva, const EstadoMotor::Programa &nuevo_)
{
    // A folder of its own, never one that exists: an installed folder is
    // never changed, not even to install the same release again.
    const QDir dir(carpeta_motor);
    const QString base = nombre + QLatin1Char('-') + nuevo_.etiqueta;
    QString libre = base;
    for (int n = 2; QFileInfo::exists(dir.filePath(libre)) || QFileInfo(dir.filePath(libre)).isSymLink(); ++n)
        libre = base + QLatin1Char('-') + QString::number(n);
    if (const Resultado<> r = reemplazar_nombre(nueva, dir.filePath(libre)); !r)
        return Fallo(QStringLiteral("No se pudo colocar %1: %2.").arg(dir.filePath(libre), r.motivo()),
                     r.fallo());
    // The rename itself on the disk before the state names the folder.
    if (const Resultado<> r = asentar_carpeta(carpeta_motor, Enlace::no_seguir); !r) {
        borrar(dir.filePath(libre));
        return Fallo(QStringLiteral("No se pudo colocar %1: %2.").arg(dir.filePath(libre), r.motivo()),
                     r.fallo());
    }
    EstadoMotor::Programa &p = estado.*cual;
    const EstadoMotor::Programa antes = p;
    EstadoMotor::Programa nuevo = nuevo_;
    nuevo.carpeta = libre;
    // The version in use stays for a rollback; a damaged copy of the same
    // release does not.
    const bool actual_valida = !carpeta_instalada(carpeta_motor, antes).isEmpty()
            && QFileInfo(carpeta_instalada(carpeta_motor, antes)).isDir();
    const bool otra = actual_valida && antes.etiqueta != nuevo.etiqueta;
    nuevo.anterior = otra ? antes.carpeta : antes.anterior;
    nuevo.previa = otra ? EstadoMotor::Programa::Previa{antes.etiqueta, antes.version, antes.sha256, antes.huella_carpeta}
                        : antes.previa;
    // Another release is newer than one gone back from, which holds no more.
    if (nuevo.etiqueta != antes.etiqueta)
        nuevo.retirada.clear();
    p = nuevo;
    // This write is the switch: until it is done, the old version is current.
    if (!guardar_estado_motor(carpeta_motor, estado)) {
        p = antes;
        borrar(dir.filePath(libre));
        return Fallo(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?); sigue la versión que había.")
                             .arg(carpeta_motor));
    }
    retirar_viejas(carpeta_motor, nombre, p);
    return {};
}

Resultado<> volver_a_la_anterior(const QString &carpeta_motor, EstadoMotor &estado, EstadoMotor::Programa EstadoMotor::*cual,
                                 const QString &etiqueta, const QString &version, const QByteArray &huella_carpeta,
                                 bool retirar)
{
    EstadoMotor::Programa &p = estado.*cual;
    const EstadoMotor::Programa actual = p;
    EstadoMotor::Programa nuevo = actual;
    nuevo.etiqueta = etiqueta;
    nuevo.version = version;
    nuevo.carpeta = actual.anterior;
    nuevo.sha256 = actual.previa.etiqueta.isEmpty() ? QByteArray() : actual.previa.sha256;
    nuevo.huella_carpeta = huella_carpeta;
    // The one left stays as the version before, to go forward to again the
    // same way; a release gone back from is not installed again, a newer
    // one is.
    const QString dejada = carpeta_instalada(carpeta_motor, actual);
    const bool queda = !dejada.isEmpty() && QFileInfo(dejada).isDir();
    nuevo.anterior = queda ? actual.carpeta : QString();
    nuevo.previa = queda ? EstadoMotor::Programa::Previa{actual.etiqueta, actual.version, actual.sha256, actual.huella_carpeta}
                         : EstadoMotor::Programa::Previa{};
    nuevo.retirada = retirar ? actual.etiqueta : QString();
    p = nuevo;
    if (!guardar_estado_motor(carpeta_motor, estado)) {
        p = actual;
        return Fallo(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?); sigue la versión que había.")
                             .arg(carpeta_motor));
    }
    return {};
}
