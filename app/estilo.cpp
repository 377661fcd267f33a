#include "app/estilo.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>

QFont fuente_arial(int tamano, bool negrita)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(tamano);
    f.setBold(negrita);
    return f;
}

QString estilo_color(const QString &color)
{
    return color.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(color);
}

QLabel *crear_etiqueta(const QString &texto, const QString &color)
{
    auto *etiqueta = new QLabel(texto);
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setStyleSheet(estilo_color(color));
    return etiqueta;
}

QPushButton *crear_boton(const QString &texto, const QString &fondo, const QString &color,
                         int margen_arriba, int margen_abajo)
{
    auto *boton = new QPushButton(texto);
    boton->setAutoDefault(false);
    boton->setCursor(Qt::PointingHandCursor);
    const QColor base(fondo);
    QString estilo = QStringLiteral(
            "QPushButton { background-color: %1; border: none; border-radius: 6px;"
            " padding: 4px 10px; margin-top: %2px; margin-bottom: %3px; %4 }"
            "QPushButton:hover { background-color: %5; }"
            "QPushButton:pressed { background-color: %6; }"
            "QPushButton:disabled { background-color: #2A2A2A; color: #707070; }")
                             .arg(fondo)
                             .arg(margen_arriba)
                             .arg(margen_abajo)
                             .arg(estilo_color(color))
                             .arg(base.lighter(115).name(), base.darker(115).name());
    boton->setStyleSheet(estilo);
    return boton;
}
