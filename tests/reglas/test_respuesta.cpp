// Reading yt-dlp's answer to a flat search: the fields of each entry, kept
// only when they have the right JSON type, and the answers that count as a
// failed search.

#include "reglas/respuesta.h"
#include "reglas/reglas_busqueda.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// A file that cannot be read gives an empty array, which the parser would see as a failed search;
// initTestCase() rules that out for the saved answers.
QByteArray leer_archivo(const QString &nombre)
{
    QFile f(QStringLiteral(VUREZ_TEST_DATA "/") + nombre);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A missing field is an invalid QVariant, so that it differs from "".
QVariant como_variante(const std::optional<QString> &texto)
{
    // An empty text that is present becomes a valid QVariant holding "", and that does not equal
    // the invalid one used for a missing field.
    return texto ? QVariant(*texto) : QVariant();
}

// An entry without a title gets a placeholder and is not skipped, so the list keeps one item per
// entry and a comparison also checks how many there are and in what order.
QStringList titulos(const QVector<EntradaResultado> &entries)
{
    QStringList l;
    for (const EntradaResultado &e : entries)
        l << e.title.value_or(QStringLiteral("<sin título>"));
    return l;
}

// A failed QCOMPARE returns from this function only. The failure is recorded and the row fails,
// but the calling test goes on with its next line.
void comparar_entrada(const EntradaResultado &e, const QVariant &uploader, const QVariant &title,
                      const QVariant &webpage_url, const QVariant &url, bool verificado)
{
    QCOMPARE(como_variante(e.uploader), uploader);
    QCOMPARE(como_variante(e.title), title);
    QCOMPARE(como_variante(e.webpage_url), webpage_url);
    QCOMPARE(como_variante(e.url), url);
    QCOMPARE(e.channel_is_verified, verificado);
}

} // namespace

// The tests work at three depths: one entry object through leer_entrada, a whole answer through
// leer_respuesta, and the saved answers followed on to the row address and the official list, with
// direccion_fila and elegir_lote. The progress lines are a separate matter and share nothing with
// the rest. Each slot gets its rows from the _data slot of the same name.
class PruebaRespuesta : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this slot by its name before all the others and skips them if it fails, so a
    // missing data file is reported once as such and not as a series of wrong answers.
    void initTestCase();

    void entradas_de_las_respuestas_guardadas_data();
    void entradas_de_las_respuestas_guardadas();
    void respuestas_guardadas_enteras_data();
    void respuestas_guardadas_enteras();

    void campos_de_una_entrada_data();
    void campos_de_una_entrada();

    void respuesta_data();
    void respuesta();
    void respuesta_cortada_a_la_mitad();

    void marca_de_progreso_data();
    void marca_de_progreso();
};

void PruebaRespuesta::initTestCase()
{
    // The file name is the failure message, so it is clear which of the two is missing.
    for (const char *nombre : {"respuesta_actual.json", "respuesta_antigua.json"})
        QVERIFY2(!leer_archivo(QString::fromLatin1(nombre)).isEmpty(), nombre);
}

// Rows point at an entry by its position in the saved file, so adding or reordering entries there
// means changing indice here. The text columns are QVariant so that a missing field can be
// expected.
void PruebaRespuesta::entradas_de_las_respuestas_guardadas_data()
{
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<int>("indice");
    QTest::addColumn<QVariant>("uploader");
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<bool>("verificado");

    const QString actual = QStringLiteral("respuesta_actual.json");
    const QString antigua = QStringLiteral("respuesta_antigua.json");
    const QString ver = QStringLiteral("https://www.youtube.com/watch?v=");

    // A current yt-dlp: uploader and channel_is_verified are given.
    QTest::newRow("actual, oficial verificado")
            << actual << 0 << QVariant(QStringLiteral("Banda Azul Official Channel"))
            << QVariant(QStringLiteral(
                       "Banda Azul - Cielo (Official Audio) ft. Grupo Norte, Orquesta Sur"))
            << QVariant(ver + QStringLiteral("a1B2c3D4e5F")) << true;
    // The flag is null in this entry, which has to read as false, the same as when it is absent.
    QTest::newRow("actual, verificado null")
            << actual << 3 << QVariant(QStringLiteral("Official Hits"))
            << QVariant(QStringLiteral("Top 40 Cielo Mix"))
            << QVariant(ver + QStringLiteral("Op0Lk9Jh8Gf")) << false;
    QTest::newRow("actual, escapes y emoji")
            << actual << 4 << QVariant(QStringLiteral("Música Latina ÑANDÚ"))
            << QVariant(QStringLiteral("🎵 Canción de Amor 🎵 – Niña ½ (Letra)"))
            << QVariant(ver + QStringLiteral("Mn5Bv6Cx7Za")) << false;
    // This entry names no channel at all, so the uploader is expected missing and not empty. Its
    // address is a shorts one and must come through unchanged.
    QTest::newRow("actual, short sin canal")
            << actual << 5 << QVariant() << QVariant(QStringLiteral("Cielo #shorts"))
            << QVariant(QStringLiteral("https://www.youtube.com/shorts/Sh0rTs12345")) << false;

    // An older yt-dlp (Debian 12's): only `channel`, no verified flag.
    QTest::newRow("antigua, canal como uploader")
            << antigua << 0 << QVariant(QStringLiteral("Banda Azul Official Channel"))
            << QVariant(QStringLiteral(
                       "Banda Azul - Cielo (Official Audio) ft. Grupo Norte, Orquesta Sur"))
            << QVariant(ver + QStringLiteral("a1B2c3D4e5F")) << false;
    // The same video as entry 4 of the current answer. The older file has five entries and not
    // eight, so here it is number 3, and its uploader is taken from channel.
    QTest::newRow("antigua, acentos")
            << antigua << 3 << QVariant(QStringLiteral("Música Latina ÑANDÚ"))
            << QVariant(QStringLiteral("🎵 Canción de Amor 🎵 – Niña ½ (Letra)"))
            << QVariant(ver + QStringLiteral("Mn5Bv6Cx7Za")) << false;
}

void PruebaRespuesta::entradas_de_las_respuestas_guardadas()
{
    QFETCH(QString, archivo);
    QFETCH(int, indice);
    QFETCH(QVariant, uploader);
    QFETCH(QVariant, title);
    QFETCH(QVariant, url);
    QFETCH(bool, verificado);

    const auto entries = leer_respuesta(leer_archivo(archivo));
    QVERIFY(entries);
    // Checked first because at() must not be given an index past the end; a shortened data file
    // then fails here with a clear message.
    QVERIFY(indice < entries->size());
    // Flat answers carry `url` and no `webpage_url`; the row falls back to it.
    comparar_entrada(entries->at(indice), uploader, title, QVariant(), url, verificado);
    // With webpage_url missing, the address of the row has to be exactly the entry's url.
    QCOMPARE(direccion_fila(entries->at(indice)), url.toString());
}

// canales lists the channel of each entry in file order, so it also fixes how many entries are
// read. oficiales lists the titles that elegir_lote returns, in its order.
void PruebaRespuesta::respuestas_guardadas_enteras_data()
{
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<QStringList>("canales");
    QTest::addColumn<QStringList>("oficiales");

    // Entry 5 has no channel and shows as a placeholder. "Noche En Vela" is among the official
    // titles here and drops out in the older answer, where no verified flag is given.
    QTest::newRow("actual")
            << QStringLiteral("respuesta_actual.json")
            << QStringList{QStringLiteral("Banda Azul Official Channel"),
                           QStringLiteral("Banda Azul"),
                           QStringLiteral("BandaAzulTV"),
                           QStringLiteral("Official Hits"),
                           QStringLiteral("Música Latina ÑANDÚ"),
                           QStringLiteral("<sin canal>"),
                           QStringLiteral("Banda Azul Official"),
                           QStringLiteral("Grupo Norte")}
            << QStringList{QStringLiteral(
                                   "Banda Azul - Cielo (Official Audio) ft. Grupo Norte, Orquesta Sur"),
                           QStringLiteral("Banda Azul - Noche En Vela (Official 4K Video)"),
                           QStringLiteral("Banda Azul - Luz (Lyric Video)")};
    // Without the verified flag only the channels that call themselves
    // official reach the official list.
    QTest::newRow("antigua")
            << QStringLiteral("respuesta_antigua.json")
            << QStringList{QStringLiteral("Banda Azul Official Channel"),
                           QStringLiteral("Banda Azul"),
                           QStringLiteral("Official Hits"),
                           QStringLiteral("Música Latina ÑANDÚ"),
                           QStringLiteral("Banda Azul Official")}
            << QStringList{QStringLiteral(
                                   "Banda Azul - Cielo (Official Audio) ft. Grupo Norte, Orquesta Sur"),
                           QStringLiteral("Banda Azul - Luz (Lyric Video)")};
}

void PruebaRespuesta::respuestas_guardadas_enteras()
{
    QFETCH(QString, archivo);
    QFETCH(QStringList, canales);
    QFETCH(QStringList, oficiales);

    const auto entries = leer_respuesta(leer_archivo(archivo));
    QVERIFY(entries);
    QStringList leidos;
    for (const EntradaResultado &e : *entries) {
        leidos << e.uploader.value_or(QStringLiteral("<sin canal>"));
        // Saved answers must be flat ones: a file recorded with webpage_url filled in would fail
        // here, even if all its channels were right.
        QVERIFY(!e.webpage_url);
        // Since webpage_url is missing, this checks that each entry's url can serve as the row's
        // address.
        QVERIFY(es_direccion_web(direccion_fila(e)));
    }
    QCOMPARE(leidos, canales);
    // Both files get the same arguments, so the difference between the two official lists comes
    // from the entries alone.
    QCOMPARE(titulos(elegir_lote(*entries, 0, true, QStringLiteral("Banda Azul"))), oficiales);
}

// The rule behind these rows is that a value of the wrong JSON type counts as missing: it is not
// converted and does not spoil the other fields or the entry.
void PruebaRespuesta::campos_de_una_entrada_data()
{
    QTest::addColumn<QByteArray>("objeto");
    QTest::addColumn<QVariant>("uploader");
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("webpage_url");
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<bool>("verificado");

    // An invalid QVariant, the value como_variante gives for a field that is not there.
    const QVariant nada;
    const QVariant a(QStringLiteral("a"));
    const QVariant u(QStringLiteral("https://www.youtube.com/watch?v=u"));

    // The raw strings next to each other are joined by the compiler into one JSON object; no
    // newline comes between them.
    QTest::newRow("completa")
            << QByteArray(R"({"uploader":"a","title":"t","webpage_url":"https://w/p",)"
                          R"("url":"https://www.youtube.com/watch?v=u","channel_is_verified":true})")
            << a << QVariant(QStringLiteral("t")) << QVariant(QStringLiteral("https://w/p")) << u
            << true;
    QTest::newRow("vacía") << QByteArray("{}") << nada << nada << nada << nada << false;
    QTest::newRow("nulos")
            << QByteArray(R"({"uploader":null,"channel":null,"title":null,"webpage_url":null,)"
                          R"("url":null,"channel_is_verified":null})")
            << nada << nada << nada << nada << false;
    // The counterpart of the null row above: "" is a text, so the field is present and must not
    // turn into a missing one.
    QTest::newRow("textos vacíos siguen presentes")
            << QByteArray(R"({"uploader":"","title":"","webpage_url":"","url":""})")
            << QVariant(QString("")) << QVariant(QString("")) << QVariant(QString(""))
            << QVariant(QString("")) << false;
    // Numbers are not turned into text: 5 does not become the uploader "5".
    QTest::newRow("números donde va texto")
            << QByteArray(R"({"uploader":5,"title":3.5,"webpage_url":0,"url":-1})") << nada << nada
            << nada << nada << false;
    QTest::newRow("booleanos donde va texto")
            << QByteArray(R"({"uploader":true,"title":false,"url":true})") << nada << nada << nada
            << nada << false;
    QTest::newRow("listas y objetos donde va texto")
            << QByteArray(R"({"uploader":{"name":"a"},"title":["t"],"webpage_url":[],)"
                          R"("url":{"href":"https://www.youtube.com/watch?v=u"}})")
            << nada << nada << nada << nada << false;

    // uploader falls back to channel (older yt-dlp gives only channel).
    QTest::newRow("solo channel") << QByteArray(R"({"channel":"a"})") << a << nada << nada << nada
                                  << false;
    // With both given, channel is ignored; it steps in when uploader is missing or null, as the
    // next row shows.
    QTest::newRow("uploader gana a channel")
            << QByteArray(R"({"uploader":"a","channel":"c"})") << a << nada << nada << nada << false;
    QTest::newRow("uploader nulo, channel") << QByteArray(R"({"uploader":null,"channel":"a"})") << a
                                            << nada << nada << nada << false;
    // The fallback is held to the same type rule, so a number in channel leaves the uploader
    // missing.
    QTest::newRow("channel que no es texto")
            << QByteArray(R"({"channel":7})") << nada << nada << nada << nada << false;

    // The verified flag counts only as JSON true.
    QTest::newRow("verificado false")
            << QByteArray(R"({"channel_is_verified":false})") << nada << nada << nada << nada
            << false;
    // The text "true", the number 1, a list and an object would all pass a loose test for truth;
    // each of them must give false.
    QTest::newRow("verificado como texto")
            << QByteArray(R"({"channel_is_verified":"true"})") << nada << nada << nada << nada
            << false;
    QTest::newRow("verificado como 1") << QByteArray(R"({"channel_is_verified":1})") << nada << nada
                                       << nada << nada << false;
    QTest::newRow("verificado en una lista")
            << QByteArray(R"({"channel_is_verified":[true]})") << nada << nada << nada << nada
            << false;
    QTest::newRow("verificado como objeto")
            << QByteArray(R"({"channel_is_verified":{"v":true}})") << nada << nada << nada << nada
            << false;

    QTest::newRow("escapes de JSON")
            << QByteArray(R"({"title":"\u00d1and\u00fa \ud83d\ude00 \"x\" \\ \/"})") << nada
            << QVariant(QStringLiteral("Ñandú 😀 \"x\" \\ /")) << nada << nada << false;
    // The bytes are spelled out so the row does not depend on how this source file is encoded: c3
    // b3 is ó and f0 9f 8e b5 is 🎵. A hexadecimal escape runs on while hexadecimal digits follow,
    // so take care with the letter after it when changing the text.
    QTest::newRow("UTF-8 crudo") << QByteArray("{\"title\":\"Canci\xc3\xb3n \xf0\x9f\x8e\xb5\"}")
                                 << nada << QVariant(QStringLiteral("Canción 🎵")) << nada << nada
                                 << false;
    // The x inside thumbnails is also called url, but it belongs to a nested object and must not
    // be taken for the entry's own.
    QTest::newRow("campos de más se ignoran")
            << QByteArray(R"({"title":"t","duration":215.0,"thumbnails":[{"url":"x"}],)"
                          R"("view_count":null,"_type":"url"})")
            << nada << QVariant(QStringLiteral("t")) << nada << nada << false;
}

void PruebaRespuesta::campos_de_una_entrada()
{
    QFETCH(QByteArray, objeto);
    QFETCH(QVariant, uploader);
    QFETCH(QVariant, title);
    QFETCH(QVariant, webpage_url);
    QFETCH(QVariant, url);
    QFETCH(bool, verificado);

    const QJsonDocument doc = QJsonDocument::fromJson(objeto);
    // Guards the table itself: a mistyped row stops here and shows its text, before it can look
    // like an entry with no fields.
    QVERIFY2(doc.isObject(), objeto.constData());
    comparar_entrada(leer_entrada(doc.object()), uploader, title, webpage_url, url, verificado);

    // The same inside a whole answer.
    const auto entries = leer_respuesta("{\"entries\":[" + objeto + "]}");
    QVERIFY(entries);
    // An entry with no usable field still counts as one, so even the row with {} must give a list
    // of size 1.
    QCOMPARE(entries->size(), 1);
    comparar_entrada(entries->at(0), uploader, title, webpage_url, url, verificado);
}

// valida separates a search that failed from one that found nothing. esperado is not looked at
// when valida is false, so those rows leave it empty.
void PruebaRespuesta::respuesta_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valida");
    QTest::addColumn<QStringList>("esperado");

    QTest::newRow("en orden") << QByteArray(R"({"entries":[{"title":"1"},{"title":"2"},{"title":"3"}]})")
                              << true
                              << QStringList{QStringLiteral("1"), QStringLiteral("2"),
                                             QStringLiteral("3")};
    // An empty list is a good answer with no results, not a failure.
    QTest::newRow("lista vacía") << QByteArray(R"({"entries":[]})") << true << QStringList();
    QTest::newRow("con salto de línea final, como imprime yt-dlp")
            << QByteArray("{\"entries\": [{\"title\": \"a\"}]}\n") << true
            << QStringList{QStringLiteral("a")};
    // Just the two objects directly in the list count. The title z sits in an inner list, which is
    // skipped whole and not opened.
    QTest::newRow("entradas que no son objetos se saltan")
            << QByteArray(R"({"entries":[1,"x",null,[],{"title":"a"},true,[{"title":"z"}],{"title":"b"}]})")
            << true << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("entrada vacía cuenta") << QByteArray(R"({"entries":[{}]})") << true
                                          << QStringList{QStringLiteral("<sin título>")};

    // A failed search.
    QTest::newRow("sin entries") << QByteArray(R"({"id":"x","title":"x","_type":"playlist"})")
                                 << false << QStringList();
    // Having the key is not enough: it must hold a list, and null, an object, a text or a number
    // in its place makes the search a failed one.
    QTest::newRow("entries nulo") << QByteArray(R"({"entries":null})") << false << QStringList();
    QTest::newRow("entries objeto") << QByteArray(R"({"entries":{"0":{"title":"a"}}})") << false
                                    << QStringList();
    QTest::newRow("entries texto") << QByteArray(R"({"entries":"[]"})") << false << QStringList();
    QTest::newRow("entries número") << QByteArray(R"({"entries":40})") << false << QStringList();
    QTest::newRow("lista arriba") << QByteArray(R"([{"title":"a"}])") << false << QStringList();
    QTest::newRow("texto arriba") << QByteArray(R"("entries")") << false << QStringList();
    QTest::newRow("vacía") << QByteArray() << false << QStringList();
    QTest::newRow("solo blancos") << QByteArray(" \n\t ") << false << QStringList();
    // yt-dlp's error text and an HTML page are not JSON, so they end as a failed search and not as
    // an empty one.
    QTest::newRow("basura") << QByteArray("ERROR: [youtube] Unable to download API page")
                            << false << QStringList();
    QTest::newRow("HTML") << QByteArray("<!DOCTYPE html><html><body>429</body></html>") << false
                          << QStringList();
    QTest::newRow("llave abierta") << QByteArray("{") << false << QStringList();
    // The first entry is complete, yet nothing is kept: an answer that does not parse as a whole
    // is refused as a whole.
    QTest::newRow("coma de más") << QByteArray(R"({"entries":[{"title":"a"},]})") << false
                                 << QStringList();
    // Each line would be valid alone, but text after the end of the first document makes the
    // parser refuse both.
    QTest::newRow("dos documentos")
            << QByteArray("{\"entries\":[]}\n{\"entries\":[]}") << false << QStringList();
    // The length is given because the first byte is zero: without it the array would end there and
    // the row would test an empty answer again.
    QTest::newRow("bytes binarios") << QByteArray("\x00\xff\xfe{\x01", 5) << false << QStringList();
}

void PruebaRespuesta::respuesta()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valida);
    QFETCH(QStringList, esperado);

    const auto entries = leer_respuesta(json);
    // An optional is compared as a bool, so that an empty list, which has a value, is told apart
    // from no answer at all.
    QCOMPARE(bool(entries), valida);
    if (entries)
        QCOMPARE(titulos(*entries), esperado);
}

// An answer cut short, as when the program dies while printing, must fail and not give the entries
// that did arrive.
void PruebaRespuesta::respuesta_cortada_a_la_mitad()
{
    const QByteArray entera = leer_archivo(QStringLiteral("respuesta_actual.json"));
    // Shows that the whole file is good, so that the refusals below can be put down to the cut.
    QVERIFY(leer_respuesta(entera));
    // The longest piece lacks two bytes and not one, because a file ending in a newline would
    // still be a whole document without it. The 1 is written as qsizetype so that the values in
    // the braces share one type.
    for (qsizetype corte : {qsizetype(1), entera.size() / 4, entera.size() / 2,
                            entera.size() - 2})
        QVERIFY2(!leer_respuesta(entera.left(corte)), qPrintable(QString::number(corte)));
}

// A download line has four fields after its mark: state, bytes so far, exact total and estimated
// total, with NA for an unknown number. A conversion line has two: state and stage. A fraction of
// -1 means that no share can be given.
void PruebaRespuesta::marca_de_progreso_data()
{
    QTest::addColumn<QByteArray>("linea");
    QTest::addColumn<bool>("es_marca");
    QTest::addColumn<int>("tipo");          // 0 download, 1 conversion
    QTest::addColumn<QByteArray>("estado");
    QTest::addColumn<double>("fraccion");
    QTest::addColumn<QByteArray>("etapa");

    // These numbers are compared with the tipo enumeration converted to int, so they depend on the
    // order of its values.
    const int d = 0, c = 1;
    QTest::newRow("total exacto") << QByteArray("vurez:descarga downloading 250 1000 NA") << true << d
                                  << QByteArray("downloading") << 0.25 << QByteArray();
    // 250 of 1000 gives 0.25; with the estimate of 2000 it would be 0.125, so the row shows which
    // of the two is used.
    QTest::newRow("el total exacto antes que la estimación")
            << QByteArray("vurez:descarga downloading 250 1000 2000") << true << d
            << QByteArray("downloading") << 0.25 << QByteArray();
    QTest::newRow("solo la estimación") << QByteArray("vurez:descarga downloading 250 NA 500") << true
                                        << d << QByteArray("downloading") << 0.5 << QByteArray();
    // A total of zero is treated as unknown, which also avoids dividing by it: the estimate gives
    // 100 / 400 = 0.25.
    QTest::newRow("total cero, la estimación") << QByteArray("vurez:descarga downloading 100 0 400")
                                               << true << d << QByteArray("downloading") << 0.25
                                               << QByteArray();
    // The line is still a valid mark: the state is known, and only the fraction is not.
    QTest::newRow("sin total") << QByteArray("vurez:descarga downloading 250 NA NA") << true << d
                               << QByteArray("downloading") << -1.0 << QByteArray();
    QTest::newRow("sin lo descargado") << QByteArray("vurez:descarga downloading NA 1000 NA") << true
                                       << d << QByteArray("downloading") << -1.0 << QByteArray();
    // An estimate can fall short: 1500 / 1000 would be 1.5, and the result is held at 1.
    QTest::newRow("más de lo previsto") << QByteArray("vurez:descarga downloading 1500 NA 1000")
                                        << true << d << QByteArray("downloading") << 1.0
                                        << QByteArray();
    QTest::newRow("terminada, con salto de línea")
            << QByteArray("vurez:descarga finished 1000 1000 NA\n") << true << d
            << QByteArray("finished") << 1.0 << QByteArray();
    // A conversion reports no amounts, so its fraction is -1 even when it has finished.
    QTest::newRow("conversión") << QByteArray("vurez:conversion started ExtractAudio") << true << c
                                << QByteArray("started") << -1.0 << QByteArray("ExtractAudio");
    QTest::newRow("conversión terminada") << QByteArray("vurez:conversion finished EmbedThumbnail")
                                          << true << c << QByteArray("finished") << -1.0
                                          << QByteArray("EmbedThumbnail");

    // The number of fields is exact. One too few here, or one too many in the next row, and the
    // line is no mark at all; nothing is filled in or joined. In rows with es_marca false the
    // columns after it are fillers.
    QTest::newRow("campos de menos") << QByteArray("vurez:descarga downloading 250 1000") << false
                                     << d << QByteArray() << -1.0 << QByteArray();
    QTest::newRow("campos de más") << QByteArray("vurez:conversion started Ext ractAudio") << false
                                   << d << QByteArray() << -1.0 << QByteArray();
    QTest::newRow("línea de yt-dlp") << QByteArray("[download]  25.0% of 3.00MiB") << false << d
                                     << QByteArray() << -1.0 << QByteArray();
    QTest::newRow("error") << QByteArray("ERROR: unable to download video data") << false << d
                           << QByteArray() << -1.0 << QByteArray();
    QTest::newRow("vacía") << QByteArray() << false << d << QByteArray() << -1.0 << QByteArray();
}

void PruebaRespuesta::marca_de_progreso()
{
    QFETCH(QByteArray, linea);
    QFETCH(bool, es_marca);
    QFETCH(int, tipo);
    QFETCH(QByteArray, estado);
    QFETCH(double, fraccion);
    QFETCH(QByteArray, etapa);

    const std::optional<MarcaProgreso> m = leer_marca_progreso(linea);
    QCOMPARE(m.has_value(), es_marca);
    // Reached without a mark only when the row expects none, since the comparison above has
    // already ended the others.
    if (!m)
        return;
    QCOMPARE(int(m->tipo), tipo);
    QCOMPARE(m->estado, estado);
    // QCOMPARE on doubles allows a small relative error. That works for the values in the table,
    // but it is a poor fit for an expected 0, should such a row be added.
    QCOMPARE(m->fraccion, fraccion);
    QCOMPARE(m->etapa, etapa);
}

QTEST_APPLESS_MAIN(PruebaRespuesta)
#include "test_respuesta.moc"
