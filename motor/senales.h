#pragma once

#include <functional>

class QObject;

// Turns a request to end the process (SIGTERM, SIGINT, SIGHUP: a logout, a
// kill, Ctrl+C in a terminal) into a call of `hacer`, with the signal's
// number, on the thread of `contexto`, through its event loop: the handler
// itself only writes the number to a socket pair, all a handler may safely
// do. Once per process; the call goes with `contexto`.
void atender_senales_de_fin(QObject *contexto, std::function<void(int senal)> hacer);
