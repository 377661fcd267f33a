#pragma once

// The few POSIX file steps that saving, the engine's state and the updater
// share: a write that goes on until all is written, and a flush of one file
// or folder to the disk.

#include <QString>

#include <cstddef>

// Writes all `largo` bytes of `datos` to `fd`, resuming after a signal;
// false, with errno, when a write fails.
bool escribir_todo(int fd, const char *datos, size_t largo);

// Flushes the file or folder `ruta` to the disk: what was written to it, or
// the names it holds. `banderas` are added to open()'s (O_DIRECTORY for a
// folder, O_NOFOLLOW). False when it could not be opened or flushed.
bool asentar(const QString &ruta, int banderas = 0);
