#pragma once

// The file system as test_temporales sets it: what some file systems
// refuse, refused on request, and the flushes counted. The body
// (disco_limitado_posix.cpp) defines a few of the C library's calls in the
// test program itself, so the system calls linked into it (motor/plataforma)
// reach these first; each does what the library does unless told otherwise.

#include <QString>

// fchmod refused, as on a share, a phone, a FUSE mount.
void negar_permisos(bool negar);
// Neither renamed without replacing nor hard-linked, as on such a file
// system (a name on another file system is still EXDEV).
void negar_nombrado_exclusivo(bool negar);

// Forgets the flushes counted so far.
void contar_asentados_desde_ahora();
// Whether the file or folder `ruta` (as it is now) was flushed since the
// count was cleared.
bool asentado(const QString &ruta);
