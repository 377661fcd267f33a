// The main window with a fake engine: its fresh state, new searches, paging
// both lists to their end, failures, batches of a replaced search, empty
// searches, the rows, every address handed to the browser, and what the
// status line says of the engine (its age, a failed update, a first install
// that searches and saves wait for, with a stand-in updater program).

#include "apoyo_ventana.h"
#include "ventana/mantenimiento.h"
#include "ventana/estilo.h"
#include "ventana/navegador.h"
#include "ventana/zedozirazovevaz.h"
#include "motor/proceso.h"
#include "motor_falso.h"
#include "reglas/reglas_busqueda.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <optional>

namespace {

// The window's texts, compared character for character. kMas and kWeb together are the trailer
// under a batch that brought rows; kAviso and kVerTodo replace it when the official list has run
// out. The other list ends with no trailer and no notice.
const QString kMas = QStringLiteral("+ CARGAR MÁS RESULTADOS");
const QString kWeb = QStringLiteral("🌐 IR A YOUTUBE WEB");
const QString kAviso = QStringLiteral("✨ No hay más resultados oficiales.");
const QString kVerTodo = QStringLiteral("🔴 VER TODO EN YOUTUBE");
// What the status line says while a list waits for entries, once its rows are in, and after a
// failure. The tests pair these with the colours orange, #2ECC71 and red.
const QString kBuscando = QStringLiteral("Buscando...");
const QString kListos = QStringLiteral("Resultados listos.");
const QString kError = QStringLiteral("❌ Error");

using Respuesta = std::optional<QVector<EntradaResultado>>;

// The answer to the plain search: `n` entries of one channel.
QVector<EntradaResultado> otros(int n)
{
    // Titles and ids are numbered from 0, so filas(false, a, b) can rebuild the expected rows from
    // their positions alone. The channel is unverified and unrelated to the search, which does not
    // matter here: the plain list is expected to show what it is given, in order.
    QVector<EntradaResultado> r;
    for (int i = 0; i < n; ++i)
        r << video(QStringLiteral("Otro Canal"), false, QStringLiteral("Otro %1").arg(i),
                   QStringLiteral("otro%1").arg(i));
    return r;
}

// The answer to the official search for "Banda Azul": 40 entries, of which
// `calificados` pass the filter, mixed with entries that do not.
QVector<EntradaResultado> oficiales(int calificados, int total = 40)
{
    // Two kinds of entry must pass: even numbers are verified and carry the exact name, odd ones
    // are unverified but add "Official" to it. The numbers run over the passing entries alone, so
    // filas(true, ...) does not depend on the noise between them.
    QVector<EntradaResultado> si;
    for (int i = 0; i < calificados; ++i) {
        const bool verificado = i % 2 == 0;
        si << video(verificado ? QStringLiteral("Banda Azul") : QStringLiteral("Banda Azul Official"),
                    verificado, QStringLiteral("Oficial %1").arg(i), QStringLiteral("of%1").arg(i));
    }
    // Each kind of noise has half of what is needed: a verified channel whose name is not quite
    // the artist's, and an unverified "Official" one that does not name the artist.
    QVector<EntradaResultado> no;
    // The noise fills the answer up to `total`. With 8 passing entries of 40 there are 32 of
    // noise; with 40 of 40 there is none, so a run held after its sixth entry has already given
    // six that pass.
    for (int j = 0; j < total - calificados; ++j) {
        const bool verificado = j % 2 == 0;
        no << video(verificado ? QStringLiteral("BandaAzulTV") : QStringLiteral("Official Hits"),
                    verificado, QStringLiteral("Ruido %1").arg(j), QStringLiteral("ru%1").arg(j));
    }
    QVector<EntradaResultado> r;
    // Interleaved with the noise first, until the shorter list is used up. With 8 passing and 32
    // others, the passing ones land at the odd positions 1 to 15 and the last 24 entries are all
    // noise, so a list has to look past rejected entries to fill a page.
    for (qsizetype k = 0; k < qMax(si.size(), no.size()); ++k) {
        if (k < no.size())
            r << no.at(k);
        if (k < si.size())
            r << si.at(k);
    }
    return r;
}

// How the list shows rows [desde, hasta) of the answers above.
QStringList filas(bool oficial, int desde, int hasta)
{
    QStringList l;
    // The range is half open: filas(oficial, 6, 12) is the second batch. Channel names are cut to
    // 15 characters, which turns "Banda Azul Official" into "Banda Azul Offi". Both kinds of
    // passing entry get the check mark, the unverified ones too.
    for (int i = desde; i < hasta; ++i) {
        if (oficial)
            l << QStringLiteral("fila: ✅ [%1] Oficial %2")
                            .arg(i % 2 == 0 ? QStringLiteral("Banda Azul")
                                            : QStringLiteral("Banda Azul Offi"))
                            .arg(i);
        else
            l << QStringLiteral("fila: [Otro Canal] Otro %1").arg(i);
    }
    return l;
}

// The object names of a list's children from top to bottom, for checks on which widget is there
// and not just on what it says.
QStringList nombres(QScrollArea *lista)
{
    QStringList l;
    for (QWidget *w : hijos(lista))
        l << w->objectName();
    return l;
}

} // namespace

// The fixture of the window's tests. Each test, and each row of a data table, gets a new window
// and a new engine state from init(). The usual path is: set the fake engine's answer, press
// search through `pagina`, wait with esperar(), then compare the lists, counters and status line.
// To look at a moment in between, a test holds the runs with estado->retener() and lets them go on
// with estado->soltar().
class PruebaVentana : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these four by name: the first two once around the whole run, the other two
    // around every test function and data row. A slot ending in _data is not a test; it fills the
    // table for the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ventana_recien_abierta();
    void disposicion_de_la_ventana();
    void enter_no_busca();

    void busqueda_llena_seis_y_seis();
    void cadenas_para_el_motor_data();
    void cadenas_para_el_motor();
    void paginar_hasta_el_final_data();
    void paginar_hasta_el_final();
    void cargar_mas_quita_el_pie_al_instante_data();
    void cargar_mas_quita_el_pie_al_instante();
    void sin_oficiales_que_califiquen();

    void motor_que_falla();
    void motor_que_falla_al_cargar_mas();
    void lote_de_una_busqueda_reemplazada_data();
    void lote_de_una_busqueda_reemplazada();
    void lotes_retenidos_de_dos_busquedas();

    void busqueda_vacia_en_ventana_nueva();
    void busqueda_vacia_conserva_la_anterior();

    void ventana_destruida_con_lotes_en_curso_data();
    void ventana_destruida_con_lotes_en_curso();
    void motor_nuevo_por_busqueda();
    void primeras_filas_antes_del_final();
    void cargar_mas_espera_las_entradas();
    void corrida_que_falla_con_filas_ya_mostradas();

    void listas_accesibles();
    void nombres_accesibles();
    void fila_y_su_aviso();
    void filas_y_direcciones_data();
    void filas_y_direcciones();

    void boton_discord();
    void botones_de_la_web_data();
    void botones_de_la_web();
    void navegador_solo_http_data();
    void navegador_solo_http();

    void descripcion_del_motor_data();
    void descripcion_del_motor();
    void aviso_de_motor_antiguo_data();
    void aviso_de_motor_antiguo();
    void listo_nombra_el_motor_data();
    void listo_nombra_el_motor();
    void error_con_motor_antiguo_data();
    void error_con_motor_antiguo();
    void primera_instalacion_data();
    void primera_instalacion();
    void con_motor_propio_nada_espera();
    void primera_instalacion_que_no_acaba();
    void busqueda_reemplazada_mientras_se_prepara();

private:
    // Replaces `ventana` and points `pagina` at the new one. The engine state is kept, so a test
    // can open a second window over the same fake engine and its counters.
    void nueva_ventana();
    // Sets what the fake engine answers from now on. The function gets the whole search string,
    // "ytsearch40:" included; std::nullopt makes the run fail, while an empty vector is a good
    // answer without entries.
    void responder(std::function<Respuesta(const QString &)> f);
    void responder_con(const QVector<EntradaResultado> &oficial, const QVector<EntradaResultado> &otra);
    // The usual search: "Banda Azul", each list's run answering as given
    // (by default 40 official entries with noise, and 40 others). It is
    // under way on return.
    void buscar_banda_azul(const QVector<EntradaResultado> &oficial = oficiales(40),
                           const QVector<EntradaResultado> &otra = otros(40));
    // Reads one counter of the fake engine through a pointer to member. Inside this class the name
    // hides the free function leer(), which motor_cuidado() therefore calls as ::leer.
    int leer(int EstadoMotorFalso::*campo) const { return (*estado).*campo; }
    // Waits for the window's work to end and tells whether it did. A test that holds the runs has
    // to release them first, or there is no end to wait for.
    bool esperar() { return esperar_trabajo(ventana.get()); }
    // Everything a search can change, as lines of text: search, counters, status with its colour,
    // and both lists. Comparing two of them shows that an action changed nothing, or names the
    // line that differs.
    QStringList foto() const;
    // The engine as the window looks after it, in `carpeta`: a stand-in
    // updater program ("actualizar", held until a file "paso.soltar"
    // appears, then printing the file "salida" and ending with the code in
    // "codigo", both written before this is called; with a file "instalar"
    // it leaves "instalado", and from then on the own
    // engine `propia` is the one in use); before that, a stand-in yt-dlp of
    // the system that answers `ajena` to --version, or the own engine
    // `propia` when `con_propio`, or, with neither, whatever the real choice
    // finds in `carpeta` with no yt-dlp on PATH: none at all.
    MantenimientoMotor::Opciones motor_cuidado(const QString &carpeta, const QString &propia,
                                               const QString &ajena, bool con_propio = false);

    // Shared with the engine factory given to the window, so the counters can still be read after
    // the window is destroyed; cleanup() relies on that.
    std::shared_ptr<EstadoMotorFalso> estado;
    // Owned through a pointer so that a test can destroy the window at a moment of its choosing,
    // with runs still under way.
    std::unique_ptr<ZedozIrazoVevaz> ventana;
    // A view of the current window's widgets. It must be rebuilt with each new window: between
    // ventana.reset() and nueva_ventana() it has nothing valid to look at.
    PaginaVentana pagina;
    FiltroMensajes filtro;
    // Every address goes to the recorder, never to a real browser.
    NavegadorFalso navegador;
    QTemporaryDir carpeta_xdg;
    // Optional because the guard can be set up only once the script exists, and is to be dropped
    // before the test folder is looked at in cleanupTestCase().
    std::optional<GuardaEntorno> con_xdg_open;
};

void PruebaVentana::initTestCase()
{
    // Should anything still reach the desktop's opener, it lands here.
    QVERIFY(carpeta_xdg.isValid());
    const QString guion = carpeta_xdg.filePath(QStringLiteral("xdg-open"));
    QFile f(guion);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/abiertas.log\"\n");
    // Closed before it is made executable: closing writes out what is buffered, and Linux refuses
    // to execute a file that is still open for writing.
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    con_xdg_open.emplace(carpeta_xdg.path());
}

void PruebaVentana::cleanupTestCase()
{
    con_xdg_open.reset();
    // The script creates the log on its first call, so a missing file means that no test of the
    // whole run got as far as the desktop's opener.
    QVERIFY(!QFile::exists(carpeta_xdg.filePath(QStringLiteral("abiertas.log"))));
}

void PruebaVentana::init()
{
    // The recorder is a member of the fixture and outlives each test, so addresses of the test
    // before would still be in it.
    navegador.abiertas.clear();
    // The state comes before the window, whose engine factory receives it. A new object also puts
    // counters, holds and answers back to their start.
    estado = std::make_shared<EstadoMotorFalso>();
    nueva_ventana();
}

void PruebaVentana::cleanup()
{
    // The window goes first, with whatever it still runs.
    ventana.reset();
    // Lifts any hold a test left in place, after the window and its runs are gone, so nothing
    // released here can still deliver to it.
    estado->soltar();
    // Objects given to deleteLater() wait for an event loop that does not turn here. Delivering
    // their deletion by hand lets the next check count only engines that really leaked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 0);
}

void PruebaVentana::nueva_ventana()
{
    ventana = std::make_unique<ZedozIrazoVevaz>(motor_falso(estado));
    pagina = PaginaVentana(ventana.get());
    ventana->show();
    // Sizes, positions and mouse clicks mean something only once the window is on screen and its
    // layout has been applied. A failure here leaves just this helper, but Qt Test records it for
    // the running test.
    QVERIFY(QTest::qWaitForWindowExposed(ventana.get()));
}

void PruebaVentana::responder(std::function<Respuesta(const QString &)> f)
{
    estado->responder = std::move(f);
}

void PruebaVentana::responder_con(const QVector<EntradaResultado> &oficial,
                                  const QVector<EntradaResultado> &otra)
{
    // The answers are captured by copy: the runs ask for them later, when the caller's arguments,
    // often temporaries, no longer exist.
    responder([oficial, otra](const QString &busqueda) -> Respuesta {
        // The official list's search is the user's text plus " official", which is how the two
        // runs are told apart. A test whose own search text ended that way would get the official
        // answer in both lists.
        return busqueda.endsWith(QLatin1StringView(" official")) ? oficial : otra;
    });
}

void PruebaVentana::buscar_banda_azul(const QVector<EntradaResultado> &oficial,
                                      const QVector<EntradaResultado> &otra)
{
    // The answer has to be in place before the press, since the press starts both runs.
    responder_con(oficial, otra);
    pagina.buscar(QStringLiteral("Banda Azul"));
}

MantenimientoMotor::Opciones PruebaVentana::motor_cuidado(const QString &carpeta,
                                                         const QString &propia,
                                                         const QString &ajena, bool con_propio)
{
    const QDir dir(carpeta);
    // The updater is the stand-in yt-dlp under another name, with the
    // system's suffix for programs.
    const YtDlpFalso falso(carpeta);
    const QString sufijo = QFileInfo(falso.programa()).suffix();
    const QString actualizador =
            dir.filePath(QStringLiteral("actualizar") + (sufijo.isEmpty() ? QString() : QLatin1Char('.') + sufijo));
    // QFile::copy does not overwrite, so a second call for the same folder keeps the program
    // already there.
    if (!QFile::exists(actualizador))
        QFile::copy(falso.programa(), actualizador);
    // The updater first leaves "empezado", which tests use as proof that it started, and then
    // waits at the step "soltar" until "paso.soltar" appears. The order matters: the mark has to
    // be visible while the program is still held.
    QByteArray guion = "escribir {carpeta}/empezado\npaso soltar\n";
    // The script is put together now from the files present in the folder, so a file written after
    // this call has no effect on it. The steps run in this order: print, leave "instalado", end
    // with the code.
    if (QFile::exists(dir.filePath(QStringLiteral("salida"))))
        guion += "archivo salida\n";
    if (QFile::exists(dir.filePath(QStringLiteral("instalar"))))
        guion += "escribir {carpeta}/instalado\n";
    // Needs the global leer(), which reads a file; the fixture's member of that name reads
    // counters. The content is trimmed so that a line break in the file does not end up in the
    // script.
    if (QFile::exists(dir.filePath(QStringLiteral("codigo"))))
        guion += "salir " + ::leer(dir.filePath(QStringLiteral("codigo"))).trimmed() + '\n';
    falso.guion(QStringLiteral("actualizar"), guion);
    const bool sistema = !ajena.isEmpty();
    if (sistema)
        falso.guion(QStringLiteral("version"), "salida " + ajena.toUtf8() + '\n');
    MantenimientoMotor::Opciones opciones;
    opciones.actualizador = actualizador;
    opciones.carpeta = carpeta;
    // The check starts by itself and without delay, so tests need not sit through the usual waits.
    // A test that wants something else changes the returned options before passing them to
    // cuidar_motor().
    opciones.automatica = true;
    opciones.espera_ms = 0;
    opciones.espera_version_ms = 0;
    // Evaluated anew on each call, with its values captured by copy because it outlives this
    // function. That is how the choice changes during a test: the system's engine at first, and
    // the own one with version `propia` as soon as the updater has left "instalado".
    opciones.elegir = [dir, propia, con_propio, sistema] {
        ProgramaMotor m;
        if (con_propio || QFile::exists(dir.filePath(QStringLiteral("instalado")))) {
            m.origen = ProgramaMotor::Origen::propio;
            m.ytdlp = dir.filePath(QStringLiteral("propio"));
            m.version = propia;
        } else if (sistema) {
            // No version is filled in here, unlike for the own engine: a system engine's version
            // has to be found out by running it with --version, which the script above answers.
            m.origen = ProgramaMotor::Origen::path;
            m.ytdlp = dir.filePath(QStringLiteral("yt-dlp"));
        } else {
            // PATH holds only a folder without programs while choosing.
            const GuardaEntorno sin_ytdlp(dir.filePath(QStringLiteral("sin_programas")), QString(),
                                          GuardaEntorno::Path::solo);
            return elegir_ytdlp(dir.path(), QString());
        }
        m.programa = m.ytdlp;
        return m;
    };
    return opciones;
}

QStringList PruebaVentana::foto() const
{
    // The order of the lines is part of the contract: lote_de_una_busqueda_reemplazada() writes a
    // whole snapshot by hand. QColor::name() gives lower-case hex, hence "#2ecc71" there and
    // "#2ECC71" elsewhere.
    QStringList f;
    f << QStringLiteral("busqueda_actual: ") + ventana->busqueda();
    f << QStringLiteral("contadores: %1 / %2").arg(pagina.contador(true)).arg(pagina.contador(false));
    f << QStringLiteral("estado: %1 en %2").arg(pagina.estado(), pagina.color_estado().name());
    for (const QString &s : pagina.contenido(true))
        f << QStringLiteral("oficial: ") + s;
    for (const QString &s : pagina.contenido(false))
        f << QStringLiteral("otros: ") + s;
    return f;
}

void PruebaVentana::ventana_recien_abierta()
{
    QCOMPARE(ventana->windowTitle(), QStringLiteral("Vurez Ozeze RUD - 2026 Edition"));
    QCOMPARE(ventana->size(), QSize(800, 980));

    auto *cabecera = ventana->findChild<QLabel *>(QStringLiteral("cabecera"));
    QVERIFY(cabecera);
    QCOMPARE(cabecera->text(), QStringLiteral("VUREZ OZEZE RUD"));
    QCOMPARE(color_de(cabecera), QColor(QStringLiteral("#2ECC71")));
    QCOMPARE(cabecera->font().family(), QStringLiteral("Arial"));
    QVERIFY(cabecera->font().bold());

    auto *subtitulo = ventana->findChild<QLabel *>(QStringLiteral("subtitulo"));
    QVERIFY(subtitulo);
    QCOMPARE(subtitulo->text(), QStringLiteral("Build 2026 | Sistema de Descarga Directa C:"));
    QCOMPARE(color_de(subtitulo), QColor(QStringLiteral("#555")));

    QVERIFY(pagina.entry());
    QVERIFY(pagina.entry()->text().isEmpty());
    QCOMPARE(pagina.entry()->placeholderText(), QStringLiteral("Artista o canción..."));
    QCOMPARE(pagina.entry()->size(), QSize(500, 45));

    QVERIFY(pagina.boton_buscar());
    QCOMPARE(pagina.boton_buscar()->text(), QStringLiteral("🔍 BUSCAR AHORA"));
    QVERIFY(pagina.boton_buscar()->font().bold());

    QVERIFY(pagina.linea_estado());
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("gray")));

    QList<QLabel *> etiquetas = ventana->findChildren<QLabel *>();
    // The section titles are looked up by their text among all labels of the window; the iterator
    // equals end() when no label says exactly that.
    const auto con_texto = [&etiquetas](const QString &texto) {
        return std::find_if(etiquetas.begin(), etiquetas.end(),
                            [&texto](QLabel *l) { return l->text() == texto; });
    };
    auto seccion_oficial = con_texto(QStringLiteral("─── ✅ CANALES VERIFICADOS ───"));
    QVERIFY(seccion_oficial != etiquetas.end());
    QCOMPARE(color_de(*seccion_oficial), QColor(QStringLiteral("#2ECC71")));
    auto seccion_otros = con_texto(QStringLiteral("─── OTROS RESULTADOS ───"));
    QVERIFY(seccion_otros != etiquetas.end());
    QCOMPARE(color_de(*seccion_otros), QColor(QStringLiteral("#555")));

    // Both lists are there from the start, at full size but empty: the notice that there are no
    // more official results belongs to a finished search and not to a new window.
    for (bool oficial : {true, false}) {
        QVERIFY(pagina.lista(oficial));
        QCOMPARE(pagina.lista(oficial)->size(), QSize(750, 300));
        QCOMPARE(pagina.contenido(oficial), QStringList());
    }

    auto *discord = ventana->findChild<QPushButton *>(QStringLiteral("boton_discord"));
    QVERIFY(discord);
    QCOMPARE(discord->text(), QStringLiteral("👾 DISCORD"));
    QVERIFY(discord->isVisible());

    QCOMPARE(ventana->busqueda(), QString());
    QCOMPARE(ventana->cant_oficial(), 0);
    QCOMPARE(ventana->cant_no_oficial(), 0);
    QVERIFY(es_direccion_web(ventana->enlace_soporte()));
    // Opening the window must not create an engine; the first one comes with the first search or
    // save.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 0);
}

void PruebaVentana::disposicion_de_la_ventana()
{
    // Top to bottom in this order, each centred.
    QList<QWidget *> columna;
    // A name that is not found gives a null entry here, which the QVERIFY in the loop below
    // reports.
    for (const char *nombre : {"cabecera", "subtitulo", "entry", "boton_buscar", "status"})
        columna << ventana->findChild<QWidget *>(QString::fromLatin1(nombre));
    columna << pagina.lista(true) << pagina.lista(false);
    // Starts at -1 so that a first widget at the very top edge, y = 0, still counts as lower than
    // what came before.
    int arriba = -1;
    for (QWidget *w : columna) {
        QVERIFY(w);
        // Positions are taken in window coordinates, because widgets with different parents cannot
        // be compared by their own geometry.
        const QRect r(w->mapTo(ventana.get(), QPoint(0, 0)), w->size());
        QVERIFY2(r.top() > arriba, qPrintable(w->objectName()));
        arriba = r.top();
        // One pixel is left for integer rounding. An entry 500 wide centred in 800 covers x = 150
        // to 649, and QRect::center() gives 399 where half the width is 400.
        QVERIFY2(qAbs(r.center().x() - ventana->width() / 2) <= 1, qPrintable(w->objectName()));
    }

    // The footer spans the window's width at its bottom edge, below the
    // lists, with the support button at its right end.
    auto *discord = ventana->findChild<QPushButton *>(QStringLiteral("boton_discord"));
    QWidget *barra_inferior = discord->parentWidget();
    QVERIFY(barra_inferior && barra_inferior != ventana->centralWidget());
    const QRect r_barra(barra_inferior->mapTo(ventana.get(), QPoint(0, 0)), barra_inferior->size());
    QCOMPARE(r_barra.height(), 60);
    // `arriba` still holds the top of the last list from the loop above.
    QVERIFY(r_barra.top() > arriba);
    // Up to 10 pixels of margin are accepted on each side, so at the opening width of 800 the
    // footer needs at least 780.
    QVERIFY(r_barra.width() >= ventana->width() - 2 * 10);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height. In a
    // window 980 high the footer therefore has to reach at least 969.
    QVERIFY(r_barra.bottom() >= ventana->height() - 1 - 10);
    // The button's geometry is relative to the footer, its parent, so it is compared with half the
    // footer's width and not the window's.
    QVERIFY(discord->geometry().center().x() > barra_inferior->width() / 2);

    // Resizing keeps the footer docked to the bottom.
    ventana->resize(800, 1100);
    // The new layout may arrive only with later events, so this retries. The point mapped is just
    // under the footer, which has to end within 10 pixels of the window's bottom edge.
    QTRY_VERIFY(barra_inferior->mapTo(ventana.get(), QPoint(0, barra_inferior->height())).y() >= 1100 - 10);
}

void PruebaVentana::enter_no_busca()
{
    // Answers are ready although no search is expected: if Enter did start one, rows would appear
    // and the snapshots would differ.
    responder_con(oficiales(40), otros(40));
    pagina.entry()->setFocus();
    QTest::keyClicks(pagina.entry(), QStringLiteral("Banda Azul"));
    QCOMPARE(pagina.entry()->text(), QStringLiteral("Banda Azul"));
    const QStringList antes = foto();
    // Return and the keypad's Enter are different keys in Qt, so both are pressed.
    QTest::keyClick(pagina.entry(), Qt::Key_Return);
    QTest::keyClick(pagina.entry(), Qt::Key_Enter);
    QVERIFY(esperar());
    QCOMPARE(foto(), antes);
    QCOMPARE(estado->busquedas_recibidas(), QStringList());
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));
}

void PruebaVentana::busqueda_llena_seis_y_seis()
{
    responder_con(oficiales(40), otros(40));
    // Holds the runs before their first entry. Without it the state right after the press could
    // not be told from that of a search already answered.
    estado->retener();
    QTest::keyClicks(pagina.entry(), QStringLiteral("Banda Azul"));
    QTest::mouseClick(pagina.boton_buscar(), Qt::LeftButton);

    // Right after the press: the search is under way, nothing shown yet.
    QCOMPARE(ventana->busqueda(), QStringLiteral("Banda Azul"));
    QCOMPARE(pagina.estado(), kBuscando);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("orange")));
    QCOMPARE(pagina.contenido(true), QStringList());
    QCOMPARE(pagina.contenido(false), QStringList());
    // Both runs have reached the fake engine and wait there, so both of their search strings are
    // recorded.
    QTRY_COMPARE(estado->esperando(), 2);
    QStringList recibidas = estado->busquedas_recibidas();
    // This test does not depend on which list's run comes first. Sorted, the plain search precedes
    // the official one, being a prefix of it.
    recibidas.sort();
    QCOMPARE(recibidas, (QStringList{QStringLiteral("ytsearch40:Banda Azul"),
                                     QStringLiteral("ytsearch40:Banda Azul official")}));

    estado->soltar();
    QVERIFY(esperar());
    for (bool oficial : {true, false}) {
        QCOMPARE(pagina.contenido(oficial), filas(oficial, 0, 6) << kMas << kWeb);
        const QStringList n = nombres(pagina.lista(oficial));
        // Six rows take positions 0 to 5, so what follows from 6 on is the trailer, checked here
        // by object name.
        QCOMPARE(n.mid(6), (QStringList{QStringLiteral("boton_cargar_mas"),
                                        QStringLiteral("boton_ir_web")}));
        QCOMPARE(pagina.contador(oficial), 6);
    }
    QCOMPARE(pagina.estado(), kListos);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("#2ECC71")));
    QCOMPARE(estado->busquedas_recibidas().size(), 2);
}

void PruebaVentana::cadenas_para_el_motor_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("esperado");

    // The user's text goes unchanged between "ytsearch40:" and, for the official list, "
    // official". Each expected pair is written in sorted order, because the test sorts what it
    // received.
    QTest::newRow("dos palabras") << QStringLiteral("Banda Azul")
                                  << QStringList{QStringLiteral("ytsearch40:Banda Azul"),
                                                 QStringLiteral("ytsearch40:Banda Azul official")};
    // Blanks at both ends survive: the two at the end and the one before "official" make three in
    // a row.
    QTest::newRow("tal cual, sin recortar")
            << QStringLiteral("  Sol  ")
            << QStringList{QStringLiteral("ytsearch40:  Sol  "),
                           QStringLiteral("ytsearch40:  Sol   official")};
    // A single blank is not an empty search. It is sent, whereas an empty text starts nothing.
    QTest::newRow("solo un blanco") << QStringLiteral(" ")
                                    << QStringList{QStringLiteral("ytsearch40: "),
                                                   QStringLiteral("ytsearch40:  official")};
    // Text that looks like a command-line option stays part of the search: with the prefix in
    // front, the string no longer begins with a dash.
    QTest::newRow("como opción") << QStringLiteral("--exec=touch pwned")
                                 << QStringList{QStringLiteral("ytsearch40:--exec=touch pwned"),
                                                QStringLiteral(
                                                        "ytsearch40:--exec=touch pwned official")};
    QTest::newRow("acentos y emoji")
            << QStringLiteral("canción 🎵")
            << QStringList{QStringLiteral("ytsearch40:canción 🎵"),
                           QStringLiteral("ytsearch40:canción 🎵 official")};
}

void PruebaVentana::cadenas_para_el_motor()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, esperado);
    pagina.buscar(texto);
    QCOMPARE(ventana->busqueda(), texto);
    QVERIFY(esperar());
    QStringList recibidas = estado->busquedas_recibidas();
    recibidas.sort();
    QCOMPARE(recibidas, esperado);
}

void PruebaVentana::paginar_hasta_el_final_data()
{
    QTest::addColumn<int>("n_otros");
    QTest::addColumn<int>("n_oficiales");

    // With 8 official entries the batches are 6, 2 and 0. Three and two give a short first batch,
    // which still gets its trailer. With exactly six the end shows only at the next press, and
    // with none the first batch is already the end.
    QTest::newRow("cuarenta y ocho") << 40 << 8;
    QTest::newRow("cuarenta y cuarenta") << 40 << 40;
    QTest::newRow("respuestas cortas") << 3 << 2;
    QTest::newRow("seis justos") << 6 << 6;
    QTest::newRow("respuestas vacías") << 0 << 0;
}

void PruebaVentana::paginar_hasta_el_final()
{
    QFETCH(int, n_otros);
    QFETCH(int, n_oficiales);
    buscar_banda_azul(oficiales(n_oficiales), otros(n_otros));
    QVERIFY(esperar());

    QStringList final_otros;
    // The other list goes first, so its final content can be compared again once the official list
    // has been paged after it.
    for (bool oficial : {false, true}) {
        QScrollArea *l = pagina.lista(oficial);
        const int total = oficial ? n_oficiales : n_otros;
        int mostrados = 0;
        for (;;) {
            // The size of the batch on display at this point of the loop. For a total of 8 it is
            // 6, then 2, then 0, and the empty batch marks the end.
            const int lote = qMin(6, total - mostrados);
            // Expected from row 0 each time, so a batch that repeated, dropped or reordered
            // earlier rows would be noticed. Below, a batch with rows, however short, keeps the
            // trailer; an empty one leaves nothing in the other list and the notice with its
            // see-all button in the official one.
            QStringList esperado = filas(oficial, 0, mostrados + lote);
            if (lote > 0)
                esperado << kMas << kWeb;
            else if (oficial)
                esperado << kAviso << kVerTodo;
            QCOMPARE(contenido(l), esperado);
            QCOMPARE(pagina.contador(oficial), mostrados + lote);
            QCOMPARE(pagina.estado(), kListos);
            if (lote == 0)
                break;
            mostrados += lote;
            // Looked up again in each round, because a press removes the trailer and a batch with
            // rows brings a new button.
            QPushButton *mas = boton_en(l, QStringLiteral("boton_cargar_mas"));
            QVERIFY(mas);
            mas->click();
            QVERIFY(esperar());
        }
        if (!oficial)
            final_otros = contenido(l);
    }
    // One engine run per list for the whole search: paging takes from what
    // the runs gave.
    QCOMPARE(estado->busquedas_recibidas().size(), 2);
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);
    // Paging one list leaves the other as it was.
    QCOMPARE(pagina.contenido(false), final_otros);
    QCOMPARE(pagina.contador(false), n_otros);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 0);
}

void PruebaVentana::cargar_mas_quita_el_pie_al_instante_data()
{
    QTest::addColumn<bool>("oficial");
    QTest::newRow("lista oficial") << true;
    QTest::newRow("otra lista") << false;
}

void PruebaVentana::cargar_mas_quita_el_pie_al_instante()
{
    QFETCH(bool, oficial);
    // The runs hand over their first page and keep the rest for now.
    estado->retener(6);
    buscar_banda_azul();
    QTRY_VERIFY(pagina.contenido(oficial).contains(kMas));
    QTRY_COMPARE(pagina.estado(), kListos);

    // The line now speaks of a save. The press has to replace that with "Buscando...", since its
    // list is waiting.
    ventana->poner_estado(ZedozIrazoVevaz::Estado::descargando);
    const QStringList otra_antes = pagina.contenido(!oficial);
    // Weak pointers, since the press takes these two widgets out of the list. They are read below
    // before the event loop turns again: hidden at once, but not yet deleted, for one of them is
    // the button whose click is being handled.
    QPointer<QPushButton> mas = pagina.boton(oficial, QStringLiteral("boton_cargar_mas"));
    QPointer<QPushButton> web = pagina.boton(oficial, QStringLiteral("boton_ir_web"));
    QVERIFY(mas && web);

    mas->click();
    // The first effect of the press: the trailer is gone, the button too.
    QCOMPARE(pagina.contenido(oficial), filas(oficial, 0, 6));
    QVERIFY(mas->isHidden());
    QVERIFY(web->isHidden());
    QCOMPARE(pagina.contenido(!oficial), otra_antes);
    // Its entries are not in yet: the list waits for them.
    QCOMPARE(pagina.estado(), kBuscando);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("orange")));
    QCOMPARE(pagina.contador(oficial), 6);
    // Lets events run for a moment while the runs are still held. No row may appear, and the
    // trailer may not come back.
    QTest::qWait(50);
    QCOMPARE(pagina.contenido(oficial), filas(oficial, 0, 6));

    estado->soltar();
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(oficial), filas(oficial, 0, 12) << kMas << kWeb);
    // Only the six rows are compared: they are what paging the first list must not disturb in the
    // other.
    QCOMPARE(pagina.contenido(!oficial).mid(0, 6), otra_antes.mid(0, 6));
    QCOMPARE(pagina.contador(oficial), 12);
    QCOMPARE(pagina.estado(), kListos);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("#2ECC71")));
    // No new engine run for the batch.
    QCOMPARE(estado->busquedas_recibidas().size(), 2);
}

void PruebaVentana::sin_oficiales_que_califiquen()
{
    // All 40 official entries are noise, so that run ends without a single row. The first batch is
    // empty and brings the notice at once, as if the list had been paged to its end.
    buscar_banda_azul(oficiales(0), otros(40));
    QVERIFY(esperar());

    QCOMPARE(pagina.contenido(true), (QStringList{kAviso, kVerTodo}));
    QCOMPARE(nombres(pagina.lista(true)), (QStringList{QStringLiteral("aviso_sin_oficiales"),
                                                       QStringLiteral("boton_ver_todo")}));
    QCOMPARE(color_de(hijos(pagina.lista(true)).first()), QColor(QStringLiteral("#555")));
    QCOMPARE(pagina.contador(true), 0);
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
    QCOMPARE(pagina.contador(false), 6);
    // Finding no official channel is a normal result, so the status says ready and not error.
    QCOMPARE(pagina.estado(), kListos);
}

void PruebaVentana::motor_que_falla()
{
    responder([](const QString &) -> Respuesta { return std::nullopt; });
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar());

    QCOMPARE(pagina.estado(), kError);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    // The status text is the same for any failure; the reason is in its tooltip.
    QVERIFY(!pagina.ayuda_estado().isEmpty());
    QCOMPARE(pagina.contenido(true), QStringList());
    QCOMPARE(pagina.contenido(false), QStringList());
    QCOMPARE(pagina.contador(true), 0);
    QCOMPARE(pagina.contador(false), 0);
    // The failed search stays the current one: its text is not rolled back.
    QCOMPARE(ventana->busqueda(), QStringLiteral("Banda Azul"));
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 0);

    // The next search works again, and the reason goes.
    buscar_banda_azul();
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(true), filas(true, 0, 6) << kMas << kWeb);
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
    QCOMPARE(pagina.estado(), kListos);
    // The reason must not outlive the failure it explains, or it would sit beside "Resultados
    // listos.".
    QCOMPARE(pagina.ayuda_estado(), QString());
}

void PruebaVentana::motor_que_falla_al_cargar_mas()
{
    // Both runs die after their ninth entry: the first batch shows, the
    // second needs entries the runs never gave.
    estado->fallar_tras = 9;
    buscar_banda_azul();
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
    QCOMPARE(pagina.estado(), kListos);
    const QStringList oficial_antes = pagina.contenido(true);

    QVERIFY(pagina.cargar_mas(false));
    QVERIFY(esperar());

    // The list stays as the press left it: rows, no trailer.
    QCOMPARE(pagina.estado(), kError);
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    // The three entries left over are not shown when the run failed. A run that ended normally
    // with nine does show them, as cargar_mas_espera_las_entradas() checks.
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6));
    QCOMPARE(pagina.contador(false), 6);
    QCOMPARE(pagina.contenido(true), oficial_antes);
    QCOMPARE(pagina.contador(true), 6);
    QCOMPARE(estado->busquedas_recibidas().size(), 2);
}

void PruebaVentana::lote_de_una_busqueda_reemplazada_data()
{
    QTest::addColumn<bool>("vieja_bien");
    QTest::addColumn<bool>("nueva_bien");

    // With the new search failing, the old one's entries must not fill the lists; with the old one
    // failing, its error must not reach the new search's status.
    QTest::newRow("ambas responden") << true << true;
    QTest::newRow("la nueva falla") << true << false;
    QTest::newRow("la vieja falla") << false << true;
}

void PruebaVentana::lote_de_una_busqueda_reemplazada()
{
    QFETCH(bool, vieja_bien);
    QFETCH(bool, nueva_bien);

    responder([vieja_bien, nueva_bien](const QString &busqueda) -> Respuesta {
        const bool vieja = busqueda.contains(QLatin1StringView("Primera"));
        if (!(vieja ? vieja_bien : nueva_bien))
            return std::nullopt;
        return de_un_canal(vieja ? QStringLiteral("Primera") : QStringLiteral("Segunda"));
    });

    // The runs of "Primera" are held with three entries in...
    estado->retener(3);
    pagina.buscar(QStringLiteral("Primera"));
    QTRY_COMPARE(estado->esperando(), 2);
    // ...when "Segunda" replaces them: they end there, with their process.
    estado->soltar();
    estado->retener(3);
    pagina.buscar(QStringLiteral("Segunda"));
    // Counted right after the press: the two old engines are destroyed as part of it. If they
    // lingered there would be four.
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 2);
    estado->soltar();
    QVERIFY(esperar());

    // The whole snapshot is written out, so anything left over from the first search, a row, a
    // counter or an error, makes the comparison fail.
    QStringList esperado{QStringLiteral("busqueda_actual: Segunda")};
    if (nueva_bien) {
        esperado << QStringLiteral("contadores: 6 / 6")
                 << QStringLiteral("estado: %1 en #2ecc71").arg(kListos);
        for (int i = 0; i < 6; ++i)
            esperado << QStringLiteral("oficial: fila: ✅ [Segunda] Segunda %1").arg(i);
        esperado << QStringLiteral("oficial: ") + kMas << QStringLiteral("oficial: ") + kWeb;
        for (int i = 0; i < 6; ++i)
            esperado << QStringLiteral("otros: fila: [Segunda] Segunda %1").arg(i);
        esperado << QStringLiteral("otros: ") + kMas << QStringLiteral("otros: ") + kWeb;
    } else {
        esperado << QStringLiteral("contadores: 0 / 0")
                 << QStringLiteral("estado: %1 en #ff0000").arg(kError);
    }
    QCOMPARE(foto(), esperado);

    if (nueva_bien) {
        // The counters are the new search's own: paging goes on from 6.
        QVERIFY(pagina.cargar_mas(false));
        QVERIFY(esperar());
        QCOMPARE(pagina.contador(false), 12);
        // The seventh row is entry 6 of the second search: the new batch continues from the new
        // search's own position, with nothing skipped or repeated.
        QCOMPARE(describir(hijos(pagina.lista(false)).at(6)),
                 QStringLiteral("fila: [Segunda] Segunda 6"));
    }
}

void PruebaVentana::lotes_retenidos_de_dos_busquedas()
{
    responder([](const QString &busqueda) -> Respuesta {
        // The official search begins with the same text, so this one test recognises both runs of
        // the first search.
        return de_un_canal(busqueda.startsWith(QLatin1StringView("ytsearch40:Primera"))
                                   ? QStringLiteral("Primera")
                                   : QStringLiteral("Segunda"));
    });
    // Held before any entry, and not released between the two searches: the first search's runs
    // have to end while they are still waiting.
    estado->retener();
    pagina.buscar(QStringLiteral("Primera"));
    QTRY_COMPARE(estado->esperando(), 2);
    pagina.buscar(QStringLiteral("Segunda"));
    // The first search's runs are gone: only the second's wait.
    QTRY_COMPARE(estado->esperando(), 2);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 2);
    estado->soltar();
    QVERIFY(esperar());

    for (bool oficial : {true, false}) {
        const QStringList c = pagina.contenido(oficial);
        // Six rows and the two buttons of the trailer.
        QCOMPARE(c.size(), 8);
        QCOMPARE(c.filter(QStringLiteral("Primera")), QStringList());
        QCOMPARE(c.filter(QStringLiteral("Segunda")).size(), 6);
        QCOMPARE(pagina.contador(oficial), 6);
    }
    QCOMPARE(pagina.estado(), kListos);
}

void PruebaVentana::busqueda_vacia_en_ventana_nueva()
{
    const QStringList antes = foto();
    QVERIFY(pagina.entry()->text().isEmpty());
    QTest::mouseClick(pagina.boton_buscar(), Qt::LeftButton);
    QVERIFY(esperar());
    QCOMPARE(foto(), antes);
    QCOMPARE(estado->busquedas_recibidas(), QStringList());
    // An empty text stops before any engine is created, and the status line keeps its first
    // message.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 0);
}

void PruebaVentana::busqueda_vacia_conserva_la_anterior()
{
    // Each answer names the search it came from.
    responder([](const QString &busqueda) -> Respuesta {
        QVector<EntradaResultado> r;
        for (int i = 0; i < 40; ++i)
            r << video(QStringLiteral("Banda Azul"), true,
                       QStringLiteral("%1 · %2").arg(busqueda).arg(i), QString::number(i));
        return r;
    });
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar());
    // Sets the line to something a finished search would not leave, so the snapshots also show
    // whether the empty search touched the status.
    ventana->poner_estado(ZedozIrazoVevaz::Estado::descargando);
    const QStringList antes = foto();

    pagina.buscar(QString());
    QVERIFY(esperar());
    QCOMPARE(foto(), antes);
    QCOMPARE(ventana->busqueda(), QStringLiteral("Banda Azul"));
    QCOMPARE(estado->busquedas_recibidas().size(), 2);

    // A load-more button of the previous search still pages that search,
    // from what its runs gave.
    for (bool oficial : {false, true}) {
        QVERIFY(pagina.cargar_mas(oficial));
        QVERIFY(esperar());
        // The title expected in the row: for the official list "ytsearch40:Banda Azul official ·
        // 6", 34 characters, below the length at which rows cut their titles.
        const QString cadena = oficial ? QStringLiteral("ytsearch40:Banda Azul official")
                                       : QStringLiteral("ytsearch40:Banda Azul");
        const QList<QWidget *> h = hijos(pagina.lista(oficial));
        QCOMPARE(h.size(), 12 + 2);
        // Position 6 is the first row of the second batch. It must hold entry 6 of the old
        // search's run, although an empty search was pressed in between.
        QCOMPARE(describir(h.at(6)),
                 QStringLiteral("fila: %1[Banda Azul] %2 · 6")
                         .arg(oficial ? QStringLiteral("✅ ") : QString(), cadena));
        QCOMPARE(pagina.contador(oficial), 12);
    }
    QCOMPARE(estado->busquedas_recibidas().size(), 2);
}

void PruebaVentana::ventana_destruida_con_lotes_en_curso_data()
{
    QTest::addColumn<int>("adelanto"); // entries handed over before the runs wait
    QTest::newRow("nada recibido") << 0;
    // Seven is one more than a page, so rows can already be on display while the run still holds
    // an entry back and waits.
    QTest::newRow("primeras filas ya en la lista") << 7;
}

void PruebaVentana::ventana_destruida_con_lotes_en_curso()
{
    QFETCH(int, adelanto);
    estado->retener(adelanto);
    buscar_banda_azul();
    QTRY_COMPARE(estado->esperando(), 2);

    ventana.reset();
    // The runs went with the window; a new window gets nothing of them.
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 0);
    nueva_ventana();
    // Released only once the new window exists, so a delivery meant for the old one would have the
    // chance to show up in it.
    estado->soltar();
    QVERIFY(esperar());
    // Still the two engines of the first window: opening another one adds none.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);
    QCOMPARE(pagina.contenido(true), QStringList());
    QCOMPARE(pagina.contenido(false), QStringList());
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));

    // The answers set earlier are still in force because both windows share the engine state.
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
}

void PruebaVentana::motor_nuevo_por_busqueda()
{
    estado->retener();
    buscar_banda_azul();
    QTRY_COMPARE(estado->esperando(), 2);
    // Each list's run is an engine instance of its own while it runs.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 2);
    estado->soltar();
    QVERIFY(esperar());
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 0);

    // Paging takes no engine at all.
    QVERIFY(pagina.cargar_mas(false));
    QVERIFY(esperar());
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);

    // A failed run releases its engine too.
    responder([](const QString &) -> Respuesta { return std::nullopt; });
    pagina.buscar(QStringLiteral("Otra"));
    QVERIFY(esperar());
    // Two for the first search and two for the failed one; the paging in between added none.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 4);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 0);
}

// A list's first six rows show as soon as its run has given six qualifying
// entries, long before the run ends.
void PruebaVentana::primeras_filas_antes_del_final()
{
    // Twelve entries are enough for two pages, yet only one may be shown: rows beyond the first
    // six wait for a press.
    estado->retener(12);
    buscar_banda_azul();
    QTRY_COMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
    QTRY_COMPARE(pagina.contenido(true), filas(true, 0, 6) << kMas << kWeb);
    QCOMPARE(pagina.estado(), kListos);
    // The runs go on meanwhile.
    QCOMPARE(estado->esperando(), 2);
    QCOMPARE(leer(&EstadoMotorFalso::vivas), 2);
    estado->soltar();
    QVERIFY(esperar());
    // The rest changes nothing until asked for.
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
}

// A load-more press whose entries are not in yet waits for them, then shows
// exactly them; a short last batch keeps its trailer.
void PruebaVentana::cargar_mas_espera_las_entradas()
{
    // Holds the other run after exactly one page of its nine entries, so the press below finds
    // nothing ready to show.
    estado->retener(6);
    buscar_banda_azul(oficiales(40), otros(9));
    QTRY_COMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);

    QVERIFY(pagina.cargar_mas(false));
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6));
    QCOMPARE(pagina.estado(), kBuscando);
    estado->soltar();
    QVERIFY(esperar());
    // The run ended with 9: a short batch of 3, trailer and all.
    QCOMPARE(pagina.contenido(false), filas(false, 0, 9) << kMas << kWeb);
    QCOMPARE(pagina.contador(false), 9);
    QCOMPARE(pagina.estado(), kListos);

    // With the run ended and its nine entries shown, this press finds nothing more. The trailer
    // goes and no notice takes its place, as this is not the official list.
    QVERIFY(pagina.cargar_mas(false));
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(false), filas(false, 0, 9));
    QCOMPARE(estado->busquedas_recibidas().size(), 2);
}

// A run that dies part way: what it gave can still be paged; the batch that
// needed more says "❌ Error".
void PruebaVentana::corrida_que_falla_con_filas_ya_mostradas()
{
    // Fourteen entries give two full pages, 0 to 5 and 6 to 11. The third press would need 12 to
    // 17 and has only 12 and 13, so it fails and those two stay hidden.
    estado->fallar_tras = 14;
    buscar_banda_azul();
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
    QCOMPARE(pagina.estado(), kListos);

    QVERIFY(pagina.cargar_mas(false));
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(false), filas(false, 0, 12) << kMas << kWeb);
    QCOMPARE(pagina.estado(), kListos);

    QVERIFY(pagina.cargar_mas(false));
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(false), filas(false, 0, 12));
    QCOMPARE(pagina.contador(false), 12);
    QCOMPARE(pagina.estado(), kError);
    // The reason is the run's own, kept since it died and reported only when a batch needs what it
    // did not give.
    QCOMPARE(pagina.motivo_estado(), QStringLiteral("falso: se cortó"));
}

// What a screen reader gets of a list: its viewport, and its scroll bar while
// it shows; asking past the end gives nothing, however the count changed.
void PruebaVentana::listas_accesibles()
{
    // Gives -1 when the list has no accessible interface at all, so that case cannot pass for an
    // empty list.
    auto hijos_accesibles = [this](bool oficial) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pagina.lista(oficial));
        return iface ? iface->childCount() : -1;
    };
    // Asks just before the first child, just past the last and one further. The count is read at
    // the moment of asking, because it changes as the scroll bar comes and goes.
    auto fuera_de_rango = [this](bool oficial) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pagina.lista(oficial));
        return !iface->child(-1) && !iface->child(iface->childCount())
                && !iface->child(iface->childCount() + 1);
    };
    for (bool oficial : {true, false}) {
        QCOMPARE(hijos_accesibles(oficial), 1);
        QVERIFY(fuera_de_rango(oficial));
    }

    buscar_banda_azul();
    QVERIFY(esperar());
    // From 6 rows, the presses lead to 12, 18, 24, 30, 36 and 40. That is far more than fits in a
    // list 300 pixels high, so the scroll bar has to show.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(pagina.cargar_mas(false));
        QVERIFY(esperar());
    }
    QTRY_VERIFY(pagina.lista(false)->verticalScrollBar()->isVisible());
    QCOMPARE(hijos_accesibles(false), 2);
    QVERIFY(fuera_de_rango(false));

    // A new search empties the list: the scroll bar goes, and with it the
    // second child a reader may still ask for.
    responder([](const QString &) -> Respuesta { return QVector<EntradaResultado>{}; });
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar());
    QTRY_VERIFY(!pagina.lista(false)->verticalScrollBar()->isVisible());
    QCOMPARE(hijos_accesibles(false), 1);
    QVERIFY(fuera_de_rango(false));
}

// What a screen reader says of each thing, read through Qt's accessibility
// interface: the entry, the status line (with why it failed), the lists and
// each row's buttons, which name the entry they act on.
void PruebaVentana::nombres_accesibles()
{
    const auto nombre = [](QObject *o) {
        return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
    };
    const auto descripcion = [](QObject *o) {
        return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Description);
    };
    QCOMPARE(nombre(pagina.entry()), QStringLiteral("Artista o canción"));
    QCOMPARE(nombre(pagina.linea_estado()), QStringLiteral("Estado: Listo."));
    QCOMPARE(nombre(pagina.lista(true)), QStringLiteral("Resultados de canales verificados"));
    QCOMPARE(nombre(pagina.lista(false)), QStringLiteral("Otros resultados"));

    EntradaResultado sin_titulo = video(QStringLiteral("Canal"), false, QString(), QStringLiteral("x"));
    // An entry without any title, which is not the same as an empty one. Its buttons then speak of
    // "Video".
    sin_titulo.title.reset();
    // The official answer is empty, so the rows to look at are in the other list, where a verified
    // channel is listed as well.
    buscar_banda_azul({}, {video(QStringLiteral("Banda Azul"), true, QStringLiteral("Cielo 🎵"),
                                 QStringLiteral("c")),
                           sin_titulo});
    QVERIFY(esperar());
    QCOMPARE(nombre(pagina.linea_estado()), QStringLiteral("Estado: Resultados listos."));
    QStringList botones;
    // These are the row widgets of the page object, not the texts made by the free function
    // filas(). For each row the save button comes first, then the link.
    for (QWidget *f : pagina.filas(false)) {
        botones << nombre(f->findChild<QPushButton *>(QStringLiteral("boton_guardar")))
                << nombre(f->findChild<QPushButton *>(QStringLiteral("boton_enlace")));
    }
    QCOMPARE(botones, (QStringList{QStringLiteral("Guardar: Cielo 🎵"),
                                   QStringLiteral("Abrir en el navegador: Cielo 🎵"),
                                   QStringLiteral("Guardar: Video"),
                                   QStringLiteral("Abrir en el navegador: Video")}));

    responder([](const QString &) -> Respuesta { return std::nullopt; });
    pagina.buscar(QStringLiteral("Otra"));
    QVERIFY(esperar());
    QCOMPARE(nombre(pagina.linea_estado()), QStringLiteral("Estado: ❌ Error"));
    // The accessible description carries the reason for the failure, which a sighted user finds in
    // the tooltip.
    QCOMPARE(descripcion(pagina.linea_estado()), QStringLiteral("falso: sin respuesta"));
}

void PruebaVentana::fila_y_su_aviso()
{
    const QString canal = QStringLiteral("Banda Azul Official Channel del Sur");
    // Longer than a row shows, with markup and an ampersand inside, so this one title tests the
    // cut, the plain-text label and the tooltip.
    const QString titulo = QStringLiteral(
            "Banda Azul - Cielo <b>(Official Audio)</b> & ft. Grupo Norte, Orquesta Sur 🎵 y más");
    EntradaResultado e = video(canal, true, titulo, QStringLiteral("cielo"));
    // The channel is verified and its name contains the searched one, so the same entry qualifies
    // for the official list and both lists can be checked alike.
    buscar_banda_azul({e}, {e});
    QVERIFY(esperar());

    for (bool oficial : {true, false}) {
        QWidget *fila = hijos(pagina.lista(oficial)).first();
        QCOMPARE(fila->objectName(), QStringLiteral("fila"));
        // Label, save, link, left to right.
        QStringList orden;
        int x = -1;
        for (int i = 0; i < fila->layout()->count(); ++i) {
            QWidget *w = fila->layout()->itemAt(i)->widget();
            // Layout items without a widget, such as stretches and spacers, have no place in the
            // order.
            if (!w)
                continue;
            orden << w->objectName();
            QVERIFY(w->geometry().x() > x);
            x = w->geometry().x();
        }
        QCOMPARE(orden, (QStringList{QStringLiteral("etiqueta_fila"), QStringLiteral("boton_guardar"),
                                     QStringLiteral("boton_enlace")}));
        auto *etiqueta = fila->findChild<QLabel *>(QStringLiteral("etiqueta_fila"));
        // The channel is cut to 15 characters and the title to 45. The cut falls right after the
        // ampersand and its blank, and that blank is kept.
        QCOMPARE(etiqueta->text(),
                 (oficial ? QStringLiteral("✅ ") : QString())
                         + QStringLiteral("[Banda Azul Offi] Banda Azul - Cielo <b>(Official "
                                          "Audio)</b> & "));
        // Titles from the site are never read as markup.
        QCOMPARE(etiqueta->textFormat(), Qt::PlainText);
        QCOMPARE(fila->findChild<QPushButton *>(QStringLiteral("boton_guardar"))->text(),
                 QStringLiteral("💾 GUARDAR"));
        QCOMPARE(fila->findChild<QPushButton *>(QStringLiteral("boton_enlace"))->text(),
                 QStringLiteral("🔗"));

        // The tooltip holds the full channel and title.
        const QString aviso = etiqueta->toolTip();
        // Reads the tooltip as Qt would show it: as HTML if it looks like rich text, else as it
        // stands. The tooltip may thus be built either way, but a title put unescaped into HTML
        // would lose its <b> tags here and fail.
        QTextDocument doc;
        if (Qt::mightBeRichText(aviso))
            doc.setHtml(aviso);
        else
            doc.setPlainText(aviso);
        const QString leido = doc.toPlainText();
        QVERIFY2(leido.contains(canal), qPrintable(leido));
        QVERIFY2(leido.contains(titulo), qPrintable(leido));
    }
}

void PruebaVentana::filas_y_direcciones_data()
{
    // QVariant, so that a row can say that the field is absent (an invalid value) as opposed to
    // present with some text.
    QTest::addColumn<QVariant>("webpage_url");
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QString>("abre");

    // The row's address is the rule's (direccion_fila), usable when it is a
    // web address (es_direccion_web): both tables are the rules' own; these
    // are the row's wiring.
    const QVariant nada;
    const QString pagina = QStringLiteral("https://www.youtube.com/watch?v=pagina1");
    const QString url = QStringLiteral("https://www.youtube.com/watch?v=url1");
    // When both are present the page's address wins.
    QTest::newRow("página y url") << QVariant(pagina) << QVariant(url) << pagina;
    QTest::newRow("solo url") << nada << QVariant(url) << url;

    // No usable address: the row is there, its buttons are not usable.
    QTest::newRow("ninguna") << nada << nada << QString();
    QTest::newRow("javascript") << nada << QVariant(QStringLiteral("javascript:alert(1)"))
                                << QString();
    // A page address that is not a web address is not passed over in favour of a good `url`: the
    // row has no usable address at all.
    QTest::newRow("página file, url buena")
            << QVariant(QStringLiteral("file:///etc/passwd")) << QVariant(url) << QString();
}

void PruebaVentana::filas_y_direcciones()
{
    QFETCH(QVariant, webpage_url);
    QFETCH(QVariant, url);
    QFETCH(QString, abre);

    EntradaResultado e;
    e.uploader = QStringLiteral("Canal X");
    e.title = QStringLiteral("Tema");
    if (webpage_url.isValid())
        e.webpage_url = webpage_url.toString();
    if (url.isValid())
        e.url = url.toString();
    buscar_banda_azul({}, {e});
    QVERIFY(esperar());

    QCOMPARE(pagina.contenido(false),
             (QStringList{QStringLiteral("fila: [Canal X] Tema"), kMas, kWeb}));
    QWidget *fila = hijos(pagina.lista(false)).first();
    auto *guardar = fila->findChild<QPushButton *>(QStringLiteral("boton_guardar"));
    auto *enlace = fila->findChild<QPushButton *>(QStringLiteral("boton_enlace"));
    QVERIFY(guardar && enlace);
    // An empty expected address stands for a row whose two buttons are disabled.
    const bool usable = !abre.isEmpty();
    QCOMPARE(guardar->isEnabled(), usable);
    QCOMPARE(enlace->isEnabled(), usable);

    // A disabled button ignores the click, so for those rows the recorder has to stay empty.
    QTest::mouseClick(enlace, Qt::LeftButton);
    if (usable) {
        QCOMPARE(navegador.abiertas.size(), 1);
        QCOMPARE(navegador.abiertas.first().toString(), abre);
    } else {
        QCOMPARE(navegador.abiertas, QList<QUrl>());
    }
    QCOMPARE(pagina.estado(), kListos);
}

void PruebaVentana::boton_discord()
{
    auto *discord = ventana->findChild<QPushButton *>(QStringLiteral("boton_discord"));
    QVERIFY(discord);

    QTest::mouseClick(discord, Qt::LeftButton);
    QCOMPARE(navegador.abiertas, QList<QUrl>{QUrl(ventana->enlace_soporte())});
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));

    buscar_banda_azul();
    QVERIFY(esperar());
    // Repeated with results on display: the support button must leave the search, its rows and the
    // status line as they are.
    const QStringList antes = foto();
    QTest::mouseClick(discord, Qt::LeftButton);
    QCOMPARE(navegador.abiertas.size(), 2);
    QCOMPARE(navegador.abiertas.last(), QUrl(ventana->enlace_soporte()));
    QCOMPARE(foto(), antes);
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);
}

void PruebaVentana::botones_de_la_web_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("valor");

    // A blank becomes "+", so a real plus has to become %2B, or "1+1" would be read as "1 1". "&"
    // and "#" would otherwise end the value early, and letters outside ASCII are encoded as their
    // UTF-8 bytes, "ó" as %C3%B3.
    QTest::newRow("Banda Azul") << QStringLiteral("Banda Azul") << QByteArray("Banda+Azul");
    QTest::newRow("AC/DC & Co #1") << QStringLiteral("AC/DC & Co #1")
                                   << QByteArray("AC%2FDC+%26+Co+%231");
    QTest::newRow("canción") << QStringLiteral("canción") << QByteArray("canci%C3%B3n");
    QTest::newRow("más") << QStringLiteral("1+1") << QByteArray("1%2B1");
    QTest::newRow("eñe y emoji") << QStringLiteral("Ñandú 🎵")
                                 << QByteArray("%C3%91and%C3%BA+%F0%9F%8E%B5");
}

void PruebaVentana::botones_de_la_web()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, valor);
    const QByteArray esperada = "https://www.youtube.com/results?search_query=" + valor;

    // One qualifying entry for the official list, one for the other.
    const EntradaResultado e = video(texto, true, QStringLiteral("Tema"), QStringLiteral("t1"));
    responder_con({e}, {e});
    pagina.buscar(texto);
    QVERIFY(esperar());

    for (bool oficial : {true, false}) {
        QPushButton *web = pagina.boton(oficial, QStringLiteral("boton_ir_web"));
        QVERIFY(web);
        navegador.abiertas.clear();
        web->click();
        QCOMPARE(navegador.abiertas.size(), 1);
        // Compared as encoded bytes: QUrl::toString() may show some escapes decoded, which would
        // hide a wrong encoding.
        QCOMPARE(navegador.abiertas.first().toEncoded(), esperada);
    }

    // Once the official list has run out, its see-all button opens the same.
    QVERIFY(pagina.cargar_mas(true));
    QVERIFY(esperar());
    QCOMPARE(pagina.contenido(true).mid(1), (QStringList{kAviso, kVerTodo}));
    navegador.abiertas.clear();
    pagina.boton(true, QStringLiteral("boton_ver_todo"))->click();
    QCOMPARE(navegador.abiertas.size(), 1);
    QCOMPARE(navegador.abiertas.first().toEncoded(), esperada);
}

void PruebaVentana::navegador_solo_http_data()
{
    QTest::addColumn<QString>("direccion");
    QTest::addColumn<bool>("abre");

    // Which addresses are web addresses is the rule's table
    // (es_direccion_web); these are the opener's wiring, for a text and for
    // a QUrl.
    QTest::newRow("https") << QStringLiteral("https://www.youtube.com/watch?v=a1B2c3D4e5F") << true;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("vacía") << QString() << false;
}

void PruebaVentana::navegador_solo_http()
{
    QFETCH(QString, direccion);
    QFETCH(bool, abre);

    // The result tells whether the address was handed over, and it has to agree with what the
    // recorder received.
    QCOMPARE(abrir_en_navegador(direccion), abre);
    QCOMPARE(navegador.abiertas.size(), abre ? 1 : 0);
    if (abre)
        QCOMPARE(navegador.abiertas.first(), QUrl(direccion));

    navegador.abiertas.clear();
    // The same address as a QUrl takes the other overload, which must apply the same rule. The
    // recorder was emptied so that its count is this call's alone.
    QCOMPARE(abrir_en_navegador(QUrl(direccion)), abre);
    QCOMPARE(navegador.abiertas.size(), abre ? 1 : 0);
}

namespace {

// How long a stand-in program (the updater) may take to start or end on a
// busy machine.
constexpr int kPlazoPrograma = 30000;

const QString kPreparando =
        QStringLiteral("Preparando el motor por primera vez: empezará en cuanto esté listo.");
// Reaches the window in two ways, printed by the updater or read from the saved state, and has to
// be shown word for word in both.
const QString kFalloFirma = QStringLiteral("La firma de SHA2-256SUMS no es válida.");

// A yt-dlp version `dias` days old today.
QString version_de_hace(int dias)
{
    // Counted back from the real date, because the window judges the age of its engine by today. A
    // fixed version would grow old and change the expected texts.
    return QDate::currentDate().addDays(-dias).toString(QStringLiteral("yyyy.MM.dd"));
}

QString aviso_de(const QString &version, int dias)
{
    return QStringLiteral("El motor (yt-dlp %1) tiene %2 días y puede que ya no funcione con YouTube.")
            .arg(version)
            .arg(dias);
}

} // namespace

void PruebaVentana::descripcion_del_motor_data()
{
    QTest::addColumn<int>("origen"); // ProgramaMotor::Origen
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("dias"); // since the last check; negative: never
    QTest::addColumn<QString>("esperada");

    using O = ProgramaMotor::Origen;
    // The words go by days since the check: 0 is "hoy", 1 is "ayer", more is "hace N días", and
    // without a check "sin comprobar". The origin and an unknown version are worded apart from
    // that.
    QTest::newRow("propio, hoy") << int(O::propio) << QStringLiteral("2026.08.19") << 0
                                 << QStringLiteral("Motor: yt-dlp 2026.08.19, propio, comprobado hoy");
    QTest::newRow("propio, ayer") << int(O::propio) << QStringLiteral("2026.08.19") << 1
                                  << QStringLiteral("Motor: yt-dlp 2026.08.19, propio, comprobado ayer");
    QTest::newRow("del sistema, hace días")
            << int(O::path) << QStringLiteral("2023.03.04") << 12
            << QStringLiteral("Motor: yt-dlp 2023.03.04, del sistema, comprobado hace 12 días");
    QTest::newRow("nunca comprobado") << int(O::path) << QStringLiteral("2023.03.04") << -1
                                      << QStringLiteral("Motor: yt-dlp 2023.03.04, del sistema, sin comprobar");
    QTest::newRow("versión desconocida")
            << int(O::path) << QString() << 0
            << QStringLiteral("Motor: yt-dlp (versión desconocida), del sistema, comprobado hoy");
    QTest::newRow("ninguno") << int(O::ninguno) << QString() << -1
                             << QStringLiteral("Motor: ninguno (no hay yt-dlp), sin comprobar");
}

void PruebaVentana::descripcion_del_motor()
{
    QFETCH(int, origen);
    QFETCH(QString, version);
    QFETCH(int, dias);
    QFETCH(QString, esperada);

    ProgramaMotor motor;
    motor.origen = ProgramaMotor::Origen(origen);
    // Without an engine there is no path either, so the object stays as built by default.
    if (motor.origen != ProgramaMotor::Origen::ninguno)
        motor.programa = motor.ytdlp = QStringLiteral("/usr/bin/yt-dlp");
    // Late in the evening, checked early in the morning: days are the
    // calendar's, not 24-hour spans.
    const QDateTime ahora(QDate(2026, 9, 1), QTime(23, 30));
    // This local `estado` hides the fixture's member of the same name. It is the record of the
    // engine's updates, not the fake engine.
    EstadoMotor estado;
    // Left unset for a negative number of days: a missing date is what stands for "never checked".
    if (dias >= 0)
        estado.ultima_comprobacion = QDateTime(ahora.date().addDays(-dias), QTime(6, 0));
    QCOMPARE(describir_motor(motor, version, estado, ahora), esperada);
}

void PruebaVentana::aviso_de_motor_antiguo_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("esperado");

    // The same fixed day that the test passes in, so the ages in this table do not move with the
    // calendar.
    const QDate hoy(2026, 9, 1);
    const auto hace = [&hoy](int dias) { return hoy.addDays(-dias).toString(QStringLiteral("yyyy.MM.dd")); };
    // The limit lies between these two rows: 60 days is still accepted, 61 brings the notice.
    QTest::newRow("60 días") << hace(60) << QString();
    QTest::newRow("61 días") << hace(61) << aviso_de(hace(61), 61);
    // From 4 March 2023 to 4 March 2026 there are 1096 days, with the leap day of 2024, and 181
    // more to 1 September: 1277.
    QTest::newRow("Debian 12") << QStringLiteral("2023.03.04") << aviso_de(QStringLiteral("2023.03.04"), 1277);
    // A fourth part made of digits is allowed. The age comes from the date in front, while the
    // notice names the version in full.
    QTest::newRow("nightly") << QStringLiteral("2023.03.04.123456")
                             << aviso_de(QStringLiteral("2023.03.04.123456"), 1277);
    QTest::newRow("de hoy") << hace(0) << QString();
    // With no known version there is no age to judge, so nothing is said.
    QTest::newRow("desconocida") << QString() << QString();
    QTest::newRow("sin fecha") << QStringLiteral("deno 2.9.6") << QString();
    // Blanks and line breaks around the version are dropped, both for reading the date and in the
    // text shown.
    QTest::newRow("con blancos") << QStringLiteral(" 2023.03.04\n") << aviso_de(QStringLiteral("2023.03.04"), 1277);
    // From here on, near misses of a date: a month that does not exist, parts without their zeros,
    // a dangling dot, letters in the fourth part, and digits that are not ASCII. Each gives no
    // notice rather than a wrong age.
    QTest::newRow("mes imposible") << QStringLiteral("2023.13.04") << QString();
    QTest::newRow("sin ceros") << QStringLiteral("2023.3.4") << QString();
    QTest::newRow("punto al final") << QStringLiteral("2023.03.04.") << QString();
    QTest::newRow("nightly con letras") << QStringLiteral("2023.03.04.12a") << QString();
    QTest::newRow("cifras de otra escritura") << QStringLiteral("２０２３.03.04") << QString();
}

void PruebaVentana::aviso_de_motor_antiguo()
{
    QFETCH(QString, version);
    QFETCH(QString, esperado);
    QCOMPARE(aviso_motor_antiguo(version, QDate(2026, 9, 1)), esperado);
}

void PruebaVentana::listo_nombra_el_motor_data()
{
    QTest::addColumn<int>("antiguedad"); // of the own engine's version, in days
    QTest::addColumn<QString>("fallo");  // as the last update recorded it

    QTest::newRow("al día") << 10 << QString();
    QTest::newRow("actualización fallida") << 10 << kFalloFirma;
    QTest::newRow("antiguo, sin fallo") << 200 << QString();
    QTest::newRow("antiguo y sin poder actualizarse") << 200 << kFalloFirma;
}

void PruebaVentana::listo_nombra_el_motor()
{
    QFETCH(int, antiguedad);
    QFETCH(QString, fallo);

    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    const QString version = version_de_hace(antiguedad);
    EstadoMotor e;
    e.ytdlp = {version, version};
    // Checked just now, so no new check is due even though the options allow automatic ones. That
    // is why the updater must leave no "empezado" below.
    e.ultima_comprobacion = QDateTime::currentDateTimeUtc();
    e.ultimo_fallo = fallo;
    // Set in the rows without a failure as well. The line about a failed update has to depend on
    // the text of the failure and not on this date.
    e.fecha_fallo = e.ultima_comprobacion;
    // Saved before cuidar_motor() is called, since the window takes the last check and the last
    // failure from this folder.
    QVERIFY(guardar_estado_motor(carpeta.path(), e));
    ventana->cuidar_motor(motor_cuidado(carpeta.path(), version, QString(), true));

    // The order is fixed: which engine it is, then why its update failed, then its age. With none
    // of the last two a single line is left.
    QStringList lineas{QStringLiteral("Motor: yt-dlp %1, propio, comprobado hoy").arg(version)};
    if (!fallo.isEmpty())
        lineas << QStringLiteral("No se pudo actualizar el motor: ") + fallo;
    if (antiguedad > kDiasMotorAntiguo)
        lineas << aviso_de(version, antiguedad);
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));
    QCOMPARE(pagina.ayuda_estado(), lineas.join(QLatin1Char('\n')));
    QCOMPARE(QAccessible::queryAccessibleInterface(pagina.linea_estado())->text(QAccessible::Description),
             lineas.join(QLatin1Char('\n')));
    // The check is not due: nothing ran.
    QVERIFY(!QFile::exists(carpeta.filePath(QStringLiteral("empezado"))));

    // The note belongs to "Listo." only.
    buscar_banda_azul({}, otros(6));
    QVERIFY(esperar());
    QCOMPARE(pagina.estado(), kListos);
    QCOMPARE(pagina.ayuda_estado(), QString());
}

void PruebaVentana::error_con_motor_antiguo_data()
{
    QTest::addColumn<bool>("guardar"); // a save fails, or else a search
    QTest::addColumn<int>("antiguedad");

    // Both sides of the age limit for each kind of failure; the save rows sit right on it, at 60
    // and 61 days.
    QTest::newRow("búsqueda, motor reciente") << false << 30;
    QTest::newRow("búsqueda, motor antiguo") << false << 400;
    QTest::newRow("guardado, motor reciente") << true << 60;
    QTest::newRow("guardado, motor antiguo") << true << 61;
}

void PruebaVentana::error_con_motor_antiguo()
{
    QFETCH(bool, guardar);
    QFETCH(int, antiguedad);

    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    const QString version = version_de_hace(antiguedad);
    MantenimientoMotor::Opciones opciones = motor_cuidado(carpeta.path(), version, QString(), true);
    // No update is started here: the window only learns which engine it has and how old that is.
    opciones.automatica = false;
    ventana->cuidar_motor(opciones);

    QString motivo;
    if (guardar) {
        // A save reports its failure by returning false.
        estado->bajar = [](const QString &, const QString &) { return false; };
        ventana->descargar(QStringLiteral("https://www.youtube.com/watch?v=cielo01"),
                           QStringLiteral("Cielo"), carpeta.path());
        motivo = QStringLiteral("falso: la descarga falló");
    } else {
        responder([](const QString &) -> Respuesta { return std::nullopt; });
        pagina.buscar(QStringLiteral("Banda Azul"));
        motivo = QStringLiteral("falso: sin respuesta");
    }
    QVERIFY(esperar());
    QCOMPARE(pagina.estado(), kError);
    // The reason for the failure comes first and the engine's age on a line of its own after it,
    // but only past the limit: at 60 days the reason stands alone.
    if (antiguedad > kDiasMotorAntiguo)
        motivo += QLatin1Char('\n') + aviso_de(version, antiguedad);
    QCOMPARE(pagina.ayuda_estado_leida(), motivo);
    QCOMPARE(QAccessible::queryAccessibleInterface(pagina.linea_estado())->text(QAccessible::Description),
             motivo);
}

void PruebaVentana::primera_instalacion_data()
{
    QTest::addColumn<QString>("operacion"); // "buscar", "guardar" or nothing
    QTest::addColumn<bool>("sistema");       // the system has a yt-dlp, or there is none at all
    QTest::addColumn<QByteArray>("salida");  // what the updater prints
    QTest::addColumn<int>("codigo");
    QTest::addColumn<bool>("instala");
    QTest::addColumn<QString>("fallo"); // what "Listo." then says of the update

    // Of the updater's output, the line that begins "vurez:motor" is the outcome, and what follows
    // "fallo" is the reason to show. The other lines are progress.
    const QByteArray firma = "Comprobando la firma...\nvurez:motor fallo " + kFalloFirma.toUtf8() + "\n";
    QTest::newRow("búsqueda, instalado")
            << QStringLiteral("buscar") << true << QByteArray("yt-dlp instalado.\nvurez:motor actualizado\n")
            << 0 << true << QString();
    QTest::newRow("guardado, instalado")
            << QStringLiteral("guardar") << true << QByteArray("yt-dlp instalado.\nvurez:motor actualizado\n")
            << 0 << true << QString();
    QTest::newRow("búsqueda, firma mala") << QStringLiteral("buscar") << true << firma << 1 << false << kFalloFirma;
    // The output stops without an outcome line and the program ends with 1, so the window has to
    // supply a reason of its own.
    QTest::newRow("guardado, programa cortado")
            << QStringLiteral("guardar") << true << QByteArray("Descargando yt-dlp...\n") << 1 << false
            << QStringLiteral("El programa que actualiza el motor se cortó antes de acabar.");
    QTest::newRow("nada espera, firma mala") << QString() << true << firma << 1 << false << kFalloFirma;
    // A failure reported without a reason: "Listo." then says nothing of a failed update.
    QTest::newRow("nada espera, sin conexión")
            << QString() << true << QByteArray("No se pudo consultar la última versión de yt-dlp.\nvurez:motor fallo\n")
            << 1 << false << QString();
    // No yt-dlp anywhere, not even the system's: the first search or save
    // waits for the install just the same, rather than fail at once.
    QTest::newRow("búsqueda, sin yt-dlp alguno, instalado")
            << QStringLiteral("buscar") << false << QByteArray("yt-dlp instalado.\nvurez:motor actualizado\n")
            << 0 << true << QString();
    QTest::newRow("guardado, sin yt-dlp alguno, instalado")
            << QStringLiteral("guardar") << false << QByteArray("yt-dlp instalado.\nvurez:motor actualizado\n")
            << 0 << true << QString();
}

void PruebaVentana::primera_instalacion()
{
    QFETCH(QString, operacion);
    QFETCH(bool, sistema);
    QFETCH(QByteArray, salida);
    QFETCH(int, codigo);
    QFETCH(bool, instala);
    QFETCH(QString, fallo);

    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    const QDir dir(carpeta.path());
    const QString instalado = dir.filePath(QStringLiteral("instalado"));
    // These files have to exist before motor_cuidado() is called, because it builds the updater's
    // script from what it finds.
    QVERIFY(escribir(dir.filePath(QStringLiteral("salida")), salida));
    QVERIFY(escribir(dir.filePath(QStringLiteral("codigo")), QByteArray::number(codigo)));
    if (instala)
        QVERIFY(escribir(dir.filePath(QStringLiteral("instalar")), {}));
    // The fake engine saves into the working directory.
    const GuardaEntorno en_carpeta(QString(), carpeta.path());
    QVERIFY(en_carpeta.valido());

    // Which engine was in place when the operation reached it.
    QList<bool> con_el_nuevo;
    // Both answers capture locals of this test by reference, so they are good only until it
    // returns. Each notes, at the moment the engine is reached, whether the install had finished.
    responder([&](const QString &) -> Respuesta {
        con_el_nuevo << QFile::exists(instalado);
        return otros(6);
    });
    estado->bajar = [&](const QString &, const QString &base) {
        con_el_nuevo << QFile::exists(instalado);
        return escribir(base + QStringLiteral(".mp3"), "ID3 falso");
    };

    // No engine of its own: the check starts at once.
    const MantenimientoMotor::Opciones opciones =
            motor_cuidado(carpeta.path(), QStringLiteral("2026.08.19"),
                          sistema ? QStringLiteral("2023.03.04") : QString());
    // Checks the starting point: no own engine yet. Only then is the coming check a first install,
    // the case in which searches and saves wait.
    QCOMPARE(opciones.elegir().origen, sistema ? ProgramaMotor::Origen::path : ProgramaMotor::Origen::ninguno);
    ventana->cuidar_motor(opciones);
    // The updater is now running and held at its step, so whatever starts next is certain to meet
    // an install in progress.
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("empezado"))),
                              "the updater to start", kPlazoPrograma);

    QString espera = QStringLiteral("Listo.");
    if (operacion == QLatin1StringView("buscar")) {
        pagina.buscar(QStringLiteral("Banda Azul"));
        espera = kBuscando;
    } else if (operacion == QLatin1StringView("guardar")) {
        ventana->descargar(QStringLiteral("https://www.youtube.com/watch?v=cielo01"),
                           QStringLiteral("Cielo"), dir.filePath(QStringLiteral("destino")));
        QVERIFY(dir.mkdir(QStringLiteral("destino")));
        espera = QStringLiteral("Descargando MP3...");
    }
    // It waits, saying why, and nothing reaches the engine meanwhile.
    QTest::qWait(100);
    QCOMPARE(pagina.estado(), espera);
    if (!operacion.isEmpty()) {
        QCOMPARE(pagina.ayuda_estado(), kPreparando);
        QCOMPARE(QAccessible::queryAccessibleInterface(pagina.linea_estado())->text(QAccessible::Description),
                 kPreparando);
    }
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 0);

    // Lets the updater go on: it prints its output, leaves "instalado" if told to, and ends with
    // its code.
    QVERIFY(escribir(dir.filePath(QStringLiteral("paso.soltar")), {}));
    if (operacion.isEmpty()) {
        // "Listo." names the engine now in place, and why the update failed.
        QStringList lineas{instala ? QStringLiteral("Motor: yt-dlp 2026.08.19, propio, sin comprobar")
                                   : QStringLiteral("Motor: yt-dlp 2023.03.04, del sistema, sin comprobar")};
        if (!fallo.isEmpty())
            lineas << QStringLiteral("No se pudo actualizar el motor: ") + fallo;
        if (!instala)
            lineas << aviso_de(QStringLiteral("2023.03.04"),
                               QDate(2023, 3, 4).daysTo(QDate::currentDate()));
        QTRY_COMPARE_WITH_TIMEOUT(pagina.ayuda_estado(), lineas.join(QLatin1Char('\n')), kPlazoPrograma);
        return;
    }
    // Then it runs, on the new engine when there is one.
    QTRY_VERIFY2_WITH_TIMEOUT(leer(&EstadoMotorFalso::instancias) > 0,
                              "the operation to reach the engine once the updater ended", kPlazoPrograma);
    QVERIFY(esperar());
    // A search reaches the engine twice, once per list, and a save once. Each time the install had
    // already ended: all true where it succeeded, all false where it failed and the operation ran
    // on the system's engine.
    QCOMPARE(con_el_nuevo, QList<bool>(operacion == QLatin1StringView("buscar") ? 2 : 1, instala));
    QCOMPARE(pagina.estado(), operacion == QLatin1StringView("buscar")
                     ? kListos
                     : QStringLiteral("✅ Guardado en: Cielo.mp3"));
    // The note about preparing the engine goes once the operation is done, and a failed update is
    // not mentioned beside a result.
    QCOMPARE(pagina.ayuda_estado(), QString());
}

void PruebaVentana::con_motor_propio_nada_espera()
{
    // A daily check with an own engine in place: it runs meanwhile, and a
    // search goes to the engine at once.
    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    ventana->cuidar_motor(motor_cuidado(carpeta.path(), version_de_hace(3), QString(), true));
    buscar_banda_azul({}, otros(6));
    // Read right after the press, with no events run in between, so nothing can have waited for
    // the updater.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 2);
    QCOMPARE(pagina.ayuda_estado(), QString());
    QVERIFY(esperar());
    QCOMPARE(pagina.estado(), kListos);
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(QDir(carpeta.path()).filePath(QStringLiteral("empezado"))),
                              "the updater to start", kPlazoPrograma);
    QVERIFY(escribir(QDir(carpeta.path()).filePath(QStringLiteral("paso.soltar")), {}));
    // The updater runs as a child object of the window, so an empty list means that it has ended.
    // Waiting for that keeps it from still using the folder when the folder is removed.
    QTRY_VERIFY2_WITH_TIMEOUT(ventana->findChildren<ProcesoMotor *>().isEmpty(), "the updater to end",
                              kPlazoPrograma);
}

void PruebaVentana::primera_instalacion_que_no_acaba()
{
    // An install that takes longer than the longest wait: the search runs
    // on the system's engine meanwhile, and the install goes on.
    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    const QDir dir(carpeta.path());
    MantenimientoMotor::Opciones opciones = motor_cuidado(carpeta.path(), QStringLiteral("2026.08.19"),
                                                   QStringLiteral("2023.03.04"));
    // The longest time a search is kept waiting. The updater stays held much longer than this, as
    // its release comes only near the end of the test.
    opciones.plazo_preparacion_ms = 200;
    ventana->cuidar_motor(opciones);
    buscar_banda_azul({}, otros(6));
    // At first the search does wait, note and all, exactly as in an install that ends in time.
    QCOMPARE(leer(&EstadoMotorFalso::instancias), 0);
    QCOMPARE(pagina.ayuda_estado(), kPreparando);

    QTRY_COMPARE(leer(&EstadoMotorFalso::instancias), 2);
    QVERIFY(esperar());
    QCOMPARE(pagina.estado(), kListos);
    QCOMPARE(pagina.ayuda_estado(), QString());
    // The updater's process is still there: giving up the wait must not stop the install.
    QVERIFY(!ventana->findChildren<ProcesoMotor *>().isEmpty());
    QVERIFY(escribir(dir.filePath(QStringLiteral("paso.soltar")), {}));
    QTRY_VERIFY2_WITH_TIMEOUT(ventana->findChildren<ProcesoMotor *>().isEmpty(), "the updater to end",
                              kPlazoPrograma);
}

void PruebaVentana::busqueda_reemplazada_mientras_se_prepara()
{
    // Two searches while the first install runs: only the second reaches
    // the engine, once.
    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    const QDir dir(carpeta.path());
    // There is no "instalar" file, so the updater reports success without leaving an own engine,
    // and the search runs on the system's. What counts here is which searches run, not on which
    // engine.
    QVERIFY(escribir(dir.filePath(QStringLiteral("salida")), "vurez:motor actualizado\n"));
    ventana->cuidar_motor(motor_cuidado(carpeta.path(), QStringLiteral("2026.08.19"),
                                        QStringLiteral("2023.03.04")));
    buscar_banda_azul({}, otros(6));
    // The answers set for the first search serve this one as well, since they are chosen by the "
    // official" ending alone.
    pagina.buscar(QStringLiteral("Banda Roja"));
    QCOMPARE(pagina.ayuda_estado(), kPreparando);
    QVERIFY(escribir(dir.filePath(QStringLiteral("paso.soltar")), {}));
    // Two engines, one per list of the second search. Had the replaced search been kept in the
    // queue, there would be four.
    QTRY_COMPARE_WITH_TIMEOUT(leer(&EstadoMotorFalso::instancias), 2, kPlazoPrograma);
    QVERIFY(esperar());
    // Not sorted, unlike in the other tests: of the two runs the official one starts first, and
    // "Banda Azul" must be missing altogether.
    QCOMPARE(estado->busquedas_recibidas(),
             (QStringList{QStringLiteral("ytsearch40:Banda Roja official"), QStringLiteral("ytsearch40:Banda Roja")}));
    QCOMPARE(pagina.contenido(false), filas(false, 0, 6) << kMas << kWeb);
    QCOMPARE(ventana->busqueda(), QStringLiteral("Banda Roja"));
}

// Provides main() with a QApplication, which widgets need. The generated .moc is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PruebaVentana)
#include "test_ventana.moc"
