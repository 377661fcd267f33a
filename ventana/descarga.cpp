#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"
#include "ventana/navegador.h"
#include "motor/guardado.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

// One save in flight, as the window shows it. Its engine operation is a
// child of the window and lives until the MP3 is in place or the save is
// over: deleting it cancels the save.
struct ZedozIrazoVevaz::EnCurso {
    Guardado *guardado = nullptr;
    QPointer<QPushButton> boton; // the row's save button, while the row is there
    ProgresoDescarga progreso;   // the download's, as last reported
};

namespace {

// Set on a save button once it has its menu of running saves.
constexpr char kConMenu[] = "vurez_menu_descargas";

QString texto_de_progreso(const ProgresoDescarga &p)
{
    if (p.etapa == ProgresoDescarga::Etapa::convirtiendo)
        return QStringLiteral("Convirtiendo a MP3...");
    return p.fraccion < 0 ? QStringLiteral("Descargando...")
                          : QStringLiteral("Descargando %1 %").arg(int(p.fraccion * 100));
}

// The row's save button while its download runs: a fill behind the caption
// (the style draws it from the property; a negative value, an unknown total)
// and the stage in words; for a screen reader also that the download can be
// cancelled, and how, while it can.
void mostrar_progreso(QPushButton *boton, const ProgresoDescarga &p, int cancelables)
{
    const bool convirtiendo = p.etapa == ProgresoDescarga::Etapa::convirtiendo;
    const QString texto = texto_de_progreso(p);
    boton->setProperty(kPropiedadProgreso, convirtiendo ? 1.0 : p.fraccion);
    boton->setToolTip(texto);
    QString descripcion = texto;
    if (cancelables > 0) {
        descripcion += texto.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ");
        descripcion += cancelables == 1
                ? QStringLiteral("Hay una descarga en curso: para cancelarla, abre el menú "
                                 "contextual del botón (tecla Menú o Mayús+F10).")
                : QStringLiteral("Hay %1 descargas en curso: para cancelar una, abre el menú "
                                 "contextual del botón (tecla Menú o Mayús+F10).")
                          .arg(cancelables);
    }
    boton->setAccessibleDescription(descripcion);
    boton->update();
}

void quitar_progreso(QPushButton *boton)
{
    boton->setProperty(kPropiedadProgreso, QVariant());
    boton->setToolTip(QString());
    boton->setAccessibleDescription(QString());
    boton->update();
}

} // namespace

void ZedozIrazoVevaz::descargar(const QString &url, const std::optional<QString> &tit,
                                const QString &folder, QPushButton *boton)
{
    // A cancelled folder choice starts nothing.
    if (folder.isEmpty())
        return;
    poner_estado(Estado::descargando);
    // Only a web address ever reaches the engine.
    if (!es_direccion_web(url)) {
        poner_error(QStringLiteral("La dirección del vídeo no es una dirección web."));
        return;
    }
    // While a first install of the engine runs, the save waits for it.
    if (aplazar([this, url, tit, folder, fila = QPointer<QPushButton>(boton)] {
            descargar(url, tit, folder, fila);
        }))
        return;

    auto g = std::make_shared<EnCurso>();
    g->guardado = new Guardado(motor, url, tit, folder, this);
    g->boton = boton;
    guardados.append(g);
    preparar_menu(boton);
    mostrar_progreso_de(boton);

    const std::weak_ptr<EnCurso> debil(g);
    connect(g->guardado, &Guardado::progreso, this, [this, debil](const ProgresoDescarga &p) {
        const EnCursoPtr g = debil.lock();
        if (!g)
            return;
        // Once moving, the button keeps the download's last report; the
        // save is no longer offered for cancelling.
        if (p.etapa != ProgresoDescarga::Etapa::moviendo)
            g->progreso = p;
        mostrar_progreso_de(g->boton);
    });
    connect(g->guardado, &Guardado::terminado, this,
            [this, debil](const Resultado<QString> &fin, const QString &nota) {
                const EnCursoPtr g = debil.lock();
                if (!g)
                    return;
                g->guardado->deleteLater();
                g->guardado = nullptr;
                acabar_guardado(g);
                if (!fin) {
                    poner_error(fin.motivo());
                    return;
                }
                poner_estado(Estado::guardado, QFileInfo(*fin).fileName());
                // Saved without its cover or tags: the tooltip says so.
                if (!nota.isEmpty()) {
                    status->setToolTip(texto_de_ayuda(nota));
                    status->setAccessibleDescription(nota);
                }
            });
    g->guardado->empezar();
}

int ZedozIrazoVevaz::descargas_en_curso(QPushButton *boton) const
{
    return int(de_la_fila(boton, true).size());
}

QList<ZedozIrazoVevaz::EnCursoPtr> ZedozIrazoVevaz::de_la_fila(QPushButton *boton,
                                                               bool solo_cancelables) const
{
    QList<EnCursoPtr> r;
    for (const EnCursoPtr &g : guardados) {
        if (boton && g->boton == boton && !(solo_cancelables && !g->guardado->cancelable()))
            r << g;
    }
    return r;
}

// A save button gets its menu with its first save: a right click, the Menu
// key or Shift+F10 open it while the button has the focus.
void ZedozIrazoVevaz::preparar_menu(QPushButton *boton)
{
    if (!boton || boton->property(kConMenu).toBool())
        return;
    boton->setProperty(kConMenu, true);
    boton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(boton, &QWidget::customContextMenuRequested, this,
            [this, boton](const QPoint &donde) { mostrar_menu_descargas(boton, donde); });
    // Only some platforms turn the Menu key into a context menu request, and
    // none Shift+F10.
    for (const QKeySequence &tecla : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto *atajo = new QShortcut(tecla, boton);
        atajo->setContext(Qt::WidgetShortcut);
        connect(atajo, &QShortcut::activated, this,
                [this, boton] { mostrar_menu_descargas(boton, boton->rect().center()); });
    }
}

void ZedozIrazoVevaz::mostrar_menu_descargas(QPushButton *boton, const QPoint &donde)
{
    const QList<EnCursoPtr> suyos = de_la_fila(boton, true);
    if (suyos.isEmpty())
        return;
    // One menu at a time: the Menu key may come both as a request and as a key.
    for (QMenu *abierto : boton->findChildren<QMenu *>(QStringLiteral("menu_descargas"),
                                                       Qt::FindDirectChildrenOnly)) {
        if (abierto->isVisible())
            return;
    }
    auto *menu = new QMenu(boton);
    menu->setObjectName(QStringLiteral("menu_descargas"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (qsizetype i = 0; i < suyos.size(); ++i) {
        QString texto = QStringLiteral("Cancelar la descarga");
        // Several from one row: the oldest first, each with where it stands.
        if (suyos.size() > 1)
            texto += QStringLiteral(" %1 de %2 (%3)")
                             .arg(i + 1)
                             .arg(suyos.size())
                             .arg(texto_de_progreso(suyos.at(i)->progreso));
        QAction *accion = menu->addAction(texto);
        const std::weak_ptr<EnCurso> debil(suyos.at(i));
        connect(accion, &QAction::triggered, this, [this, debil] {
            if (const EnCursoPtr g = debil.lock())
                cancelar(g);
        });
    }
    menu->popup(boton->mapToGlobal(donde));
}

void ZedozIrazoVevaz::mostrar_progreso_de(QPushButton *boton)
{
    if (!boton)
        return;
    const QList<EnCursoPtr> suyos = de_la_fila(boton, false);
    if (suyos.isEmpty()) {
        quitar_progreso(boton);
        return;
    }
    // The latest save of the row shows.
    mostrar_progreso(boton, suyos.last()->progreso, int(de_la_fila(boton, true).size()));
}

void ZedozIrazoVevaz::cancelar(const EnCursoPtr &g)
{
    if (!guardados.contains(g) || !g->guardado->cancelable())
        return;
    // Deleting the save ends its download and takes its files with it.
    delete g->guardado;
    g->guardado = nullptr;
    acabar_guardado(g);
    poner_estado(Estado::cancelada);
}

void ZedozIrazoVevaz::acabar_guardado(const EnCursoPtr &g)
{
    guardados.removeOne(g);
    mostrar_progreso_de(g->boton);
}

void ZedozIrazoVevaz::abandonar_descargas()
{
    // Every save ends with the window: a download and its files go, a move
    // under way finishes on its own.
    const QList<EnCursoPtr> todos = std::exchange(guardados, {});
    for (const EnCursoPtr &g : todos)
        delete g->guardado;
}
