#pragma once

// What stands in for the desktop: a browser, and a filter for the messages
// the offscreen platform repeats.

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the browser: while it lives, every address Qt would hand to
// the desktop, of any scheme a test may try, comes here and is kept.
class NavegadorFalso : public QObject
{
    Q_OBJECT

public:
    NavegadorFalso();
    ~NavegadorFalso() override;

    QList<QUrl> abiertas;

public slots:
    void abrir(const QUrl &url) { abiertas << url; }
};

// While it lives, the warning the offscreen platform gives for every window
// it shows is dropped; every other message goes where it went before.
class FiltroMensajes
{
public:
    FiltroMensajes();
    ~FiltroMensajes();
    FiltroMensajes(const FiltroMensajes &) = delete;
    FiltroMensajes &operator=(const FiltroMensajes &) = delete;
};
