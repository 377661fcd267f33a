#include "app/zedozirazovevaz.h"

#include "app/segundo_plano.h"
#include "download/reglas_descarga.h"
#include "search/reglas_busqueda.h"

#include <QDateTime>
#include <QFileInfo>

void ZedozIrazoVevaz::descargar(const QString &url, const std::optional<QString> &tit,
                                const QString &folder)
{
    // A cancelled folder choice starts nothing.
    if (folder.isEmpty())
        return;
    poner_estado(QStringLiteral("Descargando MP3..."), QStringLiteral("orange"));
    lanzar_en_segundo_plano([ventana = QPointer<ZedozIrazoVevaz>(this), fabrica = fabrica_motor,
                             url, tit, folder] {
        hilo_descarga(ventana, fabrica, url, tit, folder);
    });
}

void ZedozIrazoVevaz::hilo_descarga(QPointer<ZedozIrazoVevaz> ventana, FabricaMotor fabrica,
                                    QString url, std::optional<QString> tit, QString folder)
{
    const QString nom = nombre_archivo(tit);
    const QString tmp = reservar_temporal(QDateTime::currentSecsSinceEpoch());

    bool convertido = false;
    if (es_direccion_web(url)) {
        std::unique_ptr<Motor> motor = fabrica ? fabrica() : nullptr;
        if (motor)
            convertido = motor->descargar(url, tmp);
    }

    // The converted file goes under the first free name of the series; on
    // any failure it stays in the working directory.
    std::optional<QString> ruta;
    if (convertido)
        ruta = mover_sin_reemplazar(tmp + QStringLiteral(".mp3"), folder, nom);
    liberar_temporal(tmp);

    publicar_en_ui([ventana, ruta = std::move(ruta)] {
        if (!ventana)
            return;
        if (ruta)
            ventana->poner_estado(QStringLiteral("✅ Guardado en: ") + QFileInfo(*ruta).fileName(),
                                  QStringLiteral("#2ECC71"));
        else
            ventana->poner_estado(QStringLiteral("❌ Error"), QStringLiteral("red"));
    });
}
