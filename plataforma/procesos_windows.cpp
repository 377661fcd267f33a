// The process calls of procesos.h on Windows: a Job Object per run, which
// the system ends, with everything in it, when its one handle closes (the
// application's end, however it ends).

#include "plataforma/procesos.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <io.h>
#include <windows.h>

namespace {

// The exit code a run ended by terminar() reports: QProcess's own for a
// process it killed, which it reads as a crash. Under Wine a process ended
// through its job reports 0, so the root is ended by name first.
constexpr UINT kCodigoTerminado = 0xf291;

HANDLE job_de(qint64 identificador)
{
    return reinterpret_cast<HANDLE>(static_cast<qintptr>(identificador));
}

// A job whose processes the system ends when its last handle closes, and
// whose processes' children are in it too (no breakaway).
HANDLE crear_job()
{
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limites, sizeof limites) == 0) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

// What CreateProcess is given to start the program in the job: an extended
// start-up record with the job in its attribute list. It lives as long as
// the QProcess's modifier, which holds it.
struct ArranqueEnJob
{
    STARTUPINFOEXW info{};
    std::vector<char> atributos;
    HANDLE job = nullptr;

    bool preparar(HANDLE j)
    {
        job = j;
        SIZE_T largo = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &largo);
        atributos.resize(largo);
        info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(atributos.data());
        if (::InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &largo) == 0) {
            info.lpAttributeList = nullptr;
            return false;
        }
        if (::UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job,
                                        sizeof job, nullptr, nullptr) == 0) {
            ::DeleteProcThreadAttributeList(info.lpAttributeList);
            info.lpAttributeList = nullptr;
            return false;
        }
        return true;
    }

    ~ArranqueEnJob()
    {
        if (info.lpAttributeList)
            ::DeleteProcThreadAttributeList(info.lpAttributeList);
    }
};

// Whether the C runtime's stream `fd` has no handle (a window program
// started without one).
bool sin_handle(int fd)
{
    const intptr_t h = ::_get_osfhandle(fd);
    return h == -1 || h == -2;
}

// Points a C runtime stream this process has no handle for at `destino`.
void apuntar(int fd, FILE *flujo, const char *destino)
{
    if (!sin_handle(fd))
        return;
    FILE *f = nullptr;
    ::freopen_s(&f, destino, "w", flujo);
}

// The console's output code page before this program set it to UTF-8.
UINT g_pagina_de_la_consola = 0;

void devolver_pagina_de_la_consola()
{
    ::SetConsoleOutputCP(g_pagina_de_la_consola);
}

// Attaches to the console of the program that started this one, when it
// has one, and points the missing streams at it; the console shows this
// program's UTF-8 as such while it runs.
void a_la_consola_del_padre()
{
    if (!sin_handle(1) && !sin_handle(2))
        return;
    if (::AttachConsole(ATTACH_PARENT_PROCESS) == 0)
        return;
    apuntar(1, stdout, "CONOUT$");
    apuntar(2, stderr, "CONOUT$");
    const UINT pagina = ::GetConsoleOutputCP();
    if (pagina != 0 && pagina != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        g_pagina_de_la_consola = pagina;
        std::atexit(devolver_pagina_de_la_consola);
    }
}

// A console program started by a window program would get a console
// window of its own: it runs without one (its output goes to the pipes it
// is given), unless this process has a console it may share.
DWORD sin_ventana()
{
    return ::GetConsoleWindow() ? 0 : CREATE_NO_WINDOW;
}

struct Ventanas
{
    DWORD proceso;
};

BOOL CALLBACK cerrar_ventana(HWND ventana, LPARAM dato)
{
    DWORD dueno = 0;
    ::GetWindowThreadProcessId(ventana, &dueno);
    if (dueno == reinterpret_cast<const Ventanas *>(dato)->proceso)
        ::PostMessageW(ventana, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

void completar_flujos_estandar(Consola consola)
{
    if (consola == Consola::del_padre)
        a_la_consola_del_padre();
    apuntar(1, stdout, "NUL");
    apuntar(2, stderr, "NUL");
}

void poner_variable_de_entorno(const char *nombre, const QString &valor)
{
    const std::wstring n = QString::fromLatin1(nombre).toStdWString();
    const std::wstring v = valor.toStdWString();
    // The C runtime's copy, which qEnvironmentVariable reads, and the
    // process's block, which QProcessEnvironment reads and CreateProcess
    // hands on.
    ::_wputenv_s(n.c_str(), v.c_str());
    ::SetEnvironmentVariableW(n.c_str(), v.empty() ? nullptr : v.c_str());
}

ArbolDeProcesos::~ArbolDeProcesos()
{
    cerrar();
}

void ArbolDeProcesos::preparar(QProcess &p, const QString &programa, const QStringList &argumentos)
{
    cerrar();
    proceso = &p;
    cerrado = false;
    intermediario = false;
    p.setProgram(programa);
    p.setArguments(argumentos);
    p.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *args) { args->flags |= sin_ventana(); });
    const HANDLE job = crear_job();
    identificador = static_cast<qint64>(reinterpret_cast<qintptr>(job));
    if (!job)
        return;
    // In the job from its first instruction: nothing it starts can be
    // missed. Should the attribute list be refused, empezado() puts it in.
    auto arranque = std::make_shared<ArranqueEnJob>();
    if (!arranque->preparar(job))
        return;
    p.setCreateProcessArgumentsModifier([arranque](QProcess::CreateProcessArguments *args) {
        arranque->info.StartupInfo = *args->startupInfo;
        arranque->info.StartupInfo.cb = sizeof arranque->info;
        args->startupInfo = reinterpret_cast<Q_STARTUPINFO *>(&arranque->info);
        args->flags |= EXTENDED_STARTUPINFO_PRESENT | sin_ventana();
    });
}

void ArbolDeProcesos::empezado()
{
    if (!proceso || cerrado || identificador == 0)
        return;
    const HANDLE raiz = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                                      FALSE, DWORD(proceso->processId()));
    if (!raiz)
        return;
    BOOL en_job = FALSE;
    if (::IsProcessInJob(raiz, job_de(identificador), &en_job) && !en_job)
        ::AssignProcessToJobObject(job_de(identificador), raiz);
    ::CloseHandle(raiz);
}

void ArbolDeProcesos::terminar()
{
    if (cerrado)
        return;
    // The root as QProcess::kill() ends it, so that its exit code says it
    // was ended; then the rest of the job. The job outlives the root while
    // anything the root started runs.
    if (proceso && proceso->state() != QProcess::NotRunning)
        proceso->kill();
    if (identificador != 0)
        ::TerminateJobObject(job_de(identificador), kCodigoTerminado);
}

void ArbolDeProcesos::pasar_peticion(int)
{
    if (cerrado || !proceso || proceso->state() == QProcess::NotRunning)
        return;
    // The runs are console programs without a console of the application's
    // to share: what can be asked of them is their windows' close.
    Ventanas v{DWORD(proceso->processId())};
    ::EnumWindows(cerrar_ventana, reinterpret_cast<LPARAM>(&v));
}

bool ArbolDeProcesos::no_empezo(const QByteArray &) const
{
    // A program that cannot run fails QProcess's start itself.
    return false;
}

void ArbolDeProcesos::cerrar()
{
    terminar();
    if (identificador != 0)
        ::CloseHandle(job_de(identificador));
    identificador = 0;
    cerrado = true;
}
