// Closing the application with work in flight: a search batch and a download
// whose yt-dlp (a stand-in, first on PATH) and its ffmpeg child are still
// running. Closing the main window must end the process at once, take every
// program it started along, and leave none of the download's files behind.
//
// Two ways in:
//  - the application binary itself on its own Xvfb, driven with xdotool like
//    a user would (type, search, save, Downloads folder, load more), then
//    closed the way a window manager closes a window: a WM_DELETE_WINDOW
//    message (without libxcb's header at build time, SIGTERM instead, which
//    the application turns into the same close);
//  - without a display, this program started again as the application (the
//    same start-up functions, the same window, offscreen), which drives its
//    own window and closes it when told to on standard input, or on SIGTERM.
//
// The stand-ins and everything they start carry a mark in their
// environment, so what is left of them can be found (sistema.h). They sleep
// far longer than any wait of this test, so a close that waited for them
// would not end in time: the test waits for each thing it checks, never for
// a set time, and how fast closing is belongs to a benchmark (bench_ventana).
// The application's standard error is kept, and every wait that fails says
// what it waited for, whether the application still runs, and what it said.

#include "apoyo_ventana.h"
#include "motor/proceso.h"
#include "app/arranque.h"
#include "ventana/zedozirazovevaz.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#if __has_include(<xcb/xcb.h>)
#include <dlfcn.h>
#include <xcb/xcb.h>
#define VUREZ_CON_XCB 1
#endif

namespace {

const char kComoLaApp[] = "--como-la-app";
// Where the stand-ins leave word of what they have started (the application
// mode of this program reads it too).
const char kVariableCarpeta[] = "VUREZ_CIERRE_CARPETA";
const char kVariableMarca[] = "VUREZ_CIERRE_MARCA";

// What the stand-in yt-dlp does: a search answers at once, or, once the
// test asks for slow searches, marks itself "lenta" and first pauses; a
// download starts an ffmpeg (the stand-in again, under that name) and both
// pause. A pause is a child process of the stand-in's own ("sleep"), ten
// minutes long. Runs leave word of what they have started in en_curso/.
const char kBusqueda[] = "respuesta\nmarca respondida\n";
const char kBusquedaLenta[] = "marca lenta\npausa 600\nrespuesta\nmarca respondida\n";
const char kDescarga[] = "escribir {salida}.part\n"
                         "escribir {salida}.webp\n"
                         "hijo ffmpeg -i entrada -vn salida.mp3\n"
                         "pausa 600\n";
const char kFfmpeg[] = "pausa 600\n";

// The longest this test waits for anything: far more than a busy machine
// takes, far less than the stand-ins sleep.
constexpr int kPlazo = 90000;

// How many processes of a kind (or with that mark) the stand-in has
// reported.
int empezados(const QString &carpeta, const QString &clase)
{
    return int(procesos_del_falso(carpeta, clase).size());
}

using Proceso = ProcesoVisto;

// Live processes (zombies aside) whose environment holds `marca`.
QList<Proceso> marcados(const QByteArray &marca)
{
    return procesos_con_variable(kVariableMarca, marca);
}

QStringList descripcion(const QList<Proceso> &procesos)
{
    QStringList r;
    for (const Proceso &p : procesos)
        r << QStringLiteral("%1 %2").arg(p.pid).arg(p.orden);
    return r;
}

// How many of `procesos` run a command holding `trozo`; the guardians the
// runs go through (whose command names the program they run) aside.
int contar(const QList<Proceso> &procesos, const QString &trozo)
{
    int n = 0;
    for (const Proceso &p : procesos)
        n += p.orden.contains(trozo) && !p.orden.contains(QLatin1StringView(kProgramaGuardia));
    return n;
}

#ifdef VUREZ_CON_XCB
// Asks the window to close the way a window manager does when the user
// closes it: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind. libxcb is
// loaded here, not linked, so nothing else needs it.
bool pedir_cierre(const QByteArray &pantalla, quint32 ventana)
{
    void *lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
#define VUREZ_XCB(nombre) auto nombre = reinterpret_cast<decltype(&::nombre)>(::dlsym(lib, #nombre))
    VUREZ_XCB(xcb_connect);
    VUREZ_XCB(xcb_connection_has_error);
    VUREZ_XCB(xcb_intern_atom);
    VUREZ_XCB(xcb_intern_atom_reply);
    VUREZ_XCB(xcb_send_event);
    VUREZ_XCB(xcb_flush);
    VUREZ_XCB(xcb_get_input_focus);
    VUREZ_XCB(xcb_get_input_focus_reply);
    VUREZ_XCB(xcb_disconnect);
#undef VUREZ_XCB
    bool enviado = false;
    if (xcb_connect && xcb_connection_has_error && xcb_intern_atom && xcb_intern_atom_reply
        && xcb_send_event && xcb_flush && xcb_get_input_focus && xcb_get_input_focus_reply
        && xcb_disconnect) {
        xcb_connection_t *c = xcb_connect(pantalla.constData(), nullptr);
        if (!xcb_connection_has_error(c)) {
            auto atomo = [&](const char *nombre) -> xcb_atom_t {
                xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
                        c, xcb_intern_atom(c, 0, uint16_t(qstrlen(nombre)), nombre), nullptr);
                const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
                std::free(r);
                return a;
            };
            xcb_client_message_event_t ev = {};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = ventana;
            ev.type = atomo("WM_PROTOCOLS");
            ev.data.data32[0] = atomo("WM_DELETE_WINDOW");
            ev.data.data32[1] = XCB_CURRENT_TIME;
            if (ev.type != XCB_ATOM_NONE && ev.data.data32[0] != XCB_ATOM_NONE) {
                xcb_send_event(c, 0, ventana, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char *>(&ev));
                // A round trip: the server has handled the message before
                // this connection goes.
                xcb_get_input_focus_reply_t *r =
                        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
                enviado = r != nullptr;
                std::free(r);
            }
        }
        xcb_disconnect(c);
    }
    ::dlclose(lib);
    return enviado;
}
#endif

// --- this program as the application --------------------------------------

// Drives the application's window from inside, as a user would: search,
// save the first official row into the Downloads folder, search again (a
// search that takes its time), then says "listo" on standard output once
// the stand-ins report the download, its ffmpeg and the second search
// running. "cerrar" on standard input closes the window.
class Conductor : public QObject
{
public:
    explicit Conductor(QObject *padre)
        : QObject(padre)
    {
        carpeta = qEnvironmentVariable(kVariableCarpeta);
        connect(&reloj, &QTimer::timeout, this, [this] { paso(); });
        reloj.start(20);
        // Standard input, read on a thread of its own (a pipe can be waited
        // on by the event loop on POSIX systems only); left behind when the
        // process ends otherwise.
        std::thread([this] {
            char linea[64];
            for (qint64 n; (n = leer_entrada_estandar(linea, sizeof linea)) > 0;) {
                if (QByteArray(linea, int(n)).contains("cerrar")) {
                    QMetaObject::invokeMethod(this, [this] {
                        if (ventana)
                            ventana->close();
                    });
                    return;
                }
            }
        }).detach();
    }

private:
    QPushButton *boton(QWidget *dentro, const char *nombre)
    {
        return dentro->findChild<QPushButton *>(QString::fromLatin1(nombre));
    }

    void paso()
    {
        switch (etapa) {
        case 0:
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *v = qobject_cast<ZedozIrazoVevaz *>(w); v && v->isVisible())
                    ventana = v;
            }
            if (!ventana)
                return;
            ventana->findChild<QLineEdit *>(QStringLiteral("entry"))
                    ->setText(QStringLiteral("Banda Azul"));
            boton(ventana, "boton_buscar")->click();
            ++etapa;
            return;
        case 1: {
            QWidget *fila = ventana->lista(TipoLista::oficial)
                                    ->widget()
                                    ->findChild<QWidget *>(QStringLiteral("fila"));
            if (!fila)
                return;
            boton(fila, "boton_guardar")->click();
            ++etapa;
            return;
        }
        case 2:
            for (QWidget *s : ventana->findChildren<QWidget *>(QStringLiteral("selector"))) {
                if (s->isVisible()) {
                    boton(s, "boton_descargas")->click();
                    ++etapa;
                    return;
                }
            }
            return;
        case 3:
            if (empezados(carpeta, QStringLiteral("descarga")) < 1
                || empezados(carpeta, QStringLiteral("ffmpeg")) < 1)
                return;
            YtDlpFalso(carpeta).guion(QStringLiteral("busqueda"), kBusquedaLenta);
            ventana->findChild<QLineEdit *>(QStringLiteral("entry"))
                    ->setText(QStringLiteral("Grupo Norte"));
            boton(ventana, "boton_buscar")->click();
            ++etapa;
            return;
        case 4:
            if (empezados(carpeta, QStringLiteral("lenta")) < 2)
                return;
            std::fputs("listo\n", stdout);
            std::fflush(stdout);
            reloj.stop();
            ++etapa;
            return;
        default:
            return;
        }
    }

    QString carpeta;
    QTimer reloj;
    int etapa = 0;
    QPointer<ZedozIrazoVevaz> ventana;
};

int como_la_app(int argc, char *argv[])
{
    preparar_flujos_estandar(argc, argv);
    QApplication app(argc, argv);
    preparar_ffmpeg();
    new Conductor(&app);
    return ejecutar(app);
}

} // namespace

class PruebaCierre : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cierre_con_pantalla();
    void cierre_sin_pantalla_data();
    void cierre_sin_pantalla();

private:
    QString ruta(const QString &relativa) const { return raiz->filePath(relativa); }
    QProcessEnvironment entorno() const;
    // Starts the application (this program as the application, with
    // `argumentos`) with its standard error kept in a file.
    void arrancar(QProcess &app, const QString &programa, const QStringList &argumentos);
    // Runs the event loop until `listo` holds; false when kPlazo has passed
    // or, unless told `aunque_acabe`, when the application has ended first.
    bool esperar(QProcess &app, const std::function<bool()> &listo, bool aunque_acabe = false);
    // For a failed wait: what was waited for, how the application stands,
    // what it wrote to its standard error, and what the stand-ins run.
    QString informe(const QProcess &app, const QString &que) const;
    QByteArray xdotool(const QStringList &args);
    QByteArray ventana_llamada(const QString &titulo);
    void clic(const QByteArray &ventana, int x, int y);
    // All of it running: the download's yt-dlp, its ffmpeg, the two slow
    // search runs and the pauses under them; nothing else of the stand-in's.
    void esperar_trabajo_en_curso(QProcess &app);
    void comprobar_fin(QProcess &app);
    int empezados(const QString &clase) const
    {
        return ::empezados(ruta(QStringLiteral("programas")), clase);
    }

    std::unique_ptr<QTemporaryDir> raiz;
    QByteArray marca;
    qint64 xvfb = -1;
    QByteArray pantalla;
    QByteArray error_xdotool; // what the last xdotool that failed said
};

void PruebaCierre::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(VUREZ_APP_BINARY)).isExecutable(), VUREZ_APP_BINARY);
}

void PruebaCierre::init()
{
    raiz = std::make_unique<QTemporaryDir>();
    QVERIFY(raiz->isValid());
    const QDir dir(raiz->path());
    for (const char *carpeta : {"home/.config", "home/Downloads", "trabajo"})
        QVERIFY(dir.mkpath(QString::fromLatin1(carpeta)));
    const YtDlpFalso falso(ruta(QStringLiteral("programas")));
    QVERIFY(falso.valido());
    QVERIFY(falso.guion(QStringLiteral("busqueda"), kBusqueda));
    QVERIFY(falso.guion(QStringLiteral("descarga"), kDescarga));
    QVERIFY(falso.guion(QStringLiteral("ffmpeg"), kFfmpeg));
    QVERIFY(falso.responder(leer(QStringLiteral(VUREZ_TEST_DATA "/respuesta_actual.json"))));
    marca = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The user's own file in the working directory, which stays.
    QVERIFY(escribir(ruta(QStringLiteral("trabajo/notas.txt")), "del usuario"));
}

void PruebaCierre::cleanup()
{
    // Whatever was left behind goes now, so that a failure does not linger.
    for (const Proceso &p : marcados(marca))
        enviar_senal(p.pid, Senal::matar);
    parar_xvfb(&xvfb);
    pantalla.clear();
    raiz.reset();
}

QProcessEnvironment PruebaCierre::entorno() const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("PATH"),
             QDir::toNativeSeparators(ruta(QStringLiteral("programas"))) + QDir::listSeparator()
                     + e.value(QStringLiteral("PATH")));
    e.insert(QStringLiteral("HOME"), ruta(QStringLiteral("home")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), ruta(QStringLiteral("home/.config")));
    e.insert(QString::fromLatin1(kVariableCarpeta), ruta(QStringLiteral("programas")));
    e.insert(QString::fromLatin1(kVariableMarca), QString::fromLatin1(marca));
    return e;
}

void PruebaCierre::arrancar(QProcess &app, const QString &programa, const QStringList &argumentos)
{
    app.setWorkingDirectory(ruta(QStringLiteral("trabajo")));
    app.setStandardErrorFile(ruta(QStringLiteral("app.err")));
    app.start(programa, argumentos);
}

bool PruebaCierre::esperar(QProcess &app, const std::function<bool()> &listo, bool aunque_acabe)
{
    // A deadline of its own: QTRY_* counts only the time it sleeps, not the
    // time its condition takes, and an xdotool call may take a while.
    const QDeadlineTimer plazo(kPlazo);
    while (!listo()) {
        if ((!aunque_acabe && app.state() == QProcess::NotRunning) || plazo.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

QString PruebaCierre::informe(const QProcess &app, const QString &que) const
{
    QString estado;
    if (app.state() != QProcess::NotRunning)
        estado = QStringLiteral("still runs");
    else if (app.exitStatus() == QProcess::CrashExit)
        estado = QStringLiteral("has crashed");
    else
        estado = QStringLiteral("has ended with exit code %1").arg(app.exitCode());
    QString r = QStringLiteral("Waited up to %1 s for %2; the application %3.")
                        .arg(kPlazo / 1000)
                        .arg(que, estado);
    const QByteArray errores = leer(ruta(QStringLiteral("app.err")));
    r += errores.isEmpty() ? QStringLiteral("\nIts standard error is empty.")
                           : QStringLiteral("\nIts standard error:\n") + QString::fromLocal8Bit(errores);
    if (!error_xdotool.isEmpty())
        r += QStringLiteral("\nxdotool said: ") + QString::fromLocal8Bit(error_xdotool);
    r += QStringLiteral("\nThe stand-ins' processes:\n")
            + descripcion(marcados(marca)).join(QLatin1Char('\n'));
    return r;
}

QByteArray PruebaCierre::xdotool(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(pantalla));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(kPlazo)) {
        p.kill();
        p.waitForFinished();
        error_xdotool = "xdotool " + args.join(QLatin1Char(' ')).toUtf8() + " did not end";
        return {};
    }
    // A search that finds nothing fails quietly; anything it says is kept.
    if (const QByteArray dicho = p.readAllStandardError().trimmed(); !dicho.isEmpty())
        error_xdotool = "xdotool " + args.join(QLatin1Char(' ')).toUtf8() + ": " + dicho;
    return p.readAllStandardOutput();
}

// The visible window with exactly this title, or empty.
QByteArray PruebaCierre::ventana_llamada(const QString &titulo)
{
    const QByteArray salida = xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(titulo) + QLatin1Char('$')});
    return salida.split('\n').value(0).trimmed();
}

void PruebaCierre::clic(const QByteArray &ventana, int x, int y)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(ventana),
             QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

void PruebaCierre::esperar_trabajo_en_curso(QProcess &app)
{
    // Wait for the picture to settle, not for a set time: the last of them
    // may be starting yet.
    const auto en_curso = [&] {
        const QList<Proceso> p = marcados(marca);
        return contar(p, QStringLiteral("programas/yt-dlp")) == 3
                && contar(p, QStringLiteral("programas/ffmpeg")) == 1
                && contar(p, QStringLiteral("sleep 600")) == 4;
    };
    QVERIFY2(esperar(app, en_curso),
             qPrintable(informe(app, QStringLiteral("three yt-dlp, one ffmpeg and four pauses running"))));
}

// Once closed, the process ends on its own, normally, and takes every
// program it had started along: the stand-ins would sleep ten minutes more,
// so a close that waited for them would not end within the wait.
void PruebaCierre::comprobar_fin(QProcess &app)
{
    QVERIFY2(app.waitForFinished(kPlazo) || app.state() == QProcess::NotRunning,
             qPrintable(informe(app, QStringLiteral("the application to end once closed"))));
    QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0,
             qPrintable(informe(app, QStringLiteral("the application to end normally"))));
    // Killed processes take a moment to be gone.
    QVERIFY2(esperar(app, [&] { return marcados(marca).isEmpty(); }, true),
             qPrintable(informe(app, QStringLiteral("every program it started to end"))));
    QCOMPARE(contenido(ruta(QStringLiteral("trabajo"))), QStringList{QStringLiteral("notas.txt")});
    QCOMPARE(leer(ruta(QStringLiteral("trabajo/notas.txt"))), QByteArray("del usuario"));
}

// --- the application binary on a display -----------------------------------

void PruebaCierre::cierre_con_pantalla()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb and xdotool (Debian packages xvfb, xdotool)");
    QByteArray errores_xvfb;
    pantalla = arrancar_xvfb(&xvfb, &errores_xvfb);
    QVERIFY2(!pantalla.isEmpty(), qPrintable(QStringLiteral("Xvfb did not start: ")
                                              + QString::fromLocal8Bit(errores_xvfb)));

    QProcess app;
    QProcessEnvironment e = entorno();
    e.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(pantalla));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(e);
    app.setStandardOutputFile(QProcess::nullDevice());
    arrancar(app, QStringLiteral(VUREZ_APP_BINARY), {});
    QVERIFY2(app.waitForStarted(kPlazo), qPrintable(app.errorString()));

    // The window, 800 x 980 at the origin: entry, search button, then the
    // first official row's save button and the official load-more button.
    QByteArray ventana;
    QVERIFY2(esperar(app,
                     [&] {
                         ventana = ventana_llamada(QStringLiteral("Vurez Ozeze RUD - 2026 Edition"));
                         return !ventana.isEmpty();
                     }),
             qPrintable(informe(app, QStringLiteral("the main window to show"))));
    clic(ventana, 400, 108);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("Banda Azul")});
    clic(ventana, 400, 162);
    QVERIFY2(esperar(app, [&] { return empezados(QStringLiteral("respondida")) == 2; }),
             qPrintable(informe(app, QStringLiteral("both runs of the search to answer"))));

    // The rows arrive a moment after the answers: press until the chooser
    // shows, then its Downloads button.
    QByteArray selector;
    QVERIFY2(esperar(app,
                     [&] {
                         clic(ventana, 571, 247);
                         QTest::qWait(200);
                         selector = ventana_llamada(QStringLiteral("Rizuv Oriziz"));
                         return !selector.isEmpty();
                     }),
             qPrintable(informe(app, QStringLiteral("the first row's save button to open the chooser"))));
    clic(selector, 210, 82);
    QVERIFY2(esperar(app,
                     [&] {
                         return empezados(QStringLiteral("descarga")) == 1
                                 && empezados(QStringLiteral("ffmpeg")) == 1;
                     }),
             qPrintable(informe(app, QStringLiteral("the download and its ffmpeg to start"))));

    // A search that takes its time: another search, typed and started.
    QVERIFY(YtDlpFalso(ruta(QStringLiteral("programas"))).guion(QStringLiteral("busqueda"), kBusquedaLenta));
    clic(ventana, 400, 108);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("Grupo Norte")});
    clic(ventana, 400, 162);
    QVERIFY2(esperar(app, [&] { return empezados(QStringLiteral("lenta")) == 2; }),
             qPrintable(informe(app, QStringLiteral("both runs of the slow search to start"))));
    esperar_trabajo_en_curso(app);
    if (QTest::currentTestFailed())
        return;

#ifdef VUREZ_CON_XCB
    QVERIFY(pedir_cierre(pantalla, ventana.toUInt()));
#else
    qInfo("Built without xcb/xcb.h: closing with SIGTERM, which the application turns into "
          "closing its window.");
    QVERIFY(enviar_senal(app.processId(), Senal::terminar));
#endif
    comprobar_fin(app);
}

// --- this program as the application, offscreen ----------------------------

void PruebaCierre::cierre_sin_pantalla_data()
{
    QTest::addColumn<bool>("por_senal"); // else the window is closed
    QTest::addColumn<Senal>("senal");
    QTest::newRow("cerrar la ventana") << false << Senal::terminar;
    QTest::newRow("SIGTERM") << true << Senal::terminar;
    // Killed, nothing of the application runs on: its engine's guardians end
    // every run's tree, and its next start clears what the saves left.
    QTest::newRow("SIGKILL") << true << Senal::matar;
}

void PruebaCierre::cierre_sin_pantalla()
{
    QFETCH(bool, por_senal);
    QFETCH(Senal, senal);
    // Without signals, a process is still ended at once, and a request to
    // end comes as the session's end (sistema.h).
    if (por_senal && !se_puede_enviar(senal))
        QSKIP("this system cannot send that request to end");

    QProcess app;
    QProcessEnvironment e = entorno();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(e);
    arrancar(app, QCoreApplication::applicationFilePath(), {QString::fromLatin1(kComoLaApp)});
    QVERIFY2(app.waitForStarted(kPlazo), qPrintable(app.errorString()));

    QVERIFY2(esperar(app, [&] { return app.canReadLine(); }),
             qPrintable(informe(app, QStringLiteral("the application to say it has its work running"))));
    // A line as the system ends lines.
    QCOMPARE(app.readLine().trimmed(), QByteArray("listo"));
    esperar_trabajo_en_curso(app);
    if (QTest::currentTestFailed())
        return;

    if (por_senal && senal == Senal::matar) {
        QVERIFY(enviar_senal(app.processId(), Senal::matar));
        QVERIFY(app.waitForFinished(kPlazo));
        QVERIFY2(esperar(app, [&] { return marcados(marca).isEmpty(); }, true),
                 qPrintable(informe(app, QStringLiteral("every program it started to end with it"))));
        QVERIFY(contenido(ruta(QStringLiteral("trabajo"))).size() > 1);
        // The next start, the application itself.
        QProcess siguiente;
        siguiente.setProcessEnvironment(e);
        siguiente.setStandardOutputFile(QProcess::nullDevice());
        arrancar(siguiente, QStringLiteral(VUREZ_APP_BINARY), {});
        QVERIFY2(esperar(siguiente, [&] {
                     return contenido(ruta(QStringLiteral("trabajo"))) == QStringList{QStringLiteral("notas.txt")};
                 }),
                 qPrintable(informe(siguiente, QStringLiteral("the next start to clear the dead saves' files"))
                            + QStringLiteral("\nThe working folder: ")
                            + contenido(ruta(QStringLiteral("trabajo"))).join(QStringLiteral(", "))));
        // It may not be up yet to take SIGTERM as a close: how it ends is
        // not what this row is about.
        siguiente.kill();
        QVERIFY(siguiente.waitForFinished(kPlazo));
        QCOMPARE(leer(ruta(QStringLiteral("trabajo/notas.txt"))), QByteArray("del usuario"));
        return;
    }
    if (por_senal) {
        QVERIFY(enviar_senal(app.processId(), senal));
    } else {
        QCOMPARE(app.write("cerrar\n"), qint64(7));
        QVERIFY(app.waitForBytesWritten(kPlazo) || app.state() == QProcess::NotRunning);
    }
    comprobar_fin(app);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], kComoLaApp) == 0)
        return como_la_app(argc, argv);
    QCoreApplication app(argc, argv);
    PruebaCierre prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}

#include "test_cierre.moc"
