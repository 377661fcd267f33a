// Start-up time, responsiveness and memory of the main window, each beside an
// empty QMainWindow of the same size, how soon a search shows its rows, and
// how long closing takes with a search's runs in flight.
//
// One run measures everything. The program starts itself again as a child
// process for every sample ("--hijo ventana" for the real window, "--hijo
// vacia" for the empty window). The real window runs its real engine path
// against the suite's stand-in yt-dlp paced like the site: 0.4 s to start,
// then a results page of 20 entries every second. Each child writes its figures
// to standard output as "key value" lines, and the parent prints the medians
// and how they stand against the targets. It is a measurement, not a test:
// it exits 0 whatever the figures are.
//
//   bench_ventana [--rondas N]      N samples of each window (default 15)
//   bench_ventana --hijo ventana    one sample, figures on standard output
//   bench_ventana --hijo vacia
//   bench_ventana --hijo ventana arranque   stops after the first frame (to
//                                           profile the start-up alone)

#include "app/arranque.h"
#include "sistema.h"
#include "ventana/zedozirazovevaz.h"
#include "reglas/reglas_busqueda.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaEnum>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>


namespace {

// ---------------------------------------------------------------------------
// Child side: what the UI thread does and when

// Times every event the UI thread handles at the top level (not the ones sent
// from inside another handler), keeping the longest.
class AppMedida final : public QApplication
{
public:
    using QApplication::QApplication;

    void medir(bool si)
    {
        midiendo = si;
        if (si) {
            max_pared_ns = 0;
            max_cpu_ns = 0;
            descripcion.clear();
        }
    }

    bool notify(QObject *receptor, QEvent *evento) override
    {
        if (!midiendo || profundidad > 0)
            return QApplication::notify(receptor, evento);
        // Described before it is handled: the handler may delete either.
        const int tipo = evento->type();
        const char *clase = receptor->metaObject()->className();
        const QString nombre = receptor->objectName();
        ++profundidad;
        const int64_t t0 = ahora_ns();
        const int64_t c0 = cpu_hilo_ns();
        const bool r = QApplication::notify(receptor, evento);
        const int64_t pared = ahora_ns() - t0;
        const int64_t cpu = cpu_hilo_ns() - c0;
        --profundidad;
        max_cpu_ns = std::max(max_cpu_ns, cpu);
        if (pared > max_pared_ns) {
            max_pared_ns = pared;
            const char *nombre_tipo = QMetaEnum::fromType<QEvent::Type>().valueToKey(tipo);
            descripcion = std::string(nombre_tipo ? nombre_tipo : "?") + "(" + std::to_string(tipo)
                    + ") -> " + clase;
            if (!nombre.isEmpty())
                descripcion += " '" + nombre.toStdString() + "'";
        }
        return r;
    }

    int64_t max_pared_ns = 0;
    int64_t max_cpu_ns = 0;
    std::string descripcion;

private:
    bool midiendo = false;
    int profundidad = 0;
};

// A 1 ms timer on the UI thread; the longest gap between two of its ticks is
// the longest time the thread could not react. The thread's own CPU time in
// that gap tells a busy UI thread from one the machine did not schedule.
class Vigia final : public QObject
{
public:
    Vigia()
    {
        temporizador.setTimerType(Qt::PreciseTimer);
        temporizador.setInterval(1);
        connect(&temporizador, &QTimer::timeout, this, &Vigia::tic);
    }

    void empezar()
    {
        max_pared_ns = 0;
        max_cpu_ns = 0;
        ultimo = ahora_ns();
        ultimo_cpu = cpu_hilo_ns();
        temporizador.start();
    }

    void parar()
    {
        tic();
        temporizador.stop();
    }

    int64_t max_pared_ns = 0;
    int64_t max_cpu_ns = 0;

private:
    void tic()
    {
        const int64_t t = ahora_ns();
        const int64_t c = cpu_hilo_ns();
        max_pared_ns = std::max(max_pared_ns, t - ultimo);
        max_cpu_ns = std::max(max_cpu_ns, c - ultimo_cpu);
        ultimo = t;
        ultimo_cpu = c;
    }

    QTimer temporizador;
    int64_t ultimo = 0;
    int64_t ultimo_cpu = 0;
};

// Notes the first Paint event of the window, and the moment the event loop is
// back after it, when the whole first frame has been painted and flushed.
class PrimeraPintura final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *evento) override
    {
        if (evento->type() == QEvent::Paint && pintura == 0) {
            pintura = ahora_ns();
            cpu_pintura = cpu_proceso_ns();
            QTimer::singleShot(0, this, [this] { cuadro = ahora_ns(); });
        }
        return false;
    }

    int64_t pintura = 0;
    int64_t cuadro = 0;
    int64_t cpu_pintura = 0; // CPU time the whole process had used by then
};

// Runs the event loop (no sleeping) until `listo` holds or `ms` pass.
bool esperar_hasta(const std::function<bool()> &listo, int ms)
{
    if (listo())
        return true;
    QEventLoop bucle;
    QTimer sondeo;
    sondeo.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sondeo, &QTimer::timeout, &bucle, [&] {
        if (listo())
            bucle.quit();
    });
    QTimer plazo;
    plazo.setSingleShot(true);
    QObject::connect(&plazo, &QTimer::timeout, &bucle, &QEventLoop::quit);
    sondeo.start(1);
    plazo.start(ms);
    bucle.exec();
    return listo();
}

void girar(int ms)
{
    esperar_hasta([] { return false; }, ms);
}

void informar(const char *clave, int64_t valor)
{
    std::printf("%s %lld\n", clave, static_cast<long long>(valor));
}

void informar(const char *clave, const std::string &valor)
{
    std::printf("%s %s\n", clave, valor.c_str());
}

void informar_memoria(const char *prefijo)
{
    for (const char *campo : {"VmRSS", "RssAnon", "RssFile"}) {
        const std::string clave = std::string(prefijo) + "_" + campo;
        informar(clave.c_str(), memoria_kb(0, campo));
    }
}

// Warnings that every child would repeat and that say nothing about the
// window: the offscreen platform cannot resize by hints, and a session
// without a desktop has no runtime folder.
void filtrar_mensajes(QtMsgType tipo, const QMessageLogContext &, const QString &texto)
{
    if (tipo == QtWarningMsg
        && (texto.contains(QLatin1StringView("propagateSizeHints"))
            || texto.contains(QLatin1StringView("XDG_RUNTIME_DIR"))))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(texto));
}

// The suite's stand-in yt-dlp (tests/apoyo/ytdlp_falso) answers 40 entries a
// search, with the text a real answer has (accents, emoji, titles past the
// label's cut, a missing field or two), one JSON object a line, paced like
// the site: 0.4 s to start, then a page of 20 entries every second. Every
// entry of the official search passes the official filter for "Banda Azul",
// so both lists page through all 40.
const char kPaso[] = "esperar 0.4\n"
                     "esperar 1\n"
                     "respuesta 0 20\n"
                     "esperar 1\n"
                     "respuesta 20 40\n";

// The answer to the official search, or to the other one, one entry a line.
std::string respuesta(bool oficial)
{
    static const char *const titulos[] = {
            "Noche En Vela (Official 4K Video)",
            "Canción de Amor – En Vivo desde el Teatro Gran Rex, Buenos Aires 2019",
            "Luz ½ 🌙✨ (Lyric Video)",
            "Cielo | Sesión Acústica 🎸🎶 con la Orquesta Filarmónica de Medellín",
            "Mañana Será Otro Día (Remastered 2024) [Audio Oficial]",
            "ÁRBOLES 🌳 — Visualizer",
            "Corazón de Papel ❤️‍🔥 (Video Oficial) ft. Niña Pastori",
            "Sr. Nadie_2 (Karaoke Versión) 🎤",
    };
    std::string r;
    for (int i = 0; i < 40; ++i) {
        QJsonObject e{{QStringLiteral("_type"), QStringLiteral("url")},
                      {QStringLiteral("title"),
                       QStringLiteral("%1 #%2").arg(QString::fromUtf8(titulos[i % 8])).arg(i + 1)},
                      {QStringLiteral("url"), QStringLiteral("https://www.youtube.com/watch?v=vid%1%2xyzAB")
                                                      .arg(oficial ? u'o' : u'n')
                                                      .arg(i, 2, 10, QLatin1Char('0'))}};
        if (oficial) {
            switch (i % 3) {
            case 0:
                e[QStringLiteral("uploader")] = QStringLiteral("Banda Azul");
                e[QStringLiteral("channel_is_verified")] = true;
                break;
            case 1:
                e[QStringLiteral("uploader")] = QStringLiteral("Banda Azul Official");
                break;
            default:
                e[QStringLiteral("uploader")] = QStringLiteral("BANDA AZUL – Topic");
                e[QStringLiteral("channel_is_verified")] = true;
            }
        } else {
            switch (i % 5) {
            case 0:
                e[QStringLiteral("uploader")] = QStringLiteral("Banda Azul");
                e[QStringLiteral("channel_is_verified")] = true;
                break;
            case 1:
                e[QStringLiteral("uploader")] = QStringLiteral("Fans de Banda Azul 🎶💙 Oficial");
                break;
            case 2:
                e[QStringLiteral("uploader")] = QStringLiteral("Música Latina HD");
                break;
            case 3:
                e[QStringLiteral("webpage_url")] = QStringLiteral("https://www.youtube.com/watch?v=otro%1").arg(i);
                break;
            default:
                e[QStringLiteral("uploader")] = QStringLiteral("KaraokeYa");
            }
            if (i % 10 == 9)
                e.remove(QStringLiteral("title"));
        }
        r += QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString() + '\n';
    }
    return r;
}

const QString kBusqueda = QStringLiteral("Banda Azul");

// The load-more button a list shows right now, if any. A removed trailer is
// hidden at once and deleted later, so hidden ones do not count.
QPushButton *boton_cargar_mas(QScrollArea *lista)
{
    const auto botones = lista->widget()->findChildren<QPushButton *>(
            QStringLiteral("boton_cargar_mas"), Qt::FindDirectChildrenOnly);
    for (QPushButton *b : botones)
        if (!b->isHidden())
            return b;
    return nullptr;
}

void informar_arranque(int64_t t_main, int64_t t_app, int64_t t_construida, int64_t t_mostrada,
                       const PrimeraPintura &pp)
{
    informar("t_main", t_main);
    informar("t_app", t_app);
    informar("t_construida", t_construida);
    informar("t_mostrada", t_mostrada);
    informar("t_pintura", pp.pintura);
    informar("t_cuadro", pp.cuadro);
    informar("cpu_pintura_ns", pp.cpu_pintura);
}

// Ends a child at once, with the application object and the windows still
// standing: tearing them down would only add work after the figures (Qt even
// starts up fontconfig on its way out when nothing has used it yet).
[[noreturn]] void salir(int codigo)
{
    std::fflush(nullptr);
    std::_Exit(codigo);
}

// Set by a third argument "arranque": the child stops after the first frame.
bool g_solo_arranque = false;

[[noreturn]] void hijo_vacia(int argc, char **argv, int64_t t_main)
{
    AppMedida app(argc, argv);
    const int64_t t_app = ahora_ns();
    auto *ventana = new QMainWindow;
    ventana->resize(800, 980);
    const int64_t t_construida = ahora_ns();
    PrimeraPintura pp;
    ventana->installEventFilter(&pp);
    ventana->show();
    const int64_t t_mostrada = ahora_ns();
    if (!esperar_hasta([&] { return pp.cuadro != 0; }, 10000)) {
        std::fprintf(stderr, "the empty window was never painted\n");
        salir(1);
    }
    informar_arranque(t_main, t_app, t_construida, t_mostrada, pp);
    if (g_solo_arranque)
        salir(0);
    girar(300);
    informar_memoria("mem_reposo");
    // Closing, as main() does once its event loop is over.
    const int64_t t_cierre = ahora_ns();
    ventana->close();
    delete ventana;
    informar("cierre_ns", ahora_ns() - t_cierre);
    salir(0);
}

[[noreturn]] void hijo_ventana(int argc, char **argv, int64_t t_main)
{
    // As the application's own main().
    preparar_flujos_estandar(argc, argv);
    AppMedida app(argc, argv);
    const int64_t t_app = ahora_ns();
    preparar_ffmpeg();
    auto *ventana = new ZedozIrazoVevaz();
    const int64_t t_construida = ahora_ns();
    PrimeraPintura pp;
    ventana->installEventFilter(&pp);
    ventana->show();
    const int64_t t_mostrada = ahora_ns();
    if (!esperar_hasta([&] { return pp.cuadro != 0; }, 10000)) {
        std::fprintf(stderr, "the window was never painted\n");
        salir(1);
    }
    informar_arranque(t_main, t_app, t_construida, t_mostrada, pp);
    if (g_solo_arranque)
        salir(0);
    girar(300);
    informar_memoria("mem_reposo");

    auto *entry = ventana->findChild<QLineEdit *>(QStringLiteral("entry"));
    auto *buscar = ventana->findChild<QPushButton *>(QStringLiteral("boton_buscar"));
    auto *status = ventana->findChild<QLabel *>(QStringLiteral("status"));
    QScrollArea *listas[2] = {ventana->lista(TipoLista::oficial), ventana->lista(TipoLista::no_oficial)};
    if (!entry || !buscar || !status || !listas[0] || !listas[1]) {
        std::fprintf(stderr, "the window lacks the widgets this benchmark drives\n");
        salir(1);
    }
    const QString listos = QStringLiteral("Resultados listos.");
    Vigia vigia;

    // One whole answer of the stand-in, as the old engine waited for it.
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const int64_t t0 = ahora_ns();
        p.start(QStringLiteral("yt-dlp"),
                {QStringLiteral("--ignore-config"), QStringLiteral("--flat-playlist"),
                 QStringLiteral("--lazy-playlist"), QStringLiteral("-j"), QStringLiteral("--"),
                 QStringLiteral("ytsearch40:") + kBusqueda});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            std::fprintf(stderr, "the stand-in yt-dlp did not run\n");
            salir(1);
        }
        informar("respuesta_entera_ns", ahora_ns() - t0);
    }
    const auto corriendo = [ventana] {
        return !ventana->findChildren<OperacionBusqueda *>().isEmpty();
    };

    // A new search: both lists get their first rows as the first results
    // page comes, and the runs go on to their 40 entries.
    entry->setText(kBusqueda);
    app.medir(true);
    vigia.empezar();
    const int64_t t_clic = ahora_ns();
    QTimer::singleShot(0, buscar, &QPushButton::click);
    const bool seis = esperar_hasta(
            [&] {
                return ventana->cant_oficial() == kEntradasPorLote
                        && ventana->cant_no_oficial() == kEntradasPorLote;
            },
            10000);
    informar("primeras_filas_ns", ahora_ns() - t_clic);
    const bool acabadas = esperar_hasta([&] { return !corriendo(); }, 20000);
    girar(100);
    vigia.parar();
    app.medir(false);
    if (!seis || !acabadas) {
        std::fprintf(stderr, "the search never filled both lists\n");
        salir(1);
    }
    informar("pausa_llenado_ns", vigia.max_pared_ns);
    informar("pausa_llenado_cpu_ns", vigia.max_cpu_ns);
    informar("evento_llenado_ns", app.max_pared_ns);
    informar("evento_llenado_cpu_ns", app.max_cpu_ns);
    informar("evento_llenado_que", app.descripcion);

    // Paging: as a user would, scroll a list to its end, press its load-more
    // button, wait for the batch; the two lists by turns, until neither has
    // one left. The runs have ended: every batch is there at once.
    app.medir(true);
    vigia.empezar();
    int pulsaciones = 0;
    int64_t peor_lote = 0;
    // 7 presses per list reach the end of a 40-entry answer; the cap only
    // keeps a faulty trailer from paging for ever.
    for (int turno = 0; turno < 40; ++turno) {
        QScrollArea *lista = listas[turno % 2];
        QPushButton *mas = boton_cargar_mas(lista);
        if (!mas) {
            lista = listas[(turno + 1) % 2];
            mas = boton_cargar_mas(lista);
        }
        if (!mas)
            break;
        QTimer::singleShot(0, lista, [lista] {
            lista->verticalScrollBar()->setValue(lista->verticalScrollBar()->maximum());
        });
        girar(20);
        status->setText(QString()); // the batch puts "Resultados listos." back
        int64_t t0 = 0;
        QTimer::singleShot(0, mas, [mas, &t0] {
            t0 = ahora_ns();
            mas->click();
        });
        if (!esperar_hasta([&] { return t0 != 0 && status->text() == listos; }, 10000)) {
            std::fprintf(stderr, "a load-more batch never landed\n");
            salir(1);
        }
        peor_lote = std::max(peor_lote, ahora_ns() - t0);
        girar(30);
        ++pulsaciones;
    }
    for (QScrollArea *lista : listas)
        lista->verticalScrollBar()->setValue(lista->verticalScrollBar()->maximum());
    girar(50);
    vigia.parar();
    app.medir(false);
    informar("cargar_mas_ns", peor_lote);
    informar("pausa_paginado_ns", vigia.max_pared_ns);
    informar("pausa_paginado_cpu_ns", vigia.max_cpu_ns);
    informar("evento_paginado_ns", app.max_pared_ns);
    informar("evento_paginado_cpu_ns", app.max_cpu_ns);
    informar("evento_paginado_que", app.descripcion);
    informar("pulsaciones", pulsaciones);
    informar("filas_oficial", ventana->cant_oficial());
    informar("filas_no_oficial", ventana->cant_no_oficial());

    girar(300);
    informar_memoria("mem_llena");

    // Closing with work in flight: a new search whose two runs are under way
    // (the stand-in waits 0.4 s before its first page), then the window
    // closed and deleted as main() does once its event loop is over, which
    // ends each run's process group and waits for it.
    entry->setText(QStringLiteral("Grupo Norte"));
    QTimer::singleShot(0, buscar, &QPushButton::click);
    girar(150);
    const int corridas = int(ventana->findChildren<OperacionBusqueda *>().size());
    const int64_t t_cierre = ahora_ns();
    ventana->close();
    delete ventana;
    informar("cierre_ns", ahora_ns() - t_cierre);
    informar("corridas_al_cerrar", corridas);
    salir(0);
}

[[noreturn]] void hijo(const std::string &modo, int argc, char **argv)
{
    const int64_t t_main = ahora_ns();
    qInstallMessageHandler(filtrar_mensajes);
    if (modo == "ventana")
        hijo_ventana(argc, argv, t_main);
    if (modo == "vacia")
        hijo_vacia(argc, argv, t_main);
    std::fprintf(stderr, "unknown child mode: %s\n", modo.c_str());
    salir(2);
}

// ---------------------------------------------------------------------------
// Parent side: samples and summary

using Muestra = std::map<std::string, std::string>;

bool lanzar_hijo(const std::string &exe, const char *modo, Muestra &muestra)
{
    const Ejecucion hijo = ejecutar_leyendo_salida({exe, "--hijo", modo});
    const int64_t t_lanzamiento = hijo.lanzada_ns;
    const std::string &salida = hijo.salida;

    muestra.clear();
    muestra["t_lanzamiento"] = std::to_string(t_lanzamiento);
    size_t inicio = 0;
    while (inicio < salida.size()) {
        size_t fin = salida.find('\n', inicio);
        if (fin == std::string::npos)
            fin = salida.size();
        const std::string linea = salida.substr(inicio, fin - inicio);
        const size_t espacio = linea.find(' ');
        if (espacio != std::string::npos)
            muestra[linea.substr(0, espacio)] = linea.substr(espacio + 1);
        inicio = fin + 1;
    }
    return hijo.bien;
}

double numero(const Muestra &m, const std::string &clave)
{
    const auto it = m.find(clave);
    return it == m.end() ? 0.0 : std::strtod(it->second.c_str(), nullptr);
}

// Milliseconds from the child's start to one of its time stamps.
double desde_lanzamiento_ms(const Muestra &m, const std::string &clave)
{
    return (numero(m, clave) - numero(m, "t_lanzamiento")) / 1e6;
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double maximo(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

std::vector<double> serie(const std::vector<Muestra> &muestras,
                          const std::function<double(const Muestra &)> &f)
{
    std::vector<double> v;
    for (const Muestra &m : muestras)
        v.push_back(f(m));
    return v;
}

const char *veredicto(bool cumplido)
{
    return cumplido ? "MET" : "MISSED";
}

// The description of the longest event of the sample with the longest one.
std::string evento_mas_largo(const std::vector<Muestra> &muestras, const std::string &fase)
{
    const Muestra *peor = nullptr;
    for (const Muestra &m : muestras)
        if (!peor || numero(m, "evento_" + fase + "_ns") > numero(*peor, "evento_" + fase + "_ns"))
            peor = &m;
    if (!peor)
        return "-";
    const auto it = peor->find("evento_" + fase + "_que");
    char texto[512];
    std::snprintf(texto, sizeof texto, "%.1f ms wall, %.1f ms CPU: %s",
                  numero(*peor, "evento_" + fase + "_ns") / 1e6,
                  numero(*peor, "evento_" + fase + "_cpu_ns") / 1e6,
                  it == peor->end() ? "-" : it->second.c_str());
    return texto;
}

int padre(int rondas)
{
    const std::string exe = este_programa();
    if (exe.empty()) {
        std::fprintf(stderr, "cannot find this program's own file\n");
        return 1;
    }

    // The paced stand-in yt-dlp, first on PATH for every child; no engine of
    // the application's own in the way, no update check. A search for
    // anything else than "Banda Azul" gets the other answer.
    const std::string dir = carpeta_temporal("bench_ventana");
    const auto poner = [&dir](const std::string &nombre, const std::string &texto) {
        FILE *f = std::fopen((dir + '/' + nombre).c_str(), "w");
        return f && std::fputs(texto.c_str(), f) >= 0 && std::fclose(f) == 0;
    };
    std::error_code error;
    if (dir.empty() || (std::filesystem::create_symlink(VUREZ_YTDLP_FALSO, dir + "/yt-dlp", error), error)
        || !std::filesystem::create_directory(dir + "/respuestas", error) || !poner("guion.busqueda", kPaso)
        || !poner("respuestas/Banda Azul official", respuesta(true))
        || !poner("respuestas/Banda Azul", respuesta(false)) || !poner("respuesta.jsonl", respuesta(false))) {
        std::fprintf(stderr, "cannot place the stand-in yt-dlp\n");
        return 1;
    }
    poner_variable("PATH", dir + QDir::listSeparator().toLatin1() + std::getenv("PATH"));
    poner_variable("XDG_DATA_HOME", dir);
    poner_variable("VUREZ_SIN_ACTUALIZAR", "1");

    std::printf("Main window benchmark: %d samples of each window, QT_QPA_PLATFORM=%s\n", rondas,
                std::getenv("QT_QPA_PLATFORM"));
    std::printf("(one warm-up start of each first, not counted; load average %s, %ld CPUs)\n\n",
                carga_media().c_str(), long(std::thread::hardware_concurrency()));
    std::fflush(stdout);

    Muestra muestra;
    lanzar_hijo(exe, "ventana", muestra);
    lanzar_hijo(exe, "vacia", muestra);

    std::vector<Muestra> ventana, vacia;
    int fallos = 0;
    std::printf("%-4s %-8s %10s %10s %10s %10s %10s %10s %10s %10s\n", "run", "window", "paint ms",
                "idle MB", "full MB", "6 rows ms", "fill ms", "paging ms", "presses", "close ms");
    for (int i = 0; i < rondas; ++i) {
        // Alternating order, so a drift of the machine hits both alike.
        const char *orden[2] = {"ventana", "vacia"};
        if (i % 2)
            std::swap(orden[0], orden[1]);
        for (const char *modo : orden) {
            if (!lanzar_hijo(exe, modo, muestra)) {
                ++fallos;
                std::printf("%-4d %-8s failed\n", i + 1, modo);
                continue;
            }
            const bool real = std::strcmp(modo, "ventana") == 0;
            (real ? ventana : vacia).push_back(muestra);
            if (real)
                std::printf("%-4d %-8s %10.1f %10.1f %10.1f %10.0f %10.2f %10.2f %10.0f %10.1f\n",
                            i + 1, "real", desde_lanzamiento_ms(muestra, "t_pintura"),
                            numero(muestra, "mem_reposo_VmRSS") / 1024,
                            numero(muestra, "mem_llena_VmRSS") / 1024,
                            numero(muestra, "primeras_filas_ns") / 1e6,
                            numero(muestra, "pausa_llenado_ns") / 1e6,
                            numero(muestra, "pausa_paginado_ns") / 1e6,
                            numero(muestra, "pulsaciones"), numero(muestra, "cierre_ns") / 1e6);
            else
                std::printf("%-4d %-8s %10.1f %10.1f %54s %10.1f\n", i + 1, "empty",
                            desde_lanzamiento_ms(muestra, "t_pintura"),
                            numero(muestra, "mem_reposo_VmRSS") / 1024, "",
                            numero(muestra, "cierre_ns") / 1e6);
            std::fflush(stdout);
        }
    }
    if (ventana.empty() || vacia.empty()) {
        std::printf("\nNo figures: every start of one of the windows failed.\n");
        return 0;
    }

    // Start-up.
    std::printf("\nStart-up, ms after the process was started (median of %zu / %zu)\n",
                ventana.size(), vacia.size());
    std::printf("  %-30s %10s %10s %8s\n", "", "real", "empty", "ratio");
    struct Etapa {
        const char *nombre;
        const char *clave;
    };
    const Etapa etapas[] = {
        {"main() entered", "t_main"},
        {"QApplication ready", "t_app"},
        {"window built", "t_construida"},
        {"show() returned", "t_mostrada"},
        {"first Paint event", "t_pintura"},
        {"first frame complete", "t_cuadro"},
    };
    double pintura_real = 0, pintura_vacia = 0;
    for (const Etapa &e : etapas) {
        const auto f = [&e](const Muestra &m) { return desde_lanzamiento_ms(m, e.clave); };
        const double a = mediana(serie(ventana, f));
        const double b = mediana(serie(vacia, f));
        std::printf("  %-30s %10.1f %10.1f %8.2f\n", e.nombre, a, b, b > 0 ? a / b : 0.0);
        if (std::strcmp(e.clave, "t_pintura") == 0) {
            pintura_real = a;
            pintura_vacia = b;
        }
    }
    {
        // The process's CPU time: what the machine's load does not inflate.
        const auto f = [](const Muestra &m) { return numero(m, "cpu_pintura_ns") / 1e6; };
        const double a = mediana(serie(ventana, f));
        const double b = mediana(serie(vacia, f));
        std::printf("  %-30s %10.1f %10.1f %8.2f\n", "CPU time used by first Paint", a, b,
                    b > 0 ? a / b : 0.0);
    }

    const auto ms = [](const char *clave) {
        return [clave](const Muestra &m) { return numero(m, clave) / 1e6; };
    };

    // Rows, against one whole answer of the stand-in.
    const double entera = mediana(serie(ventana, ms("respuesta_entera_ns")));
    const double primeras = mediana(serie(ventana, ms("primeras_filas_ns")));
    const double cargar_mas = mediana(serie(ventana, ms("cargar_mas_ns")));
    std::printf("\nRows, ms (median of %zu; one whole answer of the stand-in: %.0f ms)\n",
                ventana.size(), entera);
    std::printf("  %-44s %10.0f %8.2fx\n", "search click to six rows in both lists", primeras,
                entera > 0 ? primeras / entera : 0.0);
    std::printf("  %-44s %10.2f %8.4fx\n", "load-more click to its rows (worst press)", cargar_mas,
                entera > 0 ? cargar_mas / entera : 0.0);

    // Stalls.
    std::printf("\nLongest UI-thread stall, ms (1 ms watchdog timer; median and worst of %zu)\n",
                ventana.size());
    std::printf("  %-30s %10s %10s %12s %12s\n", "", "median", "worst", "CPU median",
                "CPU worst");
    const auto fila_pausa = [&](const char *nombre, const char *pared, const char *cpu) {
        const std::vector<double> p = serie(ventana, ms(pared));
        const std::vector<double> c = serie(ventana, ms(cpu));
        std::printf("  %-30s %10.2f %10.2f %12.2f %12.2f\n", nombre, mediana(p), maximo(p),
                    mediana(c), maximo(c));
        return std::pair<double, double>(mediana(p), maximo(p));
    };
    const auto llenado = fila_pausa("search fills both lists", "pausa_llenado_ns",
                                    "pausa_llenado_cpu_ns");
    const auto paginado = fila_pausa("both lists paged to the end", "pausa_paginado_ns",
                                     "pausa_paginado_cpu_ns");
    std::printf("  longest single event, fill:   %s\n",
                evento_mas_largo(ventana, "llenado").c_str());
    std::printf("  longest single event, paging: %s\n",
                evento_mas_largo(ventana, "paginado").c_str());
    std::printf("  rows at the end: %.0f official, %.0f other, after %.0f load-more presses\n",
                mediana(serie(ventana, [](const Muestra &m) { return numero(m, "filas_oficial"); })),
                mediana(serie(ventana,
                              [](const Muestra &m) { return numero(m, "filas_no_oficial"); })),
                mediana(serie(ventana, [](const Muestra &m) { return numero(m, "pulsaciones"); })));

    // Memory.
    const auto kb = [](const char *clave) {
        return [clave](const Muestra &m) { return numero(m, clave); };
    };
    std::printf("\nResident memory, MB (median; VmRSS = anonymous + file-backed)\n");
    std::printf("  %-30s %10s %10s %10s %8s\n", "", "VmRSS", "RssAnon", "RssFile", "ratio");
    const double rss_vacia = mediana(serie(vacia, kb("mem_reposo_VmRSS")));
    const auto fila_memoria = [&](const char *nombre, const std::vector<Muestra> &m,
                                  const std::string &prefijo) {
        const double rss = mediana(serie(m, kb((prefijo + "_VmRSS").c_str())));
        const double anon = mediana(serie(m, kb((prefijo + "_RssAnon").c_str())));
        const double archivo = mediana(serie(m, kb((prefijo + "_RssFile").c_str())));
        std::printf("  %-30s %10.1f %10.1f %10.1f %8.2f\n", nombre, rss / 1024, anon / 1024,
                    archivo / 1024, rss_vacia > 0 ? rss / rss_vacia : 0.0);
        return rss;
    };
    fila_memoria("empty window, idle", vacia, "mem_reposo");
    const double rss_reposo = fila_memoria("real window, idle", ventana, "mem_reposo");
    const double rss_llena = fila_memoria("real window, all rows shown", ventana, "mem_llena");

    // Closing.
    const std::vector<double> cierres = serie(ventana, ms("cierre_ns"));
    const double cierre = mediana(cierres);
    std::printf("\nClosing, ms (median and worst of %zu; the real window with %.0f search runs "
                "in flight)\n",
                ventana.size(),
                mediana(serie(ventana, [](const Muestra &m) { return numero(m, "corridas_al_cerrar"); })));
    std::printf("  %-30s %10.1f %10.1f\n", "real window", cierre, maximo(cierres));
    std::printf("  %-30s %10.1f %10.1f\n", "empty window, idle", mediana(serie(vacia, ms("cierre_ns"))),
                maximo(serie(vacia, ms("cierre_ns"))));

    // Targets.
    const double razon_pintura = pintura_vacia > 0 ? pintura_real / pintura_vacia : 0.0;
    const double razon_reposo = rss_vacia > 0 ? rss_reposo / rss_vacia : 0.0;
    const double razon_llena = rss_vacia > 0 ? rss_llena / rss_vacia : 0.0;
    std::printf("\nTargets\n");
    std::printf("  start-up to first paint   %6.1f / %6.1f ms = %5.2fx  (<= 1.15x)   %s\n",
                pintura_real, pintura_vacia, razon_pintura, veredicto(razon_pintura <= 1.15));
    const double razon_primeras = entera > 0 ? primeras / entera : 0.0;
    const double razon_cargar = entera > 0 ? cargar_mas / entera : 0.0;
    std::printf("  six rows in both lists    %6.0f / %6.0f ms = %5.2fx  (<= 0.6x)    %s\n",
                primeras, entera, razon_primeras, veredicto(razon_primeras <= 0.6));
    std::printf("  load-more, run ended      %6.2f / %6.0f ms = %5.4fx (<= 0.05x)  %s\n",
                cargar_mas, entera, razon_cargar, veredicto(razon_cargar <= 0.05));
    std::printf("  stall, search fill        median %5.2f ms, worst %5.2f ms  (< 16 ms)  %s\n",
                llenado.first, llenado.second, veredicto(llenado.first < 16.0));
    std::printf("  stall, paging             median %5.2f ms, worst %5.2f ms  (< 16 ms)  %s\n",
                paginado.first, paginado.second, veredicto(paginado.first < 16.0));
    std::printf("  memory idle               %6.1f / %6.1f MB = %5.2fx  (<= 1.5x)    %s\n",
                rss_reposo / 1024, rss_vacia / 1024, razon_reposo, veredicto(razon_reposo <= 1.5));
    std::printf("  memory, all rows shown    %6.1f / %6.1f MB = %5.2fx  (<= 1.5x)    %s\n",
                rss_llena / 1024, rss_vacia / 1024, razon_llena, veredicto(razon_llena <= 1.5));
    std::printf("  closing, runs in flight   median %5.1f ms, worst %5.1f ms  (< 500 ms) %s\n",
                cierre, maximo(cierres), veredicto(cierre < 500.0));
    if (fallos)
        std::printf("\n%d child run(s) failed and are left out.\n", fallos);
    std::printf("\nLoad average at the end: %s\n", carga_media().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Children inherit it; a display is never needed.
    poner_variable("QT_QPA_PLATFORM", "offscreen", false);

    if (argc >= 3 && std::strcmp(argv[1], "--hijo") == 0) {
        g_solo_arranque = argc >= 4 && std::strcmp(argv[3], "arranque") == 0;
        hijo(argv[2], argc, argv);
    }

    int rondas = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rondas") == 0 && i + 1 < argc) {
            rondas = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rondas N]\n", argv[0]);
            return 2;
        }
    }
    padre(rondas);
    return 0;
}
