#include "etiquetas/etiquetas_mp3.h"

#include "plataforma/archivos.h"

#include <QFile>

#include <string>
#include <type_traits>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace {

// A path as TagLib opens it: where its FileName takes wide characters
// (Windows, whose char* paths are the ANSI code page, which cannot hold
// every name) as UTF-16, else as the file system's bytes. The text it
// points into is kept in `nombre`.
struct NombreTagLib
{
    std::wstring ancho;
    QByteArray estrecho;
};
template <typename Nombre = TagLib::FileName>
Nombre nombre_taglib(const QString &ruta, NombreTagLib &nombre)
{
    if constexpr (std::is_constructible_v<Nombre, const wchar_t *>) {
        nombre.ancho = ruta.toStdWString();
        return Nombre(nombre.ancho.c_str());
    } else {
        nombre.estrecho = QFile::encodeName(ruta);
        return Nombre(nombre.estrecho.constData());
    }
}

TagLib::String texto_taglib(const QString &texto)
{
    return TagLib::String(texto.toUtf8().constData(), TagLib::String::UTF8);
}

// ISO-8859-1 for plain ASCII, UTF-16 with a byte order mark otherwise: the
// two encodings ID3v2.3 has.
TagLib::String::Type codificacion(const QString &texto)
{
    for (const QChar c : texto) {
        if (c.unicode() > 0x7F)
            return TagLib::String::UTF16;
    }
    return TagLib::String::Latin1;
}

void poner_texto(TagLib::ID3v2::Tag *tag, const char *marco, const QString &texto)
{
    if (texto.isEmpty())
        return;
    auto *m = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(marco), codificacion(texto));
    m->setText(texto_taglib(texto));
    tag->addFrame(m);
}

void poner_propio(TagLib::ID3v2::Tag *tag, const char *descripcion, const QString &texto)
{
    if (texto.isEmpty())
        return;
    auto *m = new TagLib::ID3v2::UserTextIdentificationFrame(codificacion(texto));
    m->setDescription(TagLib::String(descripcion));
    m->setText(texto_taglib(texto));
    tag->addFrame(m);
}

QByteArray leer_jpeg(const QString &ruta)
{
    if (ruta.isEmpty())
        return {};
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kLimitePortada)
        return {};
    const QByteArray datos = f.read(kLimitePortada + 1);
    return datos.size() <= kLimitePortada && datos.startsWith("\xFF\xD8\xFF") ? datos : QByteArray();
}

// Copies `origen` to `destino`, a name nothing holds yet, a chunk at a time
// (QFile::copy would write its own temporary file, named otherwise, beside
// it).
bool copiar(const QString &origen, const QString &destino)
{
    QFile de(origen);
    QFile a(destino);
    if (!de.open(QIODevice::ReadOnly) || !a.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray trozo(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 leido = de.read(trozo.data(), trozo.size());
        if (leido < 0)
            return false;
        if (leido == 0)
            return a.flush();
        if (a.write(trozo.constData(), leido) != leido)
            return false;
    }
}

// Whether the file at `ruta` holds an MPEG audio frame (and, with
// `etiquetado`, an ID3v2 tag before it).
bool es_mp3(const QString &ruta, bool etiquetado)
{
    NombreTagLib nombre;
    TagLib::MPEG::File f(nombre_taglib(ruta, nombre), false);
    return f.isOpen() && f.isValid() && f.firstFrameOffset() >= 0 && (!etiquetado || f.hasID3v2Tag());
}

// The one tag, written into the MP3 at `ruta` in place.
bool escribir(const QString &ruta, const Etiquetas &e, const QByteArray &jpeg,
              const std::optional<Sonoridad> &sonoridad)
{
    NombreTagLib nombre;
    TagLib::MPEG::File archivo(nombre_taglib(ruta, nombre), false);
    if (!archivo.isOpen() || !archivo.isValid() || archivo.readOnly())
        return false;

    TagLib::ID3v2::Tag *tag = archivo.ID3v2Tag(true);
    // One by one from the tag's own list: a copy of it would own the frames
    // too, and delete them again.
    while (!tag->frameList().isEmpty())
        tag->removeFrame(tag->frameList().front(), true);

    poner_texto(tag, "TIT2", e.titulo);
    poner_texto(tag, "TPE1", e.artista);
    poner_texto(tag, "TALB", e.album);
    // Written as TYER, the year frame of 2.3.
    if (e.anio > 0)
        poner_texto(tag, "TDRC", QStringLiteral("%1").arg(e.anio, 4, 10, QLatin1Char('0')));
    poner_propio(tag, "purl", e.direccion);
    poner_propio(tag, "comment", e.direccion);
    if (sonoridad) {
        poner_propio(tag, "REPLAYGAIN_TRACK_GAIN", ganancia_replaygain(*sonoridad));
        poner_propio(tag, "REPLAYGAIN_TRACK_PEAK", pico_replaygain(*sonoridad));
    }
    if (!jpeg.isEmpty()) {
        auto *m = new TagLib::ID3v2::AttachedPictureFrame;
        m->setMimeType(TagLib::String("image/jpeg"));
        m->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        m->setPicture(TagLib::ByteVector(jpeg.constData(), static_cast<unsigned int>(jpeg.size())));
        tag->addFrame(m);
    }
    return archivo.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                        TagLib::File::DoNotDuplicate);
}

} // namespace

bool etiquetar_mp3(const QString &ruta, const Etiquetas &e, const QString &portada,
                   const std::optional<Sonoridad> &sonoridad)
{
    // Something that merely opens is not enough: it must hold an MPEG frame.
    if (!es_mp3(ruta, false))
        return false;
    const QByteArray jpeg = leer_jpeg(portada);
    // A write that fails half way (a full disk) spoils the copy, never the
    // MP3; so does one that failed unnoticed, which the copy read back once
    // closed shows.
    const QString copia = ruta + QStringLiteral(".etiquetas");
    if (!copiar(ruta, copia) || !escribir(copia, e, jpeg, sonoridad) || !es_mp3(copia, true))
        return false;
    // One step that replaces the MP3 (std::rename refuses an existing name
    // on Windows).
    return reemplazar_nombre(copia, ruta).ok();
}
