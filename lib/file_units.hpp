// File handles of the process: numbers 1..1024, each either free or
// connected to one open file. Programs ask for the handles they need before
// they open files and before any parallel loop (freelun). The table is the
// process's one I/O-layer table; it is thread-safe and is also what lets a
// fatal error flush every open file before the process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zirp {

inline constexpr int kMaxUnit = 1024;

// Fills `units` with the first units.size() free handles in ascending order;
// entries for which no free handle was found are 0. Nothing is reserved: two
// calls without an open in between return the same handles.
void freelun(std::span<int32_t> units);

// True when `unit` is a valid handle (1..1024) with a file connected to it.
bool unit_is_open(int unit);

// Connects a file to handle `unit`. Fails (false) when the number is not a
// valid handle or a file is already connected to it. `file` is the stream
// that a fatal error flushes; null for a file read through a descriptor.
bool connect_unit(int unit, std::FILE* file);

// Connects a file to the lowest free handle and returns it (0 when none).
int connect_free_unit(std::FILE* file);

// Disconnects `unit`; the caller closes the file itself.
void disconnect_unit(int unit);

// Opens `path` with the C mode `mode` and connects it to handle `unit`
// (0: the lowest free handle). Returns the stream and sets `got` to the
// handle; null when the file cannot be opened or no handle is free.
// `regular_only` (read modes only) refuses directories, FIFOs and other
// special files without blocking on them.
std::FILE* open_on_unit(const std::string& path, const char* mode, int unit, int& got,
                        bool regular_only = false);

// Disconnects `unit` and closes `file`; false when the close failed.
bool close_on_unit(std::FILE* file, int unit);

// Flushes every connected file and standard output. Used on fatal errors.
void flush_all_units();

}  // namespace zirp
