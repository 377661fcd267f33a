#include "ventana/zedozirazovevaz.h"

#include "ventana/estilo.h"
#include "ventana/navegador.h"
#include "motor/movimiento.h"
#include "motor/temporales.h"
#include "reglas/reglas_descarga.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QtConcurrent>

// One save in flight. Its engine operation is a child of the window and
// lives until the MP3 is in place; its files in the working directory all
// go by its temporary base name, which no other save shares.
struct ZedozIrazoVevaz::Guardado {
    OperacionDescarga *operacion = nullptr;
    QString base;
    QPointer<QPushButton> boton; // the row's save button, while the row is there
    ProgresoDescarga progreso;
    bool moviendo = false;       // the MP3 is made and on its way into place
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

    const QString nom = nombre_archivo(tit);
    auto g = std::make_shared<Guardado>();
    g->base = reservar_temporal(QDateTime::currentSecsSinceEpoch(), folder, carpeta_temporal_alterna());
    g->boton = boton;
    g->operacion = motor->descargar(url, g->base, this);
    guardados.append(g);
    preparar_menu(boton);
    mostrar_progreso_de(boton);

    const std::weak_ptr<Guardado> debil(g);
    connect(g->operacion, &OperacionDescarga::progreso, this, [this, debil](const ProgresoDescarga &p) {
        if (const GuardadoPtr g = debil.lock()) {
            g->progreso = p;
            mostrar_progreso_de(g->boton);
        }
    });
    connect(g->operacion, &OperacionDescarga::terminada, this,
            [this, debil, folder, nom](bool bien, const QString &motivo) {
                const GuardadoPtr g = debil.lock();
                if (!g)
                    return;
                if (!bien) {
                    // Nothing of a failed save stays behind.
                    g->operacion->deleteLater();
                    g->operacion = nullptr;
                    acabar_guardado(g, QString());
                    poner_error(motivo);
                    return;
                }
                // The converted file goes under the first free name of the
                // series; the move may copy a large file to another disk, so
                // it runs on the thread pool. It cannot be called back: the
                // save is no longer offered for cancelling.
                g->moviendo = true;
                mostrar_progreso_de(g->boton);
                // What the engine left beside the MP3 (the thumbnail, its
                // cover) goes now: a window closed during the move leaves
                // nothing of the save behind.
                quitar_temporales(g->base, g->base + QStringLiteral(".mp3"));
                struct Movido {
                    std::optional<QString> ruta;
                    int error = 0;
                };
                // A watcher of the window's, not a continuation with the
                // window as its context: the window may close before the
                // move ends, and Qt asserts on a continuation whose context
                // is gone. The watcher goes with the window and calls
                // nothing.
                auto *movimiento = new QFutureWatcher<Movido>(this);
                connect(movimiento, &QFutureWatcherBase::finished, this,
                        [this, movimiento, g, folder, nota = motivo] {
                    const Movido m = movimiento->result();
                    movimiento->deleteLater();
                    // The save is over only now that its file is in place.
                    g->operacion->deleteLater();
                    g->operacion = nullptr;
                    const QString mp3 = g->base + QStringLiteral(".mp3");
                    // A move that failed keeps the MP3: the user's music, made
                    // already, and the reason says where it is.
                    acabar_guardado(g, m.ruta ? QString() : mp3);
                    if (m.ruta) {
                        poner_estado(Estado::guardado, QFileInfo(*m.ruta).fileName());
                        // Saved without its cover or tags: the tooltip says so.
                        if (!nota.isEmpty()) {
                            status->setToolTip(texto_de_ayuda(nota));
                            status->setAccessibleDescription(nota);
                        }
                    } else
                        poner_error(motivo_de_movimiento(m.error, folder) + u'\n'
                                    + QStringLiteral("El MP3 quedó en ")
                                    + QFileInfo(mp3).absoluteFilePath());
                });
                movimiento->setFuture(QtConcurrent::run([origen = g->base + QStringLiteral(".mp3"), folder, nom] {
                    Movido m;
                    m.ruta = mover_sin_reemplazar(origen, folder, nom, &m.error);
                    return m;
                }));
            });
    g->operacion->empezar();
}

int ZedozIrazoVevaz::descargas_en_curso(QPushButton *boton) const
{
    return int(de_la_fila(boton, true).size());
}

QList<ZedozIrazoVevaz::GuardadoPtr> ZedozIrazoVevaz::de_la_fila(QPushButton *boton,
                                                               bool solo_cancelables) const
{
    QList<GuardadoPtr> r;
    for (const GuardadoPtr &g : guardados) {
        if (boton && g->boton == boton && !(solo_cancelables && g->moviendo))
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
    const QList<GuardadoPtr> suyos = de_la_fila(boton, true);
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
        const std::weak_ptr<Guardado> debil(suyos.at(i));
        connect(accion, &QAction::triggered, this, [this, debil] {
            if (const GuardadoPtr g = debil.lock())
                cancelar(g);
        });
    }
    menu->popup(boton->mapToGlobal(donde));
}

void ZedozIrazoVevaz::mostrar_progreso_de(QPushButton *boton)
{
    if (!boton)
        return;
    const QList<GuardadoPtr> suyos = de_la_fila(boton, false);
    if (suyos.isEmpty()) {
        quitar_progreso(boton);
        return;
    }
    // The latest save of the row shows.
    mostrar_progreso(boton, suyos.last()->progreso, int(de_la_fila(boton, true).size()));
}

void ZedozIrazoVevaz::cancelar(const GuardadoPtr &g)
{
    if (g->moviendo || !guardados.contains(g))
        return;
    // Deleting the operation ends the engine's process group and waits for
    // it, and for a tagging step under way: nothing writes any more once its
    // files go.
    delete g->operacion;
    g->operacion = nullptr;
    acabar_guardado(g, QString());
    poner_estado(Estado::cancelada);
}

void ZedozIrazoVevaz::acabar_guardado(const GuardadoPtr &g, const QString &conservar)
{
    guardados.removeOne(g);
    quitar_temporales(g->base, conservar);
    liberar_temporal(g->base);
    mostrar_progreso_de(g->boton);
}

void ZedozIrazoVevaz::abandonar_descargas()
{
    // A save whose MP3 is being moved finishes the move on its own, and its
    // name may go back now: the MP3 on its way keeps it from any other save
    // until it is gone. Every other save ends with its engine, and its files
    // go.
    const QList<GuardadoPtr> todos = std::exchange(guardados, {});
    for (const GuardadoPtr &g : todos) {
        if (g->moviendo) {
            liberar_temporal(g->base);
            continue;
        }
        delete g->operacion;
        g->operacion = nullptr;
        quitar_temporales(g->base);
        liberar_temporal(g->base);
    }
}
