#pragma once

// A GET that never takes more than it was told to: a size limit on the file,
// a few KiB of any answer that is not the file, an inactivity time-out (a
// server that sends nothing counts as no connection) and a deadline for the
// whole; redirects followed by hand, never from https to plain http. Only
// the updater uses it, on its own thread's event loop.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QObject;

// How long a request may take.
struct PlazosDescarga {
    QDeadlineTimer plazo;    // for the whole of it, redirects included
    int inactividad_ms = 0;  // with nothing coming: given up, as when offline
};

// Why a request was stopped before its end.
enum class Corte {
    ninguno,
    resto,         // not the file, and more of it than is ever read
    grande,        // more than its limit
    disco,         // what came could not be written
    plazo,         // it took longer than its deadline in all
    sin_respuesta, // nothing came for its inactivity time-out
};

// One GET, its signals received in `contexto`. An answer with status 200 and
// `limite` >= 0 is the file: `cuerpo` gets its body as it comes and says
// whether to stop (and why); any other answer is decided on its status and
// headers, its body read only to be dropped and stopped after a few KiB.
// `fin` gets the finished reply (deleted later) and why it was stopped.
// Redirects are answers like any other: the caller follows them.
void pedir(QNetworkAccessManager *red, QObject *contexto, const QUrl &url, PlazosDescarga plazos,
           qint64 limite, std::function<Corte(QNetworkReply *)> cuerpo,
           std::function<void(QNetworkReply *, Corte)> fin);

// Whether a request's error is only the lack of a connection.
bool es_sin_conexion(QNetworkReply::NetworkError e);

// How a download ended.
struct FinDescarga {
    enum class Como {
        bien,
        fallo,           // `motivo` says why, in one Spanish sentence
        error_del_sitio, // the site answered `codigo` >= 400: its caller decides
    };
    Como como = Como::bien;
    QString motivo;
    bool sin_conexion = false;    // a fallo only for being offline
    int codigo = 0;               // the last answer's HTTP status
    QByteArray reintentar_tras;   // and its Retry-After
};

// Downloads `url` into the new file `destino` (it must not exist), no more
// than `limite` bytes, flushed to the disk before a good end; what was
// written stays, for its caller to remove. `fin` comes from the event loop of
// `contexto`, always after this returns.
void bajar_archivo(QNetworkAccessManager *red, QObject *contexto, const QUrl &url, const QString &destino,
                   qint64 limite, PlazosDescarga plazos, std::function<void(const FinDescarga &)> fin);
