// The vocabulary of long operations (motor/receta.h): the order of steps in
// sequence, steps side by side all ending with the first failure theirs,
// data made afresh for each run of the step that holds it, and a cancelled
// recipe ending its running program (with what it started) or ignoring its
// work on the thread pool. The updater's test runs whole recipes of it.

#include "apoyo.h"
#include "motor/receta.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

// What the steps of a case did, in order: "+name" as one starts, "-name" as
// it ends, "fin" when the recipe reports its end.
using Diario = std::shared_ptr<QStringList>;

// A step that ends `ms` milliseconds after it starts (0: from the event
// loop), as `fin` says.
Paso tras(const QString &nombre, int ms, const Diario &diario, Resultado<> fin = {})
{
    return Paso(nombre, [=](const Marcha &marcha) {
        *diario << QLatin1Char('+') + nombre;
        QTimer::singleShot(ms, marcha.ambito(), [=] {
            *diario << QLatin1Char('-') + nombre;
            marcha.acabar(fin);
        });
    });
}

// A step done at once.
Paso ya(const QString &nombre, const Diario &diario, Resultado<> fin = {})
{
    return hacer(nombre, [=] {
        *diario << QLatin1Char('+') + nombre << QLatin1Char('-') + nombre;
        return fin;
    });
}

using Receta_de = std::function<Paso(const Diario &)>;

} // namespace

Q_DECLARE_METATYPE(Receta_de)

class PruebaReceta : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void orden_y_fin_data();
    void orden_y_fin();
    void datos_nuevos_en_cada_vuelta();
    void cancelar_acaba_el_programa();
    void cancelar_ignora_el_pool();

private:
    std::unique_ptr<QTemporaryDir> raiz;
};

void PruebaReceta::init()
{
    raiz = std::make_unique<QTemporaryDir>();
    QVERIFY(raiz->isValid());
}

void PruebaReceta::cleanup()
{
    raiz.reset();
}

void PruebaReceta::orden_y_fin_data()
{
    QTest::addColumn<Receta_de>("receta");
    QTest::addColumn<QStringList>("diario");
    QTest::addColumn<QString>("fallo"); // empty: a success

    const Fallo b(QStringLiteral("b falla"));
    QTest::newRow("en orden") << Receta_de([](const Diario &d) {
        return secuencia(QStringLiteral("todo"), {tras(QStringLiteral("a"), 10, d), ya(QStringLiteral("b"), d), tras(QStringLiteral("c"), 0, d)});
    }) << QStringList{"+a", "-a", "+b", "-b", "+c", "-c", "fin"} << QString();
    QTest::newRow("el primer fallo acaba") << Receta_de([b](const Diario &d) {
        return secuencia(QStringLiteral("todo"), {ya(QStringLiteral("a"), d), tras(QStringLiteral("b"), 0, d, b), ya(QStringLiteral("c"), d)});
    }) << QStringList{"+a", "-a", "+b", "-b", "fin"} << b.motivo;
    QTest::newRow("pasado por alto") << Receta_de([](const Diario &d) {
        return secuencia(QStringLiteral("todo"), {ya(QStringLiteral("a"), d).si([] { return false; }), ya(QStringLiteral("b"), d)});
    }) << QStringList{"+b", "-b", "fin"} << QString();
    QTest::newRow("fallo perdonado") << Receta_de([b](const Diario &d) {
        return secuencia(QStringLiteral("todo"), {
                tras(QStringLiteral("b"), 0, d, b).al_acabar([d](Resultado<> r) {
                    *d << QStringLiteral("perdonado ") + r.motivo();
                    return Resultado<>();
                }),
                ya(QStringLiteral("c"), d)});
    }) << QStringList{"+b", "-b", "perdonado b falla", "+c", "-c", "fin"} << QString();
    // All start at once and all end, however the others went; the first
    // to fail in time, not in the list, gives the failure.
    QTest::newRow("a la vez") << Receta_de([](const Diario &d) {
        return a_la_vez(QStringLiteral("todo"), {
                tras(QStringLiteral("lento"), 300, d, Fallo(QStringLiteral("lento falla"))),
                tras(QStringLiteral("rápido"), 10, d, Fallo(QStringLiteral("rápido falla"))),
                tras(QStringLiteral("bien"), 100, d)});
    }) << QStringList{"+lento", "+rápido", "+bien", "-rápido", "-bien", "-lento", "fin"} << QStringLiteral("rápido falla");
    QTest::newRow("dentro de otra") << Receta_de([](const Diario &d) {
        return secuencia(QStringLiteral("todo"), {
                a_la_vez(QStringLiteral("juntos"), {tras(QStringLiteral("a"), 50, d), tras(QStringLiteral("b"), 0, d)}),
                ya(QStringLiteral("c"), d)});
    }) << QStringList{"+a", "+b", "-b", "-a", "+c", "-c", "fin"} << QString();
    QTest::newRow("nada que hacer") << Receta_de([](const Diario &) { return secuencia(QStringLiteral("todo"), {}); })
                                    << QStringList{"fin"} << QString();
}

void PruebaReceta::orden_y_fin()
{
    QFETCH(Receta_de, receta);
    QFETCH(QStringList, diario);
    QFETCH(QString, fallo);

    const Diario hecho = std::make_shared<QStringList>();
    Receta r(receta(hecho));
    QStringList pasos;
    std::optional<Resultado<>> fin;
    int finales = 0;
    connect(&r, &Receta::paso, &r, [&pasos](const QString &nombre) { pasos << nombre; });
    connect(&r, &Receta::terminada, &r, [&, hecho](const Resultado<> &f) {
        *hecho << QStringLiteral("fin");
        fin.emplace(f);
        ++finales;
    });
    r.empezar();
    // Never before empezar() returns, even when every step is done at once.
    QCOMPARE(finales, 0);
    QTRY_VERIFY2_WITH_TIMEOUT(fin.has_value(), "the recipe to end", 30000);
    QCOMPARE(*hecho, diario);
    QCOMPARE(fin->motivo(), fallo);
    QCOMPARE(fin->ok(), fallo.isEmpty());
    // Each step that started was told, by name, the recipe first.
    QCOMPARE(pasos.value(0), QStringLiteral("todo"));
    for (const QString &entrada : std::as_const(*hecho)) {
        if (entrada.startsWith(QLatin1Char('+')))
            QVERIFY2(pasos.contains(entrada.mid(1)), qPrintable(pasos.join(QLatin1Char(' '))));
    }
    QCoreApplication::processEvents();
    QCOMPARE(finales, 1);
    QVERIFY(!r.en_marcha());
}

void PruebaReceta::datos_nuevos_en_cada_vuelta()
{
    // The same step twice: its data is made afresh, default-built, for
    // each, and what the last one left is there once the recipe ended.
    const Datos<QStringList> datos;
    const Paso vuelta = secuencia(QStringLiteral("vuelta"), {
            hacer(QStringLiteral("uno"), [datos] {
                *datos << QStringLiteral("uno");
                return Resultado<>();
            }),
            tras(QStringLiteral("espera"), 0, std::make_shared<QStringList>()),
            hacer(QStringLiteral("dos"), [datos] {
                *datos << QStringLiteral("dos");
                return Resultado<>();
            }),
    }).con(datos);
    Receta r(secuencia(QStringLiteral("dos vueltas"), {vuelta, vuelta}));
    QSignalSpy fin(&r, &Receta::terminada);
    r.empezar();
    QVERIFY2(fin.wait(30000), "the recipe to end");
    QCOMPARE(*datos, (QStringList{QStringLiteral("uno"), QStringLiteral("dos")}));
}

void PruebaReceta::cancelar_acaba_el_programa()
{
    // The program prints a line, then waits on a child of its own.
    YtDlpFalso falso(raiz->filePath(QStringLiteral("programa")));
    QVERIFY(falso.valido());
    QVERIFY(falso.guion(QStringLiteral("descarga"), "salida en marcha\nhijo sleep 600\n"));
    bool en_marcha = false;
    bool hecho = false;
    Receta r(secuencia(QStringLiteral("todo"), {
            proceso(
                    QStringLiteral("programa"),
                    [&]() -> Resultado<Orden> {
                        Orden orden;
                        orden.programa.programa = falso.programa();
                        orden.linea = [&en_marcha](const QByteArray &linea) { en_marcha = linea == "en marcha"; };
                        return orden;
                    },
                    [&hecho](const Corrida &) {
                        hecho = true;
                        return Resultado<>();
                    }),
    }));
    QSignalSpy fin(&r, &Receta::terminada);
    r.empezar();
    QTRY_VERIFY2_WITH_TIMEOUT(en_marcha, "the program's first line", 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(falso.procesos(QStringLiteral("sleep")).size() == 1, "the program's child to start", 30000);
    const QList<qint64> procesos = falso.procesos();
    QCOMPARE(procesos.size(), 2);

    r.cancelar();
    QVERIFY(!r.en_marcha());
    for (const qint64 pid : procesos)
        QTRY_VERIFY2_WITH_TIMEOUT(!vivo(pid), "the program and its child to end", 20000);
    QCoreApplication::processEvents();
    QVERIFY(!hecho);
    QCOMPARE(fin.size(), 0);
}

void PruebaReceta::cancelar_ignora_el_pool()
{
    // Work that runs until it is told to stop, or for a minute.
    auto empezada = std::make_shared<std::atomic<bool>>(false);
    auto detenida = std::make_shared<std::atomic<bool>>(false);
    bool hecho = false;
    Receta r(en_el_pool<int>(
            QStringLiteral("trabajo"),
            [empezada, detenida] {
                return [empezada, detenida](const Parada &parar) {
                    empezada->store(true);
                    const QDeadlineTimer limite(60000);
                    while (!parar->load() && !limite.hasExpired())
                        QThread::msleep(5);
                    detenida->store(parar->load());
                    return 1;
                };
            },
            [&hecho](int) {
                hecho = true;
                return Resultado<>();
            }));
    QSignalSpy fin(&r, &Receta::terminada);
    r.empezar();
    QTRY_VERIFY2_WITH_TIMEOUT(empezada->load(), "the work to start on the pool", 30000);

    r.cancelar();
    r.esperar_al_pool();
    QVERIFY2(detenida->load(), "the work was told to stop");
    QCoreApplication::processEvents();
    QVERIFY(!hecho);
    QCOMPARE(fin.size(), 0);
}

QTEST_GUILESS_MAIN(PruebaReceta)
#include "test_receta.moc"
