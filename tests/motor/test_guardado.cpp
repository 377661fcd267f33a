// A save as one engine operation (motor/guardado.h): reserve, download,
// move, clean, with a download of the test's own in place of yt-dlp's, in a
// working folder of the test's own.

#include "motor/guardado.h"
#include "motor/temporales.h"
#include "sistema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A download that writes what yt-dlp leaves on the way (a partial stream)
// at once and, when let go, the MP3 and its thumbnail, then ends as told.
class DescargaDePrueba final : public OperacionDescarga
{
public:
    DescargaDePrueba(QString base, bool bien, QString motivo, bool retenida, qsizetype tamano, int *vivas,
                     QObject *dueno)
        : OperacionDescarga(dueno), base(std::move(base)), bien(bien), motivo(std::move(motivo)),
          retenida(retenida), tamano(tamano), vivas(vivas)
    {
        ++*vivas;
    }
    ~DescargaDePrueba() override { --*vivas; }

    void empezar() override
    {
        escribir(base + QStringLiteral(".webm.part"), "a medias");
        ProgresoDescarga p;
        p.fraccion = 0.5;
        QTimer::singleShot(0, this, [this, p] {
            emit progreso(p);
            if (!retenida)
                acabar();
        });
    }

    void acabar()
    {
        QFile::remove(base + QStringLiteral(".webm.part"));
        if (bien) {
            escribir(base + QStringLiteral(".mp3"), tamano > 0 ? QByteArray(tamano, 'm') : QByteArray("ID3 de prueba"));
            escribir(base + QStringLiteral(".jpg"), "miniatura");
        }
        ProgresoDescarga p;
        p.etapa = ProgresoDescarga::Etapa::convirtiendo;
        emit progreso(p);
        emit terminada(bien, motivo);
    }

private:
    const QString base;

    static void escribir(const QString &ruta, const QByteArray &datos)
    {
        QFile f(ruta);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(datos) == datos.size());
    }

    const bool bien;
    const QString motivo;
    const bool retenida;
    const qsizetype tamano; // of the MP3; 0: a few bytes
    int *vivas;
};

class MotorDePrueba final : public Motor
{
public:
    OperacionBusqueda *buscar(const QString &, QObject *) override { return nullptr; }
    OperacionDescarga *descargar(const QString &, const QString &base, QObject *dueno) override
    {
        bases << base;
        return new DescargaDePrueba(base, bien, motivo, retenida, tamano, &vivas, dueno);
    }

    bool bien = true;
    QString motivo;
    bool retenida = false;
    qsizetype tamano = 0;
    int vivas = 0;
    QStringList bases; // the temporary names it was given, in order
};

// Everything in `carpeta`, hidden names included.
QStringList contenido(const QString &carpeta)
{
    return QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
}

QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no se pudo leer>");
}

// What a save reported, in order, and how it ended.
struct Registro {
    QList<ProgresoDescarga::Etapa> etapas;
    int finales = 0;
    std::optional<Resultado<QString>> fin;
    QString nota;

    void escuchar(Guardado *g)
    {
        QObject::connect(g, &Guardado::progreso, g, [this](const ProgresoDescarga &p) { etapas << p.etapa; });
        QObject::connect(g, &Guardado::terminado, g, [this](const Resultado<QString> &f, const QString &n) {
            ++finales;
            fin.emplace(f);
            nota = n;
        });
    }
};

} // namespace

class PruebaGuardado : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void guardado_data();
    void guardado();
    void borrado_al_descargar();
    void borrado_al_mover();
    void borrado_al_mover_y_matado();

private:
    QString directorio_inicial;
    std::unique_ptr<QTemporaryDir> trabajo;
};

void PruebaGuardado::init()
{
    // The temporary files of a save go in the working folder.
    directorio_inicial = QDir::currentPath();
    trabajo = std::make_unique<QTemporaryDir>();
    QVERIFY(trabajo->isValid());
    QVERIFY(QDir::setCurrent(trabajo->path()));
}

void PruebaGuardado::cleanup()
{
    QDir::setCurrent(directorio_inicial);
    trabajo.reset();
}

void PruebaGuardado::guardado_data()
{
    QTest::addColumn<bool>("bien");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<bool>("con_carpeta");
    QTest::addColumn<QStringList>("ocupados");
    QTest::addColumn<QString>("esperado"); // the saved file's name; empty when it fails
    QTest::addColumn<QString>("razon");    // how the reason starts, when it fails

    QTest::newRow("guardado") << true << QString() << true << QStringList() << QStringLiteral("Cielo Azul.mp3")
                              << QString();
    QTest::newRow("guardado sin portada")
            << true << QStringLiteral("No se pudo hacer la portada.") << true << QStringList()
            << QStringLiteral("Cielo Azul.mp3") << QString();
    QTest::newRow("nombre ocupado") << true << QString() << true
                                    << QStringList{QStringLiteral("Cielo Azul.mp3")}
                                    << QStringLiteral("Cielo Azul (1).mp3") << QString();
    QTest::newRow("descarga fallida") << false << QStringLiteral("El vídeo no está disponible.") << true
                                      << QStringList() << QString()
                                      << QStringLiteral("El vídeo no está disponible.");
    QTest::newRow("carpeta que falta") << true << QString() << false << QStringList() << QString()
                                       << QStringLiteral("La carpeta de destino no existe: ");
}

void PruebaGuardado::guardado()
{
    QFETCH(bool, bien);
    QFETCH(QString, motivo);
    QFETCH(bool, con_carpeta);
    QFETCH(QStringList, ocupados);
    QFETCH(QString, esperado);
    QFETCH(QString, razon);

    QTemporaryDir destino;
    QVERIFY(destino.isValid());
    const QString folder = con_carpeta ? destino.path() : destino.filePath(QStringLiteral("no_existe"));
    for (const QString &o : ocupados) {
        QFile f(QDir(folder).filePath(o));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("de antes") > 0);
    }

    auto motor = std::make_shared<MotorDePrueba>();
    motor->bien = bien;
    motor->motivo = motivo;
    auto *g = new Guardado(motor, QStringLiteral("https://www.youtube.com/watch?v=uno"),
                           QStringLiteral("Cielo: Azul"), folder);
    Registro r;
    r.escuchar(g);
    g->empezar();
    QVERIFY(g->cancelable());
    QTRY_VERIFY2_WITH_TIMEOUT(r.fin.has_value(), "the save's end", 60000);
    QCOMPARE(r.finales, 1);
    QCOMPARE(motor->bases.size(), 1);
    const QString base = motor->bases.first();
    delete g;
    QCOMPARE(motor->vivas, 0);

    const Resultado<QString> &fin = *r.fin;
    if (esperado.isEmpty()) {
        QVERIFY(!fin);
        QVERIFY2(fin.motivo().startsWith(razon), qPrintable(fin.motivo()));
        QVERIFY(!r.etapas.contains(ProgresoDescarga::Etapa::moviendo) || bien);
    } else {
        QVERIFY2(fin, qPrintable(fin.motivo()));
        QCOMPARE(*fin, QDir(folder).filePath(esperado));
        QCOMPARE(leer(*fin), QByteArray("ID3 de prueba"));
        QCOMPARE(r.nota, motivo);
        // The stages in order, the move last.
        QCOMPARE(r.etapas.last(), ProgresoDescarga::Etapa::moviendo);
        QCOMPARE(r.etapas.count(ProgresoDescarga::Etapa::moviendo), 1);
        QStringList todos = QStringList(ocupados) << esperado;
        todos.sort();
        QCOMPARE(contenido(folder), todos);
        for (const QString &o : ocupados)
            QCOMPARE(leer(QDir(folder).filePath(o)), QByteArray("de antes"));
    }

    // Nothing of the save stays in the working folder, its reservation
    // included; but a made MP3 that could not be moved stays, and the
    // reason says where.
    if (bien && esperado.isEmpty()) {
        const QString mp3 = base + QStringLiteral(".mp3");
        QCOMPARE(contenido(QStringLiteral(".")), QStringList{mp3});
        // As the system writes paths.
        const QString donde = QDir::toNativeSeparators(QFileInfo(mp3).absoluteFilePath());
        QVERIFY2(fin.motivo().endsWith(QStringLiteral("\nEl MP3 quedó en ") + donde), qPrintable(fin.motivo()));
    } else {
        QCOMPARE(contenido(QStringLiteral(".")), QStringList());
    }
}

void PruebaGuardado::borrado_al_descargar()
{
    QTemporaryDir destino;
    QVERIFY(destino.isValid());
    auto motor = std::make_shared<MotorDePrueba>();
    motor->retenida = true;
    auto *g = new Guardado(motor, QStringLiteral("https://www.youtube.com/watch?v=uno"), std::nullopt,
                           destino.path());
    Registro r;
    r.escuchar(g);
    g->empezar();
    QTRY_VERIFY2_WITH_TIMEOUT(!r.etapas.isEmpty(), "the download's first report", 60000);
    QVERIFY(!contenido(QStringLiteral(".")).isEmpty());
    QVERIFY(g->cancelable());

    // Deleting it cancels it: the download goes, and every file of it.
    delete g;
    QCOMPARE(motor->vivas, 0);
    QCOMPARE(r.finales, 0);
    QCOMPARE(contenido(QStringLiteral(".")), QStringList());
    QCOMPARE(contenido(destino.path()), QStringList());
}

void PruebaGuardado::borrado_al_mover()
{
    QTemporaryDir destino;
    QVERIFY(destino.isValid());
    auto motor = std::make_shared<MotorDePrueba>();
    QPointer<Guardado> g = new Guardado(motor, QStringLiteral("https://www.youtube.com/watch?v=uno"),
                                        std::nullopt, destino.path());
    Registro r;
    r.escuchar(g);
    // Deleted as soon as the move starts, before it can end: the event
    // goes in before the move's end can.
    connect(g, &Guardado::progreso, g, [g](const ProgresoDescarga &p) {
        if (p.etapa == ProgresoDescarga::Etapa::moviendo) {
            QVERIFY(!g->cancelable());
            QTimer::singleShot(0, [g] { delete g; });
        }
    });
    g->empezar();
    QTRY_VERIFY2_WITH_TIMEOUT(g.isNull(), "the save deleted during its move", 60000);
    QCOMPARE(r.finales, 0);

    // The move finishes on its own, and leaves nothing behind.
    QTRY_COMPARE_WITH_TIMEOUT(contenido(destino.path()), QStringList{QStringLiteral("Video.mp3")}, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(contenido(QStringLiteral(".")), QStringList(), 60000);
    QCOMPARE(motor->vivas, 0);
    QThreadPool::globalInstance()->waitForDone();
}

// The window closed during a move to another disk (the save deleted), then
// the process killed before the move has ended (a logout, a crash, a power
// cut): here the file-size limit's own signal kills it in the middle of the
// copy, in this program started again as the app (main below). The save's
// name is still held, so the next start clears the MP3 and the move's
// hidden copy: nothing of it is left on either disk.
void PruebaGuardado::borrado_al_mover_y_matado()
{
    if (!hay_senales())
        QSKIP("no signal ends a process for its file size here");
    const QString otro = carpeta_en_otro_sistema_de_archivos(QDir::currentPath());
    if (otro.isEmpty())
        QSKIP("no second file system to move across");
    QTemporaryDir destino(otro + QStringLiteral("/guardado_destino_XXXXXX"));
    QVERIFY(destino.isValid());

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--borrar-al-mover"), destino.path()});
    QVERIFY2(app.waitForFinished(120000), "the app to end, killed in its move");
    if (app.exitStatus() == QProcess::NormalExit && app.exitCode() == 3)
        QSKIP("the move ended before the process could be killed in it");
    QVERIFY2(app.exitStatus() == QProcess::CrashExit, "the app to be killed in its move");
    // What a kill in the middle of the copy left: the MP3, the hidden copy
    // and the reservation still naming the destination.
    const QStringList aqui = contenido(QStringLiteral("."));
    QCOMPARE(aqui.size(), 2);
    QVERIFY2(aqui.at(0).startsWith(QLatin1String(".dl_")) && aqui.at(0).endsWith(QLatin1String(".reserva")),
             qPrintable(aqui.join(u',')));
    QVERIFY2(aqui.at(1).endsWith(QLatin1String(".mp3")), qPrintable(aqui.join(u',')));

    // The next start.
    (void)limpiar_temporales_abandonados({QStringLiteral(".")});
    QCOMPARE(contenido(QStringLiteral(".")), QStringList());
    QCOMPARE(contenido(destino.path()), QStringList());
}

namespace {

// This program as the app whose window closes during a save's move into
// `destino`, on another disk, and that is then killed.
int borrar_al_mover(const QString &destino)
{
    auto motor = std::make_shared<MotorDePrueba>();
    // Far more than the copy gets through before the kill.
    motor->tamano = 32 * 1024 * 1024;
    QPointer<Guardado> g = new Guardado(motor, QStringLiteral("https://www.youtube.com/watch?v=uno"),
                                        std::nullopt, destino);
    std::unique_ptr<LimiteDeTamano> limite;
    QObject::connect(g, &Guardado::progreso, g, [g, &limite](const ProgresoDescarga &p) {
        if (p.etapa != ProgresoDescarga::Etapa::moviendo)
            return;
        QTimer::singleShot(0, [g, &limite] {
            // The window closes: its saves go, this one in its move...
            delete g;
            // ...and the process dies before the move ends: its next
            // write past the first mebibyte kills it.
            limite = std::make_unique<LimiteDeTamano>(1024 * 1024, true);
        });
    });
    g->empezar();
    while (g)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QThreadPool::globalInstance()->waitForDone();
    return 3; // still alive: the copy was done first
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--borrar-al-mover"))
        return borrar_al_mover(app.arguments().value(2));
    PruebaGuardado prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}
#include "test_guardado.moc"
