#include "motor/motor_propio.h"

#include "plataforma/archivos.h"
#include "reglas/reglas_motor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <optional>

namespace {

const QString kArchivoEstado = QStringLiteral("estado.json");

bool es_ejecutable(const QString &ruta)
{
    const QFileInfo info(ruta);
    return info.isFile() && info.isExecutable();
}

QString texto(const QJsonObject &o, const char *clave)
{
    return o.value(QLatin1StringView(clave)).toString();
}

// Whether `ruta` is a regular file (a link to one included).
bool es_archivo_regular(const QString &ruta)
{
    const Resultado<DatosArchivo> datos = datos_de_nombre(ruta, Enlace::seguir);
    return datos && datos->tipo == DatosArchivo::Tipo::archivo;
}

// A key of the application's settings, looked up in the files QSettings
// reads for it and in the same order (the user's folder, then the system's
// XDG_CONFIG_DIRS; in each, the application's file before the
// organisation's, which here share a name), one file at a time: QSettings
// would open a FIFO or a device in the place of one, and wait on it for
// ever, so only regular files are read.
QVariant valor_de_ajuste(const QString &clave, const QVariant &por_defecto)
{
    const QString nombre = QStringLiteral("vurez-ozeze-rud");
    const QStringList carpetas = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    QStringList archivos;
    const auto anadir = [&](const QStringList &de) {
        for (const QString &carpeta : de)
            archivos << carpeta + QLatin1Char('/') + nombre + QLatin1Char('/') + nombre + QStringLiteral(".conf");
        for (const QString &carpeta : de)
            archivos << carpeta + QLatin1Char('/') + nombre + QStringLiteral(".conf");
    };
    anadir(carpetas.mid(0, 1));
    anadir(carpetas.mid(1));
    for (const QString &archivo : std::as_const(archivos)) {
        if (!es_archivo_regular(archivo))
            continue;
        const QSettings ajustes(archivo, QSettings::IniFormat);
        if (ajustes.contains(clave))
            return ajustes.value(clave);
    }
    return por_defecto;
}

} // namespace

QString carpeta_motor()
{
    // Local, not roaming: on Windows %LOCALAPPDATA%\vurez-ozeze-rud (the
    // same folder as AppDataLocation elsewhere).
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + QStringLiteral("/motor");
}

namespace {

EstadoMotor::Programa programa_de(const QJsonObject &o)
{
    EstadoMotor::Programa p;
    p.etiqueta = texto(o, "etiqueta");
    p.version = texto(o, "version");
    p.carpeta = texto(o, "carpeta");
    p.anterior = texto(o, "anterior");
    p.sha256 = texto(o, "sha256").toLatin1();
    p.huella_carpeta = texto(o, "huella").toLatin1();
    p.comprobado = QDateTime::fromString(texto(o, "comprobado"), Qt::ISODate);
    p.reintentar = QDateTime::fromString(texto(o, "reintentar"), Qt::ISODate);
    p.fallos = qBound(0, o.value(QLatin1StringView("fallos")).toInt(), 64);
    const QJsonObject previa = o.value(QLatin1StringView("previa")).toObject();
    p.previa.etiqueta = texto(previa, "etiqueta");
    p.previa.version = texto(previa, "version");
    p.previa.sha256 = texto(previa, "sha256").toLatin1();
    p.previa.huella_carpeta = texto(previa, "huella").toLatin1();
    p.retirada = texto(o, "retirada");
    return p;
}

QJsonObject objeto_de(const EstadoMotor::Programa &p)
{
    QJsonObject o{{QStringLiteral("etiqueta"), p.etiqueta}, {QStringLiteral("version"), p.version}};
    const auto poner = [&o](const char *clave, const QString &valor) {
        if (!valor.isEmpty())
            o.insert(QLatin1StringView(clave), valor);
    };
    poner("carpeta", p.carpeta);
    poner("anterior", p.anterior);
    poner("sha256", QString::fromLatin1(p.sha256));
    poner("huella", QString::fromLatin1(p.huella_carpeta));
    if (p.comprobado.isValid())
        poner("comprobado", p.comprobado.toUTC().toString(Qt::ISODate));
    if (p.reintentar.isValid())
        poner("reintentar", p.reintentar.toUTC().toString(Qt::ISODate));
    if (p.fallos > 0)
        o.insert(QStringLiteral("fallos"), p.fallos);
    if (!p.previa.etiqueta.isEmpty()) {
        o.insert(QStringLiteral("previa"),
                 QJsonObject{{QStringLiteral("etiqueta"), p.previa.etiqueta},
                             {QStringLiteral("version"), p.previa.version},
                             {QStringLiteral("sha256"), QString::fromLatin1(p.previa.sha256)},
                             {QStringLiteral("huella"), QString::fromLatin1(p.previa.huella_carpeta)}});
    }
    poner("retirada", p.retirada);
    return o;
}

} // namespace

EstadoMotor leer_estado_motor(const QString &carpeta)
{
    EstadoMotor e;
    // Read so that a FIFO or a device in its place is never waited on.
    const Resultado<QByteArray> datos = leer_archivo_regular(QDir(carpeta).filePath(kArchivoEstado), 64 * 1024);
    if (!datos)
        return e;
    const QJsonObject o = QJsonDocument::fromJson(*datos).object();
    e.ytdlp = programa_de(o.value(QLatin1StringView("yt-dlp")).toObject());
    e.deno = programa_de(o.value(QLatin1StringView("deno")).toObject());
    e.ultima_comprobacion = QDateTime::fromString(texto(o, "ultima_comprobacion"), Qt::ISODate);
    e.ultimo_fallo = texto(o, "ultimo_fallo");
    e.fecha_fallo = QDateTime::fromString(texto(o, "fecha_fallo"), Qt::ISODate);
    return e;
}

bool guardar_estado_motor(const QString &carpeta, const EstadoMotor &e)
{
    QJsonObject o{{QStringLiteral("yt-dlp"), objeto_de(e.ytdlp)},
                  {QStringLiteral("deno"), objeto_de(e.deno)}};
    if (e.ultima_comprobacion.isValid())
        o.insert(QStringLiteral("ultima_comprobacion"),
                 e.ultima_comprobacion.toUTC().toString(Qt::ISODate));
    if (!e.ultimo_fallo.isEmpty()) {
        o.insert(QStringLiteral("ultimo_fallo"), e.ultimo_fallo);
        o.insert(QStringLiteral("fecha_fallo"), e.fecha_fallo.toUTC().toString(Qt::ISODate));
    }
    return escribir_archivo_atomico(QDir(carpeta).filePath(kArchivoEstado), QJsonDocument(o).toJson());
}

bool escribir_archivo_atomico(const QString &ruta, const QByteArray &datos)
{
    // Not QSaveFile: Qt 6.4's commit() can report success after a write
    // failed for lack of space, and leave an empty file in place.
    QString nuevo;
    Resultado<ArchivoAbierto> archivo = fallo_del_sistema(EEXIST);
    for (int intento = 0; intento < 100 && !archivo; ++intento) {
        nuevo = ruta + QStringLiteral(".nuevo-%1-%2").arg(QCoreApplication::applicationPid()).arg(intento);
        archivo = crear_si_nuevo(nuevo, 0644);
        if (!archivo && archivo.fallo().tipo != TipoFallo::existe)
            return false;
    }
    if (!archivo)
        return false;
    bool bien = escribir_todo(*archivo, datos.constData(), datos.size()).ok();
    bien = bien && asentar(*archivo).ok();
    bien = archivo->cerrar().ok() && bien;
    bien = bien && reemplazar_nombre(nuevo, ruta).ok();
    if (!bien) {
        (void)quitar_nombre(nuevo);
        return false;
    }
    // The rename on the disk too, as far as it goes: done, it is the switch
    // whatever the flush says.
    (void)asentar_carpeta(QFileInfo(ruta).absolutePath());
    return true;
}

QString carpeta_instalada(const QString &carpeta, const EstadoMotor::Programa &programa)
{
    const QString &nombre = programa.carpeta;
    if (nombre.isEmpty() || nombre.contains(QLatin1Char('/')) || nombre.startsWith(QLatin1Char('.')))
        return {};
    return QDir(carpeta).filePath(nombre);
}

QStringList opciones_python_motor()
{
    return {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-B")};
}

QString python_del_sistema()
{
    const QString sistema = QStringLiteral("/usr/bin/python3");
    if (es_ejecutable(sistema))
        return sistema;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

namespace {

// `ruta` from the working folder, as the kernel reads it: "." components and
// repeated slashes go, which never changes what a path names; ".." stays, for
// it is resolved after the link before it, not lexically.
QString desde_el_trabajo(const QString &ruta)
{
    const QString entera = QDir::isAbsolutePath(ruta) ? ruta : QDir::currentPath() + QLatin1Char('/') + ruta;
    QStringList partes;
    for (const QString &parte : entera.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (parte != QLatin1StringView("."))
            partes << parte;
    }
    // From the root, or from a drive ("C:/...") where there are drives.
    return (entera.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString()) + partes.join(QLatin1Char('/'));
}

bool ejecutable_regular(const QString &ruta)
{
    return es_archivo_regular(ruta) && se_puede_ejecutar(ruta);
}

// `ruta`, or the program it names without its system's suffix (on Windows,
// "yt-dlp" for yt-dlp.exe), as the system's shell finds it; `ruta` itself
// when there is none.
QString con_sufijo(const QString &ruta)
{
    for (const QString &sufijo : sufijos_de_programa()) {
        if (ejecutable_regular(ruta + sufijo))
            return ruta + sufijo;
    }
    return ruta;
}

// A bare name looked up on PATH as a POSIX shell does: each entry in turn
// (split on the system's list separator), an empty one meaning the working
// folder; PATH unset, the system's default. Read as text (on Windows the
// wide environment: an entry under C:\Users\Ελένη keeps its letters).
QString en_path(const QString &nombre)
{
    const QStringList carpetas = qEnvironmentVariableIsSet("PATH")
            ? QDir::fromNativeSeparators(qEnvironmentVariable("PATH")).split(QDir::listSeparator())
            : QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    for (const QString &carpeta : carpetas) {
        const QString ruta = con_sufijo(
                desde_el_trabajo((carpeta.isEmpty() ? QStringLiteral(".") : carpeta) + QLatin1Char('/') + nombre));
        if (ejecutable_regular(ruta))
            return ruta;
    }
    return {};
}

} // namespace

Resultado<QString> resolver_programa(const QString &nombre)
{
    QString ruta = QDir::fromNativeSeparators(nombre);
    if (ruta.startsWith(QLatin1StringView("~/")))
        ruta = QDir::homePath() + ruta.mid(1);
    QString por_que;
    if (ruta.isEmpty()) {
        por_que = QStringLiteral("está vacío");
    } else if (!ruta.contains(QLatin1Char('/'))) {
        ruta = en_path(ruta);
        if (ruta.isEmpty())
            por_que = QStringLiteral("no está en PATH");
    } else {
        ruta = con_sufijo(desde_el_trabajo(ruta));
    }
    if (por_que.isEmpty()) {
        // Through the file system as the kernel walks it: a link followed
        // before the ".." after it.
        const Resultado<DatosArchivo> datos = datos_de_nombre(ruta, Enlace::seguir);
        if (!datos)
            por_que = QStringLiteral("no existe");
        else if (datos->tipo == DatosArchivo::Tipo::carpeta)
            por_que = QStringLiteral("es una carpeta");
        else if (datos->tipo != DatosArchivo::Tipo::archivo)
            por_que = QStringLiteral("no es un archivo");
        else if (!se_puede_ejecutar(ruta))
            por_que = QStringLiteral("no se puede ejecutar");
    }
    if (!por_que.isEmpty())
        return Fallo(por_que);
    return ruta;
}

const FormaMotor &forma_motor_posix()
{
    static const FormaMotor forma{QStringLiteral("__main__.py"), true, QStringLiteral("deno")};
    return forma;
}

const FormaMotor &forma_motor_windows()
{
    static const FormaMotor forma{QStringLiteral("yt-dlp.exe"), false, QStringLiteral("deno.exe")};
    return forma;
}

ProgramaMotor elegir_ytdlp(const QString &carpeta, const QString &ajuste, const FormaMotor &forma)
{
    ProgramaMotor p;
    const EstadoMotor estado = leer_estado_motor(carpeta);
    const QString carpeta_deno = carpeta_instalada(carpeta, estado.deno);
    const QString deno = carpeta_deno.isEmpty() ? QString()
                                                : QDir(carpeta_deno).filePath(forma.deno);
    const bool con_deno = !deno.isEmpty() && es_ejecutable(deno);
    if (con_deno)
        p.entorno << QStringLiteral("DENO_NO_UPDATE_CHECK=1");

    if (!ajuste.isEmpty()) {
        const Resultado<QString> ruta = resolver_programa(ajuste);
        if (ruta) {
            p.origen = ProgramaMotor::Origen::ajuste;
            p.ytdlp = p.programa = *ruta;
            return p;
        }
        p.aviso = QStringLiteral("El yt-dlp elegido en la configuración («%1») %2; no se usa.").arg(ajuste, ruta.motivo());
    }

    const QString propio = carpeta_instalada(carpeta, estado.ytdlp);
    const QString principal = propio.isEmpty() ? QString() : QDir(propio).filePath(forma.ytdlp);
    // Run by the system's python3, or directly.
    const QString programa = forma.con_python ? python_del_sistema() : principal;
    const bool listo = forma.con_python ? QFileInfo(principal).isFile() : es_ejecutable(principal);
    if (!propio.isEmpty() && listo && !estado.ytdlp.version.isEmpty() && !programa.isEmpty()) {
        p.origen = ProgramaMotor::Origen::propio;
        p.ytdlp = propio;
        p.programa = programa;
        if (forma.con_python)
            p.antes << opciones_python_motor() << propio;
        p.version = estado.ytdlp.version;
        if (con_deno) {
            p.deno = deno;
            p.opciones << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + deno;
        }
        return p;
    }

    // By the shell's rules, as a named one is: an empty entry is the working
    // folder, a ".." after a link is the link target's parent.
    const QString del_path = en_path(QStringLiteral("yt-dlp"));
    if (!del_path.isEmpty()) {
        p.origen = ProgramaMotor::Origen::path;
        p.ytdlp = p.programa = del_path;
    }
    return p;
}

ProgramaMotor elegir_ytdlp()
{
    return elegir_ytdlp(carpeta_motor(), ytdlp_elegido_por_el_usuario());
}

QString ytdlp_elegido_por_el_usuario()
{
    QString ruta = qEnvironmentVariable("VUREZ_YTDLP");
    if (ruta.isEmpty())
        ruta = valor_de_ajuste(QStringLiteral("motor/ytdlp"), QVariant()).toString();
    return ruta;
}

QString carpeta_ffmpeg_propia()
{
    if (!QCoreApplication::instance())
        return {};
    const QString carpeta = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ffmpeg"));
    return QFileInfo(carpeta).isDir() ? carpeta : QString();
}

bool actualizacion_automatica_permitida()
{
    const QByteArray variable = qgetenv("VUREZ_SIN_ACTUALIZAR");
    if (!variable.isEmpty() && variable != "0")
        return false;
    return valor_de_ajuste(QStringLiteral("motor/actualizar_automaticamente"), true).toBool();
}

bool comprobacion_pendiente(const EstadoMotor &estado, const QDateTime &ahora)
{
    const auto pendiente = [&ahora](const EstadoMotor::Programa &p) {
        const bool vieja = !p.comprobado.isValid() || p.comprobado.secsTo(ahora) >= 24 * 60 * 60
                || p.comprobado > ahora;
        return vieja && !espera_vigente(p.reintentar, ahora);
    };
    return pendiente(estado.ytdlp) || pendiente(estado.deno);
}
