#pragma once
// The supervisor of the local service registry: where systemd does not run, a service registered
// with RestartOnFailure is started under a small supervising process that starts the program again
// when it ends by a failure, after a growing pause, as the systemd unit does (Restart=on-failure,
// RestartSec, RestartSteps, RestartMaxDelaySec, no start limit).
//
// The supervisor is the starter forked twice (no program of its own to find or to update): it runs
// between fork and exec of a possibly multi-threaded starter, so it uses async-signal-safe calls
// only, and everything it needs is prepared before the fork (TSupervisorPlan).
#include <chrono>
#include <cstddef>
#include <sys/types.h>

namespace hv {

// When and how quickly a failed service is started again.
struct TRestartPolicy {
    // The pause after the first failure in a row ...
    std::chrono::milliseconds Delay{5000};
    // ... growing geometrically over Steps failures in a row to this one, which then stays.
    std::chrono::milliseconds MaxDelay{300000};
    unsigned Steps = 6;
    // A run at least this long ends a series of failures: the next pause is the first again
    // (zero: MaxDelay).
    std::chrono::milliseconds Recovered{0};

    // The pause before the start that follows the given number of failures in a row (1: the
    // first failure), as systemd computes it: Delay * (MaxDelay / Delay) ^ ((failures - 1) / Steps),
    // MaxDelay from Steps + 1 failures on.
    std::chrono::milliseconds DelayAfter(unsigned failures) const;
    // The unit's values, with HV_SERVICE_RESTART_DELAY_MS and HV_SERVICE_RESTART_MAX_DELAY_MS
    // taking the place of the first and the longest pause when set (tests use short pauses).
    static TRestartPolicy FromEnvironment();
};

// The file-creation mask every service runs with (the unit's UMask, and the local registry's start):
// files a profile writes hold laboratory results and claims, which no other user may read.
constexpr mode_t ServiceUMask = 0027;

constexpr const char* RESTART_DELAY_ENV = "HV_SERVICE_RESTART_DELAY_MS";
constexpr const char* RESTART_MAX_DELAY_ENV = "HV_SERVICE_RESTART_MAX_DELAY_MS";

// Whether a process that ended with this wait status failed, as systemd's on-failure counts it:
// an exit code other than 0, or a signal other than SIGHUP, SIGINT, SIGTERM and SIGPIPE (the
// signals of a requested stop).
bool EndedByFailure(int waitStatus);

// Pauses are kept for this many failures in a row; the last one stays.
constexpr size_t MAX_RESTART_STEPS = 32;

// What the supervisor needs, built before the fork.
struct TSupervisorPlan {
    char* const* Argv = nullptr; // the program and its arguments
    char* const* Envp = nullptr;
    const char* ServiceName = "";
    const char* PidPath = "";         // names the program's process while it runs
    const char* PidTempPath = "";     // written, then renamed over PidPath
    const char* RestartLockPath = ""; // held (flock) while the supervisor waits to start it again
    long long DelaysMs[MAX_RESTART_STEPS + 1] = {};
    size_t DelayCount = 0;          // entries used; failures beyond them use the last
    long long RecoveredAfterMs = 0; // see TRestartPolicy::Recovered
    // A program that ends with exit code 0 without a stop request is started again too.
    bool RestartOnCleanExit = false;

    void SetPolicy(const TRestartPolicy& policy);
};

// Descriptors the service's processes are started with: standard streams, the service's lock
// (inherited by the program, so the service runs for as long as one of them lives) and the pipe
// on which the starter hears how the start went.
constexpr int SERVICE_LOCK_FD = 3;
constexpr int SERVICE_STATUS_FD = 4;

// Runs the supervisor in the process forked for the service, its descriptors in place (0 null,
// 1 and 2 the service's log, SERVICE_LOCK_FD, SERVICE_STATUS_FD). Starts the program and reports
// to the starter on SERVICE_STATUS_FD as a directly started service does: the program's process id
// once the program runs (and its pid file is written) and the end of the pipe; or -1 and the errno
// of the failed exec, with the lock released first. Then starts the program again after each
// failure (and after a clean end when RestartOnCleanExit: a service that is to run ends only when
// asked to); ends when the program ends cleanly, or on SIGTERM or SIGINT (passed on to the program,
// which it then awaits). Never returns.
[[noreturn]] void RunServiceSupervisor(const TSupervisorPlan& plan);

} // namespace hv
