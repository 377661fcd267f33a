#pragma once

// An X server of a test's own.

#include <QByteArray>

#include <sys/types.h>

// Starts Xvfb on the first free display; it says which through a pipe once
// it takes connections, and goes when this process does. It never resets, so
// no connection is dropped when another client leaves. Safe before any
// thread starts (it forks). Returns the display name, or empty without one,
// and then what the server wrote to its standard error in `*errores`, when
// given; `*pid` gets its process.
QByteArray arrancar_xvfb(pid_t *pid, QByteArray *errores = nullptr);
void parar_xvfb(pid_t *pid);
