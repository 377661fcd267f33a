#pragma once

#include "ventana/mantenimiento.h"
#include "reglas/entrada.h"
#include "motor/motor.h"
#include "reglas/reglas_busqueda.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPoint;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The main window. It holds the whole state of the application (the current
// search, the two lists with their counters, the widgets) and all of its
// operations, a file of this folder a concern:
//   zedozirazovevaz.cpp  the layout, built once, and the window's close
//   estado.cpp           the status line
//   busqueda.cpp         a new search, and the engine's runs that feed the lists
//   listas.cpp           each list's rows, trailer and paging
//   fila.cpp             a result row
//   espera_motor.cpp     the engine looked after, and what waits for its first install
//   selector.cpp         the destination chooser
//   descarga.cpp         the saves in flight, on the rows' buttons
//
// A few short names (r_c, url_v, tit, nom, entry, status, frame, folder,
// query_dl) are kept as the app's first design named them, beside the
// whole Spanish words of everything else: the window's fields and
// operations, and their parts, are known by those names.
//
// Everything runs on the UI thread: the engine's searches and saves are
// asynchronous operations whose signals drive the window, which asks and
// shows and does no file-system work of its own. Operations belong to the
// window, so a window that goes takes its running work, and its late
// effects, with it.
class ZedozIrazoVevaz : public QMainWindow
{
    Q_OBJECT

public:
    // Asks the user for a folder; returns its path, or empty on cancel.
    using ElegirCarpeta = std::function<QString(QWidget *parent)>;

    explicit ZedozIrazoVevaz(std::shared_ptr<Motor> motor = motor_ytdlp(),
                             QWidget *parent = nullptr);
    ~ZedozIrazoVevaz() override;

    // Search (ventana/busqueda.cpp).
    void nueva_busqueda();
    void cargar_lote(TipoLista tipo);

    // Result rows (ventana/fila.cpp).
    void crear_fila(const EntradaResultado &vid, QScrollArea *frame, bool es_oficial);

    // Saving (ventana/selector.cpp, ventana/descarga.cpp). `boton`, when given, is the save button of the row
    // the entry came from: it shows the download's progress while the row
    // is there.
    void abrir_selector(const QString &url, const std::optional<QString> &tit,
                        QPushButton *boton = nullptr);
    void descargar(const QString &url, const std::optional<QString> &tit, const QString &folder,
                   QPushButton *boton = nullptr);
    // How many saves started from a row's save button its context menu can
    // cancel: those whose MP3 is not made yet (a made one only goes into
    // place).
    int descargas_en_curso(QPushButton *boton) const;

    // What the status line can say, each kind with its text and colour.
    enum class Estado {
        listo,              // "Listo.", gray
        buscando,           // "Buscando...", orange
        resultados_listos,  // "Resultados listos.", green
        descargando,        // "Descargando MP3...", orange
        guardado,           // "✅ Guardado en: " + the file name, green
        cancelada,          // "Descarga cancelada.", gray
        error,              // "❌ Error", red; poner_error says why
    };
    // The status line: always a text and its colour together. `detalle`
    // follows the text of the kinds that take one (the saved file's name).
    void poner_estado(Estado estado, const QString &detalle = QString());

    // Read access for the layers above and for tests: each list's scroll
    // area and how many rows its batches have shown.
    const QString &busqueda() const { return busqueda_actual; }
    QScrollArea *scroll_oficial() const { return lista_oficial.scroll; }
    QScrollArea *scroll_no_oficial() const { return lista_no_oficial.scroll; }
    int cant_oficial() const { return lista_oficial.cant; }
    int cant_no_oficial() const { return lista_no_oficial.cant; }
    QScrollArea *lista(TipoLista tipo) const;
    const QString &enlace_soporte() const { return discord_link; }

    // Looks after the engine with these options (ventana/mantenimiento.h) from
    // now on: while the status line shows "Listo.", its tooltip names the
    // engine; searches and saves wait for a first install.
    void cuidar_motor(MantenimientoMotor::Opciones opciones);

    // Replaces the system's folder dialog (tests).
    void usar_selector_de_carpeta(ElegirCarpeta elegir) { elegir_carpeta = std::move(elegir); }

signals:
    // The user closed the window; the application ends with it.
    void cerrada();

protected:
    void closeEvent(QCloseEvent *evento) override;

private:
    enum class EstadoPie { oculto, paginando, agotado };

    // One of the two result lists: its scroll area, how many rows its
    // batches have shown, its trailer, and the search run that feeds it. A
    // run goes on to its 40 entries, kept here; each batch takes its six
    // from them, at once when they are in, or when they come (a batch that
    // waits is `esperando`).
    struct Lista {
        QScrollArea *scroll = nullptr;
        int cant = 0;

        // The end of the list, below its rows: the load-more and web buttons
        // while the list pages, the notice and the see-all button once the
        // official list has run out. Made once with the list and only ever
        // shown or hidden, so nothing a screen reader may be reading goes
        // away under it.
        QPushButton *mas = nullptr;
        QPushButton *ir_web = nullptr;
        QLabel *aviso = nullptr;
        QPushButton *ver_todo = nullptr;
        QUrl web; // the site's search page its web buttons open

        QPointer<OperacionBusqueda> corrida;
        QString busqueda;                    // the search text of the run
        QVector<EntradaResultado> entradas;  // what the run has given so far
        bool terminada = false;              // the run has ended...
        bool fallida = false;                // ...and failed, for `motivo`
        QString motivo;
        bool esperando = false;
        int serie = 0; // counts the runs, so a run put off is not started late
    };

    void construir();
    void construir_pie(TipoLista tipo);
    Lista &datos(TipoLista tipo);
    const Lista &datos(TipoLista tipo) const;
    Lista &datos(QScrollArea *frame); // the list whose scroll area it is
    void mostrar_pie(TipoLista tipo, EstadoPie estado);
    static QVBoxLayout *pila(QScrollArea *frame);
    void insertar_fila(QScrollArea *frame, QWidget *fila);
    void quitar_filas(TipoLista tipo);
    void empezar_corrida(TipoLista tipo);
    void lanzar_corrida(TipoLista tipo);
    void intentar_lote(TipoLista tipo);
    void aplicar_lote(TipoLista tipo, const QVector<EntradaResultado> &finales);
    void poner_error(const QString &motivo);
    // While a first install of the engine runs, keeps `seguir` for when it
    // is over and says true; false, keeping nothing, otherwise.
    bool aplazar(std::function<void()> seguir);
    // The status line's tooltip and accessible description about the engine:
    // what it is, under "Listo."; that it is being prepared, while a search
    // or save waits for it.
    void nota_del_motor();
    // A failure's reason, with a word about the engine's age when it is old.
    QString con_aviso_del_motor(const QString &motivo) const;

    // Saving (ventana/descarga.cpp): each save in flight (an engine
    // operation, motor/guardado.h), oldest first.
    struct EnCurso;
    using EnCursoPtr = std::shared_ptr<EnCurso>;
    QList<EnCursoPtr> de_la_fila(QPushButton *boton, bool solo_cancelables) const;
    void preparar_menu(QPushButton *boton);
    void mostrar_menu_descargas(QPushButton *boton, const QPoint &donde);
    void mostrar_progreso_de(QPushButton *boton);
    void cancelar(const EnCursoPtr &g);
    void acabar_guardado(const EnCursoPtr &g);
    void abandonar_descargas();

    QString busqueda_actual;
    QString discord_link;

    QLineEdit *entry = nullptr;
    QLabel *status = nullptr;
    Lista lista_oficial;
    Lista lista_no_oficial;

    std::shared_ptr<Motor> motor;
    ElegirCarpeta elegir_carpeta;
    QList<EnCursoPtr> guardados;
    Estado estado_actual = Estado::listo; // what the status line says
    MantenimientoMotor *mantenimiento = nullptr;
    QVector<std::function<void()>> aplazadas;
};
