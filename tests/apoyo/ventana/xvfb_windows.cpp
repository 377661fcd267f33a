// Windows draws without an X server: the window's tests run on Qt's
// offscreen platform there, and no server is started.

#include "xvfb.h"

QByteArray arrancar_xvfb(qint64 *pid, QByteArray *errores)
{
    *pid = 0;
    if (errores)
        errores->clear();
    return {};
}

void parar_xvfb(qint64 *pid)
{
    *pid = 0;
}
