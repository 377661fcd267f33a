#pragma once

#include <QDate>
#include <QStringView>

// Rules about the engine's programs that need nothing but Qt Core: the
// readers of what release sites and the programs themselves say.

// The release date a yt-dlp version names: "2026.08.19", or a nightly's
// "2026.08.19.123456"; an invalid date for anything else.
QDate fecha_version_ytdlp(QStringView version);
