// The calls of archivos.h made of others, the same on every system; what
// they need of a system is in archivos_sistema.h.

#include "plataforma/archivos_sistema.h"

#include <QStringList>

#include <cerrno>
#include <memory>

namespace {

// The longest plain path Windows' calls take: MAX_PATH (260) less its NUL,
// and for a folder less 12 more, room for a file's 8.3 name in it
// (CreateDirectoryW's limit, the lower one).
constexpr qsizetype kLargoSinPrefijo = 248;

// A Windows path cut into its root ("C:", "\\server\share") and the parts
// after it, as written (backslashes only).
struct RutaWindows
{
    enum class Tipo { absoluta, de_unidad, de_raiz, relativa };
    Tipo tipo = Tipo::relativa;
    QString raiz;
    QString resto;
};

bool es_letra_de_unidad(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

RutaWindows partir(const QString &ruta)
{
    RutaWindows r;
    if (ruta.startsWith(u"\\\\")) {
        // \\server\share\rest: the share is part of the root.
        qsizetype fin = ruta.indexOf(u'\\', 2);
        fin = fin < 0 ? ruta.size() : ruta.indexOf(u'\\', fin + 1);
        if (fin < 0)
            fin = ruta.size();
        r.tipo = RutaWindows::Tipo::absoluta;
        r.raiz = ruta.left(fin);
        r.resto = ruta.mid(fin);
    } else if (ruta.size() >= 2 && ruta.at(1) == u':' && es_letra_de_unidad(ruta.at(0))) {
        r.raiz = ruta.left(2);
        r.resto = ruta.mid(2);
        r.tipo = r.resto.startsWith(u'\\') ? RutaWindows::Tipo::absoluta : RutaWindows::Tipo::de_unidad;
    } else if (ruta.startsWith(u'\\')) {
        r.tipo = RutaWindows::Tipo::de_raiz;
        r.resto = ruta;
    } else {
        r.resto = ruta;
    }
    return r;
}

} // namespace

QString ruta_extendida_windows(const QString &ruta, const QString &carpeta_actual)
{
    QString nativa = ruta;
    nativa.replace(u'/', u'\\');
    // Already taken as it stands, or a device's.
    if (nativa.startsWith(u"\\\\?\\") || nativa.startsWith(u"\\\\.\\"))
        return nativa;

    // Absolute, as Windows makes a path absolute.
    QString actual = carpeta_actual;
    actual.replace(u'/', u'\\');
    const RutaWindows de_actual = partir(actual);
    RutaWindows r = partir(nativa);
    switch (r.tipo) {
    case RutaWindows::Tipo::absoluta:
        break;
    case RutaWindows::Tipo::de_unidad:
        // "D:song.mp3": in the working folder when it is on that drive;
        // Windows' working folders of other drives are not this process's
        // to know, and their root stands for them.
        if (de_actual.tipo == RutaWindows::Tipo::absoluta
            && de_actual.raiz.compare(r.raiz, Qt::CaseInsensitive) == 0) {
            r.raiz = de_actual.raiz;
            r.resto = de_actual.resto + u'\\' + r.resto;
        } else {
            r.resto.prepend(u'\\');
        }
        r.tipo = RutaWindows::Tipo::absoluta;
        break;
    case RutaWindows::Tipo::de_raiz:
    case RutaWindows::Tipo::relativa:
        if (de_actual.tipo != RutaWindows::Tipo::absoluta)
            return nativa;
        r.resto = r.tipo == RutaWindows::Tipo::de_raiz ? r.resto : de_actual.resto + u'\\' + r.resto;
        r.raiz = de_actual.raiz;
        r.tipo = RutaWindows::Tipo::absoluta;
        break;
    }

    // Its "." and ".." parts resolved (never above the root) and empty
    // parts dropped, which the extended form would take literally.
    QStringList partes;
    for (const QString &parte : r.resto.split(u'\\', Qt::SkipEmptyParts)) {
        if (parte == u".")
            continue;
        if (parte == u"..") {
            if (!partes.isEmpty())
                partes.removeLast();
            continue;
        }
        partes << parte;
    }
    const QString absoluta = r.raiz + u'\\' + partes.join(u'\\');
    if (absoluta.size() < kLargoSinPrefijo)
        return nativa;
    if (r.raiz.startsWith(u"\\\\"))
        return QStringLiteral("\\\\?\\UNC\\") + absoluta.mid(2);
    return QStringLiteral("\\\\?\\") + absoluta;
}

Resultado<> copiar_contenido(const ArchivoAbierto &origen, const ArchivoAbierto &destino)
{
    constexpr qint64 kTrozo = 256 * 1024;
    const std::unique_ptr<char[]> trozo(new char[kTrozo]);
    if (Resultado<> r = volver_al_principio(origen); !r)
        return r;
    for (;;) {
        const Resultado<qint64> leido = leer(origen, trozo.get(), kTrozo);
        if (!leido)
            return leido.fallo();
        if (*leido == 0)
            return {};
        if (Resultado<> r = escribir_todo(destino, trozo.get(), *leido); !r)
            return r;
    }
}

TipoFallo tipo_de_errno(int c)
{
    // Ifs, not a switch: some of these are one value on some systems.
    if (c == EEXIST)
        return TipoFallo::existe;
    if (c == ENOENT || c == ENOTDIR)
        return TipoFallo::no_existe;
    if (c == EACCES || c == EPERM || c == EROFS)
        return TipoFallo::sin_permiso;
    if (c == ENOSPC)
        return TipoFallo::sin_espacio;
    if (c == EXDEV)
        return TipoFallo::otro_disco;
    if (c == EOPNOTSUPP || c == ENOTSUP)
        return TipoFallo::no_admitido;
    if (c == EWOULDBLOCK || c == EAGAIN)
        return TipoFallo::ocupado;
    if (c == ENAMETOOLONG || c == EILSEQ)
        return TipoFallo::nombre_no_admitido;
    if (c == EINVAL)
        return TipoFallo::no_aplica;
    return TipoFallo::otro;
}

Resultado<QByteArray> leer_archivo_regular(const QString &ruta, qint64 limite)
{
    const Resultado<ArchivoAbierto> a = abrir_para_leer_sin_esperar(ruta);
    if (!a)
        return a.fallo();
    const Resultado<DatosArchivo> d = datos_de(*a);
    if (!d)
        return d.fallo();
    if (d->tipo != DatosArchivo::Tipo::archivo)
        return fallo_del_sistema(EINVAL);
    if (d->largo > limite)
        return fallo_del_sistema(EFBIG);
    QByteArray leidos(limite + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < leidos.size()) {
        const Resultado<qint64> n = leer(*a, leidos.data() + total, leidos.size() - total);
        if (!n)
            return n.fallo();
        if (*n == 0)
            break;
        total += *n;
    }
    // Grown past the limit since it was looked at.
    if (total > limite)
        return fallo_del_sistema(EFBIG);
    leidos.truncate(total);
    return leidos;
}
