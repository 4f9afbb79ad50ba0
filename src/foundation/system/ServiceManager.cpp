/*
 * Holds the checks and helpers both back ends share, and the process-wide choice of back end.
 * Service names and configurations are validated here before a back end turns them into files, and
 * WriteServiceFileAtomic writes those files. The active back end lives in one shared slot behind a
 * mutex: ActiveServiceManager fills it on first use from the environment and the presence of
 * systemd, and SetActiveServiceManager replaces or clears it.
 */
#include "foundation/system/ServiceManager.h"

#include "foundation/system/ProcessesLib.h"
#include "foundation/system/ServiceManagerLocal.h"
#include "foundation/system/ServiceManagerSystemd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// Control characters would let a value break out of its line in a unit file or registration.
void CheckOneLine(const std::string& what, const std::string& value) {
    // Bytes are read as unsigned, so bytes of 0x80 and above (UTF-8) pass; only C0 controls and
    // DEL are refused, and the message quotes at most 100 characters of the value.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            throw EServiceManagerError(what + " holds a control character: " + value.substr(0, 100));
}

// Function-local statics are built on first call, so the slot and its mutex exist before any use
// regardless of static initialisation order.
std::mutex& ActiveMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<IServiceManager>& ActiveSlot() {
    static std::shared_ptr<IServiceManager> slot;
    return slot;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return v && *v ? std::string(v) : fallback;
}

} // namespace

void WriteServiceFileAtomic(const std::string& path, const std::string& text, unsigned mode) {
    // The pid suffix gives concurrent writers in different processes separate temporary files,
    // e.g. "/s/a.service" from pid 4242 is written as "/s/a.service.tmp4242".
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    // Removes the temporary file and returns the exception for the caller to throw; errno is
    // passed in because unlink may change it.
    auto fail = [&](const std::string& which, int e) {
        unlink(tmp.c_str());
        return EServiceManagerError("Cannot write service file " + which + ": " + strerror(e));
    };
    // The open failure throws without unlink because no temporary file was created; O_TRUNC
    // empties a leftover file from a same-numbered earlier process.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw EServiceManagerError("Cannot write service file " + tmp + ": " + strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = errno;
            close(fd);
            throw fail(tmp, e);
        }
        done += static_cast<size_t>(n);
    }
    // fsync before rename, so the name never points at a file whose data has not reached the disk.
    if (fsync(fd) != 0) {
        int e = errno;
        close(fd);
        throw fail(tmp, e);
    }
    if (close(fd) != 0)
        throw fail(tmp, errno);
    if (rename(tmp.c_str(), path.c_str()) != 0)
        throw fail(path, errno);
}

bool IsValidServiceName(std::string_view name) {
    if (name.empty() || name.size() > 200)
        return false;
    // A leading '.' or '-' is refused, e.g. "-x" and ".x" fail while "_x" passes.
    if (name[0] == '.' || name[0] == '-')
        return false;
    for (char c : name)
        if (!IsNameChar(c))
            return false;
    return true;
}

std::string ServiceNameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void ValidateServiceConfig(const TServiceConfig& config) {
    if (!IsValidServiceName(config.Name))
        throw EServiceManagerError("Invalid service name: " + config.Name);
    CheckOneLine("Service display name", config.DisplayName);
    CheckOneLine("Service description", config.Description);
    if (config.CommandLine.empty() || config.CommandLine[0].empty() || config.CommandLine[0][0] != '/')
        throw EServiceManagerError("Service program must be an absolute path: " +
                                   (config.CommandLine.empty() ? std::string() : config.CommandLine[0]));
    for (const auto& arg : config.CommandLine)
        CheckOneLine("Service command line", arg);
    for (const auto* list : {&config.StartAfter, &config.StartBefore})
        for (const auto& name : *list)
            if (!IsValidServiceName(name))
                throw EServiceManagerError("Invalid service name in the order at boot: " + name);
    // Zero and negative stop time-outs are both refused.
    if (config.StopTimeout.count() <= 0)
        throw EServiceManagerError("Service stop time-out must be positive: " +
                                   std::to_string(config.StopTimeout.count()));
}

TServiceConfig TServiceConfig::ForThisProgram(std::string name, std::string displayName,
                                              TServiceStartType startType) {
    // An empty path means the program's own executable could not be resolved; the resulting
    // configuration has no arguments and default values for every other field.
    std::string self = TarvikProcessesLib::ProcessExePath(getpid());
    if (self.empty())
        throw EServiceManagerError("Cannot read the program's own path: /proc/self/exe");
    TServiceConfig config;
    config.Name = std::move(name);
    config.DisplayName = std::move(displayName);
    config.StartType = startType;
    config.CommandLine.push_back(std::move(self));
    return config;
}

std::string ServiceNameOfThisProcess() {
    return EnvOr(SERVICE_NAME_ENV, "");
}

std::string DefaultServiceStateDir() {
    // Precedence: HV_SERVICE_STATE_DIR, then the root folder, then XDG_STATE_HOME, then HOME, then
    // /tmp. Example: non-root, no XDG_STATE_HOME, HOME=/home/u gives
    // "/home/u/.local/state/hvediclient/services".
    std::string dir = EnvOr("HV_SERVICE_STATE_DIR", "");
    if (!dir.empty())
        return dir;
    if (geteuid() == 0)
        return "/var/lib/hvediclient/services";
    std::string base = EnvOr("XDG_STATE_HOME", "");
    if (base.empty())
        base = EnvOr("HOME", "/tmp") + "/.local/state";
    return base + "/hvediclient/services";
}

std::shared_ptr<IServiceManager> ActiveServiceManager() {
    std::lock_guard lock(ActiveMutex());
    auto& slot = ActiveSlot();
    // The back end is created under the mutex, so concurrent first calls build just one; a
    // caller's copy of the pointer stays valid even after the slot is replaced.
    if (!slot) {
        std::string forced = EnvOr("HV_SERVICE_MANAGER", "");
        struct stat st {};
        // "systemd" forces systemd without checking, "local" skips the check, and any other value
        // falls back to detecting the systemd run folder.
        bool systemd = forced == "systemd" ||
                       (forced != "local" && stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode));
        if (systemd) {
            slot = std::make_shared<TSystemdServiceManager>(TSystemdServiceOptions{},
                                                            std::make_shared<TServiceCommandRunner>());
        } else {
            TLocalServiceOptions options;
            options.StateDir = DefaultServiceStateDir();
            options.Restart = TRestartPolicy::FromEnvironment();
            slot = std::make_shared<TLocalServiceManager>(options);
        }
    }
    return slot;
}

void SetActiveServiceManager(std::shared_ptr<IServiceManager> manager) {
    std::lock_guard lock(ActiveMutex());
    // A null manager empties the slot, so the next ActiveServiceManager call makes the choice
    // again.
    ActiveSlot() = std::move(manager);
}

} // namespace hv
