#pragma once

// An X server of a test's own (xvfb_posix.cpp). Where windows are drawn
// without X (Windows: xvfb_windows.cpp), no server starts: the display's
// name is empty, with no errors, and the tests run offscreen.

#include <QByteArray>
#include <QtGlobal>

// Starts Xvfb on the first free display; it says which through a pipe once
// it takes connections, and goes when this process does. It never resets, so
// no connection is dropped when another client leaves. Safe before any
// thread starts (it forks). Returns the display name, or empty without one,
// and then what the server wrote to its standard error in `*errores`, when
// given; `*pid` gets its process.
QByteArray arrancar_xvfb(qint64 *pid, QByteArray *errores = nullptr);
void parar_xvfb(qint64 *pid);
