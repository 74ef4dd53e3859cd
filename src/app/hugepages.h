// The program's restart with malloc on transparent huge pages, so that a large library's heap is
// faulted in 2 MB at a time instead of 4 KB.
#pragma once

#include <optional>
#include <string>

namespace tolvu::app {

// GLIBC_TUNABLES as `current` (null when unset) with "glibc.malloc.hugetlb=1" added; none when
// `current` already sets that tunable, to either value.
std::optional<std::string> tunablesWithHugePages(const char *current);

// glibc reads its tunables only when a process starts: the program executes `program` (none: its own
// file, as /proc/self/exe names it) once more with the same arguments and the tunable added, keeping
// the tunables already set. Returns in the restarted process, with GLIBC_TUNABLES put back as it was
// so that the processes it starts inherit the environment unchanged, and wherever no restart happens
// (the tunable set already, the program file not found or not readable, the exec failed), with the
// environment as it was. True only in the restarted process.
bool restartWithHugePages(char **argv, const char *program = nullptr);

} // namespace tolvu::app
