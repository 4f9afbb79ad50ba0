#pragma once
// Free disk space, and the check that a write of a known size fits with a margin to spare, made
// before anything is written (an update or archive must not fill the program folder's disk).
#include "foundation/Exception.h"

#include <cstdint>
#include <functional>
#include <string>

namespace hv {

HV_DECLARE_EXCEPTION(EDiskSpaceError, Exception);

// Kept free beyond what a write needs: logs, settings and the programs themselves go on writing.
constexpr uint64_t DiskSpaceMargin = 64ull << 20;

// Bytes an unprivileged program may still write on the file system of path (the nearest existing
// folder above it when path does not exist yet). Raises EOSError when none can be measured.
uint64_t FreeDiskBytes(const std::string& path);

// Replaces the measurement (tests); an empty function restores the real one.
void SetFreeDiskBytesFunction(std::function<uint64_t(const std::string&)> function);

// Raises EDiskSpaceError "<what>: needs N bytes and a margin of M, F free in <path>" when needed
// bytes and the margin do not fit in what FreeDiskBytes(path) reports.
void CheckDiskSpace(const std::string& path, uint64_t needed, const std::string& what);

} // namespace hv
