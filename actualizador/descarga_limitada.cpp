#include "actualizador/descarga_limitada.h"

#include "plataforma/archivos.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace {

// How far Qt may read ahead of the updater on one request.
constexpr qint64 kBufferRed = 256 * 1024;
// The most read of an answer that is not the file asked for (a redirect,
// an error page): nothing in it is needed.
constexpr qint64 kTopeRespuesta = 8 * 1024;
// Redirects one download may go through; the release site uses one.
constexpr int kRedireccionesMaximas = 10;

FinDescarga fallo(const QString &motivo, bool sin_conexion = false)
{
    return FinDescarga{FinDescarga::Como::fallo, motivo, sin_conexion, 0, {}};
}

// Downloads `url` into `archivo`, already open, following redirects; `saltos`
// is how many were followed already.
void bajar_a(QNetworkAccessManager *red, QObject *contexto, const QUrl &url, std::shared_ptr<QFile> archivo,
             qint64 limite, PlazosDescarga plazos, int saltos, std::function<void(const FinDescarga &)> seguir)
{
    const auto guardar = [archivo, limite](QNetworkReply *r) {
        const QByteArray trozo = r->readAll();
        if (archivo->size() + trozo.size() > limite)
            return Corte::grande;
        return archivo->write(trozo) == trozo.size() ? Corte::ninguno : Corte::disco;
    };
    // Releases are served from another host: redirects are followed here,
    // each decided on its headers alone, never from https to plain http.
    pedir(red, contexto, url, plazos, limite, guardar,
          [=](QNetworkReply *r, Corte corte) {
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString que = QStringLiteral("Falló la descarga de %1: ").arg(url.fileName());
        if ((corte == Corte::ninguno || corte == Corte::resto) && codigo >= 300 && codigo < 400) {
            const QUrl siguiente = url.resolved(QUrl::fromEncoded(r->rawHeader("Location"), QUrl::StrictMode));
            const bool segura = siguiente.isValid()
                    && (siguiente.scheme() == QLatin1StringView("https")
                        || (siguiente.scheme() == QLatin1StringView("http")
                            && url.scheme() == QLatin1StringView("http")));
            if (segura && saltos < kRedireccionesMaximas)
                return bajar_a(red, contexto, siguiente, archivo, limite, plazos, saltos + 1, seguir);
            archivo->close();
            return seguir(fallo(que + (!segura ? QStringLiteral("una redirección lleva a una dirección no admitida.")
                                               : QStringLiteral("demasiadas redirecciones."))));
        }
        const bool escrito = archivo->error() == QFile::NoError && asentar(*archivo).ok();
        archivo->close();
        if (corte == Corte::ninguno && escrito && r->error() == QNetworkReply::NoError && codigo == 200)
            return seguir(FinDescarga{});
        if (corte == Corte::grande)
            seguir(fallo(que + QStringLiteral("el archivo es demasiado grande.")));
        else if (corte == Corte::disco || !escrito)
            seguir(fallo(que + QStringLiteral("no se pudo escribir en el disco (%1).").arg(archivo->errorString())));
        else if (corte == Corte::plazo)
            seguir(fallo(que + QStringLiteral("tardó demasiado.")));
        else if (corte == Corte::sin_respuesta)
            seguir(fallo(que + QStringLiteral("el servidor no respondió en %1 s.").arg(plazos.inactividad_ms / 1000),
                         true));
        else if (codigo >= 400)
            seguir(FinDescarga{FinDescarga::Como::error_del_sitio, {}, false, codigo, r->rawHeader("Retry-After")});
        else
            seguir(fallo(que + (r->error() != QNetworkReply::NoError && corte != Corte::resto
                                        ? r->errorString()
                                        : QStringLiteral("HTTP %1").arg(codigo))
                                 + QLatin1Char('.'),
                         corte != Corte::resto && es_sin_conexion(r->error())));
    });
}

} // namespace

bool es_sin_conexion(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

void pedir(QNetworkAccessManager *red, QObject *contexto, const QUrl &url, PlazosDescarga plazos,
           qint64 limite, std::function<Corte(QNetworkReply *)> cuerpo,
           std::function<void(QNetworkReply *, Corte)> fin)
{
    QNetworkRequest peticion(url);
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A server that sends nothing for a while is taken for one that is not
    // there: Qt gives the request up once nothing came for this long.
    peticion.setTransferTimeout(plazos.inactividad_ms);
    QNetworkReply *r = red->get(peticion);
    // Its caller's: it goes, and is aborted, with `contexto`.
    r->setParent(contexto);
    // Qt reads no further ahead than this for us, whatever comes.
    r->setReadBufferSize(kBufferRed);
    auto corte = std::make_shared<Corte>(Corte::ninguno);
    const auto cortar = [r, corte](Corte porque) {
        if (*corte != Corte::ninguno)
            return;
        *corte = porque;
        r->abort();
    };
    // However slowly it trickles in, the whole has a deadline.
    QTimer::singleShot(qMax<qint64>(0, plazos.plazo.remainingTime()), r, [cortar] { cortar(Corte::plazo); });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, limite, cortar] {
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant largo = r->header(QNetworkRequest::ContentLengthHeader);
        if (codigo == 200 && limite >= 0 && largo.isValid() && largo.toLongLong() > limite)
            cortar(Corte::grande);
    });
    // Any answer but the file is decided on its status and headers: its
    // body is read only to be dropped, and no further than kTopeRespuesta.
    auto descartado = std::make_shared<qint64>(0);
    const auto leer = [r, corte, cortar, cuerpo, limite, descartado] {
        if (*corte != Corte::ninguno)
            return;
        if (limite >= 0 && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            if (const Corte c = cuerpo(r); c != Corte::ninguno)
                cortar(c);
            return;
        }
        *descartado += r->readAll().size();
        if (*descartado > kTopeRespuesta)
            cortar(Corte::resto);
    };
    QObject::connect(r, &QNetworkReply::readyRead, contexto, leer);
    QObject::connect(r, &QNetworkReply::finished, contexto, [r, corte, leer, fin] {
        r->deleteLater();
        if (r->error() == QNetworkReply::NoError)
            leer();
        // Qt 6.4 ends a request past its transfer time-out as if it had
        // been aborted (OperationCanceledError, "Operation canceled"); only
        // this code aborts one otherwise, and it says why.
        if (*corte == Corte::ninguno && r->error() == QNetworkReply::OperationCanceledError)
            *corte = Corte::sin_respuesta;
        fin(r, *corte);
    });
}

void bajar_archivo(QNetworkAccessManager *red, QObject *contexto, const QUrl &url, const QString &destino,
                   qint64 limite, PlazosDescarga plazos, std::function<void(const FinDescarga &)> fin)
{
    auto archivo = std::make_shared<QFile>(destino);
    // Unbuffered: a write that fails (a full disk) says so at once.
    if (!archivo->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const FinDescarga f = fallo(QStringLiteral("No se pudo escribir %1: %2.").arg(destino, archivo->errorString()));
        QTimer::singleShot(0, contexto, [fin, f] { fin(f); });
        return;
    }
    bajar_a(red, contexto, url, archivo, limite, plazos, 0, fin);
}

Paso paso_de_consulta(QString nombre, QNetworkAccessManager *red, std::function<Consulta()> preparar,
                      std::function<Resultado<>(QNetworkReply *, Corte)> hecho)
{
    return Paso(std::move(nombre), [red, preparar = std::move(preparar), hecho = std::move(hecho)](const Marcha &marcha) {
        const Consulta consulta = preparar();
        pedir(red, marcha.ambito(), consulta.url, consulta.plazos, -1, {},
              [marcha, hecho](QNetworkReply *r, Corte corte) { marcha.acabar(hecho(r, corte)); });
    });
}

Paso paso_de_descarga(QString nombre, QNetworkAccessManager *red, std::function<Descarga()> preparar,
                      std::function<Resultado<>(const FinDescarga &)> hecho)
{
    return Paso(std::move(nombre), [red, preparar = std::move(preparar), hecho = std::move(hecho)](const Marcha &marcha) {
        const Descarga descarga = preparar();
        bajar_archivo(red, marcha.ambito(), descarga.url, descarga.destino, descarga.limite, descarga.plazos,
                      [marcha, hecho](const FinDescarga &fin) { marcha.acabar(hecho(fin)); });
    });
}
