/*
 * Paints captions that hold emoji from stored pictures. dibujar first turns down what a picture
 * cannot stand in for, then looks the caption up under a key of the things that shape its pixels.
 * On a miss the base style draws it on a transparent image, which is cropped, painted and stored.
 * The cache is bounded by the pictures' size in kilobytes and drops the least recently used first.
 */
#include "ventana/leyendas_emoji.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Kilobytes of ready-drawn captions kept: the visible rows of both lists and
// every button caption fit with room to spare.
constexpr int kLeyendasKb = 1024;
// Largest text box, in pixels, drawn through an image of its own.
constexpr qint64 kAreaMaxima = 1000 * 100;

// The smallest rectangle holding every pixel drawn on a transparent image.
QRect zona_pintada(const QImage &imagen)
{
    const int ancho = imagen.width();
    const int alto = imagen.height();
    int x0 = ancho, x1 = -1, y0 = alto, y1 = -1;
    for (int y = 0; y < alto; ++y) {
        // Reads the image as 32-bit premultiplied pixels, where a fully transparent one is exactly
        // 0, so anything else counts as drawn.
        const auto *fila = reinterpret_cast<const QRgb *>(imagen.constScanLine(y));
        bool algo = false;
        for (int x = 0; x < ancho; ++x) {
            if (fila[x] != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                algo = true;
            }
        }
        if (algo) {
            y0 = std::min(y0, y);
            y1 = y;
        }
    }
    // Both corners are inclusive: columns 3 to 7 give a width of 5. With nothing drawn x1 is still
    // -1 and the result is an empty rectangle.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace

bool lleva_emoji(const QString &texto)
{
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = texto.at(i).unicode();
        const char16_t siguiente = i + 1 < n ? texto.at(i + 1).unicode() : 0;
        if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(siguiente)) {
            // Characters past 0xFFFF come as two units: 💾 is 0xD83D 0xDCBE, which join into
            // 0x1F4BE, inside the range. A pair outside it is skipped whole.
            const char32_t cp = QChar::surrogateToUcs4(c, siguiente);
            if (cp >= 0x1F000 && cp <= 0x1FAFF)
                return true;
            ++i;
            continue;
        }
        // Symbols that fit in one unit, such as ✅ (0x2705), and marks that turn the character
        // before them into an emoji. A symbol without a colour glyph may match too; it is then
        // merely cached like the others.
        if ((c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF)
            || (c >= 0x2B00 && c <= 0x2BFF) || c == 0xFE0F || c == 0x20E3 || c == 0x3030
            || c == 0x303D || c == 0x3297 || c == 0x3299)
            return true;
    }
    return false;
}

LeyendasEmoji::LeyendasEmoji()
{
    leyendas.setMaxCost(kLeyendasKb);
}

bool LeyendasEmoji::dibujar(const QStyle *base, QPainter *p, const QRect &rect, int flags,
                            const QPalette &paleta, bool activo, const QString &texto,
                            QPalette::ColorRole rol) const
{
    // Only what fits a small image of the text's box: text allowed past
    // its box, or a huge box, is drawn directly.
    if (texto.isEmpty() || rect.isEmpty() || !p->device() || (flags & Qt::TextDontClip)
        || qint64(rect.width()) * rect.height() > kAreaMaxima
        || p->transform().type() > QTransform::TxTranslate || !lleva_emoji(texto))
        return false;
    const QBrush pincel = rol == QPalette::NoRole ? p->pen().brush() : paleta.brush(rol);
    if (pincel.style() != Qt::SolidPattern)
        return false;

    const QPaintDevice *destino = p->device();
    const qreal dpr = destino->devicePixelRatio();
    // Whatever alters the picture must be in this key, or a caption would be painted with
    // another's look. The null characters keep the text, the font and the colours from running
    // together.
    const QString clave = texto + QChar(0) + p->font().key() + QChar(0)
            + QString::number(pincel.color().rgba(), 16) + QLatin1Char(activo ? 'a' : 'i')
            + QString::number(paleta.color(QPalette::Light).rgba(), 16) + QChar(0)
            + QString::number(flags) + QLatin1Char(' ') + QString::number(rect.width())
            + QLatin1Char('x') + QString::number(rect.height()) + QLatin1Char('@')
            + QString::number(dpr) + QLatin1Char('/') + QString::number(destino->logicalDpiY());
    if (const Leyenda *hecha = leyendas.object(clave)) {
        // A null picture records a text that left no pixels; it still counts as drawn, so the
        // caller does not try again.
        if (!hecha->imagen.isNull())
            p->drawPixmap(QPointF(rect.topLeft()) + hecha->desplazamiento, hecha->imagen);
        return true;
    }

    // Drawn the ordinary way, once, on a transparent image of the text's
    // box; only the part that holds pixels is kept.
    const QSize tamano(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
    QImage lienzo(tamano, QImage::Format_ARGB32_Premultiplied);
    if (lienzo.isNull()) {
        return false;
    }
    lienzo.setDevicePixelRatio(dpr);
    // Gives the image the target's DPI, so fonts sized in points come out the same: 96 per inch
    // becomes 3780 per metre.
    lienzo.setDotsPerMeterX(qRound(destino->logicalDpiX() / 0.0254));
    lienzo.setDotsPerMeterY(qRound(destino->logicalDpiY() / 0.0254));
    lienzo.fill(Qt::transparent);
    {
        // The painter lives in its own block because it must finish before the image's pixels are
        // read below.
        QPainter q(&lienzo);
        q.setRenderHints(p->renderHints());
        q.setLayoutDirection(p->layoutDirection());
        q.setFont(p->font());
        q.setPen(p->pen());
        base->drawItemText(&q, QRect(QPoint(0, 0), rect.size()), flags, paleta, activo,
                                  texto, rol);
    }
    auto leyenda = std::make_unique<Leyenda>();
    const QRect zona = zona_pintada(lienzo);
    if (!zona.isEmpty()) {
        leyenda->imagen = QPixmap::fromImage(lienzo.copy(zona));
        leyenda->imagen.setDevicePixelRatio(dpr);
        // The crop is measured in device pixels and the offset in logical ones: 30 at a ratio of 2
        // becomes 15.
        leyenda->desplazamiento = QPointF(zona.topLeft()) / dpr;
        p->drawPixmap(QPointF(rect.topLeft()) + leyenda->desplazamiento, leyenda->imagen);
    }
    const qint64 bytes = qint64(zona.width()) * zona.height() * 4;
    // The cache takes ownership and deletes at once an entry costing more than its limit, so the
    // painting above has to come first. A 100 by 20 picture costs 7; an empty one costs 1, so that
    // it counts too.
    leyendas.insert(clave, leyenda.release(), std::max<qint64>(1, bytes / 1024));
    return true;
}
