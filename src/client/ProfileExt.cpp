#include "client/ProfileExt.h"
#include "client/HL7TCPListener.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/TarvikLibText.h"
#include "plugins/general/ScriptPlugIns.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace hv {

namespace {

// What the log shows of a profile. The token values stay out: they carry the passwords of the
// profile's partners.
std::string ProfileText(const TEDIClientProfile& p) {
    return "EDIProfileID=" + p.EDIProfileID + "; EDIProfileName=" + p.EDIProfileName +
           "; EDIProfileType=" + p.EDIProfileType +
           "; EDIProfileInterval=" + std::to_string(p.EDIProfileInterval) +
           "; ListenerPlugInID=" + p.ListenerPlugInID;
}

// A script is logged when a profile's runner compiles it first and whenever its text changed; the
// recompile after every failed run (each second during an outage) and the runners built anew at
// every registration do not log the same text again.
bool ScriptTextIsNew(const TEDIClientProfile& profile) {
    static std::mutex lock;
    static std::map<std::string, size_t>* logged =
        new std::map<std::string, size_t>(); // never freed: runners end late
    const size_t hash = std::hash<std::string>()(profile.EDIProfileScript);
    std::lock_guard guard(lock);
    auto [at, added] = logged->emplace(profile.EDIProfileID, hash);
    if (added || at->second != hash) {
        at->second = hash;
        return true;
    }
    return false;
}

const TProfileExt& CheckedRunner(const TProfileExt* runner) {
    HV_ASSERT(runner != nullptr, "TProfileExtThread needs its profile runner");
    return *runner;
}

} // namespace

TProfileExt::TProfileExt(TProfileSlotArgs args, uint32_t stopWaitInMS, uint32_t backToBackPauseInMS)
    : TProfileSlot(std::move(args)), FStopWaitInMS(stopWaitInMS), FBackToBackPauseInMS(backToBackPauseInMS),
      // Runs that found nothing to do are counted too, unless method traces are on: whoever asked
      // for those wants to see every run.
      FRunFold("run of profile " + ProfileLogName(Profile()), DefaultRunFoldPeriod,
               TCodeSiteDispatcher::Instance().MethodTraces() ? TRoundsFolded::Failed : TRoundsFolded::All) {
    HV_TRACE_METHOD("Create");
    const TEDIClientProfile& profile = Profile();
    if (profile.EDIProfileInterval == 0 && FBackToBackPauseInMS > 0)
        CodeSite().SendWarning("Profile " + ProfileLogName(profile) +
                               " has the interval 0 (back to back): it runs again " +
                               std::to_string(FBackToBackPauseInMS) + " ms after each run ends");
    const bool retryListener = !profile.ListenerPlugInID.empty() && !StartListener(false);
    FHasErrors = false;
    FScriptEngine =
        TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(profile, EDIClientSvc(), CloudSettings());
    FScriptEngine->PSScript().SetStatementsEndedHook([this] {
        std::lock_guard lock(FTailLock);
        FInTail = true;
    });
    if (Compile())
        FThread = MakeTimerThread<TProfileExtThread>(this);
    if (retryListener) // last: nothing may throw after the thread exists
        FListenerRetry = std::thread([this] { RetryListener(); });
}

TProfileExt::~TProfileExt() {
    RequestStop();
    if (FListenerRetry.joinable()) {
        {
            std::lock_guard lock(FListenerLock);
            FRetryStop = true;
        }
        FRetryWake.notify_all();
        FListenerRetry.join();
    }
    if (FThread) {
        // Kill: no further run starts; a run in progress gets its time, then is cancelled.
        FThread->SetKillAndWaitPollInterval(
            std::chrono::milliseconds(std::clamp<uint32_t>(FStopWaitInMS, 1, 100)));
        if (FThread->KillAndWait(static_cast<int>(std::min<uint32_t>(FStopWaitInMS, INT32_MAX)))) {
            CodeSite().SendWarning("Profile script still running after " + std::to_string(FStopWaitInMS) +
                                   " ms - cancelling it: " + ProfileLogName(Profile()));
            FScriptEngine->Cancel();
        }
        FThread.reset(); // waits for the thread to end
    }
    FScriptEngine.reset();
    std::unique_ptr<TEDIListenerExecute> listener;
    {
        std::lock_guard lock(FListenerLock);
        listener = std::move(FListener);
    }
    listener.reset(); // stops it
    // the connection, if any, goes with the slot
}

bool TProfileExt::StartListener(bool retrying) {
    const TEDIClientProfile& profile = Profile();
    auto listener =
        ListenerExecuteClasses().CreateInstance(profile.ListenerPlugInID, profile.ListenerPlugInOptions);
    if (!listener) {
        CodeSite().SendError("Listener did not create");
        CodeSite().Send("ListenerPlugInID", profile.ListenerPlugInID);
        CodeSite().Send("ListenerPlugInOptions", profile.ListenerPlugInOptions);
        return true; // an unknown type does not come by trying again
    }
    CodeSite().Send("Initializing listener");
    const std::string who =
        "profile " + profile.EDIProfileName + " (" + profile.EDIProfileID + "), port " +
        TarvikLib::Trim(ValueOfName(SplitTextLines(profile.ListenerPlugInOptions), "PORT"));
    std::string error;
    try {
        listener->Init();
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::lock_guard lock(FListenerLock);
    if (error.empty()) {
        if (retrying)
            CodeSite().Send("The listener of " + who + " has started");
        FListener = std::move(listener);
        return true;
    }
    // The same reason again is logged once every ten minutes, not at every try.
    const auto now = std::chrono::steady_clock::now();
    if (error != FListenerError || now - FListenerErrorLogged >= std::chrono::minutes(10)) {
        CodeSite().SendError(
            "The listener of " + who + " cannot start: " + error + "; it is tried again every " +
            std::to_string(ListenerRetryPeriod.count() / 1000) + " s, the other profiles run");
        FListenerError = error;
        FListenerErrorLogged = now;
    }
    return false;
}

void TProfileExt::RetryListener() {
    SetLogThreadName("Listener retry (" + Profile().EDIProfileName + ")");
    std::unique_lock lock(FListenerLock);
    while (!FRetryWake.wait_for(lock, ListenerRetryPeriod, [&] { return FRetryStop; })) {
        lock.unlock();
        const bool started = StartListener(true);
        lock.lock();
        if (started)
            return;
    }
}

bool TProfileExt::ListenerRunning() const {
    std::lock_guard lock(FListenerLock);
    return FListener != nullptr;
}

void TProfileExt::RequestStop() {
    TProfileSlot::RequestStop();
    FStopping = true;
    if (FThread)
        FThread->Kill(); // the run in progress, if any, goes on
}

bool TProfileExt::Running() const {
    return FThread && FThread->Busy();
}

void TProfileExt::CancelRun() {
    FScriptEngine->Cancel();
}

bool TProfileExt::Compile() {
    HV_TRACE_METHOD("Compile");
    const TEDIClientProfile& profile = Profile();
    if (ScriptTextIsNew(profile))
        CodeSite().Send("Profile.EDIProfileScript", profile.EDIProfileScript);
    else
        CodeSite().Send("Profile.EDIProfileScript", "(unchanged, " +
                                                        std::to_string(profile.EDIProfileScript.size()) +
                                                        " bytes: logged before)");
    std::vector<std::string> msgs;
    if (FScriptEngine->CompileScript(profile.EDIProfileScript, &msgs, profile.EDIProfileTokenVals, true)) {
        CodeSite().Send("Compiled successfully");
        FHasErrors = false;
        return true;
    }
    CodeSite().SendError("Compile failed");
    std::string lines;
    for (const auto& m : msgs)
        lines += (lines.empty() ? "" : "\r\n") + m;
    CodeSite().Send("Script compile errors", lines);
    FHasErrors = true;
    return false;
}

void TProfileExt::CheckOverrun() {
    NoteOverrun(false);
}

void TProfileExt::NoteOverrun(bool fireRequested) {
    const int64_t startNS = FRunStartNS;
    if (startNS == 0 || !FThread)
        return;
    const auto now = std::chrono::steady_clock::now();
    const int64_t running =
        (std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() - startNS) /
        1000000;
    // Interval 0 runs back to back: the next firing always waits for the run before it.
    const uint32_t interval = IntervalInMS(Profile().EDIProfileInterval);
    if (!fireRequested && (interval == 0 || running < static_cast<int64_t>(interval)))
        return;
    {
        std::lock_guard lock(FOverrunMutex);
        if (FOverrunNoticed && now - FLastOverrunNotice < std::chrono::milliseconds(FOverrunNoticePeriodInMS))
            return;
        FOverrunNoticed = true;
        FLastOverrunNotice = now;
    }
    CodeSite().SendWarning(
        "Profile still running when its next firing came, which waits for it: " + ProfileLogName(Profile()) +
        " (running for " + std::to_string(running / 1000) + " s)");
}

void TProfileExt::Fire() {
    if (FThread) {
        if (Running())
            NoteOverrun(true);
        TProfileSlot::Fire(); // counts the request
        std::lock_guard lock(FTailLock);
        // after the run's statements (its tail, or between runs) a tick that would absorb this
        // firing has done its work already: the next run starts when it ends
        if (FInTail)
            FThread->FireAfterTick();
        else
            FThread->FireNow();
    }
}

void TProfileExt::InternalFire() {
    const TEDIClientProfile& profile = Profile();
    {
        std::lock_guard lock(FTailLock);
        FInTail = false; // until the statements end, a firing is served by this run
    }
    struct TRunClock {
        std::atomic<int64_t>& Start;
        explicit TRunClock(std::atomic<int64_t>& start) : Start(start) {
            Start = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        }
        ~TRunClock() { Start = 0; }
    } runClock(FRunStartNS);
    FRunFold.Begin();
    bool failed = false;
    try {
        HV_TRACE_METHOD("InternalFire");
        CodeSite().Send("Firing profile: " + profile.EDIProfileName, ProfileText(profile));
        if (FHasErrors) {
            CodeSite().Send("Profile script has errors - skipping.");
        } else if (!FScriptEngine->ExecuteScript(false)) {
            failed = true;
            CodeSite().SendError(FScriptEngine->GenerateExecuteExceptionMessage());
            // a run cancelled by the runner's destruction is not compiled again
            if (!FStopping)
                Compile();
        } else {
            // what the run left in its globals would otherwise stay until the next firing
            FScriptEngine->PSScript().ReleaseGlobals();
        }
        {
            // a run that did not get to its statements has its tail from here (and it lasts until
            // the next run starts)
            std::lock_guard lock(FTailLock);
            FInTail = true;
        }
        if (FRunTailHook)
            FRunTailHook();
        CodeSite().Send("Finished firing profile", ProfileText(profile));
    } catch (...) {
        FRunFold.End(true);
        throw;
    }
    FRunFold.End(failed);
}

uint32_t TProfileExt::ThreadIntervalInMS() const {
    const uint32_t interval = IntervalInMS(Profile().EDIProfileInterval);
    return interval == 0 ? FBackToBackPauseInMS : interval;
}

uint32_t TProfileExt::IntervalInMS(int32_t EDIProfileInterval) {
    // seconds times 1000, taken as unsigned 32-bit: -1 is about 49.7 days. A positive interval
    // beyond 32 bits becomes the longest one instead of wrapping round to a few seconds.
    const int64_t ms = static_cast<int64_t>(EDIProfileInterval) * 1000;
    if (ms > static_cast<int64_t>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(ms);
}

std::function<std::shared_ptr<TProfileSlot>(TProfileSlotArgs)> MakeProfileExtFactory() {
    RegisterScriptPlugIns();
    RegisterHL7TCPListener();
    return [](TProfileSlotArgs args) { return std::make_shared<TProfileExt>(std::move(args)); };
}

TProfileExtThread::TProfileExtThread(TProfileExt* ProfileExt)
    : TTarvikTimerThread(CheckedRunner(ProfileExt).ThreadIntervalInMS(),
                         "TProfileExtThread (" + ProfileExt->Profile().EDIProfileName + ", ID " +
                             ProfileExt->Profile().EDIProfileID + ")",
                         false),
      FProfileExt(ProfileExt) {}

void TProfileExtThread::OnTimer() {
    FProfileExt->InternalFire();
}

} // namespace hv
