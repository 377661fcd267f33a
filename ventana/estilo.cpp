/*
 * Gives the application a flat dark look through a proxy over Fusion, and builds labels, buttons,
 * tooltips and stacked layouts to match. Colours travel in palettes: the helpers write them on a
 * widget and the style reads them back while painting. A button is painted in two steps, first its
 * box here, then its caption through Fusion, whose text drawing comes back to this style so that
 * emoji captions can be served from a cache. Size, pressable area and painting all allow for the
 * contents margins, so a change to one has to be matched in the others.
 */
#include "ventana/estilo.h"
#include "ventana/leyendas_emoji.h"

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Corner radius of the button's box, its progress clip and its focus ring. The entry uses one less
// because its outline runs one pixel further in.
constexpr qreal kRadio = 6;
// Room around a button's caption: what its natural size adds to the text.
constexpr int kRellenoH = 10;
constexpr int kRellenoV = 4;
const QColor kFondoInactivo(0x2A, 0x2A, 0x2A);
const QColor kTextoInactivo(0x70, 0x70, 0x70);
const QColor kBordeEntrada(0x3A, 0x3A, 0x3A);

// The application's look: flat rounded buttons and a rounded entry drawn from
// the palette, over Fusion, in its own dark colours; captions with emoji are
// kept ready-drawn.
class EstiloVurez final : public QProxyStyle
{
public:
    EstiloVurez() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

    void drawControl(ControlElement elemento, const QStyleOption *opcion, QPainter *p,
                     const QWidget *w) const override
    {
        if (elemento == CE_PushButton) {
            const auto *boton = qstyleoption_cast<const QStyleOptionButton *>(opcion);
            // A button with a menu goes to Fusion whole, because pintar_boton draws no menu arrow.
            if (boton && !(boton->features & QStyleOptionButton::HasMenu)) {
                pintar_boton(*boton, p, w);
                return;
            }
        }
        QProxyStyle::drawControl(elemento, opcion, p, w);
    }

    void drawPrimitive(PrimitiveElement elemento, const QStyleOption *opcion, QPainter *p,
                       const QWidget *w) const override
    {
        if (elemento == PE_PanelLineEdit) {
            const auto *marco = qstyleoption_cast<const QStyleOptionFrame *>(opcion);
            // A line edit without a frame reports a line width of 0 and is left to Fusion, so it
            // gets no rounded outline.
            if (marco && marco->lineWidth > 0) {
                const QColor borde = (opcion->state & State_HasFocus)
                        ? opcion->palette.color(QPalette::Highlight)
                        : kBordeEntrada;
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(QPen(borde, 2));
                p->setBrush(opcion->palette.brush(QPalette::Base));
                // The pen is 2 wide and centred on the path, so the path is inset by 1 to keep the
                // stroke inside the widget: a 200 by 30 entry gets a path of 198 by 28.
                p->drawRoundedRect(QRectF(opcion->rect).adjusted(1, 1, -1, -1), kRadio - 1,
                                   kRadio - 1);
                p->restore();
                return;
            }
        }
        QProxyStyle::drawPrimitive(elemento, opcion, p, w);
    }

    QRect subElementRect(SubElement elemento, const QStyleOption *opcion,
                         const QWidget *w) const override
    {
        switch (elemento) {
        case SE_PushButtonBevel:
        case SE_PushButtonFocusRect:
            // Presses outside the drawn box (in the margins) miss the button.
            if (qstyleoption_cast<const QStyleOptionButton *>(opcion))
                return caja(opcion->rect, w);
            break;
        case SE_PushButtonContents:
            // The caption's area, which pintar_boton asks for: a 110 by 35 button without margins
            // leaves it 106 by 31.
            if (qstyleoption_cast<const QStyleOptionButton *>(opcion))
                return caja(opcion->rect, w).adjusted(2, 2, -2, -2);
            break;
        default:
            break;
        }
        return QProxyStyle::subElementRect(elemento, opcion, w);
    }

    QSize sizeFromContents(ContentsType tipo, const QStyleOption *opcion, const QSize &contenido,
                           const QWidget *w) const override
    {
        if (tipo == CT_PushButton && qstyleoption_cast<const QStyleOptionButton *>(opcion)) {
            // Fusion is not consulted, so its own padding is not added. A caption of 100 by 16 in
            // a button with margins of 15 above and 5 below gives 120 by 24, then 120 by 44.
            QSize s(contenido.width() + 2 * kRellenoH, contenido.height() + 2 * kRellenoV);
            if (w) {
                const QMargins m = w->contentsMargins();
                s += QSize(m.left() + m.right(), m.top() + m.bottom());
            }
            return s;
        }
        return QProxyStyle::sizeFromContents(tipo, opcion, contenido, w);
    }

    void drawItemText(QPainter *p, const QRect &rect, int flags, const QPalette &paleta,
                      bool activo, const QString &texto,
                      QPalette::ColorRole rol = QPalette::NoRole) const override
    {
        // The base style is passed, not this one: on a cache miss dibujar calls drawItemText on
        // what it gets, and with this style the call would come back here without end.
        if (!leyendas.dibujar(baseStyle(), p, rect, flags, paleta, activo, texto, rol))
            QProxyStyle::drawItemText(p, rect, flags, paleta, activo, texto, rol);
    }

    // The application's colours, whatever the desktop's: a dark scheme.
    void polish(QPalette &p) override
    {
        p = QPalette();
        const QColor fondo(0x0A, 0x0A, 0x0A);
        const QColor texto(0xDC, 0xDC, 0xDC);
        p.setColor(QPalette::Window, fondo);
        p.setColor(QPalette::WindowText, texto);
        p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        p.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
        p.setColor(QPalette::Text, texto);
        p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        p.setColor(QPalette::Button, QColor(0x2B, 0x2B, 0x2B));
        p.setColor(QPalette::ButtonText, texto);
        p.setColor(QPalette::ToolTipBase, QColor(0x2B, 0x2B, 0x2B));
        p.setColor(QPalette::ToolTipText, texto);
        p.setColor(QPalette::Highlight, QColor(0x2E, 0xCC, 0x71));
        p.setColor(QPalette::HighlightedText, Qt::black);
        // These follow the calls without a group, which set the role for every group, disabled
        // included, and would otherwise overwrite the greys.
        p.setColor(QPalette::Disabled, QPalette::ButtonText, kTextoInactivo);
        p.setColor(QPalette::Disabled, QPalette::WindowText, kTextoInactivo);
    }
    using QProxyStyle::polish;

private:
    // The part of a button's rectangle it draws in: inside its margins.
    static QRect caja(const QRect &r, const QWidget *w)
    {
        // A button 55 high with margins of 15 and 5 draws in the middle 35. Without a widget there
        // are no margins to take off.
        return w ? r.marginsRemoved(w->contentsMargins()) : r;
    }

    // A download's progress behind the caption: the part done in a lighter
    // shade, or the whole button hatched while the total is unknown.
    static void pintar_progreso(const QRect &r, const QColor &fondo, QPainter *p, const QWidget *w)
    {
        // A button whose property was never set, or was cleared with an invalid QVariant, has no
        // progress and keeps its plain background.
        const QVariant valor = w ? w->property(kPropiedadProgreso) : QVariant();
        if (!valor.isValid())
            return;
        const double fraccion = valor.toDouble();
        QPainterPath forma;
        forma.addRoundedRect(QRectF(r), kRadio, kRadio);
        // The fills below have square corners; the clip cuts them to the button's rounded outline.
        p->setClipPath(forma);
        if (fraccion < 0) {
            p->setBrush(QBrush(fondo.lighter(150), Qt::BDiagPattern));
            p->drawRect(r);
        } else {
            p->setBrush(fondo.lighter(140));
            // The fraction is held between 0 and 1, so a value past the end cannot widen the fill:
            // 0.25 on a button 110 wide fills 27.5 pixels, and 1.7 fills all 110.
            p->drawRect(QRectF(r.x(), r.y(), r.width() * qBound(0.0, fraccion, 1.0), r.height()));
        }
        p->setClipping(false);
    }

    void pintar_boton(const QStyleOptionButton &boton, QPainter *p, const QWidget *w) const
    {
        const QRect r = caja(boton.rect, w);
        // The first state that matches wins: disabled, then pressed or checked, then hovered. The
        // enabled cases read the Active group, so the shade does not depend on whether the window
        // is the active one.
        QColor fondo;
        if (!(boton.state & State_Enabled))
            fondo = boton.palette.color(QPalette::Disabled, QPalette::Button);
        else if (boton.state & (State_Sunken | State_On))
            fondo = boton.palette.color(QPalette::Active, QPalette::Button).darker(115);
        else if (boton.state & State_MouseOver)
            fondo = boton.palette.color(QPalette::Active, QPalette::Button).lighter(115);
        else
            fondo = boton.palette.color(QPalette::Active, QPalette::Button);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(fondo);
        p->drawRoundedRect(QRectF(r), kRadio, kRadio);
        pintar_progreso(r, fondo, p, w);
        // The ring appears when focus is being moved by keyboard, not after a mouse press.
        if ((boton.state & State_HasFocus) && (boton.state & State_KeyboardFocusChange)) {
            p->setPen(QPen(fondo.lighter(160), 1));
            p->setBrush(Qt::NoBrush);
            // Half a pixel of inset puts the one-pixel pen on whole pixels and keeps it within the
            // box.
            p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kRadio, kRadio);
        }
        p->restore();

        QStyleOptionButton leyenda(boton);
        // Worked out from the original option: leyenda's own rectangle is what is being replaced,
        // and taking the margins off an already reduced one would shrink it twice.
        leyenda.rect = subElementRect(SE_PushButtonContents, &boton, w);
        proxy()->drawControl(CE_PushButtonLabel, &leyenda, p, w);
    }

    // Mutable because the style's drawing methods are const while the cache fills as they paint.
    mutable LeyendasEmoji leyendas;
};

// The style this module installed, while the application keeps it.
QPointer<QStyle> g_estilo;

} // namespace

bool instalar_estilo()
{
    // QApplication owns the style and deletes it, which clears the QPointer, so a later
    // application object gets a style of its own.
    if (g_estilo && QApplication::style() == g_estilo)
        return false;
    auto *estilo = new EstiloVurez;
    QApplication::setStyle(estilo);
    g_estilo = estilo;
    return true;
}

QFont fuente_arial(int tamano, bool negrita)
{
    // Pixels rather than points keep the text in proportion to widths fixed in pixels, whatever
    // the screen's DPI. The size must be above zero for QFont to accept it.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(tamano);
    f.setBold(negrita);
    return f;
}

void poner_color_texto(QWidget *w, const QString &color)
{
    // Starts from the widget's present palette so that colours set earlier, such as a background,
    // survive.
    QPalette paleta = w->palette();
    paleta.setColor(QPalette::WindowText, QColor(color));
    w->setPalette(paleta);
}

void poner_fondo(QWidget *w, const QColor &fondo)
{
    QPalette paleta = w->palette();
    paleta.setColor(QPalette::Window, fondo);
    w->setPalette(paleta);
    // Without this a plain child widget does not paint its Window colour and the parent shows
    // through.
    w->setAutoFillBackground(true);
}

QLabel *crear_etiqueta(const QString &texto, const QString &color)
{
    // Returned without a parent, so it belongs to the caller until a layout places it in a widget.
    auto *etiqueta = new QLabel(texto);
    etiqueta->setTextFormat(Qt::PlainText);
    if (!color.isEmpty())
        poner_color_texto(etiqueta, color);
    return etiqueta;
}

QPushButton *crear_boton(const QString &texto, const QString &fondo, const QString &color,
                         int margen_arriba, int margen_abajo)
{
    auto *boton = new QPushButton(texto);
    // In a dialog, an auto-default button could be pressed by Enter from another field.
    boton->setAutoDefault(false);
    boton->setCursor(Qt::PointingHandCursor);
    boton->setContentsMargins(0, margen_arriba, 0, margen_abajo);
    // Hover and pressed shades come from the style; a disabled button is
    // grey on dark grey whatever its colours.
    QPalette paleta;
    paleta.setColor(QPalette::Button, QColor(fondo));
    // Must come after the call above, which sets Button for the disabled group too. Roles not set
    // here are inherited, so without a text colour the application's is used.
    paleta.setColor(QPalette::Disabled, QPalette::Button, kFondoInactivo);
    if (!color.isEmpty())
        paleta.setColor(QPalette::ButtonText, QColor(color));
    paleta.setColor(QPalette::Disabled, QPalette::ButtonText, kTextoInactivo);
    boton->setPalette(paleta);
    return boton;
}

QString texto_de_ayuda(const QString &texto)
{
    // A zero-width space after a slash once a run is long, and every so
    // many characters where there is none.
    constexpr int kLargoRun = 40;
    constexpr QChar kCorte(0x200B);
    QString partido;
    // Breaks are at least 20 characters apart, so an eighth more is room enough for them.
    partido.reserve(texto.size() + texto.size() / 8);
    int run = 0;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        partido += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        // A surrogate pair counts once, on its second half, so a break cannot fall between the
        // halves.
        if (c.isHighSurrogate())
            continue;
        ++run;
        // A run of 100 letters is broken after 40 and 80. In a path, a slash at position 25 gets a
        // break, while one at position 10 is too early and the count goes on.
        if (run >= kLargoRun || (c == u'/' && run >= kLargoRun / 2)) {
            partido += kCorte;
            run = 0;
        }
    }
    // Escapes the text, so a title holding tags shows them as typed, and lets the tooltip wrap at
    // spaces and at the breaks added above.
    return Qt::convertFromPlainText(partido, Qt::WhiteSpaceNormal);
}

void apilar(QVBoxLayout *columna, QWidget *w, int arriba, int abajo, Qt::Alignment alineacion)
{
    columna->addSpacing(arriba);
    // With an alignment, the widget keeps its preferred width instead of being stretched across
    // the column.
    columna->addWidget(w, 0, alineacion);
    columna->addSpacing(abajo);
}
