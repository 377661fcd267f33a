/*
 * Turns search text into the engine's query and the site's results address, and picks, labels and
 * links the entries that come back. No state is kept between calls: paging rests on the offset
 * passed in, and elegir_lote runs es_oficial afresh over the answer for each official batch.
 */
#include "reglas/reglas_busqueda.h"
#include "reglas/texto.h"

QString primeros_caracteres(const QString &texto, int n)
{
    qsizetype fin = 0;
    // cuenta counts code points while fin counts UTF-16 units: with a surrogate pair first, n = 1
    // leaves fin at 2.
    for (int cuenta = 0; cuenta < n && fin < texto.size(); ++cuenta) {
        qsizetype unidades = 1;
        punto_de_codigo(texto, fin, unidades);
        fin += unidades;
    }
    return texto.left(fin);
}

bool es_oficial(const EntradaResultado &vid, const QString &busqueda)
{
    // Case folding rather than lower-casing: it also matches a word-final
    // sigma (ς) with σ, as a context-aware lower case of "ΣΤΑΥΡΟΣ" would.
    const QString canal = vid.uploader.value_or(QString()).toCaseFolded();
    const bool marcado = vid.channel_is_verified || canal.contains(QLatin1StringView("official"));
    // A missing uploader gives an empty name, which fails any non-empty search even when verified;
    // an empty search leaves the mark alone to decide.
    return marcado && canal.contains(busqueda.toCaseFolded());
}

QVector<EntradaResultado> elegir_lote(const QVector<EntradaResultado> &entries, int offset,
                                      bool oficial, const QString &busqueda)
{
    QVector<EntradaResultado> lote;
    if (offset < 0)
        return lote;
    // Counts only entries that pass the filter: offset 6 skips positions 0 to 5, takes 6 to 11 and
    // stops at 12.
    int posicion = 0;
    for (const EntradaResultado &vid : entries) {
        if (oficial && !es_oficial(vid, busqueda))
            continue;
        if (posicion >= offset + kEntradasPorLote)
            break;
        if (posicion >= offset)
            lote.append(vid);
        ++posicion;
    }
    return lote;
}

QString consulta_motor(TipoLista tipo, const QString &busqueda)
{
    return tipo == TipoLista::oficial ? busqueda + QStringLiteral(" official") : busqueda;
}

QString cadena_busqueda(const QString &query_dl)
{
    return QStringLiteral("ytsearch%1:").arg(kEntradasPorBusqueda) + query_dl;
}

QString etiqueta_fila(const EntradaResultado &vid, bool es_oficial)
{
    const QString canal = vid.uploader.value_or(QStringLiteral("Canal"));
    const QString titulo = vid.title.value_or(QStringLiteral("Video"));
    QString etiqueta;
    if (es_oficial)
        etiqueta += QStringLiteral("✅ ");
    etiqueta += QLatin1Char('[') + primeros_caracteres(canal, kLargoCanal) + QStringLiteral("] ")
            + primeros_caracteres(titulo, kLargoTitulo);
    return etiqueta;
}

QString direccion_fila(const EntradaResultado &vid)
{
    if (vid.webpage_url && !vid.webpage_url->isEmpty())
        return *vid.webpage_url;
    return vid.url.value_or(QString());
}

QByteArray codificar_busqueda_web(const QString &busqueda)
{
    QByteArray codificada;
    const QStringList partes = busqueda.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < partes.size(); ++i) {
        if (i > 0)
            codificada += '+';
        // A typed plus sign becomes %2B, so it stays distinct from a blank: "a+b c" gives
        // "a%2Bb+c".
        codificada += QUrl::toPercentEncoding(partes.at(i));
    }
    return codificada;
}

QUrl direccion_busqueda_web(const QString &busqueda)
{
    return QUrl::fromEncoded("https://www.youtube.com/results?search_query="
                                     + codificar_busqueda_web(busqueda),
                             QUrl::StrictMode);
}

bool es_direccion_web(const QString &texto)
{
    const QUrl url(texto, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString esquema = url.scheme();
    // Text such as "example.com" parses as a valid relative address, but its empty scheme gets it
    // refused here.
    return (esquema == QLatin1StringView("http") || esquema == QLatin1StringView("https"))
            && !url.host().isEmpty();
}
