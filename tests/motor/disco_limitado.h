#pragma once

// The file system as test_temporales sets it: what some file systems
// refuse, refused on request, and the flushes counted. The body, one file a
// system, puts the system's calls of the code under test through functions
// of the test program itself: on POSIX (disco_limitado_posix.cpp) a few of
// the C library's calls defined in the program, which the system calls
// linked into it (motor/plataforma) reach first; on Windows
// (disco_limitado_windows.cpp) the import table's pointers to kernel32's
// calls. Each does what the system does unless told otherwise.

#include <QString>

// Whether a save carries a file's mode (POSIX's bits) over to its copy
// here, which negar_permisos can refuse (not on Windows, where a file takes
// its folder's permissions).
bool se_copian_permisos();
// fchmod refused, as on a share, a phone, a FUSE mount.
void negar_permisos(bool negar);
// Neither renamed without replacing nor hard-linked, as on such a file
// system (a name on another file system is still EXDEV).
void negar_nombrado_exclusivo(bool negar);

// Whether a save flushes the folder that holds a new name (not on Windows,
// whose file systems keep names in their journal).
bool se_asientan_carpetas();
// Forgets the flushes counted so far.
void contar_asentados_desde_ahora();
// Whether the file or folder `ruta` (as it is now) was flushed since the
// count was cleared.
bool asentado(const QString &ruta);
