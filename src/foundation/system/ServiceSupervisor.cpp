#include "foundation/system/ServiceSupervisor.h"

#include "foundation/system/ForkSafe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace hv {

namespace {

// A pause longer than a day is a typing error, not a policy.
constexpr long long MAX_CONFIGURED_DELAY_MS = 24LL * 3600 * 1000;

bool PositiveMsFromEnvironment(const char* name, std::chrono::milliseconds& value) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || ms <= 0 || ms > MAX_CONFIGURED_DELAY_MS)
        return false;
    value = std::chrono::milliseconds(ms);
    return true;
}

} // namespace

std::chrono::milliseconds TRestartPolicy::DelayAfter(unsigned failures) const {
    if (failures <= 1 || Steps == 0 || Delay.count() <= 0 || Delay >= MaxDelay)
        return Delay;
    if (failures > Steps)
        return MaxDelay;
    const long double ratio = static_cast<long double>(MaxDelay.count()) / Delay.count();
    const long double ms = Delay.count() * std::pow(ratio, static_cast<long double>(failures - 1) / Steps);
    return std::chrono::milliseconds(std::llround(ms));
}

TRestartPolicy TRestartPolicy::FromEnvironment() {
    TRestartPolicy policy;
    PositiveMsFromEnvironment(RESTART_DELAY_ENV, policy.Delay);
    PositiveMsFromEnvironment(RESTART_MAX_DELAY_ENV, policy.MaxDelay);
    policy.MaxDelay = std::max(policy.MaxDelay, policy.Delay);
    return policy;
}

bool EndedByFailure(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus) != 0;
    if (WIFSIGNALED(waitStatus)) {
        const int sig = WTERMSIG(waitStatus);
        return sig != SIGHUP && sig != SIGINT && sig != SIGTERM && sig != SIGPIPE;
    }
    return true;
}

void TSupervisorPlan::SetPolicy(const TRestartPolicy& policy) {
    const size_t steps = std::min<size_t>(policy.Steps, MAX_RESTART_STEPS);
    DelayCount = steps + 1;
    for (size_t i = 0; i < DelayCount; ++i)
        DelaysMs[i] = policy.DelayAfter(static_cast<unsigned>(i + 1)).count();
    // More steps than the table holds: the series still ends at the longest pause.
    DelaysMs[DelayCount - 1] = policy.DelayAfter(std::numeric_limits<unsigned>::max()).count();
    RecoveredAfterMs = policy.Recovered.count() > 0 ? policy.Recovered.count()
                                                    : std::max(policy.MaxDelay, policy.Delay).count();
}

namespace {

using forksafe::ReadAll;
using forksafe::WriteAll;

long long NowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One line of the supervisor's log (the service's log file), built without allocating.
class TLogLine {
public:
    TLogLine() {
        // The date of the line in UTC, from the days since 1970 (the civil calendar's arithmetic).
        const long long secs = NowMs(CLOCK_REALTIME) / 1000;
        long long days = secs / 86400, rest = secs % 86400;
        days += 719468;
        const long long era = days / 146097;
        const long long doe = days - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long day = doy - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        Number(year, 4).Text("-").Number(month, 2).Text("-").Number(day, 2).Text(" ");
        Number(rest / 3600, 2).Text(":").Number(rest / 60 % 60, 2).Text(":").Number(rest % 60, 2);
        Text(" Service supervisor: ");
    }
    TLogLine& Text(const char* text) {
        for (; *text && FSize < sizeof FBuffer - 1; ++text)
            FBuffer[FSize++] = *text;
        return *this;
    }
    TLogLine& Number(long long value, int width = 1) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 20);
        while (n < width && n < 20)
            digits[n++] = '0';
        if (negative)
            Text("-");
        while (n > 0 && FSize < sizeof FBuffer - 1)
            FBuffer[FSize++] = digits[--n];
        return *this;
    }
    void Write() {
        FBuffer[FSize++] = '\n';
        WriteAll(STDERR_FILENO, FBuffer, FSize);
    }

private:
    char FBuffer[512];
    size_t FSize = 0;
};

TLogLine& Ending(TLogLine& line, const TSupervisorPlan& plan, pid_t pid, int status) {
    line.Text(plan.ServiceName).Text(" (pid ").Number(pid).Text(")");
    if (WIFSIGNALED(status))
        return line.Text(" ended by signal ").Number(WTERMSIG(status));
    return line.Text(" ended with exit code ").Number(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// The pid file names the program's running process; replaced whole, so a reader never sees half.
void WritePidFile(const TSupervisorPlan& plan, pid_t pid) {
    const int fd = open(plan.PidTempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char text[24];
    int n = 0;
    char digits[20];
    int d = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); d == 0 || v > 0; v /= 10)
        digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = '\n';
    WriteAll(fd, text, static_cast<size_t>(n));
    fsync(fd);
    close(fd);
    rename(plan.PidTempPath, plan.PidPath);
}

// Starts the program as a child of the supervisor (same session and process group, so a stop of
// the group reaches it). Its process id, or -1 with errno's value in execError.
pid_t StartProgram(const TSupervisorPlan& plan, int& execError) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        execError = errno;
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        execError = errno;
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (child == 0) {
        close(report[0]);
        forksafe::ExecWithDefaultSignals(plan.Argv, plan.Envp);
        const int e = errno;
        WriteAll(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    int e = 0;
    const bool failed = ReadAll(report[0], &e, sizeof e); // end of file: exec closed the pipe
    close(report[0]);
    if (!failed)
        return child;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    execError = e;
    return -1;
}

bool IsStopSignal(int sig) {
    return sig == SIGTERM || sig == SIGINT;
}

void NoAction(int) {}

} // namespace

[[noreturn]] void RunServiceSupervisor(const TSupervisorPlan& plan) {
    prctl(PR_SET_NAME, "hv-supervisor", 0, 0, 0);
    // Stop requests and ends of the program are taken synchronously with sigtimedwait; the handler
    // of SIGCHLD is never run, it only keeps the signal from being discarded.
    struct sigaction act {};
    act.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &act, nullptr);
    act.sa_handler = NoAction;
    sigaction(SIGCHLD, &act, nullptr);
    act.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &act, nullptr);
    sigaction(SIGPIPE, &act, nullptr);
    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGCHLD);
    sigaddset(&awaited, SIGTERM);
    sigaddset(&awaited, SIGINT);
    sigprocmask(SIG_SETMASK, &awaited, nullptr);

    bool first = true;
    size_t failures = 0; // in a row
    // Held while waiting to start the program again: status queries answer "start pending".
    int restartLock = -1;
    for (;;) {
        int execError = 0;
        const pid_t program = StartProgram(plan, execError);
        if (first) {
            first = false;
            if (program < 0) {
                // A program that cannot be run is a failed start, not a service to retry: the
                // lock goes before the report, so the service never reads as running after it.
                flock(SERVICE_LOCK_FD, LOCK_UN);
                close(SERVICE_LOCK_FD);
                const pid_t none = -1;
                WriteAll(SERVICE_STATUS_FD, &none, sizeof none);
                WriteAll(SERVICE_STATUS_FD, &execError, sizeof execError);
                _exit(127);
            }
            WritePidFile(plan, program);
            WriteAll(SERVICE_STATUS_FD, &program, sizeof program);
            close(SERVICE_STATUS_FD);
        } else if (program > 0) {
            WritePidFile(plan, program);
            close(restartLock);
            restartLock = -1;
            TLogLine().Text(plan.ServiceName).Text(" started again (pid ").Number(program).Text(")").Write();
        }

        long long delay = 0;
        if (program > 0) {
            const long long started = NowMs(CLOCK_MONOTONIC);
            bool stopRequested = false;
            int status = 0;
            for (bool ended = false; !ended;) {
                siginfo_t info{};
                const int sig = sigwaitinfo(&awaited, &info);
                if (IsStopSignal(sig)) {
                    // The stop may have been sent to the supervisor alone; the program gets it too
                    // (a second one costs it nothing) and is awaited.
                    stopRequested = true;
                    kill(program, sig);
                }
                int st = 0;
                pid_t done;
                while ((done = waitpid(-1, &st, WNOHANG)) > 0)
                    if (done == program) {
                        status = st;
                        ended = true;
                    }
            }
            unlink(plan.PidPath); // names nothing now
            if (stopRequested)
                _exit(0);
            if (!EndedByFailure(status) && !plan.RestartOnCleanExit) {
                TLogLine line;
                Ending(line, plan, program, status).Text("; not started again").Write();
                _exit(0);
            }
            if (NowMs(CLOCK_MONOTONIC) - started >= plan.RecoveredAfterMs)
                failures = 0;
            delay = plan.DelaysMs[std::min(++failures, plan.DelayCount) - 1];
            TLogLine line;
            Ending(line, plan, program, status)
                .Text("; starting it again in ")
                .Number(delay)
                .Text(" ms")
                .Write();
        } else {
            delay = plan.DelaysMs[std::min(++failures, plan.DelayCount) - 1];
            TLogLine()
                .Text(plan.ServiceName)
                .Text(" cannot be run (errno ")
                .Number(execError)
                .Text("); trying again in ")
                .Number(delay)
                .Text(" ms")
                .Write();
        }

        // The pause: a stop request ends it and the supervision. Probes take the lock only for an
        // instant, so waiting for it is short.
        if (restartLock < 0) {
            restartLock = open(plan.RestartLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (restartLock >= 0)
                flock(restartLock, LOCK_EX);
        }
        const long long deadline = NowMs(CLOCK_MONOTONIC) + delay;
        for (long long left = delay; left > 0; left = deadline - NowMs(CLOCK_MONOTONIC)) {
            const timespec step{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
            siginfo_t info{};
            const int sig = sigtimedwait(&awaited, &info, &step);
            if (IsStopSignal(sig))
                _exit(0);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
    }
}

} // namespace hv
