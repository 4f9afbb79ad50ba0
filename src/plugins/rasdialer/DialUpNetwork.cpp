/*
 * Dials and hangs up named pppd peer entries, and reports the outcome as dial-up error codes with
 * texts. Each link is started with linkname "hvras-" + entry. pppd's pid file and the process's
 * command line then identify that link. Dial spawns pppd with updetach and polls its first process
 * until it exits, the dial time-out passes or Cancelled returns true, then maps the exit code.
 * Hangup and IsConnected find the running link through LinkPid. Hangup stops it with SIGTERM and,
 * after HangupTimeoutMs, SIGKILL. Besides processes and files, the only state is the options.
 */
#include "plugins/rasdialer/DialUpNetwork.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, which Dial passes on to pppd unchanged.
extern char** environ;

namespace hv {

namespace {

using TClock = std::chrono::steady_clock;
// The interval at which Dial and Hangup poll a process's state.
constexpr auto PollStep = std::chrono::milliseconds(50);

std::string LinkName(const std::string& entry) {
    // The entry "work" gives the link name "hvras-work", which Dial passes to pppd and LinkPid
    // looks for.
    return "hvras-" + entry;
}

// pppd's exit codes, as dial-up error codes.
int FromPppdExit(int code, bool entryExists) {
    // Exit code 2 becomes ErrorEntryNotFound when the peers file is missing, and 651 otherwise.
    // Every code without its own case also becomes 651. ErrorText holds the texts for these codes.
    switch (code) {
    case 0:
        return 0;
    case 2:
        return entryExists ? 651 : TPppdDialUp::ErrorEntryNotFound; // option error
    case 3:
        return 5; // not root
    case 4:
    case 6:
    case 7:
        return 633; // no kernel PPP, lock, open
    case 8:
        return 678; // the chat script failed
    case 10:
        return 734; // negotiation failed
    case 11:
    case 19:
        return 691; // authentication
    case 15:
    case 16:
        return 628; // peer dead, hang-up
    default:
        return 651;
    }
}

// The state letter follows ") " after the command name. rfind copes with a name that itself holds
// ')'. For "123 (pppd) S ..." the letter at close + 2 is 'S', so the process counts as alive. A
// zombie ('Z') or a missing entry counts as dead.
bool Alive(int pid) {
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

TPppdDialUp::TPppdDialUp(TPppdOptions Options) : FOptions(std::move(Options)) {}

bool TPppdDialUp::Available() const {
    struct stat st {};
    // The binary must be a regular file that this process may execute.
    return ::stat(FOptions.PppdPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(FOptions.PppdPath.c_str(), X_OK) == 0;
}

bool TPppdDialUp::ValidEntryName(const std::string& EntryName) {
    // The name becomes a pppd argument and part of file paths. A leading '-' or '.' is refused,
    // and only letters, digits, '.', '_' and '-' are allowed, so no '/' can leave the directory.
    if (EntryName.empty() || EntryName.size() > 64 || EntryName[0] == '.' || EntryName[0] == '-')
        return false;
    for (char c : EntryName)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

std::string TPppdDialUp::ErrorText(int Code) {
    static const std::map<int, std::string> texts = {
        {5, "Access is denied."},
        {623, "The system could not find the phone book entry for this connection."},
        {628, "The connection was closed."},
        {633, "The modem (or other connecting device) is already in use or is not configured properly."},
        {651, "The modem (or other connecting device) has reported an error."},
        {678, "The remote computer did not respond."},
        {691, "Access was denied because the username and/or password was invalid on the domain."},
        {718, "The connection timed out waiting for a valid response from the remote computer."},
        {734, "The PPP link control protocol was terminated."},
    };
    // ErrorNotSupported is checked before the table. Any code that is not listed reads as "Dial-up
    // error " followed by the code.
    if (Code == ErrorNotSupported)
        return "Function not Supported";
    auto it = texts.find(Code);
    return it != texts.end() ? it->second : "Dial-up error " + std::to_string(Code);
}

int TPppdDialUp::LinkPid(const std::string& EntryName) const {
    if (!ValidEntryName(EntryName))
        return 0;
    // pppd names its pid file after the link, for example RunDir/ppp-hvras-work.pid.
    std::ifstream in(FOptions.RunDir + "/ppp-" + LinkName(EntryName) + ".pid");
    int pid = 0;
    if (!(in >> pid) || !Alive(pid))
        return 0;
    // a reused process id belongs to someone else: the link's pppd names its link
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmd)), {});
    // Arguments in cmdline are separated by NUL. Matching with a NUL on each side makes
    // "hvras-work" match that whole argument only, and not "hvras-work2".
    return args.find(std::string("\0", 1) + LinkName(EntryName) + std::string("\0", 1)) != std::string::npos
               ? pid
               : 0;
}

bool TPppdDialUp::IsConnected(const std::string& EntryName) const {
    return LinkPid(EntryName) != 0;
}

int TPppdDialUp::Dial(const std::string& EntryName, const std::function<bool()>& Cancelled) {
    if (!ValidEntryName(EntryName))
        return ErrorEntryNotFound;
    // A link that is already up counts as success, and no second pppd is started.
    if (IsConnected(EntryName))
        return 0;
    std::vector<std::string> args{FOptions.PppdPath, "call",     EntryName,
                                  "updetach",        "linkname", LinkName(EntryName)};
    std::vector<char*> argv;
    // argv points into args, which stays alive until after posix_spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // pppd's standard input and output go to /dev/null, so it cannot block on or write to this
    // process's streams.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return ErrorNotSupported;
    // with updetach pppd's first process ends once the link is up, or with the reason it failed
    const auto until = TClock::now() + std::chrono::milliseconds(FOptions.DialTimeoutMs);
    int status = 0;
    for (;;) {
        // 0 means pppd is still running; an error other than EINTR ends the dial with 651.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return 651;
        if (TClock::now() > until || (Cancelled && Cancelled())) {
            ::kill(pid, SIGTERM);
            const auto killAt = TClock::now() + std::chrono::milliseconds(FOptions.HangupTimeoutMs);
            // SIGKILL is sent on every poll once killAt has passed, until waitpid reaps the
            // process.
            while (::waitpid(pid, &status, WNOHANG) != pid) {
                if (TClock::now() > killAt)
                    ::kill(pid, SIGKILL);
                std::this_thread::sleep_for(PollStep);
            }
            // A link that already detached would outlive its first process, so it is hung up as
            // well.
            Hangup(EntryName);
            return 718;
        }
        std::this_thread::sleep_for(PollStep);
    }
    // A first process that ended by a signal has no exit code to map.
    if (!WIFEXITED(status))
        return 651;
    struct stat st {};
    // Only exit code 2 uses this check, to tell a missing peers entry from other option errors.
    const bool entryExists = ::stat((FOptions.PeersDir + "/" + EntryName).c_str(), &st) == 0;
    return FromPppdExit(WEXITSTATUS(status), entryExists);
}

void TPppdDialUp::Hangup(const std::string& EntryName) {
    const int pid = LinkPid(EntryName);
    if (pid == 0)
        return;
    ::kill(pid, SIGTERM);
    const auto until = TClock::now() + std::chrono::milliseconds(FOptions.HangupTimeoutMs);
    // The link's pppd is not a child of this process, so it is watched through /proc rather than
    // with waitpid. After SIGKILL the method returns without waiting.
    while (Alive(pid)) {
        if (TClock::now() > until) {
            ::kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(PollStep);
    }
}

} // namespace hv
