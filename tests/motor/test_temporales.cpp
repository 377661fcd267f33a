// The disk work of a save: the series of free names on the disk, the
// temporary names held against other saves, what saves leave behind and the
// move into place.

#include "disco_limitado.h"
#include "motor/movimiento.h"
#include "plataforma/archivos.h"
#include "motor/temporales.h"
#include "reglas/reglas_descarga.h"
#include "sistema.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no se pudo leer>");
}

bool escribir(const QString &ruta, const QByteArray &datos)
{
    QFile f(ruta);
    return f.open(QIODevice::WriteOnly) && f.write(datos) == datos.size();
}

// Whether the folders `a` and `b` lie on different file systems: a file
// cannot be renamed from one into the other (which tells more than the
// systems' device numbers, as where drives share one file system).
bool entre_sistemas_distintos(const QString &a, const QString &b)
{
    const QString prueba = QDir(a).filePath(QStringLiteral("sistema_de_archivos"));
    const QString otra = QDir(b).filePath(QStringLiteral("sistema_de_archivos"));
    if (!escribir(prueba, "?"))
        return false;
    const Resultado<> movida = mover_sin_reemplazar_nombre(prueba, otra);
    QFile::remove(movida ? otra : prueba);
    return !movida && movida.fallo().tipo == TipoFallo::otro_disco;
}

// Puts into `dir` what the table names: "x" a file holding "ocupado x",
// "x/" a folder, "x -> y" a symbolic link to y (which need not exist).
void ocupar(const QString &dir, const QStringList &ocupados)
{
    for (const QString &o : ocupados) {
        if (o.endsWith(u'/')) {
            QVERIFY(QDir(dir).mkdir(o.chopped(1)));
        } else if (o.contains(QStringLiteral(" -> "))) {
            const QStringList partes = o.split(QStringLiteral(" -> "));
            const Resultado<> enlace = enlace_simbolico(partes.at(1), QDir(dir).filePath(partes.at(0)));
            QVERIFY2(enlace, qPrintable(enlace.motivo()));
        } else {
            QVERIFY(escribir(QDir(dir).filePath(o), "ocupado " + o.toUtf8()));
        }
    }
}

// Whether `ocupados` (as `ocupar` reads it) can be made here: a symbolic
// link needs the right to make one on Windows.
bool se_puede_ocupar(const QStringList &ocupados)
{
    return se_pueden_crear_enlaces()
            || std::none_of(ocupados.cbegin(), ocupados.cend(),
                            [](const QString &o) { return o.contains(QStringLiteral(" -> ")); });
}

// Whether the folder `dir` tells names apart by case alone (not on
// Windows, nor on a Mac by default).
bool distingue_mayusculas(const QString &dir)
{
    const QString prueba = QDir(dir).filePath(QStringLiteral("Mayusculas"));
    if (!escribir(prueba, "?"))
        return true;
    const bool distingue = !QFileInfo::exists(QDir(dir).filePath(QStringLiteral("mAYUSCULAS")));
    QFile::remove(prueba);
    return distingue;
}

// Checks that everything `ocupar` put into `dir` is still there, untouched.
void comprobar_intactos(const QString &dir, const QStringList &ocupados)
{
    for (const QString &o : ocupados) {
        if (o.endsWith(u'/')) {
            QVERIFY2(QFileInfo(QDir(dir).filePath(o.chopped(1))).isDir(), qPrintable(o));
        } else if (o.contains(QStringLiteral(" -> "))) {
            const QStringList partes = o.split(QStringLiteral(" -> "));
            QCOMPARE(QFileInfo(QDir(dir).filePath(partes.at(0))).symLinkTarget(),
                     QFileInfo(QDir(dir).filePath(partes.at(1))).absoluteFilePath());
        } else {
            QCOMPARE(leer(QDir(dir).filePath(o)), "ocupado " + o.toUtf8());
        }
    }
}

// What a save of a process that died leaves: its reservation (nobody holds
// its lock), naming the destination `destino`.
bool reserva_muerta(const QString &carpeta, const QString &nombre, const QString &destino)
{
    return escribir(QDir(carpeta).filePath(u'.' + nombre + QStringLiteral(".reserva")), destino.toUtf8());
}

// Everything in `carpeta`, hidden names included, sorted.
QStringList todo_en(const QString &carpeta)
{
    return QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// The working folder emptied of what an earlier case may have left, so
// that one failure does not become the next case's.
void vaciar_trabajo()
{
    for (const QString &f : todo_en(QStringLiteral(".")))
        QFile::remove(f);
}

// A save in another process, as another window of the app makes one: this
// program run again with one of these actions (main below) in the working
// folder it was started in.
//   reservar <segundos>   once its standard input closes, reserves a
//                         temporary name, prints it and ends without giving
//                         it back
//   guardar <segundos> <destino> <copia> <vive>
//                         reserves a name for a save into <destino>, writes
//                         the engine's files and the move's hidden copy
//                         <copia> (locked), prints "listo", and ends then
//                         or, with <vive> 1, once its standard input closes
int otro_proceso(const QStringList &a)
{
    const auto esperar_al_cierre = [] {
        char bloque[256];
        while (leer_entrada_estandar(bloque, sizeof bloque) > 0) {
        }
    };
    const auto decir = [](const QByteArray &linea) {
        std::fwrite(linea.constData(), 1, size_t(linea.size()), stdout);
        std::fflush(stdout);
    };
    if (a.size() == 2 && a.at(0) == QLatin1String("reservar")) {
        esperar_al_cierre();
        decir(::reservar_temporal(a.at(1).toLongLong()).toUtf8() + '\n');
        return 0;
    }
    if (a.size() == 5 && a.at(0) == QLatin1String("guardar")) {
        const qint64 segundos = a.at(1).toLongLong();
        const QString base = ::reservar_temporal(segundos, a.at(2));
        escribir(base + QStringLiteral(".part"), "a medias");
        escribir(base + QStringLiteral(".webp"), "miniatura");
        // Its hidden copy, locked for as long as the save runs.
        Resultado<ArchivoAbierto> archivo = crear_si_nuevo(a.at(3), 0600);
        if (archivo) {
            (void)bloquear(*archivo);
            (void)escribir_todo(*archivo, "copia", 5);
        }
        decir("listo\n");
        if (a.at(4) == QLatin1String("1"))
            esperar_al_cierre();
        return base == QStringLiteral("dl_%1").arg(segundos) ? 0 : 1;
    }
    return 2;
}

// Starts this program with `accion`, its errors on the test's; nullptr
// (and a failure) when it did not start.
std::unique_ptr<QProcess> empezar_otro_proceso(const QStringList &accion)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--otro-proceso")} + accion);
    if (!p->waitForStarted(60000)) {
        qWarning("%s did not start: %s", qPrintable(accion.join(u' ')), qPrintable(p->errorString()));
        return nullptr;
    }
    return p;
}

// Waits for the process `p` to end; whether it ended well.
bool acabo_bien(QProcess &p)
{
    if (!p.waitForFinished(120000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class PruebaTemporales : public QObject
{
    Q_OBJECT

private:
    // Folders for one move: the destination in the build folder, the source
    // beside it or, across file systems, in memory.
    bool preparar_carpetas(bool entre_sistemas, std::unique_ptr<QTemporaryDir> &origen,
                           std::unique_ptr<QTemporaryDir> &destino);

private slots:
    void initTestCase();
    void cleanupTestCase();

    void ruta_libre_data();
    void ruta_libre();

    void reservar_temporal_data();
    void reservar_temporal();
    void reservar_temporal_entre_procesos();
    void quitar_temporales_data();
    void quitar_temporales();
    void reservar_temporal_sin_escribir_en_trabajo();
    void limpiar_temporales_abandonados();
    void limpiar_temporales_cada_carpeta_una_vez();
    void limpiar_temporales_ajenos();
    void limpiar_temporales_destino_que_no_responde();
    void limpiar_temporales_en_nfs();

    void mover_data();
    void mover();
    void mover_destino_tomado_tras_elegir_data();
    void mover_destino_tomado_tras_elegir();
    void mover_sin_carpeta_data();
    void mover_sin_carpeta();
    void mover_a_carpeta_de_solo_lectura_data();
    void mover_a_carpeta_de_solo_lectura();
    void mover_con_copia_fallida();
    void mover_cortado_por_una_senal();
    void mover_ocho_a_la_vez_data();
    void mover_ocho_a_la_vez();
    void mover_en_sistemas_limitados_data();
    void mover_en_sistemas_limitados();

private:
    QString directorio_inicial;
    QTemporaryDir trabajo;
};

void PruebaTemporales::initTestCase()
{
    // Temporary names are looked up in the working directory.
    QVERIFY(trabajo.isValid());
    directorio_inicial = QDir::currentPath();
    QVERIFY(QDir::setCurrent(trabajo.path()));
}

void PruebaTemporales::cleanupTestCase()
{
    QDir::setCurrent(directorio_inicial);
}

bool PruebaTemporales::preparar_carpetas(bool entre_sistemas,
                                             std::unique_ptr<QTemporaryDir> &origen,
                                             std::unique_ptr<QTemporaryDir> &destino)
{
    const QString build = QCoreApplication::applicationDirPath();
    destino = std::make_unique<QTemporaryDir>(build + QStringLiteral("/descarga_destino_XXXXXX"));
    const QString base_origen = entre_sistemas ? carpeta_en_otro_sistema_de_archivos(build) : build;
    if (base_origen.isEmpty())
        return false;
    origen = std::make_unique<QTemporaryDir>(base_origen + QStringLiteral("/descarga_origen_XXXXXX"));
    if (!origen->isValid() || !destino->isValid())
        return false;
    return entre_sistemas_distintos(origen->path(), destino->path()) == entre_sistemas;
}

void PruebaTemporales::ruta_libre_data()
{
    QTest::addColumn<QStringList>("ocupados");
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("esperado");
    // Where the folder does not tell names apart by case; empty: the same.
    QTest::addColumn<QString>("sin_mayusculas");

    QTest::newRow("libre") << QStringList() << QStringLiteral("Cielo") << QStringLiteral("Cielo.mp3") << QString();
    QTest::newRow("dos ocupados") << QStringList{QStringLiteral("Cielo.mp3"), QStringLiteral("Cielo (1).mp3")}
                                  << QStringLiteral("Cielo") << QStringLiteral("Cielo (2).mp3") << QString();
    QTest::newRow("hueco en la serie")
            << QStringList{QStringLiteral("Cielo.mp3"), QStringLiteral("Cielo (2).mp3")}
            << QStringLiteral("Cielo") << QStringLiteral("Cielo (1).mp3") << QString();
    QTest::newRow("otro nombre no cuenta") << QStringList{QStringLiteral("Cielos.mp3"), QStringLiteral("Cielo.mp")}
                                           << QStringLiteral("Cielo") << QStringLiteral("Cielo.mp3") << QString();
    QTest::newRow("en minúsculas") << QStringList{QStringLiteral("cielo.mp3")} << QStringLiteral("Cielo")
                                   << QStringLiteral("Cielo.mp3") << QStringLiteral("Cielo (1).mp3");
    QTest::newRow("una carpeta ocupa") << QStringList{QStringLiteral("Cielo.mp3/")}
                                       << QStringLiteral("Cielo") << QStringLiteral("Cielo (1).mp3") << QString();
    QTest::newRow("un enlace roto ocupa") << QStringList{QStringLiteral("Cielo.mp3 -> nada")}
                                          << QStringLiteral("Cielo") << QStringLiteral("Cielo (1).mp3") << QString();
    QTest::newRow("Video") << QStringList{QStringLiteral("Video.mp3")} << ::nombre_archivo(std::nullopt)
                           << QStringLiteral("Video (1).mp3") << QString();
}

void PruebaTemporales::ruta_libre()
{
    QFETCH(QStringList, ocupados);
    QFETCH(QString, nom);
    QFETCH(QString, esperado);
    QFETCH(QString, sin_mayusculas);

    QTemporaryDir carpeta;
    QVERIFY(carpeta.isValid());
    if (!se_puede_ocupar(ocupados))
        QSKIP("no symbolic link can be made here (Windows without Developer Mode; Wine 8 makes none)");
    if (!sin_mayusculas.isEmpty() && !distingue_mayusculas(carpeta.path()))
        esperado = sin_mayusculas;
    ocupar(carpeta.path(), ocupados);
    QCOMPARE(::ruta_libre(carpeta.path(), nom), QDir(carpeta.path()).filePath(esperado));
    comprobar_intactos(carpeta.path(), ocupados);
}

// --- temporary names -------------------------------------------------------

void PruebaTemporales::reservar_temporal_data()
{
    QTest::addColumn<qint64>("segundos");
    QTest::addColumn<QStringList>("en_disco");
    QTest::addColumn<int>("reservas_previas");
    QTest::addColumn<QString>("esperado");

    // Each row its own second: reservations are shared by the whole process.
    QTest::newRow("primera") << qint64(1000) << QStringList() << 0 << QStringLiteral("dl_1000");
    QTest::newRow("segunda en el mismo segundo") << qint64(1001) << QStringList() << 1
                                                 << QStringLiteral("dl_1001_1");
    QTest::newRow("tercera en el mismo segundo") << qint64(1002) << QStringList() << 2
                                                 << QStringLiteral("dl_1002_2");
    QTest::newRow("mp3 de un fallo anterior") << qint64(1003) << QStringList{QStringLiteral("dl_1003.mp3")}
                                              << 0 << QStringLiteral("dl_1003_1");
    QTest::newRow("audio sin convertir") << qint64(1004) << QStringList{QStringLiteral("dl_1004")} << 0
                                         << QStringLiteral("dl_1004_1");
    QTest::newRow("descarga a medias") << qint64(1005) << QStringList{QStringLiteral("dl_1005.part")} << 0
                                       << QStringLiteral("dl_1005_1");
    QTest::newRow("sobrante y reservado")
            << qint64(1006) << QStringList{QStringLiteral("dl_1006_1.mp3")} << 1
            << QStringLiteral("dl_1006_2");
    QTest::newRow("otros segundos no cuentan")
            << qint64(1007) << QStringList{QStringLiteral("dl_10070.mp3"), QStringLiteral("dl_100.mp3")} << 0
            << QStringLiteral("dl_1007");
    // Another window started in the same folder holds it.
    QTest::newRow("reservado por otra ventana") << qint64(1008) << QStringList{QStringLiteral(".dl_1008.reserva")}
                                                << 0 << QStringLiteral("dl_1008_1");
    QTest::newRow("otra ventana y un sobrante")
            << qint64(1009) << QStringList{QStringLiteral(".dl_1009.reserva"), QStringLiteral("dl_1009_1.part")}
            << 1 << QStringLiteral("dl_1009_3");
}

void PruebaTemporales::reservar_temporal()
{
    QFETCH(qint64, segundos);
    QFETCH(QStringList, en_disco);
    QFETCH(int, reservas_previas);
    QFETCH(QString, esperado);

    for (const QString &f : en_disco)
        QVERIFY(escribir(f, "sobrante"));
    QStringList previas;
    for (int i = 0; i < reservas_previas; ++i)
        previas << ::reservar_temporal(segundos);

    const QString nombre = ::reservar_temporal(segundos);
    QCOMPARE(nombre, esperado);
    QVERIFY(!previas.contains(nombre));
    // Held for every process, until given back.
    const QString reserva = u'.' + nombre + QStringLiteral(".reserva");
    QVERIFY(QFileInfo(reserva).isFile());

    // Given back, the same name is the first choice again.
    ::liberar_temporal(nombre);
    QVERIFY(!QFileInfo::exists(reserva));
    const QString otra_vez = ::reservar_temporal(segundos);
    QCOMPARE(otra_vez, esperado);
    ::liberar_temporal(otra_vez);

    for (const QString &p : previas)
        ::liberar_temporal(p);
    // Nothing of the reservations is left, and what was there stays.
    QStringList quedan = en_disco;
    quedan.sort();
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             quedan);
    for (const QString &f : en_disco)
        QVERIFY(QFile::remove(f));
}

// Windows started in the same folder in the same second, each saving at
// once: every one gets a name of its own.
void PruebaTemporales::reservar_temporal_entre_procesos()
{
    constexpr int kProcesos = 8;
    std::vector<std::unique_ptr<QProcess>> hijos;
    for (int i = 0; i < kProcesos; ++i) {
        hijos.push_back(empezar_otro_proceso({QStringLiteral("reservar"), QStringLiteral("1010")}));
        QVERIFY(hijos.back());
    }
    // All start together, once the line is open.
    for (const auto &h : hijos)
        h->closeWriteChannel();
    QByteArray leido;
    for (const auto &h : hijos) {
        QVERIFY2(acabo_bien(*h), "each process to reserve a name and end");
        leido += h->readAllStandardOutput().replace('\r', "");
    }

    QStringList nombres = QString::fromUtf8(leido).split(u'\n', Qt::SkipEmptyParts);
    QSet<QString> esperados{QStringLiteral("dl_1010")};
    for (int n = 1; n < kProcesos; ++n)
        esperados << QStringLiteral("dl_1010_%1").arg(n);
    QCOMPARE(QSet<QString>(nombres.cbegin(), nombres.cend()), esperados);
    // The processes ended without giving them back: each is still held.
    for (const QString &n : nombres)
        QVERIFY(QFile::remove(u'.' + n + QStringLiteral(".reserva")));
}

void PruebaTemporales::quitar_temporales_data()
{
    QTest::addColumn<QString>("conservar");
    QTest::addColumn<QStringList>("quitados");

    const QStringList todos{QStringLiteral("dl_2000"), QStringLiteral("dl_2000.mp3"),
                            QStringLiteral("dl_2000.part"), QStringLiteral("dl_2000.temp.mp3"),
                            QStringLiteral("dl_2000.webp")};
    QTest::newRow("todo lo suyo") << QString() << todos;
    QStringList sin_mp3 = todos;
    sin_mp3.removeOne(QStringLiteral("dl_2000.mp3"));
    QTest::newRow("menos el mp3") << QStringLiteral("dl_2000.mp3") << sin_mp3;
}

// A save's files are its base name and what continues it with a full stop;
// another save's (the same second, "_1"), other seconds' and the user's stay,
// and so does a folder.
void PruebaTemporales::quitar_temporales()
{
    QFETCH(QString, conservar);
    QFETCH(QStringList, quitados);

    const QStringList suyos{QStringLiteral("dl_2000"), QStringLiteral("dl_2000.mp3"),
                            QStringLiteral("dl_2000.part"), QStringLiteral("dl_2000.temp.mp3"),
                            QStringLiteral("dl_2000.webp")};
    QStringList ajenos{QStringLiteral("dl_2000_1.part"), QStringLiteral("dl_2000_1"),
                             QStringLiteral("dl_20001.mp3"), QStringLiteral("dl_200.mp3"),
                             QStringLiteral("DL_2000.txt"), QStringLiteral("mis dl_2000.mp3"),
                             QStringLiteral(".dl_2000.reserva")};
    // Where a name differing by case alone is another file.
    if (distingue_mayusculas(QStringLiteral(".")))
        ajenos << QStringLiteral("Dl_2000.mp3");
    for (const QString &f : suyos + ajenos)
        QVERIFY(escribir(f, "x"));
    QVERIFY(QDir().mkdir(QStringLiteral("dl_2000.d")));

    QCOMPARE(::quitar_temporales(QStringLiteral("dl_2000"), conservar), quitados);
    QStringList quedan = ajenos;
    quedan << QStringLiteral("dl_2000.d");
    if (!conservar.isEmpty())
        quedan << conservar;
    quedan.sort();
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             quedan);

    for (const QString &f : quedan)
        QVERIFY(QFile::remove(f) || QDir().rmdir(f));
}

// A working folder that cannot hold the temporary files (read-only, one of
// the system's, or, as here, one removed since the app started there): they
// go to the other folder given, which is made when missing, and everything
// of the save is removed from there.
void PruebaTemporales::reservar_temporal_sin_escribir_en_trabajo()
{
    QTemporaryDir raiz(QDir::tempPath() + QStringLiteral("/trabajo_XXXXXX"));
    QVERIFY(raiz.isValid());
    const QString ido = raiz.filePath(QStringLiteral("ido"));
    const QString cache = raiz.filePath(QStringLiteral("cache/vurez-ozeze-rud"));
    QVERIFY(QDir().mkdir(ido));
    const QString antes = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ido));
    if (!QDir().rmdir(ido)) {
        QDir::setCurrent(antes);
        QSKIP("the working folder cannot be removed while in use here");
    }

    const QString base = ::reservar_temporal(3000, QStringLiteral("/destino"), cache);
    const QString base_dos = ::reservar_temporal(3000, QStringLiteral("/destino"), cache);
    const bool reservada = QFileInfo(cache + QStringLiteral("/.dl_3000.reserva")).isFile();
    // What the engine writes there, and what the save removes.
    escribir(base + QStringLiteral(".part"), "a medias");
    escribir(base + QStringLiteral(".mp3"), "convertido");
    const QStringList quitados = ::quitar_temporales(base, base + QStringLiteral(".mp3"));
    ::liberar_temporal(base);
    ::liberar_temporal(base_dos);
    QDir::setCurrent(antes);

    QCOMPARE(base, QDir(cache).absoluteFilePath(QStringLiteral("dl_3000")));
    QCOMPARE(base_dos, QDir(cache).absoluteFilePath(QStringLiteral("dl_3000_1")));
    QVERIFY(reservada);
    QCOMPARE(quitados, QStringList{QStringLiteral("dl_3000.part")});
    QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("dl_3000.mp3")});
}

// What a save whose process died left is found by its lockable reservation
// and removed at the next start: its files, its reservation and the hidden
// copy its move was making in the destination. A live save of another
// process (its reservation and its hidden copy locked), another save's
// name, the user's files and a reservation file of no save stay.
void PruebaTemporales::limpiar_temporales_abandonados()
{
    QTemporaryDir destino(QCoreApplication::applicationDirPath() + QStringLiteral("/abandonados_XXXXXX"));
    QVERIFY(destino.isValid());
    const QString copia_muerta = destino.filePath(QStringLiteral(".dl_4000.mp3.a1B2c3"));
    const QString copia_viva = destino.filePath(QStringLiteral(".dl_4001.mp3.d4E5f6"));
    const QStringList del_usuario{QStringLiteral("dl_4000"), QStringLiteral("notas.txt"),
                                  QStringLiteral(".dl_4000.mp3.a1B2c3.txt"), QStringLiteral("Cielo.mp3")};
    for (const QString &f : del_usuario)
        QVERIFY(escribir(destino.filePath(f), "del usuario"));

    // Two saves in other processes: one dies mid-copy, one lives on until
    // told to end.
    const std::unique_ptr<QProcess> muerta = empezar_otro_proceso(
            {QStringLiteral("guardar"), QStringLiteral("4000"), destino.path(), copia_muerta, QStringLiteral("0")});
    QVERIFY(muerta);
    QVERIFY2(acabo_bien(*muerta), "the first save to end");
    const std::unique_ptr<QProcess> viva = empezar_otro_proceso(
            {QStringLiteral("guardar"), QStringLiteral("4001"), destino.path(), copia_viva, QStringLiteral("1")});
    QVERIFY(viva);
    while (!viva->canReadLine())
        QVERIFY2(viva->waitForReadyRead(60000), "the live save to have made its files");
    QCOMPARE(viva->readLine().trimmed(), QByteArray("listo"));
    // A reservation of this process's own, and a file of that name that no
    // save made (it holds no lock, but names no save's base either).
    const QString propia = ::reservar_temporal(4002, destino.path());
    QVERIFY(escribir(QStringLiteral(".dl_4003x.reserva"), ""));
    QVERIFY(escribir(QStringLiteral("dl_4000_1.part"), "otra"));

    const QStringList quitados = ::limpiar_temporales_abandonados({QStringLiteral(".")});
    const QString aqui = QDir::currentPath();
    QCOMPARE(quitados, (QStringList{QStringLiteral("./.dl_4000.reserva"), QStringLiteral("./dl_4000.part"),
                                    QStringLiteral("./dl_4000.webp"), copia_muerta}));
    QStringList quedan{QStringLiteral(".dl_4001.reserva"), QStringLiteral("dl_4001.part"),
                       QStringLiteral("dl_4001.webp"), u'.' + propia + QStringLiteral(".reserva"),
                       QStringLiteral(".dl_4003x.reserva"), QStringLiteral("dl_4000_1.part")};
    quedan.sort();
    QCOMPARE(QDir(aqui).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), quedan);
    QStringList en_destino = del_usuario;
    en_destino << QFileInfo(copia_viva).fileName();
    en_destino.sort();
    QCOMPARE(destino.path().isEmpty() ? QStringList()
                                      : QDir(destino.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             en_destino);

    // Once the live one ends (without letting go of its name), its leftovers
    // are a dead save's too.
    viva->closeWriteChannel();
    QVERIFY2(acabo_bien(*viva), "the live save to end");
    QCOMPARE(::limpiar_temporales_abandonados({QStringLiteral(".")}),
             (QStringList{QStringLiteral("./.dl_4001.reserva"), QStringLiteral("./dl_4001.part"),
                          QStringLiteral("./dl_4001.webp"), copia_viva}));
    ::liberar_temporal(propia);
    for (const QString &f : {QStringLiteral(".dl_4003x.reserva"), QStringLiteral("dl_4000_1.part")})
        QVERIFY(QFile::remove(f));
    QVERIFY(QDir(aqui).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System));
}


// However many dead saves a folder holds, it is listed once, and so is the
// destination they name: a start with thousands of them takes no longer
// than one that lists each folder a few times.
void PruebaTemporales::limpiar_temporales_cada_carpeta_una_vez()
{
    vaciar_trabajo();
    if (!se_simulan_sistemas_raros())
        QSKIP("the folders listed cannot be counted here");
    QTemporaryDir destino(QCoreApplication::applicationDirPath() + QStringLiteral("/abandonados_XXXXXX"));
    QVERIFY(destino.isValid());
    const QString aqui = QDir::currentPath();
    for (int i = 0; i < 50; ++i) {
        const QString nombre = QStringLiteral("dl_%1").arg(4100 + i);
        QVERIFY(reserva_muerta(aqui, nombre, destino.path()));
        QVERIFY(escribir(nombre + QStringLiteral(".part"), "a medias"));
        QVERIFY(escribir(QDir(destino.path()).filePath(u'.' + nombre + QStringLiteral(".mp3.a1B2c3")), "copia"));
    }
    contar_listados_desde_ahora();
    const QStringList quitados = ::limpiar_temporales_abandonados({aqui});
    QCOMPARE(quitados.size(), 150);
    QCOMPARE(listados(aqui), 1);
    QCOMPARE(listados(destino.path()), 1);
    QCOMPARE(todo_en(aqui), QStringList());
    QCOMPARE(todo_en(destino.path()), QStringList());
}

// A reservation another user put into a shared folder is no save of this
// user's: nothing it names is touched, the user's own files of that name
// and the hidden copy in the folder it names included, nor the reservation.
void PruebaTemporales::limpiar_temporales_ajenos()
{
    vaciar_trabajo();
    QTemporaryDir destino(QCoreApplication::applicationDirPath() + QStringLiteral("/abandonados_XXXXXX"));
    QVERIFY(destino.isValid());
    const QString aqui = QDir::currentPath();
    QVERIFY(reserva_muerta(aqui, QStringLiteral("dl_4200"), destino.path()));
    if (!dar_a_otro_usuario(QStringLiteral(".dl_4200.reserva"))) {
        QVERIFY(QFile::remove(QStringLiteral(".dl_4200.reserva")));
        QSKIP("a file of another user's cannot be made here (not the superuser, or Windows)");
    }
    const QStringList del_usuario{QStringLiteral("dl_4200"), QStringLiteral("dl_4200.pdf")};
    for (const QString &f : del_usuario)
        QVERIFY(escribir(f, "del usuario"));
    const QString copia = QDir(destino.path()).filePath(QStringLiteral(".dl_4200.mp3.abcdef"));
    QVERIFY(escribir(copia, "del usuario"));

    QCOMPARE(::limpiar_temporales_abandonados({aqui}), QStringList());
    QCOMPARE(todo_en(aqui), (QStringList{QStringLiteral(".dl_4200.reserva"), QStringLiteral("dl_4200"),
                                         QStringLiteral("dl_4200.pdf")}));
    QCOMPARE(leer(copia), QByteArray("del usuario"));
    for (const QString &f : todo_en(aqui))
        QVERIFY(QFile::remove(f));
}

// A destination that does not answer (a share gone away) keeps the clean-up
// waiting no longer than its bound: what the dead save left in the working
// folder goes, its reservation stays for the next start, which, once the
// destination answers again, finishes the work.
void PruebaTemporales::limpiar_temporales_destino_que_no_responde()
{
    vaciar_trabajo();
    if (!se_simulan_sistemas_raros())
        QSKIP("no folder can be made to hang here");
    QTemporaryDir destino(QCoreApplication::applicationDirPath() + QStringLiteral("/abandonados_XXXXXX"));
    QVERIFY(destino.isValid());
    const QString aqui = QDir::currentPath();
    QVERIFY(reserva_muerta(aqui, QStringLiteral("dl_4300"), destino.path()));
    QVERIFY(escribir(QStringLiteral("dl_4300.part"), "a medias"));
    const QString copia = QDir(destino.path()).filePath(QStringLiteral(".dl_4300.mp3.a1B2c3"));
    QVERIFY(escribir(copia, "copia"));

    colgar_carpeta(destino.path());
    // On a thread of its own, so that a clean-up that waits for ever fails
    // this test rather than hanging it.
    std::atomic<bool> acabada{false};
    QStringList quitados;
    std::thread limpieza([&] {
        quitados = ::limpiar_temporales_abandonados({QStringLiteral(".")}, 500);
        acabada = true;
    });
    const QDeadlineTimer plazo(120000);
    while (!acabada && !plazo.hasExpired())
        QThread::msleep(20);
    const bool a_tiempo = acabada;
    const QStringList quedan = todo_en(aqui);
    const bool copia_intacta = QFileInfo::exists(copia);
    colgar_carpeta(QString());
    limpieza.join();
    const QStringList primera = quitados;

    QVERIFY2(a_tiempo, "the clean-up to end while the destination does not answer");
    QCOMPARE(primera, QStringList{QStringLiteral("./dl_4300.part")});
    QCOMPARE(quedan, QStringList{QStringLiteral(".dl_4300.reserva")});
    QVERIFY(copia_intacta);
    // The destination answers again: the thread that waited on it goes on,
    // and the next start finds the rest.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(copia), 120000);
    QCOMPARE(::limpiar_temporales_abandonados({QStringLiteral(".")}), QStringList{QStringLiteral("./.dl_4300.reserva")});
    QCOMPARE(todo_en(aqui), QStringList());
    QCOMPARE(todo_en(destino.path()), QStringList());
}

// On NFS a lock needs a file open to write: a dead save's hidden copy there
// is still found dead, and removed.
void PruebaTemporales::limpiar_temporales_en_nfs()
{
    vaciar_trabajo();
    if (!se_simulan_sistemas_raros())
        QSKIP("no file system's locks can be made to need writing here");
    QTemporaryDir destino(QCoreApplication::applicationDirPath() + QStringLiteral("/abandonados_XXXXXX"));
    QVERIFY(destino.isValid());
    const QString aqui = QDir::currentPath();
    QVERIFY(reserva_muerta(aqui, QStringLiteral("dl_4400"), destino.path()));
    const QString copia = QDir(destino.path()).filePath(QStringLiteral(".dl_4400.mp3.a1B2c3"));
    QVERIFY(escribir(copia, "copia"));

    negar_cerrojos_sin_escritura(true);
    const QStringList quitados = ::limpiar_temporales_abandonados({QStringLiteral(".")});
    negar_cerrojos_sin_escritura(false);
    QCOMPARE(quitados, (QStringList{QStringLiteral("./.dl_4400.reserva"), copia}));
    QCOMPARE(todo_en(aqui), QStringList());
    QCOMPARE(todo_en(destino.path()), QStringList());
}

// --- the move --------------------------------------------------------------

void PruebaTemporales::mover_data()
{
    QTest::addColumn<bool>("entre_sistemas");
    QTest::addColumn<QStringList>("ocupados");
    QTest::addColumn<QString>("esperado");

    for (const bool entre : {false, true}) {
        const char *modo = entre ? "entre sistemas: " : "mismo sistema: ";
        QTest::addRow("%slibre", modo) << entre << QStringList() << QStringLiteral("Cielo.mp3");
        QTest::addRow("%socupado", modo) << entre << QStringList{QStringLiteral("Cielo.mp3")}
                                         << QStringLiteral("Cielo (1).mp3");
        QTest::addRow("%sserie ocupada", modo)
                << entre << QStringList{QStringLiteral("Cielo.mp3"), QStringLiteral("Cielo (1).mp3")}
                << QStringLiteral("Cielo (2).mp3");
        QTest::addRow("%scarpeta", modo) << entre << QStringList{QStringLiteral("Cielo.mp3/")}
                                         << QStringLiteral("Cielo (1).mp3");
        QTest::addRow("%senlace roto", modo) << entre << QStringList{QStringLiteral("Cielo.mp3 -> nada")}
                                             << QStringLiteral("Cielo (1).mp3");
    }
}

void PruebaTemporales::mover()
{
    QFETCH(bool, entre_sistemas);
    QFETCH(QStringList, ocupados);
    QFETCH(QString, esperado);

    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(entre_sistemas, origen, destino))
        QSKIP("no second file system to move across");
    if (!se_puede_ocupar(ocupados))
        QSKIP("no symbolic link can be made here (Windows without Developer Mode; Wine 8 makes none)");
    ocupar(destino->path(), ocupados);

    // More than one chunk of the copy, and not a whole number of them.
    QByteArray datos;
    for (int i = 0; datos.size() < 700 * 1024; ++i)
        datos += QByteArray::number(i) + ' ';
    const QString fuente = QDir(origen->path()).filePath(QStringLiteral("dl_1.mp3"));
    QVERIFY(escribir(fuente, datos));
    // The song keeps the download's mode across disks too: readable by the
    // user's other programs, not only by its owner.
    const QFile::Permissions p644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(fuente, p644));

    const Resultado<QString> ruta = ::mover_sin_reemplazar(fuente, destino->path(), QStringLiteral("Cielo"));
    QVERIFY(ruta);
    QCOMPARE(*ruta, QDir(destino->path()).filePath(esperado));
    QCOMPARE(leer(*ruta), datos);
    const QFile::Permissions todos = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (se_copian_permisos())
        QCOMPARE(QFileInfo(*ruta).permissions() & todos, p644);
    // Made through a hidden copy on another disk, the song itself is not.
    QVERIFY(!QFileInfo(*ruta).isHidden());
    QVERIFY(!QFileInfo::exists(fuente));
    comprobar_intactos(destino->path(), ocupados);
    QCOMPARE(QDir(destino->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
             ocupados.size() + 1);
}

void PruebaTemporales::mover_destino_tomado_tras_elegir_data()
{
    QTest::addColumn<bool>("entre_sistemas");
    QTest::newRow("mismo sistema") << false;
    QTest::newRow("entre sistemas") << true;
}

void PruebaTemporales::mover_destino_tomado_tras_elegir()
{
    QFETCH(bool, entre_sistemas);
    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(entre_sistemas, origen, destino))
        QSKIP("no second file system to move across");
    const QString fuente = QDir(origen->path()).filePath(QStringLiteral("dl_1.mp3"));
    QVERIFY(escribir(fuente, "nuevo"));

    // The name was free when tested; another program takes it before the move.
    const QString elegida = ::ruta_libre(destino->path(), QStringLiteral("Cielo"));
    QCOMPARE(QFileInfo(elegida).fileName(), QStringLiteral("Cielo.mp3"));
    QVERIFY(escribir(elegida, "de otro programa"));

    const Resultado<QString> ruta = ::mover_sin_reemplazar(fuente, destino->path(), QStringLiteral("Cielo"));
    QVERIFY(ruta);
    QCOMPARE(QFileInfo(*ruta).fileName(), QStringLiteral("Cielo (1).mp3"));
    QCOMPARE(leer(elegida), QByteArray("de otro programa"));
    QCOMPARE(leer(*ruta), QByteArray("nuevo"));
}

void PruebaTemporales::mover_sin_carpeta_data()
{
    mover_destino_tomado_tras_elegir_data();
}

void PruebaTemporales::mover_sin_carpeta()
{
    QFETCH(bool, entre_sistemas);
    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(entre_sistemas, origen, destino))
        QSKIP("no second file system to move across");
    const QString fuente = QDir(origen->path()).filePath(QStringLiteral("dl_1.mp3"));
    QVERIFY(escribir(fuente, "convertido"));

    const QString sin_carpeta = QDir(destino->path()).filePath(QStringLiteral("ya_no_esta"));
    QVERIFY(!::mover_sin_reemplazar(fuente, sin_carpeta, QStringLiteral("Cielo")));
    QCOMPARE(leer(fuente), QByteArray("convertido"));
    QVERIFY(!QFileInfo::exists(sin_carpeta));
}

void PruebaTemporales::mover_a_carpeta_de_solo_lectura_data()
{
    mover_destino_tomado_tras_elegir_data();
}

void PruebaTemporales::mover_a_carpeta_de_solo_lectura()
{
    QFETCH(bool, entre_sistemas);

    // Both folders must be reachable by an unprivileged user (see below).
    const QString base_destino = QDir::tempPath();
    const QString base_origen = entre_sistemas ? carpeta_en_otro_sistema_de_archivos(base_destino) : base_destino;
    if (base_origen.isEmpty())
        QSKIP("no second file system to move across");
    QTemporaryDir origen(base_origen + QStringLiteral("/descarga_origen_XXXXXX"));
    QTemporaryDir destino(base_destino + QStringLiteral("/descarga_destino_XXXXXX"));
    QVERIFY(origen.isValid() && destino.isValid());
    if (entre_sistemas_distintos(origen.path(), destino.path()) != entre_sistemas)
        QSKIP("no second file system to move across");

    const QString fuente = QDir(origen.path()).filePath(QStringLiteral("dl_1.mp3"));
    QVERIFY(escribir(fuente, "convertido"));
    const QFile::Permissions leer_todos = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions escribir_todos = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const QFile::Permissions entrar_todos = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(origen.path(), leer_todos | escribir_todos | entrar_todos));
    QVERIFY(QFile::setPermissions(fuente, leer_todos | escribir_todos));
    QVERIFY(QFile::setPermissions(destino.path(), leer_todos | entrar_todos));

    // Permissions do not bind the superuser: the move then runs on a thread
    // of its own whose file-system identity is an unprivileged user.
    bool solo_lectura = false;
    std::optional<QString> ruta;
    std::thread([&] {
        archivos_sin_privilegios_en_este_hilo();
        const QString prueba = QDir(destino.path()).filePath(QStringLiteral("prueba"));
        Resultado<ArchivoAbierto> archivo = crear_si_nuevo(prueba, 0666);
        solo_lectura = !archivo;
        if (archivo) {
            (void)archivo->cerrar();
            (void)quitar_nombre(prueba);
            return;
        }
        if (const Resultado<QString> movida = ::mover_sin_reemplazar(fuente, destino.path(), QStringLiteral("Cielo")))
            ruta = *movida;
    }).join();
    QFile::setPermissions(destino.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!solo_lectura)
        QSKIP("the folder could not be made read-only here");

    QVERIFY(!ruta);
    QCOMPARE(leer(fuente), QByteArray("convertido"));
    QVERIFY(QDir(destino.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
}

// A copy that fails half way, as on a full disk: the file-size limit makes
// the writes fail after the first 64 KiB.
void PruebaTemporales::mover_con_copia_fallida()
{
    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(true, origen, destino))
        QSKIP("no second file system to move across");
    const QString fuente = QDir(origen->path()).filePath(QStringLiteral("dl_1.mp3"));
    const QByteArray datos(1024 * 1024, 'm');
    QVERIFY(escribir(fuente, datos));

    bool movida = true;
    {
        const LimiteDeTamano limite(64 * 1024);
        if (!limite.puesto())
            QSKIP("no limit on a file's size here to make a write fail");
        movida = bool(::mover_sin_reemplazar(fuente, destino->path(), QStringLiteral("Cielo")));
    }

    QVERIFY(!movida);
    QCOMPARE(leer(fuente), datos);
    QVERIFY(QDir(destino->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
}

// The process dies half way through a copy to another disk (a crash, an
// out-of-memory kill): here the file-size limit's own signal kills it after
// the first 64 KiB. No name of the series holds a part of the song; at most
// a hidden file is left, and the source is whole.
void PruebaTemporales::mover_cortado_por_una_senal()
{
    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(true, origen, destino))
        QSKIP("no second file system to move across");
    const QString fuente = QDir(origen->path()).filePath(QStringLiteral("dl_1.mp3"));
    const QByteArray datos(1024 * 1024, 'm');
    QVERIFY(escribir(fuente, datos));

    if (!hay_senales())
        QSKIP("no signal ends a process for its file size here");
    const qint64 pid = bifurcar([&] {
        const LimiteDeTamano limite(64 * 1024, true);
        (void)::mover_sin_reemplazar(fuente, destino->path(), QStringLiteral("Cielo"));
        return 0;
    });
    QVERIFY(pid >= 0);
    const std::optional<FinDeHijo> fin = esperar_hijo(pid);
    QVERIFY(fin);
    QVERIFY2(fin->senal == Senal::limite_de_tamano, "the move to die by the size limit's signal");

    QCOMPARE(leer(fuente), datos);
    const QStringList visibles = QDir(destino->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QVERIFY2(visibles.isEmpty(), qPrintable(visibles.join(u',')));
}

void PruebaTemporales::mover_en_sistemas_limitados_data()
{
    QTest::addColumn<bool>("entre_sistemas");
    QTest::addColumn<bool>("sin_chmod");
    QTest::addColumn<bool>("sin_nombrado");
    QTest::addColumn<bool>("capas_mezcladas");

    QTest::newRow("mismo sistema") << false << false << false << false;
    // An overlay whose layers lie on different file systems (a live USB's
    // persistence): the song reports one device, its folder another, and
    // the rename works all the same.
    QTest::newRow("mismo sistema, capas mezcladas") << false << false << false << true;
    QTest::newRow("entre sistemas") << true << false << false << false;
    // A share, a phone, a FUSE mount: the mode cannot be set there.
    QTest::newRow("entre sistemas, sin chmod") << true << true << false << false;
    // Nor renamed without replacing, nor linked: named by the copy itself.
    QTest::newRow("entre sistemas, sin nombrado exclusivo") << true << false << true << false;
    QTest::newRow("entre sistemas, sin nada") << true << true << true << false;
}

// Whatever the destination's file system can do, the song is saved, its
// bytes are flushed before it bears its name and the folder once it does
// (a power cut never leaves an empty "Cielo.mp3"), and no hidden copy stays.
void PruebaTemporales::mover_en_sistemas_limitados()
{
    QFETCH(bool, entre_sistemas);
    QFETCH(bool, sin_chmod);
    QFETCH(bool, sin_nombrado);
    QFETCH(bool, capas_mezcladas);

    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(entre_sistemas, origen, destino))
        QSKIP("no second file system to move across");
    if (sin_chmod && !se_copian_permisos())
        QSKIP("a save sets no file mode here: nothing to refuse");
    if (capas_mezcladas && !se_simulan_sistemas_raros())
        QSKIP("no folder can be made to report another device here");
    const QString fuente = QDir(origen->path()).filePath(QStringLiteral("dl_1.mp3"));
    const QByteArray datos(300 * 1024, 'm');
    QVERIFY(escribir(fuente, datos));
    ocupar(destino->path(), {QStringLiteral("Cielo.mp3")});

    contar_asentados_desde_ahora();
    negar_permisos(sin_chmod);
    negar_nombrado_exclusivo(sin_nombrado);
    mezclar_dispositivos(capas_mezcladas);
    const Resultado<QString> ruta = ::mover_sin_reemplazar(fuente, destino->path(), QStringLiteral("Cielo"));
    negar_permisos(false);
    negar_nombrado_exclusivo(false);
    mezclar_dispositivos(false);

    QVERIFY2(ruta, qPrintable(ruta.motivo()));
    QCOMPARE(*ruta, QDir(destino->path()).filePath(QStringLiteral("Cielo (1).mp3")));
    QCOMPARE(leer(*ruta), datos);
    QVERIFY(!QFileInfo::exists(fuente));
    QVERIFY2(asentado(*ruta), "the song's bytes flushed");
    if (se_asientan_carpetas())
        QVERIFY2(asentado(destino->path()), "the destination folder flushed");
    QCOMPARE(QDir(destino->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                                             QDir::Name),
             (QStringList{QStringLiteral("Cielo (1).mp3"), QStringLiteral("Cielo.mp3")}));
}

void PruebaTemporales::mover_ocho_a_la_vez_data()
{
    mover_destino_tomado_tras_elegir_data();
}

void PruebaTemporales::mover_ocho_a_la_vez()
{
    QFETCH(bool, entre_sistemas);
    std::unique_ptr<QTemporaryDir> origen, destino;
    if (!preparar_carpetas(entre_sistemas, origen, destino))
        QSKIP("no second file system to move across");

    constexpr int kHilos = 8;
    QStringList fuentes;
    QSet<QByteArray> contenidos;
    for (int i = 0; i < kHilos; ++i) {
        fuentes << QDir(origen->path()).filePath(QStringLiteral("dl_1_%1.mp3").arg(i));
        const QByteArray datos = QByteArray(300 * 1024, char('a' + i)) + QByteArray::number(i);
        QVERIFY(escribir(fuentes.last(), datos));
        contenidos << datos;
    }

    std::atomic<bool> salida{false};
    std::vector<std::optional<QString>> rutas(kHilos);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kHilos; ++i) {
        hilos.emplace_back([&, i] {
            while (!salida.load())
                std::this_thread::yield();
            if (const Resultado<QString> movida = ::mover_sin_reemplazar(fuentes.at(i), destino->path(), QStringLiteral("Cielo")))
                rutas[size_t(i)] = *movida;
        });
    }
    salida = true;
    for (std::thread &h : hilos)
        h.join();

    QSet<QString> nombres;
    QSet<QByteArray> guardados;
    for (const std::optional<QString> &r : rutas) {
        QVERIFY(r);
        nombres << QFileInfo(*r).fileName();
        guardados << leer(*r);
    }
    QSet<QString> esperados{QStringLiteral("Cielo.mp3")};
    for (int n = 1; n < kHilos; ++n)
        esperados << QStringLiteral("Cielo (%1).mp3").arg(n);
    QCOMPARE(nombres, esperados);
    QCOMPARE(guardados, contenidos);
    QCOMPARE(QDir(destino->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             kHilos);
    for (const QString &f : fuentes)
        QVERIFY(!QFileInfo::exists(f));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--otro-proceso"))
        return otro_proceso(app.arguments().mid(2));
    PruebaTemporales prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}
#include "test_temporales.moc"
