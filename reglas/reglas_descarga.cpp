#include "reglas/reglas_descarga.h"
#include "reglas/texto.h"

#include <cerrno>
#include <cstring>

namespace {

int bytes_utf8(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3; // a lone surrogate is written as U+FFFD, three bytes too
    return 4;
}

} // namespace

QString nombre_archivo(const std::optional<QString> &tit)
{
    QString nom;
    if (tit) {
        const QString &texto = *tit;
        nom.reserve(texto.size());
        for (qsizetype i = 0; i < texto.size();) {
            qsizetype unidades = 1;
            const char32_t c = punto_de_codigo(texto, i, unidades);
            if (c == U' ' || c == U'.' || c == U'_' || QChar::isLetterOrNumber(c))
                nom.append(texto.constData() + i, unidades);
            i += unidades;
        }
    }
    // Blanks off both ends; full stops off the start too, or the file would
    // be hidden.
    qsizetype inicio = 0;
    while (inicio < nom.size() && (nom.at(inicio) == u' ' || nom.at(inicio) == u'.'))
        ++inicio;
    qsizetype fin = nom.size();
    while (fin > inicio && nom.at(fin - 1) == u' ')
        --fin;
    nom = nom.mid(inicio, fin - inicio);
    return nom.isEmpty() ? QStringLiteral("Video") : nom;
}

QString nombre_candidato(const QString &nom, int n)
{
    const QString sufijo = n == 0 ? QStringLiteral(".mp3") : QStringLiteral(" (%1).mp3").arg(n);
    const qsizetype limite = kLargoMaximoNombre - sufijo.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype corte = 0;
    while (corte < nom.size()) {
        qsizetype unidades = 1;
        const int b = bytes_utf8(punto_de_codigo(nom, corte, unidades));
        if (bytes + b > limite)
            break;
        bytes += b;
        corte += unidades;
    }
    QString tallo = nom.left(corte);
    if (corte < nom.size()) {
        // A cut stem should not end in the blank it happened to stop at.
        while (tallo.size() > 1 && tallo.endsWith(u' '))
            tallo.chop(1);
    }
    return tallo + sufijo;
}

QString motivo_de_movimiento(int error, const QString &folder)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("La carpeta de destino no existe: %1.").arg(folder);
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("No hay permiso para escribir en %1.").arg(folder);
    case ENOSPC:
        return QStringLiteral("El disco de %1 está lleno.").arg(folder);
    default:
        return QStringLiteral("No se pudo guardar el MP3 en %1: %2.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
}
