// Why the engine failed, in words a person reads: the cause each error line
// of yt-dlp names, from lines the real program writes (the releases of 2023
// and of today), and the shortened line that follows the sentence.

#include "reglas/reglas_fallo.h"

#include <QtTest>

// Registers CausaFallo with Qt's metatype system, so that the data tables can hold it in a typed
// column and QFETCH can read it back.
Q_DECLARE_METATYPE(CausaFallo)

class PruebaReglasFallo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus "_data": the table is filled first,
    // then the test runs once for each row. Renaming one of the pair without the other breaks that
    // link.
    void causa_data();
    void causa();
    void detalle_data();
    void detalle();
    void motivo_sin_linea();
};

void PruebaReglasFallo::causa_data()
{
    // The column names and types must match the QFETCH calls in causa(), which look the values up
    // by these strings at run time; the compiler does not check them.
    QTest::addColumn<QString>("linea");
    QTest::addColumn<CausaFallo>("causa");

    // The lines are decoded as UTF-8 because some hold characters outside ASCII, such as the curly
    // apostrophe in "you’re not a bot". Read as Latin-1, that one would become three wrong
    // characters.
    const auto fila = [](const char *nombre, const char *linea, CausaFallo causa) {
        QTest::newRow(nombre) << QString::fromUtf8(linea) << causa;
    };
    using C = CausaFallo;

    fila("sin red, búsqueda de hoy",
         "ERROR: query \"Banda Azul\" page 1: Unable to download API page: [Errno -2] Name or service not "
         "known (caused by TransportError('[Errno -2] Name or service not known'))",
         C::conexion);
    fila("sin nombres, 2023",
         "ERROR: [youtube] cielo01: Unable to download webpage: <urlopen error [Errno -3] Temporary "
         "failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary failure in name "
         "resolution')))",
         C::conexion);
    fila("red inalcanzable",
         "ERROR: [youtube] cielo01: Unable to download API page: [Errno 101] Network is unreachable "
         "(caused by TransportError('[Errno 101] Network is unreachable'))",
         C::conexion);
    // Shares its opening, "unable to download video data:", with the 403 row below, which expects
    // rechazo. Only the tail tells a dead connection from a server that answered and refused.
    fila("conexión rechazada al bajar",
         "ERROR: unable to download video data: <urlopen error [Errno 111] Connection refused>",
         C::conexion);
    fila("tiempo agotado",
         "ERROR: [youtube] cielo01: Unable to download API page: The read operation timed out (caused by "
         "TransportError('The read operation timed out'))",
         C::conexion);

    fila("403 al bajar", "ERROR: unable to download video data: HTTP Error 403: Forbidden", C::rechazo);
    fila("429",
         "ERROR: [youtube] cielo01: Unable to download API page: HTTP Error 429: Too Many Requests (caused "
         "by <HTTPError 429: Too Many Requests>)",
         C::rechazo);
    // Holds "Video unavailable" like the no_disponible rows, yet expects rechazo: the rate limit
    // at the end of the line has to win over the general phrase at its start.
    fila("sesión limitada",
         "ERROR: [youtube] cielo01: Video unavailable. This content isn't available, try again later. The "
         "current session has been rate-limited by YouTube for up to an hour.",
         C::rechazo);

    // The apostrophe in "you’re" is the typographic one, so a match on the plain ASCII spelling
    // would miss this row. The line also has double blanks around the link, which the detail runs
    // together.
    fila("no soy un robot",
         "ERROR: [youtube] cielo01: Sign in to confirm you’re not a bot. Use --cookies-from-browser or "
         "--cookies for the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-"
         "cookies-to-yt-dlp  for how to manually pass cookies",
         C::acceso);
    fila("edad",
         "ERROR: [youtube] cielo01: Sign in to confirm your age. This video may be inappropriate for some "
         "users. Use --cookies-from-browser or --cookies for the authentication.",
         C::acceso);
    fila("solo miembros",
         "ERROR: [youtube] cielo01: Join this channel to get access to members-only content like this "
         "video, and other exclusive perks.",
         C::acceso);

    // Says "Sign in" and names the cookies options, as the acceso rows do, but expects
    // no_disponible. Neither phrase is enough on its own to choose acceso.
    fila("privado",
         "ERROR: [youtube] cielo01: Private video. Sign in if you've been granted access to this video. "
         "Use --cookies-from-browser or --cookies for the authentication.",
         C::no_disponible);
    fila("no disponible", "ERROR: [youtube] cielo01: Video unavailable", C::no_disponible);
    fila("eliminado",
         "ERROR: [youtube] cielo01: Video unavailable. This video has been removed by the uploader",
         C::no_disponible);
    fila("otro país",
         "ERROR: [youtube] cielo01: Video unavailable. The uploader has not made this video available in "
         "your country",
         C::no_disponible);
    fila("cuenta cerrada",
         "ERROR: [youtube] cielo01: This video is no longer available because the YouTube account "
         "associated with this video has been terminated.",
         C::no_disponible);

    fila("no sabe extraer, 2023",
         "ERROR: [youtube] cielo01: Unable to extract uploader id; please report this issue on  "
         "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm "
         "you are on the latest version using  yt-dlp -U",
         C::motor_viejo);
    // "not available" here is about the format and not the video, so those words alone must not
    // lead to no_disponible.
    fila("sin formatos",
         "ERROR: [youtube] cielo01: Requested format is not available. Use --list-formats for a list of "
         "available formats",
         C::motor_viejo);
    fila("sin respuesta del reproductor",
         "ERROR: [youtube] cielo01: Failed to extract any player response; please report this issue on  "
         "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template.",
         C::motor_viejo);

    fila("conversión",
         "ERROR: Postprocessing: audio conversion failed: Error opening output files: Invalid argument",
         C::conversion);
    fila("sin ffmpeg",
         "ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path using "
         "--ffmpeg-location",
         C::conversion);

    // The useful words are general and the KeyError sits inside the quoted cause. The cause is
    // still motor_viejo, while the detail must drop both the quoted part and the plea.
    fila("un fallo de extractor",
         "ERROR: [youtube] cielo01: An extractor error has occurred. (caused by KeyError('videoDetails')); "
         "please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
         "appropriate issue template. Confirm you are on the latest version using  yt-dlp -U",
         C::motor_viejo);
    // The plea to report and update follows a missing page too.
    fila("página que no está",
         "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by "
         "<HTTPError 404: 'File not found'>); please report this issue on  https://github.com/yt-dlp/yt-dlp/"
         "issues?q= , filling out the appropriate issue template. Confirm you are on the latest version "
         "using  yt-dlp -U",
         C::otra);
    // An "[Errno …]" tag is no proof of a network failure: 101 and 111 above expect conexion, but
    // this local permission error expects otra.
    fila("otra cosa",
         "ERROR: Unable to rename file: [Errno 13] Permission denied: 'dl_1.part' -> 'dl_1'", C::otra);
    fila("vacía", "", C::otra);
}

namespace {

// The sentence a person reads first for each cause.
QString frase(CausaFallo causa)
{
    // The sentences are written out again here so that the test compares against fixed text. A
    // cause missing from this table gives an empty string from value(), and a row that uses it
    // then fails the comparison of the first line.
    static const QHash<CausaFallo, QString> frases{
            {CausaFallo::conexion, QStringLiteral("No hay conexión con YouTube: revisa la conexión a internet.")},
            {CausaFallo::rechazo, QStringLiteral("YouTube rechazó o limitó las peticiones: prueba más tarde.")},
            {CausaFallo::acceso, QStringLiteral("YouTube pide iniciar sesión o confirmar que no eres un robot.")},
            {CausaFallo::no_disponible,
             QStringLiteral("El vídeo es privado, se eliminó o no está disponible en tu país.")},
            {CausaFallo::motor_viejo, QStringLiteral("El motor ya no sabe leer este vídeo: hace falta actualizarlo.")},
            {CausaFallo::conversion, QStringLiteral("No se pudo hacer el MP3: falló FFmpeg.")},
            {CausaFallo::otra, QStringLiteral("El motor falló.")},
    };
    return frases.value(causa);
}

} // namespace

void PruebaReglasFallo::causa()
{
    QFETCH(QString, linea);
    QFETCH(CausaFallo, causa);
    // The same line goes through both functions: first the bare classification, then the full
    // text, so a row also checks that the two agree on the cause.
    QCOMPARE(causa_de_fallo(linea), causa);
    // The reason starts with the cause's sentence; the engine's own words
    // follow, as "yt-dlp: " and a piece of its line, blanks run together,
    // without the "ERROR:" tag, the cause it quotes or the plea to report.
    const QString motivo = motivo_de_fallo(linea, 1);
    QCOMPARE(motivo.section(u'\n', 0, 0), frase(causa));
    // An empty line leaves no engine words to quote. Its first sentence has been checked by now,
    // and motivo_sin_linea() covers the second line of that case.
    if (linea.isEmpty())
        return;
    const QString segunda = motivo.section(u'\n', 1);
    QVERIFY2(segunda.startsWith(QLatin1StringView("yt-dlp: ")), qPrintable(segunda));
    // Eight is the length of "yt-dlp: ", blank included; the prefix was checked just above.
    QString palabras = segunda.mid(8);
    // The ellipsis marks a cut and is not part of the engine's line, so it has to go before the
    // search below or every shortened detail would fail.
    if (palabras.endsWith(QChar(0x2026)))
        palabras.chop(1);
    // The input is simplified first because the detail has its blanks run together. The check for
    // emptiness is needed too, since any string contains the empty one and a lost detail would
    // otherwise pass.
    QVERIFY2(!palabras.isEmpty() && linea.simplified().contains(palabras), qPrintable(palabras));
    for (const char *fuera : {"ERROR:", "(caused by", "please report"})
        QVERIFY2(!palabras.contains(QLatin1StringView(fuera)), qPrintable(palabras));
}

void PruebaReglasFallo::detalle_data()
{
    QTest::addColumn<QString>("linea");
    QTest::addColumn<QString>("detalle");

    QTest::newRow("corta") << QStringLiteral("ERROR: [youtube] cielo01: Video unavailable")
                           << QStringLiteral("[youtube] cielo01: Video unavailable");
    QTest::newRow("sin causa ni ruego")
            << QStringLiteral("ERROR: [youtube] cielo01: Unable to extract uploader id; please report this issue "
                              "on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate "
                              "issue template. Confirm you are on the latest version using  yt-dlp -U")
            << QStringLiteral("[youtube] cielo01: Unable to extract uploader id");
    QTest::newRow("sin causa")
            << QStringLiteral("ERROR: query \"Banda Azul\" page 1: Unable to download API page: [Errno -2] Name "
                              "or service not known (caused by TransportError('[Errno -2] Name or service not "
                              "known'))")
            << QStringLiteral("query \"Banda Azul\" page 1: Unable to download API page: [Errno -2] Name or "
                              "service not known");
    // Blanks before the tag must not hide it, and the tab after it, the run of three blanks and
    // the final newline are all normalised: only "uno dos" is left.
    QTest::newRow("blancos") << QStringLiteral("  ERROR:\tuno   dos\n") << QStringLiteral("uno dos");

    // Long lines are cut at a blank, with an ellipsis, to 160 code points.
    // "ñandú 🎵 " is eight code points: the 160th is the blank after the
    // twentieth emoji.
    const QString palabras = QStringLiteral("ñandú 🎵 ").repeated(30);
    // Nineteen full groups of eight code points make 152, and the last group without its blank
    // adds seven: 159, plus the ellipsis, is exactly 160.
    const QString esperado = QStringLiteral("ñandú 🎵 ").repeated(19) + QStringLiteral("ñandú 🎵") + QChar(0x2026);
    QTest::newRow("larga") << QStringLiteral("ERROR: ") + palabras << esperado;
    // The last blank before the length counts only past the middle of what
    // is kept: the 160th code point is at 159, so a blank at 79 is too early
    // and the line is cut where it reaches the length, and one at 80 is not.
    const QString a = QString(79, u'a');
    const QString b = QString(120, u'b');
    // Here 79 letters, the blank and 79 more letters fill 159 places before the ellipsis. In the
    // next row the cut falls at the blank, so only 80 letters and the ellipsis remain.
    QTest::newRow("blanco en la mitad")
            << a + u' ' + b << a + u' ' + QString(79, u'b') + QChar(0x2026);
    QTest::newRow("blanco pasada la mitad")
            << a + QStringLiteral("a ") + b << a + QStringLiteral("a") + QChar(0x2026);
    // A single word longer than that is cut where it reaches the length.
    const QString seguida = QStringLiteral("🎵").repeated(200);
    // Each emoji takes two UTF-16 units, so 159 of them span 318. Counting QString::size() instead
    // of code points would cut far too early, or even split a pair.
    QTest::newRow("sin blancos") << seguida << QStringLiteral("🎵").repeated(kLargoDetalle - 1) + QChar(0x2026);
    // Halves of pairs on their own count as one code point each.
    const QString sueltas = QString(200, QChar(0xDC00));
    QTest::newRow("mitades sueltas") << sueltas << QString(kLargoDetalle - 1, QChar(0xDC00)) + QChar(0x2026);
}

void PruebaReglasFallo::detalle()
{
    QFETCH(QString, linea);
    QFETCH(QString, detalle);
    const QString hecho = detalle_de_error(linea);
    QCOMPARE(hecho, detalle);
    // Measured in code points, as the limit is: the "sin blancos" result is 319 UTF-16 units long
    // but 160 code points, ellipsis included.
    QVERIFY(hecho.toUcs4().size() <= kLargoDetalle);
}

void PruebaReglasFallo::motivo_sin_linea()
{
    // With no line to quote, the second line of the reason falls back to the exit code.
    QCOMPARE(motivo_de_fallo(QString(), 3),
             QStringLiteral("El motor falló.\nyt-dlp terminó con el código 3 sin decir por qué."));
    // A line of blanks counts as no line at all, and a code of -1 gives the wording for a process
    // that was cut short, without showing the number.
    QCOMPARE(motivo_de_fallo(QStringLiteral("  "), -1),
             QStringLiteral("El motor falló.\nyt-dlp se cortó sin decir por qué."));
}

// Runs the slots without creating an application object, which these checks on plain strings do
// not need. The moc include after it is required because the Q_OBJECT class is declared in a .cpp.
QTEST_APPLESS_MAIN(PruebaReglasFallo)
#include "test_reglas_fallo.moc"
