// vurez-ozeze-rud-motor: brings the application's own engine up to date and
// says what it does (motor/programa_actualizador.h has its output and exit
// codes). The window starts it when a check is due; on the console,
// `vurez-ozeze-rud --actualizar-motor` runs it, and
// `vurez-ozeze-rud --motor-anterior` runs it to go back to the versions
// before.

#include "actualizador/actualizador.h"
#include "motor/motor_propio.h"
#include "motor/programa_actualizador.h"
#include "plataforma/procesos.h"
#include "plataforma/senales.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>

#include <cstdio>
#include <utility>

namespace {

// Ctrl+C or a kill ends the loop with 130; the updater then goes, taking its
// downloads, programs, temporary folder and lock with it, and the installed
// engine stays as it was.
void terminar_ante_senales(QCoreApplication &app)
{
    vigilar_peticion_de_fin(&app, [&app](int) {
        static bool dicho = false;
        if (!std::exchange(dicho, true))
            std::fputs("Motor: actualización interrumpida; sigue el que había.\n", stderr);
        app.exit(130);
    });
}

void escribir_linea(const QByteArray &linea)
{
    std::fwrite(linea.constData(), 1, size_t(linea.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // The app hands it pipes; typed in a console, it answers there (on
    // Windows it is a window program, with no console of its own).
    completar_flujos_estandar(Consola::del_padre);
    // The application's name: the same data folder, engine folder and
    // settings as the application itself.
    QCoreApplication::setApplicationName(QStringLiteral("vurez-ozeze-rud"));
    QCoreApplication app(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    ActualizadorMotor::Opciones opciones = ActualizadorMotor::opciones_del_sistema();
    const QStringList argumentos = app.arguments().mid(1);
    const bool anterior = argumentos == QStringList{QString::fromLatin1(kArgumentoAnterior)};
    if (argumentos == QStringList{QString::fromLatin1(kArgumentoAMano)}) {
        opciones.a_mano = true;
    } else if (!argumentos.isEmpty() && !anterior) {
        std::fprintf(stderr, "%s: argumento no admitido: %s\n", kProgramaActualizador,
                     argumentos.join(QLatin1Char(' ')).toUtf8().constData());
        escribir_linea(linea_de_fin(FinActualizacion{}));
        return codigo_de_salida(FinActualizacion::Como::fallo);
    }

    ActualizadorMotor actualizador(opciones);
    QObject::connect(&actualizador, &ActualizadorMotor::mensaje, &app,
                     [](const QString &texto) { escribir_linea(texto.toUtf8()); });
    QObject::connect(&actualizador, &ActualizadorMotor::terminado, &app,
                     [&app, &actualizador](const FinActualizacion &fin) {
                         // The outcome in one line, for the console and the
                         // window's log alike.
                         // UTF-8, as every line of the app's programs: the
                         // app passes it through as it comes.
                         std::fprintf(stderr, "%s\n", actualizador.resumen().toUtf8().constData());
                         escribir_linea(linea_de_fin(fin));
                         app.exit(codigo_de_salida(fin.como));
                     });
    terminar_ante_senales(app);
    escribir_linea(QStringLiteral("Carpeta del motor: %1").arg(carpeta_motor()).toUtf8());
    if (anterior)
        actualizador.volver_a_la_anterior();
    else
        actualizador.empezar();
    return app.exec();
}
