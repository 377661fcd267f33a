// The application binary as a user starts it, beside two Qt Widgets programs
// with nothing of the application's: a plain window (ventana_simple: a line
// of text with a colour emoji), the yardstick of the targets, and the
// application's idle window rebuilt with Qt alone (ventana_igual: the same
// widgets, texts, fonts and emoji). The matched window against the plain one
// is what the window the application shows costs; the application against
// the matched window is what its own code and links add. Each round starts
// the three programs, in turns, and reads from /proc:
//  - the time from posix_spawn to the moment the program takes SIGTERM over,
//    which all three do right before their event loop starts, with the window
//    shown;
//  - the CPU time it used up to then, which a busy machine does not inflate
//    as it does the wall time;
//  - VmRSS once the window has been up for half a second;
//  - how many shared libraries it has mapped.
// It is a measurement, not a test: it exits 0 whatever the figures are.
//
//   bench_binario [--rondas N]      N samples of each program (default 20)
//   bench_binario --app PROGRAM     another build of the application (to
//                                   compare one build with another)

#include "sistema.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Muestra {
    double arranque_ms = 0;
    double cpu_arranque_ms = 0;
    double rss_mb = 0;
    int bibliotecas = 0;
};

bool medir(const std::string &programa, Muestra &m)
{
    const int64_t t0 = ahora_ns();
    const int64_t pid = lanzar_en_silencio(programa);
    if (pid < 0)
        return false;
    // Polled every 0.2 ms: fine enough for starts of a hundred milliseconds
    // and more, and idle enough not to compete with the child.
    bool listo = false;
    for (int i = 0; i < 100000 && !listo; ++i) {
        listo = atiende_peticion_de_fin(pid);
        if (!listo) {
            if (ya_acabo(pid))
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    m.arranque_ms = (ahora_ns() - t0) / 1e6;
    m.cpu_arranque_ms = cpu_ms(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    m.rss_mb = memoria_kb(pid, "VmRSS") / 1024.0;
    m.bibliotecas = bibliotecas(pid);
    pedir_fin_y_esperar(pid);
    return listo;
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int rondas = 20;
    std::string app = VUREZ_APP_BINARY;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rondas") == 0 && i + 1 < argc) {
            rondas = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc) {
            app = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rondas N] [--app PROGRAM]\n", argv[0]);
            return 2;
        }
    }
    poner_variable("QT_QPA_PLATFORM", "offscreen", false);
    // No engine check, and an engine folder of its own that stays empty.
    poner_variable("VUREZ_SIN_ACTUALIZAR", "1");
    const std::string carpeta = carpeta_temporal("bench_binario");
    if (!carpeta.empty())
        poner_variable("XDG_DATA_HOME", carpeta);

    constexpr int kProgramas = 3;
    const std::string programas[kProgramas] = {app, VUREZ_VENTANA_SIMPLE, VUREZ_VENTANA_IGUAL};
    const char *nombres[kProgramas] = {"application", "plain Qt window", "matched Qt window"};
    std::printf("Application binary against two Qt windows: %d samples each, QT_QPA_PLATFORM=%s\n",
                rondas, std::getenv("QT_QPA_PLATFORM"));
    std::printf("(one warm-up start of each first, not counted; load average %s)\n\n",
                carga_media().c_str());
    std::fflush(stdout);

    std::vector<Muestra> muestras[kProgramas];
    Muestra m;
    for (const std::string &p : programas)
        medir(p, m);
    int fallos = 0;
    for (int i = 0; i < rondas; ++i) {
        // Rotating order, so a drift of the machine hits all alike.
        for (int k = 0; k < kProgramas; ++k) {
            const int j = (i + k) % kProgramas;
            if (medir(programas[j], m))
                muestras[j].push_back(m);
            else
                ++fallos;
        }
    }
    double arranque[kProgramas], cpu[kProgramas], rss[kProgramas];
    std::printf("%-18s %14s %14s %12s %12s\n", "", "start-up ms", "its CPU ms", "idle MB",
                "libraries");
    for (int j = 0; j < kProgramas; ++j) {
        std::vector<double> a, c, r, b;
        for (const Muestra &x : muestras[j]) {
            a.push_back(x.arranque_ms);
            c.push_back(x.cpu_arranque_ms);
            r.push_back(x.rss_mb);
            b.push_back(x.bibliotecas);
        }
        arranque[j] = mediana(a);
        cpu[j] = mediana(c);
        rss[j] = mediana(r);
        std::printf("%-18s %14.1f %14.1f %12.1f %12.0f\n", nombres[j], arranque[j], cpu[j], rss[j],
                    mediana(b));
    }
    enum { aplicacion, simple, igual };
    const auto razon = [](double a, double b) { return b > 0 ? a / b : 0; };
    const double razon_arranque = razon(arranque[aplicacion], arranque[simple]);
    const double razon_rss = razon(rss[aplicacion], rss[simple]);
    std::printf("\nTargets (medians)\n");
    std::printf("  start-up   %6.1f / %6.1f ms = %5.2fx  (<= 1.10x)  %s\n", arranque[aplicacion],
                arranque[simple], razon_arranque, razon_arranque <= 1.10 ? "MET" : "MISSED");
    std::printf("  (start-up CPU time %6.1f / %6.1f ms = %5.2fx)\n", cpu[aplicacion], cpu[simple],
                razon(cpu[aplicacion], cpu[simple]));
    std::printf("  idle RSS   %6.1f / %6.1f MB = %5.2fx  (<= 1.05x)  %s\n", rss[aplicacion], rss[simple],
                razon_rss, razon_rss <= 1.05 ? "MET" : "MISSED");
    const auto comparar = [&](const char *titulo, int a, int b) {
        std::printf("\n%s\n", titulo);
        std::printf("  start-up   %6.1f / %6.1f ms = %5.2fx\n", arranque[a], arranque[b],
                    razon(arranque[a], arranque[b]));
        std::printf("  its CPU    %6.1f / %6.1f ms = %5.2fx\n", cpu[a], cpu[b], razon(cpu[a], cpu[b]));
        std::printf("  idle RSS   %6.1f / %6.1f MB = %5.2fx\n", rss[a], rss[b], razon(rss[a], rss[b]));
    };
    comparar("What the window costs (matched Qt window / plain Qt window)", igual, simple);
    comparar("What the application adds (application / matched Qt window)", aplicacion, igual);
    if (fallos)
        std::printf("\n%d start(s) failed and are left out.\n", fallos);
    std::printf("\nLoad average at the end: %s\n", carga_media().c_str());
    if (!carpeta.empty()) {
        std::error_code error;
        std::filesystem::remove_all(carpeta, error);
    }
    return 0;
}
