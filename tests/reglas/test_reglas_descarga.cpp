// The download rules: the file name made from a title, the series of names a
// saved file may take, and why a move failed. (The temporary names and the
// move into place are the engine's: tests/motor/test_temporales.cpp.)

#include "reglas/reglas_descarga.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtTest>

#include <cerrno>

namespace {

// Whether Windows would open the file `nombre` as a device, as its own
// documentation lists them: the name before any extension, blanks after it
// not counting.
bool abre_un_dispositivo(const QString &nombre)
{
    // Anchored at both ends, so after the device word only blanks may come, then the end or a dot
    // with anything behind it. "Con .mp3" matches and "Con_.mp3" does not, which is why one
    // underscore is enough. "COM10" fails too, because its second digit is neither a blank nor a
    // dot. The object is static, so the pattern is built on the first call only.
    static const QRegularExpression dispositivo(
            QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9¹²³]|LPT[1-9¹²³]) *(\\..*)?$"),
            QRegularExpression::CaseInsensitiveOption);
    return dispositivo.match(nombre).hasMatch();
}

// Decodes the bytes again and refuses them on a decoding error. A replacement character in the
// text counts as a failure as well, so a name where a broken character was swapped for U+FFFD does
// not pass as whole.
bool utf8_valido(const QByteArray &bytes)
{
    QStringDecoder decodificador(QStringDecoder::Utf8);
    const QString texto = decodificador(bytes);
    return !decodificador.hasError() && !texto.contains(QChar::ReplacementCharacter);
}

} // namespace

// Lets the enum be a column of a data table and be taken out again by QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(TipoFallo)

class PruebaReglasDescarga : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row that the slot of the same name ending in _data has
    // filled in. The columns are matched by name and type, so a renamed column must change in
    // both.
    void nombre_archivo_data();
    void nombre_archivo();
    void nombre_candidato_data();
    void nombre_candidato();
    void motivo_de_movimiento_data();
    void motivo_de_movimiento();
};

// --- the file name ---------------------------------------------------------

void PruebaReglasDescarga::nombre_archivo_data()
{
    // A missing title and an empty one are different inputs, and a QString column alone would not
    // keep them apart. This flag decides whether the rule gets an optional with or without a
    // value.
    QTest::addColumn<bool>("hay_titulo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("esperado");

    // Symbols are dropped, not replaced: "Grupo/Sur" closes up, and " - " leaves its two blanks
    // side by side, since inner blanks are not merged.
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
    // The heart carries a variation selector and the family is held together by zero-width
    // joiners. These invisible characters must go as well, or the name would look empty without
    // being empty and would miss the fallback.
    QTest::newRow("solo emoji") << true << QStringLiteral("🔥🎵✨ ❤️ 👨‍👩‍👧")
                                << QStringLiteral("Video");
    QTest::newRow("sin titulo") << false << QString() << QStringLiteral("Video");
    QTest::newRow("titulo vacio") << true << QString() << QStringLiteral("Video");
    // Leading dots and blanks go until nothing is left, and only then is the fallback chosen.
    // Testing for an empty name before the stripping would miss this title.
    QTest::newRow("solo puntos") << true << QStringLiteral(". . .") << QStringLiteral("Video");
    QTest::newRow("puntos al inicio") << true << QStringLiteral("...Ready For It?")
                                      << QStringLiteral("Ready For It");
    // At the start, dots and blanks are taken off in any mixture. At the end only the blank goes,
    // so the last dot stays.
    QTest::newRow("puntos y blancos al inicio") << true << QStringLiteral(" . .Oculta. ")
                                                << QStringLiteral("Oculta.");
    QTest::newRow("blancos en los extremos") << true << QStringLiteral("   A   B   ")
                                             << QStringLiteral("A   B");
    // The literal is split after \x01 because a hexadecimal escape takes every hex digit that
    // follows, and the C of "Cuatro" is one. Tab, line feed and no-break space are removed without
    // leaving a blank.
    QTest::newRow("tabuladores y control")
            << true << QStringLiteral("Uno\tDos\nTres\x01" "Cuatro\u200BCinco\u00A0Seis\x7F")
            << QStringLiteral("UnoDosTresCuatroCincoSeis");
    // These characters take two UTF-16 units each. Letters and digits among them stay and the
    // emoji goes, so the rule has to judge whole code points: a lone half is neither letter nor
    // number.
    QTest::newRow("fuera del plano basico") << true << QStringLiteral("𝒜lfa 𐐷😀𝟙")
                                            << QStringLiteral("𝒜lfa 𐐷𝟙");
    QTest::newRow("numerales") << true << QStringLiteral("Ⅻ ① ٣ 五 ¾")
                               << QStringLiteral("Ⅻ ① ٣ 五 ¾");
    QTest::newRow("otros alfabetos") << true << QStringLiteral("Ωμέγα «Привет» 東京")
                                     << QStringLiteral("Ωμέγα Привет 東京");
    // Each surrogate here lacks its partner, as the high one is followed by "B" and the low one
    // ends the text. They are added as QChar because they are no characters a literal could spell.
    QTest::newRow("sustituto suelto")
            << true << QString(QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B") + QChar(0xDC00))
            << QStringLiteral("AB");

    // A device's name would be no file on Windows: "Con" is a word, and a
    // song. The same name on every system, since songs move between them.
    QTest::newRow("dispositivo Con") << true << QStringLiteral("Con") << QStringLiteral("Con_");
    QTest::newRow("dispositivo nul") << true << QStringLiteral("nul") << QStringLiteral("nul_");
    QTest::newRow("dispositivo LPT1") << true << QStringLiteral("LPT1") << QStringLiteral("LPT1_");
    // The blanks come off before the device check, so padding does not hide the word.
    QTest::newRow("dispositivo entre blancos") << true << QStringLiteral("  Prn  ") << QStringLiteral("Prn_");
    // The underscore goes straight after the device word, not at the end: "Con._" would still be
    // "Con" before its extension.
    QTest::newRow("dispositivo con punto") << true << QStringLiteral("Con.") << QStringLiteral("Con_.");
    QTest::newRow("dispositivo AUX") << true << QStringLiteral("AUX") << QStringLiteral("AUX_");
    QTest::newRow("dispositivo COM1") << true << QStringLiteral("COM1") << QStringLiteral("COM1_");
    QTest::newRow("dispositivo con superindice") << true << QStringLiteral("com³") << QStringLiteral("com³_");
    QTest::newRow("dispositivo y extension") << true << QStringLiteral("Con . Calma")
                                             << QStringLiteral("Con_ . Calma");
    // The check sees the cleaned name. The title as typed is no device, but it becomes one once
    // its marks are gone.
    QTest::newRow("dispositivo tras simbolos") << true << QStringLiteral("¡NUL!") << QStringLiteral("NUL_");
    QTest::newRow("no es dispositivo: Con Calma") << true << QStringLiteral("Con Calma")
                                                  << QStringLiteral("Con Calma");
    QTest::newRow("no es dispositivo: COM10") << true << QStringLiteral("COM10") << QStringLiteral("COM10");
    QTest::newRow("no es dispositivo: LPT0") << true << QStringLiteral("LPT0") << QStringLiteral("LPT0");
    QTest::newRow("no es dispositivo: Consola") << true << QStringLiteral("Consola")
                                                << QStringLiteral("Consola");
}

void PruebaReglasDescarga::nombre_archivo()
{
    QFETCH(bool, hay_titulo);
    QFETCH(QString, titulo);
    QFETCH(QString, esperado);

    // With the flag down the row's title is not used at all, and the rule gets an empty optional.
    const std::optional<QString> tit = hay_titulo ? std::optional<QString>(titulo) : std::nullopt;
    // The leading :: is needed: inside this slot the bare name means the slot itself, which hides
    // the free function.
    const QString nom = ::nombre_archivo(tit);
    QCOMPARE(nom, esperado);

    // Whatever the title, the name is one visible file in the chosen folder.
    QVERIFY(!nom.startsWith(u'.'));
    QVERIFY(!nom.startsWith(u' ') && !nom.endsWith(u' '));
    QVERIFY(!nom.contains(u'/') && !nom.contains(QChar(0)));
    QVERIFY(utf8_valido(nom.toUtf8()));
    // Nor a device's, under any name of its series.
    for (int n : {0, 1})
        QVERIFY2(!abre_un_dispositivo(::nombre_candidato(nom, n)), qPrintable(::nombre_candidato(nom, n)));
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
    // The "ascii justo" row puts the limit at 255 bytes, of which ".mp3" takes 4. That leaves 251,
    // so 83 characters of 3 bytes (249) fit and 84 (252) do not.
    QTest::newRow("cjk sin contador") << cjk << 0 << QString(83, QChar(0x6771)) + QStringLiteral(".mp3");
    // The counter is paid for by the stem. " (1).mp3" takes 8 bytes and leaves 247, which holds 82
    // whole characters (246).
    QTest::newRow("cjk con contador") << cjk << 1
                                      << QString(82, QChar(0x6771)) + QStringLiteral(" (1).mp3");
    // One more digit leaves 246 bytes, exactly 82 characters, so the stem is no shorter than with
    // one digit.
    QTest::newRow("cjk contador largo") << cjk << 10
                                        << QString(82, QChar(0x6771)) + QStringLiteral(" (10).mp3");

    // Characters of 4 bytes (two UTF-16 units) are never split.
    QString emoji;
    for (int i = 0; i < 70; ++i)
        emoji += QStringLiteral("😀");
    // 251 bytes hold 62 characters of 4 bytes, with 3 bytes unused. left() counts UTF-16 units,
    // hence the factor of 2.
    QTest::newRow("fuera del plano basico") << emoji << 0 << emoji.left(2 * 62) + QStringLiteral(".mp3");
    QTest::newRow("fuera del plano basico con contador")
            << emoji << 3 << emoji.left(2 * 61) + QStringLiteral(" (3).mp3");

    QTest::newRow("ascii justo") << QString(251, u'a') << 0 << QString(251, u'a') + QStringLiteral(".mp3");
    QTest::newRow("ascii largo") << QString(300, u'a') << 2
                                 << QString(247, u'a') + QStringLiteral(" (2).mp3");
    // The cut at 251 bytes falls just after the blank. That blank is trimmed, so the name ends one
    // byte under the limit.
    QTest::newRow("corte en un blanco") << QString(250, u'a') + QStringLiteral(" bbbbbbbbbb") << 0
                                        << QString(250, u'a') + QStringLiteral(".mp3");

    // A device's name, in the stem as given or left by the cut.
    QTest::newRow("dispositivo") << QStringLiteral("Con") << 0 << QStringLiteral("Con_.mp3");
    QTest::newRow("dispositivo con contador") << QStringLiteral("Con") << 1 << QStringLiteral("Con_ (1).mp3");
    // The title is no device as given, because of the "x" at its end. The cut loses the "x", the
    // trimming loses the blanks, and "LPT1" is left, so the device check must come after both.
    QTest::newRow("dispositivo tras el corte") << QStringLiteral("LPT1") + QString(300, u' ') + u'x' << 0
                                               << QStringLiteral("LPT1_.mp3");
    // The added underscore counts towards the limit too: "aux_." is 5 bytes, 246 letters follow
    // and ".mp3" makes 255. Adding it after the cut without cutting again would give 256.
    QTest::newRow("dispositivo con extension larga") << QStringLiteral("aux.") + QString(300, u'a') << 0
                                                     << QStringLiteral("aux_.") + QString(246, u'a')
                                                                + QStringLiteral(".mp3");
}

void PruebaReglasDescarga::nombre_candidato()
{
    QFETCH(QString, nom);
    QFETCH(int, n);
    QFETCH(QString, esperado);

    const QString nombre = ::nombre_candidato(nom, n);
    QCOMPARE(nombre, esperado);
    const QByteArray bytes = nombre.toUtf8();
    // The limit is on UTF-8 bytes, not on characters, so the size is taken from the encoded name
    // and printed if the check fails.
    QVERIFY2(bytes.size() <= kLargoMaximoNombre, qPrintable(QString::number(bytes.size())));
    QVERIFY(utf8_valido(bytes));
    QVERIFY2(!abre_un_dispositivo(nombre), qPrintable(nombre));
}

// --- why a move failed -----------------------------------------------------

void PruebaReglasDescarga::motivo_de_movimiento_data()
{
    QTest::addColumn<TipoFallo>("tipo");
    QTest::addColumn<QString>("sistema"); // the system's own words
    QTest::addColumn<QString>("frase");   // the sentence, %1 the folder

    // The kind of failure picks the sentence. The system's words are only quoted after it, so they
    // may be in any language.
    QTest::newRow("sin carpeta") << TipoFallo::no_existe << QStringLiteral("No such file or directory")
                                 << QStringLiteral("La carpeta de destino no existe: %1.");
    QTest::newRow("sin permiso") << TipoFallo::sin_permiso << QStringLiteral("Acceso denegado.")
                                 << QStringLiteral("No hay permiso para escribir en %1.");
    QTest::newRow("disco lleno") << TipoFallo::sin_espacio << QStringLiteral("No space left on device")
                                 << QStringLiteral("El disco de %1 está lleno.");
    QTest::newRow("ruta larga") << TipoFallo::nombre_no_admitido << QStringLiteral("File name too long")
                                << QStringLiteral("El sistema de archivos de %1 no admite el nombre o la ruta del MP3.");
    // A failure with no kind of its own for the move gets the same sentence as a name that is not
    // admitted.
    QTest::newRow("nombre no valido") << TipoFallo::no_aplica << QStringLiteral("The filename, directory name, or volume label syntax is incorrect.")
                                      << QStringLiteral("El sistema de archivos de %1 no admite el nombre o la ruta del MP3.");
    // Whatever else the system says, and in whatever language: a sentence
    // in Spanish, its words after it.
    QTest::newRow("entrada y salida") << TipoFallo::otro << QStringLiteral("Input/output error")
                                      << QStringLiteral("No se pudo guardar el MP3 en %1.");
    QTest::newRow("otro disco") << TipoFallo::otro_disco << QStringLiteral("Invalid cross-device link")
                                << QStringLiteral("No se pudo guardar el MP3 en %1.");
    // With no words from the system there is no second line, not even its heading.
    QTest::newRow("sin palabras") << TipoFallo::otro << QString() << QStringLiteral("No se pudo guardar el MP3 en %1.");
}

void PruebaReglasDescarga::motivo_de_movimiento()
{
    QFETCH(TipoFallo, tipo);
    QFETCH(QString, sistema);
    QFETCH(QString, frase);

    // The folder as the system writes paths, wherever it came from.
    const QString folder = QStringLiteral("%1/Música/Ñandú Azul").arg(QDir::homePath());
    // The folder is filled in before the system's words are joined on, so a "%1" inside those
    // words would stay as it is. On Windows the native form has backslashes, while the folder is
    // handed over with forward slashes.
    const QString esperado = frase.arg(QDir::toNativeSeparators(folder))
            + (sistema.isEmpty() ? QString() : QStringLiteral("\nEl sistema dice: ") + sistema);
    // The line end added here stands for the one system messages may carry, and the rule has to
    // strip it. In the row without words the message is nothing but that line end and must count
    // as empty.
    QCOMPARE(::motivo_de_movimiento(Fallo(sistema + QStringLiteral("\r\n"), tipo, 0), folder), esperado);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(PruebaReglasDescarga)
#include "test_reglas_descarga.moc"
