/*
 * Builds search results by hand for tests: video fills one entry, de_un_canal repeats it with
 * numbered titles and ids, and como_lineas flattens a JSON answer into one compact line per entry.
 */
#include "respuestas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

EntradaResultado video(const QString &canal, bool verificado, const QString &titulo,
                       const QString &id)
{
    EntradaResultado e;
    e.uploader = canal;
    e.title = titulo;
    e.url = QStringLiteral("https://www.youtube.com/watch?v=") + id;
    e.channel_is_verified = verificado;
    return e;
}

QVector<EntradaResultado> de_un_canal(const QString &nombre, int n)
{
    QVector<EntradaResultado> r;
    for (int i = 0; i < n; ++i)
        r << video(nombre, true, nombre + QStringLiteral(" %1").arg(i), nombre + QString::number(i));
    return r;
}

QByteArray como_lineas(const QByteArray &documento)
{
    QByteArray r;
    // Text that is not JSON, or has no "entries", gives an empty array here and so an empty
    // result.
    const QJsonArray entries =
            QJsonDocument::fromJson(documento).object().value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &v : entries)
        r += QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact) + '\n';
    return r;
}
