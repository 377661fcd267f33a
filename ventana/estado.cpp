// The status line: what it says, in its colour, and what its tooltip and a
// screen reader add (why a save failed; the engine, under "Listo.").

#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"
#include "reglas/reglas_motor.h"

#include <QDate>
#include <QLabel>

namespace {

struct TextoEstado {
    const char16_t *texto;
    const char *color;
};

TextoEstado texto_de(ZedozIrazoVevaz::Estado estado)
{
    using E = ZedozIrazoVevaz::Estado;
    switch (estado) {
    case E::listo: return {u"Listo.", "gray"};
    case E::buscando: return {u"Buscando...", "orange"};
    case E::resultados_listos: return {u"Resultados listos.", "#2ECC71"};
    case E::descargando: return {u"Descargando MP3...", "orange"};
    case E::guardado: return {u"✅ Guardado en: ", "#2ECC71"};
    case E::cancelada: return {u"Descarga cancelada.", "gray"};
    case E::error: break;
    }
    return {u"❌ Error", "red"};
}

} // namespace

void ZedozIrazoVevaz::poner_estado(Estado estado, const QString &detalle)
{
    estado_actual = estado;
    const TextoEstado t = texto_de(estado);
    const QString texto = QString::fromUtf16(t.texto) + detalle;
    status->setText(texto);
    poner_color_texto(status, QString::fromLatin1(t.color));
    status->setToolTip(QString());
    // A screen reader hears the line's name change with it.
    status->setAccessibleName(QStringLiteral("Estado: ") + texto);
    status->setAccessibleDescription(QString());
    nota_del_motor();
}

void ZedozIrazoVevaz::poner_error(const QString &motivo_)
{
    const QString motivo = con_aviso_del_motor(motivo_);
    poner_estado(Estado::error);
    // Why, for whoever asks: the text itself stays as it is.
    status->setToolTip(texto_de_ayuda(motivo));
    status->setAccessibleDescription(motivo);
}

void ZedozIrazoVevaz::nota_del_motor()
{
    if (!mantenimiento)
        return;
    QString nota;
    if (estado_actual == Estado::listo) {
        nota = mantenimiento->descripcion();
    } else if (estado_actual == Estado::buscando || estado_actual == Estado::descargando) {
        if (mantenimiento->preparando() && !aplazadas.isEmpty())
            nota = QStringLiteral("Preparando el motor por primera vez: empezará en cuanto esté listo.");
    } else {
        return;
    }
    status->setToolTip(nota);
    status->setAccessibleDescription(nota);
}

QString ZedozIrazoVevaz::con_aviso_del_motor(const QString &motivo) const
{
    const QString aviso = mantenimiento
            ? aviso_motor_antiguo(mantenimiento->version(), QDate::currentDate())
            : QString();
    if (aviso.isEmpty())
        return motivo;
    return motivo.isEmpty() ? aviso : motivo + QLatin1Char('\n') + aviso;
}
