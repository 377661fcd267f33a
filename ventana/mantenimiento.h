#pragma once

#include "motor/motor_propio.h"
#include "motor/programa_actualizador.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ProcesoMotor;
class QTimer;

// The engine as the window looks after it: which yt-dlp runs and how old it
// is, for the status line; the updater program, started as a process of its
// own when a check is due and read line by line; and the first install, which
// the window's first searches and saves wait for.
//
// Nothing runs before empezar(). Then, when checking is allowed and due:
// without an engine of the application's own (only the system's, or none),
// the updater starts at once and preparando() holds until it ends, well or
// not, or until the longest wait has passed; with one, it starts a while
// later and nothing waits. A yt-dlp not of the application's own is asked
// its version a while after start-up. Everything runs on the UI thread;
// deleting this object ends whatever it started.
class MantenimientoMotor : public QObject
{
    Q_OBJECT

public:
    struct Opciones {
        QString actualizador; // the updater program; empty: no check ever starts
        QString carpeta;      // the engine folder, whose state file is read
        std::function<ProgramaMotor()> elegir; // which yt-dlp runs now
        bool automatica = false;               // the check may run by itself
        int espera_ms = 3000;             // before a due check, with an own engine
        int espera_version_ms = 2000;     // before asking another yt-dlp its version
        int plazo_preparacion_ms = 120000; // the longest anything waits for a first install
    };

    // The real updater program, engine folder, choice of yt-dlp and setting.
    static Opciones opciones_del_sistema();

    explicit MantenimientoMotor(Opciones opciones, QObject *parent = nullptr);
    ~MantenimientoMotor() override;

    void empezar();

    // A first install runs, and searches and saves wait for it.
    bool preparando() const { return en_preparacion; }
    // Whether the updater program runs right now.
    bool actualizando() const { return !actualizacion.isNull(); }
    // What the status line says of the engine while it shows "Listo.": the
    // engine in use and its age, why the yt-dlp the user named is not used
    // (when one is named and is not), then why the last update failed, when
    // it failed for a reason other than being offline; one line each.
    QString descripcion() const;
    // The version of the yt-dlp in use, when known.
    QString version() const;

signals:
    // descripcion() or version() may say something else now.
    void cambio();
    // The first install is over (or no longer waited for).
    void preparado();

private:
    void comprobar();
    void preguntar_version();
    // The version of `motor`, the yt-dlp chosen now, when known.
    QString version_de(const ProgramaMotor &motor) const;
    void acabar_preparacion();
    void fin_de_actualizacion();

    Opciones opciones;
    QPointer<ProcesoMotor> actualizacion;
    QPointer<ProcesoMotor> consulta_version;
    std::optional<FinActualizacion> fin;  // read from the updater's last line
    QString ultima_linea;                 // its last console line
    QString fallo_reciente;               // why the last run here failed
    QString version_ajena;                // of a yt-dlp not of our own...
    QString ytdlp_consultado;             // ...at this path
    bool en_preparacion = false;
};

// The engine in use, in one line: "Motor: yt-dlp 2026.08.19, propio,
// comprobado hoy". `version` is the yt-dlp's version when known; `estado` is
// the engine folder's state, for when its releases were last looked up.
QString describir_motor(const ProgramaMotor &motor, const QString &version,
                        const EstadoMotor &estado, const QDateTime &ahora);

// The sentence a failed search or save adds to its reason when the yt-dlp
// that ran it is more than 60 days old by its version's date; empty
// otherwise, and for a version without a date.
QString aviso_motor_antiguo(const QString &version, const QDate &hoy);

// How many days old a yt-dlp may be before a failure blames its age.
inline constexpr int kDiasMotorAntiguo = 60;
