#include "app/zedozirazovevaz.h"

#include "app/estilo.h"
#include "app/navegador.h"
#include "download/reglas_descarga.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent>

namespace {

// The row's save button while its download runs: a fill behind the caption
// (the style draws it from the property; a negative value, an unknown total)
// and the stage in words. Nothing once the row is gone.
void mostrar_progreso(QPushButton *boton, const ProgresoDescarga &p)
{
    if (!boton)
        return;
    const bool convirtiendo = p.etapa == ProgresoDescarga::Etapa::convirtiendo;
    const QString texto = convirtiendo ? QStringLiteral("Convirtiendo a MP3...")
            : p.fraccion < 0           ? QStringLiteral("Descargando...")
                                       : QStringLiteral("Descargando %1 %").arg(int(p.fraccion * 100));
    boton->setProperty(kPropiedadProgreso, convirtiendo ? 1.0 : p.fraccion);
    boton->setToolTip(texto);
    boton->setAccessibleDescription(texto);
    boton->update();
}

void quitar_progreso(QPushButton *boton)
{
    if (!boton)
        return;
    boton->setProperty(kPropiedadProgreso, QVariant());
    boton->setToolTip(QString());
    boton->setAccessibleDescription(QString());
    boton->update();
}

} // namespace

void ZedozIrazoVevaz::descargar(const QString &url, const std::optional<QString> &tit,
                                const QString &folder, QPushButton *boton)
{
    // A cancelled folder choice starts nothing.
    if (folder.isEmpty())
        return;
    poner_estado(QStringLiteral("Descargando MP3..."), QStringLiteral("orange"));
    // Only a web address ever reaches the engine.
    if (!es_direccion_web(url)) {
        poner_error(QStringLiteral("La dirección del vídeo no es una dirección web."));
        return;
    }
    // While a first install of the engine runs, the save waits for it.
    if (aplazar([this, url, tit, folder, fila = QPointer<QPushButton>(boton)] {
            descargar(url, tit, folder, fila);
        }))
        return;

    const QString nom = nombre_archivo(tit);
    const QString tmp = reservar_temporal(QDateTime::currentSecsSinceEpoch());
    OperacionDescarga *descarga = motor->descargar(url, tmp, this);
    const QPointer<QPushButton> fila(boton);
    mostrar_progreso(fila, ProgresoDescarga{});
    connect(descarga, &OperacionDescarga::progreso, this,
            [fila](const ProgresoDescarga &p) { mostrar_progreso(fila, p); });
    connect(descarga, &OperacionDescarga::terminada, this,
            [this, descarga, tmp, folder, nom, fila](bool bien, const QString &motivo) {
                if (!bien) {
                    quitar_progreso(fila);
                    descarga->deleteLater();
                    // Whatever the engine left stays in the working directory.
                    liberar_temporal(tmp);
                    poner_error(motivo);
                    return;
                }
                // The converted file goes under the first free name of the
                // series; the move may copy a large file to another disk, so
                // it runs on the thread pool. On any failure the file stays
                // in the working directory.
                struct Movido {
                    std::optional<QString> ruta;
                    int error = 0;
                };
                QtConcurrent::run([origen = tmp + QStringLiteral(".mp3"), folder, nom] {
                    Movido m;
                    m.ruta = mover_sin_reemplazar(origen, folder, nom, &m.error);
                    return m;
                }).then(this, [this, descarga, tmp, folder, fila](const Movido &m) {
                    // The download is over only now that its file is in place.
                    quitar_progreso(fila);
                    descarga->deleteLater();
                    liberar_temporal(tmp);
                    if (m.ruta)
                        poner_estado(QStringLiteral("✅ Guardado en: ") + QFileInfo(*m.ruta).fileName(),
                                     QStringLiteral("#2ECC71"));
                    else
                        poner_error(motivo_de_movimiento(m.error, folder));
                });
            });
    descarga->empezar();
}
