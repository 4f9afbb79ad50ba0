#include "foundation/system/ServiceManagerLocal.h"

#include "foundation/io/GuardedOpen.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ForkSafe.h"
#include "foundation/system/ServiceSupervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hv {

namespace {

constexpr size_t MAX_REGISTRATION_SIZE = 64 * 1024;
constexpr const char* REGISTRATION_EXT = ".service";

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    void Reset(int fd = -1) {
        if (FFd >= 0)
            close(FFd);
        FFd = fd;
    }

private:
    int FFd = -1;
};

std::string ErrnoText(int e) {
    return std::string(strerror(e)) + " (" + std::to_string(e) + ")";
}

// flock has no time-out of its own: try without blocking until the bound has passed.
bool LockWithin(int fd, int op, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The registry-wide lock: exclusive for starts and removals, shared for status probes, so a
// probe never mistakes a start in progress for a running service or the other way round.
class TRegistryLock {
public:
    TRegistryLock(const std::string& stateDir, int op, std::chrono::milliseconds bound) {
        FFd.Reset(open((stateDir + "/.registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        FLocked = FFd.Valid() && LockWithin(FFd.Get(), op, bound);
    }
    bool Locked() const { return FLocked; }

private:
    TFd FFd; // closing the descriptor releases the lock
    bool FLocked = false;
};

bool ReadSmallFile(const std::string& path, size_t limit, std::string& text) {
    TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    text.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (text.size() + static_cast<size_t>(n) > limit)
            return false;
        text.append(buf, static_cast<size_t>(n));
    }
}

std::string RegistrationText(const TServiceConfig& c) {
    std::string t;
    t += "Name=" + c.Name + "\n";
    t += "DisplayName=" + c.DisplayName + "\n";
    t += "Description=" + c.Description + "\n";
    t += std::string("StartType=") + (c.StartType == TServiceStartType::Automatic ? "automatic" : "manual") +
         "\n";
    t += "StopTimeoutMs=" + std::to_string(c.StopTimeout.count()) + "\n";
    t += std::string("NotifiesReady=") + (c.NotifiesReady ? "1" : "0") + "\n";
    t += std::string("RestartOnFailure=") + (c.RestartOnFailure ? "1" : "0") + "\n";
    t += std::string("RestartOnCleanExit=") + (c.RestartOnCleanExit ? "1" : "0") + "\n";
    for (const auto& n : c.StartAfter)
        t += "After=" + n + "\n";
    for (const auto& n : c.StartBefore)
        t += "Before=" + n + "\n";
    for (const auto& a : c.CommandLine)
        t += "Arg=" + a + "\n";
    return t;
}

bool ParseRegistration(const std::string& text, TServiceConfig& c) {
    c = TServiceConfig{};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Name")
            c.Name = value;
        else if (key == "DisplayName")
            c.DisplayName = value;
        else if (key == "Description")
            c.Description = value;
        else if (key == "StartType")
            c.StartType = value == "manual" ? TServiceStartType::Manual : TServiceStartType::Automatic;
        else if (key == "StopTimeoutMs") {
            try {
                long long ms = std::stoll(value);
                if (ms > 0)
                    c.StopTimeout = std::chrono::milliseconds(ms);
            } catch (const std::exception&) {
            }
        } else if (key == "NotifiesReady")
            c.NotifiesReady = value == "1";
        else if (key == "RestartOnFailure")
            c.RestartOnFailure = value == "1";
        else if (key == "RestartOnCleanExit")
            c.RestartOnCleanExit = value == "1";
        else if (key == "After" && IsValidServiceName(value))
            c.StartAfter.push_back(value);
        else if (key == "Before" && IsValidServiceName(value))
            c.StartBefore.push_back(value);
        else if (key == "Arg")
            c.CommandLine.push_back(value);
    }
    return IsValidServiceName(c.Name) && !c.CommandLine.empty();
}

bool ReadPid(const std::string& path, pid_t& pid) {
    std::string text;
    if (!ReadSmallFile(path, 32, text))
        return false;
    try {
        long long v = std::stoll(text);
        if (v <= 1 || v > 0x3fffffff)
            return false;
        pid = static_cast<pid_t>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the process holds the flock of that file: one of its descriptors is the file and the
// kernel lists the lock on it (fdinfo shows only the locks of that very open file).
bool HoldsLock(pid_t pid, dev_t dev, ino_t ino) {
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    if (!dir)
        return false;
    bool holds = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st {};
        if (stat((fdDir + "/" + e->d_name).c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino)
            continue;
        std::string info;
        if (ReadSmallFile("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name, 64 * 1024, info) &&
            info.find("FLOCK") != std::string::npos) {
            holds = true;
            break;
        }
    }
    closedir(dir);
    return holds;
}

// Every process that holds the service's lock (the service and children that inherited it).
std::vector<pid_t> LockHolders(const std::string& lockPath) {
    std::vector<pid_t> holders;
    struct stat lockStat {};
    if (stat(lockPath.c_str(), &lockStat) != 0)
        return holders;
    DIR* proc = opendir("/proc");
    if (!proc)
        return holders;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 1 || *end != '\0' || pid == getpid())
            continue;
        if (HoldsLock(static_cast<pid_t>(pid), lockStat.st_dev, lockStat.st_ino))
            holders.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return holders;
}

// Signals only processes that hold the service's lock, never a process id from the pid file as
// such (the service may be gone and its number reused by an unrelated process): the process group
// of the pid file's process when both it and the group's leader hold the lock (the service leads
// its group, or its supervisor does), else each holder on its own. False: no holder.
bool SignalService(const std::string& lockPath, pid_t pid, int sig) {
    const std::vector<pid_t> holders = LockHolders(lockPath);
    if (holders.empty())
        return false;
    auto holds = [&](pid_t p) {
        return p > 1 && std::find(holders.begin(), holders.end(), p) != holders.end();
    };
    if (holds(pid)) {
        const pid_t group = getpgid(pid);
        if (holds(group) && kill(-group, sig) == 0)
            return true;
    }
    for (pid_t holder : holders)
        kill(holder, sig);
    return true;
}

using forksafe::ReadAll;
using forksafe::WriteAll;

// Whether a process holds the flock of that file (a missing file is held by nobody).
bool HeldElsewhere(const std::string& path) {
    TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if (flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) {
        flock(fd.Get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The process forked for the service (after fork: only async-signal-safe calls): its own session,
// the root folder, the file-creation mask and the descriptors the service runs with.
void PrepareServiceProcess(int nullFd, int logFd, int lockFd, int statusFd) {
    setsid();
    // Everything is moved above the low numbers first: a starter without standard streams may have
    // any of these on 0 to 4. The lock then goes to 3 and stays open across exec (the service holds
    // it while it lives); the status pipe goes to 4 and closes on exec, which tells the starter that
    // exec succeeded.
    int nullHigh = fcntl(nullFd, F_DUPFD_CLOEXEC, 100);
    int logHigh = fcntl(logFd, F_DUPFD_CLOEXEC, 100);
    int lockHigh = fcntl(lockFd, F_DUPFD_CLOEXEC, 100);
    int statusHigh = fcntl(statusFd, F_DUPFD_CLOEXEC, 100);
    dup2(nullHigh, 0);
    dup2(logHigh, 1);
    dup2(logHigh, 2);
    dup2(lockHigh, SERVICE_LOCK_FD);
    dup2(statusHigh, SERVICE_STATUS_FD);
    fcntl(SERVICE_STATUS_FD, F_SETFD, FD_CLOEXEC);
    forksafe::CloseFrom(SERVICE_STATUS_FD + 1);
    if (chdir("/") != 0) {
        // The root folder always exists; nothing to do otherwise.
    }
    umask(ServiceUMask); // as the systemd unit's UMask; a supervisor's program inherits it
}

// The service started directly: becomes the program. Never returns.
[[noreturn]] void ExecService(char* const* argv, char* const* envp) {
    pid_t self = getpid();
    WriteAll(SERVICE_STATUS_FD, &self, sizeof self);
    forksafe::ExecWithDefaultSignals(argv, envp);
    int e = errno;
    // The lock goes before the report: once the starter hears of the failure, nothing may show
    // the service running.
    flock(SERVICE_LOCK_FD, LOCK_UN);
    close(SERVICE_LOCK_FD);
    WriteAll(SERVICE_STATUS_FD, &e, sizeof e);
    _exit(127);
}

} // namespace

struct TLocalServiceManager::TProbe {
    bool Registered = false;
    bool Running = false; // the lock is held: running, or waiting to be started again
    bool Pending = false; // its supervisor waits to start the program again
    pid_t Pid = 0;
    TServiceConfig Config;
};

TLocalServiceManager::TLocalServiceManager(TLocalServiceOptions options) : FOptions(std::move(options)) {
    if (FOptions.StateDir.empty())
        FOptions.StateDir = DefaultServiceStateDir();
}

std::string TLocalServiceManager::RegistrationPath(const std::string& serviceName) const {
    return FOptions.StateDir + "/" + ServiceNameKey(serviceName) + REGISTRATION_EXT;
}
std::string TLocalServiceManager::PidPath(const std::string& serviceName) const {
    return FOptions.StateDir + "/" + ServiceNameKey(serviceName) + ".pid";
}
std::string TLocalServiceManager::LockPath(const std::string& serviceName) const {
    return FOptions.StateDir + "/" + ServiceNameKey(serviceName) + ".lock";
}
std::string TLocalServiceManager::LogPath(const std::string& serviceName) const {
    return FOptions.StateDir + "/" + ServiceNameKey(serviceName) + ".log";
}
std::string TLocalServiceManager::RestartLockPath(const std::string& serviceName) const {
    return FOptions.StateDir + "/" + ServiceNameKey(serviceName) + ".restart.lock";
}

void TLocalServiceManager::EnsureStateDir() const {
    std::error_code ec;
    std::filesystem::create_directories(FOptions.StateDir, ec);
    if (ec || !std::filesystem::is_directory(FOptions.StateDir))
        throw EServiceManagerError("Cannot create the service state folder: " + FOptions.StateDir);
}

bool TLocalServiceManager::ReadRegistration(const std::string& serviceName, TServiceConfig& config) const {
    if (!IsValidServiceName(serviceName))
        return false;
    std::string text;
    if (!ReadSmallFile(RegistrationPath(serviceName), MAX_REGISTRATION_SIZE, text))
        return false;
    return ParseRegistration(text, config) && ServiceNameKey(config.Name) == ServiceNameKey(serviceName);
}

bool TLocalServiceManager::Probe(const std::string& serviceName, TProbe& probe) {
    probe = TProbe{};
    if (!IsValidServiceName(serviceName))
        return false;
    struct stat st {};
    if (stat(FOptions.StateDir.c_str(), &st) != 0)
        return true; // no state folder: nothing is registered
    TRegistryLock registry(FOptions.StateDir, LOCK_SH, FOptions.RegistryLockWait);
    if (!registry.Locked())
        return false;
    probe.Registered = ReadRegistration(serviceName, probe.Config);
    if (!probe.Registered)
        return true;
    probe.Running = HeldElsewhere(LockPath(serviceName));
    if (probe.Running && !ReadPid(PidPath(serviceName), probe.Pid))
        probe.Pid = 0;
    // The supervisor holds the restart lock while it waits to start the program again.
    probe.Pending =
        probe.Running && probe.Config.RestartOnFailure && HeldElsewhere(RestartLockPath(serviceName));
    return true;
}

namespace {
// A supervised service waiting to start its program again is start pending (systemd's
// "activating (auto-restart)"), and accepts a stop, which ends the wait.
void FillStatus(bool running, TServiceStatus& status, bool pending = false) {
    status = TServiceStatus{};
    status.CurrentState = !running ? ssStopped : pending ? ssStartPending : ssRunning;
    status.ControlsAccepted = running ? SERVICE_ACCEPTS_STOP : 0;
}
} // namespace

std::vector<std::string> TLocalServiceManager::BootOrder() {
    std::map<std::string, TServiceConfig> byKey; // sorted by key: the order among equals
    for (const auto& s : ListServices()) {
        TServiceConfig c;
        if (ReadRegistration(s.ServiceName, c) && c.StartType == TServiceStartType::Automatic)
            byKey[ServiceNameKey(c.Name)] = c;
    }
    // before[a] holds the services that must start before a.
    std::map<std::string, std::set<std::string>> before;
    for (const auto& [key, c] : byKey) {
        before[key];
        for (const auto& n : c.StartAfter)
            if (byKey.count(ServiceNameKey(n)))
                before[key].insert(ServiceNameKey(n));
        for (const auto& n : c.StartBefore)
            if (byKey.count(ServiceNameKey(n)))
                before[ServiceNameKey(n)].insert(key);
    }
    std::vector<std::string> order;
    std::set<std::string> done;
    while (order.size() < byKey.size()) {
        std::string next;
        for (const auto& [key, deps] : before) {
            if (done.count(key))
                continue;
            bool ready = true;
            for (const auto& d : deps)
                ready = ready && done.count(d);
            if (ready) {
                next = key;
                break;
            }
        }
        if (next.empty()) // a cycle: the first by name that is left
            for (const auto& [key, deps] : before)
                if (!done.count(key)) {
                    next = key;
                    break;
                }
        done.insert(next);
        order.push_back(byKey[next].Name);
    }
    return order;
}

std::vector<TTarvikService> TLocalServiceManager::ListServices() {
    std::vector<TTarvikService> services;
    DIR* dir = opendir(FOptions.StateDir.c_str());
    if (!dir) {
        if (errno == ENOENT)
            return services;
        throw EServiceManagerError("Cannot read the service state folder " + FOptions.StateDir + ": " +
                                   ErrnoText(errno));
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string file = e->d_name;
        const std::string ext = REGISTRATION_EXT;
        if (file.size() > ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
            names.push_back(file.substr(0, file.size() - ext.size()));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& key : names) {
        TProbe probe;
        if (!Probe(key, probe))
            throw EServiceManagerError("Cannot read the state of service: " + key);
        if (!probe.Registered)
            continue; // removed meanwhile, or not a registration of ours
        TTarvikService s;
        s.ServiceName = probe.Config.Name;
        s.DisplayName = probe.Config.DisplayName;
        FillStatus(probe.Running, s.ServiceStatus, probe.Pending);
        services.push_back(std::move(s));
    }
    return services;
}

bool TLocalServiceManager::QueryStatus(const std::string& serviceName, TServiceStatus& status) {
    TProbe probe;
    if (!Probe(serviceName, probe) || !probe.Registered)
        return false;
    FillStatus(probe.Running, status, probe.Pending);
    return true;
}

bool TLocalServiceManager::StartService(const std::string& serviceName, TServiceStatus& status) {
    if (!IsValidServiceName(serviceName))
        return false;
    try {
        EnsureStateDir();
    } catch (const EServiceManagerError& e) {
        CodeSite().SendError(e.Message());
        return false;
    }
    TRegistryLock registry(FOptions.StateDir, LOCK_EX, FOptions.RegistryLockWait);
    if (!registry.Locked()) {
        CodeSite().SendError("Service registry is busy: " + FOptions.StateDir);
        return false;
    }
    TServiceConfig config;
    if (!ReadRegistration(serviceName, config))
        return false;

    TFd lock(open(LockPath(serviceName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.Valid()) {
        CodeSite().SendError("Cannot open service lock " + LockPath(serviceName) + ": " + ErrnoText(errno));
        return false;
    }
    // Taken before the service exists, and handed down to it: there is no moment in which a
    // started service looks stopped.
    if (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            FillStatus(true, status);
        return false; // already running
    }
    const TGuardedOpen logOpened =
        OpenForWriteGuarded(LogPath(serviceName), O_WRONLY | O_CREAT | O_APPEND, 0640);
    if (logOpened.Refusal)
        CodeSite().SendWarning(GuardedOpenRefusalText(LogPath(serviceName), logOpened.Refusal));
    TFd log(logOpened.Fd);
    TFd devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
    int fds[2];
    if (!log.Valid() || !devNull.Valid() || pipe2(fds, O_CLOEXEC) != 0) {
        CodeSite().SendError("Cannot prepare the start of service " + config.Name + ": " + ErrnoText(errno));
        return false;
    }
    TFd statusRead(fds[0]), statusWrite(fds[1]);

    // Everything the child needs is built before fork: after it, only async-signal-safe calls.
    std::vector<char*> argv;
    for (auto& a : config.CommandLine)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string nameEnv = std::string(SERVICE_NAME_ENV) + "=" + config.Name;
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (v.starts_with("NOTIFY_SOCKET=") || v.starts_with(std::string(SERVICE_NAME_ENV) + "="))
            continue;
        envp.push_back(*e);
    }
    envp.push_back(nameEnv.data());
    envp.push_back(nullptr);
    // A service restarted on failure runs under a supervisor, which writes the pid file itself
    // (it names the program's current process).
    const bool supervised = config.RestartOnFailure;
    const std::string pidPath = PidPath(serviceName);
    const std::string pidTempPath = pidPath + ".tmp-supervisor";
    const std::string restartLockPath = RestartLockPath(serviceName);
    TSupervisorPlan plan;
    plan.Argv = argv.data();
    plan.Envp = envp.data();
    plan.ServiceName = config.Name.c_str();
    plan.PidPath = pidPath.c_str();
    plan.PidTempPath = pidTempPath.c_str();
    plan.RestartLockPath = restartLockPath.c_str();
    plan.SetPolicy(FOptions.Restart);
    plan.RestartOnCleanExit = config.RestartOnCleanExit;

    // Started twice removed, so that init, not this process, reaps the service.
    pid_t middle = fork();
    if (middle < 0) {
        CodeSite().SendError("Cannot start service " + config.Name + ": " + ErrnoText(errno));
        return false;
    }
    if (middle == 0) {
        pid_t service = fork();
        if (service < 0) {
            pid_t none = -1;
            int e = errno;
            WriteAll(statusWrite.Get(), &none, sizeof none);
            WriteAll(statusWrite.Get(), &e, sizeof e);
            _exit(1);
        }
        if (service > 0)
            _exit(0);
        PrepareServiceProcess(devNull.Get(), log.Get(), lock.Get(), statusWrite.Get());
        if (supervised)
            RunServiceSupervisor(plan);
        ExecService(argv.data(), envp.data());
    }
    statusWrite.Reset();
    int middleStatus = 0;
    while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }

    pid_t servicePid = -1;
    int execError = 0;
    if (!ReadAll(statusRead.Get(), &servicePid, sizeof servicePid)) {
        CodeSite().SendError("Cannot start service " + config.Name + ": the starter ended early");
        return false;
    }
    if (servicePid <= 0 || ReadAll(statusRead.Get(), &execError, sizeof execError)) {
        if (servicePid <= 0)
            ReadAll(statusRead.Get(), &execError, sizeof execError);
        CodeSite().SendError("Cannot start service " + config.Name + " (" + config.CommandLine[0] +
                             "): " + ErrnoText(execError));
        unlink(pidPath.c_str()); // a pid file from an earlier run names nothing now
        return false;
    }
    lock.Reset(); // the service holds the lock from here on
    try {
        if (!supervised)
            WriteServiceFileAtomic(pidPath, std::to_string(servicePid) + "\n", 0644);
    } catch (const EServiceManagerError& e) {
        // Still running and stoppable later only by its lock; say so.
        CodeSite().SendError(e.Message());
    }
    FillStatus(true, status);
    return true;
}

TStopRequestResult TLocalServiceManager::StopService(const std::string& serviceName, TServiceStatus& status) {
    TProbe probe;
    if (!Probe(serviceName, probe) || !probe.Registered)
        return TStopRequestResult::Failed;
    if (!probe.Running) {
        FillStatus(false, status);
        return TStopRequestResult::FailedWithStatus;
    }
    const pid_t pid = probe.Pid;
    auto waitStopped = [&](std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            TProbe p;
            if (Probe(serviceName, p) && !p.Running)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(FOptions.PollPause);
        }
    };
    const std::string lockPath = LockPath(serviceName);
    if (!SignalService(lockPath, pid, SIGTERM) && !waitStopped(FOptions.PollPause)) {
        CodeSite().SendError("Service runs but no process holding its lock was found: " + probe.Config.Name);
        return TStopRequestResult::Failed;
    }
    bool stopped = waitStopped(probe.Config.StopTimeout);
    if (!stopped) {
        CodeSite().SendWarning("Service did not stop in time, killing it: " + probe.Config.Name);
        SignalService(lockPath, pid, SIGKILL);
        stopped = waitStopped(FOptions.KillWait);
    }
    if (stopped)
        unlink(PidPath(serviceName).c_str());
    FillStatus(false, status);
    if (!stopped)
        status.CurrentState = ssStopPending;
    return TStopRequestResult::Accepted;
}

void TLocalServiceManager::Install(const TServiceConfig& config) {
    ValidateServiceConfig(config);
    EnsureStateDir();
    TRegistryLock registry(FOptions.StateDir, LOCK_EX, FOptions.RegistryLockWait);
    if (!registry.Locked())
        throw EServiceManagerError("Service registry is busy: " + FOptions.StateDir);
    struct stat st {};
    if (stat(RegistrationPath(config.Name).c_str(), &st) == 0)
        throw EServiceManagerError("Service already installed: " + config.Name);
    WriteServiceFileAtomic(RegistrationPath(config.Name), RegistrationText(config), 0644);
}

void TLocalServiceManager::Uninstall(const std::string& serviceName) {
    TProbe probe;
    if (!Probe(serviceName, probe))
        throw EServiceManagerError("Cannot read the state of service: " + serviceName);
    if (!probe.Registered)
        throw EServiceManagerError("Service not installed: " + serviceName);
    if (probe.Running) {
        TServiceStatus status;
        StopService(serviceName, status);
    }
    TRegistryLock registry(FOptions.StateDir, LOCK_EX, FOptions.RegistryLockWait);
    if (!registry.Locked())
        throw EServiceManagerError("Service registry is busy: " + FOptions.StateDir);
    TFd lock(open(LockPath(serviceName).c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.Valid() && flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        throw EServiceManagerError("Service could not be stopped: " + serviceName);
    if (unlink(RegistrationPath(serviceName).c_str()) != 0 && errno != ENOENT)
        throw EServiceManagerError("Cannot remove service " + serviceName + ": " + ErrnoText(errno));
    // Nobody can start it any more (the registration is gone), so its lock file may go too.
    unlink(PidPath(serviceName).c_str());
    unlink(LockPath(serviceName).c_str());
    unlink(RestartLockPath(serviceName).c_str());
}

} // namespace hv
