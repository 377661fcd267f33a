#pragma once

// A request from outside to end this process, turned into an ordinary call
// on a thread of the application's: what the system's own handlers may do
// is very little, so they only pass the request on.
//
// Body: senales_posix.cpp. A body for another system keeps the contract
// below as written; where it says "POSIX" or "Windows", that is how each
// body keeps it.

#include <functional>

class QObject;

// Calls `hacer` once for each request to end this process (a logout or the
// session's end, a kill, Ctrl+C or the console closed), on the thread of
// `contexto`, through its event loop: `hacer` may do anything that thread
// may, such as closing a window or ending the loop. `peticion` is the
// system's own number for the request, to be passed on as it stands
// (ArbolDeProcesos::pasar_peticion, procesos.h) so that a run hears what
// this process heard. The watch goes with `contexto`; once per process (a
// second call does nothing). Until it is set up, a request ends the process
// the system's default way.
//
// POSIX: SIGTERM, SIGINT and SIGHUP, with their numbers; the handler only
// writes the number to a socket pair the event loop watches.
// Windows: SetConsoleCtrlHandler (Ctrl+C, Ctrl+Break, the console closed,
// logoff, shutdown), whose handler runs on a thread of the system's: it
// posts the call to `contexto` (QMetaObject::invokeMethod, queued) and, for
// the events after which the system ends the process as soon as the handler
// returns (the console closed, logoff, shutdown), waits until `hacer` has
// run, or a few seconds. A program with windows but no console also hears
// the session's end (WM_QUERYENDSESSION / WM_ENDSESSION, through a native
// event filter on the application, QAbstractNativeEventFilter), as one more
// request.
void vigilar_peticion_de_fin(QObject *contexto, std::function<void(int peticion)> hacer);
