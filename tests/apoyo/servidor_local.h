#pragma once

// Test and benchmark support: serves audio to the real yt-dlp from the
// loopback address, so nothing leaves the machine.

#include <QByteArray>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

// A small HTTP/1.1 server on 127.0.0.1, on a thread of its own, serving files
// held in memory with their content type. It answers GET and HEAD, byte
// ranges, redirects, other status codes with headers of their own, bodies
// that trickle in a byte at a time and connections cut short where a file
// asks for them, and 404 for anything else.
class ServidorLocal
{
public:
    struct Archivo {
        QByteArray datos;
        QByteArray tipo;
        QByteArray ubicacion; // when set: a 302 redirect to this address
        qint64 cortar_en = -1; // when set: the connection drops after this many bytes
        int codigo = 200;      // another status: sent with `cabeceras` and the data as body
        QByteArray cabeceras;  // extra header lines, each ending in "\r\n"
        int goteo_ms = 0;      // when set: the body goes one byte every this many ms
        int espera_ms = 0;     // when set: the answer starts this many ms after the request
        // When set: the body is this many bytes of filler, made as it is
        // sent and without Content-Length (with `codigo`, `ubicacion` and
        // `cabeceras` as given): a body that seems to have no end.
        qint64 relleno = -1;
    };

    explicit ServidorLocal(QHash<QByteArray, Archivo> archivos) : archivos(std::move(archivos)) {}
    ~ServidorLocal()
    {
        if (hilo.joinable()) {
            detener = true;
            hilo.join();
        }
    }

    // Starts listening; false when no port could be had.
    bool arrancar()
    {
        std::promise<quint16> listo;
        std::future<quint16> puerto = listo.get_future();
        hilo = std::thread([this, listo = std::move(listo)]() mutable { atender(listo); });
        puerto_ = puerto.get();
        return puerto_ > 0;
    }
    quint16 puerto() const { return puerto_; }
    int peticiones() const { return peticiones_.load(); }
    // The bytes of filler bodies the clients have taken so far.
    qint64 relleno_enviado() const { return relleno_enviado_.load(); }

private:
    void atender(std::promise<quint16> &listo)
    {
        // The loop comes first: it gives this thread the event dispatcher
        // that the server's socket notifiers need.
        QEventLoop bucle;
        QTcpServer servidor;
        if (!servidor.listen(QHostAddress::LocalHost, 0)) {
            listo.set_value(0);
            return;
        }
        QObject::connect(&servidor, &QTcpServer::newConnection, &servidor, [&] {
            while (QTcpSocket *s = servidor.nextPendingConnection()) {
                auto recibido = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, recibido] {
                    *recibido += s->readAll();
                    const qsizetype fin = recibido->indexOf("\r\n\r\n");
                    if (fin < 0) {
                        if (recibido->size() > 64 * 1024)
                            s->abort();
                        return;
                    }
                    responder(s, recibido->left(fin));
                    recibido->clear();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        QTimer reloj;
        QObject::connect(&reloj, &QTimer::timeout, &bucle, [&] {
            if (detener.load())
                bucle.quit();
        });
        reloj.start(20);
        listo.set_value(servidor.serverPort());
        bucle.exec();
    }

    void responder(QTcpSocket *s, const QByteArray &cabecera)
    {
        const QByteArray ruta = cabecera.left(cabecera.indexOf('\n')).trimmed().split(' ').value(1);
        const auto it = archivos.constFind(ruta);
        if (it != archivos.constEnd() && it->espera_ms > 0) {
            QTimer::singleShot(it->espera_ms, s, [this, s, cabecera] { responder_ahora(s, cabecera); });
            return;
        }
        responder_ahora(s, cabecera);
    }

    void responder_ahora(QTcpSocket *s, const QByteArray &cabecera)
    {
        ++peticiones_;
        const QList<QByteArray> lineas = cabecera.split('\n');
        const QList<QByteArray> peticion = lineas.value(0).trimmed().split(' ');
        const QByteArray metodo = peticion.value(0);
        const QByteArray ruta = peticion.value(1);
        QByteArray rango;
        for (const QByteArray &l : lineas) {
            if (l.toLower().startsWith("range:"))
                rango = l.mid(6).trimmed();
        }

        const auto it = archivos.constFind(ruta);
        if ((metodo != "GET" && metodo != "HEAD") || it == archivos.constEnd()) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        if (it->relleno >= 0) {
            enviar_relleno(s, *it);
            return;
        }
        if (it->codigo != 200) {
            s->write("HTTP/1.1 " + QByteArray::number(it->codigo) + " Error\r\n" + it->cabeceras
                     + "Content-Length: " + QByteArray::number(it->datos.size())
                     + "\r\nConnection: close\r\n\r\n" + it->datos);
            s->disconnectFromHost();
            return;
        }
        if (!it->ubicacion.isEmpty()) {
            s->write("HTTP/1.1 302 Found\r\nLocation: " + it->ubicacion
                     + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        const QByteArray &datos = it->datos;
        qsizetype desde = 0;
        qsizetype hasta = datos.size() - 1;
        QByteArray estado = "200 OK";
        if (rango.startsWith("bytes=")) {
            const QList<QByteArray> extremos = rango.mid(6).split('-');
            desde = extremos.value(0).toLongLong();
            if (!extremos.value(1).isEmpty())
                hasta = qMin(hasta, qsizetype(extremos.value(1).toLongLong()));
            if (desde > hasta) {
                s->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n");
                s->disconnectFromHost();
                return;
            }
            estado = "206 Partial Content";
        }
        QByteArray respuesta = "HTTP/1.1 " + estado + "\r\nContent-Type: " + it->tipo
                + "\r\nContent-Length: " + QByteArray::number(hasta - desde + 1)
                + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
        if (estado.startsWith("206"))
            respuesta += "Content-Range: bytes " + QByteArray::number(desde) + '-'
                    + QByteArray::number(hasta) + '/' + QByteArray::number(datos.size()) + "\r\n";
        respuesta += "\r\n";
        s->write(respuesta);
        if (metodo == "GET") {
            const QByteArray cuerpo = datos.mid(desde, hasta - desde + 1);
            if (it->goteo_ms > 0) {
                auto *reloj = new QTimer(s);
                auto enviado = std::make_shared<qsizetype>(0);
                QObject::connect(reloj, &QTimer::timeout, s, [s, reloj, cuerpo, enviado] {
                    if (*enviado >= cuerpo.size()) {
                        reloj->stop();
                        s->disconnectFromHost();
                        return;
                    }
                    s->write(cuerpo.mid((*enviado)++, 1));
                });
                reloj->start(it->goteo_ms);
                return;
            }
            if (it->cortar_en >= 0) {
                // Announced whole, sent in part: the connection drops.
                s->write(cuerpo.left(it->cortar_en));
                s->flush();
                s->abort();
                return;
            }
            s->write(cuerpo);
        }
        s->disconnectFromHost();
    }

    // Sent as the client takes it, never more than a few blocks ahead: the
    // server holds no more than that, however long the body.
    void enviar_relleno(QTcpSocket *s, const Archivo &a)
    {
        QByteArray cabecera = "HTTP/1.1 " + QByteArray::number(a.codigo) + " Relleno\r\n" + a.cabeceras;
        if (!a.ubicacion.isEmpty())
            cabecera += "Location: " + a.ubicacion + "\r\n";
        s->write(cabecera + "Content-Type: " + a.tipo + "\r\nConnection: close\r\n\r\n");
        auto quedan = std::make_shared<qint64>(a.relleno);
        // What bytesWritten reports first is the head; only the rest counts.
        auto cabecera_pendiente = std::make_shared<qint64>(s->bytesToWrite());
        const auto seguir = [s, quedan] {
            static const QByteArray bloque(64 * 1024, 'x');
            while (*quedan > 0 && s->bytesToWrite() < 4 * bloque.size()) {
                const qint64 n = qMin<qint64>(*quedan, bloque.size());
                s->write(bloque.constData(), n);
                *quedan -= n;
            }
            if (*quedan == 0 && s->bytesToWrite() == 0)
                s->disconnectFromHost();
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, seguir, cabecera_pendiente](qint64 n) {
            const qint64 de_cabecera = qMin(n, *cabecera_pendiente);
            *cabecera_pendiente -= de_cabecera;
            relleno_enviado_ += n - de_cabecera;
            seguir();
        });
        seguir();
    }

    const QHash<QByteArray, Archivo> archivos;
    std::thread hilo;
    std::atomic<bool> detener{false};
    quint16 puerto_ = 0;
    std::atomic<int> peticiones_{0};
    std::atomic<qint64> relleno_enviado_{0};
};
