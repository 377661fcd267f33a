/*
 * Opens web addresses in the default browser; the text form checks the raw string, parses it
 * strictly, then repeats the checks on the URL.
 */
#include "ventana/navegador.h"

#include <QDesktopServices>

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
