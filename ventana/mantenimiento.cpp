/*
 * Keeps the yt-dlp engine up to date and describes its state to the user. empezar decides whether
 * the updater runs at once, later or not at all; comprobar runs it as a child process, gathering
 * from its lines what fin_de_actualizacion turns into an outcome. An engine that is not the
 * application's own is run once more to ask its version. cambio announces that the description may
 * differ, and preparado ends the wait of a first start, when the update finishes or its deadline
 * passes, whichever is first.
 */
#include "ventana/mantenimiento.h"

#include "motor/proceso.h"
#include "reglas/reglas_motor.h"

#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Enough for every line an update writes; more is not the updater talking.
constexpr qint64 kSalidaActualizador = 1024 * 1024;
constexpr qint64 kSalidaVersion = 64 * 1024;

QString origen_en_palabras(ProgramaMotor::Origen origen)
{
    switch (origen) {
    case ProgramaMotor::Origen::propio:
        return QStringLiteral("propio");
    case ProgramaMotor::Origen::path:
        return QStringLiteral("del sistema");
    case ProgramaMotor::Origen::ninguno:
        return {};
    default:
        // An override the user set.
        return QStringLiteral("elegido a mano");
    }
}

QString comprobado(const EstadoMotor &estado, const QDateTime &ahora)
{
    if (!estado.ultima_comprobacion.isValid())
        return QStringLiteral("sin comprobar");
    // Counts calendar days in local time, not spans of 24 hours: a check at 23:50 reads as
    // yesterday's at 00:10. A date in the future, after a clock change, reads as today.
    const qint64 dias = estado.ultima_comprobacion.toLocalTime().date().daysTo(ahora.toLocalTime().date());
    if (dias <= 0)
        return QStringLiteral("comprobado hoy");
    if (dias == 1)
        return QStringLiteral("comprobado ayer");
    return QStringLiteral("comprobado hace %1 días").arg(dias);
}

void escribir_error(const QString &texto)
{
    const QByteArray linea = (QStringLiteral("vurez-ozeze-rud: ") + texto + QLatin1Char('\n')).toUtf8();
    std::fwrite(linea.constData(), 1, size_t(linea.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString describir_motor(const ProgramaMotor &motor, const QString &version,
                        const EstadoMotor &estado, const QDateTime &ahora)
{
    QString texto;
    if (!motor.valido()) {
        texto = QStringLiteral("Motor: ninguno (no hay yt-dlp)");
    } else {
        // Gives, for instance, "Motor: yt-dlp (versión desconocida), del sistema, comprobado
        // ayer".
        texto = QStringLiteral("Motor: yt-dlp ")
                + (version.isEmpty() ? QStringLiteral("(versión desconocida)") : version)
                + QStringLiteral(", ") + origen_en_palabras(motor.origen);
    }
    return texto + QStringLiteral(", ") + comprobado(estado, ahora);
}

QString aviso_motor_antiguo(const QString &version, const QDate &hoy)
{
    if (version.isEmpty())
        return {};
    const QDate fecha = fecha_version_ytdlp(version);
    // A version from which no date can be read gives no warning, and neither does one exactly
    // kDiasMotorAntiguo days old: it takes a day more.
    if (!fecha.isValid() || fecha.daysTo(hoy) <= kDiasMotorAntiguo)
        return {};
    return QStringLiteral("El motor (yt-dlp %1) tiene %2 días y puede que ya no funcione con YouTube.")
            .arg(version.trimmed())
            .arg(fecha.daysTo(hoy));
}

MantenimientoMotor::Opciones MantenimientoMotor::opciones_del_sistema()
{
    Opciones opciones;
    opciones.actualizador = programa_actualizador();
    opciones.carpeta = carpeta_motor();
    // A function, not a stored result: the engine is chosen anew at each use, so one installed by
    // the updater is noticed without a restart.
    opciones.elegir = [] { return elegir_ytdlp(); };
    opciones.automatica = actualizacion_automatica_permitida();
    return opciones;
}

MantenimientoMotor::MantenimientoMotor(Opciones elegidas, QObject *parent)
    : QObject(parent), opciones(std::move(elegidas))
{
    // The other methods call elegir without checking it, so it must hold something callable; this
    // one yields a default engine.
    if (!opciones.elegir)
        opciones.elegir = [] { return ProgramaMotor{}; };
}

// The processes are children: they go with this object, and their
// process groups with them.
MantenimientoMotor::~MantenimientoMotor() = default;

void MantenimientoMotor::empezar()
{
    const ProgramaMotor motor = opciones.elegir();
    const bool sin_propio = motor.origen == ProgramaMotor::Origen::path
            || motor.origen == ProgramaMotor::Origen::ninguno;
    // Needs permission, an updater to run and a check that is due.
    const bool toca = opciones.automatica && !opciones.actualizador.isEmpty()
            && comprobacion_pendiente(leer_estado_motor(opciones.carpeta), QDateTime::currentDateTimeUtc());
    if (toca && sin_propio) {
        // A first start: whatever the user asks first waits for the install
        // rather than run on the system's old yt-dlp, or on none.
        en_preparacion = true;
        // Both timers fire from the event loop, after this method has returned with en_preparacion
        // already set. The version is not asked for on this path, because fin_de_actualizacion
        // does so if it is still needed.
        QTimer::singleShot(0, this, &MantenimientoMotor::comprobar);
        QTimer::singleShot(opciones.plazo_preparacion_ms, this, &MantenimientoMotor::acabar_preparacion);
        return;
    }
    if (toca)
        QTimer::singleShot(opciones.espera_ms, this, &MantenimientoMotor::comprobar);
    // The application's own engine already carries its version, so only another one has to be run
    // to learn it.
    if (motor.valido() && motor.origen != ProgramaMotor::Origen::propio)
        QTimer::singleShot(opciones.espera_version_ms, this, &MantenimientoMotor::preguntar_version);
}

void MantenimientoMotor::comprobar()
{
    // One update at a time: the pointer stays set until fin_de_actualizacion clears it.
    if (actualizacion)
        return;
    auto *proceso = new ProcesoMotor(this);
    actualizacion = proceso;
    // What a previous run left must go, or its outcome could be taken for this one's.
    fin.reset();
    ultima_linea.clear();
    proceso->limitar_salida(kSalidaActualizador);
    // The closing line is kept apart from the rest; the last other non-blank line is held as an
    // explanation in case a failure comes without a reason.
    connect(proceso, &ProcesoMotor::linea, this, [this](const QByteArray &linea) {
        if (const auto f = leer_linea_de_fin(linea))
            fin = f;
        else if (!linea.trimmed().isEmpty())
            ultima_linea = QString::fromUtf8(linea).trimmed();
    });
    connect(proceso, &ProcesoMotor::terminado, this, &MantenimientoMotor::fin_de_actualizacion);
    ProgramaMotor programa;
    programa.programa = opciones.actualizador;
    // Started after the connections are made, so that not even an immediate failure is missed.
    proceso->empezar(programa, {});
}

void MantenimientoMotor::fin_de_actualizacion()
{
    ProcesoMotor *proceso = actualizacion;
    // Cleared before anything else, so a second end signal finds nothing to do and a new check can
    // begin.
    actualizacion = nullptr;
    if (!proceso)
        return;
    // Deleted later because this runs inside the process's own signal and its result is still read
    // below.
    proceso->deleteLater();

    QString resumen;
    if (proceso->fin() == FinProceso::no_empezo) {
        fallo_reciente = QStringLiteral("No se pudo ejecutar el programa que actualiza el motor.");
        resumen = QStringLiteral("motor: ") + fallo_reciente;
    } else if (!fin) {
        // Reached when the process did start but no closing line was recognised, whatever its exit
        // was.
        fallo_reciente = QStringLiteral("El programa que actualiza el motor se cortó antes de acabar.");
        resumen = QStringLiteral("motor: ") + fallo_reciente;
    } else {
        switch (fin->como) {
        case FinActualizacion::Como::al_dia:
            resumen = QStringLiteral("motor: ya es la última versión.");
            break;
        case FinActualizacion::Como::actualizado:
            resumen = QStringLiteral("motor: actualizado.");
            break;
        case FinActualizacion::Como::ocupado:
            resumen = QStringLiteral("motor: otra instancia lo está actualizando.");
            break;
        case FinActualizacion::Como::fallo:
            // Without a reason, standard error gets the updater's last line, while fallo_reciente
            // below stays empty and the window says nothing.
            resumen = QStringLiteral("motor: no se pudo actualizar: ")
                    + (fin->motivo.isEmpty() ? ultima_linea : fin->motivo);
            break;
        }
        // Only a failure that is not for being offline is worth a word in
        // the window.
        fallo_reciente = fin->como == FinActualizacion::Como::fallo ? fin->motivo : QString();
    }
    // Each update's outcome goes to standard error as well.
    escribir_error(resumen);

    // Chosen again, because the update may just have installed the application's own engine.
    if (opciones.elegir().origen != ProgramaMotor::Origen::propio)
        preguntar_version();
    // cambio goes first, so listeners can refresh before the requests held back by preparado go
    // ahead.
    emit cambio();
    acabar_preparacion();
}

void MantenimientoMotor::acabar_preparacion()
{
    // Both the deadline and the end of the update arrive here; the flag lets preparado out once
    // per wait. An update that outlasts the deadline is not stopped.
    if (!en_preparacion)
        return;
    en_preparacion = false;
    emit preparado();
}

void MantenimientoMotor::preguntar_version()
{
    const ProgramaMotor motor = opciones.elegir();
    // Skips an engine whose answer is already known for the same path. A query that failed left
    // version_ajena empty, so the next call asks again.
    if (consulta_version || !motor.valido() || motor.origen == ProgramaMotor::Origen::propio
        || (motor.ytdlp == ytdlp_consultado && !version_ajena.isEmpty()))
        return;
    auto *proceso = new ProcesoMotor(this);
    consulta_version = proceso;
    proceso->limitar_salida(kSalidaVersion);
    // Shared by the two handlers below: one fills it with the first non-blank line, cut to 64
    // characters, and the other reads it at the end.
    auto primera = std::make_shared<QString>();
    connect(proceso, &ProcesoMotor::linea, this, [primera](const QByteArray &linea) {
        if (primera->isEmpty())
            *primera = QString::fromUtf8(linea).trimmed().left(64);
    });
    connect(proceso, &ProcesoMotor::terminado, this, [this, proceso, primera, ruta = motor.ytdlp] {
        proceso->deleteLater();
        // The path is stored with the answer, even an empty one, so that version_de can tell which
        // program it belongs to.
        ytdlp_consultado = ruta;
        version_ajena = proceso->fin() == FinProceso::bien ? *primera : QString();
        emit cambio();
    });
    proceso->empezar(motor, {QStringLiteral("--version")});
}

QString MantenimientoMotor::version() const
{
    return version_de(opciones.elegir());
}

QString MantenimientoMotor::version_de(const ProgramaMotor &motor) const
{
    if (motor.origen == ProgramaMotor::Origen::propio)
        return motor.version;
    // If another program has been chosen since the query, its version is unknown, and the old
    // answer must not be shown as its own.
    return motor.valido() && motor.ytdlp == ytdlp_consultado ? version_ajena : QString();
}

QString MantenimientoMotor::descripcion() const
{
    // Choosing reads the settings and the engine folder: once per note.
    const ProgramaMotor motor = opciones.elegir();
    const QString version = version_de(motor);
    const EstadoMotor estado = leer_estado_motor(opciones.carpeta);
    const QDateTime ahora = QDateTime::currentDateTime();
    QStringList lineas{describir_motor(motor, version, estado, ahora)};
    if (!motor.aviso.isEmpty())
        lineas << motor.aviso;
    // The failure recorded in the engine's folder takes precedence; this run's own stands in when
    // none is recorded.
    const QString fallo = estado.ultimo_fallo.isEmpty() ? fallo_reciente : estado.ultimo_fallo;
    if (!fallo.isEmpty())
        lineas << QStringLiteral("No se pudo actualizar el motor: ") + fallo;
    if (const QString aviso = aviso_motor_antiguo(version, ahora.date()); !aviso.isEmpty())
        lineas << aviso;
    return lineas.join(QLatin1Char('\n'));
}
