/*
 * Installs handlers for fatal signals and std::terminate that write one plain-text crash report
 * (headline, time, process ID, signal, fault address or exception text, backtrace) and then let
 * the process die. The report path sits in one of two fixed buffers and is published by switching
 * an atomic index, so a handler reads a whole path without locking or allocating. OpenReport opens
 * the file through guarded calls. WriteReport writes it there and, in window mode or when the file
 * is refused, to standard error. Die then ends the process by the original signal.
 */
#include "foundation/logging/CrashReporter.h"

#include "foundation/Exception.h"
#include "foundation/io/GuardedOpen.h"
#include "foundation/system/ForkSafe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

namespace {

// State read by the signal handlers: plain buffers, switched atomically, so that the handler
// never allocates or locks.
constexpr size_t kPathMax = 4096;
// SetReportPath fills the slot gPathIndex does not point at and only then switches the index, so a
// handler never reads a half-copied path; -1 means no path yet.
char gPaths[2][kPathMax];
std::atomic<int> gPathIndex{-1};
std::atomic<int> gExceptionBox{TTarvikMadExceptLib::ExceptionBoxNone};
std::atomic<bool> gReporting{false};
std::mutex gSetupMutex;
bool gInstalled = false;
char gAltStack[64 * 1024];

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe output helpers.
void PutStr(int fd, const char* s) {
    forksafe::WriteAll(fd, s, std::strlen(s));
}

// Digits fill the buffer from its end backwards, so no reversal is needed: 255 in base 16 leaves
// "ff" at buf+29. The do-while prints "0" for zero, and a 64-bit value needs at most 20 decimal
// digits of the 31 places.
void PutNum(int fd, unsigned long long v, int base = 10) {
    char buf[32];
    int i = sizeof buf - 1;
    buf[i] = 0;
    do {
        buf[--i] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v && i > 0);
    PutStr(fd, buf + i);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// The report's folder may be shared (a log folder): a link or another user's file under its name
// is refused and told on standard error, where the report then goes (the journal, for a service).
int OpenReport() {
    // The path is split in a local copy, so the shared slot is never modified.
    int idx = gPathIndex.load();
    if (idx < 0)
        return -1;
    char folder[kPathMax];
    std::memcpy(folder, gPaths[idx], kPathMax);
    char* slash = std::strrchr(folder, '/');
    const char* name = folder;
    int dirFd = AT_FDCWD;
    if (slash) {
        *slash = 0;
        name = slash + 1;
        const char* folderRefusal = nullptr;
        dirFd = OpenFolderForWriteGuarded(slash == folder ? "/" : folder, &folderRefusal);
        if (dirFd < 0) {
            // No refusal means an ordinary open failure: -1, no file and nothing said; -2 below
            // makes WriteReport put the report on standard error instead.
            if (!folderRefusal)
                return -1;
            PutStr(2, "Refused to write the crash report ");
            PutStr(2, gPaths[idx]);
            PutStr(2, ": it is ");
            PutStr(2, folderRefusal);
            PutStr(2, " (another user may have put it there); the report follows here\n");
            return -2;
        }
    }
    const TGuardedOpen opened = OpenForWriteGuardedAt(dirFd, name, O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Without a slash dirFd stays AT_FDCWD, which is negative, so only a folder actually opened is
    // closed.
    if (dirFd >= 0)
        close(dirFd);
    if (opened.Refusal) {
        PutStr(2, "Refused to write the crash report ");
        PutStr(2, gPaths[idx]);
        PutStr(2, ": it is ");
        PutStr(2, opened.Refusal);
        PutStr(2, " (another user may have put it there); the report follows here\n");
        return -2;
    }
    return opened.Fd;
}

// Writes the report to the file and, in window mode (or when the file was refused), to the
// terminal. Safe in a signal handler as long as `what` is a static or already built text.
void WriteReport(const char* headline, int sig, const void* address, const char* what) {
    const int report = OpenReport();
    // fds[0] is the report file when one opened; fds[1] is standard error when the file was
    // refused or the box mode is full; -1 entries are skipped.
    int fds[2] = {report >= 0 ? report : -1,
                  report == -2 || gExceptionBox.load() == TTarvikMadExceptLib::ExceptionBoxFull ? 2 : -1};
    void* frames[64];
    int count = backtrace(frames, 64);
    for (int fd : fds) {
        if (fd < 0)
            continue;
        PutStr(fd, "==== crash report ====\n");
        PutStr(fd, headline);
        PutStr(fd, "\nTime (Unix): ");
        PutNum(fd, static_cast<unsigned long long>(time(nullptr)));
        PutStr(fd, "\nProcess ID: ");
        PutNum(fd, static_cast<unsigned long long>(getpid()));
        if (sig) {
            PutStr(fd, "\nSignal: ");
            PutNum(fd, static_cast<unsigned long long>(sig));
            PutStr(fd, " (");
            PutStr(fd, SignalName(sig));
            PutStr(fd, ")");
        }
        if (address) {
            PutStr(fd, "\nAddress: 0x");
            PutNum(fd, reinterpret_cast<uintptr_t>(address), 16);
        }
        if (what) {
            PutStr(fd, "\nException: ");
            PutStr(fd, what);
        }
        PutStr(fd, "\nBacktrace:\n");
        // backtrace_symbols_fd writes straight to the descriptor without allocating, unlike
        // backtrace_symbols.
        backtrace_symbols_fd(frames, count, fd);
        PutStr(fd, "\n");
        if (fd != 2)
            close(fd);
    }
}

void Die(int sig) {
    // Restoring the default action and unblocking the signal, which stays blocked while its
    // handler runs, lets raise end the process with that signal's usual status; _exit is reached
    // only if raise returns, e.g. 139 for SIGSEGV (11).
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// SIGABRT gets no address, since si_addr holds a fault address only for memory, arithmetic and
// instruction faults.
void FatalSignalHandler(int sig, siginfo_t* info, void*) {
    // One report per crash: a second fault (or the abort after a terminate report) just dies.
    if (!gReporting.exchange(true))
        WriteReport("Fatal signal", sig, sig == SIGABRT ? nullptr : (info ? info->si_addr : nullptr),
                    nullptr);
    Die(sig);
}

void TerminateHandler() {
    if (!gReporting.exchange(true)) {
        // Static so it outlives the catch blocks; longer texts are cut to 1023 characters by
        // snprintf.
        static char what[1024];
        what[0] = 0;
        const char* text = nullptr;
        // With no current exception, such as a direct std::terminate call, text stays null and no
        // Exception line is written.
        if (auto ex = std::current_exception()) {
            try {
                std::rethrow_exception(ex);
            } catch (const Exception& e) {
                std::snprintf(what, sizeof what, "%s: %s", e.ClassName(), e.what());
            } catch (const std::exception& e) {
                std::snprintf(what, sizeof what, "%s", e.what());
            } catch (...) {
                std::snprintf(what, sizeof what, "an exception of unknown type");
            }
            text = what;
        }
        WriteReport("std::terminate called (uncaught exception or broken noexcept)", 0, nullptr, text);
    }
    // Die restores the default action before raising, so this SIGABRT never reaches
    // FatalSignalHandler.
    Die(SIGABRT);
}

void SetReportPath(const std::string& path) {
    // With index -1 or 1 slot 0 is written, with 0 slot 1.
    int next = gPathIndex.load() == 0 ? 1 : 0;
    std::strncpy(gPaths[next], path.c_str(), kPathMax - 1);
    gPaths[next][kPathMax - 1] = 0;
    gPathIndex.store(next);
}

std::string DefaultReportPath() {
    char buf[kPathMax];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    fs::path dir =
        n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).parent_path() : fs::current_path();
    return (dir / DefaultBugReportFileName).string();
}

} // namespace

TTarvikMadExceptLib::TTarvikMadExceptLib() {
    std::lock_guard lock(gSetupMutex);
    if (gPathIndex.load() < 0)
        SetReportPath(DefaultReportPath());
}

void TTarvikMadExceptLib::InstallHandlers() {
    std::lock_guard lock(gSetupMutex);
    if (gInstalled)
        return;
    gInstalled = true;
    // backtrace() loads its unwinder on first use; do that now, not inside a handler.
    void* warm[4];
    backtrace(warm, 4);
    // Room to report a stack overflow of the installing thread.
    stack_t ss{};
    ss.ss_sp = gAltStack;
    ss.ss_size = sizeof gAltStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = FatalSignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(TerminateHandler);
}

void TTarvikMadExceptLib::InitComboService(bool isService) {
    // Stored before InstallHandlers, so a later call still changes the mode even when the handlers
    // are already installed.
    gExceptionBox = isService ? ExceptionBoxNone : ExceptionBoxFull;
    InstallHandlers();
}

void TTarvikMadExceptLib::SetBugReportOutputDir(const std::string& outputDir) {
    std::lock_guard lock(gSetupMutex);
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    if (ec || !fs::is_directory(outputDir))
        throw Exception("Could not create the bug report folder " + outputDir + ": " + ec.message());
    std::string name = fs::path(gPaths[gPathIndex.load()]).filename().string();
    SetReportPath((fs::path(outputDir) / (name.empty() ? DefaultBugReportFileName : name)).string());
}

std::string TTarvikMadExceptLib::BugReportFile() const {
    std::lock_guard lock(gSetupMutex);
    return gPaths[gPathIndex.load()];
}

int TTarvikMadExceptLib::ExceptionBox() const {
    return gExceptionBox;
}

TTarvikMadExceptLib& MadExceptLibInstance() {
    static TTarvikMadExceptLib* instance = new TTarvikMadExceptLib();
    return *instance;
}

} // namespace hv
