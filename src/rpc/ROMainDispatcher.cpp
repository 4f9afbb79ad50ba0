/*
 * A job queue guarded by a mutex. Post appends a job and wakes a waiter, ProcessPending takes the
 * whole queue and runs it outside the lock, and Close marks the queue closed and empties it.
 */
#include "rpc/ROMainDispatcher.h"

#include "foundation/logging/CodeSite.h"

#include <chrono>

namespace hv {

bool TROMainDispatcher::Post(std::function<void()> job) {
    {
        std::lock_guard lock(FLock);
        if (FClosed)
            return false;
        FJobs.push_back(std::move(job));
    }
    // Notified after unlocking, so the woken thread does not at once block on the mutex.
    FWake.notify_all();
    return true;
}

size_t TROMainDispatcher::ProcessPending(int waitMs) {
    std::deque<std::function<void()>> jobs;
    {
        std::unique_lock lock(FLock);
        if (FJobs.empty() && waitMs > 0)
            FWake.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [&] { return !FJobs.empty() || FClosed; });
        // The swap takes every queued job at once; jobs posted while these run wait for the next
        // call.
        jobs.swap(FJobs);
    }
    size_t run = 0;
    for (auto& job : jobs) {
        // A Close during the run stops the remaining jobs, and they are dropped along with the
        // local queue.
        if (Closed())
            break;
        try {
            job();
        } catch (const std::exception& e) {
            CodeSite().SendException("Event handler", e);
        } catch (...) {
            CodeSite().SendError("Event handler failed with an unknown exception");
        }
        ++run;
    }
    return run;
}

void TROMainDispatcher::Close() {
    {
        std::lock_guard lock(FLock);
        FClosed = true;
        FJobs.clear();
    }
    FWake.notify_all();
}

bool TROMainDispatcher::Closed() const {
    std::lock_guard lock(FLock);
    return FClosed;
}

size_t TROMainDispatcher::Pending() const {
    std::lock_guard lock(FLock);
    return FJobs.size();
}

} // namespace hv
