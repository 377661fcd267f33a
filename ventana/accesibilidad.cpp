#include "ventana/accesibilidad.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class AreaDesplazable final : public QAccessibleWidget
{
public:
    explicit AreaDesplazable(QAbstractScrollArea *area)
        : QAccessibleWidget(area, QAccessible::Client)
    {
    }

    int childCount() const override { return hijos().size(); }

    QAccessibleInterface *child(int indice) const override
    {
        const QWidgetList h = hijos();
        if (indice < 0 || indice >= h.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(h.at(indice));
    }

    int indexOfChild(const QAccessibleInterface *hijo) const override
    {
        if (!hijo || !hijo->object())
            return -1;
        return hijos().indexOf(qobject_cast<QWidget *>(hijo->object()));
    }

private:
    // As Qt lists them: the viewport, then each scroll bar's container and
    // the corner widget while they show.
    QWidgetList hijos() const
    {
        QWidgetList h;
        auto *area = qobject_cast<QAbstractScrollArea *>(object());
        if (!area)
            return h;
        if (QWidget *vista = area->viewport())
            h << vista;
        for (QScrollBar *barra : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
            if (barra && barra->isVisible() && barra->parentWidget())
                h << barra->parentWidget();
        }
        if (QWidget *esquina = area->cornerWidget(); esquina && esquina->isVisible())
            h << esquina;
        return h;
    }
};

QAccessibleInterface *fabrica(const QString &clase, QObject *objeto)
{
    if (clase == QLatin1StringView("QScrollArea")) {
        if (auto *area = qobject_cast<QScrollArea *>(objeto))
            return new AreaDesplazable(area);
    }
    return nullptr;
}

} // namespace

void instalar_accesibilidad()
{
    // Installing twice changes nothing; the last factory installed is asked
    // first, so this one comes before Qt's own.
    QAccessible::installFactory(fabrica);
}
