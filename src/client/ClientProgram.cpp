#include "client/ClientProgram.h"

#include "client/ClientServerConnectionRO.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "client/EDIClientPersistedConfig.h"
#include "client/ProfileExt.h"
#include "client/ServiceDataModule.h"
#include "client/SettingsStartCheck.h"
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataListXML.h"
#include "foundation/io/OwnedFolder.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CrashReporter.h"
#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ServiceInstall.h"
#include "foundation/system/SystemdNotify.h"
#include "foundation/text/CommandLineSwitches.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv {

namespace {

// A service's key name: the name with the instance identifier, blanks made "_".
std::string ServiceKeyName(const std::string& name) {
    std::string key = AppendInstanceID(name);
    for (char& ch : key)
        if (ch == ' ')
            ch = '_';
    return key;
}

} // namespace

std::string EDIClientServiceName() {
    return ServiceKeyName(EDIClientConsts().Client.ServiceName);
}

std::string EDIClientUpdaterServiceName() {
    return ServiceKeyName(EDIClientConsts().Updater.ServiceName);
}

std::string EDIClientServiceDisplayName() {
    return AppendInstanceID(EDIClientConsts().Client.DisplayName);
}

TServiceConfig EDIClientServiceConfig() {
    TServiceConfig config = TServiceConfig::ForThisProgram(
        EDIClientServiceName(), EDIClientServiceDisplayName(), TServiceStartType::Automatic);
    config.Description = EDIClientConsts().Client.Description;
    // The service manager kills the client only after its own shutdown bound is over, so the
    // settings write-back and the last log lines always happen.
    config.StopTimeout = std::chrono::milliseconds(DefaultShutdownBoundInMS + ServiceStopTimeoutMarginInMS);
    // A client that dies (a crash) stops moving files: start it again; so does one that ends
    // without being asked to (a new version that gives up).
    config.RestartOnFailure = true;
    config.RestartOnCleanExit = true;
    // At boot the updater finishes or undoes an interrupted update before the client starts.
    config.StartAfter = {EDIClientUpdaterServiceName()};
    return config;
}

std::string AdministratorRightsMessage(const std::string& programPath) {
    return "Application must be \"Run as Administrator\":\r\n" + programPath;
}

namespace {

// The user of the process listening on the abstract name, or -1 when that cannot be told (nobody
// listens there, or its queue is full).
long NameHolder(const sockaddr_un& address, socklen_t length) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    long holder = -1;
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) == 0)
        holder = long(peer.uid);
    ::close(s);
    return holder;
}

} // namespace

TSettingsFolderLock LockSettingsFolder(const std::string& folder) {
    TSettingsFolderLock lock;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (std::filesystem::path(folder) / SettingsFolderLockName).string();
    // the same file, checked alike, as the settings writers take their turns on
    lock.Fd = OpenSettingsFolderLockFile(folder, lock.Reason);
    if (lock.Fd < 0)
        return lock;
    int rc;
    do
        rc = ::flock(lock.Fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(lock.Fd);
        lock.Fd = -1;
        if (error == EWOULDBLOCK)
            lock.Busy = true;
        else
            lock.Reason = "cannot lock " + path + ": " + std::strerror(error);
        return lock;
    }
    // The file may be deleted while the client runs (an operator tidying the folder), and a second
    // client would then lock a new one: the folder's own name in the kernel's abstract socket space
    // (made of its device and inode, so every spelling of its path meets it) cannot be tidied away,
    // and it goes with the process however it ends.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        char name[80];
        const int len = std::snprintf(name, sizeof name, "hvediclient-settings-folder-%llx-%llx",
                                      static_cast<unsigned long long>(st.st_dev),
                                      static_cast<unsigned long long>(st.st_ino));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name, size_t(len)); // sun_path[0] 0: the abstract space
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(len));
        lock.Guard = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Listening, so that a later client can ask who holds the name.
        if (lock.Guard >= 0 && ::bind(lock.Guard, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            ::listen(lock.Guard, 16) == 0)
            return lock;
        const int error = errno;
        if (lock.Guard >= 0)
            ::close(lock.Guard);
        lock.Guard = -1;
        if (error == EADDRINUSE) {
            // Anyone can take a name in that space: only a process of our own user counts as
            // another client; otherwise the lock file, which we hold, is the guard.
            const long holder = NameHolder(address, length);
            if (holder == long(::geteuid())) {
                ::close(lock.Fd);
                lock.Fd = -1;
                lock.Busy = true;
                return lock;
            }
            lock.Warning = "The settings folder's single-instance name is held by " +
                           (holder < 0 ? std::string("a process whose user cannot be told")
                                       : "another user (" + std::to_string(holder) + ")") +
                           ", not by a client: the client goes on, guarded by its lock on " + path;
            return lock;
        }
        ::close(lock.Fd);
        lock.Fd = -1;
        lock.Reason = std::string("cannot take the folder's name: ") + std::strerror(error);
        return lock;
    }
    const int error = errno;
    ::close(lock.Fd);
    lock.Fd = -1;
    lock.Reason = "cannot read " + folder + ": " + std::strerror(error);
    return lock;
}

std::string SettingsFolderLockRefusal(const TSettingsFolderLock& lock, const std::string& folder) {
    if (lock.Busy)
        return "Another Halvane EDI Client is already running on the settings folder " + folder;
    return "The client does not start: it cannot make sure that it is the only client on the settings "
           "folder " +
           folder + " (" + lock.Reason + ")";
}

std::string UsePrivateTempFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const std::string problem = EnsureOwnedFolder(folder, 0700); !problem.empty())
        return "Temporary files stay in the system's folder; cannot use " + folder + " (" + problem + ")";
    // Only this client uses the folder (it holds the settings folder's marker): what is there was
    // left by a client that was killed, fetched data among it, and the notes of the hidden
    // partial files its copies were writing elsewhere.
    const std::string journal = folder + "partial";
    const int partials = TarvikLib::RemoveJournalledPartialFiles(journal);
    int removed = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code removeError;
        if (fs::remove_all(entry.path(), removeError) > 0 && !removeError &&
            entry.path() != fs::path(journal))
            ++removed;
    }
    // Both are made again at their next use when they vanish while the client runs.
    TempFileLibInstance().SetOwnedDefaultTempPath(folder, 0700);
    if (EnsureOwnedFolder(journal, 0700).empty())
        TarvikLib::SetPartialFileJournal(journal);
    std::string note;
    if (removed > 0)
        note =
            "Removed " + std::to_string(removed) + " temporary files left by an earlier run from " + folder;
    if (partials > 0)
        note += (note.empty() ? "" : "; ") + std::string("removed ") + std::to_string(partials) +
                " hidden partial files of copies it did not finish";
    return note;
}

namespace {

const char* const Banner =
    "Halvane EDI Client\n"
    "The Halvane EDI Client should only be run in this mode to test functionality.  The EDI Client should "
    "ultimately be run as a service.  To install as service, run hvediclient with the /install parameter.\n"
    "Press Ctrl+C to stop.\n";

// Runs server events on the process's main thread until SIGTERM or SIGINT arrives. It sleeps until
// a signal or a server event comes, or the next flush of the log is due.
void WaitForStopSignal(const sigset_t& stopSignals, TMainThreadQueue& queue) {
    using Clock = std::chrono::steady_clock;
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    auto lastFlush = Clock::now();
    for (;;) {
        queue.Drain();
        // The log file stays at most about a second behind, for whoever reads it while we run;
        // the flush also notices a log file that was removed or rotated away.
        if (Clock::now() - lastFlush >= std::chrono::seconds(1)) {
            TCodeSiteDispatcher::Instance().Flush();
            lastFlush = Clock::now();
        }
        const auto untilFlush = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastFlush + std::chrono::seconds(1) - Clock::now());
        const int waitMS = static_cast<int>(std::clamp<int64_t>(untilFlush.count(), 0, 1000));
        int sig = 0;
        if (signalFd >= 0) {
            const bool wakes = queue.WakeFd() >= 0;
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {queue.WakeFd(), POLLIN, 0}};
            // Without a wake-up descriptor, posted events are looked for ten times a second.
            const int ready = ::poll(fds, wakes ? 2 : 1, wakes ? waitMS : std::min(waitMS, 100));
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                signalfd_siginfo info{};
                if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    sig = static_cast<int>(info.ssi_signo);
            }
        } else {
            // No signal descriptor: look for the signal and the events ten times a second.
            const timespec step{0, 100 * 1000 * 1000};
            sig = ::sigtimedwait(&stopSignals, nullptr, &step);
        }
        if (sig == SIGTERM || sig == SIGINT) {
            if (signalFd >= 0)
                ::close(signalFd);
            CodeSite().Send("Stop requested by signal", sig == SIGTERM ? "SIGTERM" : "SIGINT");
            return;
        }
    }
}

} // namespace

int RunClientProgram(int argc, const char* const* argv) {
    const TServiceSwitches switches = TServiceSwitches::Parse(TCommandLineSwitches(argc, argv));
    if (switches.Install || switches.Uninstall) {
        try {
            auto manager = ActiveServiceManager();
            if (auto code = RunServiceInstallSwitches(switches, EDIClientServiceConfig(), *manager, std::cout,
                                                      std::cerr))
                return *code;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }

    // The stop signals are taken by the main thread only: every thread made from here on
    // inherits the blocked set.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string startedAs = ServiceNameOfThisProcess();
    const bool isService = !switches.Standalone && !startedAs.empty() &&
                           ServiceNameKey(startedAs) == ServiceNameKey(EDIClientServiceName());

    if (!isService) {
        if (!TarvikProcessesLib::IsCurrentProcessRunAsAdmin()) {
            std::cerr << "Error: " << AdministratorRightsMessage(TarvikLib::GetModuleFileName()) << "\n";
            return 1;
        }
        std::cerr << Banner << std::flush;
    }

    MadExceptLibInstance().InitComboService(isService);

    // One client per settings folder: two would register alike and move every file twice. A
    // client that cannot tell does not start either.
    const std::string settingsFolder = EDIClientSettingsFolder();
    // Looked at before the lock makes its file: whether a client has run here before.
    const std::vector<std::string> traces = ClientTracesIn(settingsFolder);
    const TSettingsFolderLock lock = LockSettingsFolder(settingsFolder);
    if (lock.Fd < 0) {
        const std::string text = SettingsFolderLockRefusal(lock, settingsFolder);
        CodeSite().SendError(text);
        std::cerr << text << "\n";
        return 1;
    }
    if (!lock.Warning.empty())
        std::cerr << lock.Warning << "\n";

    // The file they name cannot be known, so standard error (the journal, for a service) tells why.
    if (const std::string text = SettingsStartRefusal(
            TEDIClientPersistedConfig::PersistedConfigFilePath(), traces,
            TEDIClientPersistedConfig::MigrationPending(TEDIClientPersistedConfig::LegacyRegistryStore()));
        !text.empty()) {
        CodeSite().SendError(text);
        std::cerr << text << "\n";
        return 1;
    }

    const std::string tempFolderNote = UsePrivateTempFolder(EDIClientSettingsFolder() + "temp/");
    // Cloud data confirmed to the cloud lives outside temp/ until a script has taken it.
    const std::vector<std::string> cloudUnread =
        UseHVCloudUnreadFolder(EDIClientSettingsFolder() + "cloud-unread/");

    std::unique_ptr<TServiceDataModule> module;
    try {
        TServiceDataModuleOptions options;
        options.IsService = isService;
        options.MirrorLogToStderr = !isService;
        options.ProfileSlotFactory = MakeProfileExtFactory(); // also registers the script plug-ins
        options.ConnectionFactory = [](const TChannelSettings& settings, TServiceDataModule& m) {
            TClientServerConnectionOptions connection;
            // Tests shorten how often a client whose registration fails asks the update questions.
            const char* check = std::getenv("HV_CLIENT_UPDATE_CHECK_INTERVAL_MS");
            if (check && std::atoll(check) > 0)
                connection.UpdateCheckInterval = std::chrono::milliseconds(std::atoll(check));
            return std::make_unique<TClientServerConnectionRO>(settings, m, connection);
        };
        module = std::make_unique<TServiceDataModule>(options);
    } catch (const std::exception& e) {
        // A half-built client must not look like a running one.
        CodeSite().SendException("The client could not start", e);
        std::cerr << "The client could not start: " << e.what() << "\n";
        return 1;
    }
    // The settings are on disk now (written at a first start).
    MarkIdentityGiven(TEDIClientPersistedConfig::PersistedConfigFilePath());
    if (!tempFolderNote.empty())
        CodeSite().SendWarning(tempFolderNote); // logging is set up now
    if (!lock.Warning.empty())
        CodeSite().SendWarning(lock.Warning);
    for (const auto& line : cloudUnread)
        CodeSite().SendWarning(line);
    if (isService)
        SystemdNotifyReady();
    WaitForStopSignal(stopSignals, module->MainQueue());
    if (isService)
        SystemdNotifyStopping();
    if (!module->Shutdown()) {
        // The main thread hangs in a call to a server that stopped answering: end without it
        // (the settings are written and the log flushed).
        (void)module.release();
        std::_Exit(0);
    }
    module.reset();
    TCodeSiteDispatcher::Instance().Flush();
    return 0;
}

} // namespace hv
