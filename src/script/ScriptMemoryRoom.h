#pragma once
// Room in the memory limit of the run on this thread, asked for before a native reads a whole file
// or answer into script values, so that a file far beyond the limit is never held at all.
#include <cstdint>
#include <string>

namespace hv::script {

// Refuses, with the run's memory error, what would take `bytes` more than the run has left.
// Without a run (or a limit) it passes.
void CheckMemoryRoom(int64_t bytes);
// The same for a file read whole as text, one UTF-16 code unit for each of its bytes. A name that
// is no regular file passes here; its read reports what is wrong with it.
void CheckTextFileRoom(const std::string& fileName);

} // namespace hv::script
