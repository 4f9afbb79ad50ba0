#pragma once
// The real hvediclient binary as a child process of a test, and the environment a run needs.
#include "../foundation/ServiceTestSupport.h"
#include "foundation/config/HalvaneEncryption.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hv::test {

inline const std::string ClientBinary = std::string(HV_BINARY_DIR) + "/apps/hvediclient";

// Settings in home, services in the local registry under state; undone when the object goes.
class TClientEnvironment {
public:
    TClientEnvironment(const std::string& home, const std::string& state) {
        ::setenv("HVEDICLIENT_HOME", home.c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", state.c_str(), 1);
        ::unsetenv("NOTIFY_SOCKET");
        // The tests follow the client by its method traces and count its every run.
        ::setenv("HV_LOG_METHOD_TRACES", "1", 1);
    }
    ~TClientEnvironment() {
        ::unsetenv("HVEDICLIENT_HOME");
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
        ::unsetenv("HV_LOG_METHOD_TRACES");
    }
    TClientEnvironment(const TClientEnvironment&) = delete;
    TClientEnvironment& operator=(const TClientEnvironment&) = delete;
};

// One run of the binary with its standard error in a file; killed if still running at the end.
class TClientProcess {
public:
    ~TClientProcess() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    // False when the process could not be started.
    bool Start(std::vector<std::string> args, const std::string& errFile) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), ClientBinary);
        args.insert(args.begin(), Prefix.begin(), Prefix.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int r = ::posix_spawnp(&FPid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return r == 0;
    }
    // A program that starts the client with its own arguments (for example setpriv with fewer
    // rights); empty: the client itself.
    std::vector<std::string> Prefix;

    pid_t Pid() const { return FPid; }
    void Signal(int sig) const {
        if (FPid > 0)
            ::kill(FPid, sig);
    }
    // Exit code (128 + signal when killed), or -1 when the process did not end within the bound.
    int WaitExit(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        if (FPid > 0) {
            int status = 0;
            if (!WaitUntil([&] { return ::waitpid(FPid, &status, WNOHANG) == FPid; }, bound))
                return -1;
            FPid = -1;
            FExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return FExit;
    }
    // True while the process runs (one that ended keeps its exit code for WaitExit).
    bool Running() {
        if (FPid <= 0)
            return false;
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) != FPid)
            return true;
        FPid = -1;
        FExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

private:
    pid_t FPid = -1;
    int FExit = -1;
};

// A port nobody listens on now on the given IPv4 address, below the kernel's range of ephemeral
// ports: a port of that range, once released, may go to any outgoing connection of the tests running
// beside, and a server that is to come back on its port must find it free.
inline int FreePort(uint32_t address) {
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below(10000, std::max(10001, ephemeralLow - 1));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = below(pick);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(address);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return 0;
}

inline int FreeLoopbackPort() {
    return FreePort(INADDR_LOOPBACK);
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Any program as a child process (the practice-server program, the client), with its standard output
// and error in one file and, optionally, a pipe to its standard input; killed if still running at the end.
class TChild {
public:
    ~TChild() { Kill(); }
    void Start(std::vector<std::string> args, const std::string& outFile, bool withInput) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int in[2] = {-1, -1};
        if (withInput) {
            ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&FPid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (withInput) {
            ::close(in[0]);
            FInput = in[1];
        }
    }
    // One line to the standard input (started withInput).
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(FInput, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    pid_t Pid() const { return FPid; }
    // Exit code after a signal, or -1 when it did not end within the bound.
    int Stop(int sig, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        if (FPid <= 0)
            return -1;
        ::kill(FPid, sig);
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(FPid, &status, WNOHANG) == FPid; }, bound))
            return -1;
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Kill() {
        if (FInput >= 0)
            ::close(FInput);
        FInput = -1;
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }

private:
    pid_t FPid = -1;
    int FInput = -1;
};

// The HTTP port that the practice-server simulator wrote to its ports file (--ports-file), once it
// is there; "" when it did not come within the bound.
inline std::string PracticeServerHTTPPort(const std::filesystem::path& portsFile) {
    if (!WaitUntil([&] { return std::filesystem::exists(portsFile); }, std::chrono::seconds(20)))
        return {};
    const std::string ports = ReadText(portsFile.string());
    const size_t at = ports.find("http=");
    if (at == std::string::npos)
        return {};
    return ports.substr(at + 5, ports.find('\n', at) - at - 5);
}

// Settings of the client OPS (password "drill-pw") on the simulator's HTTP channel at that port;
// moreLists go into DataLists after the two lists.
inline std::string OPSSettingsText(const std::string& httpPort, const std::string& moreLists = "") {
    const std::string password = THalvaneEncryption().EncryptString("drill-pw", "OPS");
    return "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[OPS]]></ID>"
           "<Password><![CDATA[" +
           password +
           "]]></Password></Main><Comms><HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL><![CDATA["
           "http://127.0.0.1:" +
           httpPort + "/BIN]]></HTTPURL><TCPEnabled>0</TCPEnabled></Comms>" + moreLists +
           "</DataLists></EDIClientSettings>\r\n";
}

// How often what occurs in text (overlapping occurrences counted).
inline size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// Starts the practice-server program on the configuration folder (its data under root/data) and
// answers its HTTP port, empty when it did not report one.
inline std::string StartPracticeServer(TChild& server, const std::string& program,
                                       const std::filesystem::path& config,
                                       const std::filesystem::path& root) {
    server.Start({program, config.string(), "--data", (root / "data").string(), "--ports-file",
                  (root / "ports").string()},
                 (root / "server.out").string(), true);
    return PracticeServerHTTPPort(root / "ports");
}

// The client's settings in home: client C1 (password "e2e-pw", stored encrypted) over HTTP to the port.
inline void WriteHttpClientSettings(const std::filesystem::path& home, const std::string& httpPort) {
    const std::string password = THalvaneEncryption().EncryptString("e2e-pw", "C1");
    WriteText(home / "SETTINGS.XML",
              "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[C1]]></ID>"
              "<Password><![CDATA[" +
                  password +
                  "]]></Password></Main><Comms><HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL><![CDATA["
                  "http://127.0.0.1:" +
                  httpPort +
                  "/BIN]]></HTTPURL><TCPEnabled>0</TCPEnabled></Comms></DataLists></EDIClientSettings>\r\n");
}

// The log the client wrote to "client.log" of the "Logging" list: one file per day, client-YYYY-MM-DD.log.
inline std::string ClientLogText(const std::string& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("client-", 0) == 0)
            text += ReadText(entry.path().string());
    return text;
}

} // namespace hv::test
