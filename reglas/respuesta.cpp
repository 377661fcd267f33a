/*
 * Turns what yt-dlp prints into the program's own values, through two readers that do not depend
 * on each other. For a search, leer_respuesta parses the whole JSON text and hands each object of
 * its list to leer_entrada, which takes the text fields through texto. For a download,
 * leer_marca_progreso splits a single line of output. Input that cannot be used gives an empty
 * optional, and nothing is kept between calls.
 */
#include "reglas/respuesta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

std::optional<QString> texto(const QJsonObject &objeto, QLatin1StringView campo)
{
    const QJsonValue valor = objeto.value(campo);
    // An absent key, a null and a number all end here as nothing. An empty string is still a
    // string, so an empty uploader is kept and does not fall back to the channel.
    if (!valor.isString())
        return std::nullopt;
    return valor.toString();
}

} // namespace

EntradaResultado leer_entrada(const QJsonObject &objeto)
{
    EntradaResultado e;
    e.uploader = texto(objeto, QLatin1StringView("uploader"));
    if (!e.uploader)
        e.uploader = texto(objeto, QLatin1StringView("channel"));
    e.title = texto(objeto, QLatin1StringView("title"));
    e.webpage_url = texto(objeto, QLatin1StringView("webpage_url"));
    e.url = texto(objeto, QLatin1StringView("url"));
    const QJsonValue verificado = objeto.value(QLatin1StringView("channel_is_verified"));
    e.channel_is_verified = verificado.isBool() && verificado.toBool();
    return e;
}

std::optional<QVector<EntradaResultado>> leer_respuesta(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue entries = doc.object().value(QLatin1StringView("entries"));
    if (!entries.isArray())
        return std::nullopt;

    QVector<EntradaResultado> resultado;
    const QJsonArray lista = entries.toArray();
    // An upper bound: skipped entries leave the result shorter, so positions need not match those
    // of the JSON list.
    resultado.reserve(lista.size());
    for (const QJsonValue &v : lista) {
        if (v.isObject())
            resultado.append(leer_entrada(v.toObject()));
    }
    return resultado;
}

std::optional<MarcaProgreso> leer_marca_progreso(const QByteArray &linea)
{
    // Splitting on one space keeps empty parts, so a doubled space changes the count and the line
    // is refused below.
    const QList<QByteArray> partes = linea.trimmed().split(' ');
    MarcaProgreso m;
    if (partes.value(0) == "vurez:descarga" && partes.size() == 5) {
        m.tipo = MarcaProgreso::Tipo::descarga;
        m.estado = partes.at(1);
        // The exact total first; the estimate only without it.
        bool con_total = false;
        double total = partes.at(3).toDouble(&con_total);
        // With "NA" for the total the estimate is used: 50 done, NA, 200 gives 0.25. When neither
        // number can be used the fraction stays at -1.
        if (!con_total || total <= 0)
            total = partes.at(4).toDouble(&con_total);
        bool con_hecho = false;
        const double hecho = partes.at(2).toDouble(&con_hecho);
        if (con_total && con_hecho && total > 0)
            m.fraccion = qBound(0.0, hecho / total, 1.0);
        return m;
    }
    if (partes.value(0) == "vurez:conversion" && partes.size() == 3) {
        m.tipo = MarcaProgreso::Tipo::conversion;
        m.estado = partes.at(1);
        m.etapa = partes.at(2);
        return m;
    }
    return std::nullopt;
}
