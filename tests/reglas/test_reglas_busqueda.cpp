// The search rules that need no window: the official filter, the choice of a
// batch, the row label and address, the web search address and the text
// handed to the engine.

#include "reglas/reglas_busqueda.h"

#include <QUrlQuery>
#include <QtTest>

// Checks the rules that filter, batch, label and address search results, each as a table of inputs
// with expected answers. Small builders make entries, channel lists and expected positions, so a
// row states just what matters to it. Each data slot fills the rows and its partner slot reads one
// row at a time and calls the rule under test. The rows share no state, so their order carries no
// meaning. The metatype declaration lets a result entry travel through a table column; without it
// the rows that hold entries could not be stored.
Q_DECLARE_METATYPE(EntradaResultado)

namespace {

EntradaResultado entrada(std::optional<QString> uploader, std::optional<QString> title,
                         bool verificado = false)
{
    EntradaResultado e;
    e.uploader = std::move(uploader);
    e.title = std::move(title);
    e.channel_is_verified = verificado;
    return e;
}

// Sets only the two addresses, each of which may be missing or present but empty, since the rule
// for choosing one has to cope with both.
EntradaResultado direcciones(std::optional<QString> webpage_url, std::optional<QString> url)
{
    EntradaResultado e;
    e.webpage_url = std::move(webpage_url);
    e.url = std::move(url);
    return e;
}

// An answer made from channel names, in order; a leading "✔" marks a
// verified channel. Each title is the entry's position.
QVector<EntradaResultado> respuesta(const QStringList &canales)
{
    QVector<EntradaResultado> r;
    for (qsizetype i = 0; i < canales.size(); ++i) {
        QString canal = canales.at(i);
        // The mark is read before it is cut off, because afterwards nothing tells a verified
        // channel from another. It takes one UTF-16 unit, so removing one unit leaves the plain
        // name: "✔Banda Azul" becomes the verified channel "Banda Azul".
        const bool verificado = canal.startsWith(QStringLiteral("✔"));
        if (verificado)
            canal.remove(0, 1);
        // The position as title gives entries of the same channel a way to be told apart once a
        // batch has been picked.
        r << entrada(canal, QString::number(i), verificado);
    }
    return r;
}

// Gives an empty list when n is zero or less.
QStringList repetir(const QString &canal, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << canal;
    return l;
}

// The end is left out: posiciones(6, 12) gives "6" to "11", the six titles of a second batch. When
// the end is not past the start the list is empty.
QStringList posiciones(int desde, int hasta)
{
    QStringList l;
    for (int i = desde; i < hasta; ++i)
        l << QString::number(i);
    return l;
}

// Reduces a batch to its titles, in order, so that it can be compared with a list from posiciones.
// A missing title gets a visible placeholder, which no expected list contains, so it shows up as a
// mismatch.
QStringList titulos(const QVector<EntradaResultado> &lote)
{
    QStringList l;
    for (const EntradaResultado &e : lote)
        l << e.title.value_or(QStringLiteral("<sin título>"));
    return l;
}

// True when no surrogate of the text stands alone.
bool utf16_entero(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A high surrogate must be followed at once by a low one. The bound is tested first, so a
        // high surrogate at the very end fails without reading past the text.
        if (s.at(i).isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return false;
            // Steps over the low half already matched; otherwise the next turn would take it for
            // one standing alone and refuse a whole emoji.
            ++i;
        } else if (s.at(i).isLowSurrogate()) {
            // A low surrogate reached here had no high one before it, as matched ones are skipped
            // above.
            return false;
        }
    }
    return true;
}

// The search_query value read back as a browser's form reader would: "+" is
// a blank, then percent-decoding as UTF-8.
QString leer_valor_formulario(const QByteArray &valor)
{
    QByteArray conBlancos = valor;
    // Has to come before the percent-decoding. With "1%2B1" the encoded plus is still hidden at
    // this point and comes out as "1+1"; in the other order it would turn into a blank.
    conBlancos.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(conBlancos));
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data, which it calls first to build the table. Renaming one of a pair without the other
// breaks that link.
class PruebaReglasBusqueda : public QObject
{
    Q_OBJECT

private slots:
    void es_oficial_data();
    void es_oficial();

    void elegir_lote_data();
    void elegir_lote();

    void primeros_caracteres_data();
    void primeros_caracteres();

    void etiqueta_fila_data();
    void etiqueta_fila();

    void direccion_fila_data();
    void direccion_fila();

    void es_direccion_web_data();
    void es_direccion_web();

    void codificar_busqueda_web_data();
    void codificar_busqueda_web();
    void direccion_busqueda_web_data();
    void direccion_busqueda_web();

    void cadena_para_el_motor_data();
    void cadena_para_el_motor();

};

// The rows expect two conditions together: the channel name contains the search text, and the
// channel is either verified or has "official" in its name. Values must follow the order and types
// of the columns, here entry, search, answer.
void PruebaReglasBusqueda::es_oficial_data()
{
    QTest::addColumn<EntradaResultado>("vid");
    QTest::addColumn<QString>("busqueda");
    QTest::addColumn<bool>("esperado");

    const QString banda = QStringLiteral("Banda Azul");
    // The channel cases of a search for "Banda Azul".
    QTest::newRow("verificado con el nombre") << entrada(banda, {}, true) << banda << true;
    QTest::newRow("no verificado que se llama oficial")
            << entrada(QStringLiteral("Banda Azul Official"), {}, false) << banda << true;
    // Blanks count: "BandaAzulTV" does not contain "Banda Azul", so being verified is not enough.
    QTest::newRow("verificado sin el blanco de la búsqueda")
            << entrada(QStringLiteral("BandaAzulTV"), {}, true) << banda << false;
    // The word "official" alone does not help a channel that lacks the searched name.
    QTest::newRow("oficial sin el nombre")
            << entrada(QStringLiteral("Official Hits"), {}, false) << banda << false;
    QTest::newRow("no verificado ni oficial") << entrada(banda, {}, false) << banda << false;
    QTest::newRow("verificado, nombre en medio")
            << entrada(QStringLiteral("Lo mejor de Banda Azul en vivo"), {}, true) << banda << true;
    // The word is looked for as plain text with no word limits, so "Unofficial" passes because it
    // contains "official".
    QTest::newRow("oficial como parte de otra palabra")
            << entrada(QStringLiteral("Banda Azul Unofficial"), {}, false) << banda << true;

    // Case never matters, neither in the name nor in "official".
    QTest::newRow("canal en mayúsculas")
            << entrada(QStringLiteral("BANDA AZUL"), {}, true) << banda << true;
    QTest::newRow("búsqueda en mayúsculas") << entrada(banda, {}, true)
                                             << QStringLiteral("BANDA AZUL") << true;
    QTest::newRow("OFFICIAL en mayúsculas")
            << entrada(QStringLiteral("banda azul OFFICIAL"), {}, false) << banda << true;
    QTest::newRow("OfFiCiAl mezclado")
            << entrada(QStringLiteral("bAnDa AzUl OfFiCiAl"), {}, false)
            << QStringLiteral("banda AZUL") << true;

    // Case mapping beyond ASCII.
    QTest::newRow("acento en mayúscula")
            << entrada(QStringLiteral("BEYONCÉ"), {}, true) << QStringLiteral("beyoncé") << true;
    QTest::newRow("acento en minúscula")
            << entrada(QStringLiteral("beyoncé Official"), {}, false) << QStringLiteral("BEYONCÉ")
            << true;
    QTest::newRow("eñe y tilde") << entrada(QStringLiteral("ÑANDÚ Official"), {}, false)
                                 << QStringLiteral("ñandú") << true;
    QTest::newRow("griego") << entrada(QStringLiteral("ΑΘΗΝΑ"), {}, true)
                            << QStringLiteral("αθηνα") << true;
    // Lower-casing a whole word gives the final form of sigma at its end.
    QTest::newRow("griego, sigma final") << entrada(QStringLiteral("ΣΤΑΥΡΟΣ"), {}, true)
                                         << QStringLiteral("σταυρος") << true;
    QTest::newRow("cirílico") << entrada(QStringLiteral("Кино Official"), {}, false)
                              << QStringLiteral("КИНО") << true;
    // Each of these letters takes two UTF-16 units, so the case mapping must work on whole code
    // points: U+10400 has to match U+10428.
    QTest::newRow("fuera del plano básico (deseret)")
            << entrada(QStringLiteral("\U00010400\U00010401"), {}, true)
            << QStringLiteral("\U00010428\U00010429") << true;
    // Ignoring case does not mean ignoring accents: E and é stay different letters.
    QTest::newRow("otra letra acentuada no vale")
            << entrada(QStringLiteral("BEYONCE"), {}, true) << QStringLiteral("beyoncé") << false;

    // A missing channel counts as an empty name.
    QTest::newRow("sin canal, verificado") << entrada({}, {}, true) << banda << false;
    QTest::newRow("sin canal, no verificado") << entrada({}, {}, false) << banda << false;
    // An empty text is contained in an empty name, so the verified flag alone decides here.
    QTest::newRow("sin canal, verificado, búsqueda vacía")
            << entrada({}, {}, true) << QString() << true;
    // The name condition holds as above, but an empty name has no "official" in it and the channel
    // is not verified.
    QTest::newRow("sin canal, no verificado, búsqueda vacía")
            << entrada({}, {}, false) << QString() << false;

    // An empty search lets every verified or official channel through.
    QTest::newRow("búsqueda vacía, verificado")
            << entrada(QStringLiteral("Cualquiera"), {}, true) << QString() << true;
    QTest::newRow("búsqueda vacía, oficial")
            << entrada(QStringLiteral("Official Hits"), {}, false) << QString() << true;
    QTest::newRow("búsqueda vacía, ninguno")
            << entrada(QStringLiteral("Cualquiera"), {}, false) << QString() << false;
}

void PruebaReglasBusqueda::es_oficial()
{
    QFETCH(EntradaResultado, vid);
    QFETCH(QString, busqueda);
    QFETCH(bool, esperado);
    // The leading colons are needed: inside this class the bare name would find the slot itself
    // and not the rule of the same name.
    QCOMPARE(::es_oficial(vid, busqueda), esperado);
}

// A batch holds at most six entries and starts at the given offset. The filter applies only when
// the official flag is set.
void PruebaReglasBusqueda::elegir_lote_data()
{
    QTest::addColumn<QStringList>("canales");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("oficial");
    QTest::addColumn<QStringList>("esperado");

    const QStringList cuarenta = repetir(QStringLiteral("Otro Canal"), 40);
    QTest::newRow("otros, primer lote") << cuarenta << 0 << false << posiciones(0, 6);
    QTest::newRow("otros, segundo lote") << cuarenta << 6 << false << posiciones(6, 12);
    // Offset 36 of forty leaves four entries, so the batch is short and not filled up.
    QTest::newRow("otros, último lote, corto") << cuarenta << 36 << false << posiciones(36, 40);
    QTest::newRow("otros, en el final") << cuarenta << 40 << false << QStringList();
    // An offset beyond the answer gives an empty batch, just as one exactly at its end does.
    QTest::newRow("otros, pasado el final") << cuarenta << 46 << false << QStringList();
    QTest::newRow("otros, respuesta corta")
            << repetir(QStringLiteral("Otro Canal"), 3) << 0 << false << posiciones(0, 3);
    QTest::newRow("otros, respuesta vacía") << QStringList() << 0 << false << QStringList();
    // With the flag off nothing is dropped, not even the channels that would qualify as official.
    QTest::newRow("otros, sin filtro")
            << QStringList{QStringLiteral("Official Hits"), QStringLiteral("✔Banda Azul"),
                           QStringLiteral("Nadie")}
            << 0 << false << posiciones(0, 3);

    // Positions count among the qualifying entries only.
    const QStringList ruido_y_oficiales =
            repetir(QStringLiteral("Nadie"), 6) + repetir(QStringLiteral("✔Banda Azul"), 8);
    // Positions 0 to 5 are noise and 6 to 13 qualify. Offset 0 therefore means the first
    // qualifying entry, and the batch is 6 to 11. Cutting six entries before filtering would give
    // an empty batch.
    QTest::newRow("oficial, filtro antes de las posiciones")
            << ruido_y_oficiales << 0 << true << posiciones(6, 12);
    // Offset 6 passes over the qualifying entries 6 to 11 and leaves 12 and 13.
    QTest::newRow("oficial, segundo lote, corto")
            << ruido_y_oficiales << 6 << true << posiciones(12, 14);
    // Eight entries qualify, so offset 8 is already the end, although the answer itself has
    // fourteen.
    QTest::newRow("oficial, en el final") << ruido_y_oficiales << 8 << true << QStringList();

    // Seven entries qualify, at 1, 3, 4, 7, 9, 10 and 12, some for being verified and others for
    // the word "official". That is one more than a batch holds, which leaves one for the second.
    const QStringList salteados{
            QStringLiteral("✔BandaAzulTV"),        // 0: no
            QStringLiteral("✔Banda Azul"),         // 1
            QStringLiteral("Official Hits"),       // 2: no
            QStringLiteral("Banda Azul Official"), // 3
            QStringLiteral("✔banda azul"),         // 4
            QStringLiteral("Banda Azul"),          // 5: no
            QStringLiteral("Nadie"),               // 6: no
            QStringLiteral("BANDA AZUL OFFICIAL"), // 7
            QStringLiteral("✔Grupo Norte"),        // 8: no
            QStringLiteral("✔Banda Azul"),         // 9
            QStringLiteral("✔Banda Azul"),         // 10
            QStringLiteral("Nadie"),               // 11: no
            QStringLiteral("✔Banda Azul"),         // 12
    };
    QTest::newRow("oficial, salteados")
            << salteados << 0 << true
            << QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("10")};
    // The six entries of the first batch are skipped and only 12 remains. Counting the offset over
    // the whole answer would start at position 6 and wrongly give 7, 9, 10 and 12.
    QTest::newRow("oficial, salteados, segundo lote")
            << salteados << 6 << true << QStringList{QStringLiteral("12")};
    QTest::newRow("oficial, ninguno califica")
            << repetir(QStringLiteral("✔BandaAzulTV"), 20) + repetir(QStringLiteral("Official Hits"), 20)
            << 0 << true << QStringList();
    QTest::newRow("oficial, cuarenta, último lote")
            << repetir(QStringLiteral("✔Banda Azul"), 40) << 36 << true << posiciones(36, 40);
}

void PruebaReglasBusqueda::elegir_lote()
{
    QFETCH(QStringList, canales);
    QFETCH(int, offset);
    QFETCH(bool, oficial);
    QFETCH(QStringList, esperado);
    // The search text is fixed, so a row's channels qualify or not against "Banda Azul". Comparing
    // titles checks which entries were chosen and also their order.
    const QVector<EntradaResultado> lote =
            ::elegir_lote(respuesta(canales), offset, oficial, QStringLiteral("Banda Azul"));
    QCOMPARE(titulos(lote), esperado);
}

// The length counts code points, not UTF-16 units, and a text shorter than the limit comes back
// whole.
void PruebaReglasBusqueda::primeros_caracteres_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("corto, entero") << QStringLiteral("Sol") << 15 << QStringLiteral("Sol");
    QTest::newRow("vacío") << QString() << 15 << QString();
    QTest::newRow("justo") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
    QTest::newRow("cortado") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc");
    QTest::newRow("cero") << QStringLiteral("abc") << 0 << QString();
    QTest::newRow("emoji cuenta uno") << QStringLiteral("😀😀😀") << 2 << QStringLiteral("😀😀");
    // Three characters are kept, but they take four UTF-16 units. A cut after three units would
    // leave half of the emoji.
    QTest::newRow("emoji en el borde") << QStringLiteral("ab😀c") << 3 << QStringLiteral("ab😀");
    QTest::newRow("acentos") << QStringLiteral("ñáéíóú") << 4 << QStringLiteral("ñáéí");
    // A combining accent is a code point of its own.
    QTest::newRow("acento combinado")
            << QStringLiteral("e\u0301e\u0301") << 3 << QStringLiteral("e\u0301e");
}

void PruebaReglasBusqueda::primeros_caracteres()
{
    QFETCH(QString, texto);
    QFETCH(int, n);
    QFETCH(QString, esperado);
    // The result is kept for two checks. The second looks for split pairs on its own, so it would
    // also catch a row whose expected text had been cut badly.
    const QString r = ::primeros_caracteres(texto, n);
    QCOMPARE(r, esperado);
    QVERIFY(utf16_entero(r));
}

// A label is the channel in brackets, cut to 15 characters, then a blank and the title, cut to 45.
// The official list puts a "✅ " in front, which does not count towards either limit.
void PruebaReglasBusqueda::etiqueta_fila_data()
{
    QTest::addColumn<EntradaResultado>("vid");
    QTest::addColumn<bool>("oficial");
    QTest::addColumn<QString>("esperado");

    const EntradaResultado ejemplo = entrada(
            QStringLiteral("Banda Azul Official Channel"),
            QStringLiteral("Banda Azul - Cielo (Official Audio) ft. Grupo Norte, Orquesta Sur"), true);
    // The channel is cut after "Banda Azul Offi", exactly 15 characters, and the title after
    // "Grupo", exactly 45.
    QTest::newRow("oficial, canal y título cortados")
            << ejemplo << true
            << QStringLiteral("✅ [Banda Azul Offi] Banda Azul - Cielo (Official Audio) ft. Grupo");
    // The mark follows the list being shown and not the entry: this channel is verified and still
    // gets no mark here.
    QTest::newRow("la misma entrada en la otra lista")
            << ejemplo << false
            << QStringLiteral("[Banda Azul Offi] Banda Azul - Cielo (Official Audio) ft. Grupo");

    // A missing channel reads "Canal" and a missing title "Video", each replaced on its own as the
    // next rows show.
    QTest::newRow("sin canal ni título") << entrada({}, {}) << false << QStringLiteral("[Canal] Video");
    QTest::newRow("sin canal ni título, oficial")
            << entrada({}, {}) << true << QStringLiteral("✅ [Canal] Video");
    QTest::newRow("sin título") << entrada(QStringLiteral("Sol"), {}) << false
                                << QStringLiteral("[Sol] Video");
    QTest::newRow("sin canal") << entrada({}, QStringLiteral("Luna")) << false
                               << QStringLiteral("[Canal] Luna");
    // Present but empty is not missing.
    QTest::newRow("textos vacíos") << entrada(QString(""), QString("")) << false
                                   << QStringLiteral("[] ");
    QTest::newRow("cortos, enteros") << entrada(QStringLiteral("Sol"), QStringLiteral("Luna"))
                                     << false << QStringLiteral("[Sol] Luna");
    QTest::newRow("canal de 15, entero")
            << entrada(QStringLiteral("123456789012345"), QStringLiteral("t")) << false
            << QStringLiteral("[123456789012345] t");
    // Together with the row before it this fixes the limit: 15 characters stay whole and the
    // sixteenth is dropped, with no dots added.
    QTest::newRow("canal de 16, cortado")
            << entrada(QStringLiteral("1234567890123456"), QStringLiteral("t")) << false
            << QStringLiteral("[123456789012345] t");
    QTest::newRow("título de 45, entero")
            << entrada(QStringLiteral("c"), QString(45, QLatin1Char('x'))) << false
            << QStringLiteral("[c] ") + QString(45, QLatin1Char('x'));
    QTest::newRow("título de 46, cortado")
            << entrada(QStringLiteral("c"), QString(46, QLatin1Char('x'))) << false
            << QStringLiteral("[c] ") + QString(45, QLatin1Char('x'));

    // Emoji outside the basic plane take two UTF-16 units each; a cut counts
    // them as one character and never splits one.
    QTest::newRow("emoji en el corte del título")
            << entrada(QStringLiteral("c"), QString(44, QLatin1Char('a')) + QStringLiteral("😀😀"))
            << false << QStringLiteral("[c] ") + QString(44, QLatin1Char('a')) + QStringLiteral("😀");
    // The 45 emoji kept take 90 UTF-16 units, so a limit counted in units would keep only about
    // half of them.
    QTest::newRow("título solo de emoji")
            << entrada(QStringLiteral("c"), QStringLiteral("🎵").repeated(50)) << false
            << QStringLiteral("[c] ") + QStringLiteral("🎵").repeated(45);
    // "Beyoncé " takes 8 of the 15 characters, which leaves room for 7 of the 9 bees. The channel
    // is not verified, yet the mark appears because the official list was asked for.
    QTest::newRow("emoji en el corte del canal")
            << entrada(QStringLiteral("Beyoncé 🐝🐝🐝🐝🐝🐝🐝🐝🐝"), QStringLiteral("Halo")) << true
            << QStringLiteral("✅ [Beyoncé 🐝🐝🐝🐝🐝🐝🐝] Halo");
    QTest::newRow("acentos")
            << entrada(QStringLiteral("ÑANDÚ ÁÉÍÓÚ ñandú áéíóú"),
                       QStringLiteral("Canción de Amor – Niña ½ ").repeated(3))
            << false
            << QStringLiteral("[ÑANDÚ ÁÉÍÓÚ ñan] Canción de Amor – Niña ½ Canción de Amor – Ni");
}

void PruebaReglasBusqueda::etiqueta_fila()
{
    QFETCH(EntradaResultado, vid);
    QFETCH(bool, oficial);
    QFETCH(QString, esperado);
    const QString etiqueta = ::etiqueta_fila(vid, oficial);
    QCOMPARE(etiqueta, esperado);
    QVERIFY(utf16_entero(etiqueta));
}

// The page address wins when it has text, then the other address, and with neither the result is
// empty.
void PruebaReglasBusqueda::direccion_fila_data()
{
    QTest::addColumn<EntradaResultado>("vid");
    QTest::addColumn<QString>("esperado");

    const QString pagina = QStringLiteral("https://www.youtube.com/watch?v=pagina1");
    const QString url = QStringLiteral("https://www.youtube.com/watch?v=url1");
    QTest::newRow("página y url") << direcciones(pagina, url) << pagina;
    // Here a present but empty address counts as missing and gives way to the other, unlike the
    // empty texts of a label, which are kept.
    QTest::newRow("página vacía, url") << direcciones(QString(""), url) << url;
    QTest::newRow("sin página, url") << direcciones({}, url) << url;
    QTest::newRow("página sin url") << direcciones(pagina, {}) << pagina;
    // Qt compares a null and an empty QString as equal, so this row and the next accept either
    // from the rule.
    QTest::newRow("ninguna") << direcciones({}, {}) << QString();
    QTest::newRow("página vacía, sin url") << direcciones(QString(""), {}) << QString();
}

void PruebaReglasBusqueda::direccion_fila()
{
    QFETCH(EntradaResultado, vid);
    QFETCH(QString, esperado);
    QCOMPARE(::direccion_fila(vid), esperado);
}

// To pass, a text must be a whole http or https address with a host and without raw blanks or line
// breaks.
void PruebaReglasBusqueda::es_direccion_web_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("esperado");

    QTest::newRow("https") << QStringLiteral("https://www.youtube.com/watch?v=a1B2c3D4e5F") << true;
    QTest::newRow("http") << QStringLiteral("http://www.youtube.com/watch?v=a1B2c3D4e5F") << true;
    QTest::newRow("corta") << QStringLiteral("https://youtu.be/a1B2c3D4e5F") << true;
    QTest::newRow("shorts") << QStringLiteral("https://www.youtube.com/shorts/XyZ12345678") << true;
    QTest::newRow("esquema en mayúsculas") << QStringLiteral("HTTPS://www.youtube.com/watch?v=x")
                                           << true;
    QTest::newRow("vacía") << QString() << false;
    QTest::newRow("relativa") << QStringLiteral("/watch?v=a1B2c3D4e5F") << false;
    QTest::newRow("sin esquema") << QStringLiteral("www.youtube.com/watch?v=a1B2c3D4e5F") << false;
    // The scheme alone is not enough. In the next row the host is also empty, since the third
    // slash already begins the path.
    QTest::newRow("sin anfitrión") << QStringLiteral("https://") << false;
    QTest::newRow("sin anfitrión, con ruta") << QStringLiteral("https:///watch?v=x") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://example.com/x.mp3") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>") << false;
    QTest::newRow("mailto") << QStringLiteral("mailto:alguien@example.com") << false;
    // Text shaped like a command-line option has no web scheme, so it is refused before it could
    // be taken for an address.
    QTest::newRow("opción --exec") << QStringLiteral("--exec=touch pwned") << false;
    QTest::newRow("opción -o") << QStringLiteral("-o/tmp/x") << false;
    // What a hostile answer may give as an address.
    QTest::newRow("sin esquema, con anfitrión") << QStringLiteral("//www.youtube.com/watch?v=x") << false;
    // The text is judged as it stands. It is not trimmed first, so a blank in front is enough to
    // refuse it.
    QTest::newRow("blanco delante") << QStringLiteral(" https://www.youtube.com/watch?v=x") << false;
    QTest::newRow("blanco dentro")
            << QStringLiteral("https://www.youtube.com/watch?v=x --exec=touch pwned") << false;
    QTest::newRow("salto de línea dentro")
            << QStringLiteral("https://www.youtube.com/watch?v=x\n--exec=touch pwned") << false;
    // It begins with a web scheme, but without the two slashes there is no host, so looking only
    // at the start "https:" would not do.
    QTest::newRow("esquema web sin barras") << QStringLiteral("https:--exec=touch pwned") << false;
    // Semicolons, dollar signs, brackets and quotes may stand in a query. The rule judges the form
    // of the address and gives no meaning to what a shell would make of it.
    QTest::newRow("órdenes de shell en la consulta")
            << QStringLiteral("https://www.youtube.com/watch?v=a1;touch+pwned&x=$(touch+pwned)&y='q'")
            << true;
    // The option text is only part of the path here: the whole still starts with its scheme, and
    // the blank is written as %20.
    QTest::newRow("opción en la ruta") << QStringLiteral("http://127.0.0.1/--exec=touch%20pwned") << true;
}

void PruebaReglasBusqueda::es_direccion_web()
{
    QFETCH(QString, texto);
    QFETCH(bool, esperado);
    QCOMPARE(::es_direccion_web(texto), esperado);
}

// A blank becomes "+", unreserved characters stay, and the rest becomes its UTF-8 bytes as "%" and
// two upper-case hex digits.
void PruebaReglasBusqueda::codificar_busqueda_web_data()
{
    QTest::addColumn<QString>("busqueda");
    QTest::addColumn<QByteArray>("esperado");

    QTest::newRow("blanco") << QStringLiteral("Banda Azul") << QByteArray("Banda+Azul");
    QTest::newRow("barra, y, almohadilla")
            << QStringLiteral("AC/DC & Co #1") << QByteArray("AC%2FDC+%26+Co+%231");
    QTest::newRow("acento en UTF-8") << QStringLiteral("canción") << QByteArray("canci%C3%B3n");
    QTest::newRow("eñe mayúscula") << QStringLiteral("ÑANDÚ") << QByteArray("%C3%91AND%C3%9A");
    // A literal plus must be encoded, because a bare "+" already stands for a blank and would be
    // read back as one.
    QTest::newRow("más") << QStringLiteral("+") << QByteArray("%2B");
    QTest::newRow("más entre blancos") << QStringLiteral("1 + 1") << QByteArray("1+%2B+1");
    // Blanks are neither trimmed nor merged: the four in " a  b " give four plus signs.
    QTest::newRow("blancos seguidos y en los extremos")
            << QStringLiteral(" a  b ") << QByteArray("+a++b+");
    QTest::newRow("vacía") << QString() << QByteArray();
    QTest::newRow("no reservados quedan") << QStringLiteral("aZ09-._~") << QByteArray("aZ09-._~");
    // The percent sign is encoded too; left bare, it would be read as the start of an escape.
    QTest::newRow("reservados de la consulta")
            << QStringLiteral("?=&%") << QByteArray("%3F%3D%26%25");
    QTest::newRow("emoji") << QStringLiteral("😀") << QByteArray("%F0%9F%98%80");
    // Only the blank itself becomes "+"; a tab and a line break keep their own codes.
    QTest::newRow("tabulador y salto") << QStringLiteral("a\tb\nc") << QByteArray("a%09b%0Ac");
    QTest::newRow("comillas y ángulos")
            << QStringLiteral("\"<x>'") << QByteArray("%22%3Cx%3E%27");
}

void PruebaReglasBusqueda::codificar_busqueda_web()
{
    QFETCH(QString, busqueda);
    QFETCH(QByteArray, esperado);
    QCOMPARE(::codificar_busqueda_web(busqueda), esperado);
}

void PruebaReglasBusqueda::direccion_busqueda_web_data()
{
    QTest::addColumn<QString>("busqueda");
    QTest::addColumn<QByteArray>("valor");

    QTest::newRow("Banda Azul") << QStringLiteral("Banda Azul") << QByteArray("Banda+Azul");
    QTest::newRow("AC/DC & Co #1") << QStringLiteral("AC/DC & Co #1")
                                   << QByteArray("AC%2FDC+%26+Co+%231");
    QTest::newRow("canción") << QStringLiteral("canción") << QByteArray("canci%C3%B3n");
    QTest::newRow("más") << QStringLiteral("1+1") << QByteArray("1%2B1");
    // With "&" and "=" encoded, the typed text stays inside the one value and cannot add a second
    // search_query parameter.
    QTest::newRow("parámetro colado")
            << QStringLiteral("x&search_query=otra") << QByteArray("x%26search_query%3Dotra");
    QTest::newRow("emoji y porcentaje") << QStringLiteral("100% 🎵")
                                        << QByteArray("100%25+%F0%9F%8E%B5");
    // An empty search still gives a valid address, which ends right after "search_query=".
    QTest::newRow("vacía") << QString() << QByteArray();
}

void PruebaReglasBusqueda::direccion_busqueda_web()
{
    QFETCH(QString, busqueda);
    QFETCH(QByteArray, valor);

    const QUrl url = ::direccion_busqueda_web(busqueda);
    QVERIFY(url.isValid());
    // Qt keeps the address exactly as encoded: nothing decoded, nothing cut.
    QCOMPARE(url.toEncoded(),
             QByteArray("https://www.youtube.com/results?search_query=") + valor);
    // The fixed parts must not change with the search. A "#" in the text has to arrive as %23, or
    // the rest would become a fragment and be lost from the query.
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/results"));
    QVERIFY(!url.hasFragment());

    // One parameter, and reading it back gives the search whole.
    const QUrlQuery consulta(url);
    // A bare "&" from the search text would split the query and raise this count.
    QCOMPARE(consulta.queryItems().size(), 1);
    QVERIFY(consulta.hasQueryItem(QStringLiteral("search_query")));
    // Works on the fully encoded query, cuts the parameter name with its "=" and decodes the rest
    // with the form reader. QUrlQuery would not do for this, as it leaves "+" as a plus and does
    // not turn it into a blank.
    QCOMPARE(leer_valor_formulario(url.query(QUrl::FullyEncoded)
                                           .mid(qsizetype(strlen("search_query=")))
                                           .toLatin1()),
             busqueda);
    // The two rules must agree: an address built for a search has to pass the check for web
    // addresses, whatever the text was.
    QVERIFY(::es_direccion_web(QString::fromLatin1(url.toEncoded())));
}

// The engine gets "ytsearch40:" followed by the search text, and the official list adds "
// official" at the end. yt-dlp reads that prefix as a search for up to forty results.
void PruebaReglasBusqueda::cadena_para_el_motor_data()
{
    QTest::addColumn<TipoLista>("tipo");
    QTest::addColumn<QString>("busqueda");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("oficial") << TipoLista::oficial << QStringLiteral("Banda Azul")
                             << QStringLiteral("ytsearch40:Banda Azul official");
    QTest::newRow("otros") << TipoLista::no_oficial << QStringLiteral("Banda Azul")
                           << QStringLiteral("ytsearch40:Banda Azul");
    // The blank before the added word stays even when there is no text in front of it.
    QTest::newRow("oficial, búsqueda vacía") << TipoLista::oficial << QString()
                                             << QStringLiteral("ytsearch40: official");
    // The search is passed on untouched, with its outer blanks.
    QTest::newRow("sin recortar") << TipoLista::no_oficial << QStringLiteral("  Sol  ")
                                  << QStringLiteral("ytsearch40:  Sol  ");
    // Behind the prefix the text no longer starts with a dash, so the string as a whole does not
    // look like an option.
    QTest::newRow("texto como opción") << TipoLista::no_oficial << QStringLiteral("--exec=touch pwned")
                                       << QStringLiteral("ytsearch40:--exec=touch pwned");
    QTest::newRow("acentos") << TipoLista::oficial << QStringLiteral("canción")
                             << QStringLiteral("ytsearch40:canción official");
}

void PruebaReglasBusqueda::cadena_para_el_motor()
{
    QFETCH(TipoLista, tipo);
    QFETCH(QString, busqueda);
    QFETCH(QString, esperado);
    // Tests two steps as one: the list type and the text become a query, and the query becomes the
    // engine's string. A mistake in either shows up here.
    QCOMPARE(cadena_busqueda(consulta_motor(tipo, busqueda)), esperado);
}

// Runs the tests without creating an application object, so rules tested here must not depend on
// one.
QTEST_APPLESS_MAIN(PruebaReglasBusqueda)
#include "test_reglas_busqueda.moc"
