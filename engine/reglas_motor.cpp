#include "engine/reglas_motor.h"

namespace {

// The number the `n` characters of `texto` from `desde` spell, when all of
// them are decimal digits; -1 otherwise.
int cifras(QStringView texto, qsizetype desde, qsizetype n)
{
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
    if (v.size() < 10 || v[4] != u'.' || v[7] != u'.')
        return {};
    if (v.size() > 10 && (v[10] != u'.' || v.size() == 11 || cifras(v, 11, v.size() - 11) < 0))
        return {};
    const int anio = cifras(v, 0, 4);
    const int mes = cifras(v, 5, 2);
    const int dia = cifras(v, 8, 2);
    if (anio < 0 || mes < 0 || dia < 0)
        return {};
    return QDate(anio, mes, dia);
}
