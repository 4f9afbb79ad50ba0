/*
 * Decides whether a newly started client proves itself, reading only the proof files in the backup
 * folder and /proc. TryNewClient polls in two phases: first until the registered proof names a
 * live process or the register bound runs out, then it watches that one process's keep-alive proof
 * until the settle period ends with a recent answer, or the process ends or the gap runs out.
 * ReadProof turns a proof file into a pid and a count, and TrialProcessAlive judges each pid. The
 * result is empty on success, else a one-line reason.
 */
#include "updater/AppUpdateTrial.h"

#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/UpdateTransaction.h"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace hv {

namespace {

// The process id and the count a proof file names; pid 0 when there is none.
struct TProof {
    pid_t Pid = 0;
    uint64_t Sequence = 0;
};

// Links, non-regular files, files over 64 bytes and read errors all give pid 0. The text is "pid
// count": "1234 57" gives Pid 1234 and Sequence 57, while "1234" alone leaves Sequence 0.
TProof ReadProof(const std::string& path) {
    TProof p;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64)
        return p;
    try {
        const std::string text = TarvikLib::LoadFromFileToString(path);
        char* rest = nullptr;
        const long pid = std::strtol(text.c_str(), &rest, 10);
        // Text that does not start with a number parses as 0 and is refused here.
        if (pid <= 0)
            return p;
        p.Pid = pid_t(pid);
        if (rest && *rest == ' ')
            p.Sequence = std::strtoull(rest + 1, nullptr, 10);
    } catch (const std::exception&) {
    }
    return p;
}

// Tenths are truncated: 1500 ms gives "1.5 s", 1050 ms gives "1.0 s", 60000 ms gives "60 s".
std::string Seconds(std::chrono::milliseconds ms) {
    return std::to_string(ms.count() / 1000) +
           (ms.count() % 1000 ? "." + std::to_string(ms.count() % 1000 / 100) : "") + " s";
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

} // namespace

// kill with signal 0 only tests that the pid exists. The state letter follows the last ")" because
// the command name may itself hold parentheses. A zombie ("Z") counts as ended, and a stat line
// that cannot be parsed counts as running.
bool TrialProcessAlive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    std::string stat;
    try {
        stat = TarvikLib::LoadFromFileToString("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
        return false;
    }
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

std::string TryNewClient(const std::string& backupDir, const std::string& serviceName,
                         const TClientTrialOptions& options,
                         const std::function<void(const std::string&, const std::string&)>& log) {
    const std::string started = backupDir + TUpdateJournalNames::StartedProof;
    const std::string registered = backupDir + TUpdateJournalNames::RegisteredProof;
    const std::string keepAlive = backupDir + TUpdateJournalNames::KeepAliveProof;
    const auto begin = std::chrono::steady_clock::now();
    bool reachedMainLoop = false;
    pid_t client = 0;
    for (;;) {
        const TProof reg = ReadProof(registered);
        if (reg.Pid > 0 && TrialProcessAlive(reg.Pid)) {
            client = reg.Pid;
            break;
        }
        const TProof start = ReadProof(started);
        // Stays true once seen; it only chooses which failure message is returned.
        reachedMainLoop = reachedMainLoop || (start.Pid > 0 && TrialProcessAlive(start.Pid));
        if (Since(begin) >= options.RegisterBound)
            return reachedMainLoop
                       ? "The new client did not register: it reached its main loop but did not register "
                         "with the server within " +
                             Seconds(options.RegisterBound) + " (" + serviceName +
                             "; the server served the package, so it is reachable)"
                       : "The new client did not start: it did not reach its main loop within " +
                             Seconds(options.RegisterBound) + " (" + serviceName +
                             " ends or crashes at start; its service log tells how)";
        std::this_thread::sleep_for(options.Poll);
    }
    log("The new client registered", "process " + std::to_string(client));
    const auto registeredAt = std::chrono::steady_clock::now();
    // Each bound is capped by the next: with Settle 10000 and KeepAliveGap 30000, the gap becomes
    // 10000. Recent is then capped by that gap.
    const auto gap = std::min(options.KeepAliveGap, options.Settle);
    const auto recent = std::min(options.KeepAliveRecent, gap);
    uint64_t lastSequence = 0, answered = 0;
    // Starting at the registration, the first gap is measured from it.
    auto lastAnswer = registeredAt;
    for (;;) {
        if (!TrialProcessAlive(client))
            return "The new client did not keep working: process " + std::to_string(client) + " ended " +
                   Seconds(Since(registeredAt)) + " after it registered (" + serviceName +
                   ", settle period " + Seconds(options.Settle) + ")";
        const TProof alive = ReadProof(keepAlive);
        // Only a changed count from the registered pid counts as a new answer, so a proof left by
        // another process is ignored.
        if (alive.Pid == client && alive.Sequence != lastSequence) {
            lastSequence = alive.Sequence;
            lastAnswer = std::chrono::steady_clock::now();
            ++answered;
        }
        if (Since(lastAnswer) > gap)
            return "The new client did not keep working: the server answered no keep-alive of process " +
                   std::to_string(client) + " for " + Seconds(Since(lastAnswer)) + " after it registered (" +
                   serviceName + ")";
        // Past the settle period the gap check above still bounds the wait for a recent answer.
        if (Since(registeredAt) >= options.Settle) {
            if (answered == 0)
                return "The new client did not keep working: the server answered no keep-alive of process " +
                       std::to_string(client) + " in the settle period of " + Seconds(options.Settle) + " (" +
                       serviceName + ")";
            // Kept only while the server answers it now; otherwise wait until it is answered
            // again or the gap runs out.
            if (Since(lastAnswer) <= recent) {
                log("The new client kept working",
                    "process " + std::to_string(client) + ", " + std::to_string(answered) +
                        " keep-alives answered in " + Seconds(Since(registeredAt)) +
                        " after it registered, the last " + Seconds(Since(lastAnswer)) + " ago");
                return "";
            }
        }
        std::this_thread::sleep_for(options.Poll);
    }
}

} // namespace hv
