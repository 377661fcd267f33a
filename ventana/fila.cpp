/*
 * Builds one result row, a label with a save button and a link button, and hands it to
 * insertar_fila, which puts it in the list above the trailer. The entry's address is worked out
 * once, decides whether the buttons are enabled, and is copied into their handlers. The row
 * therefore keeps no reference to the entry it was built from.
 */
#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"
#include "ventana/navegador.h"
#include "reglas/reglas_busqueda.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

void ZedozIrazoVevaz::crear_fila(const EntradaResultado &vid, QScrollArea *frame, bool es_oficial)
{
    auto *fila = new QFrame;
    fila->setObjectName(QStringLiteral("fila"));
    fila->setContentsMargins(0, 2, 0, 2);
    // Always its natural height: rows keep their size once the list scrolls,
    // and so does everything drawn in them.
    fila->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *h = new QHBoxLayout(fila);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    const QString url_v = direccion_fila(vid);
    // An entry without a usable web address still gets its row, but both buttons stay disabled, so
    // neither handler runs on a bad address.
    const bool utilizable = es_direccion_web(url_v);

    auto *etiqueta = crear_etiqueta(etiqueta_fila(vid, es_oficial));
    etiqueta->setObjectName(QStringLiteral("etiqueta_fila"));
    etiqueta->setFixedWidth(480);
    etiqueta->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    etiqueta->setToolTip(texto_de_ayuda(vid.uploader.value_or(QStringLiteral("Canal"))
                                        + QLatin1Char('\n') + vid.title.value_or(QStringLiteral("Video"))));
    h->addSpacing(5);
    h->addWidget(etiqueta);
    h->addSpacing(5);

    auto *guardar = crear_boton(QStringLiteral("💾 GUARDAR"), QStringLiteral("#2980B9"));
    guardar->setObjectName(QStringLiteral("boton_guardar"));
    guardar->setFixedWidth(110);
    guardar->setFont(fuente_arial(11, true));
    guardar->setEnabled(utilizable);
    // Names that say which entry a button acts on, for a screen reader.
    const QString nombre = vid.title.value_or(QStringLiteral("Video"));
    guardar->setAccessibleName(QStringLiteral("Guardar: ") + nombre);
    // The address and title are captured by value because vid is a reference that may be gone by
    // the time of the press.
    connect(guardar, &QPushButton::clicked, this,
            [this, url_v, title = vid.title, guardar] { abrir_selector(url_v, title, guardar); });
    h->addSpacing(2);
    h->addWidget(guardar);
    h->addSpacing(2);

    auto *enlace = crear_boton(QStringLiteral("🔗"), QStringLiteral("#444"));
    enlace->setObjectName(QStringLiteral("boton_enlace"));
    enlace->setFixedWidth(40);
    enlace->setEnabled(utilizable);
    enlace->setAccessibleName(QStringLiteral("Abrir en el navegador: ") + nombre);
    connect(enlace, &QPushButton::clicked, this, [url_v] { abrir_en_navegador(url_v); });
    h->addSpacing(2);
    h->addWidget(enlace);
    h->addSpacing(2);
    // The fixed parts take 648 pixels (490 for the label, 114 and 44 for the buttons); the stretch
    // takes the rest, keeping the columns aligned between rows.
    h->addStretch(1);

    insertar_fila(frame, fila);
}
