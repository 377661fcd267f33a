#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"

#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The folder the desktop names for downloads (on a Spanish desktop usually
// ~/Descargas), or home/Downloads where none is named. It is neither tested
// nor created here.
QString carpeta_descargas()
{
    const QString nombrada = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!nombrada.isEmpty())
        return nombrada;
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
}

} // namespace

void ZedozIrazoVevaz::abrir_selector(const QString &url, const std::optional<QString> &tit,
                                     QPushButton *boton)
{
    const QPointer<QPushButton> fila(boton);
    // A window of its own, owned by the main window and kept above the rest;
    // not modal, so every save press may open one more.
    auto *selector = new QWidget(this, Qt::Window | Qt::WindowStaysOnTopHint);
    selector->setObjectName(QStringLiteral("selector"));
    selector->setAttribute(Qt::WA_DeleteOnClose);
    selector->setWindowTitle(QStringLiteral("Rizuv Oriziz"));
    selector->resize(420, 220);

    const QString r_c = carpeta_descargas();

    auto *columna = new QVBoxLayout(selector);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    auto *pregunta = crear_etiqueta(QStringLiteral("¿Dónde quieres guardar tu música?"));
    pregunta->setObjectName(QStringLiteral("pregunta"));
    pregunta->setFont(fuente_arial(13));
    apilar(columna, pregunta, 20, 20);

    auto *descargas = crear_boton(QStringLiteral("📥 CARPETA DESCARGAS (C:)"),
                                  QStringLiteral("#2ECC71"), QStringLiteral("black"));
    descargas->setObjectName(QStringLiteral("boton_descargas"));
    descargas->setFixedSize(300, 45);
    descargas->setFont(fuente_arial(12, true));
    descargas->setAccessibleName(QStringLiteral("Guardar en la carpeta Descargas"));
    apilar(columna, descargas, 5, 5);

    auto *otra_ruta = crear_boton(QStringLiteral("📂 ELEGIR OTRA RUTA"), QStringLiteral("#444"));
    otra_ruta->setObjectName(QStringLiteral("boton_otra_ruta"));
    otra_ruta->setFixedSize(300, 45);
    // A speech user says what the button reads: the name holds its words.
    otra_ruta->setAccessibleName(QStringLiteral("Elegir otra ruta para guardar"));
    apilar(columna, otra_ruta, 5, 5);

    columna->addStretch(1);

    // Escape closes it as its frame does: nothing starts.
    auto *escape = new QShortcut(QKeySequence::Cancel, selector);
    connect(escape, &QShortcut::activated, selector, &QWidget::close);

    connect(descargas, &QPushButton::clicked, selector, [this, selector, url, tit, r_c, fila] {
        descargar(url, tit, r_c, fila);
        selector->close();
    });

    connect(otra_ruta, &QPushButton::clicked, selector, [this, selector, url, tit, fila] {
        // The folder dialog runs an event loop of its own: the chooser, or the
        // whole window, may be gone by the time it returns.
        const QPointer<ZedozIrazoVevaz> ventana(this);
        const QPointer<QWidget> este(selector);
        const ElegirCarpeta elegir = elegir_carpeta;
        const QString folder = elegir ? elegir(selector) : QString();
        if (!ventana)
            return;
        if (!folder.isEmpty())
            descargar(url, tit, folder, fila);
        if (este)
            este->close();
    });

    selector->show();
}
