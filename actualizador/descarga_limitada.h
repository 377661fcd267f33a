#pragma once

// A GET that never takes more than it was told to: a size limit on the file,
// a few KiB of any answer that is not the file, an inactivity time-out (a
// server that sends nothing counts as no connection: Qt's own transfer
// time-out) and a deadline for the whole; redirects followed here, each
// decided on its headers alone, never from https to plain http. And the
// same as steps of a recipe (motor/receta.h). Only the updater uses it, on
// its own thread's event loop.
//
// Why redirects are not Qt's own (QNetworkRequest::NoLessSafeRedirectPolicy):
// Qt 6.4 follows one only once it has read the whole body of the redirect,
// which it neither hands over nor counts as activity for the transfer
// time-out; an answer "302" with a body without end would be read until
// that time-out, where the updater reads no more than a few KiB of it.

#include "motor/receta.h"
#include "reglas/resultado.h"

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

// One GET, its signals received in `contexto`, which owns it: the request is
// aborted, and nothing more of it is heard, when `contexto` goes. An answer
// with status 200 and `limite` >= 0 is the file: `cuerpo` gets its body as
// it comes and says whether to stop (and why); any other answer is decided
// on its status and headers, its body read only to be dropped and stopped
// after a few KiB. `fin` gets the finished reply (deleted later) and why it
// was stopped. Redirects are answers like any other: the caller follows them.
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
// `contexto`, always after this returns; the download is aborted, and `fin`
// never comes, when `contexto` goes.
void bajar_archivo(QNetworkAccessManager *red, QObject *contexto, const QUrl &url, const QString &destino,
                   qint64 limite, PlazosDescarga plazos, std::function<void(const FinDescarga &)> fin);

// The network steps of a recipe. Each asks what to fetch as it starts
// (`preparar`, from the data earlier steps left), and says how the step went
// from how the request ended (`hecho`); cancelled, the request is aborted.

// A GET decided on its answer (pedir).
struct Consulta {
    QUrl url;
    PlazosDescarga plazos;
};
Paso paso_de_consulta(QString nombre, QNetworkAccessManager *red, std::function<Consulta()> preparar,
                      std::function<Resultado<>(QNetworkReply *respuesta, Corte corte)> hecho);

// A file downloaded (bajar_archivo).
struct Descarga {
    QUrl url;
    QString destino;
    qint64 limite = 0;
    PlazosDescarga plazos;
};
Paso paso_de_descarga(QString nombre, QNetworkAccessManager *red, std::function<Descarga()> preparar,
                      std::function<Resultado<>(const FinDescarga &fin)> hecho);
