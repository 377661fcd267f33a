// Saving as MP3 through the window, with the fake engine: the destination
// chooser and the download with its status messages and file names.

#include "apoyo_ventana.h"
#include "ventana/estilo.h"
#include "ventana/zedozirazovevaz.h"
#include "motor_falso.h"
#include "reglas/reglas_busqueda.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtTest>

#include <optional>

namespace {

// An https address, so the window hands it to the engine. descarga_ocho_a_la_vez appends a digit
// to it to get eight different addresses that still count as web addresses.
const QString kUrl = QStringLiteral("https://www.youtube.com/watch?v=cielo01");

// Looks through all descendants of the chooser by object name and yields null when none matches.
// The tests dereference the result directly, so renaming a button in the window code makes them
// crash instead of failing with a message.
QPushButton *boton(QWidget *selector, const char *nombre)
{
    return selector->findChild<QPushButton *>(QString::fromLatin1(nombre));
}

// Temporary files left in the working directory.
QStringList temporales()
{
    // The filter lists directories, hidden and system entries too, so a leftover of another kind
    // is not overlooked. The answer concerns the current directory, which is why it only means
    // something while en_trabajo holds.
    return QDir::current().entryList({QStringLiteral("dl_*")},
                                     QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

// Fills in only the three fields these tests depend on; the rest of the result keeps its default
// values.
EntradaResultado entrada(const QString &titulo, const QString &url)
{
    EntradaResultado e;
    e.uploader = QStringLiteral("Canal");
    e.title = titulo;
    e.url = url;
    return e;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and again for each row of a _data
// slot, so no row sees the counters or files of another. A slot named like a test plus "_data"
// supplies that test's rows.
class PruebaDescarga : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The destination chooser.
    void selector_ventana();
    void selector_desde_cada_fila();
    void selector_sin_descarga_data();
    void selector_sin_descarga();
    void selector_dos_a_la_vez();
    void selector_carpeta_descargas_data();
    void selector_carpeta_descargas();
    void nombres_con_lo_que_se_lee();

    // The download.
    void descarga_nombre_libre();
    void descarga_data();
    void descarga();
    void descarga_carpeta_borrada_antes_de_mover();
    void descarga_ocho_a_la_vez();
    void descarga_con_ventana_destruida();
    void descarga_con_ventana_destruida_al_mover();
    void menu_de_la_fila_data();
    void menu_de_la_fila();

private:
    // Shared between the test and the engines made from it by motor_falso(e), so the counters can
    // still be read once a window and its engines are gone.
    std::shared_ptr<EstadoMotorFalso> e;
    // Declared before en_trabajo, so that even plain member destruction ends the guard first and
    // removes the directory afterwards.
    std::unique_ptr<QTemporaryDir> trabajo;
    std::optional<GuardaEntorno> en_trabajo;
    QByteArray home_inicial;
    QByteArray config_inicial;
    // qgetenv gives an empty value both for an unset variable and for an empty one, so whether it
    // was set has to be remembered apart.
    bool habia_config = false;
};

void PruebaDescarga::init()
{
    // A fresh state for each row: checks such as instancias being 0 or 1 count from here.
    e = std::make_shared<EstadoMotorFalso>();
    // The engine writes its temporary files into the working directory.
    trabajo = std::make_unique<QTemporaryDir>();
    QVERIFY(trabajo->isValid());
    en_trabajo.emplace(QString(), trabajo->path());
    QVERIFY(en_trabajo->valido());
    // Saved before each test, not only in the one that changes them, so cleanup() can restore them
    // even when a failed check leaves that test halfway.
    home_inicial = qgetenv("HOME");
    habia_config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    config_inicial = qgetenv("XDG_CONFIG_HOME");
}

void PruebaDescarga::cleanup()
{
    // A test that stopped at a failed check may have left the engine held by retener(). Releasing
    // it first keeps held work from outlasting the test.
    e->soltar();
    // Runs the deletions still pending from deleteLater(), for all receivers, while the working
    // directory and the engine state still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The guard is ended before the directory is removed, because some systems refuse to delete a
    // directory that is a process's current one.
    en_trabajo.reset();
    trabajo.reset();
    qputenv("HOME", home_inicial);
    // An empty variable is not the same as an unset one, so the unset case is restored by removing
    // it.
    if (habia_config)
        qputenv("XDG_CONFIG_HOME", config_inicial);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// --- the destination chooser -----------------------------------------------

void PruebaDescarga::selector_ventana()
{
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    v.show();
    v.abrir_selector(kUrl, QStringLiteral("Cielo"));

    const QList<QWidget *> abiertos = pagina.selectores();
    QCOMPARE(abiertos.size(), 1);
    QWidget *s = abiertos.first();
    // The chooser has the main window as parent, which makes that window its owner, and is still a
    // window of its own rather than a widget drawn inside it.
    QVERIFY(s->isWindow());
    QVERIFY(s->isVisible());
    QCOMPARE(s->parentWidget(), &v);
    QCOMPARE(s->windowTitle(), QStringLiteral("Rizuv Oriziz"));
    // Unless what it holds needs more (a font wider than the one it was
    // drawn for, as Wine's in place of Arial).
    QCOMPARE(s->size(), QSize(420, 220).expandedTo(s->minimumSizeHint()));
    QVERIFY(s->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Not modal: the main window stays usable.
    QVERIFY(!s->isModal());
    QCOMPARE(s->windowModality(), Qt::NonModal);
    QVERIFY(v.isEnabled());
    // Asks the whole application, so a modal widget other than the chooser would be noticed as
    // well.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // Checked for null on the next line because the text comparison dereferences it.
    auto *pregunta = s->findChild<QLabel *>(QStringLiteral("pregunta"));
    QVERIFY(pregunta);
    QCOMPARE(pregunta->text(), QStringLiteral("¿Dónde quieres guardar tu música?"));
    QCOMPARE(boton(s, "boton_descargas")->text(), QStringLiteral("📥 CARPETA DESCARGAS (C:)"));
    QCOMPARE(boton(s, "boton_descargas")->size(), QSize(300, 45));
    QCOMPARE(boton(s, "boton_otra_ruta")->text(), QStringLiteral("📂 ELEGIR OTRA RUTA"));
    QCOMPARE(boton(s, "boton_otra_ruta")->size(), QSize(300, 45));
    // Names a screen reader can say.
    QCOMPARE(boton(s, "boton_descargas")->accessibleName(), QStringLiteral("Guardar en la carpeta Descargas"));
    QCOMPARE(boton(s, "boton_otra_ruta")->accessibleName(), QStringLiteral("Elegir otra ruta para guardar"));

    // Opening it starts nothing.
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));
    // No engine has been created yet: opening the chooser must not prepare a download in advance.
    QCOMPARE(e->instancias, 0);
}

// Each press of a row's save button opens one more chooser, which saves that
// row's entry.
void PruebaDescarga::selector_desde_cada_fila()
{
    // Gives the same two entries whatever the query. The colon in the second title is there for
    // the file name: "Segunda: la otra" has to be saved as "Segunda la otra.mp3".
    e->responder = [](const QString &) {
        return QVector<EntradaResultado>{
                entrada(QStringLiteral("Primera"), QStringLiteral("https://www.youtube.com/watch?v=uno")),
                entrada(QStringLiteral("Segunda: la otra"),
                        QStringLiteral("https://www.youtube.com/watch?v=dos"))};
    };
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    v.show();
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar_trabajo(&v));

    const QList<QWidget *> lista = pagina.filas(false);
    QCOMPARE(lista.size(), 2);
    // The second row on purpose: a button tied to the wrong entry would send the address ending in
    // "uno" and be caught below.
    QPushButton *guardar = boton_guardar(lista.at(1));
    guardar->click();
    guardar->click();
    QCOMPARE(pagina.selectores().size(), 2);
    QVERIFY(v.isEnabled());

    QTemporaryDir destino;
    // Stands in for the folder dialog, so the click on the other-path button gets its answer
    // without a person choosing.
    v.usar_selector_de_carpeta([&](QWidget *) { return destino.path(); });
    QWidget *s = pagina.selectores().first();
    boton(s, "boton_otra_ruta")->click();
    QVERIFY(esperar_trabajo(&v));

    QCOMPARE(e->descargas_recibidas(), QStringList{QStringLiteral("https://www.youtube.com/watch?v=dos")});
    QCOMPARE(contenido(destino.path()), QStringList{QStringLiteral("Segunda la otra.mp3")});
    // Two choosers were opened for the same row. Using one closes that one alone, and the other
    // stays open for a further save.
    QCOMPARE(pagina.selectores().size(), 1);
}

void PruebaDescarga::selector_sin_descarga_data()
{
    // Picks the branch in selector_sin_descarga(): "marco" closes the window, "escape" presses the
    // key, and the remaining value cancels the folder dialog.
    QTest::addColumn<QString>("como");
    QTest::newRow("carpeta cancelada") << QStringLiteral("carpeta");
    QTest::newRow("cerrado por el marco") << QStringLiteral("marco");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

// Neither cancelling the folder dialog nor closing the chooser (by its
// frame, or with Escape) starts anything or touches the status line.
void PruebaDescarga::selector_sin_descarga()
{
    QFETCH(QString, como);

    ZedozIrazoVevaz v(motor_falso(e));

    const PaginaVentana pagina(&v);
    v.show();
    // Records which widget the dialog is given as parent; it has to be the chooser, not the main
    // window.
    QWidget *padre_del_dialogo = nullptr;
    int dialogos = 0;
    v.usar_selector_de_carpeta([&](QWidget *padre) {
        padre_del_dialogo = padre;
        ++dialogos;
        // A null string is what Qt's own folder dialog returns when the user cancels.
        return QString();
    });
    v.abrir_selector(kUrl, QStringLiteral("Cielo"));
    // Turns null when the widget is destroyed, which lets the check at the end tell a deleted
    // chooser from one that is merely hidden.
    QPointer<QWidget> s = pagina.selectores().first();

    if (como == QLatin1StringView("marco")) {
        // close() returns false when the widget refuses the close event, so this also proves that
        // the chooser accepts it.
        QVERIFY(s->close());
    } else if (como == QLatin1StringView("escape")) {
        // Keyboard handling depends on the active window, so the test waits for activation. The
        // key is then sent to a child button, as it would be for a user whose focus is there.
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s));
        QTest::keyClick(boton(s, "boton_descargas"), Qt::Key_Escape);
    } else {
        boton(s, "boton_otra_ruta")->click();
        QCOMPARE(dialogos, 1);
        QCOMPARE(padre_del_dialogo, s.data());
    }
    // Gives work started by mistake the time to finish, so that the checks for "nothing happened"
    // below do not pass merely by being early.
    QVERIFY(esperar_trabajo(&v));

    QVERIFY(pagina.selectores().isEmpty());
    QVERIFY(!s);
    QCOMPARE(e->instancias, 0);
    QCOMPARE(pagina.estado(), QStringLiteral("Listo."));
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("gray")));
    QVERIFY(temporales().isEmpty());
}

void PruebaDescarga::selector_dos_a_la_vez()
{
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    v.show();
    QTemporaryDir destino;
    v.usar_selector_de_carpeta([&](QWidget *) { return destino.path(); });

    const QString url_a = QStringLiteral("https://www.youtube.com/watch?v=alfa");
    const QString url_b = QStringLiteral("https://www.youtube.com/watch?v=beta");
    v.abrir_selector(url_a, QStringLiteral("Alfa"));
    v.abrir_selector(url_b, QStringLiteral("Beta"));
    // Taken once, before any click: the list keeps pointing at the first chooser after the second
    // has gone, so index 0 remains usable.
    const QList<QWidget *> abiertos = pagina.selectores();
    QCOMPARE(abiertos.size(), 2);

    // The later one first.
    boton(abiertos.at(1), "boton_otra_ruta")->click();
    QVERIFY(esperar_trabajo(&v));
    boton(abiertos.at(0), "boton_otra_ruta")->click();
    QVERIFY(esperar_trabajo(&v));

    // The engine receives the addresses in the order of the clicks, Beta before Alfa, not in the
    // order the choosers were opened. The folder listing is in name order, so it says nothing
    // about which came first.
    QCOMPARE(e->descargas_recibidas(), (QStringList{url_b, url_a}));
    QCOMPARE(contenido(destino.path()), (QStringList{QStringLiteral("Alfa.mp3"), QStringLiteral("Beta.mp3")}));
    QVERIFY(pagina.selectores().isEmpty());
}

void PruebaDescarga::selector_carpeta_descargas_data()
{
    QTest::addColumn<QByteArray>("user_dirs");   // empty: the desktop names none
    QTest::addColumn<QString>("carpeta");        // relative to the home folder
    // Whether the test creates the folder beforehand. It is also what is expected afterwards,
    // since the download must not create a missing one.
    QTest::addColumn<bool>("existe");
    QTest::addColumn<QString>("estado_final");

    QTest::newRow("nombrada por el escritorio")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n") << QStringLiteral("Descargas") << true
            << QStringLiteral("✅ Guardado en: Cielo.mp3");
    // With no user-dirs.dirs file, Qt falls back to "Downloads" inside the home folder.
    QTest::newRow("sin nombre") << QByteArray() << QStringLiteral("Downloads") << true
                                << QStringLiteral("✅ Guardado en: Cielo.mp3");
    // The chooser neither tests nor creates the folder.
    QTest::newRow("nombrada y ausente")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n") << QStringLiteral("Descargas") << false
            << QStringLiteral("❌ Error");
}

void PruebaDescarga::selector_carpeta_descargas()
{
    QFETCH(QByteArray, user_dirs);
    QFETCH(QString, carpeta);
    QFETCH(bool, existe);
    QFETCH(QString, estado_final);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDir dir_home(home.path());
    QVERIFY(dir_home.mkdir(QStringLiteral(".config")));
    // Both variables must be set before QStandardPaths is asked and before the window exists: Qt
    // finds user-dirs.dirs through the configuration folder and expands $HOME in it.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_home.filePath(QStringLiteral(".config"))));
    // An empty value means no file at all, not a file with nothing in it.
    if (!user_dirs.isEmpty())
        QVERIFY(escribir(dir_home.filePath(QStringLiteral(".config/user-dirs.dirs")), user_dirs));
    const QString destino = dir_home.filePath(carpeta);
    // Where the system names the folder otherwise (Windows' known folder),
    // none of this is what it reads.
    const QString del_sistema = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Both paths are cleaned so that a difference in separators alone does not cause a skip. QSKIP
    // leaves the function here, before any folder is created or any save started.
    if (QDir::cleanPath(del_sistema) != QDir::cleanPath(destino))
        QSKIP(qPrintable(QStringLiteral("the system names its Downloads folder itself: ") + del_sistema));
    if (existe)
        QVERIFY(dir_home.mkdir(carpeta));

    ZedozIrazoVevaz v(motor_falso(e));

    const PaginaVentana pagina(&v);
    v.show();
    v.abrir_selector(kUrl, QStringLiteral("Cielo"));
    boton(pagina.selectores().first(), "boton_descargas")->click();
    // click() runs its handlers before it returns, so the chooser must already be gone and the
    // status changed without waiting for the event loop.
    QVERIFY(pagina.selectores().isEmpty());
    QCOMPARE(pagina.estado(), QStringLiteral("Descargando MP3..."));
    QVERIFY(esperar_trabajo(&v));

    QCOMPARE(pagina.estado(), estado_final);
    // In the row with the absent folder this confirms that the failed save did not create it on
    // the way.
    QCOMPARE(QFileInfo(destino).isDir(), existe);
    if (existe)
        QCOMPARE(contenido(destino), QStringList{QStringLiteral("Cielo.mp3")});
}

// The words of every button's caption are in its accessible name, as Qt's
// accessibility interface gives it to screen readers and speech input:
// emoji, punctuation, case and "(C:)" aside.
void PruebaDescarga::nombres_con_lo_que_se_lee()
{
    // Reduces a text to lower-case words with one space between them and one at each end: "📥
    // CARPETA DESCARGAS (C:)" becomes " carpeta descargas ". The outer spaces make contains()
    // match whole words, so " guardar " is not found in " guardarlo ". A caption with no letters
    // or digits, such as "🔗", becomes empty and asks for no words.
    const auto palabras = [](QString texto) {
        texto.remove(QStringLiteral("(C:)"));
        QString r;
        // Goes by code point, because an emoji takes two UTF-16 units and would otherwise be
        // examined in halves.
        for (const char32_t c : texto.toUcs4())
            r += QChar::isLetterOrNumber(c) ? QString::fromUcs4(&c, 1).toLower() : QStringLiteral(" ");
        r = r.simplified();
        return r.isEmpty() ? r : QLatin1Char(' ') + r + QLatin1Char(' ');
    };
    // Rows in both lists, and both kinds of trailer (hidden ones too).
    e->responder = [](const QString &cadena) {
        if (cadena.endsWith(QLatin1StringView(" official")))
            return QVector<EntradaResultado>{};
        return QVector<EntradaResultado>{entrada(QStringLiteral("Cielo 🎵"), kUrl)};
    };
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    v.show();
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar_trabajo(&v));
    v.abrir_selector(kUrl, QStringLiteral("Cielo"));
    QCOMPARE(pagina.selectores().size(), 1);

    QSet<QString> vistos;
    // The search goes down through the whole tree. The open chooser is a child of the main window,
    // so its two buttons are included, as are hidden ones.
    for (QAbstractButton *b : v.findChildren<QAbstractButton *>()) {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(b);
        QVERIFY(i);
        QCOMPARE(i->role(), QAccessible::Button);
        const QString nombre = i->text(QAccessible::Name);
        QVERIFY2(palabras(nombre).contains(palabras(b->text())),
                 qPrintable(QStringLiteral("«%1» is named «%2»").arg(b->text(), nombre)));
        // Remembers the captions met, so the list below can prove that the loop really covered
        // them. Without it the test would pass with hardly any buttons present.
        vistos << b->text();
    }
    for (const QString &caption :
         {QStringLiteral("🔍 BUSCAR AHORA"), QStringLiteral("👾 DISCORD"), QStringLiteral("💾 GUARDAR"),
          QStringLiteral("🔗"), QStringLiteral("+ CARGAR MÁS RESULTADOS"), QStringLiteral("🌐 IR A YOUTUBE WEB"),
          QStringLiteral("🔴 VER TODO EN YOUTUBE"), QStringLiteral("📥 CARPETA DESCARGAS (C:)"),
          QStringLiteral("📂 ELEGIR OTRA RUTA")})
        QVERIFY2(vistos.contains(caption), qPrintable(caption));
}

// --- the download ----------------------------------------------------------

void PruebaDescarga::descarga_nombre_libre()
{
    QTemporaryDir destino;
    const QDir carpeta(destino.path());
    // Occupies the plain name and the first numbered one, so the first free name is "Cielo
    // (2).mp3". The different contents show later that neither file was overwritten.
    QVERIFY(escribir(carpeta.filePath(QStringLiteral("Cielo.mp3")), "primera"));
    QVERIFY(escribir(carpeta.filePath(QStringLiteral("Cielo (1).mp3")), "segunda"));

    ZedozIrazoVevaz v(motor_falso(e));

    const PaginaVentana pagina(&v);
    // Holds the engine before the download starts; otherwise it could finish before the
    // intermediate message is checked.
    e->retener();
    v.descargar(kUrl, QStringLiteral("Cielo"), destino.path());
    QCOMPARE(pagina.estado(), QStringLiteral("Descargando MP3..."));
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("orange")));

    // While the engine works the window keeps its message.
    QTRY_COMPARE(e->esperando(), 1);
    // Delivers whatever is already queued for the window, so an early change of status would show
    // in the next comparison.
    QCoreApplication::processEvents();
    QCOMPARE(pagina.estado(), QStringLiteral("Descargando MP3..."));
    e->soltar();
    QVERIFY(esperar_trabajo(&v));

    QCOMPARE(pagina.estado(), QStringLiteral("✅ Guardado en: Cielo (2).mp3"));
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("#2ECC71")));
    QCOMPARE(leer(carpeta.filePath(QStringLiteral("Cielo (2).mp3"))), QByteArray("ID3 falso"));
    QCOMPARE(leer(carpeta.filePath(QStringLiteral("Cielo.mp3"))), QByteArray("primera"));
    QCOMPARE(leer(carpeta.filePath(QStringLiteral("Cielo (1).mp3"))), QByteArray("segunda"));

    QCOMPARE(e->descargas_recibidas(), QStringList{kUrl});
    QCOMPARE(e->bases.size(), 1);
    // The temporary name is "dl_" and digits, with an optional second number: "dl_123" and
    // "dl_123_1" both match. temporales() relies on that prefix to find leftovers.
    QVERIFY2(QRegularExpression(QStringLiteral("^dl_\\d+(_\\d+)?$")).match(e->bases.first()).hasMatch(),
             qPrintable(e->bases.first()));
    QCOMPARE(e->instancias, 1);
    // instancias counts the engines created and vivas those still existing: one was made for the
    // save and it has been destroyed.
    QCOMPARE(e->vivas, 0);
    QVERIFY(temporales().isEmpty());
}

void PruebaDescarga::descarga_data()
{
    QTest::addColumn<QString>("url");
    // Tells a missing title from a given one; titulo is ignored when this is false.
    QTest::addColumn<bool>("hay_titulo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<bool>("motor_bien");   // what the engine answers
    QTest::addColumn<bool>("deja_mp3");     // whether it leaves base + ".mp3"
    QTest::addColumn<QString>("estado_final");
    QTest::addColumn<QString>("color_final");
    QTest::addColumn<QString>("guardado");  // the file in the folder, if any
    // How many engines the save may create. Zero marks the row whose address is refused before an
    // engine is needed.
    QTest::addColumn<int>("instancias");

    const QString error = QStringLiteral("❌ Error");
    const QString rojo = QStringLiteral("red");
    QTest::newRow("sin titulo") << kUrl << false << QString() << true << true
                                << QStringLiteral("✅ Guardado en: Video.mp3") << QStringLiteral("#2ECC71")
                                << QStringLiteral("Video.mp3") << 1;
    // Here there is a title, but nothing of it survives in a file name, so the result is the same
    // "Video.mp3" as with no title.
    QTest::newRow("solo emoji") << kUrl << true << QStringLiteral("🔥🎵") << true << true
                                << QStringLiteral("✅ Guardado en: Video.mp3") << QStringLiteral("#2ECC71")
                                << QStringLiteral("Video.mp3") << 1;
    // The leading dots and the question mark are dropped. A name that began with a dot would be a
    // hidden file on Unix systems.
    QTest::newRow("punto inicial") << kUrl << true << QStringLiteral("...Ready For It?") << true << true
                                   << QStringLiteral("✅ Guardado en: Ready For It.mp3")
                                   << QStringLiteral("#2ECC71") << QStringLiteral("Ready For It.mp3") << 1;
    QTest::newRow("el motor falla") << kUrl << true << QStringLiteral("Cielo") << false << false << error
                                    << rojo << QString() << 1;
    // The engine reports success but leaves no file: its answer alone is not enough for the window
    // to announce a save.
    QTest::newRow("el motor no deja el mp3") << kUrl << true << QStringLiteral("Cielo") << true << false
                                             << error << rojo << QString() << 1;
    // The reverse case: an MP3 exists but the engine reports failure. The file must be neither
    // moved to the folder nor left behind in the working directory.
    QTest::newRow("el motor falla tras convertir") << kUrl << true << QStringLiteral("Cielo") << false
                                                   << true << error << rojo << QString() << 1;
    QTest::newRow("direccion que no es web") << QStringLiteral("file:///etc/passwd") << true
                                             << QStringLiteral("Cielo") << true << true << error << rojo
                                             << QString() << 0;
}

void PruebaDescarga::descarga()
{
    QFETCH(QString, url);
    QFETCH(bool, hay_titulo);
    QFETCH(QString, titulo);
    QFETCH(bool, motor_bien);
    QFETCH(bool, deja_mp3);
    QFETCH(QString, estado_final);
    QFETCH(QString, color_final);
    QFETCH(QString, guardado);
    QFETCH(int, instancias);

    // Captures copies, because the function is stored in the shared state and can outlive this
    // test's local variables.
    e->bajar = [=](const QString &, const QString &base) {
        if (deja_mp3)
            escribir(base + QStringLiteral(".mp3"), "ID3 " + base.toUtf8());
        // Independent of whether the file was written, so the rows can combine the answer and the
        // file freely.
        return motor_bien;
    };
    QTemporaryDir destino;
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    // An absent title is passed as nullopt, which is not the same as an optional holding an empty
    // string.
    const std::optional<QString> tit = hay_titulo ? std::optional<QString>(titulo) : std::nullopt;
    v.descargar(url, tit, destino.path());
    // An address that is not a web address never reaches the engine: it
    // fails at once.
    if (instancias > 0)
        QCOMPARE(pagina.estado(), QStringLiteral("Descargando MP3..."));
    QVERIFY(esperar_trabajo(&v));

    QCOMPARE(pagina.estado(), estado_final);
    QCOMPARE(pagina.color_estado(), QColor(color_final));
    QCOMPARE(e->instancias, instancias);
    QCOMPARE(e->vivas, 0);
    if (guardado.isEmpty()) {
        QVERIFY(contenido(destino.path()).isEmpty());
    } else {
        QCOMPARE(contenido(destino.path()), QStringList{guardado});
    }
    // Nothing of a failed save stays in the working directory either.
    QCOMPARE(temporales(), QStringList());
}

void PruebaDescarga::descarga_carpeta_borrada_antes_de_mover()
{
    // Only the subfolder is deleted later; its parent remains, so the folder could be recreated,
    // and the test checks that it is not.
    QTemporaryDir padre;
    const QString destino = QDir(padre.path()).filePath(QStringLiteral("musica"));
    QVERIFY(QDir().mkdir(destino));

    ZedozIrazoVevaz v(motor_falso(e));

    const PaginaVentana pagina(&v);
    e->retener();
    v.descargar(kUrl, QStringLiteral("Cielo"), destino);
    // Waits until the engine is at work, so the folder still existed when the save began and
    // disappears before the move.
    QTRY_COMPARE(e->esperando(), 1);
    QVERIFY(QDir(destino).removeRecursively());
    e->soltar();
    QVERIFY(esperar_trabajo(&v));

    QCOMPARE(pagina.estado(), QStringLiteral("❌ Error"));
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("red")));
    QVERIFY(!QFileInfo::exists(destino));
    // value(0) gives an empty string if no base was recorded, where indexing an empty list would
    // be an error.
    const QString base = e->bases.value(0);
    // Unlike a failure of the engine, a failed move keeps the finished MP3 under its temporary
    // name, so the converted song is not lost.
    QCOMPARE(temporales(), QStringList{base + QStringLiteral(".mp3")});
    QCOMPARE(leer(base + QStringLiteral(".mp3")), QByteArray("ID3 falso"));
}

// Eight downloads of one title into one folder, all converting at once:
// eight temporary names, eight files, none lost.
void PruebaDescarga::descarga_ocho_a_la_vez()
{
    constexpr int kDescargas = 8;
    // Writes the address itself as the contents, so each saved file can be traced to the download
    // it came from.
    e->bajar = [](const QString &url, const QString &base) {
        return escribir(base + QStringLiteral(".mp3"), url.toUtf8());
    };
    QTemporaryDir destino;
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    // Held before the loop so that none finishes early; all eight must choose their temporary
    // names while the others are still running.
    e->retener();
    QSet<QByteArray> urls;
    for (int i = 0; i < kDescargas; ++i) {
        const QString url = kUrl + QString::number(i);
        urls << url.toUtf8();
        v.descargar(url, QStringLiteral("Cielo"), destino.path());
    }
    // Reaches eight only if all the downloads run at the same time. A lower limit on simultaneous
    // downloads would make this time out.
    QTRY_COMPARE(e->esperando(), kDescargas);
    e->soltar();
    QVERIFY(esperar_trabajo(&v));

    QStringList esperados{QStringLiteral("Cielo.mp3")};
    for (int n = 1; n < kDescargas; ++n)
        esperados << QStringLiteral("Cielo (%1).mp3").arg(n);
    // Puts the names in the order used for the folder listing: a space sorts before a dot, so
    // "Cielo (1).mp3" comes before "Cielo.mp3".
    esperados.sort();
    QCOMPARE(contenido(destino.path()), esperados);
    // Compared as sets because which download gets which number depends on who finishes first.
    // Equal sets of eight show that no file was overwritten or saved twice.
    QSet<QByteArray> guardados;
    for (const QString &f : esperados)
        guardados << leer(QDir(destino.path()).filePath(f));
    QCOMPARE(guardados, urls);

    QCOMPARE(QSet<QString>(e->bases.begin(), e->bases.end()).size(), kDescargas);
    // The last save to finish decides the number in the message, so only its beginning can be
    // checked.
    QVERIFY(pagina.estado().startsWith(QStringLiteral("✅ Guardado en: Cielo")));
    QVERIFY(temporales().isEmpty());
}

// The window may go while a download runs: the download goes with it,
// and nothing of it reaches anything later.
void PruebaDescarga::descarga_con_ventana_destruida()
{
    QTemporaryDir destino;
    // Created with new because the test itself destroys it in the middle of the download.
    auto *v = new ZedozIrazoVevaz(motor_falso(e));
    v->show();
    e->retener();
    v->descargar(kUrl, QStringLiteral("Cielo"), destino.path());
    QTRY_COMPARE(e->esperando(), 1);
    // The engine is still held at this point, so the destructor has to end the download without
    // waiting for it to complete. The count is checked at once, with no event loop in between.
    delete v;
    QCOMPARE(e->vivas, 0);
    // Released only after the window is gone: a download that had survived would now write its
    // file. The short wait lets late events arrive before the folders are checked.
    e->soltar();
    QTest::qWait(50);
    QCOMPARE(contenido(destino.path()), QStringList());
    QVERIFY(temporales().isEmpty());
}

// A window closed while a save's MP3 is on its way leaves the song in its
// place and nothing else of the save: the engine's thumbnail and cover are
// gone before the move starts.
void PruebaDescarga::descarga_con_ventana_destruida_al_mover()
{
    QTemporaryDir destino;
    // Becomes null once the timer below has deleted the window, which is how the test learns that
    // this has happened.
    QPointer<ZedozIrazoVevaz> v = new ZedozIrazoVevaz(motor_falso(e));
    v->show();
    // The window is deleted from a zero timer, so the deletion waits until this call has returned
    // to the event loop. Deleting it directly would destroy the window while its own engine is
    // still inside this function.
    e->bajar = [&v](const QString &, const QString &base) {
        // Runs before the window hears of the end, and so before the move
        // that it starts then can be over.
        QTimer::singleShot(0, [&v] { delete v; });
        // Leaves the two images next to the MP3, so there is something to clean up. The chain
        // stops at the first write that fails and reports that as the engine's failure.
        return escribir(base + QStringLiteral(".webp"), "RIFF")
                && escribir(base + QStringLiteral(".portada.jpg"), "JFIF")
                && escribir(base + QStringLiteral(".mp3"), "ID3 falso");
    };
    v->descargar(kUrl, QStringLiteral("Cielo"), destino.path());
    QTRY_VERIFY2(v.isNull(), "the window closed once the engine was done");
    // No window is left to announce the end, so the folder itself is polled, with more time than
    // the usual five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(contenido(destino.path()), QStringList{QStringLiteral("Cielo.mp3")}, 30000);
    QCOMPARE(temporales(), QStringList());
}

void PruebaDescarga::menu_de_la_fila_data()
{
    // How the menu is opened: "clic" sends a context menu event, "menu" the Menu key, and "f10"
    // Shift+F10.
    QTest::addColumn<QString>("como");
    QTest::addColumn<int>("guardados"); // saves started from the row
    QTest::newRow("clic derecho") << QStringLiteral("clic") << 1;
    QTest::newRow("tecla Menú") << QStringLiteral("menu") << 1;
    QTest::newRow("Mayús+F10") << QStringLiteral("f10") << 1;
    // The button gets its menu and its keys once, with its first save: a
    // second set of keys would make each key ambiguous, and open nothing.
    QTest::newRow("clic derecho, dos guardados") << QStringLiteral("clic") << 2;
    QTest::newRow("tecla Menú, dos guardados") << QStringLiteral("menu") << 2;
    QTest::newRow("Mayús+F10, dos guardados") << QStringLiteral("f10") << 2;
}

// A row's running saves, cancelled from the save button's context menu,
// opened the ways a mouse or a keyboard user opens one.
void PruebaDescarga::menu_de_la_fila()
{
    QFETCH(QString, como);
    QFETCH(int, guardados);

    e->responder = [](const QString &) {
        return QVector<EntradaResultado>{entrada(QStringLiteral("Cielo"), kUrl)};
    };
    ZedozIrazoVevaz v(motor_falso(e));
    const PaginaVentana pagina(&v);
    QTemporaryDir destino;
    v.usar_selector_de_carpeta([&](QWidget *) { return destino.path(); });
    v.show();
    // Keys and focus need an active window, so the test waits for it before it relies on them.
    v.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    pagina.buscar(QStringLiteral("Banda Azul"));
    QVERIFY(esperar_trabajo(&v));
    QPushButton *guardar = boton_guardar(pagina.filas(false).first());

    // Opens the menu in the way the row asks and returns it, or null if none appeared. It is used
    // both to show that an idle button has no menu and to fetch a new one for each cancellation.
    const auto abrir = [&]() -> QMenu * {
        if (como == QLatin1StringView("clic")) {
            // Sent straight to the button with matching local and global positions. sendEvent()
            // returns after delivery, so an event on the stack is enough.
            QContextMenuEvent clic(QContextMenuEvent::Mouse, QPoint(5, 5), guardar->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(guardar, &clic);
        } else {
            // A chooser or an earlier menu may have taken the activation and the focus, so both
            // are brought back before each key.
            v.activateWindow();
            guardar->setFocus();
            if (como == QLatin1StringView("menu"))
                QTest::keyClick(guardar, Qt::Key_Menu);
            else
                QTest::keyClick(guardar, Qt::Key_F10, Qt::ShiftModifier);
        }
        // Takes the last one because children are listed in order of creation: if an older menu is
        // still waiting to be deleted, the newest is the one wanted.
        const auto menus = guardar->findChildren<QMenu *>(QStringLiteral("menu_descargas"));
        return menus.isEmpty() ? nullptr : menus.last();
    };

    // Nothing to cancel, no menu.
    QVERIFY(!abrir());
    QCOMPARE(guardar->accessibleDescription(), QString());

    // Stays held until all the cancellations are done, so each of them hits a download that is
    // still running.
    e->retener();
    guardar->click();
    boton(pagina.selectores().first(), "boton_otra_ruta")->click();
    QTRY_COMPARE(e->esperando(), 1);
    // The temporary name of the first save, from which the partial files below are named.
    const QString base = e->bases.value(0);
    // What the engine has written so far, and another save's file.
    QVERIFY(escribir(base + QStringLiteral(".part"), "a medias"));
    // This name starts with the first save's base but belongs to another one. With a base of
    // "dl_5", cancelling must remove "dl_5.part" and leave "dl_5_1.part", so matching by prefix
    // alone would delete too much.
    QVERIFY(escribir(base + QStringLiteral("_1.part"), "de otra"));
    QVERIFY(guardar->accessibleDescription().contains(QStringLiteral("tecla Menú o Mayús+F10")));

    // The button still opens one more chooser, for one more save when asked.
    guardar->click();
    // The first chooser closed when it was used, so only the new one is counted.
    QCOMPARE(pagina.selectores().size(), 1);
    if (guardados == 1) {
        // Closes the extra chooser without saving, so this row continues with a single download.
        pagina.selectores().first()->close();
    } else {
        boton(pagina.selectores().first(), "boton_otra_ruta")->click();
        QTRY_COMPARE(e->esperando(), 2);
        QVERIFY(guardar->accessibleDescription().contains(QStringLiteral("Hay 2 descargas en curso")));
    }

    // Each entry cancels one save, the oldest first, until none is left.
    for (int quedan = guardados; quedan > 0; --quedan) {
        QMenu *menu = abrir();
        QVERIFY2(menu, qPrintable(QStringLiteral("no menu with %1 saves running").arg(quedan)));
        // With two saves running the entries are "Cancelar la descarga 1 de 2 (Descargando...)"
        // and the same with "2 de 2". With one left the numbering is dropped.
        QStringList esperadas;
        for (int i = 1; i <= quedan; ++i)
            esperadas << (quedan == 1 ? QStringLiteral("Cancelar la descarga")
                                      : QStringLiteral("Cancelar la descarga %1 de %2 (Descargando...)")
                                                .arg(i)
                                                .arg(quedan));
        QStringList textos;
        for (QAction *a : menu->actions())
            textos << a->text();
        QCOMPARE(textos, esperadas);
        // The first entry stands for the oldest save. trigger() runs its handler at once, so the
        // counts below must already have dropped by one.
        menu->actions().first()->trigger();
        QCOMPARE(e->vivas, quedan - 1);
        QCOMPARE(v.descargas_en_curso(guardar), quedan - 1);
        // Closes the menu and carries out pending deletions, so the next turn opens a menu built
        // for the saves that remain.
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QCOMPARE(e->vivas, 0);
    QCOMPARE(pagina.estado(), QStringLiteral("Descarga cancelada."));
    QCOMPARE(pagina.color_estado(), QColor(QStringLiteral("gray")));
    // The first save's ".part" file is gone, and the file of the other save is still there.
    QCOMPARE(temporales(), QStringList{base + QStringLiteral("_1.part")});
    QCOMPARE(contenido(destino.path()), QStringList());
    // The progress property has to be removed with the last save, not just reset to some value.
    QVERIFY(!guardar->property(kPropiedadProgreso).isValid());
    QCOMPARE(guardar->accessibleDescription(), QString());
    // What the engine would have done next does not come.
    e->soltar();
    // The engine has now been released, so a cancelled download that could still report would do
    // so here and replace the message checked next.
    QVERIFY(esperar_trabajo(&v));
    QCOMPARE(pagina.estado(), QStringLiteral("Descarga cancelada."));
    QCOMPARE(contenido(destino.path()), QStringList());
}

// Creates the QApplication that widgets need and runs the slots. The .moc file is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(PruebaDescarga)
#include "test_descarga.moc"
