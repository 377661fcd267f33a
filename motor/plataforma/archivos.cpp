// The calls of archivos.h made of others, the same on every system; what
// they need of a system is in archivos_sistema.h.

#include "motor/plataforma/archivos_sistema.h"

#include <cerrno>
#include <memory>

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
