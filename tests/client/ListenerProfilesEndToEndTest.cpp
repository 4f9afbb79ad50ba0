// The HL7 listener inside the real client (hvediclient against the practice-server program): a
// profile whose listener cannot start (its port taken by another program or by another profile, a
// save folder that cannot be used) is logged with its name and port and tried again on its own while
// the other profiles run; a mistyped bound is logged and its default used. And the client's memory
// when 32 laboratories send 17 MB each and leave.
#include "ClientProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HeldKiB;
using test::ReadText;
using test::TChild;
using test::TTempDir;
using test::WaitUntil;
using test::WriteText;

// HV_TEST_CLIENT_BINARY names another build of the client to try (a plain one, for its own memory figures).
const std::string ClientBinary = std::getenv("HV_TEST_CLIENT_BINARY")
                                     ? std::getenv("HV_TEST_CLIENT_BINARY")
                                     : std::string(HV_BINARY_DIR) + "/apps/hvediclient";
const std::string ServerBinary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";

// A port free on every IPv4 address, as the listener binds.
int FreePort() {
    return test::FreePort(INADDR_ANY);
}

// Another program holding a port (every IPv4 address, as the listener binds).
int HoldPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr char VT = 0x0B, FS = 0x1C, CR = 0x0D;

// One message on a new connection: True when its acknowledgement names its control ID.
bool SendMessage(int port, const std::string& controlId) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string frame = std::string(1, VT) + "MSH|^~\\&|LAB|LF|EMR|CL|20240101||ORU^R01|" +
                                  controlId + "|P|2.3\rPID|1||77" + FS + CR;
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
            char buffer[4096];
            ssize_t n;
            while (in.find(FS) == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                in.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return in.find("MSA|CA|" + controlId) != std::string::npos;
}

// The highest memory a process holds while the object lives (or until Stop).
class TPeakWatch {
public:
    explicit TPeakWatch(pid_t pid)
        : FPeak(HeldKiB(pid)), FThread([this, pid] {
              while (!FStop) {
                  FPeak = std::max(FPeak.load(), HeldKiB(pid));
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~TPeakWatch() { Stop(); }
    long Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return FPeak;
    }

private:
    std::atomic<bool> FStop{false};
    std::atomic<long> FPeak;
    std::thread FThread;
};

class ListenerProfilesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "terminal mode needs administrator rights";
        ::setenv("HVEDICLIENT_HOME", Home.string().c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Root / "state").string().c_str(), 1);
        ::unsetenv("NOTIFY_SOCKET");
        // The tests count the profiles' runs line by line: runs that repeat the run before are
        // written too (at the operator's level they are counted).
        ::setenv("HV_LOG_METHOD_TRACES", "1", 1);
        fs::create_directories(Home);
    }
    void TearDown() override {
        Client.Kill();
        Server.Kill();
        ::unsetenv("HVEDICLIENT_HOME");
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
        ::unsetenv("HV_LOG_METHOD_TRACES");
    }
    // The server offers client C1 these profiles (name, listener options or "" for none).
    void StartServer(const std::vector<std::pair<std::string, std::string>>& profiles) {
        const fs::path config = Root / "config";
        WriteText(config / "server.ini",
                  "[Server]\nHost=127.0.0.1\nHTTPPort=0\nTCPPort=-1\nSuperTCPPort=-1\n");
        std::string ids;
        for (size_t i = 0; i < profiles.size(); ++i) {
            const std::string id = "P" + std::to_string(i + 1);
            ids += (i ? "," : "") + id;
            const auto& [name, options] = profiles[i];
            WriteText(
                config / "profiles" / (id + ".ini"),
                "[Profile]\nName=" + name + "\nInterval=" + (options.empty() ? "1" : "3600") +
                    (options.empty() ? "" : "\nListenerPlugInID=HL7TCP\nListenerPlugInOptions=" + options) +
                    "\nScript=begin LOG.Information('" + name + " ' + 'ran'); end.\n");
        }
        WriteText(config / "clients.ini",
                  "[C1]\nPassword=e2e-pw\nAccept=yes\nProfiles=" + ids + "\nCloud=no\n");
        const std::string httpPort = test::StartPracticeServer(Server, ServerBinary, config, Root);
        ASSERT_FALSE(httpPort.empty()) << ReadText((Root / "server.out").string());
        test::WriteHttpClientSettings(Home, httpPort);
    }
    void StartClient() { Client.Start({ClientBinary, "-Standalone"}, (Root / "client.out").string(), false); }
    size_t Count(const std::string& text) const { return test::Occurrences(ClientLog(), text); }
    std::string ClientLog() const { return ReadText((Root / "client.out").string()); }

    TTempDir Temp;
    fs::path Root = Temp.Path();
    fs::path Home = Root / "home";
    TChild Server;
    TChild Client;
};

// Rows of mistakes in listener profiles; for each, what an operator sees: which profiles run and
// what the log says. The profile "Other" (no listener, every second) must run in every row.
TEST_F(ListenerProfilesEndToEnd, AListenerThatCannotStartStopsOnlyItsOwnProfile) {
    const int taken = FreePort(), shared = FreePort(), typo = FreePort(), blank = FreePort();
    const int holder = HoldPort(taken);
    ASSERT_GE(holder, 0);
    const std::string in = (Root / "lab-in").string();
    StartServer(
        {{"Other", ""},
         {"Port taken", "PORT=" + std::to_string(taken) + "\\nSAVEPATH=" + in + "1"},
         {"Shared A", "PORT=" + std::to_string(shared) + "\\nSAVEPATH=" + in + "2"},
         {"Shared B", "PORT=" + std::to_string(shared) + "\\nSAVEPATH=" + in + "3"},
         {"Typo bound", "PORT=" + std::to_string(typo) + "\\nSAVEPATH=" + in + "4\\nIdleTimeoutMs=10min"},
         {"No folder", "PORT=" + std::to_string(blank) + "\\nSAVEPATH=  "}});
    StartClient();
    // The other profiles run, the one with a typo in a bound too.
    ASSERT_TRUE(WaitUntil([&] { return Count("Other ran") >= 3; }, 60s)) << ClientLog();
    EXPECT_EQ(Count("Listening on port: " + std::to_string(typo)), 1u);
    EXPECT_GE(Count("The listener option IdleTimeoutMs is not a positive whole number: '10min'; using the "
                    "default 600000"),
              1u);
    EXPECT_TRUE(SendMessage(typo, "TYPO1"));
    EXPECT_EQ(Count("Listening on port: " + std::to_string(shared)), 1u);
    EXPECT_TRUE(SendMessage(shared, "SHARED1"));
    // The ones that cannot start are named with their port, once (not at every try).
    const std::string takenLine =
        "The listener of profile Port taken (P2), port " + std::to_string(taken) + " cannot start:";
    EXPECT_EQ(Count(takenLine), 1u) << ClientLog();
    EXPECT_EQ(
        Count("The listener of profile Shared B (P4), port " + std::to_string(shared) + " cannot start:") +
            Count("The listener of profile Shared A (P3), port " + std::to_string(shared) + " cannot start:"),
        1u);
    EXPECT_EQ(Count("The listener of profile No folder (P6), port " + std::to_string(blank) +
                    " cannot start: The listener option SAVEPATH is missing or blank"),
              1u);
    EXPECT_FALSE(SendMessage(blank, "NOFOLDER"));
    // The other program lets the port go: the listener starts by itself.
    ::close(holder);
    EXPECT_TRUE(WaitUntil([&] { return Count("Listening on port: " + std::to_string(taken)) == 1; }, 20s))
        << ClientLog();
    EXPECT_TRUE(SendMessage(taken, "TAKEN1"));
    std::cout << "end state: Other ran " << Count("Other ran")
              << " times; listening on the typo's, the shared "
              << "and the freed port; 'No folder' and the second of the shared port tried again\n";
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog();
}

// 32 laboratories send 17 MB each (past the frame bound, so each is closed) and leave: the client's
// memory stays bounded and goes back. The bounds are those of a plain build over its resting size;
// with the sanitizer, its shadow is left out.
TEST_F(ListenerProfilesEndToEnd, ThirtyTwoSendersOf17MBLeaveTheClientsMemoryBounded) {
    const int port = FreePort();
    StartServer({{"Lab", "PORT=" + std::to_string(port) + "\\nSAVEPATH=" + (Root / "lab-in").string()}});
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return Count("Listening on port: " + std::to_string(port)) == 1; }, 60s))
        << ClientLog();
    const long restKiB = HeldKiB(Client.Pid());
    TPeakWatch peak(Client.Pid());
    std::vector<std::thread> senders;
    for (int i = 0; i < 32; ++i)
        senders.emplace_back([&, i] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{}, addr{};
            local.sin_family = addr.sin_family = AF_INET;
            ::inet_pton(AF_INET, ("127.0.1." + std::to_string(1 + i % 8)).c_str(), &local.sin_addr);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            timeval tv{60, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                std::string block =
                    std::string(1, VT) + "MSH|^~\\&|LAB|LF|EMR|CL|20240101||ORU^R01|BIG|P|2.3\r";
                block.resize(64 * 1024, 'x');
                for (size_t sent = 0; sent < 17'000'000;) {
                    const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break; // closed by the listener at its frame bound
                    sent += static_cast<size_t>(n);
                    block.assign(64 * 1024, 'x');
                }
            }
            ::close(fd);
        });
    for (auto& t : senders)
        t.join();
    const long peakKiB = peak.Stop();
    const auto gone = std::chrono::steady_clock::now();
    const bool settled = WaitUntil([&] { return HeldKiB(Client.Pid()) - restKiB < 18 * 1024; }, 60s);
    const long heldKiB = HeldKiB(Client.Pid());
    std::cout << "client at rest " << restKiB << " KiB, peak " << peakKiB << " KiB, held " << heldKiB
              << " KiB "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       gone)
                     .count()
              << " ms after the senders left\n";
    EXPECT_LT(peakKiB - restKiB, 88 * 1024);
    EXPECT_TRUE(settled);
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog();
}

// Whole messages at the size bound, of accented text (bytes above 0x7F), from 3 and 32 laboratories at
// once, in the real client with its log on: each is saved and acknowledged, and the client's memory
// over its resting size stays under the frame budget and small buffers, and goes back; the log grows
// by each message's first bytes, not by the messages.
class ListenerWholeMessages : public ListenerProfilesEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(ListenerWholeMessages, WholeMessagesAtTheBoundLeaveTheClientsMemoryAndLogBounded) {
    const int count = GetParam();
    const int port = FreePort();
    const fs::path saveDir = Root / "lab-in";
    StartServer({{"Lab", "PORT=" + std::to_string(port) + "\\nSAVEPATH=" + saveDir.string()}});
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return Count("Listening on port: " + std::to_string(port)) == 1; }, 60s))
        << ClientLog();
    const long restKiB = HeldKiB(Client.Pid());
    const size_t logBefore = ClientLog().size();
    TPeakWatch peak(Client.Pid());
    std::string body = "\rNTE|1||";
    while (body.size() < 15'999'900)
        body += static_cast<char>(0xC0 + body.size() % 0x3F); // accented capitals and small letters
    std::vector<std::string> acks(static_cast<size_t>(count));
    std::vector<std::thread> senders;
    for (int i = 0; i < count; ++i)
        senders.emplace_back([&, i] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{}, addr{};
            local.sin_family = addr.sin_family = AF_INET;
            ::inet_pton(AF_INET, ("127.0.3." + std::to_string(1 + i)).c_str(), &local.sin_addr);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            timeval tv{60, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                const std::string head = std::string(1, VT) + "MSH|^~\\&|LAB|LF|EMR|CL|20240101||ORU^R01|W" +
                                         std::to_string(i) + "|P|2.3";
                bool sent = true;
                for (std::string_view part :
                     {std::string_view(head), std::string_view(body), std::string_view("\x1c\r")})
                    while (sent && !part.empty()) {
                        const ssize_t n = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
                        sent = n > 0;
                        if (sent)
                            part.remove_prefix(static_cast<size_t>(n));
                    }
                char buffer[4096];
                for (ssize_t n; sent && acks[static_cast<size_t>(i)].find('\x1c') == std::string::npos &&
                                (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    acks[static_cast<size_t>(i)].append(buffer, static_cast<size_t>(n));
            }
            ::close(fd);
        });
    for (auto& t : senders)
        t.join();
    const long peakKiB = peak.Stop();
    for (int i = 0; i < count; ++i)
        EXPECT_NE(acks[static_cast<size_t>(i)].find("\rMSA|CA|W" + std::to_string(i) + "\r"),
                  std::string::npos);
    size_t saved = 0;
    for (const auto& e : fs::directory_iterator(saveDir))
        saved += e.path().filename().string().rfind("LabcorpResult_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(saved, static_cast<size_t>(count));
    const auto gone = std::chrono::steady_clock::now();
    const bool settled = WaitUntil([&] { return HeldKiB(Client.Pid()) - restKiB < 30 * 1024; }, 60s);
    const long heldKiB = HeldKiB(Client.Pid());
    const size_t logGrew = ClientLog().size() - logBefore;
    std::cout << "end state: " << count << " of " << count << " saved; client at rest " << restKiB / 1024
              << " MiB, peak +" << (peakKiB - restKiB) / 1024 << " MiB, held +" << (heldKiB - restKiB) / 1024
              << " MiB "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       gone)
                     .count()
              << " ms after; log grew " << logGrew << " bytes\n";
    EXPECT_LT(peakKiB - restKiB, 100 * 1024);
    EXPECT_TRUE(settled);
    EXPECT_LT(logGrew, static_cast<size_t>(count) * 64 * 1024);
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog();
}

INSTANTIATE_TEST_SUITE_P(Senders, ListenerWholeMessages, ::testing::Values(3, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Senders";
                         });

} // namespace
} // namespace hv
