// A save as one engine operation (motor/guardado.h): reserve, download,
// move, clean, with a download of the test's own in place of yt-dlp's, in a
// working folder of the test's own.

#include "motor/guardado.h"

#include <QDir>
#include <QFile>
#include <QPointer>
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
    DescargaDePrueba(QString base, bool bien, QString motivo, bool retenida, int *vivas, QObject *dueno)
        : OperacionDescarga(dueno), base(std::move(base)), bien(bien), motivo(std::move(motivo)),
          retenida(retenida), vivas(vivas)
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
            escribir(base + QStringLiteral(".mp3"), "ID3 de prueba");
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
    int *vivas;
};

class MotorDePrueba final : public Motor
{
public:
    OperacionBusqueda *buscar(const QString &, QObject *) override { return nullptr; }
    OperacionDescarga *descargar(const QString &, const QString &base, QObject *dueno) override
    {
        bases << base;
        return new DescargaDePrueba(base, bien, motivo, retenida, &vivas, dueno);
    }

    bool bien = true;
    QString motivo;
    bool retenida = false;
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

QTEST_GUILESS_MAIN(PruebaGuardado)
#include "test_guardado.moc"
