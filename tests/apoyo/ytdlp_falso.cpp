#include "ytdlp_falso.h"

#include "archivos.h"
#include "respuestas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The build gives it (tests/CMakeLists.txt).
#ifndef VUREZ_YTDLP_FALSO
#error "VUREZ_YTDLP_FALSO is not defined"
#endif

QList<QStringList> leer_argumentos(const QString &carpeta)
{
    QList<QStringList> r;
    const QDir dir(carpeta);
    for (const QString &nombre : dir.entryList(QDir::Files, QDir::Name)) {
        QByteArray datos = leer(dir.filePath(nombre));
        QStringList args;
        // Each pass cuts one argument off the front: "-j", NUL, NUL gives "-j" and an empty
        // argument. An empty file is a run without arguments.
        while (!datos.isEmpty()) {
            const qsizetype fin = datos.indexOf('\0');
            if (fin < 0) {
                args << QStringLiteral("<sin terminar>") + QString::fromUtf8(datos);
                break;
            }
            args << QString::fromUtf8(datos.left(fin));
            datos.remove(0, fin + 1);
        }
        r << args;
    }
    return r;
}

QList<qint64> procesos_del_falso(const QString &carpeta, const QString &clase)
{
    QList<qint64> r;
    const QDir dir(carpeta + QStringLiteral("/en_curso"));
    // The pattern alone is too wide: "ffmpeg.*" also matches "ffmpeg.x.12", whose kind is
    // "ffmpeg.x", so the loop compares the whole kind.
    const QStringList filtro = clase.isEmpty() ? QStringList() : QStringList{clase + QStringLiteral(".*")};
    for (const QString &nombre : dir.entryList(filtro, QDir::Files)) {
        // "<kind>.<pid>": a kind may hold dots of its own.
        if (clase.isEmpty() || nombre.section(QLatin1Char('.'), 0, -2) == clase)
            r << nombre.section(QLatin1Char('.'), -1).toLongLong();
    }
    return r;
}

// The build's program's suffix, which the copies carry: ".exe" on Windows.
QString sufijo_de_programa()
{
    const QString sufijo = QFileInfo(QStringLiteral(VUREZ_YTDLP_FALSO)).suffix();
    return sufijo.isEmpty() ? QString() : u'.' + sufijo;
}

QString falso_como(const QString &ruta)
{
    const QString programa_real = QStringLiteral(VUREZ_YTDLP_FALSO);
    const QString programa = ruta + sufijo_de_programa();
    if (!QDir().mkpath(QFileInfo(programa).absolutePath()))
        return {};
    // Neither call replaces an existing file, so placing the same name twice returns an empty
    // path.
    const bool puesto = sufijo_de_programa().isEmpty() ? QFile::link(programa_real, programa)
                                                      : QFile::copy(programa_real, programa);
    return puesto ? programa : QString();
}

YtDlpFalso::YtDlpFalso(const QString &carpeta) : dir(QDir(carpeta).absolutePath())
{
    const QDir d(dir);
    const QString programa_real = QStringLiteral(VUREZ_YTDLP_FALSO);
    bien = d.mkpath(QStringLiteral("llamadas")) && d.mkpath(QStringLiteral("en_curso"))
            && d.mkpath(QStringLiteral("respuestas"));
    if (!bien)
        return;
    // Linking fails when the name is taken; that still counts if the link there leads to this same
    // program.
    if (sufijo_de_programa().isEmpty())
        bien = QFile::link(programa_real, programa())
                || QFileInfo(programa()).symLinkTarget() == QFileInfo(programa_real).absoluteFilePath();
    else
        bien = QFileInfo::exists(programa()) || QFile::copy(programa_real, programa());
}

QString YtDlpFalso::programa() const
{
    return ruta(QStringLiteral("yt-dlp") + sufijo_de_programa());
}

bool YtDlpFalso::guion(const QString &clase, const QByteArray &acciones) const
{
    return escribir(ruta(QStringLiteral("guion.") + clase), acciones);
}

bool YtDlpFalso::responder(const QByteArray &documento) const
{
    // Without a script, "documento" runs print the first file and "busqueda" runs the second.
    return escribir(ruta(QStringLiteral("respuesta.json")), documento)
            && escribir(ruta(QStringLiteral("respuesta.jsonl")), como_lineas(documento));
}

bool YtDlpFalso::responder_a(const QString &busqueda, const QByteArray &lineas) const
{
    return escribir(ruta(QStringLiteral("respuestas/") + busqueda), lineas);
}

bool YtDlpFalso::paso(int n) const
{
    // The file's existence is the signal, and it stays: later runs pass the same step without
    // waiting until olvidar().
    return escribir(ruta(QStringLiteral("paso.%1").arg(n)), QByteArray());
}

QList<QStringList> YtDlpFalso::llamadas() const
{
    return leer_argumentos(ruta(QStringLiteral("llamadas")));
}

// Call it while no run is starting: a run whose hidden record vanishes before the rename exits
// with code 90.
bool YtDlpFalso::olvidar() const
{
    bool r = true;
    for (const QString &sub : {QStringLiteral("llamadas"), QStringLiteral("en_curso")}) {
        QDir d(ruta(sub));
        for (const QString &n : d.entryList(QDir::Files | QDir::Hidden))
            r = d.remove(n) && r;
    }
    const QDir d(dir);
    for (const QString &n : d.entryList({QStringLiteral("paso.*")}, QDir::Files))
        r = QFile::remove(d.filePath(n)) && r;
    return r;
}
