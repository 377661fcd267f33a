/*
 * Turns the JSON text of a search answer into a list of entries: leer_respuesta checks the outer
 * shape, then passes each object in the list to leer_entrada, which reads its text fields through
 * texto.
 */
#include "engine/respuesta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

std::optional<QString> texto(const QJsonObject &objeto, QLatin1StringView campo)
{
    // A missing key gives an Undefined value, so a missing field, a null and a number all end as
    // nullopt.
    const QJsonValue valor = objeto.value(campo);
    if (!valor.isString())
        return std::nullopt;
    return valor.toString();
}

} // namespace

EntradaResultado leer_entrada(const QJsonObject &objeto)
{
    EntradaResultado e;
    e.uploader = texto(objeto, QLatin1StringView("uploader"));
    // Tests presence, not content: an `uploader` of "" is kept and `channel` is not read.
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

    // An empty `entries` gives an empty vector, not nullopt; [{}, null, {}] gives two entries, in
    // list order.
    QVector<EntradaResultado> resultado;
    const QJsonArray lista = entries.toArray();
    resultado.reserve(lista.size());
    for (const QJsonValue &v : lista) {
        if (v.isObject())
            resultado.append(leer_entrada(v.toObject()));
    }
    return resultado;
}
