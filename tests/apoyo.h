#pragma once

// Helpers shared by the tests: files, the stand-ins' records, PATH and the
// working directory while a test runs, the window as a user sees it (its
// page), waiting for the engine's work, a browser and a message filter that
// stand in for the desktop, answers of 40 entries, and an X server of a
// test's own.

#include "app/zedozirazovevaz.h"
#include "engine/motor.h"
#include "search/reglas_busqueda.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// --- files -----------------------------------------------------------------

// The whole content of a file; empty when it cannot be read.
inline QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes `datos` as the whole content of a file.
inline bool escribir(const QString &ruta, const QByteArray &datos)
{
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(datos) == datos.size();
}

// Writes a program (a script) the owner may run.
inline bool escribir_programa(const QString &ruta, const QByteArray &texto)
{
    return escribir(ruta, texto)
            && QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The names in a folder, hidden ones included, sorted.
inline QStringList contenido(const QString &carpeta)
{
    return QDir(carpeta).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The runs a stand-in program recorded in `carpeta`, one file per run, in
// name order, each holding its arguments ended by NUL bytes (so blanks and
// line breaks inside an argument stay visible). A stand-in writes its record
// as a hidden file and renames it into place, so a record read here is whole
// even while the run has just started; hidden files are not read.
inline QList<QStringList> leer_argumentos(const QString &carpeta)
{
    QList<QStringList> r;
    const QDir dir(carpeta);
    for (const QString &nombre : dir.entryList(QDir::Files, QDir::Name)) {
        QByteArray datos = leer(dir.filePath(nombre));
        QStringList args;
        while (!datos.isEmpty()) {
            const qsizetype fin = datos.indexOf('\0');
            if (fin < 0) {
                args << QStringLiteral("<sin terminar>") + QString::fromUtf8(datos);
                break;
            }
            args << QString::fromUtf8(datos.left(fin));
            datos.remove(0, fin + 1);
        }
        r << args;
    }
    return r;
}

// --- PATH and the working directory ------------------------------------------

// While it lives, the programs in `programas`, when given, come first on PATH
// (with Path::solo, they are all there is: a missing yt-dlp), and `trabajo`,
// when given, is the working directory, where the engine writes its
// temporary files. Both are back as they were when it goes, however the test
// ended.
class GuardaEntorno
{
public:
    enum class Path { delante, solo };

    explicit GuardaEntorno(const QString &programas, const QString &trabajo = QString(),
                           Path path = Path::delante)
        : habia_path(qEnvironmentVariableIsSet("PATH")),
          path_antes(qgetenv("PATH")),
          directorio_antes(QDir::currentPath())
    {
        if (!programas.isEmpty())
            qputenv("PATH", path == Path::solo ? QFile::encodeName(programas)
                                               : QFile::encodeName(programas) + ':' + path_antes);
        en_trabajo = trabajo.isEmpty() || QDir::setCurrent(trabajo);
    }
    ~GuardaEntorno()
    {
        if (habia_path)
            qputenv("PATH", path_antes);
        else
            qunsetenv("PATH");
        QDir::setCurrent(directorio_antes);
    }
    GuardaEntorno(const GuardaEntorno &) = delete;
    GuardaEntorno &operator=(const GuardaEntorno &) = delete;

    // False when the working directory could not be changed.
    bool valido() const { return en_trabajo; }

private:
    const bool habia_path;
    const QByteArray path_antes;
    const QString directorio_antes;
    bool en_trabajo = false;
};

// --- the window ------------------------------------------------------------

// Runs the event loop until `ventana` has no engine operation left (every
// search run and download over, a download's file in place) and their
// effects are in, or `ms` have passed. True when all is done.
inline bool esperar_trabajo(QObject *ventana, int ms = 30000)
{
    const QDeadlineTimer plazo(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (ventana->findChildren<OperacionBusqueda *>().isEmpty()
            && ventana->findChildren<OperacionDescarga *>().isEmpty()) {
            QCoreApplication::processEvents();
            return true;
        }
        if (plazo.hasExpired())
            return false;
        QThread::msleep(1);
    }
}

// What a list shows, in order: its rows and whatever of its trailer is not
// hidden.
inline QList<QWidget *> hijos(QScrollArea *lista)
{
    QList<QWidget *> r;
    QLayout *pila = lista->widget()->layout();
    for (int i = 0; i < pila->count(); ++i) {
        QWidget *w = pila->itemAt(i)->widget();
        if (w && !w->isHidden())
            r << w;
    }
    return r;
}

inline QList<QWidget *> filas(QScrollArea *lista)
{
    QList<QWidget *> r;
    for (QWidget *w : hijos(lista)) {
        if (w->objectName() == QLatin1StringView("fila"))
            r << w;
    }
    return r;
}

// A list child as a line: "fila: <label>" for rows, the caption or text
// for the rest.
inline QString describir(QWidget *w)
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

inline QStringList contenido(QScrollArea *lista)
{
    QStringList l;
    for (QWidget *w : hijos(lista))
        l << describir(w);
    return l;
}

// The shown child of a list with this object name, or null.
inline QPushButton *boton_en(QScrollArea *lista, const QString &nombre)
{
    for (QWidget *w : hijos(lista)) {
        if (w->objectName() == nombre)
            return qobject_cast<QPushButton *>(w);
    }
    return nullptr;
}

// The text colour a widget is drawn in: its palette's, once polished.
inline QColor color_de(QWidget *w)
{
    w->ensurePolished();
    return w->palette().color(w->foregroundRole());
}

// A row's buttons.
inline QPushButton *boton_guardar(QWidget *fila)
{
    return fila->findChild<QPushButton *>(QStringLiteral("boton_guardar"));
}

inline QPushButton *boton_enlace(QWidget *fila)
{
    return fila->findChild<QPushButton *>(QStringLiteral("boton_enlace"));
}

// The main window as a user sees it and works it: the entry and the search
// button, the status line, both lists with their rows and trailers, and the
// destination choosers. It keeps nothing but the window, and finds each part
// again when asked, so it stays right across searches.
class PaginaVentana
{
public:
    explicit PaginaVentana(ZedozIrazoVevaz *ventana = nullptr) : v(ventana) {}

    ZedozIrazoVevaz *ventana() const { return v; }

    QLineEdit *entrada() const { return v->findChild<QLineEdit *>(QStringLiteral("entry")); }
    QPushButton *boton_buscar() const
    {
        return v->findChild<QPushButton *>(QStringLiteral("boton_buscar"));
    }
    // Types `texto` into the entry and clicks the search button; the search
    // is under way on return.
    void buscar(const QString &texto) const
    {
        entrada()->setText(texto);
        QTest::mouseClick(boton_buscar(), Qt::LeftButton);
    }

    // The status line: its text, the colour it is drawn in, its tooltip and
    // the reason a screen reader hears with it.
    QLabel *linea_estado() const { return v->findChild<QLabel *>(QStringLiteral("status")); }
    QString estado() const { return linea_estado()->text(); }
    QColor color_estado() const { return color_de(linea_estado()); }
    QString ayuda_estado() const { return linea_estado()->toolTip(); }
    QString motivo_estado() const { return linea_estado()->accessibleDescription(); }

    // The upper list (`oficial`) or the lower one.
    QScrollArea *lista(bool oficial) const
    {
        return v->lista(oficial ? TipoLista::oficial : TipoLista::no_oficial);
    }
    QList<QWidget *> filas(bool oficial) const { return ::filas(lista(oficial)); }
    QStringList contenido(bool oficial) const { return ::contenido(lista(oficial)); }
    // How many rows the window says the list shows.
    int contador(bool oficial) const
    {
        return oficial ? v->cantidad_oficial() : v->cantidad_no_oficial();
    }
    // The shown child of a list with this object name (a trailer's button).
    QPushButton *boton(bool oficial, const QString &nombre) const
    {
        return boton_en(lista(oficial), nombre);
    }
    // Presses the list's load-more button; false when it shows none.
    bool cargar_mas(bool oficial) const
    {
        QPushButton *mas = boton(oficial, QStringLiteral("boton_cargar_mas"));
        if (mas)
            mas->click();
        return mas;
    }

    // The destination choosers still open (those closed are deleted first).
    QList<QWidget *> selectores() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return v->findChildren<QWidget *>(QStringLiteral("selector"), Qt::FindDirectChildrenOnly);
    }

private:
    ZedozIrazoVevaz *v;
};

// --- the desktop -------------------------------------------------------------

// Stands in for the browser: while it lives, every address Qt would hand to
// the desktop, of any scheme a test may try, comes here and is kept.
class NavegadorFalso : public QObject
{
    Q_OBJECT

public:
    NavegadorFalso();
    ~NavegadorFalso() override;

    QList<QUrl> abiertas;

public slots:
    void abrir(const QUrl &url) { abiertas << url; }
};

// While it lives, the warning the offscreen platform gives for every window
// it shows is dropped; every other message goes where it went before.
class FiltroMensajes
{
public:
    FiltroMensajes() { previo() = qInstallMessageHandler(filtrar); }
    ~FiltroMensajes() { qInstallMessageHandler(previo()); }
    FiltroMensajes(const FiltroMensajes &) = delete;
    FiltroMensajes &operator=(const FiltroMensajes &) = delete;

private:
    static QtMessageHandler &previo()
    {
        static QtMessageHandler manejador = nullptr;
        return manejador;
    }
    static void filtrar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
    {
        if (texto.contains(QLatin1StringView("does not support propagateSizeHints")))
            return;
        if (previo())
            previo()(tipo, contexto, texto);
    }
};

// --- answers ---------------------------------------------------------------

inline EntradaResultado video(const QString &canal, bool verificado, const QString &titulo,
                              const QString &id)
{
    EntradaResultado e;
    e.uploader = canal;
    e.title = titulo;
    e.url = QStringLiteral("https://www.youtube.com/watch?v=") + id;
    e.channel_is_verified = verificado;
    return e;
}

// `n` entries of the verified channel `nombre`, titled "<nombre> <i>": each
// answer says which search it came from.
inline QVector<EntradaResultado> de_un_canal(const QString &nombre, int n = 40)
{
    QVector<EntradaResultado> r;
    for (int i = 0; i < n; ++i)
        r << video(nombre, true, nombre + QStringLiteral(" %1").arg(i), nombre + QString::number(i));
    return r;
}

// A search answer (a JSON document with "entries") as yt-dlp streams it:
// one entry per line.
inline QByteArray como_lineas(const QByteArray &documento)
{
    QByteArray r;
    const QJsonArray entries =
            QJsonDocument::fromJson(documento).object().value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &v : entries)
        r += QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact) + '\n';
    return r;
}

// --- an X server of one's own ------------------------------------------------

// Starts Xvfb on the first free display; it says which through a pipe once
// it takes connections, and goes when this process does. It never resets, so
// no connection is dropped when another client leaves. Safe before any
// thread starts (it forks). Returns the display name, or empty without one,
// and then what the server wrote to its standard error in `*errores`, when
// given; `*pid` gets its process.
QByteArray arrancar_xvfb(pid_t *pid, QByteArray *errores = nullptr);
void parar_xvfb(pid_t *pid);
