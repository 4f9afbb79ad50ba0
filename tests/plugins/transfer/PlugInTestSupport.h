#pragma once
// Shared by the tests of the processes, hash, TCP, FTP and SFTP plug-ins: a profile engine with
// every registered plug-in, the main log in memory, a scratch folder and the run_script tool.
#include "../../foundation/FileTestSupport.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv::test {

// Under CI a missing peer program fails the test; elsewhere it skips it.
#define HV_REQUIRE_PEER(cond, what)                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")                               \
                FAIL() << "peer missing under CI: " << (what);                                               \
            GTEST_SKIP() << "peer missing: " << (what);                                                      \
        }                                                                                                    \
    } while (0)

inline void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

// How long a peer (a server program) may take to start on a loaded machine.
constexpr std::chrono::seconds PeerStartLimit{90};

// Waits for a condition, polling; false when it did not hold in time.
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A listening socket on a free loopback port (nobody accepts unless the caller does); its
// descriptor, and the port in port.
inline int ListenLoopback(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(s, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

class TPlugInScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterScriptPlugIns();
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
        Engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    }
    void TearDown() override {
        Engine.reset();
        TCodeSiteDispatcher::Instance().SetDestinations({});
    }

    // Compiles and runs the program with %D the scratch folder; answers the global r, or
    // "error: " and the run-time error's message, or "compile: " and the first message. The engine
    // (with its plug-in instances) is kept, so state carries over to the next call as between
    // two firings of a profile.
    std::string Run(std::string program) {
        ReplaceAll(program, "%D", D.Path());
        std::vector<std::string> msgs;
        if (!Engine->CompileScript(program, &msgs, "", true))
            return "compile: " + (msgs.empty() ? std::string() : msgs[0]);
        if (!Engine->ExecuteScript(false))
            return "error: " + Engine->ExceptionInfo().ExceptionMessage;
        return Engine->PSScript().Engine()->Global("r").AsUtf8();
    }

    bool Logged(TLogKind kind, const std::string& part) const {
        for (auto& e : FLog->Entries())
            if (e.Kind == kind &&
                (e.Text.find(part) != std::string::npos || e.Value.find(part) != std::string::npos))
                return true;
        return false;
    }
    // Every log text and value, one line each (to look for secrets).
    std::string AllLogText() const {
        std::string all;
        for (auto& e : FLog->Entries())
            all += e.Text + " " + e.Value + "\n";
        return all;
    }

    TTempFolder D{"plugins19"};
    std::shared_ptr<TMemoryLogDestination> FLog;
    std::unique_ptr<TEDIClientScriptEngineExecute> Engine;
};

// Runs a program (args[0] a path) and answers its standard output.
inline std::string RunCapture(const std::vector<std::string>& args) {
    TTempFolder dir("capture");
    const std::string out = dir / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = SpawnChild(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return ReadFile(out);
}

struct TToolRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// The run_script tool on a script: a real process, as an operator runs a profile by hand.
inline TToolRun RunScriptTool(TTempFolder& dir, const std::string& script) {
#ifdef HV_RUN_SCRIPT
    WriteFile(dir / "tool-script.pas", script);
    std::vector<std::string> args{HV_RUN_SCRIPT, dir / "tool-script.pas"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = dir / "tool-out.txt", err = dir / "tool-err.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = SpawnChild(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    TToolRun r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.ExitCode = WEXITSTATUS(status);
    r.Out = ReadFile(out);
    r.Err = ReadFile(err);
    return r;
#else
    (void)dir;
    (void)script;
    return {};
#endif
}

} // namespace hv::test
