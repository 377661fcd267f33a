/*
 * Diverts two desktop channels for an object's lifetime: URL schemes go to the living object's
 * slot, and Qt's messages pass through a handler that drops one warning and forwards the rest to
 * the handler saved in a global.
 */
#include "escritorio.h"

#include <QDesktopServices>
#include <QString>
#include <QStringList>

namespace {

// Every scheme a test may hand to the desktop.
QStringList esquemas()
{
    return {QStringLiteral("http"), QStringLiteral("https"),      QStringLiteral("file"),
            QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("data"),
            QStringLiteral("mailto")};
}

QtMessageHandler g_previo = nullptr;

void filtrar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
{
    if (texto.contains(QLatin1StringView("does not support propagateSizeHints")))
        return;
    if (g_previo)
        g_previo(tipo, contexto, texto);
}

} // namespace

NavegadorFalso::NavegadorFalso()
{
    // Qt looks the slot up by this name at run time, so renaming abrir would still compile.
    for (const QString &esquema : esquemas())
        QDesktopServices::setUrlHandler(esquema, this, "abrir");
}

NavegadorFalso::~NavegadorFalso()
{
    for (const QString &esquema : esquemas())
        QDesktopServices::unsetUrlHandler(esquema);
}

FiltroMensajes::FiltroMensajes()
{
    g_previo = qInstallMessageHandler(filtrar);
}

FiltroMensajes::~FiltroMensajes()
{
    qInstallMessageHandler(g_previo);
}
