#include "reglas/reglas_fallo.h"

#include <initializer_list>

namespace {

struct Marcas {
    CausaFallo causa;
    std::initializer_list<QLatin1StringView> marcas;
};

using namespace Qt::StringLiterals;

// What yt-dlp writes for each cause, in the order they are tried: a private
// video also asks to sign in ("Private video. Sign in if you've been granted
// access..."), a rate limit also says the content is not available ("This
// content isn't available, try again later"), and a network error is
// reported while reading a page like any other. yt-dlp's plea to report a
// bug (and to update) says nothing: it follows a page that is not there too.
const Marcas kTabla[] = {
        {CausaFallo::conexion,
         {"name or service not known"_L1, "temporary failure in name resolution"_L1,
          "failed to resolve"_L1, "nodename nor servname"_L1, "getaddrinfo failed"_L1,
          "no address associated with hostname"_L1, "network is unreachable"_L1,
          "no route to host"_L1, "connection refused"_L1, "connection reset"_L1,
          "connection aborted"_L1, "remote end closed connection"_L1, "timed out"_L1,
          "unable to connect"_L1}},
        {CausaFallo::rechazo,
         {"http error 403"_L1, "http error 429"_L1, "too many requests"_L1, "rate-limited"_L1,
          "rate limit"_L1, "try again later"_L1}},
        {CausaFallo::no_disponible,
         {"private video"_L1, "video is private"_L1, "video unavailable"_L1,
          "video is unavailable"_L1, "video is not available"_L1, "video has been removed"_L1,
          "has been terminated"_L1, "no longer available"_L1, "available in your country"_L1,
          "geo restriction"_L1, "geo-restricted"_L1}},
        {CausaFallo::acceso,
         {"not a bot"_L1, "sign in to confirm"_L1, "confirm your age"_L1, "age-restricted"_L1,
          "login required"_L1, "available for registered users"_L1, "members-only"_L1,
          "join this channel"_L1, "captcha"_L1, "--cookies"_L1}},
        {CausaFallo::conversion,
         {"postprocessing:"_L1, "ffmpeg"_L1, "ffprobe"_L1, "conversion failed"_L1}},
        {CausaFallo::motor_viejo,
         {"unable to extract"_L1, "failed to extract"_L1, "signature extraction failed"_L1,
          "nsig extraction failed"_L1, "signature solving failed"_L1,
          "n challenge solving failed"_L1, "requested format is not available"_L1,
          "only images are available"_L1, "no video formats found"_L1,
          "an extractor error has occurred"_L1}},
};

// Where `texto` starts holding `marca`, without regard to case, or -1.
qsizetype buscar(QStringView texto, QLatin1StringView marca)
{
    return texto.indexOf(marca, 0, Qt::CaseInsensitive);
}

} // namespace

CausaFallo causa_de_fallo(QStringView error)
{
    for (const Marcas &fila : kTabla) {
        for (QLatin1StringView marca : fila.marcas) {
            if (buscar(error, marca) >= 0)
                return fila.causa;
        }
    }
    return CausaFallo::otra;
}

QString frase_de_causa(CausaFallo causa)
{
    switch (causa) {
    case CausaFallo::conexion:
        return QStringLiteral("No hay conexión con YouTube: revisa la conexión a internet.");
    case CausaFallo::rechazo:
        return QStringLiteral("YouTube rechazó o limitó las peticiones: prueba más tarde.");
    case CausaFallo::acceso:
        return QStringLiteral("YouTube pide iniciar sesión o confirmar que no eres un robot.");
    case CausaFallo::no_disponible:
        return QStringLiteral("El vídeo es privado, se eliminó o no está disponible en tu país.");
    case CausaFallo::motor_viejo:
        return QStringLiteral("El motor ya no sabe leer este vídeo: hace falta actualizarlo.");
    case CausaFallo::conversion:
        return QStringLiteral("No se pudo hacer el MP3: falló FFmpeg.");
    case CausaFallo::otra:
        break;
    }
    return QStringLiteral("El motor falló.");
}

QString detalle_de_error(QStringView error)
{
    QStringView linea = error.trimmed();
    if (linea.startsWith(u"ERROR:"))
        linea = linea.mid(6);
    // yt-dlp's plea to report a bug comes last, after the cause it quotes.
    for (QLatin1StringView marca : {"please report this issue"_L1, " (caused by "_L1}) {
        const qsizetype donde = buscar(linea, marca);
        if (donde >= 0)
            linea = linea.left(donde);
    }
    QString texto = linea.toString().simplified();
    while (texto.endsWith(u';') || texto.endsWith(u','))
        texto.chop(1);
    texto = texto.trimmed();

    // Cut by code points, never inside a pair of surrogates.
    qsizetype puntos = 0;
    qsizetype corte = -1;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        // The second half of a pair is part of the code point before it.
        if (i > 0 && texto.at(i).isLowSurrogate() && texto.at(i - 1).isHighSurrogate())
            continue;
        if (++puntos > kLargoDetalle - 1) {
            corte = i;
            break;
        }
    }
    if (corte < 0)
        return texto;
    const qsizetype blanco = texto.lastIndexOf(u' ', corte);
    if (blanco > corte / 2)
        corte = blanco;
    return texto.left(corte).trimmed() + QChar(0x2026);
}

QString motivo_de_fallo(QStringView error, int codigo)
{
    const QString detalle = detalle_de_error(error);
    if (detalle.isEmpty())
        return frase_de_causa(CausaFallo::otra) + u'\n'
                + (codigo < 0 ? QStringLiteral("yt-dlp se cortó sin decir por qué.")
                              : QStringLiteral("yt-dlp terminó con el código %1 sin decir por qué.").arg(codigo));
    return frase_de_causa(causa_de_fallo(error)) + u'\n' + QStringLiteral("yt-dlp: ") + detalle;
}
