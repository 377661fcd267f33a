#pragma once

#include <QString>
#include <QUrl>

// Whether `texto` is an http or https address with a host: the only kind
// handed to the browser, or to the engine to download.
bool es_direccion_web(const QString &texto);

// Opens an address in the user's default browser and returns at once.
// Only http and https addresses with a host are opened; anything else is
// refused and false is returned.
bool abrir_en_navegador(const QUrl &url);
bool abrir_en_navegador(const QString &direccion);
