// The download rules: the file name made from a title and the series of
// names a saved file may take. (The temporary names and the move into place
// are the engine's: tests/motor/test_temporales.cpp.)

#include "reglas/reglas_descarga.h"

#include <QStringDecoder>
#include <QtTest>

namespace {

bool utf8_valido(const QByteArray &bytes)
{
    QStringDecoder decodificador(QStringDecoder::Utf8);
    const QString texto = decodificador(bytes);
    return !decodificador.hasError() && !texto.contains(QChar::ReplacementCharacter);
}

} // namespace

class PruebaReglasDescarga : public QObject
{
    Q_OBJECT

private slots:
    void nombre_archivo_data();
    void nombre_archivo();
    void nombre_candidato_data();
    void nombre_candidato();
};

// --- the file name ---------------------------------------------------------

void PruebaReglasDescarga::nombre_archivo_data()
{
    QTest::addColumn<bool>("hay_titulo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("barra y guion") << true
                                   << QStringLiteral("Grupo/Sur - Noche En Vela (Official 4K Video)")
                                   << QStringLiteral("GrupoSur  Noche En Vela Official 4K Video");
    QTest::newRow("acentos") << true << QStringLiteral("Canción de Amor")
                             << QStringLiteral("Canción de Amor");
    QTest::newRow("raya y fraccion") << true << QStringLiteral("Niña – Luz ½")
                                     << QStringLiteral("Niña  Luz ½");
    QTest::newRow("punto y guion bajo") << true << QStringLiteral("Sr. Nadie_2")
                                        << QStringLiteral("Sr. Nadie_2");
    QTest::newRow("solo simbolos") << true << QStringLiteral("!?#$%&*()[]{}<>/\\|~^@\"'")
                                   << QStringLiteral("Video");
    QTest::newRow("solo emoji") << true << QStringLiteral("🔥🎵✨ ❤️ 👨‍👩‍👧")
                                << QStringLiteral("Video");
    QTest::newRow("sin titulo") << false << QString() << QStringLiteral("Video");
    QTest::newRow("titulo vacio") << true << QString() << QStringLiteral("Video");
    QTest::newRow("solo puntos") << true << QStringLiteral(". . .") << QStringLiteral("Video");
    QTest::newRow("puntos al inicio") << true << QStringLiteral("...Ready For It?")
                                      << QStringLiteral("Ready For It");
    QTest::newRow("puntos y blancos al inicio") << true << QStringLiteral(" . .Oculta. ")
                                                << QStringLiteral("Oculta.");
    QTest::newRow("blancos en los extremos") << true << QStringLiteral("   A   B   ")
                                             << QStringLiteral("A   B");
    QTest::newRow("tabuladores y control")
            << true << QStringLiteral("Uno\tDos\nTres\x01" "Cuatro\u200BCinco\u00A0Seis\x7F")
            << QStringLiteral("UnoDosTresCuatroCincoSeis");
    QTest::newRow("fuera del plano basico") << true << QStringLiteral("𝒜lfa 𐐷😀𝟙")
                                            << QStringLiteral("𝒜lfa 𐐷𝟙");
    QTest::newRow("numerales") << true << QStringLiteral("Ⅻ ① ٣ 五 ¾")
                               << QStringLiteral("Ⅻ ① ٣ 五 ¾");
    QTest::newRow("otros alfabetos") << true << QStringLiteral("Ωμέγα «Привет» 東京")
                                     << QStringLiteral("Ωμέγα Привет 東京");
    QTest::newRow("sustituto suelto")
            << true << QString(QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B") + QChar(0xDC00))
            << QStringLiteral("AB");
}

void PruebaReglasDescarga::nombre_archivo()
{
    QFETCH(bool, hay_titulo);
    QFETCH(QString, titulo);
    QFETCH(QString, esperado);

    const std::optional<QString> tit = hay_titulo ? std::optional<QString>(titulo) : std::nullopt;
    const QString nom = ::nombre_archivo(tit);
    QCOMPARE(nom, esperado);

    // Whatever the title, the name is one visible file in the chosen folder.
    QVERIFY(!nom.startsWith(u'.'));
    QVERIFY(!nom.startsWith(u' ') && !nom.endsWith(u' '));
    QVERIFY(!nom.contains(u'/') && !nom.contains(QChar(0)));
    QVERIFY(utf8_valido(nom.toUtf8()));
}

void PruebaReglasDescarga::nombre_candidato_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("primero") << QStringLiteral("Cielo") << 0 << QStringLiteral("Cielo.mp3");
    QTest::newRow("con contador") << QStringLiteral("Cielo") << 1 << QStringLiteral("Cielo (1).mp3");
    QTest::newRow("contador de dos cifras") << QStringLiteral("Cielo") << 12
                                            << QStringLiteral("Cielo (12).mp3");

    // 100 CJK characters are 300 bytes: cut to whole characters of 3 bytes.
    const QString cjk = QString(100, QChar(0x6771)); // 東
    QTest::newRow("cjk sin contador") << cjk << 0 << QString(83, QChar(0x6771)) + QStringLiteral(".mp3");
    QTest::newRow("cjk con contador") << cjk << 1
                                      << QString(82, QChar(0x6771)) + QStringLiteral(" (1).mp3");
    QTest::newRow("cjk contador largo") << cjk << 10
                                        << QString(82, QChar(0x6771)) + QStringLiteral(" (10).mp3");

    // Characters of 4 bytes (two UTF-16 units) are never split.
    QString emoji;
    for (int i = 0; i < 70; ++i)
        emoji += QStringLiteral("😀");
    QTest::newRow("fuera del plano basico") << emoji << 0 << emoji.left(2 * 62) + QStringLiteral(".mp3");
    QTest::newRow("fuera del plano basico con contador")
            << emoji << 3 << emoji.left(2 * 61) + QStringLiteral(" (3).mp3");

    QTest::newRow("ascii justo") << QString(251, u'a') << 0 << QString(251, u'a') + QStringLiteral(".mp3");
    QTest::newRow("ascii largo") << QString(300, u'a') << 2
                                 << QString(247, u'a') + QStringLiteral(" (2).mp3");
    QTest::newRow("corte en un blanco") << QString(250, u'a') + QStringLiteral(" bbbbbbbbbb") << 0
                                        << QString(250, u'a') + QStringLiteral(".mp3");
}

void PruebaReglasDescarga::nombre_candidato()
{
    QFETCH(QString, nom);
    QFETCH(int, n);
    QFETCH(QString, esperado);

    const QString nombre = ::nombre_candidato(nom, n);
    QCOMPARE(nombre, esperado);
    const QByteArray bytes = nombre.toUtf8();
    QVERIFY2(bytes.size() <= kLargoMaximoNombre, qPrintable(QString::number(bytes.size())));
    QVERIFY(utf8_valido(bytes));
}

QTEST_GUILESS_MAIN(PruebaReglasDescarga)
#include "test_reglas_descarga.moc"
