// Start-up of the application binary: the standard streams it is given or
// not given, the end on a request to terminate, and the FFmpeg folder that
// travels next to the executable.

#include "apoyo.h"
#include "app/arranque.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const char kSoloFfmpeg[] = "--solo-preparar-ffmpeg";

// What a descriptor of the process points at: a path, or "pipe:[n]".
QString destino_fd(qint64 pid, int fd)
{
    const QByteArray enlace = QFile::encodeName(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
    char destino[4096];
    const ssize_t n = ::readlink(enlace.constData(), destino, sizeof destino);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(destino, n));
}

// The flags an open file descriptor was opened with, from /proc.
int banderas_fd(qint64 pid, int fd)
{
    const QByteArray info = leer(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    for (const QByteArray &linea : info.split('\n')) {
        if (linea.startsWith("flags:"))
            return linea.mid(6).trimmed().toInt(nullptr, 8);
    }
    return -1;
}

// True once the process runs the application and has taken over SIGTERM,
// which it does right before its event loop starts.
bool escucha_senales(qint64 pid)
{
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath()
        != QFileInfo(QStringLiteral(VUREZ_APP_BINARY)).canonicalFilePath())
        return false;
    const QByteArray estado = leer(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &linea : estado.split('\n')) {
        if (linea.startsWith("SigCgt:")) {
            const qulonglong mascara = linea.mid(7).trimmed().toULongLong(nullptr, 16);
            return mascara & (1ULL << (SIGTERM - 1));
        }
    }
    return false;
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

    QVERIFY2(coincide(destino_fd(pid, 1), salida), qPrintable(destino_fd(pid, 1)));
    QVERIFY2(coincide(destino_fd(pid, 2), error), qPrintable(destino_fd(pid, 2)));
    // A stream put in place is open for writing and passed on to programs
    // the application starts, like any standard stream.
    for (int fd : {1, 2}) {
        const int banderas = banderas_fd(pid, fd);
        QVERIFY(banderas >= 0);
        QVERIFY((banderas & O_ACCMODE) != O_RDONLY);
        QCOMPARE(banderas & O_CLOEXEC, 0);
    }

    // It keeps running with them.
    QTest::qWait(300);
    QCOMPARE(app.state(), QProcess::Running);
    QVERIFY(coincide(destino_fd(pid, 1), salida));
    QVERIFY(coincide(destino_fd(pid, 2), error));

    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void PruebaArranque::senales_cierran_la_ventana_data()
{
    QTest::addColumn<int>("senal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void PruebaArranque::senales_cierran_la_ventana()
{
    QFETCH(int, senal);
    QProcess app;
    app.setProcessEnvironment(entorno_de_la_app());
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    app.start(QStringLiteral(VUREZ_APP_BINARY), {});
    QVERIFY(app.waitForStarted());
    const qint64 pid = app.processId();
    QTRY_VERIFY_WITH_TIMEOUT(escucha_senales(pid) || app.state() == QProcess::NotRunning, 30000);
    QCOMPARE(app.state(), QProcess::Running);

    QCOMPARE(::kill(static_cast<pid_t>(pid), senal), 0);
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void PruebaArranque::carpeta_ffmpeg_junto_al_ejecutable_data()
{
    QTest::addColumn<QString>("junto");  // "carpeta", "archivo" or nothing
    QTest::addColumn<bool>("con_path");

    QTest::newRow("carpeta") << QStringLiteral("carpeta") << true;
    QTest::newRow("carpeta, sin PATH") << QStringLiteral("carpeta") << false;
    QTest::newRow("ninguna") << QString() << true;
    QTest::newRow("un archivo, no una carpeta") << QStringLiteral("archivo") << true;
}

void PruebaArranque::carpeta_ffmpeg_junto_al_ejecutable()
{
    QFETCH(QString, junto);
    QFETCH(bool, con_path);

    // This very program, hard-linked into a folder of its own (so that the
    // folder is where it runs from), prepares PATH as the application does
    // and prints it. A hard link needs the same file system: the folder
    // goes next to the program.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/arranque_XXXXXX"));
    QVERIFY(dir.isValid());
    const QString enlace = dir.filePath(QStringLiteral("programa"));
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
               QFile::encodeName(enlace).constData())
        != 0)
        QSKIP("no hard link can be made next to the test program");
    const QString ffmpeg = dir.filePath(QStringLiteral("ffmpeg"));
    if (junto == QLatin1StringView("carpeta")) {
        QVERIFY(QDir().mkdir(ffmpeg));
    } else if (junto == QLatin1StringView("archivo")) {
        QFile f(ffmpeg);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    const QString path = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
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

    QString esperado = con_path ? path : QString();
    if (junto == QLatin1StringView("carpeta"))
        esperado = con_path ? ffmpeg + QLatin1Char(':') + path : ffmpeg;
    QCOMPARE(QString::fromLocal8Bit(hijo.readAllStandardOutput()), esperado);
}

// Run as `programa --solo-preparar-ffmpeg`, the program only prepares PATH
// the way the application's start-up does and prints it.
int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], kSoloFfmpeg) == 0) {
        QCoreApplication app(argc, argv);
        preparar_ffmpeg();
        std::fputs(qgetenv("PATH").constData(), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    PruebaArranque prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}

#include "test_arranque.moc"
