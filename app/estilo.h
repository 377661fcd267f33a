#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;

// Shared look of the window's widgets. Sizes are in pixels, the toolkit's
// length unit, fonts included.

QFont fuente_arial(int tamano, bool negrita = false);

// A plain-text label (titles from the site are never read as markup).
QLabel *crear_etiqueta(const QString &texto, const QString &color = QString());

// A flat button with the given background and, when given, text colour.
// `margen_arriba` and `margen_abajo` are kept inside the button's own box so
// that list trailers stay single widgets.
QPushButton *crear_boton(const QString &texto, const QString &fondo,
                         const QString &color = QString(), int margen_arriba = 0,
                         int margen_abajo = 0);

// The style sheet of a text colour.
QString estilo_color(const QString &color);
