#pragma once
// The runner of one received profile: owns the profile's script engine (and with it the plug-in
// instances), compiles the script once with the profile's token values, and runs it on its own
// timer thread every EDIProfileInterval seconds, or at once through Fire. A script that does not
// compile is never run; a run that fails is logged and the script compiled again.
//
// Freeing a runner stops its thread first, then frees the engine, then (in the slot) the
// profile's own connection. A script still running at that moment is given StopWaitInMS to
// finish; after that the engine's cancel request ends it before its next statement (a call into
// a plug-in in progress - a remote call, a transfer - still ends on its own time-out first).
#include "client/EDIListener.h"
#include "client/ProfileSlot.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/TimerThread.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hv {

class TProfileExtThread;

class TProfileExt : public TProfileSlot {
public:
    // How long freeing a runner waits for a running script before cancelling it.
    static constexpr uint32_t DefaultStopWaitInMS = 10000;
    // The pause between the runs of a profile with interval 0 (back to back): without one, a
    // script that finds nothing to do runs thousands of times a second and its log lines fill
    // the disk in hours.
    static constexpr uint32_t DefaultBackToBackPauseInMS = 1000;

    // Builds the engine and compiles; starts the thread only when the compile succeeded. An
    // exception (an engine or plug-in that cannot be created) leaves nothing running.
    explicit TProfileExt(TProfileSlotArgs args, uint32_t stopWaitInMS = DefaultStopWaitInMS,
                         uint32_t backToBackPauseInMS = DefaultBackToBackPauseInMS);
    ~TProfileExt() override;

    // Compiles the profile's script with its token values; logs the outcome and sets HasErrors.
    bool Compile();
    // A FireNow on the thread; nothing when the script did not compile. A firing during a run is
    // served by that run while its statements go on; one that comes in the run's tail (its
    // statements have ended, it is giving back its memory) is kept (FireAfterTick), and the next
    // run starts as soon as the tail ends.
    void Fire() override;
    bool HasCompileErrors() const override { return FHasErrors; }
    void RequestStop() override;
    bool Running() const override;
    void CancelRun() override;
    // A run that is still going when the interval since its start has passed (a firing is due) is
    // logged once, then at most once per overrun notice period while runs keep overrunning; a Fire
    // during a run counts the same.
    void CheckOverrun() override;
    static constexpr std::chrono::milliseconds DefaultOverrunNoticePeriod{60000};
    void SetOverrunNoticePeriod(std::chrono::milliseconds period) {
        FOverrunNoticePeriodInMS = period.count();
    }
    // One run; called on the timer thread.
    void InternalFire();
    // Called in every run's tail on the timer thread (tests hold the tail open with it).
    void SetRunTailHook(std::function<void()> hook) { FRunTailHook = std::move(hook); }

    bool HasErrors() const { return FHasErrors; }
    bool HasThread() const { return FThread != nullptr; }
    // The profile's listener is running (false while it waits to be started again, or names none).
    bool ListenerRunning() const;
    // How often a listener that cannot start (its port taken, an option that cannot be used) is tried again.
    static constexpr std::chrono::milliseconds ListenerRetryPeriod{5000};
    // The thread's interval (EDIProfileInterval seconds as milliseconds, unsigned 32-bit; a
    // positive interval too long for 32 bits is clamped to the longest).
    static uint32_t IntervalInMS(int32_t EDIProfileInterval);
    // What the thread waits between runs: IntervalInMS, or the back-to-back pause for interval 0.
    uint32_t ThreadIntervalInMS() const;
    TEDIClientScriptEngineExecute& ScriptEngine() { return *FScriptEngine; }
    // Runs that log line for line what the run before logged (nothing to do, or the same failure
    // while a partner stays away) are counted instead of written, the count at least once a period.
    static constexpr std::chrono::milliseconds DefaultRunFoldPeriod{600000};
    void SetRunFoldPeriod(std::chrono::milliseconds period) { FRunFold.SetPeriod(period); }

private:
    void NoteOverrun(bool fireRequested);
    // Creates and starts the profile's listener; False (logged, with the profile and its port) when
    // it cannot start. A failure never fails the runner: the other profiles, and this one's script, run.
    bool StartListener(bool retrying);
    void RetryListener();

    uint32_t FStopWaitInMS;
    uint32_t FBackToBackPauseInMS;
    // The start of the run in progress (steady clock, ns), 0 between runs.
    std::atomic<int64_t> FRunStartNS{0};
    std::atomic<int64_t> FOverrunNoticePeriodInMS{DefaultOverrunNoticePeriod.count()};
    std::mutex FOverrunMutex;
    bool FOverrunNoticed = false; // under FOverrunMutex, as the next one
    std::chrono::steady_clock::time_point FLastOverrunNotice;
    std::atomic<bool> FHasErrors{false};
    // From the end of a run's statements until the next run starts, under FTailLock (which also
    // orders a firing against it).
    std::mutex FTailLock;
    bool FInTail = false;
    std::function<void()> FRunTailHook;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FListenerLock;               // guards FListener, FListenerError and FRetryStop
    std::unique_ptr<TEDIListenerExecute> FListener; // none when the profile names none, it was not found,
                                                    // or it cannot start (yet)
    std::string FListenerError;                     // the last reason it could not start, logged
    std::chrono::steady_clock::time_point FListenerErrorLogged;
    bool FRetryStop = false;
    std::condition_variable FRetryWake;
    std::thread FListenerRetry;
    std::unique_ptr<TEDIClientScriptEngineExecute> FScriptEngine;
    TLogRoundFold FRunFold; // used on the timer thread only
    TTimerThreadPtr<TProfileExtThread> FThread;
};

// The client's ProfileSlotFactory: registers the script plug-ins (call it at start-up, before any
// other thread exists), then builds a TProfileExt for every received profile.
std::function<std::shared_ptr<TProfileSlot>(TProfileSlotArgs)> MakeProfileExtFactory();

class TProfileExtThread : public TTarvikTimerThread {
public:
    // Named "TProfileExtThread (<profile name>, ID <profile ID>)"; no immediate tick.
    explicit TProfileExtThread(TProfileExt* ProfileExt);

protected:
    void OnTimer() override;

private:
    TProfileExt* FProfileExt;
};

} // namespace hv
