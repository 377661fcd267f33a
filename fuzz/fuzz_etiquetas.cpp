// Fuzz target for the tags of a saved MP3 and the readers of what the
// engine prints for them.
//
// The input is taken three ways: as the JSON object of what the engine
// knows of a video (leer_datos_video), and as the JSON list of thumbnail
// paths (portada_de); as UTF-8 text cut at line breaks into the fields
// (title, channel, uploader, artist, track, album, release date, upload
// date, address); and as raw UTF-16 in host order (lone surrogates and all)
// standing for title and channel at once. For every reading the tags of
// etiquetas_de must each be one line of whole text: no control character,
// no lone surrogate, no blank at either end nor two in a row, at most
// kLargoMaximoEtiqueta units; the title empty only when title and track
// are blank, the artist only when artist, channel and uploader are; no
// video note left to take off a title made from the video's title; a year
// from 0 to 9999. A thumbnail's name is empty or the base, a full stop and
// more, with no "/" or NUL.
// The input is also FFmpeg's standard error (or report) for leer_sonoridad: a loudness
// read from it is a finite figure above the -70 LUFS gate, and its
// ReplayGain texts are "<sign><digits>.<2 digits> dB" and "<digits>.<6
// digits>"; and a tagging request for leer_pedido, which names an MP3.

#include "reglas/reglas_etiquetas.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <cmath>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void violacion(const char *que, const char *forma, const QString &texto)
{
    std::fprintf(stderr, "PROPIEDAD VIOLADA: %s (entrada como %s, texto de %lld unidades UTF-16)\n", que, forma,
                 static_cast<long long>(texto.size()));
    std::abort();
}

// Nothing but blanks and control characters: what a tag makes nothing of.
bool en_blanco(const QString &t)
{
    for (const QChar c : t) {
        if (!c.isSpace() && c.category() != QChar::Other_Control)
            return false;
    }
    return true;
}

void una_linea(const QString &t, const char *forma)
{
    if (t.size() > kLargoMaximoEtiqueta)
        violacion("etiqueta demasiado larga", forma, t);
    if (t != t.simplified())
        violacion("blancos en los extremos o seguidos", forma, t);
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            violacion("sustituto suelto", forma, t);
        else if (c.category() == QChar::Other_Control)
            violacion("caracter de control", forma, t);
    }
}

void comprobar(const DatosVideo &d, const char *forma)
{
    const Etiquetas e = etiquetas_de(d);
    for (const QString *t : {&e.titulo, &e.artista, &e.album, &e.direccion})
        una_linea(*t, forma);
    if (e.titulo.isEmpty() != (en_blanco(d.titulo) && en_blanco(d.pista)))
        violacion("titulo vacio o no", forma, e.titulo);
    if (e.artista.isEmpty() != (en_blanco(d.artista) && en_blanco(d.canal) && en_blanco(d.subidor)))
        violacion("artista vacio o no", forma, e.artista);
    if (en_blanco(d.pista) && quitar_notas_de_video(e.titulo) != e.titulo)
        violacion("nota de video que queda en el titulo", forma, e.titulo);
    if (e.anio < 0 || e.anio > 9999)
        violacion("anio fuera de rango", forma, e.titulo);
}

void comprobar_portada(const QByteArray &json)
{
    const QString base = QStringLiteral("dl_1");
    const QString nombre = portada_de(json, base);
    if (nombre.isEmpty())
        return;
    if (!nombre.startsWith(base + u'.') || nombre.size() <= base.size() + 1)
        violacion("portada que no es de la base", "JSON", nombre);
    if (nombre.contains(u'/') || nombre.contains(QChar(0)))
        violacion("portada con / o NUL", "JSON", nombre);
}

void comprobar_sonoridad(const QByteArray &salida)
{
    const std::optional<Sonoridad> s = leer_sonoridad(salida);
    if (!s)
        return;
    if (!std::isfinite(s->integrada) || s->integrada <= -70.0 || std::isnan(s->pico))
        violacion("sonoridad fuera de rango", "salida de FFmpeg", QString::number(s->integrada));
    static const QRegularExpression ganancia(QStringLiteral(R"(^[-+][0-9]+\.[0-9]{2} dB$)"));
    static const QRegularExpression pico(QStringLiteral(R"(^[0-9]+\.[0-9]{6}$)"));
    const QString g = ganancia_replaygain(*s);
    const QString p = pico_replaygain(*s);
    if (!ganancia.match(g).hasMatch())
        violacion("ganancia mal escrita", "salida de FFmpeg", g);
    if (!pico.match(p).hasMatch())
        violacion("pico mal escrito", "salida de FFmpeg", p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    const QByteArray bytes(reinterpret_cast<const char *>(datos), static_cast<qsizetype>(largo));

    comprobar(leer_datos_video(bytes), "JSON");
    comprobar_portada(bytes);
    comprobar_sonoridad(bytes);
    if (const std::optional<PedidoEtiquetas> p = leer_pedido(bytes); p && p->mp3.isEmpty())
        violacion("pedido sin MP3", "JSON", p->mp3);

    const QList<QByteArray> campos = bytes.split('\n');
    const auto campo = [&campos](int i) { return QString::fromUtf8(campos.value(i)); };
    DatosVideo d;
    d.titulo = campo(0);
    d.canal = campo(1);
    d.subidor = campo(2);
    d.artista = campo(3);
    d.pista = campo(4);
    d.album = campo(5);
    d.fecha_publicacion = campo(6);
    d.fecha_subida = campo(7);
    d.direccion = campo(8);
    d.anio_publicacion = campos.value(9).toInt();
    comprobar(d, "campos UTF-8");

    // Copied first: the input need not be aligned for char16_t.
    std::vector<char16_t> unidades(largo / 2);
    if (!unidades.empty())
        std::memcpy(unidades.data(), datos, unidades.size() * sizeof(char16_t));
    DatosVideo u;
    u.titulo = u.canal = QString::fromUtf16(unidades.data(), static_cast<qsizetype>(unidades.size()));
    comprobar(u, "UTF-16");
    return 0;
}
