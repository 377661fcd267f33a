// The tests' own system calls on Linux (sistema.h): signals, forks, /proc,
// rlimits, credentials, capabilities and mounts.

#include "sistema.h"

#include "plataforma/archivos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int numero_de(Senal s)
{
    switch (s) {
    case Senal::terminar:
        return SIGTERM;
    case Senal::interrumpir:
        return SIGINT;
    case Senal::colgar:
        return SIGHUP;
    case Senal::matar:
        return SIGKILL;
    case Senal::limite_de_tamano:
        return SIGXFSZ;
    }
    return 0;
}

// The inverse of numero_de, found by trying each listed value: a Senal added to the enum must be
// added to this list too, or its number comes back as nullopt.
std::optional<Senal> senal_de(int numero)
{
    for (Senal s : {Senal::terminar, Senal::interrumpir, Senal::colgar, Senal::matar, Senal::limite_de_tamano}) {
        if (numero_de(s) == numero)
            return s;
    }
    return std::nullopt;
}

// Empty when the file cannot be opened, so a process that ends between being listed and being read
// simply matches nothing in the callers.
QByteArray leer_proc(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Fallo fallo_de_errno(const QString &que)
{
    // errno is copied before anything else runs, since building the message may itself change it.
    const int codigo = errno;
    const Fallo f = fallo_del_sistema(codigo);
    return Fallo(que + QStringLiteral(": ") + f.motivo, f);
}

} // namespace

// --- signals ---------------------------------------------------------------

bool hay_senales()
{
    return true;
}

bool se_puede_enviar(Senal)
{
    return true;
}

bool enviar_senal(qint64 pid, Senal senal)
{
    // kill gives 0 and negative numbers a wider meaning (this process's own group, or many
    // processes at once), so only a real pid gets through.
    return pid > 0 && ::kill(pid_t(pid), numero_de(senal)) == 0;
}

bool atiende_peticion_de_fin(qint64 pid)
{
    const QByteArray estado = leer_proc(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &linea : estado.split('\n')) {
        if (linea.startsWith("SigCgt:")) {
            // SigCgt is a hexadecimal mask of the caught signals, with signal n at bit n - 1.
            // SIGTERM is 15, so a mask of 4000 means that it alone has a handler.
            const qulonglong mascara = linea.mid(7).trimmed().toULongLong(nullptr, 16);
            return mascara & (1ULL << (SIGTERM - 1));
        }
    }
    return false;
}

// --- processes -------------------------------------------------------------

bool vivo(qint64 pid)
{
    const QByteArray stat = leer_proc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself hold blanks or ")", so the fields are
    // counted from the last one. In "12 (a) b) S 1 12" the state is the S two places after it.
    const qsizetype fin = stat.lastIndexOf(')');
    return fin >= 0 && stat.mid(fin + 2, 1) != "Z";
}

int vivos_del_grupo(qint64 grupo)
{
    int n = 0;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &nombre : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = leer_proc(proc.filePath(nombre + QStringLiteral("/stat")));
        const qsizetype fin = stat.lastIndexOf(')');
        if (fin < 0)
            continue;
        // After the command: state, parent, process group.
        const QList<QByteArray> campos = stat.mid(fin + 2).split(' ');
        // With the fields split after the command, 0 is the state, 1 the parent and 2 the process
        // group.
        if (campos.size() > 2 && campos.at(0) != "Z" && campos.at(2).toLongLong() == grupo)
            ++n;
    }
    return n;
}

QList<ProcesoVisto> procesos_con_variable(const QByteArray &variable, const QByteArray &valor)
{
    QList<ProcesoVisto> r;
    const QByteArray buscada = variable + '=' + valor;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &nombre : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // /proc also holds folders that are not named by a pid, such as sys; only numeric names
        // are processes.
        bool es_pid = false;
        const qint64 pid = nombre.toLongLong(&es_pid);
        if (!es_pid)
            continue;
        // environ holds the variables the program was started with, separated by NUL. Whole
        // entries are compared, so looking for X=1 does not find X=10.
        const QList<QByteArray> entorno = leer_proc(proc.filePath(nombre + QStringLiteral("/environ"))).split('\0');
        if (!entorno.contains(buscada))
            continue;
        const QByteArray stat = leer_proc(proc.filePath(nombre + QStringLiteral("/stat")));
        const qsizetype fin = stat.lastIndexOf(')');
        if (fin < 0 || stat.mid(fin + 2, 1) == "Z")
            continue;
        QByteArray orden = leer_proc(proc.filePath(nombre + QStringLiteral("/cmdline")));
        // Each argument in cmdline ends with a NUL; the blank left by the last one is trimmed
        // below.
        orden.replace('\0', ' ');
        r << ProcesoVisto{pid, QString::fromLocal8Bit(orden.trimmed())};
    }
    return r;
}

QString programa_de_proceso(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

QList<qint64> procesos_hijos()
{
    QList<qint64> hijos;
    const QDir tareas(QStringLiteral("/proc/self/task"));
    // The kernel lists a child under the thread that started it, so each thread's list is read and
    // joined.
    for (const QString &tid : tareas.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray lista = leer_proc(tareas.filePath(tid + QStringLiteral("/children")));
        for (const QByteArray &pid : lista.split(' ')) {
            const QByteArray p = pid.trimmed();
            if (!p.isEmpty())
                hijos << p.toLongLong();
        }
    }
    return hijos;
}

bool hay_bifurcacion()
{
    return true;
}

qint64 bifurcar(const std::function<int()> &hacer)
{
    const pid_t pid = ::fork();
    // Only the parent gets past this line. The parent sees just the low 8 bits of what `hacer`
    // returns: -1 arrives as 255, and 256 as 0.
    if (pid == 0)
        ::_exit(hacer());
    return pid;
}

std::optional<FinDeHijo> esperar_hijo(qint64 pid)
{
    int estado = 0;
    pid_t r;
    while ((r = ::waitpid(pid_t(pid), &estado, 0)) < 0 && errno == EINTR) {
    }
    // waitpid gives -1 when `pid` is not a child of this process or has already been waited for,
    // so each child can be asked about once.
    if (r != pid_t(pid))
        return std::nullopt;
    FinDeHijo fin;
    if (WIFSIGNALED(estado)) {
        fin.por_senal = true;
        // Here `codigo` is the signal's number, not an exit code. A child ended by SIGKILL gives 9
        // and Senal::matar; one ended by SIGSEGV gives 11 and leaves `senal` empty.
        fin.codigo = WTERMSIG(estado);
        fin.senal = senal_de(fin.codigo);
    } else {
        fin.codigo = WEXITSTATUS(estado);
    }
    return fin;
}

Tubo::Tubo()
{
    int fds[2];
    // Forked copies keep both ends, but programs started with exec do not: one that held the
    // writing end would keep leer_hasta_el_cierre waiting. On failure both ends stay at -1 and
    // valido() is false.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        lectura = fds[0];
        escritura = fds[1];
    }
}

Tubo::~Tubo()
{
    cerrar_lectura();
    cerrar_escritura();
}

void Tubo::cerrar_lectura()
{
    if (lectura >= 0)
        ::close(lectura);
    // Marking the end as closed lets the destructor run after an explicit close without closing a
    // number the system may have given to another file since.
    lectura = -1;
}

void Tubo::cerrar_escritura()
{
    if (escritura >= 0)
        ::close(escritura);
    escritura = -1;
}

// Needs a reader: once every reading end is closed, the write raises SIGPIPE, which ends the
// process unless it is ignored or handled.
bool Tubo::escribir(const QByteArray &datos)
{
    // A pipe takes a short write whole, never mixed with another's.
    ssize_t n;
    while ((n = ::write(escritura, datos.constData(), size_t(datos.size()))) < 0 && errno == EINTR) {
    }
    return n == datos.size();
}

QByteArray Tubo::leer_hasta_el_cierre()
{
    QByteArray leido;
    char trozo[512];
    // read gives 0 only when no writing end is left open, this process's own included, so call
    // cerrar_escritura() first or this waits forever. On an error, what was read so far is
    // returned.
    for (ssize_t n; (n = ::read(lectura, trozo, sizeof trozo)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        leido.append(trozo, n);
    }
    return leido;
}

// --- what a running process has open ----------------------------------------

bool se_ven_descriptores_ajenos()
{
    return true;
}

QString destino_de_descriptor(qint64 pid, int fd)
{
    const QByteArray enlace = QFile::encodeName(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
    char destino[4096];
    const ssize_t n = ::readlink(enlace.constData(), destino, sizeof destino);
    // readlink does not end its result with a NUL, so the length has to come from `n`.
    return n < 0 ? QString() : QFile::decodeName(QByteArray(destino, n));
}

std::optional<ModoDeDescriptor> modo_de_descriptor(qint64 pid, int fd)
{
    const QByteArray info = leer_proc(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    for (const QByteArray &linea : info.split('\n')) {
        if (linea.startsWith("flags:")) {
            bool es_numero = false;
            // The kernel prints the flags in octal. On x86, 02000001 is O_CLOEXEC with O_WRONLY:
            // open to write, and closed on exec.
            const int banderas = linea.mid(6).trimmed().toInt(&es_numero, 8);
            if (!es_numero)
                return std::nullopt;
            // O_RDONLY is 0 and has no bit to test, so the access mode is masked out and compared;
            // O_WRONLY and O_RDWR both count as writing.
            return ModoDeDescriptor{(banderas & O_ACCMODE) != O_RDONLY, (banderas & O_CLOEXEC) != 0};
        }
    }
    return std::nullopt;
}

qint64 leer_entrada_estandar(char *datos, qint64 largo)
{
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, datos, size_t(largo))) < 0 && errno == EINTR) {
    }
    return n;
}

// --- limits and privileges --------------------------------------------------

LimiteDeTamano::LimiteDeTamano(qint64 bytes, bool mata_)
    : mata(mata_)
{
    rlimit antes{};
    if (::getrlimit(RLIMIT_FSIZE, &antes) != 0)
        return;
    antes_actual = antes.rlim_cur;
    antes_maximo = antes.rlim_max;
    // Ignored, the signal leaves the write to fail with EFBIG; by default it ends the process. It
    // is set before the limit, so no write meets the limit under the former handling.
    senal_antes = std::signal(SIGXFSZ, mata ? SIG_DFL : SIG_IGN);
    rlimit limitado = antes;
    // Only the soft limit goes down. The hard one stays, since an unprivileged process could not
    // raise it again in the destructor.
    limitado.rlim_cur = rlim_t(bytes);
    activo = ::setrlimit(RLIMIT_FSIZE, &limitado) == 0;
    if (!activo)
        std::signal(SIGXFSZ, senal_antes);
}

LimiteDeTamano::~LimiteDeTamano()
{
    if (!activo)
        return;
    // Undone in reverse: the limit goes first, then the signal handling. Guards that overlap must
    // therefore end in the opposite order to their creation, or an older limit comes back.
    const rlimit antes{rlim_t(antes_actual), rlim_t(antes_maximo)};
    ::setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, senal_antes);
}

bool programas_sin_path()
{
    return true;
}

bool carpetas_por_entorno()
{
    return true;
}

bool es_superusuario()
{
    return ::geteuid() == 0;
}

bool dar_a_otro_usuario(const QString &ruta)
{
    // lchown changes a symbolic link itself, not the file it points to.
    return ::lchown(QFile::encodeName(ruta).constData(), 65534, 65534) == 0;
}

void archivos_sin_privilegios_en_este_hilo()
{
    // Only the identity used for file access changes, and only for the calling thread; the
    // effective user stays 0, so es_superusuario() still answers true.
    if (::geteuid() == 0)
        ::setfsuid(65534);
}

bool privilegios_sobre_archivos(bool activos)
{
    // Version 3 spreads the capabilities over two 32-bit words, hence the array; the three used
    // here all lie in the first. A pid of 0 means the calling thread.
    __user_cap_header_struct cabecera{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct datos[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &cabecera, datos) != 0)
        return false;
    const __u32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    // A thread cannot make effective what it is not permitted. Dropping touches only the effective
    // set, so the permitted one is still there to restore from. Where nothing is permitted, this
    // adds nothing and the call still succeeds.
    if (activos)
        datos[0].effective |= datos[0].permitted & bits;
    else
        datos[0].effective &= ~bits;
    return ::syscall(SYS_capset, &cabecera, datos) == 0;
}

// --- file systems -----------------------------------------------------------

QString carpeta_en_otro_sistema_de_archivos(const QString &)
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.absoluteFilePath() : QString();
}

// What /proc shows the process has mapped.
QStringList bibliotecas_cargadas(qint64 pid)
{
    QFile mapas(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!mapas.open(QIODevice::ReadOnly))
        return {};
    QStringList nombres;
    for (const QByteArray &linea : mapas.readAll().split('\n')) {
        // The path, when there is one, starts at the first slash; anonymous memory, [heap] and
        // [stack] have none.
        const qsizetype barra = linea.indexOf('/');
        if (barra < 0)
            continue;
        const QString nombre = QFileInfo(QString::fromLocal8Bit(linea.mid(barra))).fileName();
        // A library is mapped in several pieces, one line each, so repeated names are skipped.
        if (nombre.contains(QLatin1StringView(".so")) && !nombres.contains(nombre))
            nombres << nombre;
    }
    return nombres;
}

bool se_pueden_crear_enlaces()
{
    return true;
}

Resultado<> enlace_simbolico(const QString &destino, const QString &nombre)
{
    if (::symlink(QFile::encodeName(destino).constData(), QFile::encodeName(nombre).constData()) != 0)
        return Fallo(nombre + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)), fallo_del_sistema(errno));
    return {};
}

Resultado<> segundo_nombre(const QString &existente, const QString &nuevo)
{
    // link never replaces a file: when `nuevo` already exists this fails.
    if (::link(QFile::encodeName(existente).constData(), QFile::encodeName(nuevo).constData()) != 0)
        return fallo_de_errno(nuevo);
    return {};
}

Resultado<> crear_fifo(const QString &ruta)
{
    if (::mkfifo(QFile::encodeName(ruta).constData(), 0600) != 0)
        return fallo_de_errno(ruta);
    return {};
}

bool aislar_montajes()
{
    // Needs the right to administer mounts (CAP_SYS_ADMIN).
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    // The new namespace starts with copies of the mounts that may still be shared with the old
    // one. Until all of them, from the root down, are private, a mount made here could show
    // outside.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

Resultado<> montar_en_memoria(const QString &donde, const char *opciones, bool sin_ejecutar)
{
    const unsigned long banderas = MS_NOSUID | MS_NODEV | (sin_ejecutar ? MS_NOEXEC : 0);
    if (::mount("tmpfs", QFile::encodeName(donde).constData(), "tmpfs", banderas, opciones) != 0)
        return fallo_de_errno(donde);
    return {};
}

Resultado<> montar_enlace(const QString &origen, const QString &donde)
{
    // A bind without MS_REC shows only `origen` itself, not what is mounted below it. The kernel
    // ignores a read-only flag in this call, which is why volver_a_montar_solo_lectura is a
    // separate step.
    if (::mount(QFile::encodeName(origen).constData(), QFile::encodeName(donde).constData(), nullptr, MS_BIND,
                nullptr)
        != 0)
        return fallo_de_errno(donde);
    return {};
}

Resultado<> volver_a_montar_solo_lectura(const QString &donde, bool enlace)
{
    // With MS_BIND only the view at `donde` turns read-only, and the folder it came from can still
    // be written; without it the whole file system does.
    const unsigned long banderas = MS_REMOUNT | MS_RDONLY | (enlace ? MS_BIND : 0);
    if (::mount(nullptr, QFile::encodeName(donde).constData(), nullptr, banderas, nullptr) != 0)
        return fallo_de_errno(donde);
    return {};
}

Resultado<> desmontar(const QString &donde)
{
    // The mount leaves the folder tree at once, while files already open on it keep working until
    // they are closed.
    if (::umount2(QFile::encodeName(donde).constData(), MNT_DETACH) != 0)
        return fallo_de_errno(donde);
    return {};
}
