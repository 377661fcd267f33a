/*
 * Brings the engine's programs up to date, or puts them back to their previous version, as one
 * recipe of steps that reports through signals. The recipe takes the folder's lock and reads the
 * saved state, then gives the programs their turns one after another. The steps of a turn pass
 * their findings along in a shared Turno, and the turn's end becomes a Parte in `hechas`, so a
 * failed program does not stop the next. An update's turn asks for the latest tag, decides, checks
 * the installed copy and, if needed, downloads, verifies, tries and places the new one. At the end
 * acabar() sums up the parts, saves the state, lets go of the lock and emits `terminado`.
 */
#include "actualizador/actualizador.h"

#include "actualizador/descarga_limitada.h"
#include "actualizador/instalacion.h"
#include "actualizador/programas.h"
#include "reglas/reglas_motor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using Como = FinActualizacion::Como;

// The ":/" makes this a Qt resource inside our own binary. QFile can read it but another process
// cannot, which is why comprobar_firma() writes it out as a real file for gpgv.
const QString kLlaveroPropio = QStringLiteral(":/motor/yt-dlp.gpg");
// yt-dlp's release signing key, as its README gives it.
const QByteArray kHuellaClaveYtDlp = QByteArrayLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581");

// The first line of a program's answer, trimmed.
QString primera_linea(const QByteArray &salida)
{
    // An answer of "1.2.3\nmore" gives "1.2.3", and no output gives an empty string. The version
    // saved at installation and the one read in later checks both come through here, so a change
    // in the trimming would make sound copies look damaged.
    return QString::fromUtf8(salida).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

// Starts from the defaults and lets the environment replace the site, the keyring and the time
// limit. An empty variable counts as unset.
ActualizadorMotor::Opciones ActualizadorMotor::opciones_del_sistema()
{
    Opciones opciones;
    opciones.carpeta = carpeta_motor();
    opciones.origen = QUrl(QStringLiteral("https://github.com"));
    opciones.llavero = kLlaveroPropio;
    opciones.huella_clave = kHuellaClaveYtDlp;
    opciones.python = python_del_sistema();
    const QString cpu = QSysInfo::currentCpuArchitecture();
    // This value fills the {arquitectura} mark in release file names, where Qt's "arm64" has to
    // read "aarch64". Other names, such as "x86_64", go through as Qt gives them.
    opciones.arquitectura = cpu == QLatin1StringView("arm64") ? QStringLiteral("aarch64") : cpu;
    if (const QString origen = qEnvironmentVariable("VUREZ_MOTOR_ORIGEN"); !origen.isEmpty())
        opciones.origen = QUrl(origen);
    if (const QString llavero = qEnvironmentVariable("VUREZ_MOTOR_LLAVERO"); !llavero.isEmpty()) {
        // Another keyring means another key, so the built-in fingerprint cannot stay: with it
        // cleared, comprobar_firma() takes the fingerprint from the keyring itself.
        opciones.llavero = llavero;
        opciones.huella_clave.clear();
    }
    // An unset variable or one that is not a number leaves `numero` false. Those cases, as well as
    // zero and negative numbers, keep the default time limit.
    bool numero = false;
    const int plazo = qEnvironmentVariableIntValue("VUREZ_MOTOR_PLAZO_MS", &numero);
    if (numero && plazo > 0)
        opciones.plazo_ms = plazo;
    return opciones;
}

ActualizadorMotor::ActualizadorMotor(Opciones elegidas, QObject *parent)
    : QObject(parent), opciones(std::move(elegidas))
{
}

ActualizadorMotor::~ActualizadorMotor()
{
    // Programs and downloads stop first, then the work on other threads,
    // so that nothing writes into the temporary folder as it goes.
    if (receta) {
        receta->cancelar();
        receta->esperar_al_pool();
        delete receta;
        receta = nullptr;
    }
    // Null when going back, as only empezar() creates it; deleting null does nothing.
    delete red;
    red = nullptr;
    // The folder is removed while the lock is still held, so another instance cannot take the lock
    // and start clearing leftovers at the same moment.
    temporal.reset();
    cerrojo.soltar();
}

// The QDeadlineTimer starts counting as soon as it is built. Call this from the lambda that starts
// a request, as consultar() and bajar() do: called while the recipe is being put together, it
// would spend the time of a download on the steps before it.
PlazosDescarga ActualizadorMotor::plazos() const
{
    return PlazosDescarga{QDeadlineTimer(opciones.plazo_descarga_ms), opciones.inactividad_ms};
}

// Tells the user and builds the failure in one go, so a phrase is shown where the failure arises.
// Code that only passes a Fallo on must not call this again, or the message would appear twice.
Fallo ActualizadorMotor::fallo(const QString &frase)
{
    emit mensaje(frase);
    return Fallo(frase);
}

// Marks the turn before failing. con_su_parte() copies the mark into the Parte, and fin_de() then
// counts a failure but leaves its reason out, so being offline does not replace the last recorded
// failure.
Fallo ActualizadorMotor::sin_conexion(Turno &turno, const QString &frase)
{
    turno.sin_conexion = true;
    return fallo(frase);
}

Orden ActualizadorMotor::orden(const QString &programa, const QStringList &argumentos, int plazo_ms) const
{
    // Run as any engine run is: a tree of processes of its own that goes
    // with the step, so one that hangs is ended with all it started.
    Orden o;
    o.programa.programa = programa;
    // Deno reads this variable and skips its own search for a newer release, which would otherwise
    // go out to the network when we only ask for its version.
    o.programa.entorno << QStringLiteral("DENO_NO_UPDATE_CHECK=1");
    o.argumentos = argumentos;
    o.plazo_ms = plazo_ms;
    // In bytes, 65536. The answers read here are short: a version line or gpgv's status lines.
    o.limite_salida = 64 * 1024;
    return o;
}

// The network manager must exist before the recipe is built, because consultar() and bajar() hand
// `red` to their steps at that point. Neither this nor volver_a_la_anterior() clears `hechas`,
// `ocupado` or `consultado`, so one object serves one run.
void ActualizadorMotor::empezar()
{
    red = new QNetworkAccessManager(this);
    empezar_receta();
}

// `vuelta` has to be set first, since receta_de() reads it to choose the steps. No network manager
// is made: going back uses only what is already on the disk.
void ActualizadorMotor::volver_a_la_anterior()
{
    vuelta = true;
    empezar_receta();
}

void ActualizadorMotor::empezar_receta()
{
    receta = new Receta(receta_de(), this);
    connect(receta, &Receta::terminada, this, [this](const Resultado<> &fin) {
        // Another instance holds the lock, so there is nothing to sum up or save. acabar() would
        // also overwrite the summary line that tomar_cerrojo() has just written.
        if (ocupado)
            return emit terminado(FinActualizacion{Como::ocupado, {}});
        // Failed before any program's turn: that failure is the outcome.
        if (!fin)
            hechas = {Parte{fin.fallo(), false, {}}};
        acabar(hechas);
    });
    // Its end never comes before this returns: `terminado` comes from the
    // event loop, which a caller may not have entered yet.
    receta->empezar();
}

const std::vector<DescripcionPrograma> &ActualizadorMotor::programas() const
{
    // The steps keep references to these descriptions and use them long after receta_de() has
    // returned. A list given in the options must therefore stay in place and unchanged until the
    // recipe ends.
    return opciones.programas ? *opciones.programas : programas_del_motor();
}

// The whole work.

Paso ActualizadorMotor::receta_de()
{
    // The lock comes first because the later steps read or change the engine's folder. Only an
    // update needs a temporary folder.
    std::vector<Paso> pasos{tomar_cerrojo()};
    if (!vuelta)
        pasos.push_back(preparar_trabajo());
    // con_su_parte() makes a turn end well even when the program failed. Without it, the first
    // failure would end the sequence and the remaining programs would get no turn.
    std::vector<Paso> turnos;
    for (const DescripcionPrograma &d : programas())
        turnos.push_back(con_su_parte(vuelta ? turno_de_vuelta(d) : turno_de_actualizacion(d)));
    pasos.push_back(secuencia(QStringLiteral("programas"), std::move(turnos)));
    if (vuelta) {
        // A program with no previous version ends its turn as al_dia. If they all do, going back
        // did nothing and that is reported as a failure. One program that went back, or one that
        // failed with its own reason, is enough for nothing to be added here.
        pasos.push_back(hacer(QStringLiteral("alguno vuelve"), [this] {
            const bool nada = std::all_of(hechas.cbegin(), hechas.cend(), [](const Parte &p) {
                return p.fin.ok() && *p.fin == Como::al_dia;
            });
            if (nada)
                hechas << Parte{fallo(QStringLiteral("No hay una versión anterior a la que volver.")), false, {}};
            return Resultado<>();
        }));
    }
    return secuencia(vuelta ? QStringLiteral("volver a la versión anterior") : QStringLiteral("actualizar el motor"),
                     std::move(pasos));
}

Paso ActualizadorMotor::tomar_cerrojo()
{
    return hacer(QStringLiteral("tomar el cerrojo"), [this]() -> Resultado<> {
        if (!QDir().mkpath(opciones.carpeta))
            return fallo(QStringLiteral("No se pudo crear la carpeta del motor %1.").arg(opciones.carpeta));
        // A lock the system holds, not a lock file's contents: an empty or
        // garbled file left by a power cut locks nothing, and the system
        // lets go when we end.
        Resultado<CerrojoArchivo> tomado = CerrojoArchivo::tomar(QDir(opciones.carpeta).filePath(QStringLiteral("actualizacion.lock")));
        if (!tomado) {
            // The failure returned here only stops the recipe. The `ocupado` flag is what makes
            // `terminado` say ocupado instead of fallo, and the message is emitted directly
            // because nothing has gone wrong.
            if (tomado.fallo().tipo == TipoFallo::ocupado) {
                emit mensaje(QStringLiteral("Otra instancia ya está actualizando el motor."));
                linea_resumen = QStringLiteral("Motor: otra instancia lo está actualizando.");
                ocupado = true;
                return tomado.fallo();
            }
            return fallo(QStringLiteral("No se pudo abrir el cerrojo del motor: %1.").arg(tomado.motivo()));
        }
        // From here the folder is ours until the lock is let go. Clearing leftovers before this
        // could delete the files of an update in progress, and reading the state earlier could
        // pick up one that is about to be replaced.
        cerrojo = std::move(*tomado);
        limpiar_restos(opciones.carpeta);
        estado = leer_estado_motor(opciones.carpeta);
        return {};
    });
}

Paso ActualizadorMotor::preparar_trabajo()
{
    return hacer(QStringLiteral("carpeta temporal"), [this]() -> Resultado<> {
        temporal = std::make_unique<QTemporaryDir>(plantilla_temporal(opciones.carpeta));
        if (!temporal->isValid()) {
            // Copied before reset(), which destroys the object that holds the text.
            const QString error = temporal->errorString();
            temporal.reset();
            return fallo(QStringLiteral("No se pudo crear una carpeta temporal en %1: %2.").arg(opciones.carpeta, error));
        }
        return {};
    });
}

Paso ActualizadorMotor::con_su_parte(Paso un_turno)
{
    // Gives the turn its Turno and turns its end into a Parte. A good end takes its outcome from
    // `como`, which only a finished installation or a finished return sets to actualizado. The
    // offline mark counts only when the turn failed.
    const Datos<Turno> t = turno;
    return std::move(un_turno).con(t).al_acabar([this, t](Resultado<> fin) {
        hechas << Parte{fin ? Resultado<Como>(t->como) : Resultado<Como>(fin.fallo()), !fin && t->sin_conexion, t->nota};
        return Resultado<>();
    });
}

// An update's turn.

Paso ActualizadorMotor::turno_de_actualizacion(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // Two flags steer the turn. `misma` sends it through the check of the installed copy, and
    // `sano`, set by that check, makes the installation unnecessary. A newer release skips the
    // check, so this relies on `sano` being false when a turn starts.
    return secuencia(d.nombre, {
            hacer(QStringLiteral("¿se consulta?"), [this, &d, t]() -> Resultado<> {
                // Stands for the ends that write no note of their own: a download that fails later
                // on, for instance, still leaves "sin cambios" in the summary.
                t->nota = QStringLiteral("%1 sin cambios").arg(d.nombre);
                if (const Resultado<> instalable = d.instalable(opciones); !instalable)
                    return fallo(instalable.motivo());
                // Asked for by hand, the site is asked whatever it said before.
                const QDateTime reintentar = instalado(d).reintentar;
                // The wait was written by respuesta_del_sitio(), perhaps in an earlier run. Ending
                // as sin_conexion keeps the reason recorded back then, which is more use than
                // "still waiting".
                if (!opciones.a_mano && espera_vigente(reintentar, QDateTime::currentDateTimeUtc())) {
                    t->nota = QStringLiteral("%1 sin consultar").arg(d.nombre);
                    return sin_conexion(*t, QStringLiteral("No se consulta %1 hasta %2: su sitio pidió esperar.")
                                                    .arg(d.nombre, reintentar.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
                }
                emit mensaje(QStringLiteral("Buscando la última versión de %1...").arg(d.nombre));
                return {};
            }),
            consultar(d),
            decidir(d),
            comprobar_instalado(d).si([t] { return t->misma; }),
            instalacion(d).si([t] { return !t->sano; }),
    });
}

Paso ActualizadorMotor::consultar(const DescripcionPrograma &d)
{
    // Learns the latest tag from the redirect alone: only the status and the Location header are
    // read, and the release page itself is not needed.
    const Datos<Turno> t = turno;
    const QUrl url = direccion(d.repositorio + QStringLiteral("/releases/latest"));
    return paso_de_consulta(
                   QStringLiteral("última versión"), red, [this, url] { return Consulta{url, plazos()}; },
                   [this, &d, t](QNetworkReply *r, Corte corte) -> Resultado<> {
                       const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                       // A Location header may be relative, so it is resolved against the address
                       // that answered.
                       const QUrl ubicacion = r->url().resolved(QUrl::fromEncoded(r->rawHeader("Location"), QUrl::StrictMode));
                       // The latest release answers with a redirect to its own
                       // page, .../releases/tag/<tag>.
                       static const QRegularExpression etiqueta_valida(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,99}$"));
                       // For a repository "a/b", a path of "/a/b/releases/tag/1.2.3" gives the tag
                       // "1.2.3". Another path gives an empty tag, which the pattern rejects. The
                       // pattern matters because the tag goes into download paths and a folder
                       // name: it admits no slash, and the first character must be a letter or a
                       // digit, so ".." does not pass.
                       const QString prefijo = QLatin1Char('/') + d.repositorio + QStringLiteral("/releases/tag/");
                       const QString ruta = ubicacion.path();
                       const QString etiqueta = ruta.startsWith(prefijo) ? ruta.mid(prefijo.size()) : QString();
                       const bool entera = corte == Corte::ninguno || corte == Corte::resto;
                       if (entera && codigo >= 300 && codigo < 400 && etiqueta_valida.match(etiqueta).hasMatch()) {
                           // Set as soon as the site has given a usable tag, so acabar() records
                           // the time of the check even if the installation fails afterwards.
                           consultado = true;
                           t->publicada = etiqueta;
                           return {};
                       }
                       const QString que = QStringLiteral("No se pudo consultar la última versión de %1: ").arg(d.repositorio);
                       // No answer at all counts as being offline. An answer that came too slowly,
                       // tested next, is an ordinary failure whose reason is recorded.
                       if (corte == Corte::sin_respuesta)
                           return sin_conexion(*t, que + QStringLiteral("el servidor no respondió en %1 s.").arg(opciones.inactividad_ms / 1000));
                       if (corte == Corte::plazo)
                           return fallo(que + QStringLiteral("tardó demasiado."));
                       // The status is 0 when no HTTP answer arrived, and then the network error
                       // says whether it was a matter of connection.
                       if (codigo == 0 && es_sin_conexion(r->error()))
                           return sin_conexion(*t, que + r->errorString() + QLatin1Char('.'));
                       if (codigo >= 400)
                           return respuesta_del_sitio(d, codigo, r->rawHeader("Retry-After"),
                                                      QStringLiteral("la consulta de la última versión"));
                       // What is left is an error with no HTTP answer, or a status below 400 that
                       // was no use, such as a 200 or a redirect that does not lead to a release's
                       // page.
                       return fallo(que + (codigo == 0 ? r->errorString() : QStringLiteral("respuesta inesperada (HTTP %1)").arg(codigo))
                                    + QLatin1Char('.'));
                   })
            .al_acabar([t, &d](Resultado<> consulta) {
                // Only the note changes. The failure is passed on as it came, so the turn still
                // ends with it.
                if (!consulta)
                    t->nota = QStringLiteral("%1 sin cambios (no se pudo consultar)").arg(d.nombre);
                return consulta;
            });
}

Paso ActualizadorMotor::decidir(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // Settles which tag this turn is about and whether it is the one installed. It ends in failure
    // when the published tag cannot be read or is older than what is in use.
    return hacer(QStringLiteral("decidir"), [this, &d, t]() -> Resultado<> {
        const QString &nombre = d.nombre;
        const QString &etiqueta = t->publicada;
        // A copy, kept in the turn: the later checks compare against the program as it was at this
        // moment.
        const EstadoMotor::Programa actual = t->actual = instalado(d);
        // Comparing a tag with itself gives no answer only when this program's rules cannot read
        // it, so this is a test of the tag's form.
        if (!d.comparar(etiqueta, etiqueta))
            return fallo(QStringLiteral("La última versión de %1 tiene una etiqueta que no se reconoce («%2»); no se instala.")
                                 .arg(nombre, etiqueta));
        // With no folder or no known version there is nothing to compare, `misma` ends up false
        // and the program is installed from scratch. The same happens when the two tags cannot be
        // compared.
        const bool hay = !carpeta_instalada(opciones.carpeta, actual).isEmpty() && !actual.version.isEmpty();
        const std::optional<int> orden_publicada = hay ? d.comparar(etiqueta, actual.etiqueta) : std::nullopt;
        if (orden_publicada && *orden_publicada < 0)
            return fallo(QStringLiteral("La última versión publicada de %1 (%2) es anterior a la instalada (%3); no se instala.")
                                 .arg(nombre, etiqueta, actual.etiqueta));
        // A release gone back from by hand is not installed again: the one in
        // use stays (or, damaged, is installed again) until a newer one.
        t->retirada = hay && !actual.retirada.isEmpty() && d.comparar(etiqueta, actual.retirada).value_or(1) <= 0;
        if (t->retirada)
            emit mensaje(QStringLiteral("Se volvió de %1 %2 a la %3; se sigue con ella hasta que salga una más nueva.")
                                 .arg(nombre, actual.retirada, actual.etiqueta));
        // Say the user went back from 5 to 4, so `retirada` is 5. While the site still publishes
        // 5, the turn is about 4 and `misma` is true: 4 is checked, and installed again if
        // damaged. Once 6 is published, the mark no longer holds and 6 is installed.
        t->etiqueta = t->retirada ? actual.etiqueta : etiqueta;
        const std::optional<int> orden = t->retirada ? std::optional<int>(0) : orden_publicada;
        t->misma = orden && *orden == 0;
        return {};
    });
}

Paso ActualizadorMotor::comprobar_instalado(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // A bad result here does not fail the turn; it only leaves `sano` false, which leads to a new
    // installation. The digest comes first so that a folder that has changed is not run.
    return secuencia(QStringLiteral("comprobar el instalado"), {
            // Its digest, on the thread pool, must be what was installed...
            en_el_pool<QByteArray>(
                    QStringLiteral("huella del instalado"),
                    [this, t] {
                        // The outer lambda works out the folder when the step's turn comes. The
                        // inner one, which goes to the pool, holds just its own copy of the path
                        // and touches neither `estado` nor the Turno.
                        return [carpeta = carpeta_instalada(opciones.carpeta, t->actual)](const Parada &parar) {
                            return huella_carpeta(carpeta, parar);
                        };
                    },
                    [t](QByteArray huella) {
                        // An empty digest means that the folder could not be read. Without the
                        // first test it would match a state that has no digest saved.
                        t->sano = !huella.isEmpty() && huella == t->actual.huella_carpeta;
                        return Resultado<>();
                    }),
            // ...and then its --version answer, as its release says...
            proceso(
                    QStringLiteral("versión del instalado"),
                    [this, &d, t]() -> Resultado<Orden> {
                        // The list holds the program first and its arguments after it, so it must
                        // not be empty. probar_nueva() and turno_de_vuelta() split it the same
                        // way.
                        const QStringList o = d.orden_version(opciones, carpeta_instalada(opciones.carpeta, t->actual));
                        return orden(o.first(), o.mid(1), opciones.plazo_ms);
                    },
                    [t](const Corrida &corrida) {
                        // Runs only after the digest matched, so it can lower `sano` but not turn
                        // a bad copy into a good one. A crash or a timeout counts as damaged too.
                        t->sano = corrida.fin == FinProceso::bien && primera_linea(corrida.salida) == t->actual.version;
                        return Resultado<>();
                    })
                    .si([t] { return t->sano; }),
            // ...or it is installed again.
            hacer(QStringLiteral("al día o de nuevo"), [this, &d, t] {
                // Ends well on purpose: a failure here would end the turn before instalacion()
                // could replace the damaged copy.
                if (!t->sano) {
                    emit mensaje(QStringLiteral("El %1 instalado ya no es el que se instaló o no responde; se instala de nuevo.")
                                         .arg(d.nombre));
                    return Resultado<>();
                }
                emit mensaje((t->retirada ? QStringLiteral("%1 %2 sigue en uso.") : QStringLiteral("%1 %2 ya es la última versión."))
                                     .arg(d.nombre, t->actual.version));
                anotar_consulta(d);
                t->nota = QStringLiteral("%1 %2 al día").arg(d.nombre, t->etiqueta);
                return Resultado<>();
            }),
    });
}

Paso ActualizadorMotor::instalacion(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // The names are worked out in a step, not while the recipe is built, because the tag and the
    // temporary folder do not exist until the earlier steps have run.
    std::vector<Paso> pasos{hacer(QStringLiteral("archivos"), [this, &d, t] {
        emit mensaje(QStringLiteral("Descargando %1 %2...").arg(d.nombre, t->etiqueta));
        // Each file under its name on the site, in the temporary folder.
        const QString recurso = QString(d.recurso).replace(QLatin1StringView("{arquitectura}"), opciones.arquitectura);
        // The resource's name is filled in first because the sums file may be named after it:
        // "x-{arquitectura}.zip" with "{recurso}.sum" gives "x-aarch64.zip.sum".
        const QString nombre_sumas = QString(d.sumas).replace(QLatin1StringView("{recurso}"), recurso);
        const QDir tmp(temporal->path());
        t->base = d.repositorio + QStringLiteral("/releases/download/") + t->etiqueta + QLatin1Char('/');
        // The file names must stay those of the site, because bajar() builds the download address
        // from the last part of these paths.
        t->sumas = tmp.filePath(nombre_sumas);
        t->firma = t->sumas + QStringLiteral(".sig");
        t->archivo = tmp.filePath(recurso);
        t->nueva = tmp.filePath(d.nombre + QLatin1Char('-') + t->etiqueta);
        return Resultado<>();
    })};
    pasos.push_back(bajar(QStringLiteral("sumas"), d, &Turno::sumas, opciones.limite_sumas));
    // Both ways leave the expected digest in `t->esperado`, and both come before the big download:
    // if the signature or the sum is missing or wrong, that download is not started.
    switch (d.verificacion) {
    case DescripcionPrograma::Verificacion::firma_y_sumas:
        pasos.push_back(bajar(QStringLiteral("firma"), d, &Turno::firma, opciones.limite_sumas));
        pasos.push_back(comprobar_firma());
        // Must come after comprobar_firma(), as a digest read from the sums file is worth
        // something only once its signature has been checked.
        pasos.push_back(hacer(QStringLiteral("suma firmada"), [this, t] {
            const QString recurso = QFileInfo(t->archivo).fileName();
            QFile f(t->sumas);
            // A file that cannot be opened and a file with no line for this resource both give an
            // empty digest, and so the same failure.
            t->esperado = f.open(QIODevice::ReadOnly) ? hash_en_sumas(f.readAll(), recurso.toUtf8()) : QByteArray();
            if (t->esperado.isEmpty())
                return Resultado<>(fallo(QStringLiteral("%1 no tiene la suma de %2.").arg(QFileInfo(t->sumas).fileName(), recurso)));
            return Resultado<>();
        }));
        break;
    case DescripcionPrograma::Verificacion::suma_propia:
        // The sums file here speaks of a single resource and no signature is fetched, so the
        // digest is read from it directly.
        pasos.push_back(hacer(QStringLiteral("suma propia"), [this, t] {
            QFile f(t->sumas);
            t->esperado = f.open(QIODevice::ReadOnly)
                    ? hash_de_suma_unica(f.readAll(), QFileInfo(t->archivo).fileName().toUtf8())
                    : QByteArray();
            if (t->esperado.isEmpty())
                return Resultado<>(fallo(QStringLiteral("%1 no tiene una suma SHA-256.").arg(QFileInfo(t->sumas).fileName())));
            return Resultado<>();
        }));
        break;
    }
    // `limite` is a pointer to a member of Opciones: the description says which limit applies and
    // the options hold its value.
    pasos.push_back(bajar(QStringLiteral("versión"), d, &Turno::archivo, opciones.*d.limite));
    pasos.push_back(comprobar_hash(d));
    pasos.push_back(desempaquetar(d));
    pasos.push_back(preparar(d));
    pasos.push_back(probar_nueva(d));
    // The folder's digest is taken in this last step, after preparar(), because compiling adds
    // files to the folder. Taken earlier, it would not match at the next check and the program
    // would be installed again each time.
    pasos.push_back(colocar_nueva(d));
    return secuencia(QStringLiteral("instalar"), std::move(pasos)).al_acabar([this, &d, t](Resultado<> instalada) {
        // The state is left with the waits and the count of failures that respuesta_del_sitio()
        // may have written, so the next run respects them. They are cleared only after a whole
        // installation.
        if (!instalada) {
            emit mensaje(QStringLiteral("%1 no se actualizó; sigue el que había.").arg(d.nombre));
            return instalada;
        }
        anotar_consulta(d);
        t->como = Como::actualizado;
        t->nota = QStringLiteral("%1 %2 instalado").arg(d.nombre, t->etiqueta);
        return instalada;
    });
}

// Downloads one file of the release. It takes a pointer to a Turno member, not a path, because the
// path is filled in by the "archivos" step, after this step has been built.
Paso ActualizadorMotor::bajar(QString nombre, const DescripcionPrograma &d, QString Turno::*destino, qint64 limite)
{
    const Datos<Turno> t = turno;
    return paso_de_descarga(
            std::move(nombre), red,
            [this, t, destino, limite] {
                const QString archivo = (*t).*destino;
                return Descarga{direccion(t->base + QFileInfo(archivo).fileName()), archivo, limite, plazos()};
            },
            [this, &d, t, destino](const FinDescarga &fin) -> Resultado<> {
                switch (fin.como) {
                case FinDescarga::Como::bien:
                    return {};
                case FinDescarga::Como::fallo:
                    return fin.sin_conexion ? sin_conexion(*t, fin.motivo) : fallo(fin.motivo);
                // The site did answer, with an error, so it may also have asked for a pause:
                // respuesta_del_sitio() notes that in the state.
                case FinDescarga::Como::error_del_sitio:
                    return respuesta_del_sitio(d, fin.codigo, fin.reintentar_tras, QFileInfo((*t).*destino).fileName());
                }
                return {};
            });
}

Paso ActualizadorMotor::comprobar_firma()
{
    const Datos<Turno> t = turno;
    return proceso(
            QStringLiteral("firma comprobada"),
            [this, t]() -> Resultado<Orden> {
                if (!QFileInfo(opciones.gpgv).isExecutable())
                    return fallo(falta_gpgv(opciones.gpgv));
                QFile origen(opciones.llavero);
                // At most 1 MiB is read, and a keyring that cannot be opened gives no bytes, which
                // fails just below.
                const QByteArray claves = origen.open(QIODevice::ReadOnly) ? origen.read(1024 * 1024) : QByteArray();
                // A fingerprint set in the options wins. Only without one is it taken from the
                // keyring.
                t->huella_clave = opciones.huella_clave.isEmpty() ? huella_clave_de_llavero(claves) : opciones.huella_clave;
                if (claves.isEmpty() || t->huella_clave.isEmpty())
                    return fallo(QStringLiteral("No se encuentra la clave de firma de yt-dlp."));
                // A fresh copy in our own temporary folder: never a file that
                // was there.
                const QString llavero = QDir(temporal->path()).filePath(QStringLiteral("llavero.gpg"));
                if (!escribir_nuevo(llavero, claves))
                    return fallo(QStringLiteral("No se pudo preparar la clave de firma de yt-dlp en %1.").arg(temporal->path()));
                // "--status-fd 1" sends gpgv's machine-readable lines to its standard output,
                // which is what firma_valida() gets. The signature goes before the file it signs.
                return orden(opciones.gpgv,
                             {QStringLiteral("--status-fd"), QStringLiteral("1"), QStringLiteral("--keyring"), llavero, t->firma, t->sumas},
                             opciones.plazo_ms);
            },
            [this, t](const Corrida &gpgv) -> Resultado<> {
                QFile::remove(QDir(temporal->path()).filePath(QStringLiteral("llavero.gpg")));
                // A good exit is not enough on its own: the status lines must also agree with the
                // expected key's fingerprint.
                if (gpgv.fin != FinProceso::bien || !firma_valida(gpgv.salida, t->huella_clave))
                    return fallo(QStringLiteral("La firma de SHA2-256SUMS no es válida."));
                emit mensaje(QStringLiteral("Firma de SHA2-256SUMS comprobada."));
                return {};
            });
}

Paso ActualizadorMotor::comprobar_hash(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // The digest is worked out on the pool because the file may be large. An empty one means that
    // the file could not be read, and it fails like a wrong one.
    return en_el_pool<QByteArray>(
            QStringLiteral("suma comprobada"),
            [t] { return [archivo = t->archivo](const Parada &) { return sha256_de(archivo); }; },
            [this, &d, t](QByteArray hash) -> Resultado<> {
                if (hash.isEmpty() || hash != t->esperado)
                    return fallo(QStringLiteral("La suma SHA-256 de %1 no coincide.").arg(d.titulo));
                return {};
            });
}

Paso ActualizadorMotor::desempaquetar(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    return secuencia(QStringLiteral("desempaquetar"), {
            hacer(QStringLiteral("carpeta nueva"), [this, t]() -> Resultado<> {
                // mkdir() fails if the folder is already there, so the unpacking starts in an
                // empty one and the digest taken later covers only this release's files.
                if (!QDir().mkdir(t->nueva))
                    return fallo(QStringLiteral("No se pudo crear %1.").arg(t->nueva));
                return {};
            }),
            en_el_pool<Resultado<>>(
                    QStringLiteral("zip"),
                    [this, &d, t] {
                        return [zip = t->archivo, destino = t->nueva, limites = opciones.*d.desempaquetado](const Parada &parar) {
                            // The stop signal goes down into the unpacking, so cancelling can cut
                            // it short. The destructor waits for this work and would otherwise
                            // have to sit through a whole archive.
                            return desempaquetar_zip(zip, destino, limites, parar.get());
                        };
                    },
                    [this, &d, t](Resultado<> desempaquetado) -> Resultado<> {
                        QFile::remove(t->archivo); // not needed any more, and it may be large
                        if (!desempaquetado)
                            return fallo(QStringLiteral("No se pudo descomprimir %1: %2.").arg(d.titulo, desempaquetado.motivo()));
                        return {};
                    }),
    });
}

Paso ActualizadorMotor::preparar(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    switch (d.preparacion) {
    case DescripcionPrograma::Preparacion::compilar:
        // Byte-compiled once, by the python3 that runs it, so no run
        // compiles it again.
        return proceso(
                QStringLiteral("compilar"),
                [this, &d, t]() -> Resultado<Orden> {
                    // Checked beforehand because compileall takes whatever it finds in the folder
                    // and would not complain about a missing main file.
                    if (!QFileInfo(QDir(t->nueva).filePath(d.principal)).isFile())
                        return fallo(QStringLiteral("El %1 descargado no tiene %2.").arg(d.nombre, d.principal));
                    // "-I" keeps the user's PYTHON variables and packages out, and "-S" skips the
                    // site module. Compiling a whole folder takes longer than a version answer, so
                    // it gets four times the limit: 20000 ms would become 80000.
                    return orden(opciones.python,
                                 {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-m"), QStringLiteral("compileall"),
                                  QStringLiteral("-q"), t->nueva},
                                 opciones.plazo_ms * 4);
                },
                [this, &d](const Corrida &compilado) -> Resultado<> {
                    if (compilado.fin != FinProceso::bien)
                        return fallo(QStringLiteral("No se pudo compilar %1 con %2.").arg(d.nombre, opciones.python));
                    return {};
                });
    case DescripcionPrograma::Preparacion::hacer_ejecutable:
        break;
    }
    return hacer(QStringLiteral("ejecutable"), [this, &d, t]() -> Resultado<> {
        const QString principal = QDir(t->nueva).filePath(d.principal);
        const QFileInfo info(principal);
        // isFile() follows links, so a link to a file would pass it. The second test keeps
        // setPermissions() from acting on a file outside the new folder.
        if (!info.isFile() || info.isSymLink())
            return fallo(QStringLiteral("El archivo de %1 no tiene el programa %2.").arg(d.titulo, d.principal));
        // This is mode 0755. If it does not take effect, the program cannot start and
        // probar_nueva() stops the installation.
        QFile::setPermissions(principal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        return {};
    });
}

Paso ActualizadorMotor::probar_nueva(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // The new copy is run while still in the temporary folder, so a release that does not work on
    // this system is turned down before the installed one is touched.
    return proceso(
            QStringLiteral("versión de la nueva"),
            [this, &d, t]() -> Resultado<Orden> {
                const QStringList o = d.orden_version(opciones, t->nueva);
                return orden(o.first(), o.mid(1), opciones.plazo_ms);
            },
            [this, &d, t](const Corrida &corrida) -> Resultado<> {
                // colocar_nueva() saves this text, and comprobar_instalado() expects exactly the
                // same answer in later runs.
                t->version = primera_linea(corrida.salida);
                if (corrida.fin != FinProceso::bien || t->version.isEmpty())
                    return fallo(corrida.fin == FinProceso::plazo
                                         ? QStringLiteral("El %1 nuevo no respondió a tiempo; no se instala.").arg(d.nombre)
                                         : QStringLiteral("El %1 nuevo no funciona; no se instala.").arg(d.nombre));
                // Ties the answer to the tag that was asked for: a program that runs well but
                // gives the version of another release is not installed. The phrase shows at most
                // 100 characters, as the answer could be very long.
                if (!d.version_corresponde(t->etiqueta, t->version))
                    return fallo(QStringLiteral("El %1 de la versión %2 dice ser «%3»; no se instala.")
                                         .arg(d.nombre, t->etiqueta, t->version.left(100)));
                return {};
            });
}

Paso ActualizadorMotor::colocar_nueva(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // Only the flushing and the digest go to the pool. The change of version is made in the second
    // lambda, since it writes to `estado`, which the pool's work must not touch.
    return en_el_pool<QByteArray>(
            QStringLiteral("colocar"),
            [t] { return [nueva = t->nueva](const Parada &parar) { return asentar_y_huella_carpeta(nueva, parar); }; },
            [this, &d, t](QByteArray huella) -> Resultado<> {
                if (huella.isEmpty())
                    return fallo(QStringLiteral("El %1 nuevo no se pudo dejar entero en el disco; no se instala.").arg(d.nombre));
                // Starts from the present entry, so what is not set below, such as the waits,
                // carries over.
                EstadoMotor::Programa nuevo = instalado(d);
                nuevo.etiqueta = t->etiqueta;
                nuevo.version = t->version;
                // The digest of the downloaded file, already compared by comprobar_hash(). It is
                // not the folder's digest, which covers the unpacked and prepared files.
                nuevo.sha256 = t->esperado;
                nuevo.huella_carpeta = huella;
                if (const Resultado<> colocada = colocar(opciones.carpeta, estado, d.estado, d.nombre, t->nueva, nuevo); !colocada)
                    return fallo(colocada.motivo());
                // The entry is read again because the folder in use is known only once colocar()
                // has changed the state.
                emit mensaje(QStringLiteral("%1 %2 instalado en %3.")
                                     .arg(d.nombre, t->version, carpeta_instalada(opciones.carpeta, instalado(d))));
                return {};
            });
}

// Going back's turn.

Paso ActualizadorMotor::turno_de_vuelta(const DescripcionPrograma &d)
{
    const Datos<Turno> t = turno;
    // The first step does not fail when there is nothing to go back to. It leaves `anterior`
    // empty, which skips the "volver" steps, and the turn ends with no change.
    return secuencia(d.nombre, {
            hacer(QStringLiteral("versión anterior"), [this, &d, t] {
                const QString &nombre = d.nombre;
                t->nota = QStringLiteral("%1 sin cambios").arg(nombre);
                const EstadoMotor::Programa &actual = t->actual = instalado(d);
                // carpeta_instalada() works from a whole entry, so a blank one with just the
                // previous folder's name is made to get the path by the same rules.
                EstadoMotor::Programa de_antes;
                de_antes.carpeta = actual.anterior;
                t->anterior = carpeta_instalada(opciones.carpeta, de_antes);
                if (t->anterior.isEmpty() || !QFileInfo(t->anterior).isDir() || QFileInfo(t->anterior).isSymLink()) {
                    emit mensaje(QStringLiteral("%1 no tiene una versión anterior.").arg(nombre));
                    t->anterior.clear();
                    return Resultado<>();
                }
                // Its release: as the state kept it, or, in a state from
                // before that was kept, as its folder's name says
                // ("yt-dlp-<tag>", "yt-dlp-<tag>-2").
                if (!actual.previa.etiqueta.isEmpty()) {
                    t->etiquetas << actual.previa.etiqueta;
                } else if (actual.anterior.startsWith(nombre + QLatin1Char('-'))) {
                    // A final "-2" may be a copy's number or part of the tag itself, so both
                    // readings are kept: "yt-dlp-1.0-2" gives "1.0-2" and "1.0". The program's own
                    // answer decides between them further on.
                    const QString resto = actual.anterior.mid(nombre.size() + 1);
                    t->etiquetas << resto;
                    static const QRegularExpression copia(QStringLiteral("-[0-9]+$"));
                    if (const auto m = copia.match(resto); m.hasMatch())
                        t->etiquetas << resto.left(m.capturedStart());
                }
                return Resultado<>();
            }),
            secuencia(QStringLiteral("volver"), {
                    // Its --version must be its release's...
                    proceso(
                            QStringLiteral("versión de la anterior"),
                            [this, &d, t]() -> Resultado<Orden> {
                                const QStringList o = d.orden_version(opciones, t->anterior);
                                return orden(o.first(), o.mid(1), opciones.plazo_ms);
                            },
                            [this, &d, t](const Corrida &corrida) -> Resultado<> {
                                t->version = primera_linea(corrida.salida);
                                // If both readings fit the answer, the last one wins, which is the
                                // one without the copy's number. If none fits, or the program did
                                // not end well, `etiqueta` stays empty and the return fails.
                                for (const QString &e : std::as_const(t->etiquetas)) {
                                    if (corrida.fin == FinProceso::bien && d.version_corresponde(e, t->version))
                                        t->etiqueta = e;
                                }
                                if (t->etiqueta.isEmpty())
                                    return fallo(QStringLiteral("La versión anterior de %1 (%2) no funciona; se sigue con la %3.")
                                                         .arg(d.nombre, t->actual.anterior, t->actual.etiqueta));
                                return {};
                            }),
                    // ...then its folder's digest...
                    en_el_pool<QByteArray>(
                            QStringLiteral("huella de la anterior"),
                            [t] { return [carpeta = t->anterior](const Parada &parar) { return huella_carpeta(carpeta, parar); }; },
                            [t](QByteArray huella) {
                                t->huella = std::move(huella);
                                return Resultado<>();
                            }),
                    // ...must be what was installed: then it is made current.
                    hacer(QStringLiteral("cambiar a la anterior"), [this, &d, t]() -> Resultado<> {
                        const EstadoMotor::Programa &actual = t->actual;
                        // A state that kept no digest for the previous version has nothing to
                        // compare with, so being able to read the folder is enough. The digest
                        // just taken is then handed over with the change.
                        if (t->huella.isEmpty() || (!actual.previa.huella_carpeta.isEmpty() && t->huella != actual.previa.huella_carpeta))
                            return fallo(QStringLiteral("La versión anterior de %1 (%2) ya no es la que se instaló; se sigue con la %3.")
                                                 .arg(d.nombre, actual.anterior, actual.etiqueta));
                        // True only when the version being left is the newer one. Going from 5 to
                        // 4 marks 5, so decidir() will not bring it back; going from 4 to 5 marks
                        // nothing, and neither do tags that cannot be compared.
                        const bool retirar = d.comparar(actual.etiqueta, t->etiqueta).value_or(0) > 0;
                        // The leading "::" picks the free function. Without it the name would mean
                        // this class's own method, which takes no arguments.
                        if (const Resultado<> hecho = ::volver_a_la_anterior(opciones.carpeta, estado, d.estado, t->etiqueta,
                                                                               t->version, t->huella, retirar);
                            !hecho)
                            return fallo(hecho.motivo());
                        // `retirada` is read from the state after the change, while `actual` is
                        // the turn's copy from before it and still names the version just left.
                        emit mensaje(instalado(d).retirada.isEmpty()
                                             ? QStringLiteral("%1 vuelve a la versión %2, en %3.").arg(d.nombre, t->etiqueta, t->anterior)
                                             : QStringLiteral("%1 vuelve a la versión %2, en %3; la %4 no se instala de nuevo, sí una más nueva.")
                                                       .arg(d.nombre, t->etiqueta, t->anterior, actual.etiqueta));
                        t->como = Como::actualizado;
                        t->nota = QStringLiteral("%1 %2 en uso").arg(d.nombre, t->etiqueta);
                        return {};
                    }),
            }).si([t] { return !t->anterior.isEmpty(); }),
    });
}

// What the steps share.

QUrl ActualizadorMotor::direccion(const QString &ruta) const
{
    // `ruta` comes without a leading slash. An origin whose path is "/mirror/" and a route "a/b"
    // give "/mirror/a/b", and an origin with no path gives "/a/b".
    QUrl url = opciones.origen;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + ruta);
    return url;
}

Fallo ActualizadorMotor::respuesta_del_sitio(const DescripcionPrograma &d, int codigo, const QByteArray &reintentar_tras,
                                             const QString &que)
{
    // A reference into `estado`, so the wait written below is saved to disk by acabar() and holds
    // for later runs.
    EstadoMotor::Programa &p = instalado(d);
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    // The count passed already includes this answer, as the wait may depend on how many there have
    // been in a row. No value means that this status calls for no wait: it is a plain failure and
    // the count stays as it was.
    const auto espera = espera_tras_respuesta(codigo, reintentar_tras, p.fallos + 1, ahora);
    if (!espera)
        return fallo(QStringLiteral("Falló la descarga de %1: HTTP %2.").arg(que).arg(codigo));
    p.fallos += 1;
    p.reintentar = ahora.addSecs(*espera);
    return fallo(QStringLiteral("El sitio de %1 respondió HTTP %2 a %3; no se le vuelve a preguntar hasta %4.")
                         .arg(d.nombre)
                         .arg(codigo)
                         .arg(que, p.reintentar.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

EstadoMotor::Programa &ActualizadorMotor::instalado(const DescripcionPrograma &programa)
{
    // `estado` in a description is a pointer to a member that says which entry is this program's.
    // The result is a reference, so writing to it changes the state that will be saved.
    return estado.*programa.estado;
}

void ActualizadorMotor::anotar_consulta(const DescripcionPrograma &d)
{
    // Called only at a turn's good ends, up to date or installed. The empty date means there is no
    // wait, and the count of failures starts again from zero.
    EstadoMotor::Programa &p = instalado(d);
    p.comprobado = QDateTime::currentDateTimeUtc();
    p.reintentar = {};
    p.fallos = 0;
}

FinActualizacion ActualizadorMotor::fin_de(const QList<Parte> &partes)
{
    // One failure makes the whole a failure, whatever the others did, and the first reason that is
    // not about the connection is kept. An updated program and an offline one give fallo with an
    // empty reason; one up to date and one updated give actualizado.
    FinActualizacion fin{Como::al_dia, {}};
    for (const Parte &p : partes) {
        if (!p.fin) {
            fin.como = Como::fallo;
            if (!p.sin_conexion && fin.motivo.isEmpty())
                fin.motivo = p.fin.motivo();
        } else if (*p.fin == Como::actualizado && fin.como == Como::al_dia) {
            fin.como = Como::actualizado;
        }
    }
    return fin;
}

void ActualizadorMotor::acabar(QList<Parte> partes)
{
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    if (consultado)
        estado.ultima_comprobacion = ahora;
    FinActualizacion fin = fin_de(partes);
    // Going back is no update: what the last one said stays.
    if (!vuelta && fin.como != Como::fallo) {
        estado.ultimo_fallo.clear();
        estado.fecha_fallo = {};
    } else if (!vuelta && !fin.motivo.isEmpty()) {
        // Reached only with a reason to tell. A failure that was just a lack of connection leaves
        // the earlier record as it is.
        estado.ultimo_fallo = fin.motivo;
        estado.fecha_fallo = ahora;
    }
    // Without the lock the state was not read from the disk, and saving it would wipe out the real
    // one. If saving fails, a part is added and the outcome worked out again, so that the caller
    // hears of it.
    if (cerrojo.tomado() && !guardar_estado_motor(opciones.carpeta, estado)) {
        partes << Parte{fallo(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?).").arg(opciones.carpeta)), false, {}};
        fin = fin_de(partes);
    }
    // Cleared before `terminado` is emitted, so whoever receives it can start another run without
    // finding the lock taken.
    temporal.reset();
    cerrojo.soltar();
    QStringList notas;
    for (const Parte &p : std::as_const(partes)) {
        if (!p.nota.isEmpty())
            notas << p.nota;
    }
    const QString lista = notas.isEmpty() ? QString() : QStringLiteral(": ") + notas.join(QStringLiteral("; "));
    const QString motivo = fin.motivo.isEmpty() ? QString() : QLatin1Char(' ') + fin.motivo;
    // Both texts go in through a single arg() call, which puts them in at once: a "%1" inside a
    // reason is not taken for a place to fill. A summary reads, for example, "Motor: actualizado:
    // a 2 instalado; b 3 al día."
    if (vuelta)
        linea_resumen = fin.como == Como::fallo
                ? QStringLiteral("Motor: no se pudo volver a la versión anterior%1.%2").arg(lista, motivo)
                : QStringLiteral("Motor: de vuelta a la versión anterior%1.").arg(lista);
    else
        linea_resumen = fin.como == Como::fallo
                ? QStringLiteral("Motor: la actualización falló%1.%2").arg(lista, motivo)
                : QStringLiteral("Motor: %1%2.")
                          .arg(fin.como == Como::actualizado ? QStringLiteral("actualizado")
                                                                       : QStringLiteral("al día"),
                               lista);
    // Goes last, once the summary line, the saved state and the lock are settled, since a receiver
    // may look at them straight away.
    emit terminado(fin);
}
