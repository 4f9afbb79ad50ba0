#pragma once
// A modem line for the serial plug-in's tests: a pseudo-terminal pair from socat, with our fake
// Hayes modem (fake_modem.py) on one end; the plug-in opens the other. Peers are stopped by pid.
#include "../foundation/FileTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::test {

inline bool InCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

inline std::string FindProgram(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates)
        if (::access(c.c_str(), X_OK) == 0)
            return c;
    return {};
}

// Skips the test, or fails it under CI, when a peer program is missing.
#define HV_REQUIRE_PEER(path, name)                                                                          \
    do {                                                                                                     \
        if ((path).empty()) {                                                                                \
            if (::hv::test::InCI())                                                                          \
                FAIL() << "peer program missing: " << (name);                                                \
            GTEST_SKIP() << "peer program missing: " << (name);                                              \
        }                                                                                                    \
    } while (0)

inline std::string Socat() {
    return FindProgram({"/usr/bin/socat", "/bin/socat"});
}
inline std::string Python3() {
    return FindProgram({"/usr/bin/python3"});
}
inline std::string Sz() {
    return FindProgram({"/usr/bin/sz", "/usr/bin/lsz"});
}
inline std::string Rz() {
    return FindProgram({"/usr/bin/rz", "/usr/bin/lrz"});
}
inline std::string FakeModem() {
    return std::string(HV_SOURCE_DIR) + "/tests/plugins/fake_modem.py";
}

inline void StopChild(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // socat and the modem end at once on SIGTERM; a hung one is killed
    for (int i = 0; i < 400; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = 0;
}

// A pseudo-terminal pair: LinePath for the plug-in, ModemPath for the peer.
class TPtyPair {
public:
    explicit TPtyPair(const TTempFolder& dir) : LinePath(dir / "line"), ModemPath(dir / "modem") {
        FSocat = SpawnChild(
            {Socat(), "PTY,link=" + LinePath + ",raw,echo=0", "PTY,link=" + ModemPath + ",raw,echo=0"});
        Ready = WaitUntil(
            [&] { return std::filesystem::exists(LinePath) && std::filesystem::exists(ModemPath); });
    }
    ~TPtyPair() { StopChild(FSocat); }
    bool Running() {
        int status;
        return FSocat > 0 && ::waitpid(FSocat, &status, WNOHANG) == 0;
    }
    std::string LinePath, ModemPath;
    bool Ready = false;

private:
    pid_t FSocat = 0;
};

// The fake modem on the modem end of a pair; args go after the line path.
class TFakeModem {
public:
    // Returns once the modem listens on its line: a dial before that would time out, and the modem
    // would answer it later, into the next dial.
    TFakeModem(const std::string& modemPath, std::vector<std::string> args) {
        const std::string ready = modemPath + ".ready";
        ::unlink(ready.c_str());
        std::vector<std::string> argv{Python3(), FakeModem(), modemPath, "--ready", ready};
        argv.insert(argv.end(), args.begin(), args.end());
        FPid = SpawnChild(argv);
        EXPECT_TRUE(WaitUntil([&] { return ::access(ready.c_str(), F_OK) == 0; })) << "the fake modem did not start";
    }
    ~TFakeModem() { StopChild(FPid); }
    pid_t Pid() const { return FPid; }
    // Waits until the modem (and what it ran) ended on its own.
    bool WaitEnded() {
        return WaitUntil([&] {
            int status;
            if (FPid > 0 && ::waitpid(FPid, &status, WNOHANG) == FPid)
                FPid = 0;
            return FPid == 0;
        });
    }

private:
    pid_t FPid = 0;
};

// Bytes of every value, then pseudo-random ones.
inline std::string TestBytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; ++i)
        s[i] = char(i < 256 * 64 ? i & 0xff : rng() & 0xff);
    return s;
}

} // namespace hv::test
