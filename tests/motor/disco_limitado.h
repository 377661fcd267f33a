#pragma once

// The file system as test_temporales sets it: what some file systems
// refuse, refused on request, and the flushes counted. The body, one file a
// system, puts the system's calls of the code under test through functions
// of the test program itself: on POSIX (disco_limitado_posix.cpp) a few of
// the C library's calls defined in the program, which the system calls
// linked into it (plataforma) reach first; on Windows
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

// What the body can make the system do besides (POSIX; not on Windows,
// where the code under test reaches these through Qt's own DLL):
bool se_simulan_sistemas_raros();
// stat() of a folder reports another device than its files do, as on an
// overlay whose layers lie on different file systems (a live USB's
// persistence), where a rename between them still works.
void mezclar_dispositivos(bool mezclar);
// A lock refused on a file open only to read (EBADF), as on NFS, where a
// lock is one of the server's.
void negar_cerrojos_sin_escritura(bool negar);
// Listing the folder `ruta` waits until it is let go of (empty: none
// waits, and those waiting go on), as a share gone away keeps its caller
// waiting in the kernel.
void colgar_carpeta(const QString &ruta);
// How many times the folder `ruta` was listed since the count was cleared.
void contar_listados_desde_ahora();
int listados(const QString &ruta);
