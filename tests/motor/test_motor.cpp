// The engine's own library on its own: which yt-dlp each run uses and with
// what (the one the user names, the app's own, the one on PATH), whether the
// daily check may run and is due, and how a run of a program ends.

#include "apoyo.h"
#include "motor/motor_propio.h"
#include "motor/proceso.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(FinProceso)

namespace {

// The variable that names a program of the app's in these tests.
constexpr char kVariablePrograma[] = "VUREZ_PRUEBA_PROGRAMA";

// A program at `ruta` (with this system's suffix for programs) that says
// which one it is: the stand-in, whose every run prints the folder it lies
// in. Its path; empty when it could not be placed.
QString programa_que_se_nombra(const QString &ruta)
{
    const QFileInfo info(ruta);
    const QString programa = falso_como(ruta);
    const QString clase = info.fileName() == QLatin1StringView("yt-dlp") ? QStringLiteral("descarga") : info.fileName();
    if (programa.isEmpty() || !escribir(info.absolutePath() + QStringLiteral("/guion.") + clase, "salida {carpeta}\n"))
        return {};
    return programa;
}

// The folder such a program said it lies in.
QString carpeta_dicha(const QByteArray &salida)
{
    return QDir::fromNativeSeparators(QString::fromUtf8(salida).trimmed());
}

// `texto` with "$" as this system's suffix for programs.
QString con_sufijo(QString texto)
{
    return texto.replace(QLatin1Char('$'), sufijo_de_programa());
}

} // namespace

class PruebaMotor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void precedencia_data();
    void precedencia();
    void nombrado_como_lo_lee_un_shell_data();
    void nombrado_como_lo_lee_un_shell();
    void ytdlp_elegido_por_el_usuario_data();
    void ytdlp_elegido_por_el_usuario();
    void argumentos_y_entorno_de_cada_ejecucion_data();
    void argumentos_y_entorno_de_cada_ejecucion();
    void ytdlp_de_debian_sin_motor_propio();

    void interruptor_de_la_comprobacion_diaria_data();
    void interruptor_de_la_comprobacion_diaria();
    void comprobacion_pendiente_data();
    void comprobacion_pendiente();

    void fin_de_una_ejecucion_data();
    void fin_de_una_ejecucion();
    void fuera_del_grupo_data();
    void fuera_del_grupo();

    void programa_de_la_app_data();
    void programa_de_la_app();

private:
    std::unique_ptr<QTemporaryDir> raiz;
    QString carpeta;      // the engine folder, in raiz
    QTemporaryDir config; // the config folder, for the whole run
};

void PruebaMotor::initTestCase()
{
    // Before anything reads the config file: Qt keeps the folder it finds.
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qunsetenv("VUREZ_YTDLP");
}

void PruebaMotor::init()
{
    raiz = std::make_unique<QTemporaryDir>();
    QVERIFY(raiz->isValid());
    carpeta = raiz->filePath(QStringLiteral("motor"));
}

void PruebaMotor::cleanup()
{
    qunsetenv(kVariablePrograma);
    raiz.reset();
}

// --- which yt-dlp runs -------------------------------------------------------

void PruebaMotor::precedencia_data()
{
    QTest::addColumn<QString>("ajuste");  // the yt-dlp the user named, as written; @ is the test's folder, $ the system's suffix for programs
    QTest::addColumn<int>("elegido");     // at @/elegido/yt-dlp$: 0 nothing, 1 a program, 2 a file not executable (without $), 3 a folder
    QTest::addColumn<bool>("propio");     // the own yt-dlp's folder
    QTest::addColumn<bool>("estado");     // the state file names it
    QTest::addColumn<bool>("deno");       // the own Deno
    QTest::addColumn<bool>("en_path");    // a yt-dlp on PATH
    QTest::addColumn<ProgramaMotor::Origen>("origen");
    QTest::addColumn<QString>("programa_elegido"); // the one the user named that runs

    using O = ProgramaMotor::Origen;
    const QString elegido = QStringLiteral("@/elegido/yt-dlp$");
    const QString de_path = QStringLiteral("@/path/yt-dlp$");
    QTest::newRow("todo: gana el elegido") << elegido << 1 << true << true << true << true << O::ajuste << elegido;
    QTest::newRow("elegido que no existe: el propio") << elegido << 0 << true << true << true << true << O::propio << QString();
    QTest::newRow("elegido sin permiso de ejecución: el propio")
            << QStringLiteral("@/elegido/yt-dlp") << 2 << true << true << true << true << O::propio << QString();
    QTest::newRow("elegido que es una carpeta: el propio") << elegido << 3 << true << true << true << true << O::propio << QString();
    // The working folder is @/elegido: a bare name is looked up on PATH
    // alone, as a shell does, and a path from there.
    QTest::newRow("elegido por su nombre: el de PATH") << QStringLiteral("yt-dlp") << 1 << true << true << true << true << O::ajuste << de_path;
    QTest::newRow("elegido por su nombre, solo en la carpeta de trabajo: el propio")
            << QStringLiteral("yt-dlp") << 1 << true << true << true << false << O::propio << QString();
    QTest::newRow("elegido por una ruta relativa") << QStringLiteral("./yt-dlp$") << 1 << true << true << true << true << O::ajuste << elegido;
    // Named without the suffix its system's programs carry, as a shell
    // finds it (on Windows, yt-dlp for yt-dlp.exe).
    QTest::newRow("elegido sin sufijo") << QStringLiteral("@/elegido/yt-dlp") << 1 << true << true << true << true << O::ajuste << elegido;
    // The home folder is @ here.
    QTest::newRow("elegido en la carpeta personal") << QStringLiteral("~/elegido/yt-dlp$") << 1 << true << true << true << true
                                                    << O::ajuste << elegido;
    QTest::newRow("propio y PATH: gana el propio") << QString() << 0 << true << true << true << true << O::propio << QString();
    QTest::newRow("propio sin Deno") << QString() << 0 << true << true << false << true << O::propio << QString();
    QTest::newRow("propio sin estado: PATH") << QString() << 0 << true << false << true << true << O::path << QString();
    QTest::newRow("estado sin carpeta: PATH") << QString() << 0 << false << true << false << true << O::path << QString();
    QTest::newRow("solo PATH") << QString() << 0 << false << false << false << true << O::path << QString();
    QTest::newRow("solo PATH, con Deno propio") << QString() << 0 << false << false << true << true << O::path << QString();
    QTest::newRow("nada") << QString() << 0 << false << false << false << false << O::ninguno << QString();
}


void PruebaMotor::precedencia()
{
    QFETCH(QString, ajuste);
    QFETCH(int, elegido);
    QFETCH(bool, propio);
    QFETCH(bool, estado);
    QFETCH(bool, deno);
    QFETCH(bool, en_path);
    QFETCH(ProgramaMotor::Origen, origen);
    QFETCH(QString, programa_elegido);

    const QDir r(raiz->path());
    ajuste = con_sufijo(ajuste.replace(QLatin1Char('@'), r.path()));
    programa_elegido = con_sufijo(programa_elegido.replace(QLatin1Char('@'), r.path()));
    // The own engine as this system lays it out.
    const FormaMotor &forma = forma_motor();
    for (const char *d : {"motor/yt-dlp-2099.01.01", "motor/deno-v9.0.0", "elegido", "path"})
        QVERIFY(r.mkpath(QString::fromLatin1(d)));
    // Each stand-in says which it is.
    auto programa = [](const QString &ruta) { QVERIFY(!programa_que_se_nombra(ruta).isEmpty()); };
    const QString en_elegido = r.filePath(QStringLiteral("elegido/yt-dlp"));
    if (elegido == 1)
        programa(en_elegido);
    else if (elegido == 2)
        QVERIFY(escribir(en_elegido, "#!/bin/sh\necho no\n"));
    else if (elegido == 3)
        QVERIFY(r.mkpath(QStringLiteral("elegido/yt-dlp") + sufijo_de_programa()));
    const QString carpeta_propia = r.filePath(QStringLiteral("motor/yt-dlp-2099.01.01"));
    if (propio && forma.con_python)
        QVERIFY(escribir(carpeta_propia + QStringLiteral("/__main__.py"), "print('2099.01.01')\n"));
    else if (propio)
        programa(carpeta_propia + QStringLiteral("/yt-dlp"));
    EstadoMotor e;
    if (estado)
        e.ytdlp = {QStringLiteral("2099.01.01"), QStringLiteral("2099.01.01"), QStringLiteral("yt-dlp-2099.01.01")};
    if (deno) {
        programa(r.filePath(QStringLiteral("motor/deno-v9.0.0/deno")));
        e.deno = {QStringLiteral("v9.0.0"), QStringLiteral("deno 9.0.0"), QStringLiteral("deno-v9.0.0")};
    }
    QVERIFY(guardar_estado_motor(carpeta, e));
    if (en_path)
        programa(r.filePath(QStringLiteral("path/yt-dlp")));
    // A python3 of PATH's, which the own yt-dlp never runs on: it runs on
    // the system's.
    programa(r.filePath(QStringLiteral("path/python3")));
    if (QTest::currentTestFailed())
        return;
    std::optional<GuardaEntorno> solo_path(std::in_place, r.filePath(QStringLiteral("path")), r.filePath(QStringLiteral("elegido")),
                                           GuardaEntorno::Path::solo);
    QVERIFY(solo_path->valido());
    // The home folder, as each system names it.
    const QByteArray home = qgetenv("HOME"), perfil = qgetenv("USERPROFILE");
    qputenv("HOME", QFile::encodeName(r.path()));
    qputenv("USERPROFILE", QFile::encodeName(QDir::toNativeSeparators(r.path())));
    const bool casa_aqui = QDir(QDir::homePath()) == r;
    const ProgramaMotor p = elegir_ytdlp(carpeta, ajuste);
    qputenv("HOME", home);
    if (perfil.isEmpty())
        qunsetenv("USERPROFILE");
    else
        qputenv("USERPROFILE", perfil);
    if (ajuste.startsWith(u'~') && !casa_aqui)
        QSKIP("the home folder is the user's profile here, which no variable of the environment names");
    // What was chosen is what runs, whatever the working folder and PATH are then.
    solo_path.reset();
    const Ejecucion run = p.valido() ? ejecutar_motor(p, {}) : Ejecucion();

    QCOMPARE(p.origen, origen);
    // A yt-dlp named and not used says why.
    QCOMPARE(p.aviso.isEmpty(), ajuste.isEmpty() || origen == ProgramaMotor::Origen::ajuste);
    const QString ruta_deno = r.filePath(QStringLiteral("motor/deno-v9.0.0/") + forma.deno);
    // Deno is handed only to the own yt-dlp, which knows the option; every
    // run gets the environment variable while the own Deno is there.
    const QStringList con_deno{QStringLiteral("--js-runtimes"), QStringLiteral("deno:") + ruta_deno};
    QCOMPARE(p.opciones, origen == ProgramaMotor::Origen::propio && deno ? con_deno : QStringList());
    QCOMPARE(p.entorno, deno ? QStringList{QStringLiteral("DENO_NO_UPDATE_CHECK=1")} : QStringList());
    switch (origen) {
    case ProgramaMotor::Origen::ajuste:
        QCOMPARE(p.programa, programa_elegido);
        QCOMPARE(p.ytdlp, programa_elegido);
        QCOMPARE(carpeta_dicha(run.salida), QFileInfo(programa_elegido).path());
        break;
    case ProgramaMotor::Origen::propio:
        QCOMPARE(p.ytdlp, carpeta_propia);
        if (forma.con_python) {
            QCOMPARE(p.programa, QStringLiteral("/usr/bin/python3"));
            QCOMPARE(p.antes, (QStringList{QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-B"), carpeta_propia}));
            QCOMPARE(run.salida, QByteArray("2099.01.01\n"));
        } else {
            // Run directly.
            QCOMPARE(p.programa, carpeta_propia + u'/' + forma.ytdlp);
            QCOMPARE(p.antes, QStringList());
            QCOMPARE(carpeta_dicha(run.salida), carpeta_propia);
        }
        break;
    case ProgramaMotor::Origen::path:
        QCOMPARE(p.programa, r.filePath(QStringLiteral("path/yt-dlp") + sufijo_de_programa()));
        QCOMPARE(carpeta_dicha(run.salida), r.filePath(QStringLiteral("path")));
        break;
    case ProgramaMotor::Origen::ninguno:
        QVERIFY(!p.valido());
        break;
    }
}


void PruebaMotor::nombrado_como_lo_lee_un_shell_data()
{
    QTest::addColumn<QString>("ajuste"); // as written; the working folder is @/trabajo
    QTest::addColumn<QString>("path");   // @ is the test's folder, : the system's list separator
    QTest::addColumn<QByteArray>("corre"); // the folder of the program that runs; empty: none runs

    // @/trabajo/enlace leads to @/lejos/dentro: its ".." is @/lejos, not the
    // working folder a lexical clean-up would make of it.
    QTest::newRow("enlace y ..") << QStringLiteral("enlace/../yt-dlp") << QStringLiteral("@/path") << QByteArray("lejos");
    QTest::newRow("enlace y .. desde ./") << QStringLiteral("./enlace/../yt-dlp") << QStringLiteral("@/path") << QByteArray("lejos");
    QTest::newRow("ruta con . y //") << QStringLiteral(".//yt-dlp") << QStringLiteral("@/path") << QByteArray("trabajo");
    // An empty entry of PATH is the working folder, wherever it stands.
    QTest::newRow("PATH que empieza vacío") << QStringLiteral("yt-dlp") << QStringLiteral(":@/path") << QByteArray("trabajo");
    QTest::newRow("PATH con un hueco") << QStringLiteral("yt-dlp") << QStringLiteral("@/nada::@/path") << QByteArray("trabajo");
    QTest::newRow("PATH que acaba vacío") << QStringLiteral("yt-dlp") << QStringLiteral("@/path:") << QByteArray("path");
    QTest::newRow("PATH sin hueco") << QStringLiteral("yt-dlp") << QStringLiteral("@/nada") << QByteArray();
    // An entry's ".." after a link, as the kernel reads it.
    QTest::newRow("PATH con enlace y ..") << QStringLiteral("yt-dlp") << QStringLiteral("@/trabajo/enlace/..")
                                          << QByteArray("lejos");
}

// The yt-dlp the user names runs as a shell would run that name; with none
// named and no own engine, the one on PATH is found by the same rules.
void PruebaMotor::nombrado_como_lo_lee_un_shell()
{
    QFETCH(QString, ajuste);
    QFETCH(QString, path);
    QFETCH(QByteArray, corre);

    if ((ajuste + path).contains(QLatin1StringView("enlace")) && !se_pueden_crear_enlaces())
        QSKIP("no symbolic link can be made here (Windows without Developer Mode; Wine 8 makes none)");
    const QDir r(raiz->path());
    path.replace(QLatin1Char(':'), QDir::listSeparator()).replace(QLatin1Char('@'), r.path());
    for (const char *d : {"trabajo", "lejos/dentro", "path"})
        QVERIFY(r.mkpath(QString::fromLatin1(d)));
    for (const char *donde : {"trabajo", "lejos", "path"})
        QVERIFY(!programa_que_se_nombra(r.filePath(QString::fromLatin1(donde) + QStringLiteral("/yt-dlp"))).isEmpty());
    if (se_pueden_crear_enlaces()) {
        const Resultado<> enlace = enlace_simbolico(r.filePath(QStringLiteral("lejos/dentro")), r.filePath(QStringLiteral("trabajo/enlace")));
        QVERIFY2(enlace, qPrintable(enlace.motivo()));
    }
    std::optional<GuardaEntorno> guarda(std::in_place, path, r.filePath(QStringLiteral("trabajo")), GuardaEntorno::Path::solo);
    QVERIFY(guarda->valido());
    const Resultado<QString> ruta = resolver_programa(ajuste);
    const bool nombre_solo = !ajuste.contains(u'/');
    const ProgramaMotor sin_nombrar = elegir_ytdlp(r.filePath(QStringLiteral("sin_motor")), QString());
    guarda.reset();

    if (nombre_solo) {
        QCOMPARE(sin_nombrar.origen, corre.isEmpty() ? ProgramaMotor::Origen::ninguno : ProgramaMotor::Origen::path);
        QCOMPARE(sin_nombrar.programa, ruta ? *ruta : QString());
    }
    if (corre.isEmpty()) {
        QVERIFY(!ruta);
        QCOMPARE(ruta.motivo(), QStringLiteral("no está en PATH"));
        return;
    }
    QVERIFY2(ruta, qPrintable(ruta.motivo()));
    QVERIFY(QFileInfo(*ruta).isAbsolute());
    ProgramaMotor p;
    p.programa = *ruta;
    QCOMPARE(QFileInfo(carpeta_dicha(ejecutar_motor(p, {}).salida)).canonicalFilePath(),
             QFileInfo(r.filePath(QString::fromUtf8(corre))).canonicalFilePath());
}

void PruebaMotor::ytdlp_elegido_por_el_usuario_data()
{
    QTest::addColumn<QByteArray>("variable"); // VUREZ_YTDLP; empty: unset
    QTest::addColumn<QByteArray>("clave");    // [motor] ytdlp= ; empty: none
    QTest::addColumn<QString>("elegido");     // ~ the home folder
    QTest::newRow("nada") << QByteArray() << QByteArray() << QString();
    QTest::newRow("variable") << QByteArray("/opt/a/yt-dlp") << QByteArray() << QStringLiteral("/opt/a/yt-dlp");
    QTest::newRow("clave") << QByteArray() << QByteArray("/opt/b/yt-dlp") << QStringLiteral("/opt/b/yt-dlp");
    // As written: the one resolution of the name (precedencia) expands it.
    QTest::newRow("clave en la carpeta personal") << QByteArray() << QByteArray("~/bin/yt-dlp") << QStringLiteral("~/bin/yt-dlp");
    QTest::newRow("la variable gana") << QByteArray("/opt/a/yt-dlp") << QByteArray("/opt/b/yt-dlp") << QStringLiteral("/opt/a/yt-dlp");
}


void PruebaMotor::ytdlp_elegido_por_el_usuario()
{
    if (!carpetas_por_entorno())
        QSKIP("the config folder is the user's known folder here, which no variable of the environment names");
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, clave);
    QFETCH(QString, elegido);
    const QString archivo = config.filePath(QStringLiteral("vurez-ozeze-rud/vurez-ozeze-rud.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(archivo).path()));
    QVERIFY(escribir(archivo, clave.isEmpty() ? QByteArray() : "[motor]\nytdlp=" + clave + '\n'));
    if (!variable.isEmpty())
        qputenv("VUREZ_YTDLP", variable);
    const QString r = ::ytdlp_elegido_por_el_usuario();
    qunsetenv("VUREZ_YTDLP");
    QFile::remove(archivo);
    QCOMPARE(r, elegido);
}


void PruebaMotor::argumentos_y_entorno_de_cada_ejecucion_data()
{
    QTest::addColumn<bool>("propio");
    QTest::newRow("el propio, con Deno") << true;
    QTest::newRow("el de PATH, con Deno propio") << false;
}


void PruebaMotor::argumentos_y_entorno_de_cada_ejecucion()
{
    QFETCH(bool, propio);
    const FormaMotor &forma = forma_motor();
    // A stand-in that records what it gets and answers a search: a Python
    // script where the own yt-dlp is Python's, else the stand-in program.
    const QDir r(raiz->path());
    QVERIFY(r.mkpath(QStringLiteral("motor/yt-dlp-2099.01.01")) && r.mkpath(QStringLiteral("motor/deno-v9.0.0"))
            && r.mkpath(QStringLiteral("path")));
    const QString registro = r.filePath(QStringLiteral("registro"));
    const QString carpeta_ytdlp = r.filePath(propio ? QStringLiteral("motor/yt-dlp-2099.01.01") : QStringLiteral("path"));
    const bool con_python = propio && forma.con_python;
    std::optional<YtDlpFalso> falso;
    if (con_python) {
        const QByteArray guion = "#!/usr/bin/python3\nimport os, sys\n"
                                 "open(" + QByteArray("'") + QFile::encodeName(registro) + "', 'w').write("
                                 "'\\0'.join(sys.argv[1:]) + '\\n' + os.environ.get('DENO_NO_UPDATE_CHECK', '-') + '\\n'"
                                 " + os.environ.get('PYTHONPATH', '-') + '\\n' + str(sys.flags.isolated))\n"
                                 "print('{\"entries\": []}')\n";
        QVERIFY(escribir_programa(carpeta_ytdlp + QStringLiteral("/__main__.py"), guion));
    } else {
        falso.emplace(carpeta_ytdlp);
        QVERIFY(falso->valido());
        QVERIFY(falso->responder("{\"entries\": []}"));
        QVERIFY(falso->guion(QStringLiteral("documento"), "salida {entorno:DENO_NO_UPDATE_CHECK}\narchivo respuesta.json\n"));
    }
    QVERIFY(!programa_que_se_nombra(r.filePath(QStringLiteral("motor/deno-v9.0.0/deno"))).isEmpty());
    EstadoMotor e;
    e.deno = {QStringLiteral("v9.0.0"), QStringLiteral("deno 9.0.0"), QStringLiteral("deno-v9.0.0")};
    if (propio)
        e.ytdlp = {QStringLiteral("2099.01.01"), QStringLiteral("2099.01.01"), QStringLiteral("yt-dlp-2099.01.01")};
    QVERIFY(guardar_estado_motor(carpeta, e));
    std::optional<GuardaEntorno> con_path(std::in_place, r.filePath(QStringLiteral("path")));
    qputenv("PYTHONPATH", QFile::encodeName(raiz->path()));
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    const Ejecucion res = ejecutar_motor(p, {QStringLiteral("--ignore-config"), QStringLiteral("-J"),
                                             QStringLiteral("--"), QStringLiteral("ytsearch40:x")});
    con_path.reset();
    qunsetenv("PYTHONPATH");
    QVERIFY(res.correcto);
    QStringList args;
    QByteArray deno_sin_comprobar;
    if (con_python) {
        const QList<QByteArray> lineas = leer(registro).split('\n');
        for (const QByteArray &a : lineas.value(0).split('\0'))
            args << QString::fromUtf8(a);
        deno_sin_comprobar = lineas.value(1);
        // The own one runs isolated: the environment's PYTHONPATH is not read.
        QCOMPARE(lineas.value(3), QByteArray("1"));
    } else {
        args = falso->llamadas().value(0);
        deno_sin_comprobar = res.salida.split('\n').value(0).trimmed();
    }
    QStringList esperados;
    if (propio)
        esperados << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + r.filePath(QStringLiteral("motor/deno-v9.0.0/") + forma.deno);
    esperados << QStringLiteral("--ignore-config") << QStringLiteral("-J") << QStringLiteral("--")
              << QStringLiteral("ytsearch40:x");
    QCOMPARE(args, esperados);
    QCOMPARE(deno_sin_comprobar, QByteArray("1"));
}


void PruebaMotor::ytdlp_de_debian_sin_motor_propio()
{
    const QString debian = QStringLiteral("/usr/bin/yt-dlp");
    if (!QFileInfo(debian).isExecutable())
        QSKIP("Debian's yt-dlp is not installed (package yt-dlp)");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/usr/bin:/bin");
    const ProgramaMotor p = elegir_ytdlp(carpeta, QString());
    const Ejecucion r = ejecutar_motor(p, {QStringLiteral("--ignore-config"), QStringLiteral("--version")});
    qputenv("PATH", path);
    QCOMPARE(p.origen, ProgramaMotor::Origen::path);
    QCOMPARE(p.programa, debian);
    QCOMPARE(p.opciones, QStringList());
    QVERIFY(r.correcto);
    QVERIFY2(QRegularExpression(QStringLiteral("^20[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}")).match(QString::fromUtf8(r.salida)).hasMatch(),
             r.salida.constData());
}


// --- the daily check -----------------------------------------------------------

void PruebaMotor::interruptor_de_la_comprobacion_diaria_data()
{
    QTest::addColumn<QByteArray>("variable"); // VUREZ_SIN_ACTUALIZAR; "-" unset
    QTest::addColumn<QVariant>("clave");      // motor/actualizar_automaticamente
    QTest::addColumn<bool>("permitida");

    QTest::newRow("nada dicho") << QByteArray("-") << QVariant() << true;
    QTest::newRow("variable") << QByteArray("1") << QVariant() << false;
    QTest::newRow("variable a 0") << QByteArray("0") << QVariant() << true;
    QTest::newRow("clave false") << QByteArray("-") << QVariant(false) << false;
    QTest::newRow("clave true") << QByteArray("-") << QVariant(true) << true;
    QTest::newRow("clave true, variable") << QByteArray("1") << QVariant(true) << false;
}


void PruebaMotor::interruptor_de_la_comprobacion_diaria()
{
    if (!carpetas_por_entorno())
        QSKIP("the config folder is the user's known folder here, which no variable of the environment names");
    QFETCH(QByteArray, variable);
    QFETCH(QVariant, clave);
    QFETCH(bool, permitida);

    const QByteArray antes = qgetenv("VUREZ_SIN_ACTUALIZAR");
    if (variable == "-")
        qunsetenv("VUREZ_SIN_ACTUALIZAR");
    else
        qputenv("VUREZ_SIN_ACTUALIZAR", variable);
    // The documented place of the key.
    const QString archivo = config.filePath(QStringLiteral("vurez-ozeze-rud/vurez-ozeze-rud.conf"));
    QFile::remove(archivo);
    if (clave.isValid()) {
        QVERIFY(QDir().mkpath(QFileInfo(archivo).path()));
        QVERIFY(escribir(archivo, "[motor]\nactualizar_automaticamente="
                                 + QByteArray(clave.toBool() ? "true" : "false") + '\n'));
    }
    const bool resultado = actualizacion_automatica_permitida();
    QFile::remove(archivo);
    qputenv("VUREZ_SIN_ACTUALIZAR", antes);
    QCOMPARE(resultado, permitida);
}


void PruebaMotor::comprobacion_pendiente_data()
{
    QTest::addColumn<qint64>("ytdlp");      // seconds since yt-dlp's last check; -1: never
    QTest::addColumn<qint64>("deno");       // the same for Deno
    QTest::addColumn<qint64>("reintentar"); // seconds until yt-dlp's site may be asked; 0: no wait
    QTest::addColumn<bool>("pendiente");
    const qint64 h = 3600;
    QTest::newRow("nunca") << qint64(-1) << qint64(-1) << qint64(0) << true;
    QTest::newRow("hace un minuto") << qint64(60) << qint64(60) << qint64(0) << false;
    QTest::newRow("hace 23 h") << 23 * h << 23 * h << qint64(0) << false;
    QTest::newRow("hace 24 h") << 24 * h << qint64(60) << qint64(0) << true;
    QTest::newRow("solo Deno, hace 24 h") << qint64(60) << 24 * h << qint64(0) << true;
    QTest::newRow("en el futuro") << -h << qint64(60) << qint64(0) << true;
    QTest::newRow("yt-dlp nunca, su sitio pide esperar") << qint64(-1) << qint64(60) << h << false;
    QTest::newRow("la espera acabó") << qint64(-1) << qint64(60) << -qint64(60) << true;
    QTest::newRow("espera de una semana") << qint64(-1) << qint64(60) << 7 * 24 * h << false;
    // Recorded while the clock was a year ahead: no site asks for that.
    QTest::newRow("espera de un año") << qint64(-1) << qint64(60) << 365 * 24 * h << true;
}


void PruebaMotor::comprobacion_pendiente()
{
    QFETCH(qint64, ytdlp);
    QFETCH(qint64, deno);
    QFETCH(qint64, reintentar);
    QFETCH(bool, pendiente);
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    EstadoMotor e;
    if (ytdlp != -1)
        e.ytdlp.comprobado = ahora.addSecs(-ytdlp);
    if (deno != -1)
        e.deno.comprobado = ahora.addSecs(-deno);
    if (reintentar)
        e.ytdlp.reintentar = ahora.addSecs(reintentar);
    QCOMPARE(::comprobacion_pendiente(e, ahora), pendiente);
}


// --- how a run ends ------------------------------------------------------------

void PruebaMotor::fin_de_una_ejecucion_data()
{
    QTest::addColumn<QByteArray>("guion");  // what the stand-in does (apoyo/ytdlp_falso); empty: there is no program
    QTest::addColumn<qint64>("salida");     // its output limit, or -1
    QTest::addColumn<int>("tiempo");        // its time limit, or -1
    QTest::addColumn<FinProceso>("fin");
    QTest::addColumn<int>("codigo");        // its exit code, when it exited

    // A child of its own that would outlive it.
    const QByteArray hijo = "hijo sleep 600\n";
    QTest::newRow("sale con 0") << QByteArray("salida hola") << qint64(-1) << -1 << FinProceso::bien << 0;
    QTest::newRow("sale con 0 antes de su plazo") << QByteArray("salida hola") << qint64(-1) << 60000 << FinProceso::bien << 0;
    QTest::newRow("sale con 2") << QByteArray("salir 2") << qint64(-1) << -1 << FinProceso::con_error << 2;
    QTest::newRow("sale con 3") << QByteArray("salir 3") << qint64(-1) << -1 << FinProceso::con_error << 3;
    QTest::newRow("muerto por SIGKILL") << hijo + "senal KILL" << qint64(-1) << -1 << FinProceso::cortado << -1;
    // SIGINT is signal 2: no exit code 2 for all that; nor is what Ctrl+C
    // leaves of a Windows program.
    QTest::newRow("muerto por SIGINT") << QByteArray("senal INT") << qint64(-1) << -1 << FinProceso::cortado << -1;
    QTest::newRow("no empieza") << QByteArray() << qint64(-1) << -1 << FinProceso::no_empezo << -1;
    QTest::newRow("pasa su plazo") << hijo << qint64(-1) << 300 << FinProceso::plazo << -1;
    QTest::newRow("demasiada salida") << hijo + "repetir - 1000000 y\\n" << qint64(4096) << -1
                                      << FinProceso::demasiada_salida << -1;
}


void PruebaMotor::fin_de_una_ejecucion()
{
    QFETCH(QByteArray, guion);
    QFETCH(qint64, salida);
    QFETCH(int, tiempo);
    QFETCH(FinProceso, fin);
    QFETCH(int, codigo);

    ProgramaMotor programa;
    std::optional<YtDlpFalso> falso;
    if (guion.isEmpty()) {
        programa.programa = raiz->filePath(QStringLiteral("programa") + sufijo_de_programa());
    } else {
        falso.emplace(raiz->filePath(QStringLiteral("programa")));
        QVERIFY(falso->valido());
        QVERIFY(falso->guion(QStringLiteral("descarga"), guion + '\n'));
        programa.programa = falso->programa();
    }
    ProcesoMotor proceso;
    proceso.limitar_salida(salida);
    proceso.limitar_tiempo(tiempo);
    bool acabado = false;
    QObject::connect(&proceso, &ProcesoMotor::terminado, [&acabado] { acabado = true; });
    proceso.empezar(programa, {});
    QTRY_VERIFY2_WITH_TIMEOUT(acabado, "the run to end", 30000);
    QCOMPARE(proceso.fin(), fin);
    if (codigo >= 0)
        QCOMPARE(proceso.codigo(), codigo);
    // What the run started ends with it.
    if (falso) {
        for (const qint64 pid : falso->procesos(QStringLiteral("sleep")))
            QTRY_VERIFY2_WITH_TIMEOUT(!vivo(pid), "what the run started to end", 20000);
    }
}


void PruebaMotor::fuera_del_grupo_data()
{
    QTest::addColumn<qint64>("salida"); // its output limit, or -1
    QTest::addColumn<int>("tiempo");    // its time limit, or -1
    QTest::addColumn<FinProceso>("fin"); // none: the run is deleted, as a cancel does

    QTest::newRow("cancelada") << qint64(-1) << -1 << FinProceso::no_empezo;
    QTest::newRow("pasa su plazo") << qint64(-1) << 3000 << FinProceso::plazo;
    QTest::newRow("demasiada salida") << qint64(4096) << -1 << FinProceso::demasiada_salida;
}

// A program of the run that left its group and session (setsid in the
// engine's tree) ends with the run however it is ended: cancelled, past its
// time, past its output.
void PruebaMotor::fuera_del_grupo()
{
    QFETCH(qint64, salida);
    QFETCH(int, tiempo);
    QFETCH(FinProceso, fin);
    if (!hay_senales() || QStandardPaths::findExecutable(QStringLiteral("setsid")).isEmpty())
        QSKIP("no program leaves its process group here (setsid); a Windows job holds every process it started");

    YtDlpFalso falso(raiz->filePath(QStringLiteral("programa")));
    QVERIFY(falso.valido());
    const bool mucha_salida = salida >= 0;
    QVERIFY(falso.guion(QStringLiteral("descarga"),
                        QByteArray("ejecutar setsid -f sleep 600\nmarca fuera\n")
                                + (mucha_salida ? "paso 1\nrepetir - 1000000 y\\n\n" : "")
                                + "pausa 600\n"));
    const QByteArray marca = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ProgramaMotor programa;
    programa.programa = falso.programa();
    programa.entorno << QStringLiteral("VUREZ_PRUEBA_FUERA=") + QString::fromLatin1(marca);
    const auto marcados = [&marca] { return procesos_con_variable("VUREZ_PRUEBA_FUERA", marca); };
    // What is left of it goes, whatever this case found.
    const auto al_salir = qScopeGuard([&] {
        for (const ProcesoVisto &p : marcados())
            enviar_senal(p.pid, Senal::matar);
    });

    auto proceso = std::make_unique<ProcesoMotor>();
    proceso->limitar_salida(salida);
    proceso->limitar_tiempo(tiempo);
    bool acabado = false;
    QObject::connect(proceso.get(), &ProcesoMotor::terminado, [&acabado] { acabado = true; });
    proceso->empezar(programa, {});
    QTRY_VERIFY2_WITH_TIMEOUT(!falso.procesos(QStringLiteral("fuera")).isEmpty(),
                              "the run to have started its program in a session of its own", 60000);
    if (mucha_salida)
        QVERIFY(falso.paso(1));
    if (tiempo < 0 && !mucha_salida) {
        proceso.reset();
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(acabado, "the run to end", 60000);
        QCOMPARE(proceso->fin(), fin);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(marcados().isEmpty(), "every program of the run to end, the one out of its group too", 20000);
}


// --- where the app's own programs are found ----------------------------------

void PruebaMotor::programa_de_la_app_data()
{
    // What lies where, in a layout of bin/ (the app's folder) beside
    // libexec/vurez-ozeze-rud/: "programa" an executable, "texto" a file
    // that is not, "carpeta" a folder of the program's name; "" nothing.
    QTest::addColumn<QString>("junto");
    QTest::addColumn<QString>("en_libexec");
    QTest::addColumn<QString>("variable");  // what the variable names, relative to the root; "" unset
    QTest::addColumn<QString>("esperado");  // relative to the root, $ the system's suffix for programs; "" none

    const QString p = QStringLiteral("programa"), t = QStringLiteral("texto"), c = QStringLiteral("carpeta");
    const QString bin = QStringLiteral("bin/vurez-prueba$");
    const QString libexec = QStringLiteral("libexec/vurez-ozeze-rud/vurez-prueba$");
    QTest::newRow("junto al ejecutable") << p << QString() << QString() << bin;
    QTest::newRow("en libexec") << QString() << p << QString() << libexec;
    QTest::newRow("junto antes que en libexec") << p << p << QString() << bin;
    QTest::newRow("junto sin permiso de ejecución") << t << p << QString() << libexec;
    QTest::newRow("una carpeta de su nombre") << c << c << QString() << QString();
    QTest::newRow("ninguno") << QString() << QString() << QString() << QString();
    QTest::newRow("el que nombra la variable") << p << p << QStringLiteral("otro/vurez-prueba")
                                               << QStringLiteral("otro/vurez-prueba$");
    // Named, it is that one or none: a name is not a program.
    QTest::newRow("la variable nombra uno que no hay") << p << p << QStringLiteral("otro/vurez-prueba")
                                                       << QString();
}

void PruebaMotor::programa_de_la_app()
{
    QFETCH(QString, junto);
    QFETCH(QString, en_libexec);
    QFETCH(QString, variable);
    QFETCH(QString, esperado);

    const QDir dir(raiz->path());
    const auto poner = [&](const QString &que, const QString &ruta) {
        if (que.isEmpty())
            return;
        const QString archivo = dir.filePath(ruta);
        QVERIFY(dir.mkpath(QFileInfo(ruta).path()));
        // A folder of the program's name, suffix and all; a text file
        // without it, as no system runs it.
        if (que == QLatin1String("carpeta"))
            QVERIFY(dir.mkpath(ruta + sufijo_de_programa()));
        else if (que == QLatin1String("programa"))
            QVERIFY(!falso_como(archivo).isEmpty());
        else
            QVERIFY(escribir(archivo, "#!/bin/sh\n"));
    };
    poner(junto, QStringLiteral("bin/vurez-prueba"));
    poner(en_libexec, QStringLiteral("libexec/vurez-ozeze-rud/vurez-prueba"));
    esperado = con_sufijo(esperado);
    if (!variable.isEmpty()) {
        if (!esperado.isEmpty())
            poner(QStringLiteral("programa"), variable);
        qputenv(kVariablePrograma, QFile::encodeName(dir.filePath(variable) + sufijo_de_programa()));
    }
    if (QTest::currentTestFailed())
        return;
    const QString hallado = variable.isEmpty() ? programa_en(dir.filePath(QStringLiteral("bin")), "vurez-prueba")
                                               : ::programa_de_la_app("vurez-prueba", kVariablePrograma);
    QCOMPARE(hallado, esperado.isEmpty() ? QString() : dir.filePath(esperado));
}

QTEST_MAIN(PruebaMotor)
#include "test_motor.moc"
