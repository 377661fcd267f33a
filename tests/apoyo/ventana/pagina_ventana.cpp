/*
 * Drives the window through its widgets, found by object name on each call, so no widget pointer
 * outlives a search. hijos is the base of list reading: filas, contenido and boton_en work on what
 * it returns, so hidden widgets stay out of all three. A test typically calls buscar, then
 * esperar_trabajo, and then reads the lists and the status line.
 */
#include "pagina_ventana.h"

#include "motor/motor.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTest>
#include <QThread>

bool esperar_trabajo(QObject *ventana, int ms)
{
    const QDeadlineTimer plazo(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // An object given to deleteLater stays a child of the window until this event is
        // delivered, which processEvents alone may not do; a finished operation could then still
        // be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (ventana->findChildren<OperacionBusqueda *>().isEmpty()
            && ventana->findChildren<OperacionDescarga *>().isEmpty()) {
            // One more round delivers what the last one queued, so its effects are in before the
            // caller looks.
            QCoreApplication::processEvents();
            return true;
        }
        // Checked after the search for operations, so even with ms at 0 one full round runs and
        // can return true.
        if (plazo.hasExpired())
            return false;
        QThread::msleep(1);
    }
}

QList<QWidget *> hijos(QScrollArea *lista)
{
    QList<QWidget *> r;
    QLayout *pila = lista->widget()->layout();
    for (int i = 0; i < pila->count(); ++i) {
        QWidget *w = pila->itemAt(i)->widget();
        // Layout items such as spacers have no widget. isHidden, unlike isVisible, does not depend
        // on the window itself being shown.
        if (w && !w->isHidden())
            r << w;
    }
    return r;
}

QList<QWidget *> filas(QScrollArea *lista)
{
    QList<QWidget *> r;
    for (QWidget *w : hijos(lista)) {
        if (w->objectName() == QLatin1StringView("fila"))
            r << w;
    }
    return r;
}

// A row without its label gives "fila: ?", and a widget that is neither button nor label, named
// "x", gives "<x>".
QString describir(QWidget *w)
{
    if (w->objectName() == QLatin1StringView("fila")) {
        auto *etiqueta = w->findChild<QLabel *>(QStringLiteral("etiqueta_fila"));
        return QStringLiteral("fila: ") + (etiqueta ? etiqueta->text() : QStringLiteral("?"));
    }
    if (auto *boton = qobject_cast<QAbstractButton *>(w))
        return boton->text();
    if (auto *etiqueta = qobject_cast<QLabel *>(w))
        return etiqueta->text();
    return QStringLiteral("<%1>").arg(w->objectName());
}

QStringList contenido(QScrollArea *lista)
{
    QStringList l;
    for (QWidget *w : hijos(lista))
        l << describir(w);
    return l;
}

QPushButton *boton_en(QScrollArea *lista, const QString &nombre)
{
    for (QWidget *w : hijos(lista)) {
        if (w->objectName() == nombre)
            return qobject_cast<QPushButton *>(w);
    }
    return nullptr;
}

QColor color_de(QWidget *w)
{
    // A style sheet's colours may reach the palette only on polishing, which can otherwise wait
    // until the widget is first shown.
    w->ensurePolished();
    return w->palette().color(w->foregroundRole());
}

QPushButton *boton_guardar(QWidget *fila)
{
    return fila->findChild<QPushButton *>(QStringLiteral("boton_guardar"));
}

QPushButton *boton_enlace(QWidget *fila)
{
    return fila->findChild<QPushButton *>(QStringLiteral("boton_enlace"));
}

QLineEdit *PaginaVentana::entry() const
{
    return v->findChild<QLineEdit *>(QStringLiteral("entry"));
}

QPushButton *PaginaVentana::boton_buscar() const
{
    return v->findChild<QPushButton *>(QStringLiteral("boton_buscar"));
}

void PaginaVentana::buscar(const QString &texto) const
{
    entry()->setText(texto);
    QTest::mouseClick(boton_buscar(), Qt::LeftButton);
}

QLabel *PaginaVentana::linea_estado() const
{
    return v->findChild<QLabel *>(QStringLiteral("status"));
}

QString PaginaVentana::estado() const
{
    return linea_estado()->text();
}

QColor PaginaVentana::color_estado() const
{
    return color_de(linea_estado());
}

QString texto_leido(const QString &ayuda)
{
    QString texto = ayuda;
    if (Qt::mightBeRichText(ayuda)) {
        QTextDocument documento;
        documento.setHtml(ayuda);
        texto = documento.toPlainText();
    }
    return texto.remove(QChar(0x200B));
}

QString PaginaVentana::ayuda_estado() const
{
    return linea_estado()->toolTip();
}

QString PaginaVentana::motivo_estado() const
{
    return linea_estado()->accessibleDescription();
}

QScrollArea *PaginaVentana::lista(bool oficial) const
{
    return v->lista(oficial ? TipoLista::oficial : TipoLista::no_oficial);
}

int PaginaVentana::contador(bool oficial) const
{
    return oficial ? v->cant_oficial() : v->cant_no_oficial();
}

bool PaginaVentana::cargar_mas(bool oficial) const
{
    QPushButton *mas = boton(oficial, QStringLiteral("boton_cargar_mas"));
    if (mas)
        mas->click();
    // True means a button was found: click() does nothing on a disabled one, and the result is the
    // same.
    return mas;
}

QList<QWidget *> PaginaVentana::selectores() const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return v->findChildren<QWidget *>(QStringLiteral("selector"), Qt::FindDirectChildrenOnly);
}
