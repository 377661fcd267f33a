#pragma once

#include "reglas/reglas_busqueda.h" // es_direccion_web

#include <QString>
#include <QUrl>

// Opens an address in the user's default browser and returns at once.
// Only http and https addresses with a host are opened; anything else is
// refused and false is returned.
bool abrir_en_navegador(const QUrl &url);
bool abrir_en_navegador(const QString &direccion);
