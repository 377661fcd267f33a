// The tags of a saved MP3: the one rule that makes them from what the
// engine knows of a video, on the shapes real titles and channels take, and
// the readers of what the engine prints.

#include "reglas/reglas_etiquetas.h"

#include <QtTest>

// The slots with a _data partner run once per row of its table, while texto_de_una_linea and
// pedido build their own input and run once. No slot leaves anything behind for the next, so they
// can be changed or run one at a time.
class PruebaReglasEtiquetas : public QObject
{
    Q_OBJECT

private slots:
    void artista_y_titulo_data();
    void artista_y_titulo();
    void notas_de_video_data();
    void notas_de_video();
    void anio_data();
    void anio();
    void texto_de_una_linea();
    void datos_del_motor_data();
    void datos_del_motor();
    void portada_data();
    void portada();
    void sonoridad_data();
    void sonoridad();
    void textos_replaygain_data();
    void textos_replaygain();
    void pedido();
};

void PruebaReglasEtiquetas::artista_y_titulo_data()
{
    // The first five columns are what the engine may know and the last three are the tags
    // expected. The plain literals in the rows are read as UTF-8 into the QString columns, so
    // accents can be written as they are.
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("canal");
    QTest::addColumn<QString>("artista"); // what the site knows of the music
    QTest::addColumn<QString>("pista");
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("artista_esperado");
    QTest::addColumn<QString>("titulo_esperado");
    QTest::addColumn<QString>("album_esperado");

    // A default QString compares equal to an empty one, so these rows do not tell a null tag from
    // an empty tag.
    const QString n; // not known
    // The site knows the music: an auto-generated "- Topic" video.
    QTest::newRow("Topic, con artista, pista y álbum")
            << "Despechá" << "ROSALÍA - Topic" << "ROSALÍA" << "DESPECHÁ" << "MOTOMAMI +"
            << "ROSALÍA" << "DESPECHÁ" << "MOTOMAMI +";
    // The " - Topic" ending comes off the channel, and what remains is the artist. The title has
    // no separator and passes through unchanged.
    QTest::newRow("Topic sin datos de la música") << "Saoko" << "ROSALÍA - Topic" << n << n << n
                                                   << "ROSALÍA" << "Saoko" << n;
    // With artist and track both known, the title is not taken apart, so its dash survives.
    QTest::newRow("Topic, título con guion") << "Bohemian Rhapsody - Remastered 2011" << "Queen - Topic"
                                             << "Queen" << "Bohemian Rhapsody - Remastered 2011" << "A Night At The Opera"
                                             << "Queen" << "Bohemian Rhapsody - Remastered 2011" << "A Night At The Opera";
    // An auto-generated video titled with its track's bare name, of which
    // the site said nothing more: the dash is the track's own.
    QTest::newRow("Topic sin datos, título con guion") << "Bohemian Rhapsody - Remastered 2011" << "Queen - Topic"
                                                       << n << n << n
                                                       << "Queen" << "Bohemian Rhapsody - Remastered 2011" << n;
    // On such a channel the title is cut only if its left side is the channel's own name. Here
    // "Queen" is on both sides of that comparison, whereas in the row above the left side is the
    // song.
    QTest::newRow("Topic sin datos, el artista en el título") << "Queen - Bohemian Rhapsody" << "Queen - Topic"
                                                              << n << n << n << "Queen" << "Bohemian Rhapsody" << n;
    // The channel does not match the left side, but the known artist does, and that is enough to
    // cut. A known artist therefore does not stop the title from being cleaned.
    QTest::newRow("solo el artista, el título da la canción")
            << "Banda Azul - Cielo (Official Video)" << "Discos del Sur" << "Banda Azul" << n << n
            << "Banda Azul" << "Cielo" << n;
    // A known track replaces the title altogether. The artist still has to come from the channel,
    // since nothing else names one.
    QTest::newRow("solo la pista") << "Lo que sea" << "Discos del Sur" << n << "Cielo" << n
                                   << "Discos del Sur" << "Cielo" << n;
    // A known album says nothing about the other two tags, so the title is still cut and stripped
    // of its note.
    QTest::newRow("solo el álbum") << "Banda Azul - Cielo (Audio)" << "Banda Azul" << n << n << "Azul"
                                   << "Banda Azul" << "Cielo" << "Azul";

    // The artist in the title, on the artist's own channel.
    QTest::newRow("VEVO, (Official Video)") << "Shakira - Hips Don't Lie (Official Video)" << "shakiraVEVO"
                                            << n << n << n << "Shakira" << "Hips Don't Lie" << n;
    QTest::newRow("raya –, [Official Music Video]") << "Rosalía – Despechá [Official Music Video]" << "Rosalía"
                                                    << n << n << n << "Rosalía" << "Despechá" << n;
    QTest::newRow("raya —") << "Banda Azul — Cielo" << "Banda Azul" << n << n << n << "Banda Azul" << "Cielo" << n;
    // The comparison ignores case, but the tag takes the spelling of the title and not that of the
    // channel.
    QTest::newRow("mayúsculas, (Video Oficial)") << "KAROL G - PROVENZA (Video Oficial)" << "Karol G"
                                                 << n << n << n << "KAROL G" << "PROVENZA" << n;
    QTest::newRow("[Video Oficial]") << "Artista Uno - Mi Canción [Video Oficial]" << "Artista Uno"
                                     << n << n << n << "Artista Uno" << "Mi Canción" << n;
    // "Official" is taken off the end of the channel's name before comparing, as "Oficial" is in
    // the next row.
    QTest::newRow("canal Official") << "Banda Azul - Cielo (Official Video)" << "Banda Azul Official"
                                    << n << n << n << "Banda Azul" << "Cielo" << n;
    QTest::newRow("canal Oficial") << "Los Tigres - La Puerta (Videoclip Oficial)" << "Los Tigres Oficial"
                                   << n << n << n << "Los Tigres" << "La Puerta" << n;
    QTest::newRow("canal con tilde, título sin") << "Rosalia - Saoko (Official Video)" << "Rosalía"
                                                 << n << n << n << "Rosalia" << "Saoko" << n;
    // Accents and blanks do not count when names are compared: "camilosesto" is the same name as
    // the title's left side. The tag again keeps the title's spelling, with its blanks.
    QTest::newRow("título con tilde, canal sin") << "Camilo Sesto - Vivir Así Es Morir de Amor" << "camilosesto"
                                                 << n << n << n << "Camilo Sesto" << "Vivir Así Es Morir de Amor" << n;
    // A hyphen separates only with blanks around it. The first one here is inside a name, so the
    // cut falls at the second.
    QTest::newRow("guion en el nombre del artista") << "Jay-Z - Empire State of Mind (Lyrics)" << "JAY-Z"
                                                    << n << n << n << "Jay-Z" << "Empire State of Mind" << n;
    QTest::newRow("(En Vivo) se queda") << "Banda Azul - Cielo (En Vivo)" << "Banda Azul" << n << n << n
                                        << "Banda Azul" << "Cielo (En Vivo)" << n;
    // The first separator is the one that cuts, and the rest of the title, later dashes included,
    // belongs to the song.
    QTest::newRow("dos guiones") << "Banda Azul - Cielo - Versión Acústica" << "Banda Azul" << n << n << n
                                 << "Banda Azul" << "Cielo - Versión Acústica" << n;
    QTest::newRow("guion dentro de la canción") << "Banda Azul - Cielo-Mar (Audio)" << "Banda Azul" << n << n << n
                                                << "Banda Azul" << "Cielo-Mar" << n;
    // The channel need be only one of several joined names, here the first and in the next two
    // rows the second. The whole left side still becomes the artist, so no collaborator is lost.
    QTest::newRow("A x B") << "Banda Azul x Grupo Norte - Cielo (Official Video)" << "Banda Azul" << n << n << n
                           << "Banda Azul x Grupo Norte" << "Cielo" << n;
    QTest::newRow("A & B, canal de B") << "Grupo Norte & Banda Azul - Cielo" << "Banda Azul" << n << n << n
                                       << "Grupo Norte & Banda Azul" << "Cielo" << n;
    QTest::newRow("A feat. B") << "Banda Azul feat. Grupo Norte - Cielo" << "Grupo Norte" << n << n << n
                               << "Banda Azul feat. Grupo Norte" << "Cielo" << n;
    // A channel ending in VEVO lets the title be cut even when the left side is not its name. The
    // same title shape on an ordinary channel stays whole, as in the "resubido por otro canal"
    // row.
    QTest::newRow("VEVO de otro nombre: corta igual") << "Other Artist - Song (Official Video)" << "ArtistVEVO"
                                                      << n << n << n << "Other Artist" << "Song" << n;
    // The note stands after the closing quote, so it has to go before the quotes can be seen as a
    // pair around the song.
    QTest::newRow("canción entre comillas") << "Banda Azul - \"Cielo\" (Official Video)" << "Banda Azul"
                                            << n << n << n << "Banda Azul" << "Cielo" << n;
    // Here the note is inside the quotes and shows up at the end only once they are off. Together
    // with the row above, this needs notes to be looked for both before and after unquoting.
    QTest::newRow("comillas tipográficas") << "Banda Azul - “Cielo (Letra)”" << "Banda Azul"
                                           << n << n << n << "Banda Azul" << "Cielo" << n;
    // Tabs, line feeds and repeated blanks count as one blank before the title is cut, so
    // "-\tCielo" still has a separator in front of it. The channel is trimmed as well.
    QTest::newRow("blancos de más y salto de línea") << "  Banda Azul  -\tCielo\n(Official Video) " << " Banda Azul "
                                                     << n << n << n << "Banda Azul" << "Cielo" << n;

    // Shapes of real uploads: notes with more words, notes before a credit
    // or a tail, "Artist: Song", lyric channels.
    QTest::newRow("nota y luego | álbum") << "Artista - Canción (Video Oficial) | Nombre del Álbum" << "Artista"
                                          << n << n << n << "Artista" << "Canción" << "Nombre del Álbum";
    // The album named by the engine wins over the one after the bar, but the tail is still removed
    // from the title.
    QTest::newRow("| álbum, el motor sabe otro") << "Carin Leon - Primera Cita (Video Oficial) | Colmillo de Leche"
                                                 << "Carin Leon" << n << n << "Primera Cita (Single)"
                                                 << "Carin Leon" << "Primera Cita" << "Primera Cita (Single)";
    // A tail that is just the channel's name is dropped and not taken for an album. With no
    // separator left in the title, the artist comes from the channel.
    QTest::newRow("| el canal no es álbum") << "Cielo (Official Video) | Banda Azul" << "Banda Azul" << n << n << n
                                            << "Banda Azul" << "Cielo" << n;
    // After "//" the tail is dropped too, but it is not used as the album, unlike the text after a
    // bar.
    QTest::newRow("// canal, no álbum") << "Bad Bunny - Tití Me Preguntó (Video Oficial) // Un Verano Sin Ti"
                                        << "Bad Bunny" << n << n << n << "Bad Bunny" << "Tití Me Preguntó" << n;
    // The bar is read as the start of a tail only when a video note comes before it. Without one
    // it may be part of the song's name, so all of it stays.
    QTest::newRow("| sin nota de vídeo: se queda") << "Banda Azul - Cielo | Azul" << "Banda Azul" << n << n << n
                                                   << "Banda Azul" << "Cielo | Azul" << n;
    // Only the note goes, and the credit after it closes up with the song. The credit is kept in
    // the title and not moved to the artist.
    QTest::newRow("nota antes de ft.") << "Jax Jones - Breathe (Official Audio) ft. Ina Wroldsen" << "Jax Jones"
                                       << n << n << n << "Jax Jones" << "Breathe ft. Ina Wroldsen" << n;
    QTest::newRow("nota antes de feat., VEVO")
            << "Calvin Harris - Feels (Official Video) feat. Pharrell Williams, Katy Perry, Big Sean"
            << "CalvinHarrisVEVO" << n << n << n
            << "Calvin Harris" << "Feels feat. Pharrell Williams, Katy Perry, Big Sean" << n;
    // A word about remastering goes when the note also says it is a video. Alone, as
    // "(Remastered)" in the table of notes, it names a version and stays.
    QTest::newRow("(Official Video Remastered)") << "Queen - Bohemian Rhapsody (Official Video Remastered)"
                                                 << "Queen Official" << n << n << n << "Queen" << "Bohemian Rhapsody" << n;
    QTest::newRow("(4K Remaster)") << "Rick Astley - Never Gonna Give You Up (Official Video) (4K Remaster)"
                                   << "Rick Astley" << n << n << n << "Rick Astley" << "Never Gonna Give You Up" << n;
    QTest::newRow("(Video Oficial Remasterizado)") << "Soda Stereo - De Música Ligera (Video Oficial Remasterizado)"
                                                   << "Soda Stereo" << n << n << n << "Soda Stereo" << "De Música Ligera" << n;
    // A colon can separate too, but only when its left side is the channel's name. "Star Wars: The
    // Force Theme", a few rows below, stays whole because the channel is another name.
    QTest::newRow("Artista: Canción") << "Metallica: Enter Sandman (Official Music Video)" << "Metallica"
                                      << n << n << n << "Metallica" << "Enter Sandman" << n;
    // The loose comparison also applies before a colon: the accent is ignored and "Oficial" comes
    // off the channel before the two sides are matched.
    QTest::newRow("Artista: Canción, en español") << "Héroes del Silencio: Entre Dos Tierras (Videoclip Oficial)"
                                                  << "Heroes del Silencio Oficial" << n << n << n
                                                  << "Héroes del Silencio" << "Entre Dos Tierras" << n;
    QTest::newRow("dos puntos que no son del canal") << "Star Wars: The Force Theme" << "John Williams - Topic"
                                                     << n << n << n << "John Williams" << "Star Wars: The Force Theme" << n;
    // The channel has nothing to do with the artist, yet the title is cut: a lyrics note is taken
    // as a sign that someone else uploaded the song. "(Official Video)" on an unrelated channel
    // does not have that effect.
    QTest::newRow("canal de letras, (Lyrics)") << "Lewis Capaldi - Someone You Loved (Lyrics)" << "7clouds"
                                               << n << n << n << "Lewis Capaldi" << "Someone You Loved" << n;
    QTest::newRow("canal de letras, (Letra)") << "Shakira - Acróstico (Letra)" << "Letras Latinas"
                                              << n << n << n << "Shakira" << "Acróstico" << n;
    // The lyrics note permits the cut even when a credit follows it, so it must be noticed before
    // it is removed.
    QTest::newRow("canal de letras, [Lyric Video] en medio") << "Karol G - Bichota [Lyric Video] ft. Nadie"
                                                             << "Lyrics Vibes" << n << n << n
                                                             << "Karol G" << "Bichota ft. Nadie" << n;
    // The channel matches the right side, so the title is written song first and cutting it would
    // swap the tags. It is left whole without its note, and the channel gives the artist.
    QTest::newRow("letra en el canal del lado derecho") << "Someone You Loved - Lewis Capaldi (Lyrics)"
                                                        << "Lewis Capaldi" << n << n << n
                                                        << "Lewis Capaldi" << "Someone You Loved - Lewis Capaldi" << n;
    // Without a channel there is nothing to judge the two sides by. The note still goes, but the
    // artist stays empty.
    QTest::newRow("letra sin canal: no se corta") << "Lewis Capaldi - Someone You Loved (Lyrics)" << n
                                                  << n << n << n << n << "Lewis Capaldi - Someone You Loved" << n;
    // The rule for Topic channels comes before the one for lyrics: the left side is not the
    // channel's name, so the dash belongs to the song.
    QTest::newRow("letra en un canal Topic") << "Cielo - Versión Acústica (Letra)" << "Banda Azul - Topic"
                                             << n << n << n << "Banda Azul" << "Cielo - Versión Acústica" << n;
    // A bracket can hold several parts separated by a dash. Only the part about the video is
    // removed, and the brackets stay around the rest.
    QTest::newRow("versión y vídeo separados") << "Banda Azul - Cielo (En Vivo - Video Oficial)" << "Banda Azul"
                                               << n << n << n << "Banda Azul" << "Cielo (En Vivo)" << n;
    // Here version and video are in one part that cannot be divided, so the whole note is kept and
    // the word "Live" is not lost.
    QTest::newRow("versión y vídeo juntos") << "Banda Azul - Cielo (Official Live Video)" << "Banda Azul"
                                            << n << n << n << "Banda Azul" << "Cielo (Official Live Video)" << n;
    // A channel named by the word the loose match takes off other names.
    QTest::newRow("canal Topic a secas") << "Topic - Breaking Me (Official Video)" << "Topic" << n << n << n
                                         << "Topic" << "Breaking Me" << n;
    // Taking the word off would leave an empty name to compare with, so a channel that is nothing
    // but that word is compared as it stands.
    QTest::newRow("canal Vevo a secas") << "Vevo - Cielo (Official Video)" << "Vevo" << n << n << n
                                        << "Vevo" << "Cielo" << n;
    QTest::newRow("canal Official a secas") << "Official - Cielo (Official Audio)" << "Official" << n << n << n
                                            << "Official" << "Cielo" << n;
    // Compatibility forms: full-width letters are the letters.
    QTest::newRow("nombre de ancho completo") << "ＹＯＡＳＯＢＩ - 夜に駆ける" << "YOASOBI" << n << n << n
                                              << "ＹＯＡＳＯＢＩ" << "夜に駆ける" << n;
    // Both sides are folded to their ordinary letters for comparing, and the note is recognised in
    // its full-width form. Only the comparison is folded: the row above keeps the wide letters in
    // the tag.
    QTest::newRow("canal de ancho completo") << "Yoasobi - Idol 【ＭＶ】" << "ＹＯＡＳＯＢＩ" << n << n << n
                                             << "Yoasobi" << "Idol" << n;
    QTest::newRow("nota de ancho completo") << "Banda Azul - Cielo (Ｏｆｆｉｃｉａｌ Ｖｉｄｅｏ)" << "Banda Azul"
                                            << n << n << n << "Banda Azul" << "Cielo" << n;

    // No artist in the title that the channel stands for.
    QTest::newRow("resubido por otro canal: no se corta")
            << "Other - Song (Official Video)" << "Música Sin Parar 24/7" << n << n << n
            << "Música Sin Parar 24/7" << "Other - Song" << n;
    // The separator is there, but the channel is on neither side and no note hints at another
    // uploader. The title stays whole and the channel is the artist.
    QTest::newRow("otro canal, guion de subtítulo") << "Cielo - Versión Acústica" << "Banda Azul" << n << n << n
                                                    << "Banda Azul" << "Cielo - Versión Acústica" << n;
    QTest::newRow("(feat. X) (Official Audio)") << "Cielo (feat. Grupo Norte) (Official Audio)" << "Banda Azul"
                                                << n << n << n << "Banda Azul" << "Cielo (feat. Grupo Norte)" << n;
    // Only the ending is removed. Blanks are not put back between the words, so the tag is
    // "BandaAzul".
    QTest::newRow("sin artista, canal VEVO") << "Cielo (Official Video)" << "BandaAzulVEVO" << n << n << n
                                             << "BandaAzul" << "Cielo" << n;
    QTest::newRow("sin artista, canal Oficial") << "Cielo (Video Oficial)" << "Banda Azul Oficial" << n << n << n
                                                << "Banda Azul" << "Cielo" << n;
    QTest::newRow("sin artista, canal cualquiera") << "Cielo" << "Banda Azul" << n << n << n
                                                   << "Banda Azul" << "Cielo" << n;
    QTest::newRow("canal que solo es VEVO") << "Cielo" << "VEVO" << n << n << n << "VEVO" << "Cielo" << n;
    // A note is not removed when it is the whole title, since the tag would be left empty.
    QTest::newRow("solo una nota") << "(Official Video)" << "Banda Azul" << n << n << n
                                   << "Banda Azul" << "(Official Video)" << n;
    // Both dashes lack text on one side, so neither separates an artist from a song.
    QTest::newRow("guion sin nada a un lado") << "- Cielo -" << "Banda Azul" << n << n << n
                                              << "Banda Azul" << "- Cielo -" << n;
    QTest::newRow("sin canal") << "Cielo (Audio)" << n << n << n << n << n << "Cielo" << n;
    // With nothing known, the result is empty tags and not an error or a made-up name.
    QTest::newRow("nada") << n << n << n << n << n << n << n << n;
}

void PruebaReglasEtiquetas::artista_y_titulo()
{
    QFETCH(QString, titulo);
    QFETCH(QString, canal);
    QFETCH(QString, artista);
    QFETCH(QString, pista);
    QFETCH(QString, album);
    QFETCH(QString, artista_esperado);
    QFETCH(QString, titulo_esperado);
    QFETCH(QString, album_esperado);

    // Only these five fields are set. The others keep their defaults, so the row alone decides the
    // three tags compared.
    DatosVideo d;
    d.titulo = titulo;
    d.canal = canal;
    d.artista = artista;
    d.pista = pista;
    d.album = album;
    const Etiquetas e = etiquetas_de(d);
    QCOMPARE(e.artista, artista_esperado);
    QCOMPARE(e.titulo, titulo_esperado);
    QCOMPARE(e.album, album_esperado);

    // Older releases name the channel only as the uploader; it stands in.
    DatosVideo solo_subidor = d;
    solo_subidor.canal.clear();
    solo_subidor.subidor = canal;
    // The channel's name has moved to the other field and the same artist and title must come out.
    // That covers the cutting rules as well as the plain fallback, since every row goes through
    // it.
    const Etiquetas s = etiquetas_de(solo_subidor);
    QCOMPARE(s.artista, artista_esperado);
    QCOMPARE(s.titulo, titulo_esperado);
}

void PruebaReglasEtiquetas::notas_de_video_data()
{
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("esperado");

    const QString c = QStringLiteral("Cielo");
    // Each note becomes a row named after itself and must vanish together with the blank before
    // it. The list mixes languages, letter case, kinds of bracket and full-width forms, which all
    // have to be read as the same notes.
    for (const char *nota : {"(Official Video)", "[Official Music Video]", "(Video Oficial)", "(Vídeo Oficial)",
                             "(Videoclip Oficial)", "(Lyric Video)", "(Official Lyric Video)", "(Video Lyric)",
                             "(Lyrics)", "(Letra)", "(Con Letra)", "(Letra Oficial)", "(Audio)", "(Official Audio)",
                             "(Audio Oficial)", "(Visualizer)", "(Official Visualizer)", "(HD)", "(4K)",
                             "(Official 4K Video)", "[HQ]", "(OFFICIAL VIDEO)", "(official video)", "[MV]", "[M/V]",
                             "(Music Video)", "(Video Musical)", "(Clip Officiel)", "(Official Video - HD)",
                             "{Official Video}", "【MV】", "（Official Video）", "(Official Video Remastered)",
                             "(Video Oficial Remasterizado)", "(Remastered in 4K)", "[Official HD Video]",
                             "(Vídeo Oficial HD)", "(Letra/Lyrics)", "(Lyric Video Oficial)", "(Video Con Letra)",
                             "【ＭＶ】", "(Ｏｆｆｉｃｉａｌ Ｖｉｄｅｏ)", "［Ｏｆｆｉｃｉａｌ Ａｕｄｉｏ］"})
        QTest::newRow(nota) << c + u' ' + QString::fromUtf8(nota) << c;
    // Notes that name a version, or say more than what the video is.
    for (const char *nota : {"(En Vivo)", "(Live)", "(Remix)", "(Acústico)", "(Acoustic)", "(feat. Grupo Norte)",
                             "(ft. Grupo Norte)", "(Remastered 2011)", "(Official Video 2019)", "(Versión Salsa)",
                             "(Explicit)", "(Radio Edit)", "(Instrumental)", "(Karaoke)", "(Extended Mix)",
                             "(Performance Video)", "(Video de Grupo Norte)", "(Remastered)", "(Official Live Video)",
                             "(Video Oficial En Vivo)", "(Live at Wembley)"})
        QTest::newRow(nota) << c + u' ' + QString::fromUtf8(nota) << c + u' ' + QString::fromUtf8(nota);
    QTest::newRow("varias, todas de vídeo") << "Cielo [Official Music Video] [HD]" << c;
    // The version note survives whether it comes before or after the video note. Each bracket at
    // the end is judged by itself, so meeting a version does not end the search.
    QTest::newRow("versión, luego vídeo") << "Cielo (En Vivo) (Video Oficial)" << "Cielo (En Vivo)";
    QTest::newRow("vídeo, luego versión") << "Cielo (Video Oficial) (En Vivo)" << "Cielo (En Vivo)";
    // Text after a bracket protects it, unless that text is a credit such as "ft." or "feat.", as
    // in the next two rows.
    QTest::newRow("nota en medio") << "Cielo (Official Video) Remix" << "Cielo (Official Video) Remix";
    QTest::newRow("nota antes de ft.") << "Cielo (Official Audio) ft. Grupo Norte" << "Cielo ft. Grupo Norte";
    QTest::newRow("nota antes de feat.") << "Cielo [Video Oficial] feat. Grupo Norte" << "Cielo feat. Grupo Norte";
    QTest::newRow("versión antes de ft.") << "Cielo (En Vivo) ft. Grupo Norte" << "Cielo (En Vivo) ft. Grupo Norte";
    // A credit follows, but no title would be left in front of it, so the note stays.
    QTest::newRow("nota al principio y ft.") << "(Official Video) ft. Grupo Norte" << "(Official Video) ft. Grupo Norte";
    QTest::newRow("partes de versión y de vídeo") << "Cielo (En Vivo - Video Oficial)" << "Cielo (En Vivo)";
    // A bar divides the parts just as a dash does. "(HD)" goes as a whole, then "Official Video"
    // goes out of the other note, and the square brackets remain around "Live".
    QTest::newRow("partes con barra") << "Cielo [Live | Official Video] (HD)" << "Cielo [Live]";
    // When no part is about the video, the note comes back exactly as written, separator included.
    QTest::newRow("partes, ninguna de vídeo") << "Cielo (En Vivo - Madrid)" << "Cielo (En Vivo - Madrid)";
    QTest::newRow("nota al principio") << "(Official Video) Cielo" << "(Official Video) Cielo";
    QTest::newRow("sin blanco antes") << "Cielo(Official Video)" << c;
    // A bracket inside another is not taken out on its own, since the outer one holds a version.
    QTest::newRow("anidada") << "Cielo (Remix (Official Video))" << "Cielo (Remix (Official Video))";
    QTest::newRow("sin cerrar") << "Cielo (Official Video" << "Cielo (Official Video";
    // The closing sign has to be the partner of the opening one. Mixed signs are ordinary text, as
    // is a bracket that is never closed.
    QTest::newRow("corchetes cruzados") << "Cielo (Official Video]" << "Cielo (Official Video]";
    QTest::newRow("vacía") << "Cielo ()" << "Cielo ()";
    // Joining words are accepted beside a video word, as in "(Con Letra)", but they do not make a
    // note by themselves. The empty bracket above fails for the same reason: nothing in it speaks
    // of a video.
    QTest::newRow("solo palabras de unión") << "Cielo (Con)" << "Cielo (Con)";
    QTest::newRow("solo la nota") << "(Official Video)" << "(Official Video)";
    // The last note goes first. The other one is then all that remains of the title, and so it is
    // kept.
    QTest::newRow("solo notas") << "(Official Video) [HD]" << "(Official Video)";
}

void PruebaReglasEtiquetas::notas_de_video()
{
    QFETCH(QString, titulo);
    QFETCH(QString, esperado);
    QCOMPARE(quitar_notas_de_video(titulo), esperado);
    // Once is enough.
    QCOMPARE(quitar_notas_de_video(esperado), esperado);
}

void PruebaReglasEtiquetas::anio_data()
{
    // Three sources for one year. The first that gives a usable year wins, in the order release
    // date, release year, upload date.
    QTest::addColumn<QString>("publicacion");
    QTest::addColumn<int>("anio_publicacion");
    QTest::addColumn<QString>("subida");
    QTest::addColumn<int>("esperado");

    QTest::newRow("fecha de publicación primero") << "20190517" << 2018 << "20240315" << 2019;
    QTest::newRow("luego el año de publicación") << QString() << 2018 << "20240315" << 2018;
    QTest::newRow("luego la subida") << QString() << 0 << "20240315" << 2024;
    QTest::newRow("ninguna") << QString() << 0 << QString() << 0;
    // "NA" gives no year, so the search goes on. Four digits at the start are enough for a date,
    // which is why "2024x" still counts.
    QTest::newRow("fecha que no es una fecha") << "NA" << 0 << "2024x" << 2024;
    // A year that does not fit in four digits is treated as not known, so the upload date is used
    // instead.
    QTest::newRow("año fuera de rango") << QString() << 12345 << "20240315" << 2024;
    // The digits "0000" are not taken as a year. An expected 0 means that no year is known.
    QTest::newRow("año cero") << "00000101" << 0 << QString() << 0;
}

void PruebaReglasEtiquetas::anio()
{
    QFETCH(QString, publicacion);
    QFETCH(int, anio_publicacion);
    QFETCH(QString, subida);
    QFETCH(int, esperado);
    DatosVideo d;
    d.fecha_publicacion = publicacion;
    d.anio_publicacion = anio_publicacion;
    d.fecha_subida = subida;
    QCOMPARE(etiquetas_de(d).anio, esperado);
}

// Whatever comes in, a tag is one line of whole text, of a bounded length.
void PruebaReglasEtiquetas::texto_de_una_linea()
{
    DatosVideo d;
    // The two control characters and the line end come to a single blank between the words, and
    // U+2028 becomes a blank too. The lone surrogate turns into U+FFFD, where the file name rule
    // would drop it. The emoji is a proper pair and stays.
    d.titulo = QStringLiteral("Cielo") + QChar(0) + QChar(7) + QStringLiteral("\r\nazul") + QChar(0x2028)
            + QChar(0xD800) + QStringLiteral(" 😀");
    // Longer than the limit, so the artist, which is taken from the channel, must come out cut to
    // exactly kLargoMaximoEtiqueta characters.
    d.canal = QString(3000, u'x') + QStringLiteral("😀");
    // The no-break space counts as a blank at the ends, like the tab.
    d.album = QStringLiteral("\t Azul \u00A0");
    d.direccion = QStringLiteral(" https://www.youtube.com/watch?v=cielo01\n");
    const Etiquetas e = etiquetas_de(d);
    QCOMPARE(e.titulo, QStringLiteral("Cielo azul \uFFFD 😀"));
    QCOMPARE(e.album, QStringLiteral("Azul"));
    QCOMPARE(e.direccion, QStringLiteral("https://www.youtube.com/watch?v=cielo01"));
    QCOMPARE(e.artista, QString(kLargoMaximoEtiqueta, u'x'));
    // A cut never splits a surrogate pair.
    d.canal = QString(kLargoMaximoEtiqueta - 1, u'x') + QStringLiteral("😀");
    // The emoji needs two units and only one is free before the limit. Keeping its first half
    // would leave a lone surrogate, so the whole character is dropped and the tag ends one unit
    // short.
    QCOMPARE(etiquetas_de(d).artista, QString(kLargoMaximoEtiqueta - 1, u'x'));
}

void PruebaReglasEtiquetas::datos_del_motor_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("esperado"); // title, artist, track, album, channel, uploader,
                                               // release date, upload date, address
    QTest::addColumn<int>("anio");

    // As yt-dlp 2023.03.04 prints it, non-ASCII escaped.
    QTest::newRow("2023.03.04") << QByteArray(R"({"title": "Despech\u00e1", "artist": "ROSALIA", "track": "DESPECH\u00c1",)"
                                              R"( "album": "MOTOMAMI +", "channel": "ROSAL\u00cdA - Topic",)"
                                              R"( "uploader": "ROSAL\u00cdA - Topic", "release_year": 2022,)"
                                              R"( "upload_date": "20220728", "webpage_url": "https://www.youtube.com/watch?v=x"})")
                                << QStringList{"Despechá", "ROSALIA", "DESPECHÁ", "MOTOMAMI +", "ROSALÍA - Topic",
                                               "ROSALÍA - Topic", "", "20220728", "https://www.youtube.com/watch?v=x"}
                                << 2022;
    // Current releases add the lists.
    QTest::newRow("actual, con listas") << QByteArray(R"({"title": "A", "artist": "Uno, Dos", "artists": ["Uno", "Dos"],)"
                                                      R"( "release_date": "20200101", "release_year": 2020})")
                                        << QStringList{"A", "Uno, Dos", "", "", "", "", "20200101", "", ""} << 2020;
    // Without the joined text, the list is joined with ", ". The number and the empty string in it
    // are skipped, so they leave no stray comma.
    QTest::newRow("solo la lista") << QByteArray(R"({"artists": ["Uno", 7, "", "Dos"]})")
                                   << QStringList{"", "Uno, Dos", "", "", "", "", "", "", ""} << 0;
    // A release year is accepted as digits in a string as well as a number.
    QTest::newRow("año como texto") << QByteArray(R"({"release_year": "1999"})")
                                    << QStringList{"", "", "", "", "", "", "", "", ""} << 1999;
    QTest::newRow("año raro") << QByteArray(R"({"release_year": 1999.5})")
                              << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    // A double this large has no int value, and converting it would be undefined behaviour in C++.
    // The range has to be checked first, and the result is 0.
    QTest::newRow("año enorme") << QByteArray(R"({"release_year": 1e300})")
                                << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    // An ordinary text-to-number conversion accepts a sign. This text is four characters long but
    // not four digits, so it is no year.
    QTest::newRow("año con signo") << QByteArray(R"({"release_year": "+999"})")
                                   << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    // A value of the wrong type counts as not known and is not turned into text: the number 5 does
    // not become the title "5", nor does the numeric date become a date.
    QTest::newRow("tipos equivocados") << QByteArray(R"({"title": 5, "artist": null, "track": ["x"], "album": {},)"
                                                     R"( "channel": true, "upload_date": 20240315})")
                                       << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    QTest::newRow("vacío") << QByteArray("{}") << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    QTest::newRow("NA") << QByteArray("NA") << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    // The outermost value has to be an object. One found inside a list is not searched for.
    QTest::newRow("lista") << QByteArray(R"([{"title": "x"}])") << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
    // Cut-off JSON gives nothing at all, not even the title that could already be read.
    QTest::newRow("cortado") << QByteArray(R"({"title": "x")") << QStringList{"", "", "", "", "", "", "", "", ""} << 0;
}

void PruebaReglasEtiquetas::datos_del_motor()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, esperado);
    QFETCH(int, anio);
    const DatosVideo d = leer_datos_video(json);
    // The fields are put in the order the table lists them, so a change there has to be made here
    // too. The extra parentheses keep the macro from taking the commas inside the braces for its
    // own.
    QCOMPARE((QStringList{d.titulo, d.artista, d.pista, d.album, d.canal, d.subidor, d.fecha_publicacion,
                          d.fecha_subida, d.direccion}),
             esperado);
    QCOMPARE(d.anio_publicacion, anio);
}

void PruebaReglasEtiquetas::portada_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("una") << QByteArray(R"(["dl_7.webp"])") << "dl_7.webp";
    // The list may hold a full path while the base is a bare name. Only the file's name is
    // compared and returned.
    QTest::newRow("ruta de la carpeta") << QByteArray(R"(["/home/u/dl_7.jpg"])") << "dl_7.jpg";
    // Backslashes separate folders on every system here, so the result does not depend on where
    // the test runs. They are doubled because the text is JSON.
    QTest::newRow("ruta de Windows") << QByteArray(R"(["C:\\Users\\u\\dl_7.webp"])") << "dl_7.webp";
    // The number is skipped, "otra.jpg" has another base, and "dl_70.jpg" begins like the base but
    // has no dot right after it. Two entries fit, and the first in the list is taken.
    QTest::newRow("la primera que vale") << QByteArray(R"([7, "otra.jpg", "dl_70.jpg", "dl_7.png", "dl_7.jpg"])")
                                         << "dl_7.png";
    // After the base there must be a dot and an extension that is not empty.
    QTest::newRow("solo la base") << QByteArray(R"(["dl_7", "dl_7."])") << QString();
    QTest::newRow("ninguna descargada") << QByteArray("[]") << QString();
    // This is valid JSON, a string holding NA, but it is no list. The "no es JSON" row covers text
    // that does not parse at all.
    QTest::newRow("sin miniaturas (2023.03.04)") << QByteArray(R"("NA")") << QString();
    QTest::newRow("no es JSON") << QByteArray("dl_7.webp") << QString();
}

void PruebaReglasEtiquetas::portada()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, esperado);
    QCOMPARE(portada_de(json, QStringLiteral("dl_7")), esperado);
    // An empty base must match nothing, whatever the list holds, or an unrelated file could be
    // taken for the cover.
    QCOMPARE(portada_de(json, QString()), QString());
    // A save whose temporary files went to the cache folder: its base is a
    // path there, and so is its thumbnail, however the engine wrote it.
    const QString cache = QStringLiteral("/home/u/.cache/vurez-ozeze-rud/");
    QByteArray en_cache = json;
    // The order matters: the folder put in by the second replacement itself begins with
    // "/home/u/", and the first one would change it again if it ran later.
    en_cache.replace("/home/u/", cache.toUtf8()).replace("\"dl_7", ("\"" + cache + "dl_7").toUtf8());
    // The Windows path and the text that is no JSON are touched by neither replacement. The
    // Windows row still expects the cache path, so the folder must come from the base and only the
    // file's name from the list.
    QCOMPARE(portada_de(en_cache, cache + QStringLiteral("dl_7")), esperado.isEmpty() ? QString() : cache + esperado);
}

void PruebaReglasEtiquetas::sonoridad_data()
{
    QTest::addColumn<QByteArray>("salida"); // FFmpeg's standard error
    QTest::addColumn<bool>("medida");
    QTest::addColumn<double>("integrada");
    QTest::addColumn<double>("pico");

    // As FFmpeg 5.1 writes it on standard error, after its stream lines.
    const QByteArray resumen = "Input #0, mp3, from 'file:dl_7.mp3':\n"
                               "  Duration: 00:03:00.05, start: 0.025057, bitrate: 150 kb/s\n"
                               "[Parsed_ebur128_0 @ 0x56201c5ecf80] Summary:\n\n"
                               "  Integrated loudness:\n"
                               "    I:         -14.8 LUFS\n"
                               "    Threshold: -24.9 LUFS\n\n"
                               "  Loudness range:\n"
                               "    LRA:         5.3 LU\n"
                               "    Threshold: -34.9 LUFS\n"
                               "    LRA low:   -18.6 LUFS\n"
                               "    LRA high:  -13.3 LUFS\n\n"
                               "  Sample peak:\n"
                               "    Peak:        0.4 dBFS\n";
    // The end of the conversion's report (FFREPORT, level 32): the graph is
    // set up twice, and the first one, which never saw a sample, says its
    // summary too; the progress lines end in carriage returns.
    const QByteArray informe = "[Parsed_ebur128_0 @ 0x56529b450e40] Summary:\n\n"
                               "  Integrated loudness:\n"
                               "    I:         -70.0 LUFS\n"
                               "    Threshold:   0.0 LUFS\n\n"
                               "  Loudness range:\n"
                               "    LRA:         0.0 LU\n"
                               "    Threshold:   0.0 LUFS\n"
                               "    LRA low:     0.0 LUFS\n"
                               "    LRA high:    0.0 LUFS\n\n"
                               "  Sample peak:\n"
                               "    Peak:       -inf dBFS\n"
                               "Stream mapping:\n"
                               "  Stream #0:0 (opus) -> ebur128:default (graph 0)\n"
                               "  Stream #0:0 -> #0:0 (opus (native) -> mp3 (libmp3lame))\n"
                               "Press [q] to stop, [?] for help\n"
                               "Output #0, mp3, to 'file:dl_1.mp3':\n"
                               "  Metadata:\n"
                               "    TSSE            : Lavf59.27.100\n"
                               "  Stream #0:0: Audio: mp3, 48000 Hz, stereo, fltp\n"
                               "    Metadata:\n"
                               "      encoder         : Lavc59.37.100 libmp3lame\n"
                               "size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    \r"
                               "size=    3304kB time=00:03:00.00 bitrate= 150.4kbits/s speed=24.6x    \n"
                               "video:0kB audio:3304kB subtitle:0kB other streams:0kB global headers:0kB "
                               "muxing overhead: 0.007006%\n"
                               "[Parsed_ebur128_0 @ 0x56529b4ad280] Summary:\n\n"
                               "  Integrated loudness:\n"
                               "    I:         -27.6 LUFS\n"
                               "    Threshold: -37.6 LUFS\n\n"
                               "  Loudness range:\n"
                               "    LRA:         0.1 LU\n"
                               "    Threshold: -47.6 LUFS\n"
                               "    LRA low:   -27.6 LUFS\n"
                               "    LRA high:  -27.5 LUFS\n\n"
                               "  Sample peak:\n"
                               "    Peak:      -22.5 dBFS\n";
    // The report holds two summaries, and the first gives -70.0 and -inf. Only reading the last
    // one yields -27.6 and -22.5.
    QTest::newRow("informe de la conversión") << informe << true << -27.6 << -22.5;
    QTest::newRow("FFmpeg 5.1") << resumen << true << -14.8 << 0.4;
    // The copy is needed because replace() edits in place and the sample text is const. Here every
    // line ends in a carriage return, which must not stick to the units.
    QTest::newRow("fin de línea CRLF") << QByteArray(resumen).replace("\n", "\r\n") << true << -14.8 << 0.4;
    // The line for each frame also has an "I:" with a value in LUFS, here -99.0. Only what follows
    // the summary's heading counts.
    QTest::newRow("con el registro de cada trama")
            << "[Parsed_ebur128_0 @ 0x1] t: 0.4   TARGET:-23 LUFS    M: -32.9 S:-120.7     I: -99.0 LUFS"
               "       LRA:   0.0 LU  SPK: -27.2 -27.2 dBFS\n" + resumen
            << true << -14.8 << 0.4;
    QTest::newRow("dos resúmenes: el último")
            << QByteArray(resumen).replace("-14.8 LUFS", "-40.0 LUFS") + resumen << true << -14.8 << 0.4;
    QTest::newRow("pico negativo") << QByteArray(resumen).replace("0.4 dBFS", "-1.3 dBFS") << true << -14.8 << -1.3;
    // A peak of minus infinity is a valid measurement, so the result is present. The two blanks
    // are replaced as well, which keeps the column as wide as before.
    QTest::newRow("pico -inf") << QByteArray(resumen).replace("  0.4 dBFS", "-inf dBFS") << true << -14.8
                               << -qInf();
    // -70 LUFS is the absolute gate of the measure, below which nothing is counted. It is read as
    // no measurement, so no gain gets worked out from silence.
    QTest::newRow("silencio: -70 LUFS") << QByteArray(resumen).replace("-14.8 LUFS", "-70.0 LUFS") << false << 0.0
                                        << 0.0;
    // Number parsers commonly accept the words "nan" and "inf", so the loudness has to be checked
    // for being finite after it is read.
    QTest::newRow("I nan") << QByteArray(resumen).replace("-14.8 LUFS", "nan LUFS") << false << 0.0 << 0.0;
    QTest::newRow("I inf") << QByteArray(resumen).replace("-14.8 LUFS", "inf LUFS") << false << 0.0 << 0.0;
    // Unlike minus infinity, a peak that is not a number spoils the whole result, even though the
    // loudness beside it is good.
    QTest::newRow("pico nan") << QByteArray(resumen).replace("  0.4 dBFS", "nan dBFS") << false << 0.0 << 0.0;
    // Everything from the peak's heading on is cut away. Loudness alone is not enough: both values
    // are there or there is no result.
    QTest::newRow("sin pico (peak=none)") << resumen.left(resumen.indexOf("  Sample peak:")) << false << 0.0
                                          << 0.0;
    QTest::newRow("sin resumen (FFmpeg falló)") << QByteArray("dl_7: No such file or directory\n") << false << 0.0
                                                << 0.0;
    // The text ends right after "-14.8 ", before the unit. A number without its unit may itself be
    // cut short, and it is not accepted.
    QTest::newRow("cortado") << resumen.left(resumen.indexOf("LUFS")) << false << 0.0 << 0.0;
    QTest::newRow("vacío") << QByteArray() << false << 0.0 << 0.0;
}

void PruebaReglasEtiquetas::sonoridad()
{
    QFETCH(QByteArray, salida);
    QFETCH(bool, medida);
    QFETCH(double, integrada);
    QFETCH(double, pico);
    const std::optional<Sonoridad> s = leer_sonoridad(salida);
    QCOMPARE(s.has_value(), medida);
    // The values are looked at only when there are any. QCOMPARE leaves the slot if the line above
    // fails, so the optional is never read empty, and the zeros in the rows without a measurement
    // are only fillers.
    if (medida) {
        QCOMPARE(s->integrada, integrada);
        // For doubles QCOMPARE allows for rounding and takes two infinities of the same sign as
        // equal, which the row with -inf relies on.
        QCOMPARE(s->pico, pico);
    }
}

void PruebaReglasEtiquetas::textos_replaygain_data()
{
    QTest::addColumn<double>("integrada");
    QTest::addColumn<double>("pico");
    QTest::addColumn<QString>("ganancia");
    QTest::addColumn<QString>("pico_lineal");

    // The gain is what is missing to reach -18 LUFS: -18 + 14.79 = -3.21. The peak goes from
    // decibels to a plain ratio, 10^(-0.1 / 20) = 0.988553.
    QTest::newRow("más alta que la referencia") << -14.79 << -0.1 << "-3.21 dB" << "0.988553";
    QTest::newRow("más baja") << -32.9 << -25.3 << "+14.90 dB" << "0.054325";
    QTest::newRow("en la referencia") << -18.0 << 0.0 << "+0.00 dB" << "1.000000";
    // The gain is -0.001, which rounds to zero from below. The sign must be chosen after the
    // rounding, or the text would read "-0.00 dB".
    QTest::newRow("casi en la referencia") << -17.999 << 0.0 << "+0.00 dB" << "1.000000";
    // A peak above full scale gives a ratio above 1, here 10^(1.2 / 20) = 1.148154, and it is not
    // cut down to 1.
    QTest::newRow("pico sobre la escala") << -8.0 << 1.2 << "-10.00 dB" << "1.148154";
    // Ten to the power of minus infinity is 0, so a silent peak needs a number and not the text
    // "inf". The gain is -18 + 60 = 42.
    QTest::newRow("pico de silencio") << -60.0 << -qInf() << "+42.00 dB" << "0.000000";
}

// The texts players read: an ASCII sign, a full stop, whatever the locale.
void PruebaReglasEtiquetas::textos_replaygain()
{
    QFETCH(double, integrada);
    QFETCH(double, pico);
    QFETCH(QString, ganancia);
    QFETCH(QString, pico_lineal);
    const QLocale antes;
    // Spanish writes a decimal comma, so text made with the default locale would come out as
    // "-3,21 dB" and fail the comparison.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const Sonoridad s{integrada, pico};
    QCOMPARE(ganancia_replaygain(s), ganancia);
    QCOMPARE(pico_replaygain(s), pico_lineal);
    // The default locale belongs to the whole process, so it is put back for whatever runs
    // afterwards.
    QLocale::setDefault(antes);
}

// What the save asks of the tagging program reaches it whole.
void PruebaReglasEtiquetas::pedido()
{
    PedidoEtiquetas p;
    p.mp3 = QStringLiteral("dl_7.mp3");
    p.portada = QStringLiteral("dl_7.portada.jpg");
    p.direccion = QStringLiteral("https://www.youtube.com/watch?v=x");
    // The raw literal keeps the escapes as they are, so it is the JSON reader that decodes them.
    // The emoji is written as two escapes, one for each half of its surrogate pair.
    p.datos = QByteArray(R"({"title": "Despech\u00e1 \ud83d\ude00", "channel": "ROSAL\u00cdA"})");
    // JSON has no number for infinity, so this peak would be lost if it were written as a plain
    // number. The round trip has to bring it back as minus infinity.
    p.sonoridad = Sonoridad{-14.8, -qInf()};
    std::optional<PedidoEtiquetas> leido = leer_pedido(escribir_pedido(p));
    // Stops the slot if nothing was read, so the lines below can use the optional's contents.
    QVERIFY(leido);
    QCOMPARE(leido->mp3, p.mp3);
    QCOMPARE(leido->portada, p.portada);
    QCOMPARE(leido->direccion, p.direccion);
    // The engine's data is checked by its meaning: the title read from the bytes that came back
    // must be the one that went in.
    QCOMPARE(leer_datos_video(leido->datos).titulo, QStringLiteral("Despechá 😀"));
    QVERIFY(leido->sonoridad);
    QCOMPARE(leido->sonoridad->integrada, -14.8);
    QCOMPARE(leido->sonoridad->pico, -qInf());

    // The second trip leaves out what a save may lack. A missing measurement must come back as
    // missing, not as zeros, which would be a real loudness and a real peak.
    p.sonoridad.reset();
    p.portada.clear();
    leido = leer_pedido(escribir_pedido(p));
    QVERIFY(leido);
    QVERIFY(!leido->sonoridad);
    QCOMPARE(leido->portada, QString());

    // A request that does not name the MP3 is refused, even though it is well-formed JSON with a
    // known field.
    QVERIFY(!leer_pedido(QByteArray(R"({"portada": "x"})")));
    // Valid JSON again, but a list and not an object, so there is no request in it.
    QVERIFY(!leer_pedido(QByteArray("[]")));
}

// Creates the application object and runs the slots. The kind of application depends on the Qt
// modules the test is built with. The .moc file below is needed because the class is declared in
// this source file.
QTEST_MAIN(PruebaReglasEtiquetas)
#include "test_reglas_etiquetas.moc"
