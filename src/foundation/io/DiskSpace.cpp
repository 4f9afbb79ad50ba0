/*
 * Reports free disk space for a path and refuses an operation that would leave less than
 * DiskSpaceMargin free. The figure comes from statvfs, or from a function set with
 * SetFreeDiskBytesFunction, which stays in use until an empty function is set. The mutex guards
 * only the copy of that function, which is then called without the lock.
 */
#include "foundation/io/DiskSpace.h"

#include "foundation/io/TarvikLibFiles.h"

#include <cerrno>
#include <mutex>
#include <sys/statvfs.h>

namespace hv {

namespace {

std::mutex functionMutex;
std::function<uint64_t(const std::string&)> measureOverride;

uint64_t MeasureFree(const std::string& path) {
    std::string p = path.empty() ? "." : path;
    for (;;) {
        struct statvfs vfs {};
        if (::statvfs(p.c_str(), &vfs) == 0)
            return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR)
            TarvikLib::RaiseLastOSError("Could not measure the free disk space of " + path, err);
        // A path that does not exist yet is measured at its nearest existing ancestor.
        // "/data/new/file" tries "/data/new", then "/data", then "/", and a bare name falls back
        // to ".".
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        const size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) {
            p = ".";
            continue;
        }
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
}

} // namespace

uint64_t FreeDiskBytes(const std::string& path) {
    std::function<uint64_t(const std::string&)> f;
    {
        std::lock_guard<std::mutex> lock(functionMutex);
        f = measureOverride;
    }
    return f ? f(path) : MeasureFree(path);
}

void SetFreeDiskBytesFunction(std::function<uint64_t(const std::string&)> function) {
    std::lock_guard<std::mutex> lock(functionMutex);
    measureOverride = std::move(function);
}

void CheckDiskSpace(const std::string& path, uint64_t needed, const std::string& what) {
    const uint64_t free = FreeDiskBytes(path);
    // needed > free is tested first so that free - needed cannot wrap around. With 100 bytes free
    // and 150 needed, it throws; with 40 needed, it passes only if 60 is at least the margin.
    if (needed > free || free - needed < DiskSpaceMargin)
        throw EDiskSpaceError(what + ": needs " + std::to_string(needed) + " bytes and a margin of " +
                              std::to_string(DiskSpaceMargin) + ", " + std::to_string(free) + " free in " +
                              path);
}

} // namespace hv
