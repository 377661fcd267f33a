// Fuzz target for the file names made from a video title.
//
// The input is taken as a title three ways: as UTF-8, as raw UTF-16 in host
// order (which brings lone surrogates and other broken text along), and as no
// title at all. Every name of the series, nombre_candidato(nombre_archivo(t), n)
// for a few n, must be a name the file system takes as one plain, visible
// file: valid UTF-8, not empty, at most 255 bytes, without "/" or NUL, and not
// starting with a full stop.

#include "reglas/reglas_descarga.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool es_utf8_valido(const QByteArray &b)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int largo = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            largo = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            largo = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            largo = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + largo > n)
            return false;
        for (int k = 1; k < largo; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        static const char32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimo[largo] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += largo;
    }
    return true;
}

[[noreturn]] void violacion(const char *que, const char *forma, int n, const QString &nombre)
{
    std::fprintf(stderr, "PROPIEDAD VIOLADA: %s (titulo como %s, n = %d, nombre de %lld unidades UTF-16)\n",
                 que, forma, n, static_cast<long long>(nombre.size()));
    std::abort();
}

void comprobar(const std::optional<QString> &tit, const char *forma)
{
    const QString nom = nombre_archivo(tit);
    for (const int n : {0, 1, 123456}) {
        const QString nombre = nombre_candidato(nom, n);
        // A lone surrogate has no UTF-8 form: the name written to disk would
        // not be the one chosen.
        for (qsizetype i = 0; i < nombre.size(); ++i) {
            const QChar c = nombre.at(i);
            if (c.isHighSurrogate() && i + 1 < nombre.size() && nombre.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                violacion("sustituto suelto", forma, n, nombre);
        }
        const QByteArray bytes = nombre.toUtf8();
        if (!es_utf8_valido(bytes))
            violacion("UTF-8 no valido", forma, n, nombre);
        if (bytes.isEmpty())
            violacion("nombre vacio", forma, n, nombre);
        if (bytes.size() > kLargoMaximoNombre)
            violacion("mas de 255 bytes", forma, n, nombre);
        if (bytes.contains('/'))
            violacion("contiene /", forma, n, nombre);
        if (bytes.contains('\0'))
            violacion("contiene NUL", forma, n, nombre);
        if (bytes.startsWith('.'))
            violacion("empieza por un punto", forma, n, nombre);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    comprobar(QString::fromUtf8(reinterpret_cast<const char *>(datos),
                                static_cast<qsizetype>(largo)),
              "UTF-8");

    // Copied first: the input need not be aligned for char16_t.
    std::vector<char16_t> unidades(largo / 2);
    if (!unidades.empty())
        std::memcpy(unidades.data(), datos, unidades.size() * sizeof(char16_t));
    comprobar(QString::fromUtf16(unidades.data(), static_cast<qsizetype>(unidades.size())),
              "UTF-16");

    comprobar(std::nullopt, "sin titulo");
    return 0;
}
