#include "foundation/system/TimerThread.h"

#include "foundation/logging/CodeSite.h"

#include <exception>

namespace hv {

TTarvikTimerThread::TTarvikTimerThread(uint32_t intervalInMS, std::string name, bool fireImmediate)
    : TTarvikThread(std::move(name)), FIntervalInMS(intervalInMS), FFireImmediate(fireImmediate) {}

TTarvikTimerThread::~TTarvikTimerThread() {
    KillAndJoin();
}

void TTarvikTimerThread::KillAndJoin() {
    if (!FBeenKilled) {
        const std::string className = ClassName().empty() ? "TTarvikTimerThread" : ClassName();
        CodeSite().SendError(
            "TTarvikTimerThreads should NOT be explicitly freed/destroyed.  Call .Kill, then "
            "Free/Destroy: " +
            className);
        Kill();
    }
    WaitFor();
}

void TTarvikTimerThread::FireNow() {
    std::lock_guard lock(FMutex);
    if (FBeenKilled)
        return;
    FFireNow = true;
    FEventSet = true;
    FWaitEvent.notify_all();
}

void TTarvikTimerThread::FireAfterTick() {
    std::lock_guard lock(FMutex);
    if (FBeenKilled)
        return;
    if (FBusy)
        FFireAfterTick = true;
    FFireNow = true;
    FEventSet = true;
    FWaitEvent.notify_all();
}

void TTarvikTimerThread::Kill() {
    std::lock_guard lock(FMutex);
    FBeenKilled = true;
    FFireNow = false;
    FFireAfterTick = false;
    FEventSet = true;
    FWaitEvent.notify_all();
}

bool TTarvikTimerThread::KillAndWait(int waitTimeoutInMS) {
    Kill();
    const std::chrono::milliseconds step = FPollInterval;
    int64_t elapsed = 0;
    std::unique_lock lock(FMutex);
    while (FBusy && (waitTimeoutInMS == -1 || waitTimeoutInMS > elapsed)) {
        FIdle.wait_for(lock, step, [this] { return !FBusy; });
        elapsed += step.count();
    }
    return FBusy;
}

void TTarvikTimerThread::DoTimer(std::unique_lock<std::mutex>& lock) {
    // Busy is set before the lock is released, so a Kill that finds the thread idle is sure that
    // no tick follows, and KillAndWait never misses a tick that has begun.
    if (FBusy || FBeenKilled)
        return;
    FBusy = true;
    FFireAfterTick = false; // this tick serves it
    lock.unlock();
    try {
        OnTimer();
    } catch (const std::exception& e) {
        CodeSite().SendError("Timer thread " + Name() + ": exception in OnTimer: " + e.what());
    } catch (...) {
        CodeSite().SendError("Timer thread " + Name() + ": unknown exception in OnTimer");
    }
    lock.lock();
    FBusy = false;
    FIdle.notify_all();
}

void TTarvikTimerThread::Execute() {
    TTarvikThread::Execute();
    std::unique_lock lock(FMutex);
    if (FFireImmediate) {
        DoTimer(lock);
        FFireImmediate = false;
    }
    for (;;) {
        const bool signalled =
            FWaitEvent.wait_for(lock, std::chrono::milliseconds(FIntervalInMS), [this] { return FEventSet; });
        if (FBeenKilled || (signalled && !FFireNow))
            break;
        DoTimer(lock);
        if (FFireAfterTick) {
            // kept for the next tick, which starts at once (FEventSet and FFireNow stay set)
            FFireAfterTick = false;
        } else if (FFireNow) {
            // A FireNow during the tick is absorbed by it.
            FFireNow = false;
            FEventSet = false;
        }
    }
}

} // namespace hv
