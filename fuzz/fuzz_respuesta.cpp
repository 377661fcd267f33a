// Fuzz target for the readers of what yt-dlp prints: its search answer and a
// download's progress marks.
//
// Beyond "no crash", every input is parsed a second time here with
// QJsonDocument and each entry the reader yields is checked against the JSON
// it came from: a text field is only ever taken from a JSON string, whole and
// unchanged, and the verified flag only from JSON true.

#include "reglas/respuesta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void violacion(const char *que, qsizetype indice)
{
    std::fprintf(stderr, "PROPIEDAD VIOLADA: %s (entrada %lld)\n", que,
                 static_cast<long long>(indice));
    std::abort();
}

// The field is set exactly when the JSON value is a string, and then equal.
void comprobar_texto(const std::optional<QString> &campo, const QJsonObject &objeto,
                     const char *nombre, qsizetype indice)
{
    const QJsonValue valor = objeto.value(QLatin1StringView(nombre));
    if (campo.has_value() != valor.isString())
        violacion(nombre, indice);
    if (campo && *campo != valor.toString())
        violacion(nombre, indice);
}

void comprobar_entrada(const EntradaResultado &e, const QJsonObject &objeto, qsizetype indice)
{
    const QJsonValue uploader = objeto.value(QLatin1StringView("uploader"));
    const QJsonValue channel = objeto.value(QLatin1StringView("channel"));
    if (uploader.isString()) {
        // A real uploader always wins, whatever `channel` holds.
        if (!e.uploader || *e.uploader != uploader.toString())
            violacion("uploader", indice);
    } else if (e.uploader) {
        // Only `channel` can stand in, and only when it is text.
        if (!channel.isString() || *e.uploader != channel.toString())
            violacion("uploader desde channel", indice);
    } else if (uploader.isUndefined() && channel.isString()) {
        // Older releases leave `uploader` out and name the channel only here.
        violacion("uploader ausente sin channel", indice);
    }

    comprobar_texto(e.title, objeto, "title", indice);
    comprobar_texto(e.webpage_url, objeto, "webpage_url", indice);
    comprobar_texto(e.url, objeto, "url", indice);

    const QJsonValue verificado = objeto.value(QLatin1StringView("channel_is_verified"));
    const bool es_true = verificado.isBool() && verificado.toBool();
    if (e.channel_is_verified != es_true)
        violacion("channel_is_verified", indice);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    const QByteArray json(reinterpret_cast<const char *>(datos), static_cast<qsizetype>(largo));

    // The same bytes as a download's progress line: a part done is 0 to 1,
    // or negative when unknown.
    if (const std::optional<MarcaProgreso> marca = leer_marca_progreso(json)) {
        if (marca->fraccion > 1 || (marca->fraccion < 0 && marca->fraccion != -1))
            violacion("fracción fuera de 0..1", -1);
    }

    const std::optional<QVector<EntradaResultado>> leidas = leer_respuesta(json);

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    const QJsonValue entries = doc.isObject() ? doc.object().value(QLatin1StringView("entries"))
                                              : QJsonValue();
    const bool valida = error.error == QJsonParseError::NoError && entries.isArray();
    if (leidas.has_value() != valida)
        violacion("respuesta aceptada o rechazada sin motivo", -1);
    if (!leidas)
        return 0;

    // Entries that are not objects are skipped; the others keep their order.
    qsizetype i = 0;
    const QJsonArray lista = entries.toArray();
    for (const QJsonValue &v : lista) {
        if (!v.isObject())
            continue;
        if (i >= leidas->size())
            violacion("faltan entradas", i);
        comprobar_entrada(leidas->at(i), v.toObject(), i);
        ++i;
    }
    if (i != leidas->size())
        violacion("sobran entradas", i);
    return 0;
}
