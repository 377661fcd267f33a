/*
 * Decides which yt-dlp a run starts and keeps the JSON record that choice depends on. The
 * two-argument elegir_ytdlp reads the record through leer_estado_motor, looks for python3 and
 * Deno, and returns a ProgramaMotor for the first candidate that fits; the overload without
 * arguments feeds it the real folders. guardar_estado_motor writes the same keys leer_estado_motor
 * reads, so the two must change together. The last two functions settle whether an update check is
 * allowed and whether it is due.
 */
#include "engine/motor_propio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kArchivoEstado = QStringLiteral("estado.json");

bool es_ejecutable(const QString &ruta)
{
    // A folder can carry the execute bit too, so isExecutable alone would let one through.
    const QFileInfo info(ruta);
    return info.isFile() && info.isExecutable();
}

QString texto(const QJsonObject &o, const char *clave)
{
    // A missing key or a value that is not a string gives an empty string.
    return o.value(QLatin1StringView(clave)).toString();
}

} // namespace

QString carpeta_motor()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/motor");
}

EstadoMotor leer_estado_motor(const QString &carpeta)
{
    EstadoMotor e;
    QFile f(QDir(carpeta).filePath(kArchivoEstado));
    // A file over 65536 bytes is treated like a missing one, before any of it is read into memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return e;
    // Broken JSON gives a null document and so an empty object: every text below comes out empty
    // and every date invalid, with no separate error path.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject y = o.value(QLatin1StringView("yt-dlp")).toObject();
    const QJsonObject d = o.value(QLatin1StringView("deno")).toObject();
    e.ytdlp = {texto(y, "etiqueta"), texto(y, "version")};
    e.deno = {texto(d, "etiqueta"), texto(d, "version")};
    e.ultima_comprobacion = QDateTime::fromString(texto(o, "ultima_comprobacion"), Qt::ISODate);
    e.ultimo_fallo = texto(o, "ultimo_fallo");
    e.fecha_fallo = QDateTime::fromString(texto(o, "fecha_fallo"), Qt::ISODate);
    return e;
}

bool guardar_estado_motor(const QString &carpeta, const EstadoMotor &e)
{
    QJsonObject o;
    for (const auto &[nombre, programa] :
         {std::pair{QStringLiteral("yt-dlp"), e.ytdlp}, std::pair{QStringLiteral("deno"), e.deno}})
        o.insert(nombre, QJsonObject{{QStringLiteral("etiqueta"), programa.etiqueta},
                                     {QStringLiteral("version"), programa.version}});
    // An invalid date gets no key at all, which reads back as invalid again. Dates are stored in
    // UTC, to the second.
    if (e.ultima_comprobacion.isValid())
        o.insert(QStringLiteral("ultima_comprobacion"),
                 e.ultima_comprobacion.toUTC().toString(Qt::ISODate));
    if (!e.ultimo_fallo.isEmpty()) {
        o.insert(QStringLiteral("ultimo_fallo"), e.ultimo_fallo);
        o.insert(QStringLiteral("fecha_fallo"), e.fecha_fallo.toUTC().toString(Qt::ISODate));
    }
    QSaveFile f(QDir(carpeta).filePath(kArchivoEstado));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(o).toJson());
    // commit also fails if the write before it did, and then the old file stays, so this one
    // result covers both steps.
    return f.commit();
}

QString python_del_sistema()
{
    const QString sistema = QStringLiteral("/usr/bin/python3");
    if (es_ejecutable(sistema))
        return sistema;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

ProgramaMotor elegir_ytdlp(const QString &carpeta, const QString &junto_al_ejecutable)
{
    ProgramaMotor p;
    const QDir motor(carpeta);
    const QString deno = motor.filePath(QStringLiteral("deno"));
    const bool con_deno = es_ejecutable(deno);
    if (con_deno)
        p.entorno << QStringLiteral("DENO_NO_UPDATE_CHECK=1");

    // A QDir made from an empty string is the working directory, so an empty folder must stay
    // empty here or a yt-dlp lying there would win.
    const QString propio_junto = junto_al_ejecutable.isEmpty()
            ? QString()
            : QDir(junto_al_ejecutable).filePath(QStringLiteral("yt-dlp"));
    if (!propio_junto.isEmpty() && es_ejecutable(propio_junto)) {
        p.origen = ProgramaMotor::Origen::junto_al_ejecutable;
        p.ytdlp = p.programa = propio_junto;
        return p;
    }

    const QString gestionado = motor.filePath(QStringLiteral("yt-dlp"));
    const EstadoMotor estado = leer_estado_motor(carpeta);
    const QString python = python_del_sistema();
    // Being a file is enough, without the execute bit, because python3 is what gets started and
    // the file is only its argument.
    if (QFileInfo(gestionado).isFile() && !estado.ytdlp.version.isEmpty() && !python.isEmpty()) {
        p.origen = ProgramaMotor::Origen::propio;
        p.ytdlp = gestionado;
        p.programa = python;
        // With Deno in place the command becomes python3, this file, --js-runtimes, deno:<path>,
        // then the operation's own arguments. The file must come first, or python3 would take the
        // options as its own.
        p.antes << gestionado;
        p.version = estado.ytdlp.version;
        if (con_deno) {
            p.deno = deno;
            p.opciones << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + deno;
        }
        return p;
    }

    const QString en_path = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    if (!en_path.isEmpty()) {
        p.origen = ProgramaMotor::Origen::path;
        p.ytdlp = p.programa = en_path;
    }
    return p;
}

ProgramaMotor elegir_ytdlp()
{
    const QString junto = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                       : QString();
    return elegir_ytdlp(carpeta_motor(), junto);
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
    // The environment is looked at first, so it can switch the check off whatever the settings
    // say, but "0" does not force it on.
    if (!variable.isEmpty() && variable != "0")
        return false;
    const QSettings ajustes(QSettings::NativeFormat, QSettings::UserScope,
                            QStringLiteral("vurez-ozeze-rud"), QStringLiteral("vurez-ozeze-rud"));
    return ajustes.value(QStringLiteral("motor/actualizar_automaticamente"), true).toBool();
}

// Exactly 86400 seconds after the last check one is due, at 86399 it is not. A last check in the
// future, as after the clock was set back, also counts as due; otherwise checks would stop until
// that time came round.
bool comprobacion_pendiente(const EstadoMotor &estado, const QDateTime &ahora)
{
    return !estado.ultima_comprobacion.isValid()
            || estado.ultima_comprobacion.secsTo(ahora) >= 24 * 60 * 60
            || estado.ultima_comprobacion > ahora;
}
