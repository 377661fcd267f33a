// The stand-in for yt-dlp, and for the programs yt-dlp starts (ffmpeg), of
// every test and benchmark that runs the real process layer. It is one
// program; what a run of it does, the test chooses by writing a script for
// that kind of run into the folder the program is placed in.
//
// A test puts it, as a link named yt-dlp, into a folder of its own first on
// PATH (tests/apoyo/ytdlp_falso.h does it). Every run then:
//  - records its arguments in llamadas/ (when that folder exists): one file
//    a run, each argument followed by a NUL, written under a hidden name and
//    renamed into place, so that a record is whole once it is there; the
//    names sort in the order the runs started;
//  - leaves en_curso/<kind>.<pid>, holding its pid (when that folder exists);
//  - does what guion.<kind> says, one action a line, then waits for the
//    programs it started and ends with code 0.
//
// The kind of a run: for the name yt-dlp, "version" (--version), "documento"
// (-J, a whole JSON document), "busqueda" (-j or --flat-playlist, one entry
// a line) or "descarga" (anything else); for any other name, that name
// (a child started as ffmpeg is of the kind "ffmpeg"). Only the options
// before "--" count, as with yt-dlp; the first argument after it is the
// address or the search.
//
// With no script, a run of kind version prints 2023.03.04, busqueda prints
// its answer, documento prints the file respuesta.json, sleep sleeps as many
// seconds as its first argument says, and the rest do nothing.
//
// Actions (TEXT takes \n, \t and \\ escapes, and every argument takes
// {salida} for the -o value, {url} for the argument after "--", {valor} for
// what follows that argument's last "=", {carpeta} for the program's folder,
// {ffmpeg} for the --ffmpeg-location folder and a slash, or nothing,
// {entorno:NAME} for the environment variable NAME, or - when unset):
//   salida TEXT               TEXT and a line break to standard output
//   error TEXT                TEXT and a line break to standard error
//   error_crudo TEXT          TEXT alone to standard error
//   respuesta [FROM [TO]]     lines FROM to TO - 1 (from 0; all when not
//                             given) of the search's answer: the file
//                             respuestas/<text searched> when there is
//                             one, else respuesta.jsonl
//   archivo NAME              the file NAME of the program's folder, whole,
//                             to standard output
//   repetir DEST BYTES TEXT   TEXT again and again, BYTES in all (sin_fin:
//                             until it is stopped), to standard output (-)
//                             or to the file DEST
//   escribir PATH [TEXT]      the file PATH (from the working directory)
//                             holding TEXT
//   copiar NAME PATH          the file NAME of the program's folder, whole,
//                             to the file PATH
//   mover FROM TO             renames a file
//   borrar PATH...            removes files
//   carpeta PATH              makes a folder
//   esperar SECONDS           sleeps (fractions too)
//   paso N                    waits until the program's folder holds paso.N
//   pausa SECONDS             a child of its own sleeps that long ("sleep"),
//                             and this run waits for it
//   hijo NAME [ARGS...]       starts this program as NAME with ARGS, as a
//                             child; it is waited for when the script ends
//   ejecutar PROGRAM [ARGS...]
//                             runs another program (a path, or a name
//                             looked up on PATH), as yt-dlp runs FFmpeg,
//                             and waits for it; when it fails, this run
//                             ends with code 1, as yt-dlp's does
//   marca NAME                en_curso/NAME.<pid>, holding the pid
//   marca_grupo NAME          en_curso/NAME.<group>: its process group's id
//   orden                     runs the --exec command with /bin/sh -c
//   senal NAME                sends itself SEGV, KILL, TERM, ABRT, PIPE or INT
//   salir CODE                ends at once with that exit code
//   salvo TEXT                ends at once with code 0 when an argument
//                             holds TEXT: the rest of the script is for the
//                             other runs of its kind
//
// Plain C++ and the system's own calls (sistema.h): nothing to load but the
// C++ library, so a run starts as fast as a shell script and leaves exactly
// the processes its script asks for.
//
// On Windows (yt-dlp.exe, a copy, not a link: a test copies it under each
// name it runs as) the same, through the Windows calls, with UTF-8 names made
// wide for every call: a child is this program started again with the name
// in its command line, and a child or a program run is started as yt-dlp
// starts them, its window hidden; "orden" runs the command with cmd.exe; marca_grupo
// records the pid (there are no process groups); senal SEGV crashes, ABRT
// aborts, KILL ends the process at once (exit code 9), TERM and INT end it
// as their default action does (exit code 3); PIPE is not known there.


#include "sistema.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace sistema;

namespace {


struct Run {
    std::string carpeta; // the folder the program was started from
    std::string nombre;  // the name it was started under
    std::vector<std::string> argumentos;
    std::string clase;
    std::string salida; // -o
    std::string orden;  // --exec
    std::string ffmpeg; // --ffmpeg-location
    std::string url;    // the first argument after "--"
};

Run g;

std::string leer_archivo(const std::string &ruta, bool *hay = nullptr)
{
    std::string r;
    const int fd = abrir(ruta, false);
    if (hay)
        *hay = fd >= 0;
    if (fd < 0)
        return r;
    char bloque[65536];
    long n;
    while ((n = leer(fd, bloque, sizeof bloque)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            r.append(bloque, size_t(n));
    }
    cerrar(fd);
    return r;
}

bool escribir_todo(int fd, const std::string &datos)
{
    size_t hecho = 0;
    while (hecho < datos.size()) {
        const long n = escribir(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        hecho += size_t(n);
    }
    return true;
}

bool escribir_archivo(const std::string &ruta, const std::string &datos)
{
    const int fd = abrir(ruta, true);
    if (fd < 0)
        return false;
    const bool bien = escribir_todo(fd, datos);
    return cerrar(fd) && bien;
}

void dormir(double segundos)
{
    if (segundos > 0)
        dormir_ms(long(segundos * 1000));
}

// Where the last folder of a path ends.
size_t ultima_barra(const std::string &ruta)
{
    return ruta.find_last_of(kSeparadoresRuta);
}

// `nombre` without the system's suffix for programs, in any case; without
// Windows' .exe on any system too, so that a Windows-shaped release a test
// makes on POSIX (its yt-dlp.exe a copy of this program) runs as it would
// on Windows.
std::string sin_sufijo(const std::string &nombre)
{
    for (const char *sufijo : {kSufijoPrograma, ".exe"}) {
        const size_t largo = std::strlen(sufijo);
        if (largo == 0 || nombre.size() <= largo)
            continue;
        bool igual = true;
        for (size_t i = 0; i < largo && igual; ++i) {
            igual = std::tolower(static_cast<unsigned char>(nombre[nombre.size() - largo + i]))
                    == std::tolower(static_cast<unsigned char>(sufijo[i]));
        }
        if (igual)
            return nombre.substr(0, nombre.size() - largo);
    }
    return nombre;
}

// The folder the program was started from: where argv[0] points, or the
// first folder on PATH that holds that name (with the system's suffix for
// programs).
std::string carpeta_de(const std::string &argv0)
{
    const size_t barra = ultima_barra(argv0);
    if (barra != std::string::npos)
        return barra == 0 ? "/" : argv0.substr(0, barra);
    const std::string archivo = argv0 + kSufijoPrograma;
    const char *path = std::getenv("PATH");
    std::string resto = path ? path : "";
    while (!resto.empty()) {
        const size_t fin = resto.find(kSeparadorPath);
        const std::string dir = resto.substr(0, fin);
        resto = fin == std::string::npos ? std::string() : resto.substr(fin + 1);
        if (!dir.empty() && ejecutable(dir + '/' + archivo))
            return dir;
    }
    return ".";
}

std::string en_carpeta(const std::string &relativa)
{
    return g.carpeta + '/' + relativa;
}

// The options yt-dlp would act on, before "--".
void leer_opciones()
{
    bool version = false, documento = false, busqueda = false;
    const auto &a = g.argumentos;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string &s = a[i];
        const auto valor = [&](const char *larga, std::string *destino) {
            const std::string igual = std::string(larga) + '=';
            if (s == larga && i + 1 < a.size()) {
                *destino = a[++i];
                return true;
            }
            if (s.compare(0, igual.size(), igual) == 0) {
                *destino = s.substr(igual.size());
                return true;
            }
            return false;
        };
        if (s == "--") {
            if (i + 1 < a.size())
                g.url = a[i + 1];
            break;
        }
        if (s == "-o" && i + 1 < a.size())
            g.salida = a[++i];
        else if (s.size() > 2 && s.compare(0, 2, "-o") == 0)
            g.salida = s.substr(2);
        else if (valor("--output", &g.salida) || valor("--exec", &g.orden)
                 || valor("--ffmpeg-location", &g.ffmpeg))
            continue;
        else if (s == "--version")
            version = true;
        else if (s == "-J" || s == "--dump-single-json")
            documento = true;
        else if (s == "-j" || s == "--dump-json" || s == "--flat-playlist")
            busqueda = true;
    }
    if (g.nombre != "yt-dlp")
        g.clase = g.nombre;
    else if (version)
        g.clase = "version";
    else if (documento)
        g.clase = "documento";
    else if (busqueda)
        g.clase = "busqueda";
    else
        g.clase = "descarga";
}

void registrar()
{
    if (g.nombre == "yt-dlp" && es_carpeta(en_carpeta("llamadas"))) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
        char nombre[64];
        std::snprintf(nombre, sizeof nombre, "%lld%09lld-%d", static_cast<long long>(ns / 1000000000),
                      static_cast<long long>(ns % 1000000000), int(mi_id()));
        std::string datos;
        for (const std::string &s : g.argumentos)
            datos += s + '\0';
        const std::string oculta = en_carpeta("llamadas/.") + nombre;
        const std::string final = en_carpeta("llamadas/") + nombre;
        if (!escribir_archivo(oculta, datos) || !renombrar(oculta, final))
            std::exit(90);
    }
}

void marcar(const std::string &nombre, Id id = mi_id())
{
    if (!es_carpeta(en_carpeta("en_curso")))
        return;
    const std::string pid = std::to_string(id);
    const std::string oculta = en_carpeta("en_curso/.") + nombre + '.' + pid;
    const std::string final = en_carpeta("en_curso/") + nombre + '.' + pid;
    if (!escribir_archivo(oculta, pid + '\n') || !renombrar(oculta, final))
        std::exit(90);
}

// What follows the address's last "=".
std::string valor_de_url()
{
    const size_t igual = g.url.rfind('=');
    return igual == std::string::npos ? std::string() : g.url.substr(igual + 1);
}

std::string sustituir(const std::string &texto)
{
    std::string r;
    for (size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '\\' && i + 1 < texto.size()) {
            const char e = texto[++i];
            r += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
        }
        if (c == '{') {
            const size_t fin = texto.find('}', i);
            if (fin != std::string::npos) {
                const std::string nombre = texto.substr(i + 1, fin - i - 1);
                bool conocido = true;
                if (nombre == "salida")
                    r += g.salida;
                else if (nombre == "url")
                    r += g.url;
                else if (nombre == "valor")
                    r += valor_de_url();
                else if (nombre == "carpeta")
                    r += g.carpeta;
                else if (nombre == "ffmpeg")
                    r += g.ffmpeg.empty() ? std::string() : g.ffmpeg + '/';
                else if (nombre.compare(0, 8, "entorno:") == 0)
                    r += std::getenv(nombre.c_str() + 8) ? std::getenv(nombre.c_str() + 8) : "-";
                else
                    conocido = false;
                if (conocido) {
                    i = fin;
                    continue;
                }
            }
        }
        r += c;
    }
    return r;
}

// The first word of `linea` (blanks end it) and the rest after the blanks.
std::string palabra(std::string *linea)
{
    size_t inicio = linea->find_first_not_of(' ');
    if (inicio == std::string::npos) {
        linea->clear();
        return {};
    }
    const size_t fin = linea->find(' ', inicio);
    std::string r = linea->substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
    *linea = fin == std::string::npos ? std::string() : linea->substr(fin + 1);
    return r;
}

std::vector<std::string> palabras(std::string linea)
{
    std::vector<std::string> r;
    for (std::string p = palabra(&linea); !p.empty(); p = palabra(&linea))
        r.push_back(p);
    return r;
}

// Lines [desde, hasta) of `texto`, each with its line break.
std::string lineas(const std::string &texto, long desde, long hasta)
{
    std::string r;
    long n = 0;
    size_t inicio = 0;
    while (inicio < texto.size() && (hasta < 0 || n < hasta)) {
        size_t fin = texto.find('\n', inicio);
        fin = fin == std::string::npos ? texto.size() : fin + 1;
        if (n >= desde)
            r.append(texto, inicio, fin - inicio);
        inicio = fin;
        ++n;
    }
    return r;
}

std::string respuesta()
{
    // "ytsearch40:Banda Azul official" searches "Banda Azul official".
    std::string buscado = g.url;
    const size_t dos_puntos = buscado.find(':');
    if (buscado.compare(0, 8, "ytsearch") == 0 && dos_puntos != std::string::npos)
        buscado = buscado.substr(dos_puntos + 1);
    bool hay = false;
    std::string r;
    if (!buscado.empty() && buscado.find('/') == std::string::npos && buscado[0] != '.')
        r = leer_archivo(en_carpeta("respuestas/") + buscado, &hay);
    return hay ? r : leer_archivo(en_carpeta("respuesta.jsonl"));
}

Id lanzar(const std::string &nombre, const std::vector<std::string> &args)
{
    std::vector<std::string> todos{g.carpeta + '/' + nombre};
    todos.insert(todos.end(), args.begin(), args.end());
    return lanzar_programa(todos);
}

[[noreturn]] void falla(const std::string &linea)
{
    const std::string texto = "ytdlp_falso: cannot do: " + linea + '\n';
    escribir_todo(kError, texto);
    std::exit(91);
}

void hacer(const std::string &original)
{
    std::string resto = original;
    const std::string verbo = palabra(&resto);
    if (verbo.empty() || verbo[0] == '#')
        return;
    if (verbo == "salida") {
        escribir_todo(kSalida, sustituir(resto) + '\n');
    } else if (verbo == "error") {
        escribir_todo(kError, sustituir(resto) + '\n');
    } else if (verbo == "error_crudo") {
        escribir_todo(kError, sustituir(resto));
    } else if (verbo == "respuesta") {
        const std::vector<std::string> p = palabras(resto);
        const long desde = p.size() > 0 ? std::atol(p[0].c_str()) : 0;
        const long hasta = p.size() > 1 ? std::atol(p[1].c_str()) : -1;
        escribir_todo(kSalida, lineas(respuesta(), desde, hasta));
    } else if (verbo == "archivo") {
        bool hay = false;
        const std::string datos = leer_archivo(en_carpeta(sustituir(resto)), &hay);
        if (!hay)
            falla(original);
        escribir_todo(kSalida, datos);
    } else if (verbo == "repetir") {
        const std::string destino = sustituir(palabra(&resto));
        const std::string cuanto = palabra(&resto);
        const std::string texto = sustituir(resto);
        if (texto.empty())
            falla(original);
        const bool sin_fin = cuanto == "sin_fin";
        long long quedan = sin_fin ? 0 : std::atoll(cuanto.c_str());
        const int fd = destino == "-" ? kSalida : abrir(destino, true);
        if (fd < 0)
            falla(original);
        std::string bloque;
        while (bloque.size() < 65536)
            bloque += texto;
        while (sin_fin || quedan > 0) {
            const std::string trozo = sin_fin || quedan >= static_cast<long long>(bloque.size())
                    ? bloque
                    : bloque.substr(0, size_t(quedan));
            if (!escribir_todo(fd, trozo))
                break;
            quedan -= static_cast<long long>(trozo.size());
        }
        if (fd != kSalida)
            cerrar(fd);
    } else if (verbo == "escribir") {
        const std::string ruta = sustituir(palabra(&resto));
        if (ruta.empty() || !escribir_archivo(ruta, sustituir(resto)))
            falla(original);
    } else if (verbo == "copiar") {
        const std::vector<std::string> p = palabras(resto);
        bool hay = false;
        const std::string datos = p.size() == 2 ? leer_archivo(en_carpeta(sustituir(p[0])), &hay) : std::string();
        if (!hay || !escribir_archivo(sustituir(p[1]), datos))
            falla(original);
    } else if (verbo == "mover") {
        const std::vector<std::string> p = palabras(resto);
        if (p.size() != 2 || !renombrar(sustituir(p[0]), sustituir(p[1])))
            falla(original);
    } else if (verbo == "borrar") {
        for (const std::string &p : palabras(resto))
            borrar(sustituir(p));
    } else if (verbo == "carpeta") {
        if (!crear_carpeta(sustituir(resto)))
            falla(original);
    } else if (verbo == "esperar") {
        dormir(std::atof(resto.c_str()));
    } else if (verbo == "paso") {
        const std::string archivo = en_carpeta("paso.") + palabra(&resto);
        while (!existe(archivo))
            dormir(0.01);
    } else if (verbo == "pausa") {
        if (lanzar("sleep", {palabra(&resto)}) > 0)
            esperar_ultimo();
    } else if (verbo == "hijo") {
        std::vector<std::string> p = palabras(resto);
        if (p.empty())
            falla(original);
        const std::string nombre = p.front();
        p.erase(p.begin());
        for (std::string &s : p)
            s = sustituir(s);
        if (lanzar(nombre, p) < 0)
            falla(original);
    } else if (verbo == "ejecutar") {
        std::vector<std::string> p = palabras(resto);
        if (p.empty())
            falla(original);
        for (std::string &s : p)
            s = sustituir(s);
        const int codigo = ejecutar_programa(p);
        if (codigo != 0) {
            escribir_todo(kError, "ERROR: Postprocessing: " + p.front() + " ended with code "
                                          + std::to_string(codigo) + '\n');
            std::exit(1);
        }
    } else if (verbo == "marca") {
        marcar(sustituir(palabra(&resto)));
    } else if (verbo == "marca_grupo") {
        marcar(sustituir(palabra(&resto)), mi_grupo());
    } else if (verbo == "orden") {
        if (!g.orden.empty())
            ejecutar_orden(g.orden);
    } else if (verbo == "senal") {
        if (!senal(palabra(&resto)))
            falla(original);
        dormir(10);
        std::exit(92);
    } else if (verbo == "salir") {
        std::exit(std::atoi(resto.c_str()));
    } else if (verbo == "salvo") {
        const std::string texto = sustituir(resto);
        for (const std::string &a : g.argumentos)
            if (a.find(texto) != std::string::npos)
                std::exit(0);
    } else {
        falla(original);
    }
}

} // namespace

int ejecutar_falso(const std::vector<std::string> &argv)
{
    preparar_proceso();

    const std::string argv0 = !argv.empty() ? argv[0] : "yt-dlp";
    g.carpeta = carpeta_de(argv0);
    const size_t barra = ultima_barra(argv0);
    g.nombre = barra == std::string::npos ? argv0 : argv0.substr(barra + 1);
    // yt-dlp.exe and yt-dlp alike, where programs carry a suffix.
    g.nombre = sin_sufijo(g.nombre);
    g.argumentos.assign(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
    leer_opciones();
    registrar();
    marcar(g.clase);

    bool hay_guion = false;
    const std::string guion = leer_archivo(en_carpeta("guion.") + g.clase, &hay_guion);
    if (!hay_guion) {
        if (g.clase == "version")
            hacer("salida 2023.03.04");
        else if (g.clase == "busqueda")
            hacer("respuesta");
        else if (g.clase == "documento")
            hacer("archivo respuesta.json");
        else if (g.clase == "sleep" && !g.argumentos.empty())
            dormir(std::atof(g.argumentos.front().c_str()));
        return 0;
    }
    size_t inicio = 0;
    while (inicio < guion.size()) {
        size_t fin = guion.find('\n', inicio);
        if (fin == std::string::npos)
            fin = guion.size();
        hacer(guion.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    esperar_hijos();
    return 0;
}
