#include "reglas/reglas_etiquetas.h"
#include "reglas/texto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <optional>

namespace {

// One line of text for a tag: a lone surrogate becomes U+FFFD, a control
// character a blank; runs of blanks become one, none stays at either end;
// cut at a code point boundary within kLargoMaximoEtiqueta units.
QString limpio(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size();) {
        qsizetype unidades = 1;
        const char32_t c = punto_de_codigo(texto, i, unidades);
        if (unidades == 1 && QChar::isSurrogate(c))
            r += QChar(QChar::ReplacementCharacter);
        else if (QChar::category(c) == QChar::Other_Control)
            r += u' ';
        else
            r.append(texto.constData() + i, unidades);
        i += unidades;
    }
    r = r.simplified();
    if (r.size() > kLargoMaximoEtiqueta) {
        qsizetype corte = kLargoMaximoEtiqueta;
        if (r.at(corte - 1).isHighSurrogate())
            --corte;
        r.truncate(corte);
        while (r.endsWith(u' '))
            r.chop(1);
    }
    return r;
}

// The words of a text, loosely: letters and digits, accents undone, case
// folded.
QStringList palabras(const QString &texto)
{
    const QString descompuesto = texto.normalized(QString::NormalizationForm_KD);
    QString r;
    r.reserve(descompuesto.size());
    for (qsizetype i = 0; i < descompuesto.size();) {
        qsizetype unidades = 1;
        const char32_t c = punto_de_codigo(descompuesto, i, unidades);
        if (QChar::isLetterOrNumber(c))
            r.append(descompuesto.constData() + i, unidades);
        else if (QChar::category(c) != QChar::Mark_NonSpacing)
            r += u' ';
        i += unidades;
    }
    return r.toCaseFolded().split(u' ', Qt::SkipEmptyParts);
}

// A name as the loose comparison sees it: its words run together, and a
// trailing "vevo", "topic", "official" or "oficial" taken off (while
// something is left).
QString clave_suelta(const QString &texto)
{
    QString r = palabras(texto).join(QString());
    static const QString sufijos[] = {QStringLiteral("vevo"), QStringLiteral("topic"),
                                      QStringLiteral("official"), QStringLiteral("oficial")};
    for (bool cambio = true; cambio;) {
        cambio = false;
        for (const QString &s : sufijos) {
            if (r.size() > s.size() && r.endsWith(s)) {
                r.chop(s.size());
                cambio = true;
            }
        }
    }
    return r;
}

// The words of a note that say what kind of video it is.
const QStringList &palabras_de_video()
{
    static const QStringList r{
            QStringLiteral("official"),   QStringLiteral("oficial"),     QStringLiteral("officiel"),
            QStringLiteral("video"),      QStringLiteral("videoclip"),   QStringLiteral("clip"),
            QStringLiteral("clipe"),      QStringLiteral("music"),       QStringLiteral("musical"),
            QStringLiteral("musica"),     QStringLiteral("lyric"),       QStringLiteral("lyrics"),
            QStringLiteral("letra"),      QStringLiteral("letras"),      QStringLiteral("audio"),
            QStringLiteral("visualizer"), QStringLiteral("visualiser"),  QStringLiteral("visualizador"),
            QStringLiteral("mv"),         QStringLiteral("hd"),          QStringLiteral("hq"),
            QStringLiteral("uhd"),        QStringLiteral("4k"),          QStringLiteral("8k"),
            QStringLiteral("720p"),       QStringLiteral("1080p"),       QStringLiteral("2160p")};
    return r;
}

// Whether a bracketed note only says what kind of video this is: every word
// of it is a word of video, a word that only qualifies one ("Remastered")
// or a joining word, in any order, and at least one is a word of video.
bool describe_el_video(const QString &nota)
{
    // A remaster alone names a version of the recording ("(Remastered)");
    // beside a word of video it only says how the video was made.
    static const QStringList calificativo{QStringLiteral("remastered"),   QStringLiteral("remasterised"),
                                          QStringLiteral("remaster"),     QStringLiteral("remasterizado"),
                                          QStringLiteral("remasterizada"), QStringLiteral("remasterizados"),
                                          QStringLiteral("new"),          QStringLiteral("nuevo")};
    static const QStringList union_{QStringLiteral("con"),  QStringLiteral("with"), QStringLiteral("full"),
                                    QStringLiteral("only"), QStringLiteral("the"),  QStringLiteral("y"),
                                    QStringLiteral("and"),  QStringLiteral("in"),   QStringLiteral("en"),
                                    QStringLiteral("el"),   QStringLiteral("la")};
    const QStringList ps = palabras(nota);
    if (ps.join(QString()) == QLatin1StringView("mv")) // "M/V"
        return true;
    bool alguna = false;
    for (const QString &p : ps) {
        if (palabras_de_video().contains(p))
            alguna = true;
        else if (!union_.contains(p) && !calificativo.contains(p))
            return false;
    }
    return alguna;
}

// Whether a note that describes the video says it shows the lyrics.
bool es_nota_de_letra(const QString &nota)
{
    if (!describe_el_video(nota))
        return false;
    for (const QString &p : palabras(nota)) {
        if (p.startsWith(QLatin1StringView("lyric")) || p.startsWith(QLatin1StringView("letra")))
            return true;
    }
    return false;
}

// What stays of a bracketed note's text, which as a whole does not only
// describe the video, once its parts that do go: the text as it is when
// none does. Parts are what " - ", "|", "/" or "," separate ("En
// Vivo - Video Oficial"); words run together in one part ("Official Live
// Video") cannot be told apart, and the part stays whole.
QString nota_sin_video(const QString &nota)
{
    static const QRegularExpression separador(QStringLiteral(R"(\s+[-\x{2013}\x{2014}]\s+|\s*[|/,\x{2022}]\s*)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QStringList partes = nota.split(separador, Qt::SkipEmptyParts);
    QStringList quedan;
    for (const QString &parte : partes) {
        if (!describe_el_video(parte))
            quedan << parte.trimmed();
    }
    if (quedan.size() == partes.size() || quedan.isEmpty())
        return nota;
    return quedan.join(QStringLiteral(" - "));
}

QChar cierre_de(QChar apertura)
{
    switch (apertura.unicode()) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u'\u3010': return u'\u3011'; // 【】
    case u'\uFF08': return u'\uFF09'; // （）
    case u'\uFF3B': return u'\uFF3D'; // ［］
    default: return QChar();
    }
}

// Where the bracketed note that ends `texto` opens, or -1 when it does not
// end in one.
qsizetype apertura_final(const QString &texto)
{
    if (texto.isEmpty())
        return -1;
    const QChar ultimo = texto.back();
    for (qsizetype i = texto.size() - 2; i >= 0; --i) {
        if (cierre_de(texto.at(i)) == ultimo)
            return i;
        if (texto.at(i) == ultimo)
            return -1;
    }
    return -1;
}

// A song's name without quotes that wrap it whole.
QString sin_comillas(const QString &texto)
{
    static const std::pair<QChar, QChar> pares[] = {
            {u'"', u'"'}, {u'\u201C', u'\u201D'}, {u'\u00AB', u'\u00BB'}};
    for (const auto &[abre, cierra] : pares) {
        if (texto.size() > 2 && texto.front() == abre && texto.back() == cierra
            && !texto.mid(1, texto.size() - 2).contains(cierra)) {
            const QString dentro = texto.mid(1, texto.size() - 2).trimmed();
            if (!dentro.isEmpty())
                return dentro;
        }
    }
    return texto;
}

// The names an artist part joins: "A x B", "A & B", "A, B", "A feat. B"...
QStringList artistas_de(const QString &parte)
{
    static const QRegularExpression union_(
            QStringLiteral(R"(\s+(?:x|&|\+|and|y|e|con|with|vs\.?|feat\.?|ft\.?|featuring)\s+|\s*,\s*)"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList r{parte};
    const QStringList trozos = parte.split(union_, Qt::SkipEmptyParts);
    if (trozos.size() > 1)
        r += trozos;
    return r;
}

// Whether one of the artists `parte` names is one of `claves`, the loose
// keys of the names the video is known by.
bool coincide(const QString &parte, const QStringList &claves)
{
    for (const QString &artista : artistas_de(parte)) {
        const QString clave = clave_suelta(artista);
        if (!clave.isEmpty() && claves.contains(clave))
            return true;
    }
    return false;
}

const QRegularExpression &fin_topic()
{
    static const QRegularExpression r(QStringLiteral(R"(\s*[-\x{2013}\x{2014}]\s*topic$)"),
                                      QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::UseUnicodePropertiesOption);
    return r;
}

const QRegularExpression &fin_vevo()
{
    // "ArtistVEVO", "Artist VEVO", "Artist Vevo": not the end of any word.
    static const QRegularExpression r(QStringLiteral(R"((?:VEVO|\s+(?i:vevo))$)"),
                                      QRegularExpression::UseUnicodePropertiesOption);
    return r;
}

// A VEVO channel posts its label's artists' videos, titled "<artist> -
// <song>" whoever the artist is. An auto-generated "- Topic" channel titles
// its videos with the bare track name, so a dash there belongs to the track
// ("Bohemian Rhapsody - Remastered 2011") unless its left side is the
// channel's artist.
bool es_canal_de_musica(const QString &canal)
{
    return canal.contains(fin_vevo());
}

// The artist a channel's name stands for.
QString artista_del_canal(const QString &canal)
{
    static const QRegularExpression oficial(QStringLiteral(R"((?:\s+(?i:official|oficial)|(?<=\p{Ll})(?:Official|Oficial))$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString r = canal;
    for (bool cambio = true; cambio;) {
        const QString antes = r;
        r.remove(fin_topic());
        r.remove(fin_vevo());
        r.remove(oficial);
        r = r.trimmed();
        cambio = r != antes && !r.isEmpty();
    }
    return r.isEmpty() ? canal : r;
}

struct Corte {
    QString artista;
    QString cancion;
};

// Whether the title carries a bracketed note, anywhere, that says the video
// shows the lyrics.
bool tiene_nota_de_letra(const QString &titulo)
{
    static const QRegularExpression nota(
            QStringLiteral(R"(([(\[{\x{3010}\x{FF08}\x{FF3B}])([^()\[\]{}\x{3010}\x{3011}\x{FF08}\x{FF09}\x{FF3B}\x{FF3D}]*)([)\]}\x{3011}\x{FF09}\x{FF3D}]))"),
            QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = nota.globalMatch(titulo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (cierre_de(m.captured(1).at(0)) == m.captured(3).at(0) && es_nota_de_letra(m.captured(2)))
            return true;
    }
    return false;
}

// How sure a cut is of its artist when the left side matches no name the
// video is known by.
enum class SinCoincidencia {
    no_cortar,
    primer_guion,           // a VEVO channel: every title is "<artist> - <song>"
    primer_guion_sin_canal, // a lyric video: unless the channel is the song's side
};

// "<artist> - <song>": at the first dash between blanks whose left side
// matches one of `claves`, else at the first "<artist>: <song>" colon whose
// left side does; else at the first dash of all when `sin` says so.
std::optional<Corte> cortar(const QString &titulo, const QStringList &claves, SinCoincidencia sin)
{
    static const QRegularExpression guion(QStringLiteral(R"(\s+[-\x{2013}\x{2014}]\s+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    std::optional<Corte> primero;
    for (auto it = guion.globalMatch(titulo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Corte c{titulo.left(m.capturedStart()).trimmed(), titulo.mid(m.capturedEnd()).trimmed()};
        if (c.artista.isEmpty() || c.cancion.isEmpty())
            continue;
        if (coincide(c.artista, claves))
            return c;
        if (!primero)
            primero = c;
    }
    // "Band: Song (Official Music Video)", on the band's own channel.
    const qsizetype dos_puntos = titulo.indexOf(QStringLiteral(": "));
    if (dos_puntos > 0) {
        Corte c{titulo.left(dos_puntos).trimmed(), titulo.mid(dos_puntos + 2).trimmed()};
        if (!c.artista.isEmpty() && !c.cancion.isEmpty() && coincide(c.artista, claves))
            return c;
    }
    switch (sin) {
    case SinCoincidencia::no_cortar:
        return std::nullopt;
    case SinCoincidencia::primer_guion:
        return primero;
    case SinCoincidencia::primer_guion_sin_canal:
        if (primero && coincide(quitar_notas_de_video(primero->cancion), claves))
            return std::nullopt;
        return primero;
    }
    return std::nullopt;
}

// A "| ..." or " // ..." tail after a note that describes the video: it
// names the album or the channel, not the song. The title without it, and
// what a "| " tail names (empty for " // ", which is the channel's or a
// label's).
struct Cola {
    QString titulo;
    QString album;
};

Cola quitar_cola(const QString &titulo)
{
    static const QRegularExpression barra(QStringLiteral(R"(\s*(\||\x{FF5C}|//)\s*)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = barra.globalMatch(titulo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString antes = titulo.left(m.capturedStart());
        const QString despues = titulo.mid(m.capturedEnd()).trimmed();
        const qsizetype abre = apertura_final(antes);
        if (abre <= 0 || despues.isEmpty())
            continue;
        const QString nota = antes.mid(abre);
        if (!describe_el_video(nota.mid(1, nota.size() - 2)))
            continue;
        return {antes, m.captured(1) == QLatin1StringView("//") ? QString() : despues};
    }
    return {titulo, QString()};
}

int anio_de_fecha(const QString &fecha)
{
    if (fecha.size() < 4)
        return 0;
    for (int i = 0; i < 4; ++i) {
        if (fecha.at(i) < u'0' || fecha.at(i) > u'9')
            return 0;
    }
    return fecha.left(4).toInt();
}

} // namespace

DatosVideo leer_datos_video(const QByteArray &json)
{
    DatosVideo d;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return d;
    const QJsonObject o = doc.object();
    const auto texto = [&o](const char *clave) {
        const QJsonValue v = o.value(QLatin1StringView(clave));
        return v.isString() ? v.toString() : QString();
    };
    d.titulo = texto("title");
    d.artista = texto("artist");
    if (d.artista.isEmpty()) {
        QStringList todos;
        for (const QJsonValue &v : o.value(QLatin1StringView("artists")).toArray()) {
            if (v.isString() && !v.toString().isEmpty())
                todos << v.toString();
        }
        d.artista = todos.join(QStringLiteral(", "));
    }
    d.pista = texto("track");
    d.album = texto("album");
    d.canal = texto("channel");
    d.subidor = texto("uploader");
    d.fecha_publicacion = texto("release_date");
    d.fecha_subida = texto("upload_date");
    d.direccion = texto("webpage_url");
    const QJsonValue anio = o.value(QLatin1StringView("release_year"));
    if (anio.isDouble()) {
        const double n = anio.toDouble();
        if (n >= 1 && n <= 9999 && n == double(int(n)))
            d.anio_publicacion = int(n);
    } else if (anio.isString()) {
        const QString s = anio.toString();
        bool ok = false;
        const int n = s.toInt(&ok);
        if (ok && s.size() <= 4 && n >= 1 && n <= 9999 && s.at(0) != u'+' && s.at(0) != u'-')
            d.anio_publicacion = n;
    }
    return d;
}

QString portada_de(const QByteArray &json, const QString &base)
{
    // The base's own name, and the folder it lies in ("" for a bare name:
    // the working directory); the thumbnail lies beside it, wherever the
    // engine says it is.
    const QString propio = base.mid(base.lastIndexOf(u'/') + 1);
    const QString carpeta = base.left(base.size() - propio.size());
    if (propio.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonArray rutas = doc.isArray() ? doc.array() : QJsonArray();
    for (const QJsonValue &v : rutas) {
        if (!v.isString())
            continue;
        // A Windows program may write its folders with either separator.
        const QString ruta = v.toString();
        const QString nombre = ruta.mid(qMax(ruta.lastIndexOf(u'/'), ruta.lastIndexOf(u'\\')) + 1);
        if (nombre.size() > propio.size() + 1 && nombre.startsWith(propio + u'.')
            && !nombre.contains(QChar(0)))
            return carpeta + nombre;
    }
    return {};
}

QString quitar_notas_de_video(const QString &titulo)
{
    QString resto = titulo.trimmed();
    bool quitada = false;

    // A note followed by a credit, "Song (Official Audio) ft. Guest": the
    // song goes on after it.
    static const QRegularExpression antes_del_credito(
            QStringLiteral(R"(\s*([(\[{\x{3010}\x{FF08}\x{FF3B}])([^()\[\]{}\x{3010}\x{3011}\x{FF08}\x{FF09}\x{FF3B}\x{FF3D}]*)([)\]}\x{3011}\x{FF09}\x{FF3D}])\s*)"
                           R"((?=(?:ft\.?|feat\.?|featuring|prod\.?)\s))"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (qsizetype desde = 0;;) {
        const QRegularExpressionMatch m = antes_del_credito.match(resto, desde);
        if (!m.hasMatch())
            break;
        desde = m.capturedEnd();
        if (m.capturedStart() == 0 || cierre_de(m.captured(1).at(0)) != m.captured(3).at(0)
            || !describe_el_video(m.captured(2)))
            continue;
        resto.replace(m.capturedStart(), m.capturedLength(), QStringLiteral(" "));
        desde = 0;
        quitada = true;
    }

    // The run of bracketed notes at the end, last first: those that only
    // describe the video go, the others stay in their order, without the
    // parts of them that only describe the video.
    QStringList quedan;
    for (qsizetype abre; (abre = apertura_final(resto)) > 0;) {
        const QString nota = resto.mid(abre);
        const QString antes = resto.left(abre).trimmed();
        if (antes.isEmpty())
            break;
        const QString dentro = nota.mid(1, nota.size() - 2);
        if (describe_el_video(dentro)) {
            quitada = true;
        } else if (const QString queda = nota_sin_video(dentro); queda != dentro) {
            quedan.prepend(nota.front() + queda + nota.back());
            quitada = true;
        } else {
            quedan.prepend(nota);
        }
        resto = antes;
    }
    if (!quitada)
        return titulo.trimmed();
    quedan.prepend(resto.simplified());
    return quedan.join(u' ');
}

Etiquetas etiquetas_de(const DatosVideo &datos)
{
    const QString titulo = limpio(datos.titulo);
    const QString artista = limpio(datos.artista);
    const QString pista = limpio(datos.pista);
    const QString subidor = limpio(datos.subidor);
    const QString canal = limpio(datos.canal).isEmpty() ? subidor : limpio(datos.canal);

    Etiquetas e;
    e.album = limpio(datos.album);
    e.direccion = limpio(datos.direccion);
    e.anio = anio_de_fecha(datos.fecha_publicacion);
    if (e.anio == 0)
        e.anio = datos.anio_publicacion >= 1 && datos.anio_publicacion <= 9999 ? datos.anio_publicacion : 0;
    if (e.anio == 0)
        e.anio = anio_de_fecha(datos.fecha_subida);

    QStringList claves;
    for (const QString &n : {artista, canal, subidor}) {
        const QString clave = clave_suelta(n);
        if (!clave.isEmpty())
            claves << clave;
    }
    const Cola cola = quitar_cola(titulo);
    SinCoincidencia sin = SinCoincidencia::no_cortar;
    if (es_canal_de_musica(canal))
        sin = SinCoincidencia::primer_guion;
    else if (!canal.isEmpty() && !canal.contains(fin_topic()) && tiene_nota_de_letra(cola.titulo))
        sin = SinCoincidencia::primer_guion_sin_canal;
    const std::optional<Corte> corte = cortar(cola.titulo, claves, sin);

    if (!artista.isEmpty())
        e.artista = artista;
    else if (corte)
        e.artista = corte->artista;
    else
        e.artista = artista_del_canal(canal);

    if (!pista.isEmpty()) {
        e.titulo = pista;
    } else {
        // '"Song" (Official Video)' and '"Song (Official Video)"' alike.
        e.titulo = corte ? corte->cancion : cola.titulo;
        for (QString antes; antes != e.titulo;) {
            antes = e.titulo;
            e.titulo = sin_comillas(quitar_notas_de_video(e.titulo));
        }
    }

    // An album the tail names, when the engine knows none: not when it is
    // the artist's or the channel's name.
    if (e.album.isEmpty() && !cola.album.isEmpty() && !describe_el_video(cola.album)
        && !coincide(cola.album, claves + QStringList{clave_suelta(e.artista)}))
        e.album = cola.album;
    return e;
}

std::optional<Sonoridad> leer_sonoridad(const QByteArray &salida)
{
    const qsizetype resumen = salida.lastIndexOf("Summary:");
    if (resumen < 0)
        return std::nullopt;
    const QString texto = QString::fromLatin1(salida.mid(resumen));
    static const QRegularExpression integrada(QStringLiteral(R"(\n\s*I:\s*(\S+)\s+LUFS)"));
    static const QRegularExpression pico(QStringLiteral(R"(Sample peak:\s*\n\s*Peak:\s*(\S+)\s+dBFS)"));
    const QRegularExpressionMatch i = integrada.match(texto);
    const QRegularExpressionMatch p = pico.match(texto);
    if (!i.hasMatch() || !p.hasMatch())
        return std::nullopt;
    bool bien_i = false;
    bool bien_p = false;
    Sonoridad s;
    s.integrada = i.captured(1).toDouble(&bien_i);
    if (p.captured(1) == QLatin1StringView("-inf")) {
        s.pico = -HUGE_VAL;
        bien_p = true;
    } else {
        s.pico = p.captured(1).toDouble(&bien_p);
    }
    // No LUFS figure reaches +/-200; a larger one is not FFmpeg's.
    if (!bien_i || !bien_p || !std::isfinite(s.integrada) || s.integrada <= -70.0 || s.integrada > 200
        || std::isnan(s.pico) || s.pico > 200)
        return std::nullopt;
    return s;
}

QString ganancia_replaygain(const Sonoridad &s)
{
    double ganancia = kReferenciaReplayGain - s.integrada;
    if (std::fabs(ganancia) < 0.005)
        ganancia = 0; // "+0.00 dB", never "-0.00 dB"
    return QString::asprintf("%+.2f dB", ganancia);
}

QString pico_replaygain(const Sonoridad &s)
{
    return QString::asprintf("%.6f", std::pow(10.0, s.pico / 20.0));
}

QByteArray escribir_pedido(const PedidoEtiquetas &pedido)
{
    QJsonObject o{{QStringLiteral("mp3"), pedido.mp3},
                  {QStringLiteral("portada"), pedido.portada},
                  {QStringLiteral("direccion"), pedido.direccion},
                  {QStringLiteral("datos"), QString::fromUtf8(pedido.datos)}};
    if (pedido.sonoridad) {
        o.insert(QStringLiteral("integrada"), pedido.sonoridad->integrada);
        // JSON has no infinity: a silent peak is left out.
        if (std::isfinite(pedido.sonoridad->pico))
            o.insert(QStringLiteral("pico"), pedido.sonoridad->pico);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<PedidoEtiquetas> leer_pedido(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    PedidoEtiquetas p;
    p.mp3 = o.value(QLatin1StringView("mp3")).toString();
    if (p.mp3.isEmpty())
        return std::nullopt;
    p.portada = o.value(QLatin1StringView("portada")).toString();
    p.direccion = o.value(QLatin1StringView("direccion")).toString();
    p.datos = o.value(QLatin1StringView("datos")).toString().toUtf8();
    const QJsonValue integrada = o.value(QLatin1StringView("integrada"));
    if (integrada.isDouble()) {
        const QJsonValue pico = o.value(QLatin1StringView("pico"));
        p.sonoridad = Sonoridad{integrada.toDouble(), pico.isDouble() ? pico.toDouble() : -HUGE_VAL};
    }
    return p;
}
