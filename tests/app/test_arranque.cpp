// Start-up of the application binary: the standard streams it is given or
// not given, the end on a request to terminate, the FFmpeg folder that
// travels next to the executable, and --actualizar-motor, which runs the
// updater program found beside the binary and passes its output through.
// The stand-in updaters are the stand-in program (apoyo/ytdlp_falso) under
// the updater's name, with a script of their own.

#include "apoyo.h"
#include "app/arranque.h"
#include "motor/programa_actualizador.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const char kSoloFfmpeg[] = "--solo-preparar-ffmpeg";
const char kImprimirPath[] = "--imprimir-path";

// A program's console output with its lines ended by "\n": the system's
// own line end ("\r\n" where the C runtime writes text that way) taken
// off, and nothing else, so that a "\r" passed on from another program's
// lines still shows.
QByteArray en_lineas(QByteArray salida)
{
#ifdef Q_OS_WIN
    salida.replace("\r\n", "\n");
#endif
    return salida;
}

// True once the process runs the application and has taken over the
// request to end, which it does right before its event loop starts. Where
// that cannot be seen from outside (no signals), once it runs the
// application with its platform plugin loaded.
bool escucha_senales(qint64 pid)
{
    if (programa_de_proceso(pid) != QFileInfo(QStringLiteral(VUREZ_APP_BINARY)).canonicalFilePath())
        return false;
    if (hay_senales())
        return atiende_peticion_de_fin(pid);
    return bibliotecas_cargadas(pid).filter(QStringLiteral("qoffscreen"), Qt::CaseInsensitive).size() > 0;
}

// Sends a request to end to the application `app` until it ends: where it
// comes as the session's end, one that comes before its event loop runs is
// not heard. False when it could not be sent or the application did not end.
bool pedir_fin(QProcess &app)
{
    const QDeadlineTimer plazo(60000);
    do {
        if (!enviar_senal(app.processId(), Senal::terminar) && app.state() != QProcess::NotRunning)
            return false;
        if (app.waitForFinished(hay_senales() ? 60000 : 1000) || app.state() == QProcess::NotRunning)
            return true;
    } while (!plazo.hasExpired());
    return false;
}

// The programs' PATH of these tests, as the system writes one, with a
// user's own folder named in Greek (a Deno of the user's, say).
QString un_path()
{
    QStringList carpetas;
    for (const char *c : {"/usr/local/bin", "/usr/bin", "/bin", "/home/Ελένη/.deno/bin"})
        carpetas << QDir::toNativeSeparators(QString::fromUtf8(c));
    return carpetas.join(QDir::listSeparator());
}

bool coincide(const QString &destino, const QString &esperado)
{
    if (esperado == QLatin1StringView("pipe"))
        return destino.startsWith(QLatin1StringView("pipe:"));
    return destino == esperado;
}

QProcessEnvironment entorno_de_la_app()
{
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return entorno;
}

} // namespace

class PruebaArranque : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void flujos_estandar_data();
    void flujos_estandar();
    void senales_cierran_la_ventana_data();
    void senales_cierran_la_ventana();
    void carpeta_ffmpeg_junto_al_ejecutable_data();
    void carpeta_ffmpeg_junto_al_ejecutable();

    void actualizar_motor_data();
    void actualizar_motor();
    void actualizar_motor_reenvia_senales();
    void actualizador_real_sin_red();
    void actualizador_real_dice_por_que();
    void red_solo_en_el_actualizador();
    void red_en_el_actualizador();
    void ultima_linea_data();
    void ultima_linea();
    void ultima_linea_de_un_fallo();

private:
    QTemporaryDir salidas;
};

void PruebaArranque::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(VUREZ_APP_BINARY)).isExecutable(), VUREZ_APP_BINARY);
    QVERIFY(salidas.isValid());
}

void PruebaArranque::flujos_estandar_data()
{
    QTest::addColumn<QString>("redireccion");
    QTest::addColumn<QString>("salida");
    QTest::addColumn<QString>("error");

    const QString nulo = QStringLiteral("/dev/null");
    const QString tubo = QStringLiteral("pipe");
    const QString archivo = salidas.filePath(QStringLiteral("consola.txt"));
    QTest::newRow("ambos cerrados") << QStringLiteral(">&- 2>&-") << nulo << nulo;
    // With standard input closed too, the null device first opens below the
    // stream it stands in for.
    QTest::newRow("los tres cerrados") << QStringLiteral("<&- >&- 2>&-") << nulo << nulo;
    QTest::newRow("salida cerrada") << QStringLiteral(">&-") << nulo << tubo;
    QTest::newRow("error cerrado") << QStringLiteral("2>&-") << tubo << nulo;
    QTest::newRow("ambos abiertos") << QString() << tubo << tubo;
    QTest::newRow("a un archivo")
            << QStringLiteral(">'%1' 2>&1").arg(archivo) << archivo << archivo;
}

void PruebaArranque::flujos_estandar()
{
    QFETCH(QString, redireccion);
    QFETCH(QString, salida);
    QFETCH(QString, error);
    if (!se_ven_descriptores_ajenos())
        QSKIP("the streams are closed or pointed by /bin/sh and read where another process's descriptors "
              "can be seen: neither is here");

    // The shell closes or points the streams, then becomes the application.
    QProcess app;
    app.setProcessEnvironment(entorno_de_la_app());
    app.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + redireccion,
               QStringLiteral(VUREZ_APP_BINARY)});
    QVERIFY(app.waitForStarted());
    const qint64 pid = app.processId();
    QTRY_VERIFY_WITH_TIMEOUT(escucha_senales(pid) || app.state() == QProcess::NotRunning, 30000);
    QCOMPARE(app.state(), QProcess::Running);

    QVERIFY2(coincide(destino_de_descriptor(pid, 1), salida), qPrintable(destino_de_descriptor(pid, 1)));
    QVERIFY2(coincide(destino_de_descriptor(pid, 2), error), qPrintable(destino_de_descriptor(pid, 2)));
    // A stream put in place is open for writing and passed on to programs
    // the application starts, like any standard stream.
    for (int fd : {1, 2}) {
        const std::optional<ModoDeDescriptor> modo = modo_de_descriptor(pid, fd);
        QVERIFY(modo);
        QVERIFY(modo->escritura);
        QVERIFY(!modo->se_cierra_al_ejecutar);
    }

    // It keeps running with them.
    QTest::qWait(300);
    QCOMPARE(app.state(), QProcess::Running);
    QVERIFY(coincide(destino_de_descriptor(pid, 1), salida));
    QVERIFY(coincide(destino_de_descriptor(pid, 2), error));

    QVERIFY(pedir_fin(app));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void PruebaArranque::senales_cierran_la_ventana_data()
{
    QTest::addColumn<Senal>("senal");
    QTest::newRow("SIGTERM") << Senal::terminar;
    QTest::newRow("SIGINT") << Senal::interrumpir;
    QTest::newRow("SIGHUP") << Senal::colgar;
}

void PruebaArranque::senales_cierran_la_ventana()
{
    QFETCH(Senal, senal);
    // Without signals, a request to end comes as the session's end.
    if (!se_puede_enviar(senal))
        QSKIP("this system cannot send that request to end");
    QProcess app;
    app.setProcessEnvironment(entorno_de_la_app());
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(QStringLiteral(VUREZ_APP_BINARY), {});
    QVERIFY(app.waitForStarted());
    const qint64 pid = app.processId();
    QTRY_VERIFY_WITH_TIMEOUT(escucha_senales(pid) || app.state() == QProcess::NotRunning, 30000);
    QCOMPARE(app.state(), QProcess::Running);

    if (senal == Senal::terminar) {
        QVERIFY2(pedir_fin(app), "the application to end on a request to end");
    } else {
        QVERIFY(enviar_senal(pid, senal));
        QVERIFY(app.waitForFinished(60000));
    }
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void PruebaArranque::carpeta_ffmpeg_junto_al_ejecutable_data()
{
    QTest::addColumn<QString>("junto");  // "carpeta", "archivo", "programa" or nothing
    QTest::addColumn<bool>("con_path");

    QTest::newRow("carpeta") << QStringLiteral("carpeta") << true;
    QTest::newRow("carpeta, sin PATH") << QStringLiteral("carpeta") << false;
    QTest::newRow("ninguna") << QString() << true;
    QTest::newRow("un archivo, no una carpeta") << QStringLiteral("archivo") << true;
    // ffmpeg itself beside the program, as a Windows install lays it: the
    // program's folder after the rest.
    QTest::newRow("el programa ffmpeg") << QStringLiteral("programa") << true;
    QTest::newRow("el programa ffmpeg, sin PATH") << QStringLiteral("programa") << false;
}

void PruebaArranque::carpeta_ffmpeg_junto_al_ejecutable()
{
    QFETCH(QString, junto);
    QFETCH(bool, con_path);

    // This very program, copied into a folder of its own (so that the
    // folder is where it runs from), named in Greek as a user's folder may
    // be, prepares PATH as the application does, and a program it starts
    // prints the PATH it got: every entry whole, in whatever script. A copy,
    // not a second name: a running program's file cannot be removed on
    // Windows, whatever its name.
    if (!con_path && !programas_sin_path())
        QSKIP("this build's programs find their libraries through PATH here");
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/Ελένη_XXXXXX"));
    QVERIFY(dir.isValid());
    const QString enlace = dir.filePath(QStringLiteral("programa") + sufijo_de_programa());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), enlace));
    const QString ffmpeg = dir.filePath(QStringLiteral("ffmpeg"));
    if (junto == QLatin1StringView("carpeta")) {
        QVERIFY(QDir().mkdir(ffmpeg));
    } else if (junto == QLatin1StringView("archivo")) {
        QFile f(ffmpeg);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (junto == QLatin1StringView("programa")) {
        QFile f(ffmpeg + sufijo_de_programa());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }

    // The folders the test's own PATH has after them: where this build's
    // programs may find their libraries.
    const QString path = un_path() + QDir::listSeparator() + qEnvironmentVariable("PATH");
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    if (con_path)
        entorno.insert(QStringLiteral("PATH"), path);
    else
        entorno.remove(QStringLiteral("PATH"));
    QProcess hijo;
    hijo.setProcessEnvironment(entorno);
    hijo.start(enlace, {QString::fromLatin1(kSoloFfmpeg)});
    QVERIFY(hijo.waitForFinished(30000));
    QCOMPARE(hijo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hijo.exitCode(), 0);

    const QChar separador = QDir::listSeparator();
    QString esperado = con_path ? path : QString();
    if (junto == QLatin1StringView("carpeta"))
        esperado = con_path ? QDir::toNativeSeparators(ffmpeg) + separador + path : QDir::toNativeSeparators(ffmpeg);
    if (junto == QLatin1StringView("programa"))
        esperado = con_path ? path + separador + QDir::toNativeSeparators(dir.path()) : QDir::toNativeSeparators(dir.path());
    QCOMPARE(QString::fromUtf8(hijo.readAllStandardOutput()), esperado);
}

namespace {

// The application binary, hard-linked into `carpeta` (bin/ below it) so that
// it looks for its updater there; false when no hard link can be made.
bool app_enlazada(const QString &carpeta, QString *app)
{
    *app = carpeta + QStringLiteral("/bin/vurez-ozeze-rud") + sufijo_de_programa();
    return QDir().mkpath(carpeta + QStringLiteral("/bin"))
            && segundo_nombre(QStringLiteral(VUREZ_APP_BINARY), *app);
}

} // namespace

void PruebaArranque::actualizar_motor_data()
{
    QTest::addColumn<QString>("lugar");      // of the updater: "bin", "libexec" or nowhere
    QTest::addColumn<QByteArray>("guion");   // what the stand-in updater does (apoyo/ytdlp_falso)
    QTest::addColumn<QStringList>("salida"); // the console lines before the version's
    QTest::addColumn<QByteArray>("error");   // what standard error holds
    QTest::addColumn<int>("codigo");

    const QByteArray lineas = "salida Carpeta del motor: x\nsalida yt-dlp ya es la última versión.\n";
    const QStringList esperadas{QStringLiteral("Carpeta del motor: x"),
                                QStringLiteral("yt-dlp ya es la última versión.")};
    QTest::newRow("al día") << QStringLiteral("bin") << lineas + "salida vurez:motor al_dia"
                            << esperadas << QByteArray() << 0;
    QTest::newRow("instalado, en libexec")
            << QStringLiteral("libexec") << lineas + "salida vurez:motor actualizado" << esperadas
            << QByteArray() << 0;
    QTest::newRow("fallo")
            << QStringLiteral("bin") << lineas + "salida vurez:motor fallo La suma no coincide.\nsalir 1"
            << esperadas << QByteArray() << 1;
    QTest::newRow("ocupado") << QStringLiteral("bin")
                             << QByteArray("salida Otra instancia ya está actualizando el motor.\n"
                                           "salida vurez:motor ocupado\nsalir 2")
                             << QStringList{QStringLiteral("Otra instancia ya está actualizando el motor.")}
                             << QByteArray() << 2;
    QTest::newRow("error estándar")
            << QStringLiteral("bin") << QByteArray("error gpgv: algo\nsalida vurez:motor al_dia")
            << QStringList() << QByteArray("gpgv: algo\n") << 0;
    QTest::newRow("código desconocido") << QStringLiteral("bin") << QByteArray("salir 7") << QStringList()
                                        << QByteArray() << 1;
    QTest::newRow("muerto por una señal") << QStringLiteral("bin") << QByteArray("senal KILL")
                                          << QStringList() << QByteArray() << 1;
    // Signal 2 is no exit code 2 ("another instance is updating"); nor is
    // what Ctrl+C leaves of a Windows program.
    QTest::newRow("muerto por SIGINT") << QStringLiteral("bin") << QByteArray("senal INT")
                                       << QStringList() << QByteArray() << 1;
    // A Windows program ends its lines with "\r\n": passed on without the
    // "\r", once, as the console ends its lines.
    QTest::newRow("líneas CRLF")
            << QStringLiteral("bin") << QByteArray("archivo crlf.txt\nsalida vurez:motor al_dia") << esperadas
            << QByteArray() << 0;
    QTest::newRow("sin actualizador")
            << QString() << QByteArray() << QStringList()
            << QByteArray("No se encuentra el programa que actualiza el motor (vurez-ozeze-rud-motor).\n")
            << 1;
}

void PruebaArranque::actualizar_motor()
{
    QFETCH(QString, lugar);
    QFETCH(QByteArray, guion);
    QFETCH(QStringList, salida);
    QFETCH(QByteArray, error);
    QFETCH(int, codigo);

    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/actualizar_XXXXXX"));
    QVERIFY(dir.isValid());
    QString app;
    if (!app_enlazada(dir.path(), &app))
        QSKIP("no hard link can be made next to the test program");
    if (!lugar.isEmpty()) {
        const QString carpeta = dir.filePath(lugar == QLatin1StringView("bin")
                                                     ? QStringLiteral("bin")
                                                     : QStringLiteral("libexec/vurez-ozeze-rud"));
        QVERIFY(!falso_como(carpeta + QStringLiteral("/vurez-ozeze-rud-motor")).isEmpty());
        QVERIFY(escribir(carpeta + QStringLiteral("/guion.vurez-ozeze-rud-motor"), guion + '\n'));
        QVERIFY(escribir(carpeta + QStringLiteral("/crlf.txt"),
                         "Carpeta del motor: x\r\nyt-dlp ya es la \xc3\xbaltima versi\xc3\xb3n.\r\n"));
    }

    QProcess p;
    p.start(app, {QStringLiteral("--actualizar-motor")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), codigo);
    QCOMPARE(en_lineas(p.readAllStandardError()), error);
    if (lugar.isEmpty()) {
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        return;
    }
    // The console lines, then what --version says; the line for the window
    // stays out. Each ends as the system's console lines end, and holds no
    // other "\r".
    const QByteArray consola = en_lineas(p.readAllStandardOutput());
    QVERIFY2(!consola.contains('\r'), consola.constData());
    const QStringList lineas = QString::fromUtf8(consola).split(QLatin1Char('\n'));
    const qsizetype version = lineas.indexOf(QStringLiteral("vurez-ozeze-rud " VUREZ_VERSION_PRUEBA));
    QVERIFY2(version >= 0, qPrintable(lineas.join(QLatin1Char('|'))));
    QCOMPARE(lineas.mid(0, version), salida);
}

void PruebaArranque::actualizar_motor_reenvia_senales()
{
    // A request to end reaches the updater, whose own ending decides.
    if (!hay_senales())
        QSKIP("the request to end comes as a signal, which this system does not have: a console's "
              "Ctrl+C reaches the updater through the console they share");
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/actualizar_XXXXXX"));
    QVERIFY(dir.isValid());
    QString app;
    if (!app_enlazada(dir.path(), &app))
        QSKIP("no hard link can be made next to the test program");
    QVERIFY(escribir_programa(dir.filePath(QStringLiteral("bin/vurez-ozeze-rud-motor")),
                              "#!/bin/sh\n"
                              "d=$(dirname \"$0\")\n"
                              "trap 'echo Cancelado.; : > \"$d/recibida\"; exit 1' TERM\n"
                              ": > \"$d/empezado\"\n"
                              "while :; do sleep 0.05; done\n"));
    QProcess p;
    p.start(app, {QStringLiteral("--actualizar-motor")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("bin/empezado"))), 30000);
    QVERIFY(enviar_senal(p.processId(), Senal::terminar));
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("bin/recibida"))));
    QVERIFY(p.readAllStandardOutput().startsWith("Cancelado.\n"));
}

void PruebaArranque::actualizador_real_sin_red()
{
    // The real updater, built beside the application, with a release site
    // that refuses every connection.
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("VUREZ_MOTOR_ORIGEN"), QStringLiteral("http://127.0.0.1:1"));
    QProcess motor;
    motor.setProcessEnvironment(entorno);
    motor.start(QStringLiteral(VUREZ_ACTUALIZADOR_BINARY), {});
    QVERIFY(motor.waitForFinished(60000));
    QCOMPARE(motor.exitCode(), 1);
    // Its lines, each ended as the system's console lines end.
    const QByteArray suyas = en_lineas(motor.readAllStandardOutput());
    QVERIFY2(!suyas.contains('\r'), suyas.constData());
    const QList<QByteArray> lineas = suyas.trimmed().split('\n');
    QVERIFY(lineas.first().startsWith("Carpeta del motor: "));
    QCOMPARE(lineas.last(), QByteArray("vurez:motor fallo"));
    // Its lines in UTF-8, accents and all, as a terminal reads them.
    const QString buscando = QStringLiteral("Buscando la última versión de yt-dlp...");
    QVERIFY2(QString::fromUtf8(lineas.join('\n')).split(QLatin1Char('\n')).contains(buscando),
             lineas.join('\n').constData());

    QProcess app;
    app.setProcessEnvironment(entorno);
    app.start(QStringLiteral(VUREZ_APP_BINARY), {QStringLiteral("--actualizar-motor")});
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitCode(), 1);
    const QByteArray salida = en_lineas(app.readAllStandardOutput());
    QVERIFY2(!salida.contains('\r'), salida.constData());
    QVERIFY(salida.startsWith("Carpeta del motor: "));
    QVERIFY(salida.contains("\nvurez-ozeze-rud " VUREZ_VERSION_PRUEBA "\n"));
    QVERIFY(!salida.contains("vurez:motor"));
    // Passed on as the updater wrote them.
    QVERIFY2(QString::fromUtf8(salida).split(QLatin1Char('\n')).contains(buscando), salida.constData());
}

void PruebaArranque::actualizador_real_dice_por_que()
{
    // A state file that cannot be written: the reason is in the last line
    // all the same, though nothing could record it.
    if (!carpetas_por_entorno())
        QSKIP("the data folder is the user's known folder here, which no variable of the environment names");
    QTemporaryDir datos;
    QVERIFY(datos.isValid());
    const QString carpeta = datos.filePath(QStringLiteral("vurez-ozeze-rud/motor"));
    QVERIFY(QDir().mkpath(carpeta + QStringLiteral("/estado.json")));
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("VUREZ_MOTOR_ORIGEN"), QStringLiteral("http://127.0.0.1:1"));
    entorno.insert(QStringLiteral("XDG_DATA_HOME"), datos.path());
    QProcess motor;
    motor.setProcessEnvironment(entorno);
    motor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    motor.start(QStringLiteral(VUREZ_ACTUALIZADOR_BINARY), {});
    QVERIFY(motor.waitForFinished(60000));
    QCOMPARE(motor.exitCode(), 1);
    const QList<QByteArray> lineas = motor.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(QString::fromUtf8(lineas.last()),
             QStringLiteral("vurez:motor fallo No se pudo guardar el estado del motor en %1 (¿disco lleno?).").arg(carpeta));
}

void PruebaArranque::red_solo_en_el_actualizador()
{
    // The window's process loads neither the network stack nor libarchive,
    // as the system lists what it has loaded once it is up.
    QProcess app;
    app.setProcessEnvironment(entorno_de_la_app());
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(VUREZ_APP_BINARY), {});
    QVERIFY(app.waitForStarted());
    const qint64 pid = app.processId();
    QTRY_VERIFY2_WITH_TIMEOUT(escucha_senales(pid) || app.state() == QProcess::NotRunning,
                              "the application to be up", 30000);
    const QStringList cargadas = bibliotecas_cargadas(pid);
    QVERIFY2(pedir_fin(app), "the application to end on a request to end");
    const QString lista = cargadas.join(QStringLiteral(", "));
    QVERIFY2(!cargadas.filter(QStringLiteral("Qt6Widgets"), Qt::CaseInsensitive).isEmpty(), qPrintable(lista));
    QVERIFY2(cargadas.filter(QStringLiteral("Qt6Network"), Qt::CaseInsensitive).isEmpty(), qPrintable(lista));
    QVERIFY2(cargadas.filter(QStringLiteral("archive"), Qt::CaseInsensitive).isEmpty(), qPrintable(lista));
}

void PruebaArranque::red_en_el_actualizador()
{
    // The updater program links both, as ldd reads it.
    const QString ldd = QStandardPaths::findExecutable(QStringLiteral("ldd"));
    if (ldd.isEmpty())
        QSKIP("no ldd here to read what a program links (on Windows libarchive is linked into the updater)");
    QProcess p;
    p.start(ldd, {QStringLiteral(VUREZ_ACTUALIZADOR_BINARY)});
    QVERIFY(p.waitForFinished(30000));
    const QString actualizador = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY(actualizador.contains(QLatin1StringView("libQt6Network")));
    QVERIFY(actualizador.contains(QLatin1StringView("libarchive")));
}

void PruebaArranque::ultima_linea_data()
{
    QTest::addColumn<QByteArray>("linea");
    QTest::addColumn<bool>("valida");
    QTest::addColumn<int>("resultado"); // FinActualizacion::Como
    QTest::addColumn<QString>("motivo");

    using R = FinActualizacion::Como;
    QTest::newRow("al día") << QByteArray("vurez:motor al_dia") << true << int(R::al_dia) << QString();
    QTest::newRow("actualizado") << QByteArray("vurez:motor actualizado") << true << int(R::actualizado)
                                 << QString();
    QTest::newRow("ocupado") << QByteArray("vurez:motor ocupado") << true << int(R::ocupado) << QString();
    QTest::newRow("fallo sin motivo") << QByteArray("vurez:motor fallo") << true << int(R::fallo) << QString();
    QTest::newRow("fallo con motivo")
            << QByteArray("vurez:motor fallo La suma SHA-256 de yt-dlp no coincide.") << true << int(R::fallo)
            << QStringLiteral("La suma SHA-256 de yt-dlp no coincide.");
    QTest::newRow("fin de línea CRLF") << QByteArray("vurez:motor fallo Sin disco.\r") << true
                                       << int(R::fallo) << QStringLiteral("Sin disco.");
    QTest::newRow("motivo tras un éxito") << QByteArray("vurez:motor al_dia y algo") << false << 0 << QString();
    QTest::newRow("resultado desconocido") << QByteArray("vurez:motor roto") << false << 0 << QString();
    QTest::newRow("sin resultado") << QByteArray("vurez:motor ") << false << 0 << QString();
    QTest::newRow("línea de consola") << QByteArray("yt-dlp ya es la última versión.") << false << 0
                                      << QString();
    QTest::newRow("a media línea") << QByteArray("  vurez:motor al_dia") << false << 0 << QString();
}

void PruebaArranque::ultima_linea()
{
    QFETCH(QByteArray, linea);
    QFETCH(bool, valida);
    QFETCH(int, resultado);
    QFETCH(QString, motivo);

    const std::optional<FinActualizacion> fin = leer_linea_de_fin(linea);
    QCOMPARE(fin.has_value(), valida);
    if (!fin)
        return;
    QCOMPARE(int(fin->como), resultado);
    QCOMPARE(fin->motivo, motivo);
    // Written back, it reads the same.
    const std::optional<FinActualizacion> otra = leer_linea_de_fin(linea_de_fin(*fin));
    QVERIFY(otra);
    QCOMPARE(int(otra->como), resultado);
    QCOMPARE(otra->motivo, motivo);
}

void PruebaArranque::ultima_linea_de_un_fallo()
{
    // A reason that spans lines still makes one line, read back whole.
    FinActualizacion fin;
    fin.como = FinActualizacion::Como::fallo;
    fin.motivo = QStringLiteral("No se pudo escribir\nel estado.");
    const QByteArray linea = linea_de_fin(fin);
    QVERIFY(!linea.contains('\n'));
    QCOMPARE(leer_linea_de_fin(linea)->motivo, QStringLiteral("No se pudo escribir el estado."));
    // And no reason goes with a success.
    fin.como = FinActualizacion::Como::al_dia;
    QCOMPARE(linea_de_fin(fin), QByteArray("vurez:motor al_dia"));
}

// Run as `programa --solo-preparar-ffmpeg`, the program only prepares PATH
// the way the application's start-up does, and runs itself again as
// `programa --imprimir-path`, which prints the PATH it was handed, as UTF-8.
int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], kSoloFfmpeg) == 0) {
        QCoreApplication app(argc, argv);
        preparar_ffmpeg();
        QProcess hijo;
        hijo.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        hijo.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kImprimirPath)});
        return hijo.waitForFinished(30000) && hijo.exitCode() == 0 ? 0 : 1;
    }
    if (argc == 2 && qstrcmp(argv[1], kImprimirPath) == 0) {
        std::fputs(qEnvironmentVariable("PATH").toUtf8().constData(), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    PruebaArranque prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}

#include "test_arranque.moc"
