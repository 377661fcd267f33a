#pragma once

// The main window as a user sees it and works it (its page), the parts of
// its lists, and waiting for the engine's work.

#include "ventana/zedozirazovevaz.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QScrollArea;
class QWidget;

// Runs the event loop until `ventana` has no engine operation left (every
// search run and download over, a download's file in place) and their
// effects are in, or `ms` have passed. True when all is done.
bool esperar_trabajo(QObject *ventana, int ms = 30000);

// What a list shows, in order: its rows and whatever of its trailer is not
// hidden.
QList<QWidget *> hijos(QScrollArea *lista);
QList<QWidget *> filas(QScrollArea *lista);

// A list child as a line: "fila: <label>" for rows, the caption or text
// for the rest.
QString describir(QWidget *w);
QStringList contenido(QScrollArea *lista);

// The shown child of a list with this object name, or null.
QPushButton *boton_en(QScrollArea *lista, const QString &nombre);

// The text colour a widget is drawn in: its palette's, once polished.
QColor color_de(QWidget *w);

// What a person reads in a tooltip: its rich text as plain text, line
// breaks kept, without the zero-width spaces that only say where a long
// line may wrap. Plain text stays as it is.
QString texto_leido(const QString &ayuda);

// A row's buttons.
QPushButton *boton_guardar(QWidget *fila);
QPushButton *boton_enlace(QWidget *fila);

// The main window as a user sees it and works it: the entry and the search
// button, the status line, both lists with their rows and trailers, and the
// destination choosers. It keeps nothing but the window, and finds each part
// again when asked, so it stays right across searches.
class PaginaVentana
{
public:
    explicit PaginaVentana(ZedozIrazoVevaz *ventana = nullptr) : v(ventana) {}

    ZedozIrazoVevaz *ventana() const { return v; }

    QLineEdit *entry() const;
    QPushButton *boton_buscar() const;
    // Types `texto` into the entry and clicks the search button; the search
    // is under way on return.
    void buscar(const QString &texto) const;

    // The status line: its text, the colour it is drawn in, its tooltip (as
    // set, and as the words a person reads in it) and the reason a screen
    // reader hears with it.
    QLabel *linea_estado() const;
    QString estado() const;
    QColor color_estado() const;
    QString ayuda_estado() const;
    QString ayuda_estado_leida() const { return texto_leido(ayuda_estado()); }
    QString motivo_estado() const;

    // The upper list (`oficial`) or the lower one.
    QScrollArea *lista(bool oficial) const;
    QList<QWidget *> filas(bool oficial) const { return ::filas(lista(oficial)); }
    QStringList contenido(bool oficial) const { return ::contenido(lista(oficial)); }
    // How many rows the window says the list shows.
    int contador(bool oficial) const;
    // The shown child of a list with this object name (a trailer's button).
    QPushButton *boton(bool oficial, const QString &nombre) const
    {
        return boton_en(lista(oficial), nombre);
    }
    // Presses the list's load-more button; false when it shows none.
    bool cargar_mas(bool oficial) const;

    // The destination choosers still open (those closed are deleted first).
    QList<QWidget *> selectores() const;

private:
    ZedozIrazoVevaz *v;
};
