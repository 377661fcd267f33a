/*
 * Reads what release sites, gpgv, version answers, checksum files and archives say, and turns it
 * into a value or a refusal, which is an empty result, nullopt or false. Version texts are parsed
 * into a date or three numbers first, and the comparisons work on those parts. Both checksum
 * readers share one line splitter and one line parser, and the keyring reader yields a fingerprint
 * in the same upper-case hex that the signature check compares against. The functions keep no
 * state between calls besides one compiled regular expression, and the clock is passed in by the
 * caller.
 */
#include "reglas/reglas_motor.h"
#include "reglas/reglas_descarga.h"

#include <QCryptographicHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace {

// An empty text counts as no digits, so "2026.08.19." with nothing after its last stop is refused.
// isDigit also accepts digits of other scripts, hence the ASCII bound.
bool solo_digitos(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
}

// The number the `n` characters (at most 9, so it fits) of `texto` from
// `desde` spell, when all of them are decimal digits; -1 otherwise.
int cifras(QStringView texto, qsizetype desde, qsizetype n)
{
    Q_ASSERT(n <= 9);
    int valor = 0;
    for (qsizetype i = desde; i < desde + n; ++i) {
        const char16_t c = texto[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        valor = valor * 10 + (c - u'0');
    }
    return valor;
}

} // namespace

QDate fecha_version_ytdlp(QStringView version)
{
    // Read by position rather than with a regular expression: the window
    // reads it at start-up, and compiling one costs its process memory.
    const QStringView v = version.trimmed();
    // The length is tested first because the indexing here and the fixed positions given to cifras
    // need ten characters to be there.
    if (v.size() < 10 || v[4] != u'.' || v[7] != u'.')
        return {};
    if (v.size() > 10 && (v[10] != u'.' || !solo_digitos(v.mid(11))))
        return {};
    const int anio = cifras(v, 0, 4);
    const int mes = cifras(v, 5, 2);
    const int dia = cifras(v, 8, 2);
    if (anio < 0 || mes < 0 || dia < 0)
        return {};
    // Month and day ranges are left to QDate: "2026.13.01" passes the checks above and comes out
    // as an invalid date, which callers test with isValid.
    return QDate(anio, mes, dia);
}

namespace {

template<typename T>
int orden(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A nightly's number after the date, 0 for a release; nothing when the
// version is not one.
std::optional<std::pair<QDate, qint64>> version_ytdlp(QStringView v)
{
    const QDate fecha = fecha_version_ytdlp(v);
    if (!fecha.isValid())
        return std::nullopt;
    const QStringView recortada = v.trimmed();
    qint64 numero = 0;
    if (recortada.size() > 10) {
        bool bien = false;
        // A number too long for 64 bits makes the conversion fail, and the version is then refused
        // instead of being ordered by a wrong value.
        numero = recortada.mid(11).toLongLong(&bien);
        if (!bien)
            return std::nullopt;
    }
    return std::pair{fecha, numero};
}

struct VersionSemantica {
    qint64 numeros[3] = {0, 0, 0};
    QStringList previa; // the pre-release's identifiers; none for a release
};

std::optional<VersionSemantica> version_semantica(QStringView v)
{
    // Nine digits at most per number keep the conversions below within range. Build metadata after
    // "+" is matched but not captured, so two tags that differ just there compare as equal.
    static const QRegularExpression forma(QStringLiteral(
            R"(^v?(\d{1,9})\.(\d{1,9})\.(\d{1,9})(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z.-]+)?$)"));
    const auto m = forma.match(v.toString());
    if (!m.hasMatch())
        return std::nullopt;
    VersionSemantica s;
    for (int i = 0; i < 3; ++i)
        s.numeros[i] = m.capturedView(i + 1).toLongLong();
    if (m.hasCaptured(4)) {
        s.previa = m.captured(4).split(QLatin1Char('.'));
    }
    return s;
}

} // namespace

std::optional<int> comparar_versiones_ytdlp(QStringView a, QStringView b)
{
    const auto va = version_ytdlp(a);
    const auto vb = version_ytdlp(b);
    if (!va || !vb)
        return std::nullopt;
    // A zero order is false, so the nightly numbers decide only between equal dates: "2026.08.19"
    // has 0 and comes before "2026.08.19.123456".
    if (const int o = orden(va->first, vb->first))
        return o;
    return orden(va->second, vb->second);
}

std::optional<int> comparar_etiquetas_deno(QStringView a, QStringView b)
{
    const auto va = version_semantica(a);
    const auto vb = version_semantica(b);
    if (!va || !vb)
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (const int o = orden(va->numeros[i], vb->numeros[i]))
            return o;
    }
    // A release comes after its pre-releases; pre-releases compare by their
    // identifiers, numbers as numbers and below words, a shorter list first.
    if (va->previa.isEmpty() || vb->previa.isEmpty())
        return va->previa.isEmpty() == vb->previa.isEmpty() ? 0 : (va->previa.isEmpty() ? 1 : -1);
    for (qsizetype i = 0; i < qMin(va->previa.size(), vb->previa.size()); ++i) {
        const QStringView x = va->previa.at(i);
        const QStringView y = vb->previa.at(i);
        const bool nx = solo_digitos(x);
        const bool ny = solo_digitos(y);
        int o = 0;
        // Numbers are compared as text, longer first, so their size has no limit: "10" beats "9"
        // by length, and "12" beats "11" by its characters.
        if (nx && ny)
            o = x.size() != y.size() ? orden(x.size(), y.size()) : orden(x.compare(y), 0);
        else if (nx != ny)
            o = nx ? -1 : 1;
        else
            o = orden(x.compare(y), 0);
        if (o)
            return o;
    }
    // Reached when the shared identifiers are all equal: "rc" comes before "rc.1".
    return orden(va->previa.size(), vb->previa.size());
}

bool version_ytdlp_corresponde(QStringView etiqueta, QStringView respuesta)
{
    // Blanks around the program's answer are dropped, but a tag that carries them is refused. The
    // whole text must match, so a nightly's answer does not pass for the release of the same date.
    return fecha_version_ytdlp(etiqueta).isValid() && etiqueta == etiqueta.trimmed()
            && respuesta.trimmed() == etiqueta;
}

bool version_deno_corresponde(QStringView etiqueta, QStringView respuesta)
{
    // version_semantica takes the "v" as optional, so it is required here; mid(1) below would
    // otherwise cut off a digit.
    if (!etiqueta.startsWith(u'v') || !version_semantica(etiqueta))
        return false;
    const QStringView r = respuesta.trimmed();
    const QString esperado = QStringLiteral("deno ") + etiqueta.mid(1).toString();
    // The blank after the version keeps "deno 2.9.60" from passing for tag "v2.9.6".
    return r == esperado || r.startsWith(esperado + QLatin1Char(' '));
}

namespace {

bool es_hash(QByteArrayView t)
{
    return t.size() == 64
            && std::all_of(t.begin(), t.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
               });
}

// The line's "<hex>" and "<name>" ("<hex>  <name>" or "<hex> *<name>"),
// its line end (LF or CRLF) already gone.
bool partir_linea(QByteArrayView linea, QByteArrayView *hash, QByteArrayView *nombre)
{
    if (linea.size() < 66 || !es_hash(linea.first(64)) || linea.at(64) != ' ')
        return false;
    const char modo = linea.at(65);
    if (modo != ' ' && modo != '*')
        return false;
    *hash = linea.first(64);
    *nombre = linea.sliced(66);
    return true;
}

// The lines are views into `texto` and must not outlive its bytes. A final LF adds no empty line:
// "a\n" gives one line, "a\n\n" gives two.
QList<QByteArrayView> lineas_de(QByteArrayView texto)
{
    QList<QByteArrayView> r;
    while (!texto.isEmpty()) {
        qsizetype fin = texto.indexOf('\n');
        QByteArrayView linea = fin < 0 ? texto : texto.first(fin);
        texto = fin < 0 ? QByteArrayView() : texto.sliced(fin + 1);
        if (linea.endsWith('\r'))
            linea.chop(1);
        r << linea;
    }
    return r;
}

} // namespace

QByteArray hash_en_sumas(QByteArrayView sumas, QByteArrayView nombre)
{
    QByteArray hallado;
    for (const QByteArrayView linea : lineas_de(sumas)) {
        QByteArrayView hash, archivo;
        if (!partir_linea(linea, &hash, &archivo) || archivo != nombre)
            continue;
        const QByteArray este = hash.toByteArray().toLower();
        // Sums are put in lower case before this test, so the same sum repeated in another case is
        // no conflict. Lines of another shape or name were skipped above.
        if (!hallado.isEmpty() && hallado != este)
            return {};
        hallado = este;
    }
    return hallado;
}

QByteArray hash_de_suma_unica(QByteArrayView texto, QByteArrayView nombre)
{
    QList<QByteArrayView> lineas = lineas_de(texto);
    // Blank lines are tolerated at the end only; one before the sum counts as a line and makes the
    // file refused.
    while (!lineas.isEmpty() && lineas.last().trimmed().isEmpty())
        lineas.removeLast();
    if (lineas.size() != 1)
        return {};
    const QByteArrayView linea = lineas.first().trimmed();
    if (es_hash(linea))
        return linea.toByteArray().toLower();
    QByteArrayView hash, archivo;
    if (!partir_linea(linea, &hash, &archivo) || archivo != nombre)
        return {};
    return hash.toByteArray().toLower();
}

bool firma_valida(QByteArrayView estado_gpgv, QByteArrayView huella_clave)
{
    if (huella_clave.size() != 40)
        return false;
    bool valida = false;
    for (const QByteArrayView linea : lineas_de(estado_gpgv)) {
        if (!linea.startsWith("[GNUPG:] "))
            continue;
        const QList<QByteArray> campos = linea.sliced(9).toByteArray().split(' ');
        const QByteArray &palabra = campos.first();
        // One of these words refuses the whole output wherever it stands, even after a matching
        // VALIDSIG. That is why a match only sets the flag and the loop goes on to the last line.
        for (const char *mala : {"EXPKEYSIG", "REVKEYSIG", "EXPSIG", "ERRSIG", "BADSIG", "NO_PUBKEY"}) {
            if (palabra == mala)
                return false;
        }
        // VALIDSIG <fpr> <date> <timestamp> <expire> <version> <reserved>
        //          <pubkey-algo> <hash-algo> <class> <primary-key-fpr>
        if (palabra == "VALIDSIG" && campos.size() >= 11 && campos.at(10) == huella_clave)
            valida = true;
    }
    return valida;
}

// Walks the keyring packet by packet: a header octet with its top bit set, a length in one of two
// formats, then the body. A malformed or cut packet anywhere empties the result, even when a key
// was already read.
QByteArray huella_clave_de_llavero(QByteArrayView llavero)
{
    QByteArray huella_clave;
    qsizetype i = 0;
    while (i < llavero.size()) {
        const auto octeto = [&](qsizetype k) { return quint8(llavero.at(k)); };
        const quint8 cabecera = octeto(i++);
        if (!(cabecera & 0x80))
            return {};
        int etiqueta = 0;
        qint64 largo = 0;
        if (cabecera & 0x40) { // new format
            etiqueta = cabecera & 0x3f;
            if (i >= llavero.size())
                return {};
            const quint8 l0 = octeto(i++);
            if (l0 < 192) {
                largo = l0;
            } else if (l0 < 224) {
                if (i >= llavero.size())
                    return {};
                // Two octets cover lengths from 192 to 8383: 193 and 10 give (1 << 8) + 10 + 192 =
                // 458.
                largo = ((qint64(l0) - 192) << 8) + octeto(i++) + 192;
            } else if (l0 == 255) {
                if (i + 4 > llavero.size())
                    return {};
                // The first octet is widened before the shift, since 24 bits up it could overflow
                // an int.
                largo = (qint64(octeto(i)) << 24) | (octeto(i + 1) << 16) | (octeto(i + 2) << 8) | octeto(i + 3);
                i += 4;
            } else {
                return {}; // partial lengths never occur in keys
            }
        } else { // old format
            etiqueta = (cabecera >> 2) & 0x0f;
            const int tipo = cabecera & 0x03;
            if (tipo == 3)
                return {};
            // Types 0, 1 and 2 mean a length of 1, 2 or 4 octets; type 3 gives no length, so the
            // next packet could not be found.
            const int bytes = 1 << tipo;
            if (i + bytes > llavero.size())
                return {};
            for (int k = 0; k < bytes; ++k)
                largo = (largo << 8) | octeto(i + k);
            i += bytes;
        }
        // Measured against what remains, so the slice below stays inside the keyring.
        if (largo < 0 || largo > llavero.size() - i)
            return {};
        const QByteArrayView cuerpo = llavero.sliced(i, largo);
        i += largo;
        // Tag 6 is a primary public key. Other packets, such as user IDs, signatures and subkeys,
        // are stepped over by their length.
        if (etiqueta != 6)
            continue;
        // A fingerprint already found means a second primary key. The length must fit the two
        // octets that are hashed before the body.
        if (!huella_clave.isEmpty() || largo < 1 || largo > 0xffff || quint8(cuerpo.at(0)) != 4)
            return {};
        QCryptographicHash sha1(QCryptographicHash::Sha1);
        // A version 4 fingerprint is the SHA-1 of 0x99, the body's length in two octets, high one
        // first, and the body.
        const char prefijo[3] = {char(0x99), char(largo >> 8), char(largo & 0xff)};
        sha1.addData(QByteArrayView(prefijo, 3));
        sha1.addData(cuerpo);
        huella_clave = sha1.result().toHex().toUpper();
    }
    return huella_clave;
}

QString ruta_de_miembro_segura(QStringView ruta)
{
    if (ruta.isEmpty() || ruta.startsWith(u'/') || ruta.size() > 1024)
        return {};
    QStringView resto = ruta;
    // One trailing "/" is dropped; a second leaves an empty part, which is refused below.
    if (resto.endsWith(u'/'))
        resto.chop(1);
    QStringList partes;
    for (const QStringView parte : resto.tokenize(u'/')) {
        if (parte.isEmpty() || parte == u".." || parte.toUtf8().size() > 255)
            return {};
        // Must come before the Windows name check, which refuses a name ending in a dot. "./a/b/"
        // becomes "a/b", while "./" leaves no parts and so counts as refused.
        if (parte == u".")
            continue;
        for (const QChar c : parte) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\')
                return {};
        }
        if (!nombre_posible_en_windows(parte))
            return {};
        partes << parte.toString();
    }
    return partes.join(QLatin1Char('/'));
}

bool nombre_posible_en_windows(QStringView nombre)
{
    if (nombre.isEmpty() || nombre.endsWith(u'.') || nombre.endsWith(u' '))
        return false;
    for (const QChar c : nombre) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f
            || QStringView(u"<>:\"/\\|?*").contains(c))
            return false;
    }
    return !es_nombre_de_dispositivo(nombre);
}

std::optional<qint64> espera_tras_respuesta(int codigo_http, QByteArrayView retry_after,
                                            int fallos, const QDateTime &ahora)
{
    if (codigo_http != 403 && codigo_http != 429 && (codigo_http < 500 || codigo_http > 599))
        return std::nullopt;
    constexpr qint64 kMedia = 30 * 60;
    constexpr qint64 kDia = 24 * 60 * 60;
    const int n = qBound(1, fallos, 16);
    // Gives 1800 s for the first failure, 3600 for the second and 57600 for the sixth; the seventh
    // would be 115200 and is held to 86400. Bounding the count first keeps the shift small and
    // treats 0 as 1.
    const qint64 espera = qMin(kMedia << (n - 1), kDia);
    qint64 pedida = 0;
    const QByteArray valor = retry_after.trimmed().toByteArray();
    bool numero = false;
    const qint64 segundos = valor.toLongLong(&numero);
    if (numero && segundos >= 0) {
        pedida = segundos;
    } else if (!valor.isEmpty()) {
        // An HTTP date: "Wed, 16 Dec 2026 15:00:00 GMT".
        QString fecha = QString::fromLatin1(valor);
        // Qt's RFC 2822 reader expects a numeric offset, so the zone's name is replaced with one.
        if (fecha.endsWith(QLatin1StringView(" GMT")))
            fecha = fecha.chopped(4) + QStringLiteral(" +0000");
        const QDateTime cuando = QDateTime::fromString(fecha, Qt::RFC2822Date);
        if (cuando.isValid())
            pedida = ahora.secsTo(cuando);
    }
    // A past date gives a negative request and an unreadable value leaves 0, so the back-off wins
    // in both cases. On a second failure, a request of 600 s gives 3600, and one of 1000000 s
    // gives 604800.
    return qMax(espera, qMin(pedida, kEsperaMaxima));
}

bool espera_vigente(const QDateTime &reintentar, const QDateTime &ahora)
{
    // A wait of exactly kEsperaMaxima still holds, because espera_tras_respuesta can return that
    // much. At the very moment of `reintentar` the wait is over.
    return reintentar.isValid() && reintentar > ahora && ahora.secsTo(reintentar) <= kEsperaMaxima;
}
