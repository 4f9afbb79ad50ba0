#pragma once
// A thread that runs OnTimer every interval, can be fired at once, and ends only when killed.
//
// Rules: ticks never overlap; a FireNow that arrives during a tick is absorbed by it (one tick in
// all, then the normal interval), a FireAfterTick is not (the next tick follows at once); after
// Kill no further tick starts and the tick in progress finishes. An exception escaping OnTimer is
// logged as an error with the thread's name and the thread goes on to its next tick: a silently
// dead timer would stop its work for good.
//
// Owners hold timer threads through TTimerThreadPtr (MakeTimerThread starts them once fully
// built). Its deleter kills and joins before any destructor runs, so OnTimer never sees a
// half-destroyed object; freeing a thread that was not killed is logged as a programming error.
// (A plain delete of a running derived thread cannot be made safe in C++: its destructors run
// while OnTimer may still use the object. Always free through the owner pointer.)
#include "foundation/system/TarvikThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace hv {

class TTarvikTimerThread : public TTarvikThread {
public:
    TTarvikTimerThread(uint32_t intervalInMS, std::string name, bool fireImmediate);
    ~TTarvikTimerThread() override;

    // Requests a tick now; no effect once killed.
    void FireNow();
    // As FireNow, but one that arrives during a tick is not absorbed by it: another tick follows
    // at once (an owner whose tick has done its work already).
    void FireAfterTick();
    // Ends the thread after its current tick.
    void Kill();
    // Kill, then wait while a tick runs: up to waitTimeoutInMS (-1: as long as it runs, 0: not at all),
    // checking once per poll interval. Answers whether a tick is still running.
    bool KillAndWait(int waitTimeoutInMS);
    bool Busy() const { return FBusy; }
    bool BeenKilled() const { return FBeenKilled; }
    uint32_t IntervalInMS() const { return FIntervalInMS; }

    // The step of KillAndWait's wait (1000 ms by default); tests shorten it.
    void SetKillAndWaitPollInterval(std::chrono::milliseconds interval) { FPollInterval = interval; }

    // What freeing does: log when Kill was not called, kill, and wait for the thread to end.
    void KillAndJoin();

protected:
    // The work of one tick; runs on the timer thread.
    virtual void OnTimer() = 0;
    void Execute() override;

private:
    void DoTimer(std::unique_lock<std::mutex>& lock); // lock held on entry and exit

    const uint32_t FIntervalInMS;
    bool FFireImmediate; // used by the timer thread only
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FBeenKilled{false};
    std::atomic<std::chrono::milliseconds> FPollInterval{std::chrono::milliseconds(1000)};

    // The wake-up event (manual reset) and the pending FireNow, under FMutex.
    std::mutex FMutex;
    std::condition_variable FWaitEvent;
    std::condition_variable FIdle; // signalled when a tick ends, for KillAndWait
    bool FEventSet = false;
    bool FFireNow = false;
    bool FFireAfterTick = false;
};

struct TTimerThreadDeleter {
    void operator()(TTarvikTimerThread* thread) const {
        thread->KillAndJoin();
        delete thread;
    }
};

template <class T> using TTimerThreadPtr = std::unique_ptr<T, TTimerThreadDeleter>;

// Builds a timer thread and starts it.
template <class T, class... Args> TTimerThreadPtr<T> MakeTimerThread(Args&&... args) {
    TTimerThreadPtr<T> thread(new T(std::forward<Args>(args)...));
    thread->Start();
    return thread;
}

} // namespace hv
