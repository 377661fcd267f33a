#pragma once

#include <QChar>
#include <QString>

// The code point that starts at `i` of `texto` and, in `unidades`, how many
// UTF-16 units it takes. A lone surrogate comes back as itself, which is
// neither letter nor number.
inline char32_t punto_de_codigo(const QString &texto, qsizetype i, qsizetype &unidades)
{
    const QChar c = texto.at(i);
    if (c.isHighSurrogate() && i + 1 < texto.size() && texto.at(i + 1).isLowSurrogate()) {
        unidades = 2;
        return QChar::surrogateToUcs4(c, texto.at(i + 1));
    }
    unidades = 1;
    return c.unicode();
}
