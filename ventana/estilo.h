#pragma once

#include <QFont>
#include <QString>
#include <Qt>

class QColor;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Shared look of the window's widgets. Sizes are in pixels, the toolkit's
// length unit, fonts included.
//
// Colours live in each widget's palette, never in per-widget style sheets:
// the application's style (below) draws buttons and the entry from the
// palette, so a button costs no style sheet of its own to parse, keep and
// match on every paint.

// Installs the application's style, a flat dark look over Fusion, once per
// application object. True when it was installed by this call, false when it
// was already in place.
bool instalar_estilo();

QFont fuente_arial(int tamano, bool negrita = false);

// A plain-text label (titles from the site are never read as markup), in the
// given text colour or, without one, the palette's.
QLabel *crear_etiqueta(const QString &texto, const QString &color = QString());

// A flat rounded button with the given background and, when given, text
// colour. `margen_arriba` and `margen_abajo` stay inside the button's own box
// (its contents margins: the background is drawn, and presses are taken,
// only between them) so that list trailers stay single widgets.
QPushButton *crear_boton(const QString &texto, const QString &fondo,
                         const QString &color = QString(), int margen_arriba = 0,
                         int margen_abajo = 0);

// A button's progress, drawn as a fill behind its caption while the property
// holds a number: the part done, 0 to 1, or a negative number for work of
// unknown size (a hatched fill).
inline constexpr char kPropiedadProgreso[] = "vurez_progreso";

// A tooltip's text for plain `texto`: rich text, which the tooltip wraps at
// a readable width, with line breaks kept, and a place to break inside every
// long unbroken run (a path, an address) so that no line is wider than the
// screen.
QString texto_de_ayuda(const QString &texto);

// Text colour of a label (or any widget drawn in its palette's WindowText).
void poner_color_texto(QWidget *w, const QString &color);

// Solid background of a widget, from its palette.
void poner_fondo(QWidget *w, const QColor &fondo);

// Stacks `w` at the bottom of `columna`, `arriba` pixels below what comes
// before it and `abajo` above what comes after.
void apilar(QVBoxLayout *columna, QWidget *w, int arriba, int abajo,
            Qt::Alignment alineacion = Qt::AlignHCenter);
