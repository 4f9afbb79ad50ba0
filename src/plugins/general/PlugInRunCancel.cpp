/*
 * Implements the watch thread and the checks of local names. The TPartnerWatch constructor starts
 * a thread running Watch. Watch and the destructor share FDone and FReason under FLock, while
 * Progress only stores FLast atomically, so the watched call never takes the lock. Once Watch has
 * shut the socket down it sets a reason and returns; the destructor still joins the thread.
 */
#include "plugins/general/PlugInRunCancel.h"

#include <algorithm>
#include <chrono>
#include <sys/socket.h>

namespace hv {

namespace {
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 30000 gives "30 s"; 1500 gives "1500 ms".
std::string SecondsText(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
} // namespace

TPartnerWatch::TPartnerWatch(int fd, int idleTimeoutMs, const TPlugInRunCancel* cancel, std::string what)
    : FFd(fd), FIdleMs(std::max(1, idleTimeoutMs)), FCancel(cancel), FWhat(std::move(what)), FLast(NowMs()),
      FThread([this] { Watch(); }) {}

TPartnerWatch::~TPartnerWatch() {
    {
        std::lock_guard lock(FLock);
        FDone = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TPartnerWatch::Progress() {
    FLast.store(NowMs());
}

std::string TPartnerWatch::Reason() const {
    std::lock_guard lock(FLock);
    return FReason;
}

std::string TPartnerWatch::StopReason(const std::string& what) {
    return "The profile is being stopped: the " + what + " was ended";
}

std::string TPartnerWatch::IdleReason(const std::string& what, int idleTimeoutMs) {
    return "The " + what + " made no progress for " + SecondsText(idleTimeoutMs) +
           " (the idle time-out): it was ended";
}

void TPartnerWatch::Watch() {
    std::unique_lock lock(FLock);
    while (!FDone) {
        const int64_t idleLeft = FLast.load() + FIdleMs - NowMs();
        // Sleeps until the idle deadline, but between 1 ms and CancelPollSliceMs, so a stop is
        // seen within a slice. The destructor's notify wakes it early.
        FWake.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(idleLeft, 1, CancelPollSliceMs)));
        if (FDone)
            break;
        // A stop request wins over the idle time-out when both hold.
        if (FCancel && FCancel->Requested())
            FReason = StopReason(FWhat);
        else if (NowMs() - FLast.load() >= FIdleMs)
            FReason = IdleReason(FWhat, FIdleMs);
        if (!FReason.empty()) {
            ::shutdown(FFd, SHUT_RDWR);
            return;
        }
    }
}

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // Because start may equal the size, a trailing separator gives an empty last component.
    // "a\..\b" is refused at "..", while "..." passes, since only an exact ".." counts.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string LocalBareName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinLocal(const std::string& dest, const std::string& name) {
    if (dest.empty()) // the working folder, never the root
        return name;
    if (dest.back() == '/')
        return dest + name;
    return dest + "/" + name;
}

} // namespace hv
