#pragma once

#include "reglas/entrada.h"

#include <QString>
#include <QUrl>
#include <QVector>

// The search rules that need no widget.

inline constexpr int kEntradasPorBusqueda = 40;
inline constexpr int kEntradasPorLote = 6;
inline constexpr int kLargoCanal = 15;
inline constexpr int kLargoTitulo = 45;

// The two lists: the upper one, of verified or official channels, and the
// lower one, of all results.
enum class TipoLista { oficial, no_oficial };

// The first `n` Unicode code points of `texto` (all of it when shorter).
// A surrogate pair counts as one, so a cut never splits a character.
QString primeros_caracteres(const QString &texto, int n);

// The official filter: the channel is verified or calls itself official, and
// its name holds the search text; case never matters.
bool es_oficial(const EntradaResultado &vid, const QString &busqueda);

// The entries of one batch: positions offset .. offset+5 of the answer, or of
// its qualifying entries for the official list; shorter at the end, empty
// past it.
QVector<EntradaResultado> elegir_lote(const QVector<EntradaResultado> &entries, int offset,
                                      bool oficial, const QString &busqueda);

// The text handed to the engine for the list of the given kind.
QString consulta_motor(TipoLista tipo, const QString &busqueda);

// The engine's search string for a query: "ytsearch40:" + query.
QString cadena_busqueda(const QString &query_dl);

// The label of a result row: "✅ " for official rows, then "[channel] title",
// both cut by code points.
QString etiqueta_fila(const EntradaResultado &vid, bool es_oficial);

// The address a row opens and saves: webpage_url when not empty, else url.
QString direccion_fila(const EntradaResultado &vid);

// The search text as the site's search_query value: blanks become "+",
// everything else outside the URL-unreserved set is percent-encoded as UTF-8.
QByteArray codificar_busqueda_web(const QString &busqueda);

// The site's search results page for `busqueda`.
QUrl direccion_busqueda_web(const QString &busqueda);

// Whether `texto` is an http or https address with a host: the only kind
// handed to the browser, or to the engine to download.
bool es_direccion_web(const QString &texto);
