#include "reglas/reglas_descarga.h"
#include "reglas/texto.h"

#include <QDir>

#include <cerrno>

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

// Where the device's word of a name ends: before its first full stop and the
// blanks before that.
qsizetype fin_de_la_base(QStringView nombre)
{
    qsizetype fin = nombre.indexOf(u'.');
    if (fin < 0)
        fin = nombre.size();
    while (fin > 0 && nombre.at(fin - 1) == u' ')
        --fin;
    return fin;
}

// `nom`, with a low line after its device's word when its file would be a
// device's.
QString sin_dispositivo(QString nom)
{
    if (es_nombre_de_dispositivo(nom))
        nom.insert(fin_de_la_base(nom), u'_');
    return nom;
}

} // namespace

bool es_nombre_de_dispositivo(QStringView nombre)
{
    const QStringView base = nombre.left(fin_de_la_base(nombre));
    for (const char16_t *dispositivo : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (base.compare(QStringView(dispositivo), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (base.size() != 4
        || (base.left(3).compare(u"COM", Qt::CaseInsensitive) != 0
            && base.left(3).compare(u"LPT", Qt::CaseInsensitive) != 0))
        return false;
    const char16_t cifra = base[3].unicode();
    return (cifra >= u'1' && cifra <= u'9') || cifra == u'¹' || cifra == u'²' || cifra == u'³';
}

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
    return nom.isEmpty() ? QStringLiteral("Video") : sin_dispositivo(nom);
}

QString nombre_candidato(const QString &nom, int n)
{
    const QString sufijo = n == 0 ? QStringLiteral(".mp3") : QStringLiteral(" (%1).mp3").arg(n);
    const QString entero = sin_dispositivo(nom);
    const qsizetype limite = kLargoMaximoNombre - sufijo.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype corte = 0;
    while (corte < entero.size()) {
        qsizetype unidades = 1;
        const int b = bytes_utf8(punto_de_codigo(entero, corte, unidades));
        if (bytes + b > limite)
            break;
        bytes += b;
        corte += unidades;
    }
    QString tallo = entero.left(corte);
    if (corte < entero.size()) {
        // A cut stem should not end in the blank it happened to stop at.
        while (tallo.size() > 1 && tallo.endsWith(u' '))
            tallo.chop(1);
        // Nor be a device's name for what it lost ("LPT1", blanks, and
        // more): the blanks it lost leave room for the low line.
        tallo = sin_dispositivo(tallo);
    }
    return tallo + sufijo;
}

QString motivo_de_movimiento(const Fallo &fallo, const QString &folder)
{
    const QString carpeta = QDir::toNativeSeparators(folder);
    QString frase;
    switch (fallo.tipo) {
    case TipoFallo::no_existe:
        frase = QStringLiteral("La carpeta de destino no existe: %1.");
        break;
    case TipoFallo::sin_permiso:
        frase = QStringLiteral("No hay permiso para escribir en %1.");
        break;
    case TipoFallo::sin_espacio:
        frase = QStringLiteral("El disco de %1 está lleno.");
        break;
    case TipoFallo::nombre_no_admitido:
    // A name or path some file systems refuse (vfat's characters, say).
    case TipoFallo::no_aplica:
        frase = QStringLiteral("El sistema de archivos de %1 no admite el nombre o la ruta del MP3.");
        break;
    default:
        frase = QStringLiteral("No se pudo guardar el MP3 en %1.");
        break;
    }
    frase = frase.arg(carpeta);
    const QString sistema = fallo.motivo.simplified();
    if (sistema.isEmpty())
        return frase;
    return frase + u'\n' + QStringLiteral("El sistema dice: ") + sistema;
}
