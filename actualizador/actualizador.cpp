#include "actualizador/actualizador.h"

#include "actualizador/descarga_limitada.h"
#include "actualizador/instalacion.h"
#include "actualizador/programas.h"
#include "motor/proceso.h"
#include "reglas/reglas_motor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using Como = FinActualizacion::Como;

// What a task of the thread pool returns, handed to `hecho` on the UI
// thread by a watcher the updater owns (and that goes with it). A watcher
// rather than then(this, ...): under load, Qt 6.4 was seen to run such a
// continuation twice, the second time on a promise already spent.
template <typename T, typename F>
void al_acabar(QObject *dueno, const QFuture<T> &tarea, F hecho)
{
    auto *vigia = new QFutureWatcher<T>(dueno);
    QObject::connect(vigia, &QFutureWatcherBase::finished, dueno, [vigia, hecho] {
        vigia->deleteLater();
        if (!vigia->isCanceled())
            hecho(vigia->result());
    });
    vigia->setFuture(tarea);
}

const QString kLlaveroPropio = QStringLiteral(":/motor/yt-dlp.gpg");
// yt-dlp's release signing key, as its README gives it.
const QByteArray kHuellaClaveYtDlp = QByteArrayLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581");

// The first line of a program's answer, trimmed.
QString primera_linea(const QByteArray &salida)
{
    return QString::fromUtf8(salida).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

ActualizadorMotor::Opciones ActualizadorMotor::opciones_del_sistema()
{
    Opciones opciones;
    opciones.carpeta = carpeta_motor();
    opciones.origen = QUrl(QStringLiteral("https://github.com"));
    opciones.llavero = kLlaveroPropio;
    opciones.huella_clave = kHuellaClaveYtDlp;
    opciones.python = python_del_sistema();
    const QString cpu = QSysInfo::currentCpuArchitecture();
    opciones.arquitectura = cpu == QLatin1StringView("arm64") ? QStringLiteral("aarch64") : cpu;
    if (const QString origen = qEnvironmentVariable("VUREZ_MOTOR_ORIGEN"); !origen.isEmpty())
        opciones.origen = QUrl(origen);
    if (const QString llavero = qEnvironmentVariable("VUREZ_MOTOR_LLAVERO"); !llavero.isEmpty()) {
        opciones.llavero = llavero;
        opciones.huella_clave.clear();
    }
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
    parar->store(true);
    qDeleteAll(findChildren<ProcesoMotor *>(Qt::FindDirectChildrenOnly));
    delete red;
    red = nullptr;
    for (QFuture<void> &t : tareas)
        t.waitForFinished();
    temporal.reset();
    cerrojo.soltar();
}

PlazosDescarga ActualizadorMotor::plazos() const
{
    return PlazosDescarga{QDeadlineTimer(opciones.plazo_descarga_ms), opciones.inactividad_ms};
}

FinPaso ActualizadorMotor::fallo(const QString &frase, bool sin_conexion)
{
    emit mensaje(frase);
    return FinPaso{Como::fallo, frase, sin_conexion};
}

bool ActualizadorMotor::tomar_cerrojo()
{
    if (!QDir().mkpath(opciones.carpeta)) {
        acabar_pronto(fallo(QStringLiteral("No se pudo crear la carpeta del motor %1.").arg(opciones.carpeta)));
        return false;
    }
    // A lock the system holds, not a lock file's contents: an empty or
    // garbled file left by a power cut locks nothing, and the system lets go
    // when we end.
    Resultado<CerrojoArchivo> tomado = CerrojoArchivo::tomar(QDir(opciones.carpeta).filePath(QStringLiteral("actualizacion.lock")));
    if (!tomado) {
        const bool ocupado = tomado.fallo().codigo == EWOULDBLOCK;
        const QString error = tomado.motivo();
        if (ocupado) {
            emit mensaje(QStringLiteral("Otra instancia ya está actualizando el motor."));
            linea_resumen = QStringLiteral("Motor: otra instancia lo está actualizando.");
            QTimer::singleShot(0, this, [this] { emit terminado(FinActualizacion{Como::ocupado, {}}); });
        } else {
            acabar_pronto(fallo(QStringLiteral("No se pudo abrir el cerrojo del motor: %1.").arg(error)));
        }
        return false;
    }
    cerrojo = std::move(*tomado);
    return true;
}

void ActualizadorMotor::empezar()
{
    if (!tomar_cerrojo())
        return;
    limpiar_restos(opciones.carpeta);
    estado = leer_estado_motor(opciones.carpeta);
    temporal = std::make_unique<QTemporaryDir>(plantilla_temporal(opciones.carpeta));
    if (!temporal->isValid()) {
        const QString error = temporal->errorString();
        temporal.reset();
        acabar_pronto(fallo(QStringLiteral("No se pudo crear una carpeta temporal en %1: %2.").arg(opciones.carpeta, error)));
        return;
    }
    red = new QNetworkAccessManager(this);
    // Never before this returns, even when every program is passed over
    // without a request: `terminado` comes from the event loop, which a
    // caller may not have entered yet.
    QTimer::singleShot(0, this, [this] { siguiente_programa(); });
}

void ActualizadorMotor::volver_a_la_anterior()
{
    vuelta = true;
    if (!tomar_cerrojo())
        return;
    limpiar_restos(opciones.carpeta);
    estado = leer_estado_motor(opciones.carpeta);
    // Never before this returns: `terminado` comes from the event loop.
    QTimer::singleShot(0, this, [this] { siguiente_programa(); });
}

const std::vector<DescripcionPrograma> &ActualizadorMotor::programas() const
{
    return opciones.programas ? *opciones.programas : programas_del_motor();
}

void ActualizadorMotor::siguiente_programa()
{
    const std::vector<DescripcionPrograma> &programas = this->programas();
    const std::size_t i = std::size_t(hechas.size());
    if (i < programas.size()) {
        turno = Turno{};
        turno.programa = &programas[i];
        return vuelta ? volver(programas[i]) : actualizar(programas[i]);
    }
    const bool nada = std::all_of(hechas.cbegin(), hechas.cend(), [](const Parte &p) {
        return p.fin.como == Como::al_dia;
    });
    if (vuelta && nada)
        hechas << Parte{fallo(QStringLiteral("No hay una versión anterior a la que volver.")), {}};
    acabar(hechas);
}

void ActualizadorMotor::programa_hecho(const Parte &parte)
{
    hechas << parte;
    siguiente_programa();
}

// An update's turn.

void ActualizadorMotor::actualizar(const DescripcionPrograma &d)
{
    const QString &nombre = d.nombre;
    if (const Resultado<> instalable = d.instalable(opciones); !instalable)
        return programa_hecho({fallo(instalable.motivo()), QStringLiteral("%1 sin cambios").arg(nombre)});
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    // Asked for by hand, the site is asked whatever it said before.
    if (!opciones.a_mano && espera_vigente(instalado(d).reintentar, ahora)) {
        return programa_hecho({fallo(QStringLiteral("No se consulta %1 hasta %2: su sitio pidió esperar.")
                                             .arg(nombre, instalado(d).reintentar.toLocalTime().toString(
                                                                  QStringLiteral("yyyy-MM-dd HH:mm"))),
                                     true),
                               QStringLiteral("%1 sin consultar").arg(nombre)});
    }
    emit mensaje(QStringLiteral("Buscando la última versión de %1...").arg(nombre));
    ultima_etiqueta(d.repositorio, [this](const FinPaso &consulta, const QString &etiqueta) {
        decidir(consulta, etiqueta);
    });
}

void ActualizadorMotor::decidir(const FinPaso &consulta, const QString &etiqueta)
{
    const DescripcionPrograma &d = *turno.programa;
    const QString &nombre = d.nombre;
    const QString sin_cambios = QStringLiteral("%1 sin cambios").arg(nombre);
    if (!consulta.bien())
        return programa_hecho({consulta, QStringLiteral("%1 sin cambios (no se pudo consultar)").arg(nombre)});
    const EstadoMotor::Programa actual = instalado(d);
    turno.actual = actual;
    if (!d.comparar(etiqueta, etiqueta))
        return programa_hecho({fallo(QStringLiteral("La última versión de %1 tiene una etiqueta que no se reconoce («%2»); no se instala.")
                                             .arg(nombre, etiqueta)),
                               sin_cambios});
    const bool hay = !carpeta_instalada(opciones.carpeta, actual).isEmpty() && !actual.version.isEmpty();
    const std::optional<int> orden_publicada = hay ? d.comparar(etiqueta, actual.etiqueta) : std::nullopt;
    if (orden_publicada && *orden_publicada < 0)
        return programa_hecho({fallo(QStringLiteral("La última versión publicada de %1 (%2) es anterior a la instalada (%3); no se instala.")
                                             .arg(nombre, etiqueta, actual.etiqueta)),
                               sin_cambios});
    // A release gone back from by hand is not installed again: the one in
    // use stays (or, damaged, is installed again) until a newer one.
    turno.retirada = hay && !actual.retirada.isEmpty() && d.comparar(etiqueta, actual.retirada).value_or(1) <= 0;
    if (turno.retirada)
        emit mensaje(QStringLiteral("Se volvió de %1 %2 a la %3; se sigue con ella hasta que salga una más nueva.")
                             .arg(nombre, actual.retirada, actual.etiqueta));
    turno.etiqueta = turno.retirada ? actual.etiqueta : etiqueta;
    const std::optional<int> orden = turno.retirada ? std::optional<int>(0) : orden_publicada;
    if (orden && *orden == 0)
        medir_instalado();
    else
        instalar();
}

void ActualizadorMotor::medir_instalado()
{
    auto t = QtConcurrent::run(huella_carpeta, carpeta_instalada(opciones.carpeta, turno.actual), parar);
    tareas << QFuture<void>(t);
    al_acabar(this, t, [this](const QByteArray &huella_carpeta) { probar_instalado(huella_carpeta); });
}

void ActualizadorMotor::probar_instalado(const QByteArray &huella_carpeta)
{
    if (huella_carpeta.isEmpty() || huella_carpeta != turno.actual.huella_carpeta)
        return seguir_o_reinstalar(false);
    const QStringList orden = turno.programa->orden_version(opciones, carpeta_instalada(opciones.carpeta, turno.actual));
    correr(orden.first(), orden.mid(1), opciones.plazo_ms, [this](FinProceso fin, const QByteArray &salida) {
        seguir_o_reinstalar(fin == FinProceso::bien && primera_linea(salida) == turno.actual.version);
    });
}

void ActualizadorMotor::seguir_o_reinstalar(bool sano)
{
    const DescripcionPrograma &d = *turno.programa;
    if (!sano) {
        emit mensaje(QStringLiteral("El %1 instalado ya no es el que se instaló o no responde; se instala de nuevo.")
                             .arg(d.nombre));
        return instalar();
    }
    emit mensaje((turno.retirada ? QStringLiteral("%1 %2 sigue en uso.") : QStringLiteral("%1 %2 ya es la última versión."))
                         .arg(d.nombre, turno.actual.version));
    anotar_consulta(d);
    programa_hecho({FinPaso{}, QStringLiteral("%1 %2 al día").arg(d.nombre, turno.etiqueta)});
}

void ActualizadorMotor::instalar()
{
    const DescripcionPrograma &d = *turno.programa;
    emit mensaje(QStringLiteral("Descargando %1 %2...").arg(d.nombre, turno.etiqueta));
    encadenar(std::make_shared<std::vector<Paso>>(pasos_de(d, turno.etiqueta)), 0,
              [this](const FinPaso &r) { instalado_o_no(r); });
}

void ActualizadorMotor::instalado_o_no(const FinPaso &r)
{
    const DescripcionPrograma &d = *turno.programa;
    if (!r.bien()) {
        emit mensaje(QStringLiteral("%1 no se actualizó; sigue el que había.").arg(d.nombre));
        return programa_hecho({r, QStringLiteral("%1 sin cambios").arg(d.nombre)});
    }
    anotar_consulta(d);
    programa_hecho({FinPaso{Como::actualizado}, QStringLiteral("%1 %2 instalado").arg(d.nombre, turno.etiqueta)});
}

// Going back's turn.

void ActualizadorMotor::volver(const DescripcionPrograma &d)
{
    const QString &nombre = d.nombre;
    const EstadoMotor::Programa &actual = turno.actual = instalado(d);
    EstadoMotor::Programa de_antes;
    de_antes.carpeta = actual.anterior;
    turno.anterior = carpeta_instalada(opciones.carpeta, de_antes);
    if (turno.anterior.isEmpty() || !QFileInfo(turno.anterior).isDir() || QFileInfo(turno.anterior).isSymLink()) {
        emit mensaje(QStringLiteral("%1 no tiene una versión anterior.").arg(nombre));
        return programa_hecho({FinPaso{}, QStringLiteral("%1 sin cambios").arg(nombre)});
    }
    // Its release: as the state kept it, or, in a state from before that was
    // kept, as its folder's name says ("yt-dlp-<tag>", "yt-dlp-<tag>-2").
    if (!actual.previa.etiqueta.isEmpty()) {
        turno.etiquetas << actual.previa.etiqueta;
    } else if (actual.anterior.startsWith(nombre + QLatin1Char('-'))) {
        const QString resto = actual.anterior.mid(nombre.size() + 1);
        turno.etiquetas << resto;
        static const QRegularExpression copia(QStringLiteral("-[0-9]+$"));
        if (const auto m = copia.match(resto); m.hasMatch())
            turno.etiquetas << resto.left(m.capturedStart());
    }
    const QStringList orden = d.orden_version(opciones, turno.anterior);
    correr(orden.first(), orden.mid(1), opciones.plazo_ms,
           [this](FinProceso fin, const QByteArray &salida) { medir_anterior(fin, salida); });
}

void ActualizadorMotor::medir_anterior(FinProceso fin, const QByteArray &salida)
{
    const DescripcionPrograma &d = *turno.programa;
    turno.version = primera_linea(salida);
    for (const QString &e : std::as_const(turno.etiquetas)) {
        if (fin == FinProceso::bien && d.version_corresponde(e, turno.version))
            turno.etiqueta = e;
    }
    if (turno.etiqueta.isEmpty())
        return no_vuelve(QStringLiteral("La versión anterior de %1 (%2) no funciona; se sigue con la %3.")
                                 .arg(d.nombre, turno.actual.anterior, turno.actual.etiqueta));
    auto t = QtConcurrent::run(huella_carpeta, turno.anterior, parar);
    tareas << QFuture<void>(t);
    al_acabar(this, t, [this](const QByteArray &huella_carpeta) { cambiar_a_anterior(huella_carpeta); });
}

void ActualizadorMotor::cambiar_a_anterior(const QByteArray &huella_carpeta)
{
    const DescripcionPrograma &d = *turno.programa;
    const EstadoMotor::Programa &actual = turno.actual;
    if (huella_carpeta.isEmpty() || (!actual.previa.huella_carpeta.isEmpty() && huella_carpeta != actual.previa.huella_carpeta))
        return no_vuelve(QStringLiteral("La versión anterior de %1 (%2) ya no es la que se instaló; se sigue con la %3.")
                                 .arg(d.nombre, actual.anterior, actual.etiqueta));
    const bool retirar = d.comparar(actual.etiqueta, turno.etiqueta).value_or(0) > 0;
    if (const Resultado<> hecho = ::volver_a_la_anterior(opciones.carpeta, estado, d.estado, turno.etiqueta,
                                                           turno.version, huella_carpeta, retirar);
        !hecho)
        return no_vuelve(hecho.motivo());
    emit mensaje(instalado(d).retirada.isEmpty()
                         ? QStringLiteral("%1 vuelve a la versión %2, en %3.").arg(d.nombre, turno.etiqueta, turno.anterior)
                         : QStringLiteral("%1 vuelve a la versión %2, en %3; la %4 no se instala de nuevo, sí una más nueva.")
                                   .arg(d.nombre, turno.etiqueta, turno.anterior, actual.etiqueta));
    programa_hecho({FinPaso{Como::actualizado}, QStringLiteral("%1 %2 en uso").arg(d.nombre, turno.etiqueta)});
}

void ActualizadorMotor::no_vuelve(const QString &frase)
{
    programa_hecho({fallo(frase), QStringLiteral("%1 sin cambios").arg(turno.programa->nombre)});
}

QUrl ActualizadorMotor::direccion(const QString &ruta) const
{
    QUrl url = opciones.origen;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + ruta);
    return url;
}

FinPaso ActualizadorMotor::respuesta_del_sitio(int codigo, const QByteArray &reintentar_tras,
                                                     const QString &que)
{
    EstadoMotor::Programa &p = instalado(*turno.programa);
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    const auto espera = espera_tras_respuesta(codigo, reintentar_tras, p.fallos + 1, ahora);
    if (!espera)
        return fallo(QStringLiteral("Falló la descarga de %1: HTTP %2.").arg(que).arg(codigo));
    p.fallos += 1;
    p.reintentar = ahora.addSecs(*espera);
    return fallo(QStringLiteral("El sitio de %1 respondió HTTP %2 a %3; no se le vuelve a preguntar hasta %4.")
                   .arg(turno.programa->nombre)
                   .arg(codigo)
                   .arg(que, p.reintentar.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

void ActualizadorMotor::ultima_etiqueta(const QString &repositorio,
                                        std::function<void(const FinPaso &, const QString &)> seguir)
{
    const QUrl url = direccion(repositorio + QStringLiteral("/releases/latest"));
    pedir(red, this, url, plazos(), -1, {},
          [this, repositorio, seguir](QNetworkReply *r, Corte corte) {
        const int codigo = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl ubicacion = r->url().resolved(
                QUrl::fromEncoded(r->rawHeader("Location"), QUrl::StrictMode));
        // The latest release answers with a redirect to its own page,
        // .../releases/tag/<tag>.
        static const QRegularExpression etiqueta_valida(
                QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,99}$"));
        const QString prefijo = QLatin1Char('/') + repositorio + QStringLiteral("/releases/tag/");
        const QString ruta = ubicacion.path();
        const QString etiqueta = ruta.startsWith(prefijo) ? ruta.mid(prefijo.size()) : QString();
        const bool entera = corte == Corte::ninguno || corte == Corte::resto;
        if (entera && codigo >= 300 && codigo < 400 && etiqueta_valida.match(etiqueta).hasMatch()) {
            consultado = true;
            return seguir(FinPaso{}, etiqueta);
        }
        const QString que = QStringLiteral("No se pudo consultar la última versión de %1: ").arg(repositorio);
        if (corte == Corte::sin_respuesta)
            seguir(fallo(que + QStringLiteral("el servidor no respondió en %1 s.").arg(opciones.inactividad_ms / 1000), true), {});
        else if (corte == Corte::plazo)
            seguir(fallo(que + QStringLiteral("tardó demasiado.")), {});
        else if (codigo == 0 && es_sin_conexion(r->error()))
            seguir(fallo(que + r->errorString() + QLatin1Char('.'), true), {});
        else if (codigo >= 400)
            seguir(respuesta_del_sitio(codigo, r->rawHeader("Retry-After"),
                                       QStringLiteral("la consulta de la última versión")),
                   {});
        else
            seguir(fallo(que + (codigo == 0 ? r->errorString() : QStringLiteral("respuesta inesperada (HTTP %1)").arg(codigo))
                         + QLatin1Char('.')),
                   {});
    });
}

void ActualizadorMotor::bajar(const QUrl &url, const QString &destino, qint64 limite, Continuar seguir)
{
    bajar_archivo(red, this, url, destino, limite, plazos(), [this, url, seguir](const FinDescarga &fin) {
        switch (fin.como) {
        case FinDescarga::Como::bien:
            return seguir(FinPaso{});
        case FinDescarga::Como::fallo:
            return seguir(fallo(fin.motivo, fin.sin_conexion));
        case FinDescarga::Como::error_del_sitio:
            return seguir(respuesta_del_sitio(fin.codigo, fin.reintentar_tras, url.fileName()));
        }
    });
}

void ActualizadorMotor::correr(const QString &programa, const QStringList &argumentos, int plazo_ms,
                               std::function<void(FinProceso, const QByteArray &)> seguir)
{
    ProgramaMotor candidato;
    candidato.programa = programa;
    candidato.entorno << QStringLiteral("DENO_NO_UPDATE_CHECK=1");
    // Run as any engine run is: in a process group of its own that goes with
    // the object, so one that hangs is ended with all it started.
    auto *proceso = new ProcesoMotor(this);
    proceso->limitar_salida(64 * 1024);
    proceso->limitar_tiempo(plazo_ms);
    auto salida = std::make_shared<QByteArray>();
    connect(proceso, &ProcesoMotor::linea, this, [salida](const QByteArray &linea) {
        *salida += linea + '\n';
    });
    connect(proceso, &ProcesoMotor::terminado, this, [proceso, salida, seguir] {
        proceso->deleteLater();
        seguir(proceso->fin(), *salida);
    });
    proceso->empezar(candidato, argumentos);
}

EstadoMotor::Programa &ActualizadorMotor::instalado(const DescripcionPrograma &programa)
{
    return estado.*programa.estado;
}

void ActualizadorMotor::anotar_consulta(const DescripcionPrograma &d)
{
    EstadoMotor::Programa &p = instalado(d);
    p.comprobado = QDateTime::currentDateTimeUtc();
    p.reintentar = {};
    p.fallos = 0;
}

void ActualizadorMotor::encadenar(std::shared_ptr<std::vector<Paso>> pasos, std::size_t i,
                                  Continuar seguir)
{
    if (i == pasos->size())
        return seguir(FinPaso{});
    (*pasos)[i]([pasos, i, seguir](const FinPaso &r) {
        if (!r.bien() || i + 1 == pasos->size())
            return seguir(r);
        encadenar(pasos, i + 1, seguir);
    });
}

std::vector<ActualizadorMotor::Paso> ActualizadorMotor::pasos_de(const DescripcionPrograma &d,
                                                                  const QString &etiqueta)
{
    const QString recurso = QString(d.recurso).replace(QLatin1StringView("{arquitectura}"), opciones.arquitectura);
    const QString nombre_sumas = QString(d.sumas).replace(QLatin1StringView("{recurso}"), recurso);
    const QString base = d.repositorio + QStringLiteral("/releases/download/") + etiqueta + QLatin1Char('/');
    const QDir tmp(temporal->path());
    const QString sumas = tmp.filePath(nombre_sumas);
    const QString archivo = tmp.filePath(recurso);
    const QString nueva = tmp.filePath(d.nombre + QLatin1Char('-') + etiqueta);
    auto esperado = std::make_shared<QByteArray>();
    auto version = std::make_shared<QString>();
    const auto bajar_sumas = [=](Continuar seguir) {
        bajar(direccion(base + nombre_sumas), sumas, opciones.limite_sumas, seguir);
    };
    std::vector<Paso> pasos;
    switch (d.verificacion) {
    case DescripcionPrograma::Verificacion::firma_y_sumas: {
        const QString firma = sumas + QStringLiteral(".sig");
        pasos = {
                bajar_sumas,
                [=](Continuar seguir) { bajar(direccion(base + nombre_sumas + QStringLiteral(".sig")), firma, opciones.limite_sumas, seguir); },
                [=](Continuar seguir) { comprobar_firma(firma, sumas, seguir); },
                [=](Continuar seguir) {
                    QFile f(sumas);
                    *esperado = f.open(QIODevice::ReadOnly) ? hash_en_sumas(f.readAll(), recurso.toUtf8()) : QByteArray();
                    seguir(!esperado->isEmpty()
                                   ? FinPaso{}
                                   : fallo(QStringLiteral("%1 no tiene la suma de %2.").arg(nombre_sumas, recurso)));
                },
        };
        break;
    }
    case DescripcionPrograma::Verificacion::suma_propia:
        pasos = {
                bajar_sumas,
                [=](Continuar seguir) {
                    QFile f(sumas);
                    *esperado = f.open(QIODevice::ReadOnly) ? hash_de_suma_unica(f.readAll(), recurso.toUtf8())
                                                            : QByteArray();
                    seguir(!esperado->isEmpty() ? FinPaso{}
                                                : fallo(QStringLiteral("%1 no tiene una suma SHA-256.").arg(nombre_sumas)));
                },
        };
        break;
    }
    const qint64 limite = opciones.*d.limite;
    const LimitesZip limites = opciones.*d.desempaquetado;
    pasos.insert(pasos.end(), {
            [=](Continuar seguir) { bajar(direccion(base + recurso), archivo, limite, seguir); },
            [=, &d](Continuar seguir) { comprobar_hash(archivo, esperado, d.titulo, seguir); },
            [=, &d](Continuar seguir) { desempaquetar(archivo, nueva, limites, d.titulo, seguir); },
            [=, &d](Continuar seguir) { preparar(d, nueva, seguir); },
            [=, &d](Continuar seguir) { probar_nueva(d, etiqueta, nueva, version, seguir); },
            [=, &d](Continuar seguir) { colocar_nueva(d, etiqueta, nueva, version, esperado, seguir); },
    });
    return pasos;
}

void ActualizadorMotor::comprobar_firma(const QString &firma, const QString &sumas,
                                        Continuar seguir)
{
    if (!QFileInfo(opciones.gpgv).isExecutable()) {
        return seguir(fallo(falta_gpgv(opciones.gpgv)));
    }
    QFile origen(opciones.llavero);
    const QByteArray claves = origen.open(QIODevice::ReadOnly) ? origen.read(1024 * 1024) : QByteArray();
    const QByteArray huella_clave = opciones.huella_clave.isEmpty() ? huella_clave_de_llavero(claves) : opciones.huella_clave;
    if (claves.isEmpty() || huella_clave.isEmpty()) {
        return seguir(fallo(QStringLiteral("No se encuentra la clave de firma de yt-dlp.")));
    }
    // A fresh copy in our own temporary folder: never a file that was there.
    const QString llavero = QDir(temporal->path()).filePath(QStringLiteral("llavero.gpg"));
    if (!escribir_nuevo(llavero, claves)) {
        return seguir(fallo(QStringLiteral("No se pudo preparar la clave de firma de yt-dlp en %1.").arg(temporal->path())));
    }
    correr(opciones.gpgv,
           {QStringLiteral("--status-fd"), QStringLiteral("1"), QStringLiteral("--keyring"), llavero,
            firma, sumas},
           opciones.plazo_ms, [this, llavero, huella_clave, seguir](FinProceso fin, const QByteArray &estado_gpgv) {
               QFile::remove(llavero);
               if (fin != FinProceso::bien || !firma_valida(estado_gpgv, huella_clave))
                   return seguir(fallo(QStringLiteral("La firma de SHA2-256SUMS no es válida.")));
               emit mensaje(QStringLiteral("Firma de SHA2-256SUMS comprobada."));
               seguir(FinPaso{});
           });
}

void ActualizadorMotor::comprobar_hash(const QString &archivo, std::shared_ptr<QByteArray> esperado,
                                       const QString &nombre, Continuar seguir)
{
    auto t = QtConcurrent::run(sha256_de, archivo);
    tareas << QFuture<void>(t);
    al_acabar(this, t, [this, esperado, nombre, seguir](const QByteArray &hash) {
        seguir(!hash.isEmpty() && hash == *esperado
                       ? FinPaso{}
                       : fallo(QStringLiteral("La suma SHA-256 de %1 no coincide.").arg(nombre)));
    });
}

void ActualizadorMotor::desempaquetar(const QString &zip, const QString &destino, LimitesZip limites,
                                      const QString &programa, Continuar seguir)
{
    if (!QDir().mkdir(destino)) {
        return seguir(fallo(QStringLiteral("No se pudo crear %1.").arg(destino)));
    }
    auto t = QtConcurrent::run(desempaquetar_zip, zip, destino, limites, parar.get());
    tareas << QFuture<void>(t);
    al_acabar(this, t, [this, zip, programa, seguir](const Resultado<> &desempaquetado) {
        QFile::remove(zip); // not needed any more, and it may be large
        seguir(desempaquetado ? FinPaso{}
                              : fallo(QStringLiteral("No se pudo descomprimir %1: %2.")
                                              .arg(programa, desempaquetado.motivo())));
    });
}

void ActualizadorMotor::probar_nueva(const DescripcionPrograma &d, const QString &etiqueta, const QString &nueva,
                                     std::shared_ptr<QString> version, Continuar seguir)
{
    const QStringList orden = d.orden_version(opciones, nueva);
    correr(orden.first(), orden.mid(1), opciones.plazo_ms, [=, &d](FinProceso fin, const QByteArray &salida) {
        *version = primera_linea(salida);
        if (fin != FinProceso::bien || version->isEmpty())
            return seguir(fallo(fin == FinProceso::plazo
                                        ? QStringLiteral("El %1 nuevo no respondió a tiempo; no se instala.").arg(d.nombre)
                                        : QStringLiteral("El %1 nuevo no funciona; no se instala.").arg(d.nombre)));
        if (!d.version_corresponde(etiqueta, *version))
            return seguir(fallo(QStringLiteral("El %1 de la versión %2 dice ser «%3»; no se instala.")
                                        .arg(d.nombre, etiqueta, version->left(100))));
        seguir(FinPaso{});
    });
}

void ActualizadorMotor::colocar_nueva(const DescripcionPrograma &d, const QString &etiqueta, const QString &nueva,
                                      std::shared_ptr<QString> version, std::shared_ptr<QByteArray> sha256,
                                      Continuar seguir)
{
    auto t = QtConcurrent::run(asentar_y_huella_carpeta, nueva, parar);
    tareas << QFuture<void>(t);
    al_acabar(this, t, [=, &d](const QByteArray &huella_carpeta) {
        if (huella_carpeta.isEmpty())
            return seguir(fallo(QStringLiteral("El %1 nuevo no se pudo dejar entero en el disco; no se instala.").arg(d.nombre)));
        EstadoMotor::Programa nuevo = instalado(d);
        nuevo.etiqueta = etiqueta;
        nuevo.version = *version;
        nuevo.sha256 = *sha256;
        nuevo.huella_carpeta = huella_carpeta;
        if (const Resultado<> colocada = colocar(opciones.carpeta, estado, d.estado, d.nombre, nueva, nuevo); !colocada)
            return seguir(fallo(colocada.motivo()));
        emit mensaje(QStringLiteral("%1 %2 instalado en %3.")
                             .arg(d.nombre, *version, carpeta_instalada(opciones.carpeta, instalado(d))));
        seguir(FinPaso{Como::actualizado});
    });
}

void ActualizadorMotor::preparar(const DescripcionPrograma &d, const QString &nueva, Continuar seguir)
{
    const QString principal = QDir(nueva).filePath(d.principal);
    switch (d.preparacion) {
    case DescripcionPrograma::Preparacion::compilar:
        if (!QFileInfo(principal).isFile())
            return seguir(fallo(QStringLiteral("El %1 descargado no tiene %2.").arg(d.nombre, d.principal)));
        // Byte-compiled once, by the python3 that runs it, so no run
        // compiles it again.
        correr(opciones.python, {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-m"), QStringLiteral("compileall"),
                          QStringLiteral("-q"), nueva},
               opciones.plazo_ms * 4, [=, &d](FinProceso fin, const QByteArray &) {
                   seguir(fin == FinProceso::bien
                                  ? FinPaso{}
                                  : fallo(QStringLiteral("No se pudo compilar %1 con %2.").arg(d.nombre, opciones.python)));
               });
        return;
    case DescripcionPrograma::Preparacion::hacer_ejecutable: {
        const QFileInfo info(principal);
        if (!info.isFile() || info.isSymLink())
            return seguir(fallo(QStringLiteral("El archivo de %1 no tiene el programa %2.").arg(d.titulo, d.principal)));
        QFile::setPermissions(principal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        return seguir(FinPaso{});
    }
    }
}

FinActualizacion ActualizadorMotor::fin_de(const QList<Parte> &partes)
{
    FinActualizacion fin{Como::al_dia, {}};
    for (const Parte &p : partes) {
        const FinPaso &r = p.fin;
        if (r.como == Como::fallo && fin.como != Como::fallo)
            fin.como = Como::fallo;
        else if (r.como == Como::actualizado && fin.como == Como::al_dia)
            fin.como = Como::actualizado;
        if (r.como == Como::fallo && !r.sin_conexion && fin.motivo.isEmpty())
            fin.motivo = r.motivo;
    }
    return fin;
}

void ActualizadorMotor::acabar_pronto(const FinPaso &fin)
{
    QTimer::singleShot(0, this, [this, fin] { acabar({Parte{fin, {}}}); });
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
        estado.ultimo_fallo = fin.motivo;
        estado.fecha_fallo = ahora;
    }
    if (cerrojo.tomado() && !guardar_estado_motor(opciones.carpeta, estado)) {
        partes << Parte{fallo(QStringLiteral("No se pudo guardar el estado del motor en %1 (¿disco lleno?).").arg(opciones.carpeta)), {}};
        fin = fin_de(partes);
    }
    temporal.reset();
    cerrojo.soltar();
    QStringList notas;
    for (const Parte &p : std::as_const(partes)) {
        if (!p.nota.isEmpty())
            notas << p.nota;
    }
    const QString lista = notas.isEmpty() ? QString() : QStringLiteral(": ") + notas.join(QStringLiteral("; "));
    const QString motivo = fin.motivo.isEmpty() ? QString() : QLatin1Char(' ') + fin.motivo;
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
    emit terminado(fin);
}
