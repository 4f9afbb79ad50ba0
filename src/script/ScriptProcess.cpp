#include "script/ScriptProcess.h"

#include <malloc.h>
#include <sys/resource.h>

namespace hv::script {

namespace {
// Blocks of this size or more come straight from the system and go back to it when freed.
constexpr int MmapThresholdBytes = 1 << 20;
// An arena gives back the free top above this at once.
constexpr int TrimThresholdBytes = 4 << 20;
// Profile threads share this many arenas (a thread that finds them all busy waits for one).
constexpr int MaxArenas = 4;
} // namespace

void PrepareProcessForScripts() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // each setting also stops glibc from moving the thresholds by itself
    ::mallopt(M_MMAP_THRESHOLD, MmapThresholdBytes);
    ::mallopt(M_TRIM_THRESHOLD, TrimThresholdBytes);
    ::mallopt(M_ARENA_MAX, MaxArenas);
}

} // namespace hv::script
