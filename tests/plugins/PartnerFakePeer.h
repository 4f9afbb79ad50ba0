#pragma once
// A partner's fake service (a python3 program under testing/partners) as a test peer on loopback:
// started with a port file and a log file, stopped by its process id; its log holds one JSON
// object a line.
#include "../foundation/FileTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace hv::test {

inline constexpr const char* PartnerPython = "/usr/bin/python3";

// True when the programs exist; under CI their absence fails the test instead.
inline bool PartnerPeersPresent(std::initializer_list<const char*> programs) {
    bool present = true;
    for (const char* p : programs)
        present = present && ::access(p, X_OK) == 0;
    if (!present && std::getenv("CI"))
        ADD_FAILURE() << "a program the partner fake needs is missing";
    return present;
}

class TPartnerFakePeer {
public:
    TPartnerFakePeer(const TTempFolder& dir, const std::string& script,
                     std::vector<std::string> extraArgs = {})
        : FLog(dir / "fake.log") {
        const std::string portFile = dir / "fake.port";
        std::vector<std::string> args{
            PartnerPython, std::string(HV_SOURCE_DIR) + "/testing/partners/" + script,
            "--port-file", portFile,
            "--log",       FLog};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        posix_spawn_file_actions_t actions; // its output would hold a test's pipes open
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        FPid = SpawnChild(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_TRUE(WaitUntil([&] { return ::access(portFile.c_str(), R_OK) == 0; }))
            << script << " did not start";
        FPort = ReadFile(portFile);
    }
    ~TPartnerFakePeer() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TPartnerFakePeer(const TPartnerFakePeer&) = delete;
    TPartnerFakePeer& operator=(const TPartnerFakePeer&) = delete;

    const std::string& Port() const { return FPort; }
    // The logged entries of one event.
    std::vector<std::string> Entries(const std::string& event = "request") const {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(FLog));
        for (std::string line; std::getline(in, line);)
            if (line.find("\"event\": \"" + event + "\"") != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    std::string FLog;
    std::string FPort;
    pid_t FPid = -1;
};

// The value of a text field of one logged entry (JSON escapes left as they are).
inline std::string FakeField(const std::string& entry, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const size_t at = entry.find(key);
    if (at == std::string::npos)
        return "<missing>";
    const size_t start = at + key.size();
    size_t end = start;
    while (end < entry.size() && entry[end] != '"')
        end += entry[end] == '\\' ? 2 : 1;
    return entry.substr(start, end - start);
}

// What run_script printed and its exit code.
struct TScriptRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs the run_script tool with the arguments, the environment variables set for it alone.
inline TScriptRun RunScriptTool(const TTempFolder& dir, const std::string& runScript,
                                std::vector<std::string> args,
                                const std::vector<std::pair<std::string, std::string>>& env) {
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir / "run-out.log", err = dir / "run-err.log";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), runScript);
    const pid_t pid = SpawnChild(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    for (const auto& [name, value] : env)
        ::unsetenv(name.c_str());
    TScriptRun r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.ExitCode = WEXITSTATUS(status);
    r.Out = ReadFile(out);
    r.Err = ReadFile(err);
    return r;
}

inline bool FakeSawNoErrors(const std::string& entry) {
    return entry.find("\"errors\": []") != std::string::npos;
}

} // namespace hv::test
