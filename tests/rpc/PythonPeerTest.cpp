// The independent Python peer (tests/rpc/wire_peer.py, written from the wire document) against the C++
// runtime: Python frames (deflated and enveloped) decoded by the C++ server, C++ frames decoded by Python,
// and the C++ client against a Python server.
#include "TestTypes.h"
#include "rpc/ROServerChannels.h"
#include "rpc/ROTCPChannel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hv;
using namespace hv::rotest;

namespace {

// execv does not search PATH, so the interpreter needs an absolute path.
const char* kPython = "/usr/bin/python3";

// A child process with its stdin and stdout on pipes; no shell involved.
class TChild {
public:
    // Creates two pipes: `in` carries the parent's writes to the child's stdin, and `out` carries
    // the child's stdout back to the parent.
    explicit TChild(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        FPid = fork();
        if (FPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            // execv returns only on failure; _exit(127) then ends the forked copy without running
            // the test process's exit handlers.
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The parent closes the child's ends so that, once the child exits, no writer is left on
        // `out` and read() sees end of file.
        close(in[0]);
        close(out[1]);
        FIn = in[1];
        FOut = out[0];
    }
    // A child that Wait did not reap is killed and reaped, so a failed test leaves neither a stray
    // interpreter nor a zombie.
    ~TChild() {
        if (FIn >= 0)
            close(FIn);
        close(FOut);
        if (FPid > 0 && !FReaped) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    // Everything the child writes until it ends or the time-out passes.
    std::string ReadAll(int timeoutMs) {
        // Recomputes the remaining time on each pass, so the whole call never waits much past
        // timeoutMs; it also stops on a poll timeout or error, or when read returns 0 at end of
        // file.
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            if (left <= 0)
                break;
            pollfd p{FOut, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                break;
            char buf[4096];
            ssize_t n = read(FOut, buf, sizeof(buf));
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    // Reads one byte at a time so nothing after the newline is taken from the pipe; it polls in
    // 100 ms slices and returns the line without its newline, or a partial line on time-out or end
    // of file.
    std::string ReadLine(int timeoutMs) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char c;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{FOut, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            if (read(FOut, &c, 1) != 1 || c == '\n')
                break;
            line.push_back(c);
        }
        return line;
    }
    // Checks every 20 ms, so 10000 ms gives at most 500 checks; it returns the exit code, -1 if a
    // signal ended the child, or -2 if it is still running.
    int Wait(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FReaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -2;
    }

private:
    pid_t FPid = -1;
    int FIn = -1, FOut = -1;
    bool FReaped = false;
};

std::string PeerScript() {
    return std::string(HV_SOURCE_DIR) + "/tests/rpc/wire_peer.py";
}

} // namespace

TEST(ROPythonPeer, PythonClientAgainstTheCppServers) {
    RegisterTestTypes();
    // Each test runs twice: without an envelope ("-" tells the peer so), then with one whose name
    // and password both sides share.
    for (bool sealed : {false, true}) {
        TROServer server;
        AddTestServices(server);
        if (sealed)
            server.AddEnvelope("SfbykiuRiepxuTkmdetrdki", "py pass");
        TROTCPServer tcp(server, false);
        TROHTTPServer http(server);
        // The peer receives its mode, the TCP port, the HTTP URL, the envelope name or "-", and
        // the password.
        TChild child({kPython, PeerScript(), "client", std::to_string(tcp.Port()), http.URL(),
                      sealed ? "SfbykiuRiepxuTkmdetrdki" : "-", "py pass"});
        // Returns once the peer exits and closes stdout, or after 120 s; the output is attached to
        // the failure messages.
        std::string out = child.ReadAll(120000);
        EXPECT_EQ(child.Wait(10000), 0) << out;
        EXPECT_NE(out.find("OK"), std::string::npos) << out;
    }
}

TEST(ROPythonPeer, CppClientAgainstThePythonServer) {
    RegisterTestTypes();
    for (bool sealed : {false, true}) {
        TChild child({kPython, PeerScript(), "serve", sealed ? "M" : "-", "py pass"});
        // The Python server prints its port as its first line; an empty line means it did not
        // start within 30 s.
        std::string port = child.ReadLine(30000);
        ASSERT_FALSE(port.empty());
        auto message = std::make_shared<TROBinMessage>();
        if (sealed)
            message->SetEnvelope(std::make_shared<TROAESEnvelope>("M", "py pass"));
        {
            auto channel = std::make_shared<TTCPChannel>("127.0.0.1", uint16_t(std::stoi(port)));
            auto svc = TRORemoteService(message, channel).Query<ITestSvc>();
            EXPECT_EQ(svc->Echo("abc"), "cba");
            std::string big(5000, 'q');
            big[0] = 'z';
            // Echo reverses its text, so the 'z' at the front must come back last.
            EXPECT_EQ(svc->Echo(big).back(), 'z'); // deflated by both sides
            try {
                svc->Echo("raise");
                ADD_FAILURE();
            } catch (const ETarvikServerUnavailable& e) {
                // A server-side raise reaches the client as ETarvikServerUnavailable, and both its
                // message and Msg are checked.
                EXPECT_EQ(e.Message(), "An exception was raised on the server: py");
                EXPECT_EQ(e.Msg, "M");
            }
        } // the channel closes: the Python server ends
        EXPECT_EQ(child.ReadLine(30000), "OK");
        EXPECT_EQ(child.Wait(10000), 0);
    }
}
