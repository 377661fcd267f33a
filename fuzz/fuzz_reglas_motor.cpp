// Fuzz target for the readers of what release sites, gpgv and the engine's
// programs say (reglas/reglas_motor.h).
//
// The input is split at its first newline into two texts, a and b (b is
// empty without one), and each reader gets them:
//  - hash_en_sumas(input, "yt-dlp") and hash_de_suma_unica(input, asset):
//    empty, or 64 lower-case hex digits that occur in the input (in either
//    case);
//  - firma_valida(input, H): true only when the input holds a VALIDSIG line
//    ending in H, and none of EXPKEYSIG, REVKEYSIG, ERRSIG, BADSIG;
//  - huella_clave_de_llavero(input): empty or 40 upper-case hex digits;
//  - ruta_de_miembro_segura(a): empty, or a relative path without empty,
//    "." or ".." parts, backslashes, colons or control characters, each
//    part at most 255 bytes in UTF-8 and ending in neither a dot nor a
//    blank;
//  - comparar_versiones_ytdlp and comparar_etiquetas_deno on (a, b): an
//    order that is reversed when the two are swapped, 0 for a with itself;
//    version_*_corresponde(a, b) only for a tag the comparison reads;
//  - espera_tras_respuesta: nothing, or between 30 minutes and a week, a
//    wait espera_vigente holds to.

#include "reglas/reglas_motor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void violacion(const char *que)
{
    std::fprintf(stderr, "PROPIEDAD VIOLADA: %s\n", que);
    std::abort();
}

bool hex(const QByteArray &h, int largo, bool mayusculas)
{
    if (h.size() != largo)
        return false;
    for (const char c : h) {
        const bool letra = mayusculas ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
        if (!(c >= '0' && c <= '9') && !letra)
            return false;
    }
    return true;
}

void comprobar_orden(std::optional<int> (*comparar)(QStringView, QStringView), const QString &a,
                     const QString &b, const char *nombre)
{
    const auto ab = comparar(a, b);
    const auto ba = comparar(b, a);
    if (ab.has_value() != ba.has_value() || (ab && *ab != -*ba) || (ab && *ab != -1 && *ab != 0 && *ab != 1))
        violacion(nombre);
    if (const auto aa = comparar(a, a); aa && *aa != 0)
        violacion(nombre);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    const QByteArray entrada(reinterpret_cast<const char *>(datos), qsizetype(largo));
    const qsizetype salto = entrada.indexOf('\n');
    const QString a = QString::fromUtf8(salto < 0 ? entrada : entrada.left(salto));
    const QString b = salto < 0 ? QString() : QString::fromUtf8(entrada.mid(salto + 1));

    for (const QByteArray &h : {hash_en_sumas(entrada, "yt-dlp"),
                                hash_de_suma_unica(entrada, "deno-x86_64-unknown-linux-gnu.zip")}) {
        if (!h.isEmpty() && (!hex(h, 64, false) || !entrada.toLower().contains(h)))
            violacion("suma");
    }

    const QByteArray huella_clave = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
    if (firma_valida(entrada, huella_clave)) {
        if (!entrada.contains("[GNUPG:] VALIDSIG ") || !entrada.contains(huella_clave))
            violacion("firma sin VALIDSIG");
        // No line says the signature is bad: its status word (the text
        // after "[GNUPG:] " up to a blank) is none of these.
        for (QByteArray linea : entrada.split('\n')) {
            if (linea.endsWith('\r'))
                linea.chop(1);
            if (!linea.startsWith("[GNUPG:] "))
                continue;
            const QByteArray palabra = linea.mid(9).split(' ').first();
            for (const char *mala : {"EXPKEYSIG", "REVKEYSIG", "ERRSIG", "BADSIG"}) {
                if (palabra == mala)
                    violacion("firma con una linea mala");
            }
        }
    }

    const QByteArray h = huella_clave_de_llavero(entrada);
    if (!h.isEmpty() && !hex(h, 40, true))
        violacion("huella");

    const QString ruta = ruta_de_miembro_segura(a);
    if (!ruta.isEmpty()) {
        if (ruta.startsWith(QLatin1Char('/')) || ruta.contains(QLatin1Char('\\')))
            violacion("ruta absoluta o con barra invertida");
        for (const QString &parte : ruta.split(QLatin1Char('/'))) {
            if (parte.isEmpty() || parte == QLatin1StringView(".") || parte == QLatin1StringView(".."))
                violacion("ruta con una parte no admitida");
            if (parte.toUtf8().size() > 255)
                violacion("ruta con una parte de mas de 255 bytes");
            if (parte.contains(QLatin1Char(':')) || parte.endsWith(QLatin1Char('.'))
                || parte.endsWith(QLatin1Char(' ')))
                violacion("ruta con una parte que Windows no admite");
        }
        for (const QChar c : ruta) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                violacion("ruta con caracteres de control");
        }
    }

    comprobar_orden(comparar_versiones_ytdlp, a, b, "orden de yt-dlp");
    comprobar_orden(comparar_etiquetas_deno, a, b, "orden de deno");
    if (version_ytdlp_corresponde(a, b) && !comparar_versiones_ytdlp(a, a))
        violacion("yt-dlp corresponde a una etiqueta ilegible");
    if (version_deno_corresponde(a, b) && !comparar_etiquetas_deno(a, a))
        violacion("deno corresponde a una etiqueta ilegible");

    const int codigo = largo > 0 ? 400 + datos[0] % 200 : 429;
    const QDateTime ahora(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    const auto espera = espera_tras_respuesta(codigo, b.toLatin1(), int(largo % 40), ahora);
    if (espera && (*espera < 30 * 60 || *espera > 7 * 24 * 3600))
        violacion("espera fuera de sus limites");
    if (espera && !espera_vigente(ahora.addSecs(*espera), ahora))
        violacion("espera pedida que no se respeta");
    return 0;
}
