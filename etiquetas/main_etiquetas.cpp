// vurez-ozeze-rud-etiquetas: writes the one tag of a saved MP3. The save
// (motor_ytdlp.cpp) starts it once the MP3, its cover and its loudness are
// ready, so that TagLib is loaded only by this short process and never by
// the window's.
//
// Standard input: one request, the JSON of escribir_pedido
// (reglas/reglas_etiquetas.h). Exit code 0 when the MP3 was tagged, 1 when
// it was left as it was (etiquetas_mp3.h says when), 2 when the request
// could not be read.

#include "etiquetas/etiquetas_mp3.h"
#include "reglas/reglas_etiquetas.h"

#include <QFile>

#include <cstdio>

int main()
{
    QFile entrada;
    if (!entrada.open(stdin, QIODevice::ReadOnly))
        return 2;
    // A request is a few kilobytes (its cover goes by name), and all of it
    // comes before the end of the input.
    const std::optional<PedidoEtiquetas> pedido = leer_pedido(entrada.readAll());
    if (!pedido) {
        std::fputs("vurez-ozeze-rud-etiquetas: no se entiende la petición\n", stderr);
        return 2;
    }
    DatosVideo datos = leer_datos_video(pedido->datos);
    if (datos.direccion.isEmpty())
        datos.direccion = pedido->direccion;
    return etiquetar_mp3(pedido->mp3, etiquetas_de(datos), pedido->portada, pedido->sonoridad) ? 0 : 1;
}
