// The Windows toolchain's check, run under Wine: Qt Core, the static TagLib
// and the static libarchive of the cache, linked with the MinGW runtime the
// Qt DLLs use, doing what the app does with them.
//  - An MP3 with a Spanish, accented file name gets an ID3v2.3 tag with an
//    accented title and artist through TagLib's wide-character path (its
//    FileName takes wchar_t* on Windows; a char* there is the ANSI code
//    page), and the tag is read back through FileRef.
//  - A zip with accented entry names is written and listed back with
//    libarchive's wide-character calls, and each entry's content checked.
//  - Given archives (sonda ARCHIVO...: zip or tar.gz, made on Linux with
//    UTF-8 names), it lists each, which must hold léeme.txt ("¿Qué tal?")
//    and canción/año.txt ("2026") under those names.
// It prints what it did, and exits 1 at the first thing that is not so.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <archive.h>
#include <archive_entry.h>
#include <fileref.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tag.h>

#include <cstdio>
#include <string>

namespace {

QTextStream salida(stdout);

[[noreturn]] void fallar(const QString &que)
{
    salida << "FALLO: " << que << Qt::endl;
    std::exit(1);
}

// The name as the Windows API takes it.
std::wstring nativo(const QString &ruta)
{
    return QDir::toNativeSeparators(ruta).toStdWString();
}

QString desde_taglib(const TagLib::String &texto)
{
    return QString::fromStdWString(texto.toWString());
}

TagLib::String a_taglib(const QString &texto)
{
    return TagLib::String(texto.toStdWString());
}

// Ten silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz), enough for
// TagLib to take the file for an MP3.
QByteArray mp3_silencioso()
{
    QByteArray trama(417, '\0');
    trama[0] = char(0xFF);
    trama[1] = char(0xFB);
    trama[2] = char(0x90);
    trama[3] = char(0x64);
    return trama.repeated(10);
}

void probar_etiquetas(const QString &carpeta)
{
    const QString ruta = carpeta + QStringLiteral("/Canción de la niña — Añoranza.mp3");
    const QString titulo = QStringLiteral("Canción de la niña (versión acústica)");
    const QString artista = QStringLiteral("Ñandú Pérez y los Güeros");
    {
        QFile f(ruta);
        if (!f.open(QIODevice::WriteOnly) || f.write(mp3_silencioso()) != 4170)
            fallar(QStringLiteral("no se creó %1: %2").arg(ruta, f.errorString()));
    }
    {
        const std::wstring nombre = nativo(ruta);
        TagLib::MPEG::File mp3(nombre.c_str());
        if (!mp3.isValid())
            fallar(QStringLiteral("TagLib no abre %1").arg(ruta));
        TagLib::ID3v2::Tag *tag = mp3.ID3v2Tag(true);
        tag->setTitle(a_taglib(titulo));
        tag->setArtist(a_taglib(artista));
        if (!mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3))
            fallar(QStringLiteral("TagLib no guardó %1").arg(ruta));
    }
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        fallar(QStringLiteral("no se lee %1").arg(ruta));
    const QByteArray cabecera = f.read(4);
    if (cabecera != QByteArray("ID3\x03", 4))
        fallar(QStringLiteral("la etiqueta no es ID3v2.3: %1").arg(QString::fromLatin1(cabecera.toHex())));
    const std::wstring nombre = nativo(ruta);
    const TagLib::FileRef leido(nombre.c_str());
    if (leido.isNull() || !leido.tag())
        fallar(QStringLiteral("FileRef no abre %1").arg(ruta));
    if (desde_taglib(leido.tag()->title()) != titulo || desde_taglib(leido.tag()->artist()) != artista)
        fallar(QStringLiteral("leído «%1» de «%2»")
                   .arg(desde_taglib(leido.tag()->title()), desde_taglib(leido.tag()->artist())));
    if (QDir(carpeta).entryList(QDir::Files) != QStringList{QFileInfo(ruta).fileName()})
        fallar(QStringLiteral("la carpeta tiene %1").arg(QDir(carpeta).entryList(QDir::Files).join(u", ")));
    salida << "ID3v2.3: «" << titulo << "» de «" << artista << "» en " << QFileInfo(ruta).fileName() << Qt::endl;
}

struct entrada {
    QString nombre;
    QByteArray contenido;
};

void escribir_zip(const QString &ruta, const QList<entrada> &entradas)
{
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    const std::wstring nombre = nativo(ruta);
    if (archive_write_open_filename_w(a, nombre.c_str()) != ARCHIVE_OK)
        fallar(QStringLiteral("libarchive no crea %1: %2").arg(ruta, QString::fromLocal8Bit(archive_error_string(a))));
    for (const entrada &e : entradas) {
        archive_entry *ae = archive_entry_new();
        archive_entry_copy_pathname_w(ae, e.nombre.toStdWString().c_str());
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_perm(ae, 0644);
        archive_entry_set_size(ae, e.contenido.size());
        if (archive_write_header(a, ae) != ARCHIVE_OK
            || archive_write_data(a, e.contenido.constData(), size_t(e.contenido.size())) != e.contenido.size())
            fallar(QStringLiteral("libarchive no escribe %1: %2")
                       .arg(e.nombre, QString::fromLocal8Bit(archive_error_string(a))));
        archive_entry_free(ae);
    }
    if (archive_write_close(a) != ARCHIVE_OK)
        fallar(QStringLiteral("libarchive no cierra %1").arg(ruta));
    archive_write_free(a);
}

QList<entrada> leer_zip(const QString &ruta)
{
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_filter_gzip(a);
    // A tar's names are bytes: on Windows libarchive would read them in the
    // ANSI code page. The archives read here name their files in UTF-8 (a
    // zip says so in each entry, and is read so anyway).
    if (archive_read_set_format_option(a, "tar", "hdrcharset", "UTF-8") != ARCHIVE_OK)
        fallar(QStringLiteral("libarchive: %1").arg(QString::fromLocal8Bit(archive_error_string(a))));
    const std::wstring nombre = nativo(ruta);
    if (archive_read_open_filename_w(a, nombre.c_str(), 16384) != ARCHIVE_OK)
        fallar(QStringLiteral("libarchive no abre %1: %2").arg(ruta, QString::fromLocal8Bit(archive_error_string(a))));
    QList<entrada> leidas;
    archive_entry *ae = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &ae)) == ARCHIVE_OK) {
        const wchar_t *ancho = archive_entry_pathname_w(ae);
        entrada e{ancho ? QString::fromWCharArray(ancho) : QStringLiteral("(sin nombre)"), {}};
        char bloque[4096];
        la_ssize_t n;
        while ((n = archive_read_data(a, bloque, sizeof bloque)) > 0)
            e.contenido.append(bloque, int(n));
        if (n < 0)
            fallar(QStringLiteral("libarchive no lee %1").arg(e.nombre));
        leidas.append(e);
    }
    if (r != ARCHIVE_EOF)
        fallar(QStringLiteral("libarchive: %1").arg(QString::fromLocal8Bit(archive_error_string(a))));
    archive_read_free(a);
    return leidas;
}

void probar_zip(const QString &carpeta)
{
    const QString ruta = carpeta + QStringLiteral("/Paquete de canciones — señal.zip");
    const QList<entrada> entradas{
        {QStringLiteral("léeme.txt"), QByteArray("Hola, ¿qué tal?\n")},
        {QStringLiteral("carpeta/año/canción.bin"), QByteArray(100000, 'x')},
    };
    escribir_zip(ruta, entradas);
    const QList<entrada> leidas = leer_zip(ruta);
    if (leidas.size() != entradas.size())
        fallar(QStringLiteral("el zip tiene %1 entradas").arg(leidas.size()));
    for (qsizetype i = 0; i < entradas.size(); ++i) {
        if (leidas[i].nombre != entradas[i].nombre || leidas[i].contenido != entradas[i].contenido)
            fallar(QStringLiteral("la entrada %1 se leyó como %2 (%3 bytes)")
                       .arg(entradas[i].nombre, leidas[i].nombre).arg(leidas[i].contenido.size()));
        salida << "zip: " << leidas[i].nombre << " (" << leidas[i].contenido.size() << " bytes)" << Qt::endl;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    salida.setEncoding(QStringConverter::Utf8);
    QTemporaryDir temporal;
    if (!temporal.isValid())
        fallar(QStringLiteral("sin carpeta temporal: %1").arg(temporal.errorString()));
    // Spanish in the folder's name too: every call below gets a wide path.
    const QString carpeta = temporal.path() + QStringLiteral("/Música de prueba");
    if (!QDir().mkpath(carpeta))
        fallar(QStringLiteral("no se creó %1").arg(carpeta));
    salida << "Qt " << qVersion() << ", TagLib " << TAGLIB_MAJOR_VERSION << '.' << TAGLIB_MINOR_VERSION
           << ", " << archive_version_string() << Qt::endl;
    probar_etiquetas(carpeta);
    probar_zip(carpeta);
    for (const QString &dado : app.arguments().mid(1)) {
        const QList<entrada> leidas = leer_zip(dado);
        const QMap<QString, QByteArray> esperadas{
            {QStringLiteral("léeme.txt"), QStringLiteral("¿Qué tal?\n").toUtf8()},
            {QStringLiteral("canción/año.txt"), QByteArray("2026\n")},
        };
        QStringList faltan = esperadas.keys();
        for (const entrada &e : leidas) {
            salida << QFileInfo(dado).fileName() << ": " << e.nombre << " (" << e.contenido.size() << " bytes)"
                   << Qt::endl;
            if (esperadas.contains(e.nombre) && esperadas.value(e.nombre) == e.contenido)
                faltan.removeOne(e.nombre);
        }
        if (!faltan.isEmpty())
            fallar(QStringLiteral("%1 no tiene %2").arg(dado, faltan.join(u", ")));
    }
    salida << "todo bien" << Qt::endl;
    return 0;
}
