/*
 * Puts addresses through one strict check before the desktop opens them; the text overload parses
 * and forwards to the QUrl one, which checks the encoded form again.
 */
#include "app/navegador.h"

#include <QDesktopServices>

bool es_direccion_web(const QString &texto)
{
    const QUrl url(texto, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString esquema = url.scheme();
    return (esquema == QLatin1StringView("http") || esquema == QLatin1StringView("https"))
            && !url.host().isEmpty();
}

bool abrir_en_navegador(const QUrl &url)
{
    if (!url.isValid() || !es_direccion_web(QString::fromUtf8(url.toEncoded())))
        return false;
    return QDesktopServices::openUrl(url);
}

bool abrir_en_navegador(const QString &direccion)
{
    if (!es_direccion_web(direccion))
        return false;
    return abrir_en_navegador(QUrl(direccion, QUrl::StrictMode));
}
