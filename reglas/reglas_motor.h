#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Rules about the engine's programs that need nothing but Qt Core: the
// readers of what release sites, gpgv and the programs themselves say, kept
// apart so that tests and a fuzz target reach them directly.

// The release date a yt-dlp version names: "2026.08.19", or a nightly's
// "2026.08.19.123456"; an invalid date for anything else.
QDate fecha_version_ytdlp(QStringView version);

// The order of two yt-dlp tags (or versions): negative when `a` is older
// than `b`, 0 when they are the same release, positive when newer; by date,
// then by a nightly's number (a release without one first). Nothing when
// either is not a yt-dlp version.
std::optional<int> comparar_versiones_ytdlp(QStringView a, QStringView b);

// The same for Deno's tags, semantic versions with a leading "v" ("v2.9.6",
// "v2.0.0-rc.1": a pre-release comes before its release).
std::optional<int> comparar_etiquetas_deno(QStringView a, QStringView b);

// Whether a program's answer to --version (its first line) is the release
// of `etiqueta`: yt-dlp answers the tag itself ("2026.08.19" for tag
// "2026.08.19"); Deno answers "deno 2.9.6 (stable, ...)" for tag "v2.9.6".
bool version_ytdlp_corresponde(QStringView etiqueta, QStringView respuesta);
bool version_deno_corresponde(QStringView etiqueta, QStringView respuesta);

// The SHA-256 of `nombre` in a checksums file as yt-dlp publishes it
// (SHA2-256SUMS: "<hex>  <name>" per line, "<hex> *<name>" in binary mode,
// LF or CRLF line ends), in lower-case hex; empty when no line names it, or
// when two lines name it with different sums.
QByteArray hash_en_sumas(QByteArrayView sumas, QByteArrayView nombre);

// The SHA-256 in a single-file checksum as Deno publishes it
// (<asset>.sha256sum): "<hex>  <asset>", or the bare hash, in either case
// of hex; in lower-case hex, or empty when the file says anything else or
// names another file.
QByteArray hash_de_suma_unica(QByteArrayView texto, QByteArrayView nombre);

// Whether gpgv's status output (--status-fd) reports a good signature by the
// primary key `huella_clave` (40 upper-case hex digits): a VALIDSIG line whose
// primary-key fingerprint (its tenth argument; a subkey may have made the
// signature) is `huella_clave`, and none of EXPKEYSIG, REVKEYSIG, EXPSIG, ERRSIG,
// BADSIG, NO_PUBKEY.
bool firma_valida(QByteArrayView estado_gpgv, QByteArrayView huella_clave);

// The fingerprint (40 upper-case hex digits) of the one primary key of a
// binary OpenPGP keyring (gpg --export), a version 4 key; empty when the
// keyring cannot be read or holds no primary key or more than one.
QByteArray huella_clave_de_llavero(QByteArrayView llavero);

// The path an archive member may be written to inside the folder it is
// unpacked into: relative, "/" separated, without "..", empty parts, NUL,
// backslashes or control characters, each part a name Windows can hold
// (nombre_posible_en_windows: a release is unpacked alike on every system);
// "." parts and a trailing "/" (a folder) are dropped. Empty when the member
// must be refused.
QString ruta_de_miembro_segura(QStringView ruta);

// Whether Windows can hold a file or folder of this name (one part of a
// path): not empty; no control character, nor any of < > : " / \ | ? *
// (":" would name an NTFS stream); no trailing dot or blank, which
// Windows drops, so two names in the archive would become one; and not a
// device's name (es_nombre_de_dispositivo, reglas_descarga.h), which
// Windows opens as the device.
bool nombre_posible_en_windows(QStringView nombre);

// The longest a release site makes the updater wait: a week.
inline constexpr qint64 kEsperaMaxima = 7 * 24 * 60 * 60;

// How long to wait before asking a release site again after it answered
// `codigo_http` (403, 429 or 5xx: it refuses, or asks us to slow down) for
// the `fallos`-th time in a row: its Retry-After when it gives one (seconds
// or an HTTP date), up to a week, and never less than the back-off of
// 30 minutes doubling with each failure, up to a day. In seconds; nothing for
// any other answer.
std::optional<qint64> espera_tras_respuesta(int codigo_http, QByteArrayView retry_after,
                                            int fallos, const QDateTime &ahora);

// Whether a wait recorded to last until `reintentar` still holds at
// `ahora`: until then, but not when it ends further ahead than any wait
// lasts (kEsperaMaxima), as one recorded while the clock was ahead does.
bool espera_vigente(const QDateTime &reintentar, const QDateTime &ahora);
