#include "motor/movimiento.h"

#include "plataforma/archivos.h"
#include "reglas/reglas_descarga.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

// How giving a file one of the series' names went.
enum class Nombrado {
    hecho,        // the file bears the name now
    ocupado,      // the name is taken: try the next one
    otro_sistema, // the name lies on another file system
    sin_soporte,  // the file system can neither rename exclusively nor link
    fallo,        // nothing more to try; the error says why
};

Nombrado como_fue(const Resultado<> &r)
{
    if (r)
        return Nombrado::hecho;
    switch (r.fallo().tipo) {
    case TipoFallo::existe:
        return Nombrado::ocupado;
    case TipoFallo::otro_disco:
        return Nombrado::otro_sistema;
    case TipoFallo::no_admitido:
        return Nombrado::sin_soporte;
    default:
        return Nombrado::fallo;
    }
}

// Gives the file `origen` the first free name of the series for `nom` in
// `dir`, never replacing anything. `ruta` is the name it got; `error` why
// it got none.
Nombrado nombrar(const QString &origen, const QDir &dir, const QString &nom, QString &ruta, Fallo &error)
{
    for (int n = 0;; ++n) {
        ruta = dir.filePath(nombre_candidato(nom, n));
        const Resultado<> r = mover_sin_reemplazar_nombre(origen, ruta);
        const Nombrado como = como_fue(r);
        if (como != Nombrado::ocupado) {
            error = r ? Fallo() : r.fallo();
            return como;
        }
    }
}

// Fills the new file `destino` from `origen` and flushes it. It gets the
// source's permissions, as a move on one disk keeps them (a new file may be
// private, as a hidden one is made), where the file system lets it: many
// refuse, and a mode is no reason to lose the song. A file system that
// cannot flush (`no_aplica`) is no reason either.
Resultado<> llenar(const ArchivoAbierto &origen, const ArchivoAbierto &destino)
{
    (void)copiar_permisos(origen, destino);
    if (Resultado<> r = copiar_contenido(origen, destino); !r)
        return r;
    if (Resultado<> r = asentar(destino); !r && r.fallo().tipo != TipoFallo::no_aplica)
        return r;
    return {};
}

// A whole copy of `origen` in a new hidden file of `dir`, named after the
// source's file name, open and locked: while it is held, no clean-up takes
// the copy for a dead save's. When it could not be made, nothing of it is
// left.
Resultado<ArchivoOculto> copia_oculta(const ArchivoAbierto &origen, const QDir &dir, const QString &ruta_origen)
{
    Resultado<ArchivoOculto> oculta = crear_oculto_junto_a(dir.path(), QFileInfo(ruta_origen).fileName());
    if (!oculta)
        return oculta;
    (void)bloquear(oculta->archivo);
    if (Resultado<> r = llenar(origen, oculta->archivo); !r) {
        (void)quitar_nombre(oculta->ruta);
        return r.fallo();
    }
    return oculta;
}

// Where neither kind of exclusive naming works: the copy is made under the
// first free name itself, created exclusively; one that fails is removed.
Nombrado copiar_con_nombre(const ArchivoAbierto &origen, const QDir &dir, const QString &nom, QString &ruta,
                           Fallo &error)
{
    for (int n = 0;; ++n) {
        ruta = dir.filePath(nombre_candidato(nom, n));
        Resultado<ArchivoAbierto> copia = crear_si_nuevo(ruta, 0666);
        if (!copia) {
            if (copia.fallo().tipo == TipoFallo::existe)
                continue;
            error = copia.fallo();
            return Nombrado::fallo;
        }
        Resultado<> r = llenar(origen, *copia);
        if (r)
            r = copia->cerrar();
        if (r)
            return Nombrado::hecho;
        error = r.fallo();
        (void)quitar_nombre(ruta);
        return Nombrado::fallo;
    }
}

} // namespace

QString ruta_libre(const QString &folder, const QString &nom)
{
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        QString ruta = dir.filePath(nombre_candidato(nom, n));
        if (!existe_nombre(ruta))
            return ruta;
    }
}

Resultado<QString> mover_sin_reemplazar(const QString &origen, const QString &folder, const QString &nom)
{
    const QDir dir(folder);
    QString ruta;
    Fallo error;
    const auto fallo = [&folder](const Fallo &f) { return Fallo(motivo_de_movimiento(f, folder), f); };

    // One rule for every path: the song's bytes are on the disk before it
    // bears a name of the series, and the name is once it does, so a power
    // cut never leaves an empty "Song.mp3". On the same file system the file
    // itself takes the name, flushed first. Whether it is the same one, the
    // devices do not tell: on an overlay of layers on different file systems
    // (a live USB's persistence), a file reports its layer's device and a
    // folder the overlay's, and the rename still works. So the source is
    // flushed whatever they say; across file systems that is a flush of a
    // file just written, small beside the copy.
    (void)asentar_archivo(origen);
    Nombrado r = nombrar(origen, dir, nom, ruta, error);
    if (r == Nombrado::hecho) {
        (void)asentar_carpeta(dir.path());
        return ruta;
    }
    if (r == Nombrado::fallo)
        return fallo(error);

    // Elsewhere, a copy does; the source goes once the copy bears its name.
    const Resultado<ArchivoAbierto> fuente = abrir_existente(origen, Apertura::leer);
    if (!fuente)
        return fallo(fuente.fallo());
    if (r == Nombrado::otro_sistema) {
        Resultado<ArchivoOculto> oculta = copia_oculta(*fuente, dir, origen);
        if (!oculta)
            return fallo(oculta.fallo());
        r = nombrar(oculta->ruta, dir, nom, ruta, error);
        // Whatever became of it, no full-size hidden file stays behind.
        if (r != Nombrado::hecho)
            (void)quitar_nombre(oculta->ruta);
    }
    if (r == Nombrado::sin_soporte)
        r = copiar_con_nombre(*fuente, dir, nom, ruta, error);
    if (r != Nombrado::hecho)
        return fallo(error);
    // The new name lasts through a power cut.
    (void)asentar_carpeta(dir.path());
    (void)quitar_nombre(origen);
    return ruta;
}
