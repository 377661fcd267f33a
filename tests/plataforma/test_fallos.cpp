// The kind of failure the system's calls give, which is what their callers
// tell apart on every system: from the C library's error numbers, and from
// real calls that fail as a save and an update meet them (a name taken, a
// file missing, a lock another holds), through each system's own codes.

#include "plataforma/archivos.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

Q_DECLARE_METATYPE(TipoFallo)

class PruebaFallos : public QObject
{
    Q_OBJECT

private slots:
    void del_numero_de_error_data();
    void del_numero_de_error();
    void de_llamadas_que_fallan();
};

void PruebaFallos::del_numero_de_error_data()
{
    QTest::addColumn<int>("codigo");
    QTest::addColumn<TipoFallo>("tipo");

    QTest::newRow("EEXIST") << EEXIST << TipoFallo::existe;
    QTest::newRow("ENOENT") << ENOENT << TipoFallo::no_existe;
    QTest::newRow("ENOTDIR") << ENOTDIR << TipoFallo::no_existe;
    QTest::newRow("EACCES") << EACCES << TipoFallo::sin_permiso;
    QTest::newRow("EPERM") << EPERM << TipoFallo::sin_permiso;
    QTest::newRow("EROFS") << EROFS << TipoFallo::sin_permiso;
    QTest::newRow("ENOSPC") << ENOSPC << TipoFallo::sin_espacio;
    QTest::newRow("EXDEV") << EXDEV << TipoFallo::otro_disco;
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << TipoFallo::no_admitido;
    QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << TipoFallo::ocupado;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << TipoFallo::nombre_no_admitido;
    QTest::newRow("EINVAL") << EINVAL << TipoFallo::no_aplica;
    QTest::newRow("EIO") << EIO << TipoFallo::otro;
}

void PruebaFallos::del_numero_de_error()
{
    QFETCH(int, codigo);
    QFETCH(TipoFallo, tipo);

    const Fallo f = fallo_del_sistema(codigo);
    QCOMPARE(f.tipo, tipo);
    // The system's own code and words stay, for whoever wants the details.
    QCOMPARE(f.codigo, codigo);
    QVERIFY2(!f.motivo.isEmpty(), "the system said nothing of it");
}

void PruebaFallos::de_llamadas_que_fallan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cancion = dir.filePath(QStringLiteral("Canción.mp3"));
    QFile archivo(cancion);
    QVERIFY(archivo.open(QIODevice::WriteOnly));
    archivo.close();

    // The name taken: a new file, and a rename that never replaces.
    const Resultado<ArchivoAbierto> otra = crear_si_nuevo(cancion);
    QVERIFY(!otra);
    QCOMPARE(otra.fallo().tipo, TipoFallo::existe);
    const QString segunda = dir.filePath(QStringLiteral("otra.mp3"));
    QVERIFY(crear_si_nuevo(segunda));
    const Resultado<> movida = mover_sin_reemplazar_nombre(segunda, cancion);
    QVERIFY(!movida);
    QCOMPARE(movida.fallo().tipo, TipoFallo::existe);

    // Nothing bears the name, or its folder is missing.
    const Resultado<ArchivoAbierto> falta = abrir_existente(dir.filePath(QStringLiteral("falta.mp3")), Apertura::leer);
    QVERIFY(!falta);
    QCOMPARE(falta.fallo().tipo, TipoFallo::no_existe);
    const Resultado<ArchivoAbierto> sin_carpeta = crear_si_nuevo(dir.filePath(QStringLiteral("no/hay/carpeta.mp3")));
    QVERIFY(!sin_carpeta);
    QCOMPARE(sin_carpeta.fallo().tipo, TipoFallo::no_existe);

    // A lock another holder has, taken without waiting.
    const QString cerrojo = dir.filePath(QStringLiteral("actualizacion.lock"));
    Resultado<CerrojoArchivo> primero = CerrojoArchivo::tomar(cerrojo);
    QVERIFY2(primero, qPrintable(primero.motivo()));
    const Resultado<CerrojoArchivo> segundo = CerrojoArchivo::tomar(cerrojo);
    QVERIFY(!segundo);
    QCOMPARE(segundo.fallo().tipo, TipoFallo::ocupado);
}

QTEST_GUILESS_MAIN(PruebaFallos)
#include "test_fallos.moc"
