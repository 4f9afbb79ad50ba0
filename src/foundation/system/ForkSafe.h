#pragma once
// Helpers for code that may only make async-signal-safe calls: a child between fork and exec of a
// multi-threaded program, a signal handler. Nothing here allocates or takes a lock.
#include <cstddef>

namespace hv::forksafe {

// Writes everything, retrying after interruptions; gives up silently on an error.
void WriteAll(int fd, const void* data, size_t size);
// Reads exactly size bytes; false at end of file or error.
bool ReadAll(int fd, void* data, size_t size);
// Closes every descriptor from first up.
void CloseFrom(int first);
// Default handling for every signal, none blocked, then execve; returns only when execve failed
// (errno says why).
void ExecWithDefaultSignals(char* const* argv, char* const* envp);

} // namespace hv::forksafe
