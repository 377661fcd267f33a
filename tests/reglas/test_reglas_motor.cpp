// The readers of what release sites, gpgv and the engine's programs say
// (reglas/reglas_motor.h): Qt Core only, no process, no network.

#include "reglas/reglas_motor.h"

#include <QFile>
#include <QtTest>

namespace {

// VUREZ_TEST_DATA has to expand to a string literal, because it is glued to "/motor" at compile
// time inside QStringLiteral. VUREZ_FUENTES, used further down for the key files under
// actualizador/claves, is under the same condition.
const QString kDatos = QStringLiteral(VUREZ_TEST_DATA "/motor");
// Sixty-four hexadecimal digits, the length of a SHA-256. It is written in lower case because that
// is the form the readers must return: the rows that feed kHash.toUpper() still expect kHash back.
const QByteArray kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const QByteArray kOtro = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
// Fingerprints are forty upper-case digits. kPrimaria is also the key expected from the keyring in
// firmas/subclave, so the two must change together; the last sixteen digits of kSubclave are the
// ID in the GOODSIG line used further down.
const QByteArray kPrimaria = "D0E32E1BE0986E4FAE9B4E999358281CAA56BD58";
const QByteArray kSubclave = "966BD8FAF8CF398A64D5EB909477D38C72DAFB08";

// A file that cannot be opened and an empty file both come back as an empty array, so the caller
// has to rule that out before it trusts a comparison.
QByteArray leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds one status line with ten fields after VALIDSIG: the fingerprint of the key that signed
// comes first and that of its primary key last. The closing newline lets a row join it to other
// status lines on either side.
QByteArray validsig(const QByteArray &firmante, const QByteArray &primaria)
{
    return "[GNUPG:] VALIDSIG " + firmante + " 2026-12-16 1797426334 0 4 0 22 8 00 " + primaria + '\n';
}

} // namespace

// QTest runs each slot here as a test, except those ending in _data: such a slot runs first and
// fills a table, and the slot of the same name then runs once per row and picks the columns up
// with QFETCH. The link is the name alone, so a pair must be renamed together, and column names
// and types must match on both sides. The pairs share nothing but the constants above, so a new
// case is normally just one more row.
class PruebaReglasMotor : public QObject
{
    Q_OBJECT

private slots:
    void fecha_de_version_data();
    void fecha_de_version();
    void versiones_ytdlp_data();
    void versiones_ytdlp();
    void etiquetas_deno_data();
    void etiquetas_deno();
    void version_corresponde_data();
    void version_corresponde();
    void hash_en_sumas_data();
    void hash_en_sumas();
    void suma_unica_data();
    void suma_unica();
    void firma_valida_data();
    void firma_valida();
    void huella_clave_de_llavero_data();
    void huella_clave_de_llavero();
    void ruta_de_miembro_data();
    void ruta_de_miembro();
    void nombre_en_windows_data();
    void nombre_en_windows();
    void espera_data();
    void espera();
};

// A version is a date in the form yyyy.MM.dd, with an optional fourth part made of digits.
// Whatever breaks that form must give an invalid QDate, never a date guessed from the part that
// could be read.
void PruebaReglasMotor::fecha_de_version_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QDate>("fecha"); // invalid: no date
    QTest::newRow("release") << "2026.08.19" << QDate(2026, 8, 19);
    QTest::newRow("con blancos") << " 2023.03.04\n" << QDate(2023, 3, 4);
    // The fourth part is checked but does not change the date: 2026.08.19.232850 gives 19 August,
    // the same as the plain release.
    QTest::newRow("nightly") << "2026.08.19.232850" << QDate(2026, 8, 19);
    // Found by fuzzing: the nightly's number was added up as an int.
    QTest::newRow("nightly de muchas cifras") << "2026.08.19.2300000000000000000000000000" << QDate(2026, 8, 19);
    // The fourth part may be left out, but once its dot is there it needs at least one digit.
    QTest::newRow("punto sin número") << "2026.08.19." << QDate();
    QTest::newRow("número con letras") << "2026.08.19.12a" << QDate();
    // Full-width digits count as digits for QChar::isDigit, so the reader has to look for ASCII 0
    // to 9.
    QTest::newRow("cifras no ASCII") << "２０２６.08.19" << QDate();
    QTest::newRow("separador") << "2026-08-19" << QDate();
    // The shape is right but February has no 30th day, so the calendar is checked as well as the
    // digits.
    QTest::newRow("fecha imposible") << "2026.02.30" << QDate();
    QTest::newRow("corta") << "2026.8.19" << QDate();
    QTest::newRow("vacía") << "" << QDate();
}

void PruebaReglasMotor::fecha_de_version()
{
    QFETCH(QString, version);
    QFETCH(QDate, fecha);
    // Two invalid QDates compare equal, so the rows that expect a refusal go through the same
    // comparison as the others.
    QCOMPARE(fecha_version_ytdlp(version), fecha);
}

void PruebaReglasMotor::versiones_ytdlp_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("orden"); // -1, 0, 1; 2: not comparable
    QTest::newRow("igual") << "2026.08.19" << "2026.08.19" << 0;
    QTest::newRow("día anterior") << "2026.08.18" << "2026.08.19" << -1;
    QTest::newRow("año siguiente") << "2027.01.01" << "2026.12.31" << 1;
    QTest::newRow("de 2023 frente a 2026") << "2023.03.04" << "2026.08.19" << -1;
    // With the same date, the version that has a fourth part is the later one; between two of them
    // that number decides, so 100000 comes before 232850 in the next row.
    QTest::newRow("nightly tras su release") << "2026.08.19.232850" << "2026.08.19" << 1;
    QTest::newRow("nightlies") << "2026.08.19.100000" << "2026.08.19.232850" << -1;
    // One side without a valid date is enough to leave the pair without an order; it is not
    // treated as older.
    QTest::newRow("fecha imposible") << "2026.02.30" << "2026.02.28" << 2;
    QTest::newRow("texto") << "latest" << "2026.08.19" << 2;
    QTest::newRow("vacía") << "" << "2026.08.19" << 2;
    // Unlike the Deno tags below, a yt-dlp version takes no leading v.
    QTest::newRow("con v") << "v2026.08.19" << "2026.08.19" << 2;
}

void PruebaReglasMotor::versiones_ytdlp()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, orden);
    const auto r = comparar_versiones_ytdlp(a, b);
    // A 2 in the table stands for an empty optional, which is why it is compared with has_value()
    // and never with the result. QCOMPARE leaves the function when it fails, so the lines below
    // run only if the optional is as the row says.
    QCOMPARE(r.has_value(), orden != 2);
    if (r)
        QCOMPARE(*r, orden);
    // Swapping the arguments must flip the sign: the row with -1 for 18 against 19 August has to
    // give 1 the other way round, and equal versions stay at 0.
    if (r)
        QCOMPARE(*comparar_versiones_ytdlp(b, a), -orden);
}

// The expected order is that of Semantic Versioning, with a leading v and three numbers required.
// As in the table above, 2 means that the two cannot be compared.
void PruebaReglasMotor::etiquetas_deno_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("orden");
    QTest::newRow("igual") << "v2.9.6" << "v2.9.6" << 0;
    QTest::newRow("parche") << "v2.9.5" << "v2.9.6" << -1;
    // As text "10" sorts before "9"; read as numbers 10 is greater, so v2.10.0 is the newer one.
    QTest::newRow("números, no texto") << "v2.10.0" << "v2.9.6" << 1;
    QTest::newRow("mayor") << "v3.0.0" << "v2.99.99" << 1;
    QTest::newRow("previa antes de la release") << "v2.0.0-rc.1" << "v2.0.0" << -1;
    QTest::newRow("previas por número") << "v2.0.0-rc.2" << "v2.0.0-rc.10" << -1;
    // In the part after the hyphen, a field made of digits ranks below one with letters, and when
    // all the shared fields are equal the longer list ranks higher: rc comes before rc.1.
    QTest::newRow("número antes que palabra") << "v2.0.0-1" << "v2.0.0-alpha" << -1;
    QTest::newRow("más campos después") << "v2.0.0-rc" << "v2.0.0-rc.1" << -1;
    // The result is 0 although the strings differ, so an order of 0 does not mean that the two
    // tags are the same text.
    QTest::newRow("metadatos no cuentan") << "v2.0.0+abc" << "v2.0.0" << 0;
    QTest::newRow("dos números") << "v2.9" << "v2.9.6" << 2;
    QTest::newRow("texto") << "canary" << "v2.9.6" << 2;
}

void PruebaReglasMotor::etiquetas_deno()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, orden);
    const auto r = comparar_etiquetas_deno(a, b);
    QCOMPARE(r.has_value(), orden != 2);
    if (r) {
        QCOMPARE(*r, orden);
        QCOMPARE(*comparar_etiquetas_deno(b, a), -orden);
    }
}

// One table serves two functions: the deno column chooses which of them reads the row. In both,
// etiqueta is the release's tag and respuesta what the program prints about itself.
void PruebaReglasMotor::version_corresponde_data()
{
    QTest::addColumn<bool>("deno");
    QTest::addColumn<QString>("etiqueta");
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<bool>("corresponde");
    QTest::newRow("yt-dlp") << false << "2026.08.19" << "2026.08.19" << true;
    QTest::newRow("yt-dlp con salto de línea") << false << "2026.08.19" << "2026.08.19\n" << true;
    QTest::newRow("yt-dlp de otra versión") << false << "2026.08.19" << "2026.07.01" << false;
    // Both strings hold the same date, so comparing what fecha_version_ytdlp returns would accept
    // this pair; the whole version has to match.
    QTest::newRow("yt-dlp nightly por release") << false << "2026.08.19" << "2026.08.19.232850" << false;
    QTest::newRow("yt-dlp que dice otra cosa") << false << "2026.08.19" << "2026.08.19 (pip)" << false;
    // Equal text is not enough: the tag itself must have the form of a version.
    QTest::newRow("etiqueta que no es versión") << false << "latest" << "latest" << false;
    QTest::newRow("deno") << true << "v2.9.6" << "deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)" << true;
    QTest::newRow("deno solo") << true << "v2.9.6" << "deno 2.9.6" << true;
    QTest::newRow("deno de otra versión") << true << "v2.9.6" << "deno 2.9.5 (stable, release, x86_64-unknown-linux-gnu)" << false;
    // 2.9.60 begins with 2.9.6, so the number must be compared as a whole word and not as a
    // prefix.
    QTest::newRow("deno con prefijo") << true << "v2.9.6" << "deno 2.9.60 (stable)" << false;
    // The v belongs to the tag and is missing from the program's answer; a tag without it is
    // refused even though the numbers agree.
    QTest::newRow("deno sin v") << true << "2.9.6" << "deno 2.9.6" << false;
    QTest::newRow("otro programa") << true << "v2.9.6" << "node 2.9.6" << false;
}

void PruebaReglasMotor::version_corresponde()
{
    QFETCH(bool, deno);
    QFETCH(QString, etiqueta);
    QFETCH(QString, respuesta);
    QFETCH(bool, corresponde);
    QCOMPARE(deno ? version_deno_corresponde(etiqueta, respuesta) : version_ytdlp_corresponde(etiqueta, respuesta),
             corresponde);
}

// An empty hash means that no single sum was found. Byte strings are wrapped in QByteArray because
// QTest stores a bare literal as a QString, which does not fit these columns.
void PruebaReglasMotor::hash_en_sumas_data()
{
    QTest::addColumn<QByteArray>("sumas");
    QTest::addColumn<QByteArray>("hash");
    // The names around the wanted one begin with yt-dlp too and carry kOtro, so a search by prefix
    // would meet the wrong sum.
    QTest::newRow("como las publica yt-dlp")
            << QByteArray(kOtro + "  yt-dlp.exe\n" + kHash + "  yt-dlp\n" + kOtro + "  yt-dlp_linux\n") << kHash;
    QTest::newRow("modo binario") << QByteArray(kHash + " *yt-dlp\n") << kHash;
    QTest::newRow("CRLF") << QByteArray(kOtro + "  yt-dlp.exe\r\n" + kHash + "  yt-dlp\r\n") << kHash;
    QTest::newRow("sin fin de línea") << QByteArray(kHash + "  yt-dlp") << kHash;
    QTest::newRow("mayúsculas") << QByteArray(kHash.toUpper() + "  yt-dlp\n") << kHash;
    QTest::newRow("sin línea de yt-dlp") << QByteArray(kOtro + "  yt-dlp.exe\n" + kOtro + "  yt-dlp_macos\n") << QByteArray();
    // The name runs to the end of the line, so a blank after it belongs to another name; only the
    // line ending, LF or CRLF, is taken off.
    QTest::newRow("nombre con espacio detrás") << QByteArray(kHash + "  yt-dlp \n") << QByteArray();
    QTest::newRow("ruta delante") << QByteArray(kHash + "  dist/yt-dlp\n") << QByteArray();
    // Two different sums for one name leave no way to choose, so neither is returned. The same sum
    // twice, as in the next row, is no conflict, even with different mode marks.
    QTest::newRow("dos sumas distintas") << QByteArray(kHash + "  yt-dlp\n" + kOtro + "  yt-dlp\n") << QByteArray();
    QTest::newRow("la misma dos veces") << QByteArray(kHash + "  yt-dlp\n" + kHash + " *yt-dlp\n") << kHash;
    QTest::newRow("suma corta") << QByteArray(kHash.left(63) + "  yt-dlp\n") << QByteArray();
    QTest::newRow("suma no hexadecimal") << QByteArray(kHash.left(63) + "g  yt-dlp\n") << QByteArray();
    // Between sum and name there are exactly two characters: a space, then a space or the asterisk
    // of binary mode.
    QTest::newRow("un solo espacio") << QByteArray(kHash + " yt-dlp\n") << QByteArray();
    QTest::newRow("vacío") << QByteArray() << QByteArray();
}

void PruebaReglasMotor::hash_en_sumas()
{
    QFETCH(QByteArray, sumas);
    QFETCH(QByteArray, hash);
    // The leading :: is needed because the slot has the same name as the function under test and
    // hides it; without it the call would look for a member that takes arguments. The signature
    // and keyring tests do the same.
    QCOMPARE(::hash_en_sumas(sumas, "yt-dlp"), hash);
}

void PruebaReglasMotor::suma_unica_data()
{
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<QByteArray>("hash");
    // Must stay the same as the name that suma_unica() passes, or the rows with a name would all
    // be refused.
    const QByteArray zip = "deno-x86_64-unknown-linux-gnu.zip";
    QTest::newRow("con nombre") << QByteArray(kHash + "  " + zip + '\n') << kHash;
    QTest::newRow("mayúsculas") << QByteArray(kHash.toUpper() + "  " + zip + '\n') << kHash;
    // A sum with no name is accepted here, whereas hash_en_sumas is asked for the line of one name
    // among several.
    QTest::newRow("sola") << kHash << kHash;
    QTest::newRow("sola en mayúsculas, CRLF") << QByteArray(kHash.toUpper() + "\r\n") << kHash;
    QTest::newRow("líneas en blanco al final") << QByteArray(kHash + "  " + zip + "\n\n") << kHash;
    QTest::newRow("blancos al final, CRLF") << QByteArray(kHash + "  " + zip + "\r\n \r\n\t\r\n") << kHash;
    QTest::newRow("de otro archivo") << QByteArray(kHash + "  deno-aarch64-unknown-linux-gnu.zip\n") << QByteArray();
    // The file must hold one sum. A second line refuses the whole text even when the name is
    // right; only blank lines may follow the first.
    QTest::newRow("dos líneas") << QByteArray(kHash + "  " + zip + '\n' + kOtro + "  " + zip + '\n') << QByteArray();
    QTest::newRow("página de error") << QByteArray("<html>Not Found</html>\n") << QByteArray();
    QTest::newRow("vacío") << QByteArray() << QByteArray();
}

void PruebaReglasMotor::suma_unica()
{
    QFETCH(QByteArray, texto);
    QFETCH(QByteArray, hash);
    QCOMPARE(hash_de_suma_unica(texto, "deno-x86_64-unknown-linux-gnu.zip"), hash);
}

void PruebaReglasMotor::firma_valida_data()
{
    QTest::addColumn<QByteArray>("estado");
    QTest::addColumn<bool>("valida");
    // GOODSIG carries no weight by itself: this text alone is refused in the row without VALIDSIG,
    // and the CRLF row is accepted without it.
    const QByteArray buena = "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 9477D38C72DAFB08 Prueba\n";
    QTest::newRow("por la clave") << QByteArray(buena + validsig(kPrimaria, kPrimaria)) << true;
    // The last field of VALIDSIG decides. A subkey may sign for its primary key, so the first
    // field can differ from the fingerprint asked for; the row with the two swapped is refused.
    QTest::newRow("por su subclave") << QByteArray(buena + validsig(kSubclave, kPrimaria)) << true;
    QTest::newRow("por otra clave") << QByteArray(buena + validsig(kSubclave, kSubclave)) << false;
    QTest::newRow("la huella buena en el primer campo") << QByteArray(buena + validsig(kPrimaria, kSubclave)) << false;
    QTest::newRow("sin VALIDSIG") << buena << false;
    QTest::newRow("nada") << QByteArray() << false;
    // Nine fields, with the primary key missing. The signer's fingerprint must not be taken in its
    // place, although here it is the right one.
    QTest::newRow("VALIDSIG sin clave principal")
            << QByteArray("[GNUPG:] VALIDSIG " + kPrimaria + " 2026-12-16 1797426334 0 4 0 22 8 00\n") << false;
    // The VALIDSIG line is perfect in this row and the next two; the line about the expiry or the
    // revocation has to outweigh it.
    QTest::newRow("clave caducada")
            << QByteArray("[GNUPG:] EXPKEYSIG 34C390B814C45CB9 Prueba\n" + validsig(kPrimaria, kPrimaria)) << false;
    QTest::newRow("clave revocada")
            << QByteArray("[GNUPG:] REVKEYSIG 271998F12775901E Prueba\n" + validsig(kPrimaria, kPrimaria)) << false;
    QTest::newRow("firma caducada")
            << QByteArray("[GNUPG:] EXPSIG 271998F12775901E Prueba\n" + validsig(kPrimaria, kPrimaria)) << false;
    // The bad line comes after the good one here, so the reader cannot stop at the first VALIDSIG:
    // it has to go through all the output.
    QTest::newRow("ERRSIG") << QByteArray(validsig(kPrimaria, kPrimaria) + "[GNUPG:] ERRSIG 1 22 8 00 1 9\n") << false;
    QTest::newRow("BADSIG") << QByteArray(validsig(kPrimaria, kPrimaria) + "[GNUPG:] BADSIG 1 x\n") << false;
    QTest::newRow("CRLF") << QByteArray(validsig(kPrimaria, kPrimaria).replace("\n", "\r\n")) << true;
    // mid(9) removes "[GNUPG:] ", nine characters with its blank. Without that prefix a line is
    // not a status line, whatever it says.
    QTest::newRow("sin prefijo de estado") << QByteArray(validsig(kPrimaria, kPrimaria).mid(9)) << false;
    QTest::newRow("huella en minúsculas") << QByteArray(buena + validsig(kPrimaria.toLower(), kPrimaria.toLower())) << false;
}

void PruebaReglasMotor::firma_valida()
{
    QFETCH(QByteArray, estado);
    QFETCH(bool, valida);
    QCOMPARE(::firma_valida(estado, kPrimaria), valida);
}

void PruebaReglasMotor::huella_clave_de_llavero_data()
{
    QTest::addColumn<QString>("llavero");
    QTest::addColumn<QByteArray>("huella_clave");
    QTest::newRow("yt-dlp") << QStringLiteral(VUREZ_FUENTES "/actualizador/claves/yt-dlp.gpg")
                            << QByteArray("AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
    QTest::newRow("clave de prueba") << kDatos + QStringLiteral("/clave_prueba.gpg")
                                     << QByteArray("4C9A80255939799735FA45440DA2661D33FD57ED");
    // The keyring holds a primary key and its subkey, and the answer is the primary's fingerprint,
    // the one firma_valida compares with the last VALIDSIG field.
    QTest::newRow("con subclave") << kDatos + QStringLiteral("/firmas/subclave/llavero.gpg") << kPrimaria;
    // A revoked key still has a fingerprint to report. Its revocation shows up elsewhere, as the
    // REVKEYSIG line that firma_valida refuses.
    QTest::newRow("revocada") << kDatos + QStringLiteral("/firmas/revocada/llavero.gpg")
                              << QByteArray("0D123E1A74109CD55523329B271998F12775901E");
    // With two keys there is no single answer, so the result is empty and not the first one found.
    QTest::newRow("dos claves") << kDatos + QStringLiteral("/firmas/otra_clave/llavero.gpg") << QByteArray();
    QTest::newRow("firma, no llavero") << kDatos + QStringLiteral("/firmas/subclave/SHA2-256SUMS.sig") << QByteArray();
    // The armoured text form is not decoded; only a binary keyring is read.
    QTest::newRow("armadura") << QStringLiteral(VUREZ_FUENTES "/actualizador/claves/yt-dlp-signing-key.asc") << QByteArray();
}

void PruebaReglasMotor::huella_clave_de_llavero()
{
    QFETCH(QString, llavero);
    QFETCH(QByteArray, huella_clave);
    const QByteArray datos = leer(llavero);
    // Without this check a missing file would pass the rows that expect an empty fingerprint,
    // since leer() also gives an empty array.
    QVERIFY(!datos.isEmpty());
    QCOMPARE(::huella_clave_de_llavero(datos), huella_clave);
    // Cut anywhere, it is never read as another key.
    for (qsizetype n = 1; n < datos.size(); n += 7) {
        const QByteArray h = ::huella_clave_de_llavero(datos.left(n));
        // The whole answer is allowed as well as none, because the cut may fall after everything
        // the fingerprint depends on.
        QVERIFY(h.isEmpty() || h == huella_clave);
    }
}

// An empty segura means that the entry is refused. Otherwise it is the path in a plain form: "."
// parts and a final slash are dropped, so "a/./b" becomes "a/b".
void PruebaReglasMotor::ruta_de_miembro_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("segura");
    QTest::newRow("archivo") << "deno" << "deno";
    QTest::newRow("en carpetas") << "yt_dlp/extractor/youtube.py" << "yt_dlp/extractor/youtube.py";
    QTest::newRow("carpeta") << "yt_dlp/" << "yt_dlp";
    QTest::newRow("con ./") << "./deno" << "deno";
    QTest::newRow("punto en medio") << "a/./b" << "a/b";
    QTest::newRow("absoluta") << "/usr/bin/deno" << "";
    QTest::newRow("sube") << "../deno" << "";
    // From a, the first .. returns to the starting folder and the second leaves it. The path is
    // refused, not cut down to what remains.
    QTest::newRow("sube en medio") << "a/../../deno" << "";
    // An empty part is refused and not merged, unlike a "." part.
    QTest::newRow("doble barra") << "a//b" << "";
    QTest::newRow("barra invertida") << "..\\deno" << "";
    QTest::newRow("control") << QStringLiteral("a\nb") << "";
    QTest::newRow("vacía") << "" << "";
    // Once the dot is dropped nothing is left to name, so this ends like the empty path.
    QTest::newRow("solo punto") << "." << "";
    QTest::newRow("nombre de 256 bytes") << QString(256, QLatin1Char('a')) << "";
    // The limit of 255 applies to one name and is inclusive.
    QTest::newRow("nombre de 255 bytes") << QString(255, QLatin1Char('a')) << QString(255, QLatin1Char('a'));
    // Bytes as the file system counts them, not characters.
    QTest::newRow("nombre de 256 bytes en 128 letras") << QString(128, QChar(0xe9)) << "";
    // é takes two bytes in UTF-8, so 127 of them make 254 and fit, while 128 make 256 and do not.
    // The emoji in the next row takes four: 64 of them also make 256.
    QTest::newRow("nombre de 254 bytes en 127 letras") << QString(127, QChar(0xe9)) << QString(127, QChar(0xe9));
    QTest::newRow("nombre de 256 bytes en 64 emojis") << QStringLiteral("🎵").repeated(64) << "";
    QTest::newRow("acentos") << "licencias/módulo.txt" << "licencias/módulo.txt";
    // A release is unpacked alike everywhere: a part Windows cannot hold
    // refuses the entry on every system.
    QTest::newRow("dispositivo en carpetas") << "yt_dlp/aux.py" << "";
    QTest::newRow("flujo de NTFS") << "deno:Zone.Identifier" << "";
    QTest::newRow("carpeta con punto final") << "yt_dlp./x.py" << "";
}

void PruebaReglasMotor::ruta_de_miembro()
{
    QFETCH(QString, ruta);
    QFETCH(QString, segura);
    QCOMPARE(ruta_de_miembro_segura(ruta), segura);
}

void PruebaReglasMotor::nombre_en_windows_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<bool>("posible");
    QTest::newRow("archivo") << "youtube.py" << true;
    QTest::newRow("sin extensión") << "deno" << true;
    QTest::newRow("acentos y emoji") << "canción 🎵.txt" << true;
    QTest::newRow("punto al principio") << ".gitignore" << true;
    QTest::newRow("blanco dentro") << "a b.txt" << true;
    QTest::newRow("vacío") << "" << false;
    QTest::newRow("dos puntos") << "a:b" << false;
    QTest::newRow("barra invertida") << "a\\b" << false;
    QTest::newRow("barra") << "a/b" << false;
    QTest::newRow("menor") << "a<b" << false;
    QTest::newRow("mayor") << "a>b" << false;
    QTest::newRow("comillas") << "a\"b" << false;
    QTest::newRow("tubería") << "a|b" << false;
    QTest::newRow("interrogación") << "a?b" << false;
    QTest::newRow("asterisco") << "a*b" << false;
    QTest::newRow("tabulador") << "a\tb" << false;
    // The NUL is inserted as a QChar because a plain C literal would end at it and leave just "a",
    // which is a possible name.
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("DEL") << QStringLiteral("a\x7f") << false;
    QTest::newRow("punto final") << "nombre." << false;
    QTest::newRow("blanco final") << "nombre " << false;
    QTest::newRow("solo puntos") << ".." << false;
    QTest::newRow("CON") << "CON" << false;
    QTest::newRow("con en minúsculas") << "con" << false;
    QTest::newRow("PRN") << "PRN" << false;
    QTest::newRow("AUX") << "Aux" << false;
    // Windows looks at the name before the first dot, so nul.txt and NUL.tar.gz both mean the
    // device NUL. Blanks before that dot do not count either, which is why "nul .txt" is refused
    // too.
    QTest::newRow("NUL con extensión") << "nul.txt" << false;
    QTest::newRow("NUL con dos extensiones") << "NUL.tar.gz" << false;
    QTest::newRow("NUL y blancos antes de la extensión") << "nul .txt" << false;
    QTest::newRow("COM1") << "COM1" << false;
    QTest::newRow("com9 con extensión") << "com9.py" << false;
    QTest::newRow("LPT1") << "lpt1" << false;
    QTest::newRow("LPT9") << "LPT9.log" << false;
    // Windows also takes the superscripts ¹, ² and ³ as the digit of a COM or LPT device.
    QTest::newRow("COM con superíndice") << QStringLiteral("COM\u00b9") << false;
    QTest::newRow("LPT con superíndice") << QStringLiteral("lpt\u00b3.txt") << false;
    // Only the device names themselves.
    QTest::newRow("COM0") << "COM0" << true;
    QTest::newRow("COM10") << "COM10" << true;
    QTest::newRow("LPT") << "LPT" << true;
    QTest::newRow("CONSOLA") << "consola.py" << true;
    QTest::newRow("prefijo de dispositivo") << "auxiliar" << true;
    // The part before the first dot is "mi", so the device name after it does no harm.
    QTest::newRow("dispositivo tras otro nombre") << "mi.con" << true;
    QTest::newRow("dispositivo con guion") << "nul-1.txt" << true;
}

void PruebaReglasMotor::nombre_en_windows()
{
    QFETCH(QString, nombre);
    QFETCH(bool, posible);
    QCOMPARE(nombre_posible_en_windows(nombre), posible);
}

void PruebaReglasMotor::espera_data()
{
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("retry_after");
    QTest::addColumn<int>("fallos");
    QTest::addColumn<qint64>("segundos"); // -1: no waiting
    // A qint64, so that products such as 30 * m have the type of the segundos column; QTest does
    // not convert an int, which is also why -1 is written as qint64(-1).
    const qint64 m = 60;
    QTest::newRow("404 no hace esperar") << 404 << QByteArray() << 1 << qint64(-1);
    QTest::newRow("200") << 200 << QByteArray("60") << 1 << qint64(-1);
    // The first failure waits 30 minutes and each further one doubles it: the third gives 30 * 2 *
    // 2 = 120 minutes. The row with 40 failures stops at one day, 86400 seconds.
    QTest::newRow("403, primera vez") << 403 << QByteArray() << 1 << 30 * m;
    QTest::newRow("503, tercera vez") << 503 << QByteArray() << 3 << 120 * m;
    QTest::newRow("500, muchas veces: un día") << 500 << QByteArray() << 40 << 24 * 60 * m;
    // The longer of the two waits wins: 7200 seconds are more than the 1800 of a first failure,
    // while the 5 seconds of the next row are less and change nothing.
    QTest::newRow("429 con Retry-After largo") << 429 << QByteArray("7200") << 1 << 120 * m;
    QTest::newRow("429 con Retry-After corto") << 429 << QByteArray("5") << 1 << 30 * m;
    // The server's own figure has a higher limit than the doubling: 315360000 seconds are cut to
    // 604800, seven days.
    QTest::newRow("Retry-After de diez años: una semana") << 429 << QByteArray("315360000") << 1 << 7 * 24 * 60 * m;
    // Measured from the fixed time in espera(): from 12:00 to 15:00 UTC there are three hours, 180
    // minutes.
    QTest::newRow("Retry-After como fecha") << 429 << QByteArray("Wed, 16 Dec 2026 15:00:00 GMT") << 1 << 180 * m;
    QTest::newRow("Retry-After ilegible") << 503 << QByteArray("pronto") << 1 << 30 * m;
    QTest::newRow("Retry-After negativo") << 503 << QByteArray("-100") << 1 << 30 * m;
}

void PruebaReglasMotor::espera()
{
    QFETCH(int, codigo);
    QFETCH(QByteArray, retry_after);
    QFETCH(int, fallos);
    QFETCH(qint64, segundos);
    // The clock is passed in, so the row with a date always gives the same result. It is in UTC
    // because HTTP dates are in GMT.
    const QDateTime ahora(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    const auto r = espera_tras_respuesta(codigo, retry_after, fallos, ahora);
    // An empty optional becomes -1, which cannot be mistaken for a wait.
    QCOMPARE(r.value_or(-1), segundos);
}

// Gives a main() without an application object, which is enough because nothing here needs an
// event loop. The .moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_APPLESS_MAIN(PruebaReglasMotor)
#include "test_reglas_motor.moc"
