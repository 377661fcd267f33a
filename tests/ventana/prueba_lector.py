#!/usr/bin/python3
"""The application under a screen reader.

Runs the application binary on an Xvfb of its own, with a session bus and an
accessibility bus of its own (the test restarts itself under dbus-run-session
when it has none), and uses it only through the AT-SPI tree, the way a
screen-reader user does: types a search into the entry, presses buttons
through their actions, pages both lists to their ends, saves a song, starts
new searches. Meanwhile a second client reads the tree the way Orca does: it
listens to the application's events and reads each event's object at once,
and walks the whole tree every 100-200 ms. At the end the application must
still be running and answering, and must end normally when asked to.

The suite's stand-in yt-dlp (tests/apoyo/ytdlp_falso) answers the searches: 40
entries made from the search, every third from a channel named after it with
"Official" (14 of the 40 pass the official filter); a download writes a small
file under the -o name with ".mp3".

With "cierre" in place of the rounds, the window is closed instead, the
way a window manager closes it (a WM_DELETE_WINDOW message, what the title
bar's close button sends), while a search's engine runs, on a busy machine
(three busy loops of its own, more than the cores there are here), with the
accessibility bridge always on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON) and the
second client reading: the application must end, normally, with every
program it started, as many times in a row as asked.

Usage: prueba_lector.py APP_BINARY STAND_IN [ROUNDS]
       prueba_lector.py APP_BINARY STAND_IN cierre [TIMES]
Exit codes: 0 passed, 1 failed, 77 skipped (something needed is missing).
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SALTAR = 77

BUSCAR = "🔍 BUSCAR AHORA"
CARGAR_MAS = "+ CARGAR MÁS RESULTADOS"
VER_TODO = "🔴 VER TODO EN YOUTUBE"
IR_WEB = "🌐 IR A YOUTUBE WEB"
SIN_OFICIALES = "✨ No hay más resultados oficiales."
GUARDAR = "Guardar: "
DESCARGAS = "Guardar en la carpeta Descargas"
OTRA_RUTA = "Elegir otra ruta para guardar"
# The words a speech-input user reads on each button (emoji and "(C:)"
# aside): some button's name must hold them.
LEIDAS = {
    "🔍 BUSCAR AHORA": "buscar ahora",
    "👾 DISCORD": "discord",
    "💾 GUARDAR": "guardar",
    "📥 CARPETA DESCARGAS (C:)": "carpeta descargas",
    "📂 ELEGIR OTRA RUTA": "elegir otra ruta",
}
GUARDADO = "✅ Guardado en: "
ESTADO = "Estado: "
LISTA_OFICIAL = "Resultados de canales verificados"
LISTA_OTRA = "Otros resultados"
# What the stand-in answers: 14 official entries of 40.
OFICIALES = 14
TODAS = 40
CONSULTAS = ["Banda Azul", "Niña Luz", "Grupo Norte", "Orquesta Sur", "Sr. Nadie"]


def respuesta(consulta):
    """The stand-in's answer to a search, one entry a line."""
    lineas = []
    for i in range(TODAS):
        oficial = i % 3 == 0
        lineas.append(json.dumps({
            "_type": "url",
            "ie_key": "Youtube",
            "id": "id%02d" % i,
            "url": "https://www.youtube.com/watch?v=id%02d" % i,
            "title": "%s - Canción %d (Official Audio) 🎵 ñandú" % (consulta, i + 1),
            "uploader": ("%s Official" % consulta) if oficial else "Canal %d" % i,
            "channel_is_verified": oficial or None,
        }, ensure_ascii=False))
    return "\n".join(lineas) + "\n"


def preparar_falso(programa, carpeta):
    """Places the stand-in yt-dlp into `carpeta`, with its answers and what
    its download does."""
    os.symlink(programa, os.path.join(carpeta, "yt-dlp"))
    os.mkdir(os.path.join(carpeta, "respuestas"))
    for consulta in CONSULTAS:
        for buscada in (consulta, consulta + " official"):
            with open(os.path.join(carpeta, "respuestas", buscada), "w", encoding="utf-8") as f:
                f.write(respuesta(consulta))
    with open(os.path.join(carpeta, "guion.descarga"), "w", encoding="utf-8") as f:
        f.write("escribir {salida}.mp3 ID3 de prueba: {url}\n")


def registro(*partes):
    print(*partes, flush=True)


def saltar(motivo):
    registro("SKIP:", motivo)
    sys.exit(SALTAR)


# --- the environment -------------------------------------------------------


def en_bus_propio():
    """Restarts this script under dbus-run-session unless it has a bus."""
    direccion = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
    if direccion.startswith("unix:") and os.environ.get("VUREZ_LECTOR_BUS") == "1":
        return
    if not shutil.which("dbus-run-session"):
        saltar("dbus-run-session is missing (Debian package dbus-bin)")
    entorno = dict(os.environ, VUREZ_LECTOR_BUS="1")
    entorno.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, entorno)


def arrancar_xvfb():
    if not shutil.which("Xvfb"):
        saltar("Xvfb is missing (Debian package xvfb)")
    leer, escribir = os.pipe()
    xvfb = subprocess.Popen(
        # -noreset: a server that resets when its last client goes drops the
        # connections being made at that moment.
        ["Xvfb", "-displayfd", str(escribir), "-nolisten", "tcp", "-noreset", "-screen", "0",
         "1024x1000x24"],
        pass_fds=(escribir,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(escribir)
    numero = b""
    while not numero.endswith(b"\n"):
        trozo = os.read(leer, 16)
        if not trozo:
            break
        numero += trozo
    os.close(leer)
    if not numero.strip().isdigit():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + numero.decode().strip()


def activar_accesibilidad():
    """Turns the desktop's accessibility on, as a screen reader does."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for propiedad in ("IsEnabled", "ScreenReaderEnabled"):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", propiedad, GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 10000, None)


# --- reading the tree ------------------------------------------------------


def hijos(o):
    try:
        n = o.childCount
    except Exception:
        return []
    r = []
    for i in range(n):
        try:
            c = o.getChildAtIndex(i)
        except Exception:
            continue
        if c is not None:
            r.append(c)
    return r


def descendientes(o):
    pila = [o]
    while pila:
        actual = pila.pop()
        yield actual
        pila.extend(reversed(hijos(actual)))


def rol(o):
    try:
        return o.getRoleName()
    except Exception:
        return ""


def nombre(o):
    try:
        return o.name or ""
    except Exception:
        return ""


def visible(o):
    """Shown, and not gone: hidden widgets stay in the tree a while."""
    import pyatspi
    try:
        estados = o.getState()
        return estados.contains(pyatspi.STATE_VISIBLE) and not estados.contains(
            pyatspi.STATE_DEFUNCT)
    except Exception:
        return False


def padre_de(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for linea in f:
                if linea.startswith("PPid:"):
                    return int(linea.split()[1])
    except OSError:
        pass
    return None


def app_de(pyatspi, pid):
    """The application started as `pid` (or by it, under a debugger): the
    one with a window, should a second bridge of the same process (GTK's,
    which the GTK platform theme brings) be on the bus too."""
    escritorio = pyatspi.Registry.getDesktop(0)
    for app in hijos(escritorio):
        try:
            suyo = app.get_process_id()
        except Exception:
            continue
        if (suyo == pid or padre_de(suyo) == pid) and hijos(app):
            return app
    return None


def leer_nodo(pyatspi, o):
    """What a screen reader asks of an object it meets."""
    try:
        o.name, o.description, o.getRoleName(), o.getState().getStates()
        o.getIndexInParent()
        padre = o.parent
        padre is not None and padre.childCount
        o.getRelationSet()
        o.getAttributes()
        if o.getRoleName() in ("label", "text"):
            o.queryText().getText(0, -1)
        if o.getRoleName() == "push button":
            accion = o.queryAction()
            accion.nActions and accion.getName(0)
        o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        pass


def bus_accesible():
    """A connection of our own to the accessibility bus."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio
    sesion = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    direccion = sesion.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                 None, None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        direccion, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def pedir_hijo_pasado_el_final(bus, o):
    """Asks for the child just past the end, straight over the bus, as a
    screen reader does that goes by a count it read a moment before."""
    from gi.repository import GLib, Gio
    try:
        bus.call_sync(o.app.bus_name, o.path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                      GLib.Variant("(i)", (o.childCount,)), None, Gio.DBusCallFlags.NONE, 5000, None)
    except Exception:
        pass


def lector(pid):
    """A second client that reads the tree as Orca does: it listens to the
    application's events and reads each event's object at once, and walks
    the whole tree every 100-200 ms."""
    import pyatspi
    from gi.repository import GLib
    cuenta = {"vueltas": 0, "nodos": 0, "eventos": 0}
    bus = bus_accesible()

    def al_evento(evento):
        cuenta["eventos"] += 1
        leer_nodo(pyatspi, evento.source)
        pedir_hijo_pasado_el_final(bus, evento.source)

    def vuelta():
        app = app_de(pyatspi, pid)
        if app is not None:
            for o in descendientes(app):
                cuenta["nodos"] += 1
                leer_nodo(pyatspi, o)
                pedir_hijo_pasado_el_final(bus, o)
            cuenta["vueltas"] += 1
        GLib.timeout_add(random.randint(100, 200), vuelta)
        return False

    for clase in ("object:children-changed", "object:state-changed", "object:property-change",
                  "object:text-changed", "focus:"):
        pyatspi.Registry.registerEventListener(al_evento, clase)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, lambda: pyatspi.Registry.stop())
    GLib.timeout_add(100, vuelta)
    pyatspi.Registry.start()
    registro("lector: %(vueltas)d vueltas, %(nodos)d nodos leídos, %(eventos)d eventos" % cuenta)


# --- driving the window ----------------------------------------------------


class Fallo(Exception):
    pass


def esperar(condicion, que, plazo=30.0):
    fin = time.monotonic() + plazo
    ultimo = None
    while time.monotonic() < fin:
        try:
            ultimo = condicion()
            if ultimo:
                return ultimo
        except Exception as e:  # an object that went away while read
            ultimo = e
        time.sleep(0.05)
    raise Fallo("timed out waiting for %s (last: %r)" % (que, ultimo))


class Ventana:
    def __init__(self, pyatspi, app_pid):
        self.pyatspi = pyatspi
        self.pid = app_pid

    def app(self):
        app = app_de(self.pyatspi, self.pid)
        if app is None:
            raise Fallo("the application is not on the accessibility bus")
        return app

    def uno(self, pred, que):
        for o in descendientes(self.app()):
            if pred(o):
                return o
        raise Fallo("not found: " + que)

    def lista(self, cual):
        return self.uno(lambda o: nombre(o) == cual, "the list " + cual)

    def contenido(self, cual):
        """Rows (their labels) and the trailer's captions of a list: the
        children of the list's contents, inside its viewport."""
        vista = hijos(self.lista(cual))[0]
        contenido = hijos(vista)[0]
        # What the client library keeps of the list's children may be out of
        # date: read them afresh.
        contenido.clear_cache()
        filas, pie = [], []
        for o in hijos(contenido):
            if not visible(o):
                continue
            if rol(o) in ("filler", "panel", "frame"):
                etiquetas = [nombre(c) for c in hijos(o) if rol(c) == "label"]
                filas.append(etiquetas[0] if etiquetas else "")
            else:
                pie.append(nombre(o))
        return filas, pie

    def pulsar(self, boton):
        # A screen-reader user moves to the button first, then presses it.
        try:
            boton.queryComponent().grabFocus()
        except Exception:
            pass
        accion = boton.queryAction()
        if accion.nActions < 1:
            raise Fallo("the button %r has no action" % nombre(boton))
        accion.doAction(0)

    def pulsar_en_lista(self, cual, texto):
        lista = self.lista(cual)
        for o in descendientes(lista):
            if rol(o) == "push button" and nombre(o) == texto:
                self.pulsar(o)
                return
        raise Fallo("no %r in %s: %r" % (texto, cual, [(rol(o), nombre(o)) for o in descendientes(lista)]))

    def guardar_primera(self, cual):
        """Saves the list's first row into the Downloads folder, through the
        chooser window, and returns the status line's text once it ends."""
        lista = self.lista(cual)
        boton = next(o for o in descendientes(lista)
                     if rol(o) == "push button" and nombre(o).startswith(GUARDAR))
        self.pulsar(boton)
        descargas = esperar(lambda: next((o for o in descendientes(self.app())
                                          if rol(o) == "push button"
                                          and nombre(o).startswith(DESCARGAS)), None),
                            "the chooser window")
        self.nombres_con_lo_que_se_lee()
        self.pulsar(descargas)
        return esperar(lambda: next((nombre(o)[len(ESTADO):] for o in descendientes(self.app())
                                     if rol(o) == "label"
                                     and nombre(o).startswith(ESTADO + GUARDADO)), None),
                       "the saved file on the status line")

    def nombres_con_lo_que_se_lee(self):
        """With a chooser open: the words of each caption are in the name of
        a button, as a speech-input user says them."""
        nombres = [" ".join(nombre(o).lower().replace(":", " ").split())
                   for o in descendientes(self.app()) if rol(o) == "push button"]
        if DESCARGAS.lower() not in nombres or OTRA_RUTA.lower() not in nombres:
            raise Fallo("chooser names: %r" % nombres)
        for leyenda, palabras in LEIDAS.items():
            if not any(palabras in n for n in nombres):
                raise Fallo("no button's name holds %r (%s): %r" % (palabras, leyenda, nombres))

    def nombres_accesibles(self, cual):
        """What a screen reader says of the entry, the status line and the
        buttons of a list's first row."""
        entrada = self.uno(lambda o: rol(o) == "text", "the entry")
        estado = self.uno(lambda o: rol(o) == "label" and nombre(o).startswith(ESTADO),
                          "the status line")
        fila = next(o for o in hijos(hijos(hijos(self.lista(cual))[0])[0]) if visible(o)
                    and rol(o) in ("filler", "panel", "frame"))
        return nombre(entrada), nombre(estado), [nombre(c) for c in hijos(fila)
                                                 if rol(c) == "push button"]

    def buscar(self, consulta):
        entrada = self.uno(lambda o: rol(o) == "text", "the entry")
        entrada.queryEditableText().setTextContents(consulta)
        esperar(lambda: entrada.queryText().getText(0, -1) == consulta, "the typed search")
        self.pulsar(self.uno(lambda o: rol(o) == "push button" and nombre(o) == BUSCAR,
                             "the search button"))


def esperar_lista(v, cual, filas_esperadas, pie_esperado):
    """Waits until the list shows that many rows and exactly that trailer."""
    def listo():
        f, c = v.contenido(cual)
        if len(f) != filas_esperadas or c != pie_esperado:
            return None
        if not c:
            # The other list ends with no trailer at all: the same as while
            # its last batch loads, so it must stay that way for a while.
            time.sleep(1.0)
            if v.contenido(cual) != (f, c):
                return None
        return f, c
    return esperar(listo, "%s with %d rows and %r" % (cual, filas_esperadas, pie_esperado))


def paginar(v, cual, consulta, total, fin):
    """Presses load-more until the list shows its end, checking each step."""
    mostradas = min(6, total)
    filas, pie = esperar_lista(v, cual, mostradas, [CARGAR_MAS, IR_WEB] if mostradas else fin)
    while pie == [CARGAR_MAS, IR_WEB]:
        v.pulsar_en_lista(cual, CARGAR_MAS)
        antes, mostradas = mostradas, min(mostradas + 6, total)
        filas, pie = esperar_lista(v, cual, mostradas,
                                   [CARGAR_MAS, IR_WEB] if mostradas > antes else fin)
    if any(consulta not in f for f in filas):
        raise Fallo("%s shows rows of another search: %r" % (cual, filas[:3]))


def conducir(v, rondas):
    for ronda in range(rondas):
        consulta = CONSULTAS[ronda % len(CONSULTAS)]
        v.buscar(consulta)
        paginar(v, LISTA_OFICIAL, consulta, OFICIALES, [SIN_OFICIALES, VER_TODO])
        paginar(v, LISTA_OTRA, consulta, TODAS, [])
        entrada, linea, botones = v.nombres_accesibles(LISTA_OTRA)
        titulo = "%s - Canción 1 (Official Audio) 🎵 ñandú" % consulta
        if (entrada != "Artista o canción" or linea != ESTADO + "Resultados listos."
                or botones != ["Guardar: " + titulo, "Abrir en el navegador: " + titulo]):
            raise Fallo("accessible names: %r" % ((entrada, linea, botones),))
        estado = v.guardar_primera(LISTA_OFICIAL)
        if consulta not in estado:
            raise Fallo("saved as %r while searching %r" % (estado, consulta))
        registro("ronda %d (%s): ambas listas hasta el final, %s" % (ronda + 1, consulta, estado))


# --- closing under load ----------------------------------------------------


def pedir_cierre(pantalla, ventana):
    """Sends the window the message a window manager sends when the user
    closes it: WM_DELETE_WINDOW, of the WM_PROTOCOLS kind. Through libxcb,
    which every Qt on X loads: nothing to install."""
    import ctypes
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_intern_atom.restype = ctypes.c_uint
    xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p]
    xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(ctypes.c_uint32)
    xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    xcb.xcb_send_event.restype = ctypes.c_uint
    xcb.xcb_send_event.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                                   ctypes.c_char_p]
    xcb.xcb_get_input_focus.restype = ctypes.c_uint
    xcb.xcb_get_input_focus.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_input_focus_reply.restype = ctypes.c_void_p
    xcb.xcb_get_input_focus_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]

    c = xcb.xcb_connect(pantalla.encode(), None)
    try:
        if xcb.xcb_connection_has_error(c):
            raise Fallo("no connection to the display " + pantalla)

        def atomo(nombre):
            r = xcb.xcb_intern_atom_reply(c, xcb.xcb_intern_atom(c, 0, len(nombre), nombre), None)
            if not r:
                raise Fallo("no atom " + nombre.decode())
            valor = r[2]  # after the reply's type, sequence and length
            libc.free(r)
            return valor

        import struct
        # xcb_client_message_event_t: type 33, format 32, the window, the
        # message's type, then five 32-bit words of data.
        evento = struct.pack("=BBHII5I", 33, 32, 0, ventana, atomo(b"WM_PROTOCOLS"),
                             atomo(b"WM_DELETE_WINDOW"), 0, 0, 0, 0)
        xcb.xcb_send_event(c, 0, ventana, 0, evento)
        # A round trip: the server has handled the message before this
        # connection goes.
        r = xcb.xcb_get_input_focus_reply(c, xcb.xcb_get_input_focus(c), None)
        if not r:
            raise Fallo("the display did not answer")
        libc.free(r)
    finally:
        xcb.xcb_disconnect(c)


def ventana_x(pantalla, titulo):
    """The X window of the main window, by its title, or None."""
    salida = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % titulo],
                            env=dict(os.environ, DISPLAY=pantalla), capture_output=True, text=True)
    lineas = salida.stdout.split()
    return int(lineas[0]) if lineas else None


def vivos(pids):
    """The ones of `pids` still running (zombies count as gone)."""
    r = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                    r.append(pid)
        except (OSError, IndexError):
            pass
    return r


def en_curso(programas, clase):
    """The pids of the stand-in's runs of that kind or mark so far."""
    carpeta = os.path.join(programas, "en_curso")
    return [int(n.split(".")[1]) for n in os.listdir(carpeta) if n.startswith(clase + ".")]


def cerrar_bajo_carga(binario, programas, trabajo, pantalla, veces):
    """Closes the window `veces` times in a row, each a new start of the
    application, while a search's engine runs, on a busy machine."""
    import pyatspi
    with open(os.path.join(programas, "guion.busqueda"), "w", encoding="utf-8") as f:
        f.write("marca lenta\npausa 600\nrespuesta\n")
    entorno = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   PATH=programas + os.pathsep + os.environ.get("PATH", ""))
    # Busy: more loops than cores here, as a build beside it makes it.
    ocupados = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(3)]
    try:
        for vez in range(1, veces + 1):
            en_curso_dir = os.path.join(programas, "en_curso")
            shutil.rmtree(en_curso_dir, ignore_errors=True)
            os.mkdir(en_curso_dir)
            salida_app = open(os.path.join(trabajo, "app.log"), "wb")
            app = subprocess.Popen([binario], env=entorno, cwd=trabajo,
                                   stdout=salida_app, stderr=subprocess.STDOUT)
            otro = None
            try:
                v = Ventana(pyatspi, app.pid)
                esperar(lambda: app_de(pyatspi, app.pid), "the application on the bus", 60)
                otro = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--lector",
                                         str(app.pid)])
                v.buscar(CONSULTAS[vez % len(CONSULTAS)])
                esperar(lambda: len(en_curso(programas, "lenta")) == 2, "both runs of the search", 60)
                ventana = esperar(lambda: ventana_x(pantalla, "Vurez Ozeze RUD - 2026 Edition"),
                                  "the main window on the display", 60)
                inicio = time.monotonic()
                pedir_cierre(pantalla, ventana)
                try:
                    codigo = app.wait(60)
                except subprocess.TimeoutExpired:
                    raise Fallo("try %d: the application still runs 60 s after its window was asked "
                                "to close" % vez)
                if codigo != 0:
                    raise Fallo("try %d: the application ended with code %d" % (vez, codigo))
                corridas = en_curso(programas, "busqueda") + en_curso(programas, "sleep")
                esperar(lambda: not vivos(corridas), "every program it started to end", 30)
                registro("vez %d: cerrada en %.1f s" % (vez, time.monotonic() - inicio))
            except Fallo:
                registro("en curso: %r" % sorted(os.listdir(os.path.join(programas, "en_curso"))))
                registro(open(os.path.join(trabajo, "app.log"), errors="replace").read()[-4000:])
                raise
            finally:
                if otro is not None:
                    otro.terminate()
                    otro.wait(30)
                if app.poll() is None:
                    app.kill()
                    app.wait()
                salida_app.close()
    finally:
        for p in ocupados:
            p.kill()
            p.wait()


def main():
    if len(sys.argv) < 3:
        registro(__doc__)
        return 2
    binario = os.path.abspath(sys.argv[1])
    falso = os.path.abspath(sys.argv[2])
    cierre = len(sys.argv) > 3 and sys.argv[3] == "cierre"
    if cierre:
        veces = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    else:
        rondas = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        saltar("pyatspi is missing (Debian package python3-pyatspi)")
    en_bus_propio()

    trabajo = tempfile.mkdtemp(prefix="lector.")
    programas = os.path.join(trabajo, "programas")
    os.mkdir(programas)
    os.makedirs(os.path.join(os.environ["HOME"], "Downloads"), exist_ok=True)
    preparar_falso(falso, programas)
    xvfb, pantalla = arrancar_xvfb()
    os.environ["DISPLAY"] = pantalla
    procesos = [xvfb]
    try:
        activar_accesibilidad()
        if cierre:
            if not shutil.which("xdotool"):
                saltar("xdotool is missing (Debian package xdotool)")
            try:
                cerrar_bajo_carga(binario, programas, trabajo, pantalla, veces)
            except Fallo as e:
                registro("FAIL:", e)
                return 1
            registro("PASS: %d cierres" % veces)
            return 0
        entorno = dict(os.environ, QT_QPA_PLATFORM="xcb",
                       PATH=programas + os.pathsep + os.environ.get("PATH", ""))
        salida_app = open(os.path.join(trabajo, "app.log"), "wb")
        app = subprocess.Popen([binario], env=entorno, cwd=trabajo,
                               stdout=salida_app, stderr=subprocess.STDOUT)
        procesos.append(app)

        import pyatspi
        v = Ventana(pyatspi, app.pid)
        esperar(lambda: app_de(pyatspi, app.pid), "the application on the bus")
        otro = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--lector",
                                 str(app.pid)])
        procesos.append(otro)
        try:
            conducir(v, rondas)
        except Fallo as e:
            registro("FAIL:", e)
            return 1
        finally:
            otro.terminate()
            otro.wait(30)
            if app.poll() is not None:
                registro("FAIL: the application ended (code %s) while being read" % app.returncode)
                registro(open(os.path.join(trabajo, "app.log"), errors="replace").read()[-4000:])
                return 1

        # Still answering, then a normal end on request.
        esperar(lambda: len(hijos(v.app())) > 0, "an answer from the application", 10)
        app.send_signal(signal.SIGTERM)
        try:
            codigo = app.wait(15)
        except subprocess.TimeoutExpired:
            registro("FAIL: the application did not end on SIGTERM")
            return 1
        if codigo != 0:
            registro("FAIL: the application ended with code %d" % codigo)
            registro(open(os.path.join(trabajo, "app.log"), errors="replace").read()[-4000:])
            return 1
        registro("PASS: %d rondas" % rondas)
        return 0
    finally:
        for p in reversed(procesos):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(trabajo, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--lector":
        lector(int(sys.argv[2]))
        sys.exit(0)
    sys.exit(main())
