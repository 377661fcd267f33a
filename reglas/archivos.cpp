/*
 * Unbuffered POSIX file steps that report failure as false: one writes through the caller's
 * descriptor and leaves it open, the other opens and closes its own.
 */
#include "reglas/archivos.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool escribir_todo(int fd, const char *datos, size_t largo)
{
    while (largo > 0) {
        const ssize_t escrito = ::write(fd, datos, largo);
        if (escrito < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        datos += escrito;
        largo -= size_t(escrito);
    }
    return true;
}

bool asentar(const QString &ruta, int banderas)
{
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_CLOEXEC | banderas);
    if (fd < 0)
        return false;
    const bool bien = ::fsync(fd) == 0;
    // close() stands first so that a failed fsync still releases the descriptor.
    return ::close(fd) == 0 && bien;
}
