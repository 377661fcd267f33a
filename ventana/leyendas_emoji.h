#pragma once

#include <QCache>
#include <QPalette>
#include <QPixmap>
#include <QPointF>
#include <QString>

class QPainter;
class QRect;
class QStyle;

// Captions with colour emoji, kept ready-drawn.
//
// Qt 6.4 keeps no glyph metrics for colour bitmap fonts (Noto Color Emoji),
// so every layout of a text with emoji decodes each emoji's image again,
// several times per paint: a list of rows with "✅" and buttons with "💾"
// and "🔗" stalled the UI thread on every repaint. This draws such a caption
// once into an image and paints the image afterwards. It can go once the
// oldest Qt the app supports caches colour glyphs itself: remove it, draw
// with the base style, and check the window's paint times with
// bench/bench_ventana.
class LeyendasEmoji
{
public:
    LeyendasEmoji();

    // Draws `texto` as `base->drawItemText` would, from the cache when it
    // can. False, drawing nothing, for what it does not keep: texts without
    // emoji, text allowed past its box, huge boxes, transformed painters and
    // brushes that are not one colour; the caller then draws it directly.
    bool dibujar(const QStyle *base, QPainter *p, const QRect &rect, int flags,
                 const QPalette &paleta, bool activo, const QString &texto,
                 QPalette::ColorRole rol) const;

private:
    // A caption drawn once: its pixels and where they sit in the text's box.
    struct Leyenda
    {
        QPixmap imagen;
        QPointF desplazamiento;
    };
    mutable QCache<QString, Leyenda> leyendas;
};

// Whether a text has characters that come from a colour emoji font.
bool lleva_emoji(const QString &texto);
