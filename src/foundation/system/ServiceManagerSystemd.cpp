/*
 * Drives systemd through systemctl, run by the injected command runner: a registration becomes
 * unit-file text written into the unit folder, and listing, status, start, stop, install and
 * uninstall each run systemctl and parse its plain-text output. Names are matched ignoring case by
 * listing all services first (ResolveUnit), so status, start, stop, install and uninstall each
 * begin with two systemctl listings. Systemctl throws EServiceManagerError when the command cannot
 * run or times out; QueryStatus, StartService and StopService catch it, log it to CodeSite and
 * return failure, while Install and Uninstall let it propagate. Install must reload systemd after
 * writing the file and before enabling; Uninstall disables and stops the unit before removing its
 * file, then reloads.
 */
#include "foundation/system/ServiceManagerSystemd.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/system/ServiceSupervisor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr const char* UNIT_SUFFIX = ".service";

// Splits on newlines, drops a trailing carriage return and skips empty lines, so "a\r\n\nb" gives
// {"a", "b"}.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The first `count` blank-separated words of a line, and the rest of it (leading blanks removed).
std::vector<std::string> SplitWords(const std::string& line, size_t count, std::string& rest) {
    std::vector<std::string> words;
    size_t pos = 0;
    // Example: "a.service loaded active running My svc" with count 4 gives a.service, loaded,
    // active, running and rest "My svc"; a line with fewer words returns fewer than count and an
    // empty rest.
    while (words.size() < count) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos)
            break;
        size_t end = line.find_first_of(" \t", pos);
        words.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? line.size() : end;
    }
    // When the last word ended the line, pos equals its size, find_first_not_of gives npos and
    // rest is "".
    size_t restPos = line.find_first_not_of(" \t", pos);
    rest = restPos == std::string::npos ? std::string() : line.substr(restPos);
    return words;
}

// "Name.service" gives "Name"; other units, and templates ("Name@.service"), give "".
std::string ServiceNameOfUnit(const std::string& unit) {
    const std::string suffix = UNIT_SUFFIX;
    // The strict size test rejects a bare ".service" with no name; "a.socket" fails the suffix
    // compare.
    if (unit.size() <= suffix.size() || unit.compare(unit.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string name = unit.substr(0, unit.size() - suffix.size());
    if (!name.empty() && name.back() == '@')
        return {};
    return name;
}

// Cuts the text at its first newline and caps it at 300 characters so a long error output stays
// short in exception and log messages.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line.size() > 300 ? line.substr(0, 300) : line;
}

// Whole seconds are written as seconds (5000 ms gives "5s"), anything else as milliseconds (1500
// ms gives "1500ms").
std::string TimeSpan(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0)
        return std::to_string(ms.count() / 1000) + "s";
    return std::to_string(ms.count()) + "ms";
}

// Description= expands specifiers, and a trailing backslash would continue the line.
std::string UnitValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += "%%";
        else
            out += c;
    }
    while (!out.empty() && (out.back() == '\\' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

TSystemdServiceManager::TSystemdServiceManager(TSystemdServiceOptions options,
                                               std::shared_ptr<IServiceCommandRunner> runner)
    : FOptions(std::move(options)), FRunner(std::move(runner)) {
    HV_ASSERT(FRunner != nullptr, "TSystemdServiceManager needs a command runner");
}

// "reloading" and "refreshing" still count as running; any value not named here, including an
// unknown one, maps to stopped.
uint32_t TSystemdServiceManager::StateOfActiveState(const std::string& activeState) {
    if (activeState == "active" || activeState == "reloading" || activeState == "refreshing")
        return ssRunning;
    if (activeState == "activating")
        return ssStartPending;
    if (activeState == "deactivating")
        return ssStopPending;
    return ssStopped; // inactive, failed, maintenance
}

std::string TSystemdServiceManager::QuoteExecArgument(const std::string& arg) {
    // An argument stays unquoted only when it is non-empty and made of letters, digits and
    // _./:=@+,-%$; an empty argument is quoted so it still counts as one argument.
    bool plain = !arg.empty();
    for (unsigned char c : arg) {
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::strchr("_./:=@+,-%$", c) != nullptr;
        if (!safe)
            plain = false;
    }
    std::string out;
    if (!plain)
        out += '"';
    // '%' and '$' are doubled even in an unquoted argument ("50%" gives 50%%); backslash and
    // double quote only occur in quoted arguments, since they make the argument non-plain.
    for (char c : arg) {
        switch (c) {
        case '%':
            out += "%%";
            break; // specifier
        case '$':
            out += "$$";
            break; // variable
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            out += c;
        }
    }
    if (!plain)
        out += '"';
    return out;
}

std::string TSystemdServiceManager::UnitFileText(const TServiceConfig& config) {
    // Validation throws before any text is built, so Install writes nothing for an invalid
    // registration.
    ValidateServiceConfig(config);
    std::string exec;
    for (const auto& a : config.CommandLine) {
        if (!exec.empty())
            exec += ' ';
        exec += QuoteExecArgument(a);
    }
    std::string t;
    t += "[Unit]\n";
    t += "Description=" + UnitValue(config.DisplayName.empty() ? config.Name : config.DisplayName) + "\n";
    if (config.RestartOnFailure)
        t += "StartLimitIntervalSec=0\n"; // never give up restarting
    for (const auto& name : config.StartAfter)
        t += "After=" + name + UNIT_SUFFIX + "\n";
    for (const auto& name : config.StartBefore)
        t += "Before=" + name + UNIT_SUFFIX + "\n";
    t += "\n[Service]\n";
    if (config.NotifiesReady) {
        t += "Type=notify\n";
        t += "NotifyAccess=main\n";
    } else {
        t += "Type=simple\n";
    }
    t += "ExecStart=" + exec + "\n";
    t += std::string("Environment=") + SERVICE_NAME_ENV + "=" + config.Name + "\n";
    t += "TimeoutStopSec=" + TimeSpan(config.StopTimeout) + "\n";
    char umaskText[8];
    // Four octal digits with leading zeros, e.g. a mask of 022 gives "0022"; eight bytes hold that
    // and the terminator.
    std::snprintf(umaskText, sizeof umaskText, "%04o", static_cast<unsigned>(ServiceUMask));
    t += std::string("UMask=") + umaskText + "\n";
    if (config.RestartOnFailure) {
        // 5 s after the first failure, growing to 5 minutes (systemd before 254 ignores the steps
        // and keeps 5 s).
        t += config.RestartOnCleanExit ? "Restart=always\n" : "Restart=on-failure\n";
        t += "RestartSec=5s\n";
        t += "RestartSteps=6\n";
        t += "RestartMaxDelaySec=5min\n";
    }
    // Only automatic services get an [Install] section, which the enable in Install needs.
    if (config.StartType == TServiceStartType::Automatic)
        t += "\n[Install]\nWantedBy=multi-user.target\n";
    return t;
}

// Prepends the program and keeps the subcommand (args[1]) for messages. Not starting or timing out
// always throws; a nonzero exit throws only when mustSucceed, otherwise the caller checks
// ExitCode.
TCommandResult TSystemdServiceManager::Systemctl(std::vector<std::string> args, bool mustSucceed) {
    args.insert(args.begin(), FOptions.Systemctl);
    TCommandResult r = FRunner->Run(args);
    std::string what = args.size() > 1 ? args[1] : std::string();
    if (!r.Started)
        throw EServiceManagerError("Cannot run the service manager command: " + FOptions.Systemctl);
    if (r.TimedOut)
        throw EServiceManagerError("Service manager command timed out: " + FOptions.Systemctl + " " + what);
    if (mustSucceed && r.ExitCode != 0)
        throw EServiceManagerError("Service manager command failed: " + FOptions.Systemctl + " " + what +
                                   " (exit code " + std::to_string(r.ExitCode) +
                                   "): " + FirstLine(r.ErrorOutput));
    return r;
}

std::vector<TTarvikService> TSystemdServiceManager::ListServices() {
    // Loaded units carry their state; unit files add the installed ones that are not loaded.
    std::map<std::string, TTarvikService> byKey;
    std::vector<std::string> order;
    // The first entry per case-insensitive key wins, so a loaded unit keeps its state and
    // description when list-unit-files names it again; order keeps first-seen order, which the map
    // alone would lose.
    auto add = [&](const std::string& name, const std::string& display, uint32_t state) {
        std::string key = ServiceNameKey(name);
        if (byKey.count(key))
            return;
        TTarvikService s;
        s.ServiceName = name;
        s.DisplayName = display;
        s.ServiceStatus.CurrentState = state;
        // Only a service that is not stopped accepts a stop.
        s.ServiceStatus.ControlsAccepted = state == ssStopped ? 0 : SERVICE_ACCEPTS_STOP;
        byKey[key] = s;
        order.push_back(key);
    };
    TCommandResult units = Systemctl(
        {"list-units", "--type=service", "--all", "--no-legend", "--no-pager", "--plain", "--full"}, true);
    for (const auto& line : SplitLines(units.Output)) {
        std::string description;
        // A failed unit may carry a leading status mark ("●" or "*") in some systemd versions.
        std::string text = line;
        size_t first = text.find_first_not_of(" \t");
        // The three-byte mark is skipped whole and '*' by one byte, so the unit name becomes the
        // first word.
        if (first != std::string::npos && (text.compare(first, 3, "\xE2\x97\x8F") == 0 || text[first] == '*'))
            text = text.substr(first + (text[first] == '*' ? 1 : 3));
        // The columns are unit, load, active and sub, with the description as the rest; units
        // whose load state is not-found are skipped.
        auto w = SplitWords(text, 4, description);
        if (w.size() < 4 || w[1] == "not-found")
            continue;
        std::string name = ServiceNameOfUnit(w[0]);
        if (!name.empty())
            add(name, description, StateOfActiveState(w[2]));
    }
    TCommandResult files =
        Systemctl({"list-unit-files", "--type=service", "--no-legend", "--no-pager"}, true);
    // Unit files not already seen as loaded units are added as stopped with no description.
    for (const auto& line : SplitLines(files.Output)) {
        std::string rest;
        auto w = SplitWords(line, 1, rest);
        std::string name = w.empty() ? std::string() : ServiceNameOfUnit(w[0]);
        if (!name.empty())
            add(name, "", ssStopped);
    }
    std::vector<TTarvikService> services;
    for (const auto& key : order)
        services.push_back(byKey[key]);
    return services;
}

// An invalid name returns "" without running systemctl. A match returns the name as systemd lists
// it, so "myapp" finds "MyApp.service".
std::string TSystemdServiceManager::ResolveUnit(const std::string& serviceName) {
    if (!IsValidServiceName(serviceName))
        return {};
    std::string key = ServiceNameKey(serviceName);
    for (const auto& s : ListServices())
        if (ServiceNameKey(s.ServiceName) == key)
            return s.ServiceName + UNIT_SUFFIX;
    return {};
}

bool TSystemdServiceManager::QueryUnit(const std::string& unit, TServiceStatus& status) {
    TCommandResult r =
        Systemctl({"show", "--no-pager", "--property=LoadState,ActiveState,SubState", unit}, false);
    // A nonzero exit from show is reported as false, not thrown.
    if (r.ExitCode != 0)
        return false;
    std::string load, active;
    for (const auto& line : SplitLines(r.Output)) {
        // "LoadState=" is 10 characters and "ActiveState=" 12, so the substrings are the bare
        // values.
        if (line.starts_with("LoadState="))
            load = line.substr(10);
        else if (line.starts_with("ActiveState="))
            active = line.substr(12);
    }
    // On false, status is left untouched; on success it is reset first so no earlier field
    // remains.
    if (load.empty() || load == "not-found" || active.empty())
        return false;
    status = TServiceStatus{};
    status.CurrentState = StateOfActiveState(active);
    status.ControlsAccepted = status.CurrentState == ssStopped ? 0 : SERVICE_ACCEPTS_STOP;
    return true;
}

bool TSystemdServiceManager::QueryStatus(const std::string& serviceName, TServiceStatus& status) {
    try {
        std::string unit = ResolveUnit(serviceName);
        return !unit.empty() && QueryUnit(unit, status);
    } catch (const EServiceManagerError& e) {
        CodeSite().SendError(e.Message());
        return false;
    }
}

bool TSystemdServiceManager::StartService(const std::string& serviceName, TServiceStatus& status) {
    try {
        std::string unit = ResolveUnit(serviceName);
        if (unit.empty() || !QueryUnit(unit, status))
            return false;
        if (status.CurrentState != ssStopped)
            return false; // already running: the start request is refused
        // Run without mustSucceed so a failed start is logged with the first line of its error
        // output and the status refreshed rather than thrown.
        TCommandResult r = Systemctl({"start", unit}, false);
        if (r.ExitCode != 0) {
            CodeSite().SendError("Service start failed: " + unit + ": " + FirstLine(r.ErrorOutput));
            // Refreshes status to show the state after the failed start; whether the refresh
            // worked is ignored.
            QueryUnit(unit, status);
            return false;
        }
        QueryUnit(unit, status);
        return true;
    } catch (const EServiceManagerError& e) {
        CodeSite().SendError(e.Message());
        return false;
    }
}

TStopRequestResult TSystemdServiceManager::StopService(const std::string& serviceName,
                                                       TServiceStatus& status) {
    try {
        std::string unit = ResolveUnit(serviceName);
        if (unit.empty() || !QueryUnit(unit, status))
            return TStopRequestResult::Failed;
        // A stopped unit is refused, with status already holding its stopped state.
        if (status.CurrentState == ssStopped)
            return TStopRequestResult::FailedWithStatus;
        TCommandResult r = Systemctl({"stop", unit}, false);
        if (r.ExitCode != 0) {
            CodeSite().SendError("Service stop failed: " + unit + ": " + FirstLine(r.ErrorOutput));
            // FailedWithStatus only when a fresh status could be read, otherwise Failed.
            return QueryUnit(unit, status) ? TStopRequestResult::FailedWithStatus
                                           : TStopRequestResult::Failed;
        }
        if (!QueryUnit(unit, status))
            status.CurrentState = ssStopped; // a unit that was removed meanwhile has stopped too
        return TStopRequestResult::Accepted;
    } catch (const EServiceManagerError& e) {
        CodeSite().SendError(e.Message());
        return TStopRequestResult::Failed;
    }
}

void TSystemdServiceManager::Install(const TServiceConfig& config) {
    // The config is validated before any systemctl call; a name matching an installed unit in any
    // letter case is refused.
    std::string text = UnitFileText(config);
    if (!ResolveUnit(config.Name).empty())
        throw EServiceManagerError("Service already installed: " + config.Name);
    std::string path = FOptions.UnitDir + "/" + config.Name + UNIT_SUFFIX;
    WriteServiceFileAtomic(path, text, 0644);
    // systemd must reload before enable can find the new unit file.
    Systemctl({"daemon-reload"}, true);
    if (config.StartType == TServiceStartType::Automatic)
        Systemctl({"enable", config.Name + UNIT_SUFFIX}, true);
}

void TSystemdServiceManager::Uninstall(const std::string& serviceName) {
    std::string unit = ResolveUnit(serviceName);
    if (unit.empty())
        throw EServiceManagerError("Service not installed: " + serviceName);
    // Only a unit whose file is in UnitDir can be removed: a missing file throws before the unit
    // is disabled or stopped.
    std::string path = FOptions.UnitDir + "/" + unit;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        throw EServiceManagerError("Service unit file not found: " + path);
    // "--now" also stops the unit; this runs while the unit file still exists, and the final
    // reload drops the removed unit from systemd.
    Systemctl({"disable", "--now", unit}, true);
    if (unlink(path.c_str()) != 0)
        throw EServiceManagerError("Cannot remove unit file " + path + ": " + strerror(errno));
    Systemctl({"daemon-reload"}, true);
}

} // namespace hv
