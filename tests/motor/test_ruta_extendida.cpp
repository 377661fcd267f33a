// Paths of any length on Windows: the extended-length form the seam's
// Windows body gives every path (a pure function, checked here on every
// system, since Wine has no 260-character limit to show it), and a save's
// move into a folder deeper than that limit, through the seam's calls.

#include "motor/movimiento.h"
#include "plataforma/archivos.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// `n` characters of folder names of 39 letters each ("aaa…\\bbb…\\…"), cut
// to `n`.
QString carpetas(qsizetype n, QChar separador = u'\\')
{
    QString r;
    for (int i = 0; r.size() < n; ++i)
        r += (r.isEmpty() ? QString() : QString(separador)) + QString(39, QChar(u'a' + i % 26));
    return r.left(n);
}

} // namespace

class PruebaRutaExtendida : public QObject
{
    Q_OBJECT

private slots:
    void forma_data();
    void forma();
    void mover_a_una_carpeta_profunda();
};

void PruebaRutaExtendida::forma_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("actual"); // the working folder
    QTest::addColumn<QString>("esperada");

    const QString actual = QStringLiteral("C:/Users/Ελένη/AppData/Local/vurez-ozeze-rud");
    const QString actual_nativa = QStringLiteral("C:\\Users\\Ελένη\\AppData\\Local\\vurez-ozeze-rud");
    const QString largas = carpetas(260);

    // Short: as it was, with Windows' separators; relative stays relative.
    QTest::newRow("corta") << QStringLiteral("C:/Users/Ελένη/Downloads/Con_.mp3") << actual
                           << QStringLiteral("C:\\Users\\Ελένη\\Downloads\\Con_.mp3");
    QTest::newRow("corta relativa") << QStringLiteral("dl_1766000000.mp3") << actual
                                    << QStringLiteral("dl_1766000000.mp3");
    QTest::newRow("corta con puntos") << QStringLiteral("C:/a/./b/../c.mp3") << actual
                                      << QStringLiteral("C:\\a\\.\\b\\..\\c.mp3");
    QTest::newRow("dispositivo") << QStringLiteral("\\\\.\\NUL") << actual << QStringLiteral("\\\\.\\NUL");

    // Long: absolute, clean, in the extended form.
    QTest::newRow("larga") << QStringLiteral("C:/Música/") + largas + QStringLiteral("/Cielo.mp3") << actual
                           << QStringLiteral("\\\\?\\C:\\Música\\") + largas + QStringLiteral("\\Cielo.mp3");
    QTest::newRow("larga con barras invertidas")
            << QStringLiteral("c:\\Música\\") + largas << actual << QStringLiteral("\\\\?\\c:\\Música\\") + largas;
    QTest::newRow("larga con . .. y barras dobles")
            << QStringLiteral("C:/Música//./Álbum/../") + largas + QStringLiteral("/./Cielo.mp3") << actual
            << QStringLiteral("\\\\?\\C:\\Música\\") + largas + QStringLiteral("\\Cielo.mp3");
    QTest::newRow("larga, .. no pasa de la raíz")
            << QStringLiteral("C:/../../") + largas << actual << QStringLiteral("\\\\?\\C:\\") + largas;
    QTest::newRow("larga relativa") << largas + QStringLiteral("/dl_1.mp3") << actual
                                    << QStringLiteral("\\\\?\\") + actual_nativa + u'\\' + largas
                                               + QStringLiteral("\\dl_1.mp3");
    // Short itself, long in a deep working folder.
    QTest::newRow("relativa en carpeta profunda")
            << QStringLiteral("dl_1.mp3") << QStringLiteral("D:/") + carpetas(250, u'/')
            << QStringLiteral("\\\\?\\D:\\") + carpetas(250) + QStringLiteral("\\dl_1.mp3");
    QTest::newRow("desde la raíz de la unidad actual")
            << QStringLiteral("/") + largas << actual << QStringLiteral("\\\\?\\C:\\") + largas;
    QTest::newRow("de la unidad actual sin raíz") << QStringLiteral("c:") + largas << actual
                                                  << QStringLiteral("\\\\?\\C:\\Users\\Ελένη\\AppData\\Local\\"
                                                                    "vurez-ozeze-rud\\")
                                                             + largas;
    QTest::newRow("de otra unidad sin raíz") << QStringLiteral("E:") + largas << actual
                                             << QStringLiteral("\\\\?\\E:\\") + largas;
    QTest::newRow("compartida") << QStringLiteral("//servidor/música/") + largas << actual
                                << QStringLiteral("\\\\?\\UNC\\servidor\\música\\") + largas;
    QTest::newRow("compartida, carpeta actual")
            << largas << QStringLiteral("\\\\servidor\\música")
            << QStringLiteral("\\\\?\\UNC\\servidor\\música\\") + largas;
    QTest::newRow("ya extendida") << QStringLiteral("\\\\?\\C:\\Música/") + largas << actual
                                  << QStringLiteral("\\\\?\\C:\\Música\\") + largas;
    QTest::newRow("ya extendida y corta") << QStringLiteral("//?/C:/x.mp3") << actual
                                          << QStringLiteral("\\\\?\\C:\\x.mp3");

    // Where the limit lies: a folder path of 247 characters is taken plain,
    // one of 248 is not (CreateDirectoryW's limit, MAX_PATH less 12).
    QTest::newRow("247") << QStringLiteral("C:\\") + carpetas(244) << actual << QStringLiteral("C:\\") + carpetas(244);
    QTest::newRow("248") << QStringLiteral("C:\\") + carpetas(245) << actual
                         << QStringLiteral("\\\\?\\C:\\") + carpetas(245);
    // Counted in UTF-16 units, as Windows counts: the drive's root and 245
    // Greek letters, 248.
    QTest::newRow("griego") << QStringLiteral("C:\\") + QString(245, QChar(0x3b5)) << actual
                            << QStringLiteral("\\\\?\\C:\\") + QString(245, QChar(0x3b5));
}

void PruebaRutaExtendida::forma()
{
    QFETCH(QString, ruta);
    QFETCH(QString, actual);
    QFETCH(QString, esperada);

    const QString forma = ruta_extendida_windows(ruta, actual);
    QCOMPARE(forma, esperada);
    // The same again: a path already in the form is left alone.
    QCOMPARE(ruta_extendida_windows(forma, actual), forma);
}

void PruebaRutaExtendida::mover_a_una_carpeta_profunda()
{
    // A song saved into a folder whose path is longer than MAX_PATH, as a
    // user's synced library makes them: the move names the free name of the
    // series, and the calls below it see the file there.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString profunda = dir.filePath(QStringLiteral("Música de Ελένη/") + carpetas(300, u'/'));
    QVERIFY(QDir().mkpath(profunda));
    QVERIFY(QDir::toNativeSeparators(profunda).size() > 300);
    const QString origen = dir.filePath(QStringLiteral("dl_1.mp3"));
    {
        QFile f(origen);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("mp3 de prueba\n") > 0);
    }
    const QString ocupado = QDir(profunda).filePath(QStringLiteral("Con_.mp3"));
    const Resultado<ArchivoAbierto> creado = crear_si_nuevo(ocupado);
    QVERIFY2(creado, qPrintable(creado.motivo()));
    QVERIFY(existe_nombre(ocupado));

    const Resultado<QString> movido = mover_sin_reemplazar(origen, profunda, QStringLiteral("Con_"));
    QVERIFY2(movido, qPrintable(movido.motivo()));
    QCOMPARE(*movido, QDir(profunda).filePath(QStringLiteral("Con_ (1).mp3")));
    QVERIFY(!existe_nombre(origen));
    const Resultado<DatosArchivo> datos = datos_de_nombre(*movido, Enlace::no_seguir);
    QVERIFY2(datos, qPrintable(datos.motivo()));
    QCOMPARE(datos->largo, qint64(14));
    const Resultado<QByteArray> leido = leer_archivo_regular(*movido, 100);
    QVERIFY2(leido, qPrintable(leido.motivo()));
    QCOMPARE(*leido, QByteArray("mp3 de prueba\n"));
    QVERIFY(quitar_nombre(*movido));
    QVERIFY(!existe_nombre(*movido));
}

QTEST_GUILESS_MAIN(PruebaRutaExtendida)
#include "test_ruta_extendida.moc"
