/*
 * Runs programs with posix_spawnp after splitting a command line into arguments without a shell.
 * It waits for them through a pidfd polled in slices, so a time-out or a cancel callback can kill
 * them. It lists processes by reading each /proc/<pid>/exe link, and keeps single-instance markers
 * as files locked per open file description, in a per-user folder checked before use. Spawn,
 * WaitPidfd and Matches are shared by SpawnAndWait, RunExecutable and TerminateProcess. The marker
 * folder is a mutex-guarded override that falls back to a default chosen from the environment and
 * the user id.
 */
#include "foundation/system/ProcessesLib.h"

#include "foundation/logging/CodeSite.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv {

// Handle is -1 when the marker could not be made or after UnregisterAppRunning closed it, so the
// descriptor is closed at most once.
TTarvikProcessesLibSemaphore::~TTarvikProcessesLibSemaphore() {
    if (Handle >= 0)
        ::close(Handle);
}

namespace TarvikProcessesLib {

namespace {

const char* const ClassName = "TarvikProcessesLib";

// Called through syscall: this C library's header does not declare them for C++.
int PidfdOpen(pid_t pid) {
    // The pidfd keeps referring to this one process even if its id is later reused; -1 with errno
    // when it cannot be opened.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

std::string BaseName(const std::string& path) {
    // "/usr/bin/vim" gives "vim"; a name without a slash is returned whole, and "dir/" gives the
    // empty string.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Starts args (args[0] found on PATH when it has no "/"); answers 0 or the OS error code.
int Spawn(const std::vector<std::string>& args, const std::string& startDir, bool newSession, pid_t& pid) {
    // ENOENT is what posix_spawnp reports for a program it cannot find, so callers see the same
    // code either way.
    if (args.empty() || args[0].empty())
        return ENOENT;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Nothing of ours leaks into the child: no descriptor beyond the standard three, no blocked or
    // ignored signal of this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!startDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, startDir.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Neither the mask nor the default set takes effect unless its flag is set.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The child leads a new session, which detaches it from this process's controlling terminal.
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    // pid is filled only on success; the result is the error number itself, not -1 with errno.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// Waits for a pidfd to become readable (the process ended): 1 ended, 0 time-out, -1 failed.
int WaitPidfd(int pidfd, std::optional<std::chrono::milliseconds> timeout) {
    // Without a time-out the deadline goes unused and ms stays -1, so poll blocks until the
    // process ends.
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        int ms = -1;
        if (timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Recomputed each pass, so a retry after EINTR waits only for what is left; a past
            // deadline gives 0, a check without waiting, and the clamp keeps a long time-out
            // within poll's int.
            ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
        pollfd p{pidfd, POLLIN, 0};
        const int rc = ::poll(&p, 1, ms);
        if (rc > 0)
            return 1;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool Matches(const TProcessEntry& entry, const std::string& fileName, const std::string& canonical,
             bool fullPathCheck) {
    // canonical has links and dot segments resolved, so "/usr/bin/../bin/x" matches an exe link of
    // "/usr/bin/x"; when it is empty only the exact string counts.
    if (fullPathCheck)
        return entry.Name == fileName || (!canonical.empty() && entry.Name == canonical);
    // Without the full-path check, "/opt/a/tool" and "/usr/bin/tool" both match "tool".
    return BaseName(entry.Name) == BaseName(fileName);
}

std::string Canonical(const std::string& fileName) {
    char buffer[PATH_MAX];
    // realpath needs the file to exist; any failure gives the empty string.
    return ::realpath(fileName.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::mutex markerMutex;
// Built at first use, not when the process starts.
std::string& markerDirectory() {
    // Constructed on the first call, so no ordering with other static initializers matters;
    // markerMutex guards every access.
    static std::string dir;
    return dir;
}

std::string DefaultMarkerDirectory() {
    // Only an absolute XDG_RUNTIME_DIR is taken; an empty or relative value falls through.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/hvediclient";
    if (::geteuid() == 0)
        return "/run/hvediclient";
    // uid 1000 gives "/tmp/hvediclient-1000"; owner and mode are checked by UsableMarkerDirectory
    // before use.
    return "/tmp/hvediclient-" + std::to_string(::geteuid());
}

// The marker folder, created when missing; empty when it is not a private folder of this user
// (in a shared place such as /tmp, another user could otherwise hold or swap our lock files).
std::string UsableMarkerDirectory() {
    const std::string dir = MarkerDirectory();
    // EEXIST is accepted; whatever sits at that path is checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        CodeSite().SendError("Cannot create the marker folder " + dir + ": " + std::strerror(errno));
        return {};
    }
    struct stat st {};
    // lstat makes a symbolic link fail the folder test instead of being followed; the 0022 mask
    // refuses a folder writable by group or others, such as 0777.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0022) != 0) {
        CodeSite().SendError("Marker folder is not a private folder of this user: " + dir);
        return {};
    }
    return dir;
}

// A marker name as a file name: every byte outside [A-Za-z0-9._-] percent-encoded.
std::string MarkerFileName(const std::string& dir, const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string file;
    for (unsigned char c : name) {
        // Any other byte, a slash included, becomes %XX: "app/1" becomes "app%2F1", so no name can
        // reach outside the folder.
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    // An empty name gives "<dir>/.lock".
    return dir + "/" + file + ".lock";
}

struct flock WholeFileWriteLock() {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // A length of 0 from offset 0 covers the whole file, however far it grows.
    fl.l_len = 0;
    return fl;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view cmdLine) {
    std::vector<std::string> args;
    std::string current;
    bool haveArg = false;
    size_t i = 0;
    const size_t n = cmdLine.size();
    // The lambda throws, so each call below leaves the loop and never returns.
    auto unclosed = [] { throw EProcessError("No closing quotation in the command line"); };
    while (i < n) {
        const char c = cmdLine[i];
        // Runs of white space make no empty arguments; haveArg, not whether current is empty,
        // decides that an argument exists, which is how '' still yields one.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (haveArg)
                args.push_back(std::move(current));
            current.clear();
            haveArg = false;
            ++i;
            continue;
        }
        haveArg = true;
        if (c == '\\') {
            // Outside quotes a backslash takes the next character literally.
            current += i + 1 < n ? cmdLine[i + 1] : '\\';
            i += 2;
        } else if (c == '\'') {
            const size_t close = cmdLine.find('\'', i + 1);
            if (close == std::string_view::npos)
                unclosed();
            // The text between the quotes goes in unchanged, backslashes included.
            current.append(cmdLine.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    unclosed();
                const char d = cmdLine[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                // Any other backslash stays: "a\nb" keeps both the backslash and the n.
                if (d == '\\' && i + 1 < n && (cmdLine[i + 1] == '"' || cmdLine[i + 1] == '\\')) {
                    current += cmdLine[i + 1];
                    i += 2;
                } else {
                    current += d;
                    ++i;
                }
            }
        } else {
            current += c;
            ++i;
        }
    }
    // Adds the last argument when the line does not end in white space.
    if (haveArg)
        args.push_back(std::move(current));
    return args;
}

namespace {

// Starts the command line and waits for it: until it ends, the time-out runs out (ETIMEDOUT) or
// cancelled() answers true (ECANCELED, asked every 100 ms); in the last two cases the process is
// killed and reaped.
bool SpawnAndWait(std::string_view cmdLine, int& retVal, std::optional<std::chrono::milliseconds> timeout,
                  const std::function<bool()>& cancelled) {
    std::vector<std::string> args;
    try {
        // An unclosed quote is reported through retVal as EINVAL, not as an exception.
        args = SplitCommandLine(cmdLine);
    } catch (const EProcessError&) {
        retVal = EINVAL;
        return false;
    }
    pid_t pid = 0;
    if (const int rc = Spawn(args, "", false, pid); rc != 0) {
        retVal = rc;
        return false;
    }
    // With neither a time-out nor a callback, the child is simply waited for below.
    if (timeout || cancelled) {
        const auto deadline =
            std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
        int stopCode = 0;
        // When no pidfd can be opened, stopCode stays 0 and the plain waitpid below waits with no
        // time-out or cancel check.
        if (const int pidfd = PidfdOpen(pid); pidfd >= 0) {
            for (;;) {
                std::optional<std::chrono::milliseconds> slice;
                if (cancelled)
                    slice = std::chrono::milliseconds(100);
                if (timeout) {
                    const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   deadline - std::chrono::steady_clock::now()),
                                               std::chrono::milliseconds(0));
                    // A slice is at most 100 ms with a callback and never runs past the deadline:
                    // a 250 ms time-out with a callback waits 100, 100, then 50 ms.
                    slice = slice ? std::min(*slice, left) : left;
                }
                // Both 1 (ended) and -1 (poll failed) leave the loop; after a failure, waitpid
                // below waits with stopCode still 0.
                if (WaitPidfd(pidfd, slice) != 0)
                    break;
                // The deadline is tested before the callback, so when both apply, ETIMEDOUT wins.
                if (timeout && std::chrono::steady_clock::now() >= deadline)
                    stopCode = ETIMEDOUT;
                else if (cancelled && cancelled())
                    stopCode = ECANCELED;
                if (stopCode != 0) {
                    // The child is not reaped yet, so its id cannot have passed to another
                    // process.
                    PidfdSendSignal(pidfd, SIGKILL);
                    break;
                }
            }
            ::close(pidfd);
        }
        if (stopCode != 0) {
            int status = 0;
            // Reaps the killed child so no zombie is left; its status is discarded.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            retVal = stopCode;
            return false;
        }
    }
    int status = 0;
    for (;;) {
        // Retried only after EINTR; any other failure returns its errno.
        if (::waitpid(pid, &status, 0) == pid)
            break;
        if (errno != EINTR) {
            retVal = errno; // someone else reaped it
            return false;
        }
    }
    // A child ended by SIGTERM gives 128 + 15 = 143.
    retVal = ExitCodeOf(status);
    return true;
}

} // namespace

bool CreateProcessAndWait(std::string_view cmdLine, int /*visibility*/, int& retVal,
                          std::optional<std::chrono::milliseconds> timeout) {
    return SpawnAndWait(cmdLine, retVal, timeout, {});
}

bool CreateProcessAndWaitCancellable(std::string_view cmdLine, int /*visibility*/, int& retVal,
                                     const std::function<bool()>& cancelled) {
    return SpawnAndWait(cmdLine, retVal, std::nullopt, cancelled);
}

bool RunExecutable(long /*handle*/, const std::string& exeName, std::string_view params,
                   const std::string& startDir, int /*showCmd*/) {
    // A name starting with '-' could be read as an option by the program's loader or by xdg-open,
    // so it is refused.
    if (exeName.empty() || exeName[0] == '-')
        return false;
    std::vector<std::string> args;
    std::vector<std::string> paramList;
    try {
        paramList = SplitCommandLine(params);
    } catch (const EProcessError& e) {
        CodeSite().SendError(e.Message());
        return false;
    }
    struct stat st {};
    // stat follows links, so a link to an executable file counts as executable.
    const bool exists = ::stat(exeName.c_str(), &st) == 0;
    const bool executable = exists && S_ISREG(st.st_mode) && ::access(exeName.c_str(), X_OK) == 0;
    // A bare name with no file here is searched on PATH by posix_spawnp; anything else that is not
    // executable, such as an address containing ':' or '/', goes to xdg-open.
    const bool onPath =
        !exists && exeName.find('/') == std::string::npos && exeName.find(':') == std::string::npos;
    if (executable || onPath) {
        args.push_back(exeName);
        args.insert(args.end(), paramList.begin(), paramList.end());
    } else {
        // A document or an address: the desktop's "open".
        args = {"xdg-open", exeName};
    }
    pid_t pid = 0;
    // The new session detaches the started program from this process's terminal.
    if (const int rc = Spawn(args, startDir, true, pid); rc != 0) {
        CodeSite().SendError("Cannot start " + args[0] + ": " + std::strerror(rc));
        return false;
    }
    // Nobody waits for it; reap it so it does not stay a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void OpenWebsite(const std::string& url) {
    // An address names no local file and contains '/' or ':', so RunExecutable hands it to
    // xdg-open.
    RunExecutable(0, url, "", "", SW_SHOW);
}
void OpenWebsite(long handle, const std::string& url) {
    RunExecutable(handle, url, "", "", SW_SHOW);
}

std::string ProcessExePath(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    // readlink adds no terminator, and a result that fills the whole buffer may be cut off, so it
    // is refused.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer))
        return {};
    std::string path(buffer, static_cast<size_t>(n));
    static const std::string deleted = " (deleted)";
    // "/usr/bin/app (deleted)" becomes "/usr/bin/app", the path the process was started from.
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

bool GetProcessList(std::vector<TProcessEntry>& resultList, bool fullPathCheck) {
    resultList.clear();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        // Only all-digit entries are process ids; for "self" or "cpuinfo", end stops on a letter.
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        std::string path = ProcessExePath(static_cast<pid_t>(pid));
        if (path.empty())
            continue; // kernel threads, zombies, other users' processes without rights
        resultList.push_back({fullPathCheck ? path : BaseName(path), static_cast<pid_t>(pid)});
    }
    ::closedir(proc);
    // readdir returns entries in no fixed order; sorting by id makes the list stable.
    std::sort(resultList.begin(), resultList.end(),
              [](const TProcessEntry& a, const TProcessEntry& b) { return a.ProcessID < b.ProcessID; });
    return true;
}

bool GetProcessListSpecific(const std::string& specificProcess, std::vector<std::string>& resultList,
                            bool fullPathCheck) {
    resultList.clear();
    std::vector<TProcessEntry> all;
    const bool result = GetProcessList(all, fullPathCheck);
    // realpath runs once here, not once per entry.
    const std::string canonical = fullPathCheck ? Canonical(specificProcess) : std::string();
    for (const auto& entry : all)
        if (Matches(entry, specificProcess, canonical, fullPathCheck))
            resultList.push_back(entry.Name);
    return result;
}

bool IsProcessRunning(const std::string& fileName, bool fullPathCheck) {
    std::vector<TProcessEntry> all;
    // Full paths are always listed, because Matches takes base names itself when fullPathCheck is
    // false.
    GetProcessList(all, true);
    const std::string canonical = fullPathCheck ? Canonical(fileName) : std::string();
    return std::any_of(all.begin(), all.end(), [&](const TProcessEntry& e) {
        return Matches(e, fileName, canonical, fullPathCheck);
    });
}

bool TerminateProcess(const std::string& fileName, bool fullPathCheck,
                      std::chrono::milliseconds waitTimeout) {
    HV_TRACE_METHOD(std::string(ClassName) + ".TerminateProcess");
    CodeSite().Send("FileName", fileName);
    CodeSite().Send("FullPathCheck", fullPathCheck ? "True" : "False");
    try {
        std::vector<TProcessEntry> all;
        GetProcessList(all, true);
        const std::string canonical = fullPathCheck ? Canonical(fileName) : std::string();
        bool found = false;
        for (const auto& entry : all) {
            if (!Matches(entry, fileName, canonical, fullPathCheck))
                continue;
            // The caller's own program could match; that entry is skipped and does not count as
            // found.
            if (entry.ProcessID == ::getpid()) {
                CodeSite().SendWarning("Not terminating the calling process itself: " + entry.Name);
                continue;
            }
            found = true;
            CodeSite().Send("Found process: " + entry.Name);
            CodeSite().Send("ProcessID", std::to_string(entry.ProcessID));

            // The pidfd pins this one process; the path is checked again through it, so a process id
            // reused since the list was taken is never killed.
            int waited = -1;
            const int pidfd = PidfdOpen(entry.ProcessID);
            if (pidfd >= 0) {
                // On a changed program or a failed signal, waited stays -1 and nothing is killed.
                if (ProcessExePath(entry.ProcessID) == entry.Name && PidfdSendSignal(pidfd, SIGKILL) == 0)
                    waited = WaitPidfd(pidfd, waitTimeout);
                ::close(pidfd);
            }
            // A time-out throws out of the loop, so later matches are not handled; -1 (no pidfd,
            // changed program, failed signal or poll) is only logged.
            if (waited == 1)
                CodeSite().Send("Received WAIT_OBJECT_0");
            else if (waited == 0)
                throw EProcessError("Received timeout waiting on TerminateProcess for " + fileName);
            else
                CodeSite().Send("Received WAIT_FAILED - assuming process terminated quickly");
        }
        // found counts the matching processes that were tried, whether or not the kill succeeded.
        return found;
    } catch (const std::exception& e) {
        CodeSite().SendException(e);
        // Logged, then rethrown unchanged.
        throw;
    }
}

void SetMarkerDirectory(const std::string& dir) {
    std::lock_guard lock(markerMutex);
    // An empty dir restores the default, since MarkerDirectory treats empty as unset.
    markerDirectory() = dir;
}

std::string MarkerDirectory() {
    std::lock_guard lock(markerMutex);
    // The default is recomputed at each call, so a later change of XDG_RUNTIME_DIR is seen.
    return markerDirectory().empty() ? DefaultMarkerDirectory() : markerDirectory();
}

std::unique_ptr<TTarvikProcessesLibSemaphore> RegisterAppRunning(const std::string& semaphoreName) {
    const std::string dir = UsableMarkerDirectory();
    // A Handle of -1 with no exception: the caller runs without holding a marker.
    if (dir.empty())
        return std::make_unique<TTarvikProcessesLibSemaphore>(-1);
    const std::string path = MarkerFileName(dir, semaphoreName);
    // O_NOFOLLOW refuses a symbolic link at the lock path; O_CLOEXEC keeps the descriptor, and
    // with it the lock, out of programs this process executes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        CodeSite().SendError("Cannot create the marker " + path + ": " + std::strerror(errno));
        return std::make_unique<TTarvikProcessesLibSemaphore>(-1);
    }
    // An open-file-description lock: it conflicts with every other open of the file, in this
    // process too, and the kernel drops it when the descriptor closes or the process dies.
    struct flock fl = WholeFileWriteLock();
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        const int error = errno;
        ::close(fd);
        // Both EAGAIN and EACCES can mean the lock is held elsewhere; any other error is logged
        // and yields Handle -1.
        if (error == EAGAIN || error == EACCES)
            throw EProcessError("Semaphore already exists: " + semaphoreName);
        CodeSite().SendError("Cannot lock the marker " + path + ": " + std::strerror(error));
        return std::make_unique<TTarvikProcessesLibSemaphore>(-1);
    }
    // The holder's process id, for people looking at the folder.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first leaves no tail of a longer earlier id, as when 99 overwrites 12345.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // Only informative; the lock is what counts.
    }
    return std::make_unique<TTarvikProcessesLibSemaphore>(fd);
}

void UnregisterAppRunning(TTarvikProcessesLibSemaphore& semaphore) {
    if (semaphore.Handle >= 0)
        ::close(semaphore.Handle);
    // With -1 the destructor skips the close, so unregistering and then destroying closes once.
    semaphore.Handle = -1;
}

bool IsAppRunning(const std::string& semaphoreName) {
    const std::string dir = UsableMarkerDirectory();
    if (dir.empty())
        return false;
    // No O_CREAT: a missing file means no holder, and the answer is false.
    const int fd = ::open(MarkerFileName(dir, semaphoreName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock fl = WholeFileWriteLock();
    // F_OFD_GETLK sets l_type to F_UNLCK when the write lock could be placed; any other type means
    // another open file description holds a lock.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool IsCurrentProcessRunAsAdmin() {
    return ::geteuid() == 0;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    // A stopped or continued status falls through to -1.
    return -1;
}

} // namespace TarvikProcessesLib
} // namespace hv
