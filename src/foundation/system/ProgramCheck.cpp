#include "foundation/system/ProgramCheck.h"

#include "foundation/io/UpdateTransaction.h"
#include "foundation/system/ServiceManagerLocal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hv {

namespace {

constexpr size_t kMaxLoaderOutput = 64 * 1024;

std::string ModeText(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
    return buf;
}

bool ReadHeader(const std::string& path, ElfW(Ehdr) & header) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::pread(fd, &header, sizeof header, 0);
    ::close(fd);
    return n == ssize_t(sizeof header);
}

// The dynamic loader named by the program, or "" for a statically linked one.
bool FindInterpreter(int fd, const ElfW(Ehdr) & h, std::string& interp) {
    interp.clear();
    if (h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum > 4096)
        return false;
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (::pread(fd, &ph, sizeof ph, off_t(h.e_phoff + i * sizeof ph)) != ssize_t(sizeof ph))
            return false;
        if (ph.p_type != PT_INTERP)
            continue;
        if (ph.p_filesz == 0 || ph.p_filesz > 4096)
            return false;
        interp.assign(size_t(ph.p_filesz), '\0');
        if (::pread(fd, interp.data(), interp.size(), off_t(ph.p_offset)) != ssize_t(interp.size()))
            return false;
        interp.resize(std::strlen(interp.c_str()));
        return !interp.empty();
    }
    return true;
}

// Runs the program with the arguments and environment, standard input from /dev/null, and
// collects what it writes (bounded); false with a reason in `problem` when it cannot be started
// or does not end within the bound (it is killed then).
bool RunCaptured(const std::string& path, const std::vector<std::string>& args, char* const* envp,
                 std::chrono::milliseconds bound, std::string& output, int& status, std::string& problem) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        problem = std::string("cannot check it: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Nothing else of this process: a client's service lock, its server connection and its other
    // descriptors are none of the program's business, and would stay held while it runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its own process group, so that a program that does not end in time goes with what it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        problem = std::string("it cannot be started: ") + std::strerror(rc);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int pr = ::poll(&p, 1, int(left.count()));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0) {
            timedOut = pr == 0;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (output.size() < kMaxLoaderOutput)
            output.append(buf, size_t(n));
    }
    ::close(fds[0]);
    // A program that closed its output may still run: it gets what is left of the bound.
    status = 0;
    if (timedOut)
        ::kill(-pid, SIGKILL);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            ::kill(-pid, SIGKILL);
        } else if (done == 0) {
            ::usleep(10000);
        }
    }
    if (timedOut)
        ::kill(-pid, SIGKILL); // what it started in its group goes with it
    if (timedOut) {
        problem = "it did not answer within " + std::to_string(bound.count()) + " ms";
        return false;
    }
    return true;
}

// Runs the program under its loader's trace mode; empty when the loader mapped everything.
std::string TraceLoad(const std::string& path, std::chrono::milliseconds bound) {
    char traceEnv[] = "LD_TRACE_LOADED_OBJECTS=1";
    char* envp[] = {traceEnv, nullptr};
    std::string output, problem;
    int status = 0;
    if (!RunCaptured(path, {}, envp, bound, output, status, problem))
        return problem.rfind("it did not answer", 0) == 0 ? "its loader did not answer in time" : problem;
    const size_t missing = output.find("not found");
    if (missing != std::string::npos) {
        const size_t from = output.rfind('\n', missing);
        const size_t start = from == std::string::npos ? 0 : from + 1;
        std::string line = output.substr(start, output.find('\n', missing) - start);
        while (!line.empty() && (line.front() == '\t' || line.front() == ' '))
            line.erase(0, 1);
        return "a library is missing: " + line;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line = output.substr(0, output.find('\n'));
        return "its loader refused it" + (line.empty() ? std::string() : ": " + line);
    }
    return "";
}

} // namespace

namespace {

constexpr const char* kProofPrefix = "hvupd-proof-";
constexpr const char* kProofMark = "HV_UPDATER_PROOF";
constexpr const char* kProofLock = ".proof-lock";

// Kills every process of this user whose environment holds the entry, until none is left (bounded:
// one that forks faster than it is killed is given up on after two seconds).
void KillMarkedProcesses(const std::string& entry) noexcept {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const pid_t self = ::getpid();
    for (;;) {
        bool found = false;
        if (DIR* d = ::opendir("/proc")) {
            while (dirent* e = ::readdir(d)) {
                char* end = nullptr;
                const long pid = std::strtol(e->d_name, &end, 10);
                if (pid <= 0 || *end || pid == self)
                    continue;
                const int fd =
                    ::open(("/proc/" + std::string(e->d_name) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                std::string env;
                char buf[8192];
                for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && env.size() < (1u << 20);)
                    env.append(buf, size_t(n));
                ::close(fd);
                for (size_t at = 0; at < env.size();) {
                    const size_t nul = env.find('\0', at);
                    const size_t len = (nul == std::string::npos ? env.size() : nul) - at;
                    if (len == entry.size() && env.compare(at, len, entry) == 0) {
                        ::kill(pid_t(pid), SIGKILL);
                        found = true;
                        break;
                    }
                    at += len + 1;
                }
            }
            ::closedir(d);
        }
        // A killed process shows an empty environment until it is reaped.
        if (!found || std::chrono::steady_clock::now() >= until)
            return;
        ::usleep(10000);
    }
}

bool WriteProofFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

// The file's bytes (at most 64 KiB); "\x01missing" when it cannot be read.
std::string ReadProofFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "\x01missing";
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;)
        text.append(buf, size_t(n));
    ::close(fd);
    return text;
}

bool IsMissing(const std::string& text) {
    return text.rfind("\x01", 0) == 0;
}

std::string ProofManifest(int version) {
    return "<?xml version=\"1.0\"?>\r\n<ManifestData><AppVersion>" + std::to_string(version) +
           "</AppVersion></ManifestData>\r\n";
}

// The stand-in clients: one that works (it reaches its main loop, registers and has its keep-alives
// answered, as the client under trial reports them), and one that reaches its main loop as well and
// then keeps running without ever registering: an updater can tell it from the working one only by
// trying it for the trial's bound. Both find the backup folder through HVEDICLIENT_HOME, which the
// service registry hands down from the updater.
std::string StandInClient(bool works, int version) {
    std::string text = "#!/bin/sh\n# stand-in client, version " + std::to_string(version) + "\n";
    std::string backup; // the folder's name inside double quotes of the shell
    for (const char* c = TUpdateJournalNames::BackupDirName; *c; ++c)
        backup += *c == '$' ? std::string("\\$") : std::string(1, *c);
    text += "d=\"$HVEDICLIENT_HOME/" + backup + "\"\necho $$ > \"$d/" + TUpdateJournalNames::StartedProof +
            "\" 2> /dev/null\n";
    if (!works)
        return text + "while :; do sleep 0.05; done\n";
    return text + "echo $$ > \"$d/" + TUpdateJournalNames::RegisteredProof +
           "\"\nn=0\nwhile :; do\n  n=$((n + 1))\n  echo \"$$ $n\" > \"$d/" +
           TUpdateJournalNames::KeepAliveProof + "\"\n  sleep 0.05\ndone\n";
}

enum class TScratchUpdate {
    Keeps,    // version 2's client works: the update is kept
    Undoes,   // version 2's client never registers: the update is tried and undone
    Recovers, // a power cut left version 2 half committed: the candidate's start undoes it
};

// The journal a cut before the commit leaves: each file of version 1 moved into the backup folder
// (f1, f2, ... in this order) and version 2's file put in its place.
std::string InterruptedJournal(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += "REPLACE\t" + names[i] + "\tf" + std::to_string(i + 1) + "\t.hvupd-f" +
                std::to_string(i + 1) + "\n";
    return text;
}

// One scratch update by the candidate: version 1 installed, version 2 staged with a client that
// works or not, or left half applied by a cut; empty when the candidate ended with what a working
// updater leaves.
std::string ProveOnScratch(const std::string& updater, const TUpdaterProofClient& client, TScratchUpdate kind,
                           std::chrono::milliseconds bound) {
    const bool clientWorks = kind != TScratchUpdate::Undoes;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Beside the candidate: the stand-in clients run from there, which a temporary folder mounted
    // noexec would forbid, and a proof that a power cut interrupted is found there again
    // (RemoveStaleUpdaterProofs). Locked while the proof runs.
    std::string scratch = (fs::path(updater).parent_path() / (std::string(kProofPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(scratch.data()))
        return std::string("cannot be tried: no scratch folder (") + std::strerror(errno) + ")";
    // The lock is on a folder inside: the candidate locks the scratch folder itself as its program
    // folder.
    const std::string lockFolder = scratch + "/" + kProofLock;
    const int lockFd = ::mkdir(lockFolder.c_str(), 0700) == 0
                           ? ::open(lockFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                           : -1;
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_EX);
    // What the candidate starts carries the scratch folder in its environment: whatever is left of
    // it when the proof ends is found by that and killed, a setsid() helper too.
    const std::string mark = std::string(kProofMark) + "=" + scratch;
    TLocalServiceOptions registryOptions;
    registryOptions.StateDir = scratch + "/.services";
    TLocalServiceManager registry(registryOptions);
    struct TRemove {
        std::string Path;
        TLocalServiceManager& Registry;
        std::string Service;
        std::string Mark;
        int LockFd;
        ~TRemove() {
            // Whatever the candidate started there ends with the proof.
            try {
                TServiceStatus status;
                Registry.StopService(Service, status);
            } catch (...) {
            }
            KillMarkedProcesses(Mark);
            std::error_code ignored;
            fs::remove_all(Path, ignored);
            if (LockFd >= 0)
                ::close(LockFd);
        }
    } remove{scratch, registry, client.ServiceName, mark, lockFd};
    const std::string staging = scratch + "/$APPUPDATE$";
    const std::string program = scratch + "/" + client.FileName;
    const std::string v1Client = StandInClient(true, 1), v2Client = StandInClient(clientWorks, 2);
    if (::mkdir(staging.c_str(), 0700) != 0 || !WriteProofFile(scratch + "/manifest.xml", ProofManifest(1)) ||
        !WriteProofFile(program, v1Client, 0755) || !WriteProofFile(scratch + "/proof.txt", "version 1") ||
        !WriteProofFile(staging + "/manifest.xml", ProofManifest(2)) ||
        !WriteProofFile(staging + "/" + client.FileName, v2Client, 0755) ||
        !WriteProofFile(staging + "/proof.txt", "version 2"))
        return std::string("cannot be tried: the scratch folder cannot be written (") + std::strerror(errno) +
               ")";
    if (kind == TScratchUpdate::Recovers) {
        // Cut before the commit: version 1 in the backup folder, version 2 in place, the journal open.
        const std::string backup = scratch + "/" + TUpdateJournalNames::BackupDirName;
        const std::vector<std::string> names = {"manifest.xml", client.FileName, "proof.txt"};
        bool written = ::mkdir(backup.c_str(), 0700) == 0;
        for (size_t i = 0; written && i < names.size(); ++i)
            written = ::rename((scratch + "/" + names[i]).c_str(),
                               (backup + "/f" + std::to_string(i + 1)).c_str()) == 0;
        if (!written ||
            !WriteProofFile(backup + "/" + TUpdateJournalNames::FileName, InterruptedJournal(names)) ||
            !WriteProofFile(scratch + "/manifest.xml", ProofManifest(2)) ||
            !WriteProofFile(program, v2Client, 0755) || !WriteProofFile(scratch + "/proof.txt", "version 2"))
            return std::string("cannot be tried: the scratch folder cannot be written (") +
                   std::strerror(errno) + ")";
    }
    try {
        TServiceConfig service;
        service.Name = client.ServiceName;
        service.DisplayName = client.ServiceName;
        service.StartType = TServiceStartType::Manual;
        service.CommandLine = {program};
        service.StopTimeout = std::chrono::seconds(2);
        service.NotifiesReady = false;
        registry.Install(service);
    } catch (const std::exception& e) {
        return std::string("cannot be tried: the scratch service registry: ") + e.what();
    }
    // Its own folder and its own service registry, and nothing else of this process's environment
    // (no service it could reach, no test hook); trial times of seconds, not minutes: the working
    // stand-in registers at once, the failing one never.
    std::vector<std::string> env = {
        "HVEDICLIENT_HOME=" + scratch,
        "HV_SERVICE_MANAGER=local",
        "HV_SERVICE_STATE_DIR=" + registryOptions.StateDir,
        "HV_UPDATER_TRIAL_BOUND_MS=" +
            std::to_string(clientWorks ? std::max<long long>(bound.count() / 2, 1000) : 1000),
        "HV_UPDATER_TRIAL_SETTLE_MS=300",
        "HV_UPDATER_TRIAL_KEEPALIVE_GAP_MS=2000",
        "HV_UPDATER_TRIAL_KEEPALIVE_RECENT_MS=1000",
        mark};
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string what = kind == TScratchUpdate::Keeps ? "when it applied a small update"
                             : kind == TScratchUpdate::Undoes
                                 ? "when it tried a small update whose new client never registers"
                                 : "when it found an update a power cut interrupted";
    std::string output, problem;
    int status = 0;
    if (!RunCaptured(updater, {"/standalone"}, envp.data(), bound, output, status, problem))
        return problem.rfind("it did not answer", 0) == 0
                   ? std::string(kind == TScratchUpdate::Keeps ? "it did not apply a small update"
                                 : kind == TScratchUpdate::Undoes
                                     ? "it did not try a small update whose new client never registers"
                                     : "it did not undo an update a power cut interrupted") +
                         " within " + std::to_string(bound.count()) + " ms"
                   : problem;
    if (WIFSIGNALED(status))
        return "it ended by signal " + std::to_string(WTERMSIG(status)) + " " + what;
    const std::string log = ReadProofFile(scratch + "/AUTOUPDATE.LOG");
    const bool wroteNothing = IsMissing(log) || log.empty();
    if (kind == TScratchUpdate::Keeps && WEXITSTATUS(status) != 0)
        return "it ended with exit code " + std::to_string(WEXITSTATUS(status)) + " " + what +
               (wroteNothing ? " and wrote nothing" : "");
    if (wroteNothing)
        return "it ended without writing anything " + what;
    struct stat st {};
    // A stand-in client that runs (the working one, or version 1 started again by the rollback)
    // may write its proofs while the backup folder is being removed, as a real client may: the
    // journal is what must be gone, the update finished or undone.
    const bool leftFolders = UpdateTransactionState(scratch) != TUpdateTransactionState::None ||
                             (kind == TScratchUpdate::Keeps && ::lstat(staging.c_str(), &st) == 0);
    bool leftTemporaries = false;
    for (const auto& e : fs::directory_iterator(scratch, ec))
        leftTemporaries = leftTemporaries || e.path().filename().string().rfind(".hvupd-", 0) == 0;
    const std::string installed = ReadProofFile(program);
    if (kind == TScratchUpdate::Recovers) {
        // Whatever it ends with: version 1 back byte for byte, and the journal gone.
        if (installed != v1Client || ReadProofFile(scratch + "/manifest.xml") != ProofManifest(1) ||
            ReadProofFile(scratch + "/proof.txt") != "version 1" || leftFolders || leftTemporaries)
            return "it did not put version 1 back at its start after a power cut interrupted an update";
        return "";
    }
    if (kind == TScratchUpdate::Keeps) {
        if (installed != v2Client || ReadProofFile(scratch + "/manifest.xml") != ProofManifest(2) ||
            ReadProofFile(scratch + "/proof.txt") != "version 2" || leftFolders || leftTemporaries)
            return "it ended without applying a small update";
        return "";
    }
    // Ending with success on the failing client is keeping it; ending with a failure, it tried it
    // and had to put version 1 back.
    if (installed == v2Client && WEXITSTATUS(status) == 0)
        return "it kept a small update whose new client never registered (it did not try the new client)";
    if (installed != v1Client || ReadProofFile(scratch + "/manifest.xml") != ProofManifest(1) ||
        ReadProofFile(scratch + "/proof.txt") != "version 1" || leftFolders || leftTemporaries)
        return "it did not put version 1 back when the new client of a small update never registered";
    return "";
}

} // namespace

std::string UpdaterProofProblem(const std::string& updater, const TUpdaterProofClient& client,
                                std::chrono::milliseconds bound) {
    // All at once: each waits mostly on the candidate's pauses and trial.
    const auto prove = [&](TScratchUpdate kind) {
        try {
            return ProveOnScratch(updater, client, kind, bound);
        } catch (const std::exception& e) {
            return std::string("cannot be tried: ") + e.what();
        }
    };
    std::string undone, recovered;
    std::thread failing([&] { undone = prove(TScratchUpdate::Undoes); });
    std::thread interrupted([&] { recovered = prove(TScratchUpdate::Recovers); });
    const std::string kept = prove(TScratchUpdate::Keeps);
    failing.join();
    interrupted.join();
    return !kept.empty() ? kept : !undone.empty() ? undone : recovered;
}

int RemoveStaleUpdaterProofs(const std::string& folder) noexcept {
    int removed = 0;
    try {
        DIR* d = ::opendir(folder.c_str());
        if (!d)
            return 0;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(kProofPrefix, 0) == 0)
                names.push_back(e->d_name);
        ::closedir(d);
        for (const auto& n : names) {
            const std::string path = folder + (folder.back() == '/' ? "" : "/") + n;
            struct stat st {};
            // Only folders of ours: never a link, nor what another user put there.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
                continue;
            // Held: a proof runs there now. One cut before its lock was made is stale as well.
            const int fd =
                ::open((path + "/" + kProofLock).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                std::error_code ec;
                if (std::filesystem::remove_all(path, ec) > 0 && !ec)
                    ++removed;
            }
            if (fd >= 0)
                ::close(fd);
        }
    } catch (...) {
    }
    return removed;
}

std::string ProgramAnswerProblem(const std::string& path, const std::vector<std::string>& args,
                                 std::chrono::milliseconds bound) {
    std::string output, problem;
    int status = 0;
    if (!RunCaptured(path, args, environ, bound, output, status, problem))
        return problem;
    if (WIFSIGNALED(status))
        return "it ended by signal " + std::to_string(WTERMSIG(status)) + " when asked for its help";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "it ended with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
               " when asked for its help";
    if (output.find_first_not_of(" \t\r\n") == std::string::npos)
        return "it wrote nothing when asked for its help";
    return "";
}

bool IsElfProgramHeader(const char* bytes, size_t size) {
    return size >= 4 && std::memcmp(bytes, ELFMAG, SELFMAG) == 0;
}

std::string ProgramStartProblem(const std::string& path, std::chrono::milliseconds bound) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string("not found (") + std::strerror(errno) + ")";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if ((st.st_mode & S_IXUSR) == 0 || ::access(path.c_str(), X_OK) != 0)
        return "not executable (mode " + ModeText(st.st_mode) + ")";
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC))
        return "on a file system that does not allow programs to run";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    char head[256] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n >= 2 && head[0] == '#' && head[1] == '!') {
        ::close(fd);
        std::string line(head + 2, size_t(n - 2));
        line = line.substr(0, line.find('\n'));
        const size_t b = line.find_first_not_of(" \t");
        const std::string interp =
            b == std::string::npos ? "" : line.substr(b, line.find_first_of(" \t\r", b) - b);
        if (interp.empty() || interp.front() != '/' || ::access(interp.c_str(), X_OK) != 0)
            return "its interpreter cannot be started: " + interp;
        return "";
    }
    if (n < 0 || !IsElfProgramHeader(head, size_t(n))) {
        ::close(fd);
        return "not a program (no ELF header)";
    }
    ElfW(Ehdr) own{}, h{};
    std::memcpy(&h, head, std::min(sizeof h, size_t(n)));
    if (size_t(n) < sizeof h || !ReadHeader("/proc/self/exe", own) ||
        h.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || h.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
        h.e_machine != own.e_machine || (h.e_type != ET_EXEC && h.e_type != ET_DYN)) {
        ::close(fd);
        return "not a program for this machine";
    }
    std::string interp;
    const bool ok = FindInterpreter(fd, h, interp);
    ::close(fd);
    if (!ok)
        return "damaged program headers";
    if (interp.empty())
        return ""; // statically linked: nothing more to load
    if (::access(interp.c_str(), X_OK) != 0)
        return "its loader is missing: " + interp;
    return TraceLoad(path, bound);
}

} // namespace hv
