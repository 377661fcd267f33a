/*
 * Carries the outcome of an update between two processes as one line of text and an exit code, and
 * reads the line back. Writer and reader share the prefix and the table of words, so that what one
 * writes the other understands.
 */
#include "motor/programa_actualizador.h"
#include "motor/proceso.h"

namespace {

constexpr QByteArrayView kPrefijo = "vurez:motor ";

struct Nombre {
    FinActualizacion::Como como;
    QByteArrayView texto;
};

constexpr Nombre kNombres[] = {
    {FinActualizacion::Como::al_dia, "al_dia"},
    {FinActualizacion::Como::actualizado, "actualizado"},
    {FinActualizacion::Como::fallo, "fallo"},
    {FinActualizacion::Como::ocupado, "ocupado"},
};


} // namespace

QString programa_actualizador(const QString &carpeta)
{
    return programa_en(carpeta, kProgramaActualizador);
}

QString programa_actualizador()
{
    return programa_de_la_app(kProgramaActualizador);
}

QByteArray linea_de_fin(const FinActualizacion &fin)
{
    QByteArray linea = kPrefijo.toByteArray();
    for (const Nombre &n : kNombres) {
        if (n.como == fin.como)
            linea += n.texto;
    }
    // One line, whatever the reason holds.
    const QString motivo = fin.motivo.simplified();
    if (fin.como == FinActualizacion::Como::fallo && !motivo.isEmpty())
        linea += ' ' + motivo.toUtf8();
    return linea;
}

std::optional<FinActualizacion> leer_linea_de_fin(QByteArrayView linea)
{
    if (!linea.startsWith(kPrefijo))
        return std::nullopt;
    linea = linea.sliced(kPrefijo.size());
    // A "\r" left from a Windows line end would make "al_dia\r" match no word.
    if (linea.endsWith('\r'))
        linea.chop(1);
    // The first space ends the word: "fallo sin red" gives "fallo" and the reason "sin red".
    const qsizetype espacio = linea.indexOf(' ');
    const QByteArrayView palabra = espacio < 0 ? linea : linea.first(espacio);
    for (const Nombre &n : kNombres) {
        if (palabra != n.texto)
            continue;
        FinActualizacion fin;
        fin.como = n.como;
        // Only a failure may bring a reason. After another word even a lone space rejects the
        // line: "al_dia " yields nothing.
        if (espacio >= 0 && n.como == FinActualizacion::Como::fallo)
            fin.motivo = QString::fromUtf8(linea.sliced(espacio + 1)).trimmed();
        else if (espacio >= 0)
            return std::nullopt;
        return fin;
    }
    return std::nullopt;
}

int codigo_de_salida(FinActualizacion::Como como)
{
    switch (como) {
    case FinActualizacion::Como::al_dia:
    case FinActualizacion::Como::actualizado:
        return 0;
    case FinActualizacion::Como::ocupado:
        return 2;
    // Leaves for the 1 below, as a value outside the enum would.
    case FinActualizacion::Como::fallo:
        break;
    }
    return 1;
}
