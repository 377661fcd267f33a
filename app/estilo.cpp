#include "app/estilo.h"

#include <QApplication>
#include <QCache>
#include <QColor>
#include <QImage>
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

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr qreal kRadio = 6;
// Room around a button's caption: what its natural size adds to the text.
constexpr int kRellenoH = 10;
constexpr int kRellenoV = 4;
const QColor kFondoInactivo(0x2A, 0x2A, 0x2A);
const QColor kTextoInactivo(0x70, 0x70, 0x70);
const QColor kBordeEntrada(0x3A, 0x3A, 0x3A);

// Kilobytes of ready-drawn captions kept: the visible rows of both lists and
// every button caption fit with room to spare.
constexpr int kLeyendasKb = 1024;
// Largest text box, in pixels, drawn through an image of its own.
constexpr qint64 kAreaMaxima = 1000 * 100;

// Whether a text has characters that come from a colour emoji font. Qt 6.4
// keeps no glyph metrics for colour bitmap fonts, so every layout of such a
// text decodes each emoji's image again, several times per paint; texts
// without them are laid out from the glyph cache and drawn directly.
bool lleva_emoji(const QString &texto)
{
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = texto.at(i).unicode();
        const char16_t siguiente = i + 1 < n ? texto.at(i + 1).unicode() : 0;
        if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(siguiente)) {
            const char32_t cp = QChar::surrogateToUcs4(c, siguiente);
            if (cp >= 0x1F000 && cp <= 0x1FAFF)
                return true;
            ++i;
            continue;
        }
        if ((c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF)
            || (c >= 0x2B00 && c <= 0x2BFF) || c == 0xFE0F || c == 0x20E3 || c == 0x3030
            || c == 0x303D || c == 0x3297 || c == 0x3299)
            return true;
    }
    return false;
}

// A caption drawn once: its pixels and where they sit in the text's box.
struct Leyenda
{
    QPixmap imagen;
    QPointF desplazamiento;
};

// The smallest rectangle holding every pixel drawn on a transparent image.
QRect zona_pintada(const QImage &imagen)
{
    const int ancho = imagen.width();
    const int alto = imagen.height();
    int x0 = ancho, x1 = -1, y0 = alto, y1 = -1;
    for (int y = 0; y < alto; ++y) {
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
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// The application's look: flat rounded buttons and a rounded entry drawn from
// the palette, over Fusion; captions with emoji are kept ready-drawn.
class EstiloVurez final : public QProxyStyle
{
public:
    EstiloVurez() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        leyendas.setMaxCost(kLeyendasKb);
    }

    void drawControl(ControlElement elemento, const QStyleOption *opcion, QPainter *p,
                     const QWidget *w) const override
    {
        if (elemento == CE_PushButton) {
            const auto *boton = qstyleoption_cast<const QStyleOptionButton *>(opcion);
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
            if (marco && marco->lineWidth > 0) {
                const QColor borde = (opcion->state & State_HasFocus)
                        ? opcion->palette.color(QPalette::Highlight)
                        : kBordeEntrada;
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(QPen(borde, 2));
                p->setBrush(opcion->palette.brush(QPalette::Base));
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
        // Only what fits a small image of the text's box: text allowed past
        // its box, or a huge box, is drawn directly.
        if (texto.isEmpty() || rect.isEmpty() || !p->device() || (flags & Qt::TextDontClip)
            || qint64(rect.width()) * rect.height() > kAreaMaxima
            || p->transform().type() > QTransform::TxTranslate || !lleva_emoji(texto)) {
            QProxyStyle::drawItemText(p, rect, flags, paleta, activo, texto, rol);
            return;
        }
        const QBrush pincel = rol == QPalette::NoRole ? p->pen().brush() : paleta.brush(rol);
        if (pincel.style() != Qt::SolidPattern) {
            QProxyStyle::drawItemText(p, rect, flags, paleta, activo, texto, rol);
            return;
        }

        const QPaintDevice *destino = p->device();
        const qreal dpr = destino->devicePixelRatio();
        const QString clave = texto + QChar(0) + p->font().key() + QChar(0)
                + QString::number(pincel.color().rgba(), 16) + QLatin1Char(activo ? 'a' : 'i')
                + QString::number(paleta.color(QPalette::Light).rgba(), 16) + QChar(0)
                + QString::number(flags) + QLatin1Char(' ') + QString::number(rect.width())
                + QLatin1Char('x') + QString::number(rect.height()) + QLatin1Char('@')
                + QString::number(dpr) + QLatin1Char('/') + QString::number(destino->logicalDpiY());
        if (const Leyenda *hecha = leyendas.object(clave)) {
            if (!hecha->imagen.isNull())
                p->drawPixmap(QPointF(rect.topLeft()) + hecha->desplazamiento, hecha->imagen);
            return;
        }

        // Drawn the ordinary way, once, on a transparent image of the text's
        // box; only the part that holds pixels is kept.
        const QSize tamano(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
        QImage lienzo(tamano, QImage::Format_ARGB32_Premultiplied);
        if (lienzo.isNull()) {
            QProxyStyle::drawItemText(p, rect, flags, paleta, activo, texto, rol);
            return;
        }
        lienzo.setDevicePixelRatio(dpr);
        lienzo.setDotsPerMeterX(qRound(destino->logicalDpiX() / 0.0254));
        lienzo.setDotsPerMeterY(qRound(destino->logicalDpiY() / 0.0254));
        lienzo.fill(Qt::transparent);
        {
            QPainter q(&lienzo);
            q.setRenderHints(p->renderHints());
            q.setLayoutDirection(p->layoutDirection());
            q.setFont(p->font());
            q.setPen(p->pen());
            QProxyStyle::drawItemText(&q, QRect(QPoint(0, 0), rect.size()), flags, paleta, activo,
                                      texto, rol);
        }
        auto leyenda = std::make_unique<Leyenda>();
        const QRect zona = zona_pintada(lienzo);
        if (!zona.isEmpty()) {
            leyenda->imagen = QPixmap::fromImage(lienzo.copy(zona));
            leyenda->imagen.setDevicePixelRatio(dpr);
            leyenda->desplazamiento = QPointF(zona.topLeft()) / dpr;
            p->drawPixmap(QPointF(rect.topLeft()) + leyenda->desplazamiento, leyenda->imagen);
        }
        const qint64 bytes = qint64(zona.width()) * zona.height() * 4;
        leyendas.insert(clave, leyenda.release(), std::max<qint64>(1, bytes / 1024));
    }

private:
    // The part of a button's rectangle it draws in: inside its margins.
    static QRect caja(const QRect &r, const QWidget *w)
    {
        return w ? r.marginsRemoved(w->contentsMargins()) : r;
    }

    // A download's progress behind the caption: the part done in a lighter
    // shade, or the whole button hatched while the total is unknown.
    static void pintar_progreso(const QRect &r, const QColor &fondo, QPainter *p, const QWidget *w)
    {
        const QVariant valor = w ? w->property(kPropiedadProgreso) : QVariant();
        if (!valor.isValid())
            return;
        const double fraccion = valor.toDouble();
        QPainterPath forma;
        forma.addRoundedRect(QRectF(r), kRadio, kRadio);
        p->setClipPath(forma);
        if (fraccion < 0) {
            p->setBrush(QBrush(fondo.lighter(150), Qt::BDiagPattern));
            p->drawRect(r);
        } else {
            p->setBrush(fondo.lighter(140));
            p->drawRect(QRectF(r.x(), r.y(), r.width() * qBound(0.0, fraccion, 1.0), r.height()));
        }
        p->setClipping(false);
    }

    void pintar_boton(const QStyleOptionButton &boton, QPainter *p, const QWidget *w) const
    {
        const QRect r = caja(boton.rect, w);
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
        if ((boton.state & State_HasFocus) && (boton.state & State_KeyboardFocusChange)) {
            p->setPen(QPen(fondo.lighter(160), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kRadio, kRadio);
        }
        p->restore();

        QStyleOptionButton leyenda(boton);
        leyenda.rect = subElementRect(SE_PushButtonContents, &boton, w);
        proxy()->drawControl(CE_PushButtonLabel, &leyenda, p, w);
    }

    mutable QCache<QString, Leyenda> leyendas;
};

// The style this module installed, while the application keeps it.
QPointer<QStyle> g_estilo;

} // namespace

bool instalar_estilo()
{
    if (g_estilo && QApplication::style() == g_estilo)
        return false;
    auto *estilo = new EstiloVurez;
    QApplication::setStyle(estilo);
    g_estilo = estilo;
    return true;
}

QFont fuente_arial(int tamano, bool negrita)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(tamano);
    f.setBold(negrita);
    return f;
}

void poner_color_texto(QWidget *w, const QString &color)
{
    QPalette paleta = w->palette();
    paleta.setColor(QPalette::WindowText, QColor(color));
    w->setPalette(paleta);
}

void poner_fondo(QWidget *w, const QColor &fondo)
{
    QPalette paleta = w->palette();
    paleta.setColor(QPalette::Window, fondo);
    w->setPalette(paleta);
    w->setAutoFillBackground(true);
}

QLabel *crear_etiqueta(const QString &texto, const QString &color)
{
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
    boton->setAutoDefault(false);
    boton->setCursor(Qt::PointingHandCursor);
    boton->setContentsMargins(0, margen_arriba, 0, margen_abajo);
    // Hover and pressed shades come from the style; a disabled button is
    // grey on dark grey whatever its colours.
    QPalette paleta;
    paleta.setColor(QPalette::Button, QColor(fondo));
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
    partido.reserve(texto.size() + texto.size() / 8);
    int run = 0;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        partido += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        if (c.isHighSurrogate())
            continue;
        ++run;
        if (run >= kLargoRun || (c == u'/' && run >= kLargoRun / 2)) {
            partido += kCorte;
            run = 0;
        }
    }
    return Qt::convertFromPlainText(partido, Qt::WhiteSpaceNormal);
}
