#pragma once
// The trial of a new client: whether the client that an update put in place works.
//
// What it proves: the client process registered with the practice server within the bound, and
// that same process kept working for the whole settle period after it: it did not end, and the
// server answered its keep-alives (no gap longer than the keep-alive bound, at least one), and the
// last answer is recent when the update is kept: a client that lost the server shortly before the
// end of the settle period is waited for until it is answered again or the gap runs out. Reaching
// the main loop or merely running is no proof: a client that cannot reach the server, hangs, or
// crashes seconds after its registration is a failed start.
//
// It reads only the proofs the client writes into the backup folder (TUpdateJournalNames) and
// /proc; it deletes nothing and starts or stops nothing: the engine rolls back when it fails.
#include <chrono>
#include <functional>
#include <string>

namespace hv {

struct TClientTrialOptions {
    // From the start of the trial to the registration.
    std::chrono::milliseconds RegisterBound{60000};
    // How long the registered client must keep working before the update is kept.
    std::chrono::milliseconds Settle{60000};
    // The longest time without an answered keep-alive during the settle period (the client sends
    // one a second; a call may take a while).
    std::chrono::milliseconds KeepAliveGap{30000};
    // How recent the last answered keep-alive must be when the update is kept (at most the gap).
    std::chrono::milliseconds KeepAliveRecent{5000};
    std::chrono::milliseconds Poll{100};
};

// Waits for the proofs in backupDir (with a trailing "/"). Empty when the client proved itself;
// otherwise which proof is missing, in one line for AUTOUPDATE.LOG. log receives the milestones.
std::string TryNewClient(const std::string& backupDir, const std::string& serviceName,
                         const TClientTrialOptions& options,
                         const std::function<void(const std::string&, const std::string&)>& log);

// Whether the process runs (a process that ended and is not yet reaped does not).
bool TrialProcessAlive(pid_t pid);

} // namespace hv
