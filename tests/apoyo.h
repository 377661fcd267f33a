#pragma once

// Helpers shared by the tests: files, the stand-ins' records, the window's
// lists as a user sees them, waiting for the engine's work, answers of 40
// entries, and an X server of a test's own.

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
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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
// line breaks inside an argument stay visible).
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
// it takes connections, and goes when this process does. Safe before any
// thread starts (it forks). Returns the display name, or empty without one;
// `*pid` gets its process.
inline QByteArray arrancar_xvfb(pid_t *pid)
{
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        return {};
    const pid_t padre = ::getpid();
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != padre)
            ::_exit(127);
        const int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, STDIN_FILENO);
        ::dup2(nulo, STDOUT_FILENO);
        ::dup2(nulo, STDERR_FILENO);
        if (tubo[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(tubo[1], 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                 "1024x1024x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(tubo[1]);
    if (hijo < 0) {
        ::close(tubo[0]);
        return {};
    }
    QByteArray numero;
    for (;;) {
        pollfd p{tubo[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        char c;
        if (::read(tubo[0], &c, 1) != 1 || c == '\n')
            break;
        numero += c;
    }
    ::close(tubo[0]);
    bool es_numero = false;
    numero.toInt(&es_numero);
    if (!es_numero) {
        ::kill(hijo, SIGKILL);
        ::waitpid(hijo, nullptr, 0);
        return {};
    }
    *pid = hijo;
    return ':' + numero;
}

inline void parar_xvfb(pid_t *pid)
{
    if (*pid <= 0)
        return;
    ::kill(*pid, SIGTERM);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}
