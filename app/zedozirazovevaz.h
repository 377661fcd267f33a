#pragma once

#include "engine/entrada.h"
#include "engine/motor.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>
#include <functional>
#include <optional>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The main window. It holds the whole state of the application (the current
// search, the two list counters, the widgets) and all of its operations:
// start-up and layout live in app/, the search and result rows in search/,
// the destination chooser and the download in download/.
class ZedozIrazoVevaz : public QMainWindow
{
    Q_OBJECT

public:
    // Asks the user for a folder; returns its path, or empty on cancel.
    using ElegirCarpeta = std::function<QString(QWidget *parent)>;

    explicit ZedozIrazoVevaz(FabricaMotor fabrica = fabrica_ytdlp(), QWidget *parent = nullptr);
    ~ZedozIrazoVevaz() override;

    // Search (search/busqueda.cpp).
    void nueva_busqueda();
    void cargar_lote(const QString &tipo);

    // Result rows (search/fila.cpp).
    void crear_fila(const EntradaResultado &vid, QScrollArea *frame, bool es_oficial);

    // Saving (download/).
    void abrir_selector(const QString &url, const std::optional<QString> &tit);
    void descargar(const QString &url, const std::optional<QString> &tit, const QString &folder);

    // The status line: always a text and its colour together.
    void poner_estado(const QString &texto, const QString &color);

    // Read access for the layers above and for tests.
    const QString &busqueda() const { return busqueda_actual; }
    int cantidad_oficial() const { return cant_oficial; }
    int cantidad_no_oficial() const { return cant_no_oficial; }
    const QString &enlace_soporte() const { return discord_link; }
    QScrollArea *lista(const QString &tipo) const;

    // Replaces the system's folder dialog (tests).
    void usar_selector_de_carpeta(ElegirCarpeta elegir) { elegir_carpeta = std::move(elegir); }

signals:
    // The user closed the window; the application ends with it.
    void cerrada();

protected:
    void closeEvent(QCloseEvent *evento) override;

private:
    // The end of a list, below its rows: the load-more and web buttons while
    // the list pages, the notice and the see-all button once the official
    // list has run out. Made once with the list and only ever shown or
    // hidden, so nothing a screen reader may be reading goes away under it.
    struct Cola {
        QPushButton *mas = nullptr;
        QPushButton *ir_web = nullptr;
        QLabel *aviso = nullptr;
        QPushButton *ver_todo = nullptr;
        QUrl web; // the site's search page its web buttons open
    };
    enum class EstadoCola { oculta, paginando, agotada };

    void construir();
    void construir_cola(const QString &tipo);
    Cola &cola(const QString &tipo);
    void mostrar_cola(const QString &tipo, EstadoCola estado);
    static QVBoxLayout *pila(QScrollArea *frame);
    void insertar_fila(QScrollArea *frame, QWidget *fila);
    void quitar_filas(QScrollArea *frame);
    void aplicar_lote(const QString &tipo, int generacion_lote, const QString &q_yt,
                      const std::optional<QVector<EntradaResultado>> &finales);

    // Background bodies: they receive everything they need by value and never
    // touch the window; effects come back through publicar_en_ui.
    static void hilo_busqueda(QPointer<ZedozIrazoVevaz> ventana, FabricaMotor fabrica,
                              QString tipo, QString busqueda, int offset, int generacion_lote);
    static void hilo_descarga(QPointer<ZedozIrazoVevaz> ventana, FabricaMotor fabrica,
                              QString url, std::optional<QString> tit, QString folder);

    QString busqueda_actual;
    int cant_oficial = 0;
    int cant_no_oficial = 0;
    QString discord_link;
    // Counts new searches; a batch of an older search is dropped on arrival.
    int generacion = 0;

    QLineEdit *entry = nullptr;
    QLabel *status = nullptr;
    QScrollArea *scroll_oficial = nullptr;
    QScrollArea *scroll_no_oficial = nullptr;
    Cola cola_oficial;
    Cola cola_no_oficial;

    FabricaMotor fabrica_motor;
    ElegirCarpeta elegir_carpeta;
};
