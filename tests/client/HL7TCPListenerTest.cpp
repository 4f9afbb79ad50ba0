// The HL7 TCP listener with real senders: python3-hl7's mllp_send, and raw sockets for what a real
// sender would not do (frames cut short, no FS, garbage, a folder that cannot be written).
#include "client/HL7TCPListener.h"
#include "../testing/PracticeTestFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace hv {
namespace {

namespace fs = std::filesystem;
using practicetest::ReadFile;
using practicetest::TempFolder;
using practicetest::WriteFile;
using test::WaitUntil;

constexpr char VT = 0x0B, FS = 0x1C, CR = 0x0D;

std::string Message(const std::string& controlId, const std::string& extra = "") {
    return "MSH|^~\\&|LAB|LABFAC|EMR|CLINIC|20240101120000||ORU^R01|" + controlId +
           "|P|2.3\rPID|1||12345||DOE^JANE" + extra + "\rOBR|1|||CBC\rOBX|1|NM|WBC||7.2|10*3/uL";
}
std::string Frame(const std::string& m) {
    return std::string(1, VT) + m + FS + CR;
}

class HL7TCPListener : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterHL7TCPListener();
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override {
        Listener.reset();
        TCodeSiteDispatcher::Instance().SetDestinations({});
    }
    void Start(const std::string& savePath, const std::string& moreOptions = "") {
        auto l =
            ListenerExecuteClasses().CreateInstance("HL7TCP", "PORT=0\r\nSAVEPATH=" + savePath + moreOptions);
        ASSERT_TRUE(l);
        l->Init();
        Listener.reset(static_cast<THL7TCPListenerExecute*>(l.release()));
    }
    TSocket Connect() { return TSocket::Connect("127.0.0.1", Listener->Port(), 5000); }
    // Reads one acknowledgement frame (without VT, FS and CR), or "" when none comes in time.
    static std::string ReadAck(TSocket& s, int timeoutMs = 10000) {
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (in.find(std::string(1, FS) + CR) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !s.WaitReadable(100)) {
                if (std::chrono::steady_clock::now() > deadline)
                    return "";
                continue;
            }
            char c;
            if (::recv(s.Fd(), &c, 1, 0) != 1)
                return "";
            in += c;
        }
        return in.substr(1, in.size() - 3);
    }
    std::vector<std::string> Saved() const {
        std::vector<std::string> files;
        if (fs::exists(Dir.Path.string()))
            for (const auto& e : fs::directory_iterator(Dir.Path.string()))
                files.push_back(ReadFile(e.path().string()));
        std::sort(files.begin(), files.end());
        return files;
    }
    bool Logged(const std::string& text) const { return Count(text) > 0; }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const auto& e : FLog->Entries())
            if (e.Value.find(text) != std::string::npos || e.Text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    TempFolder Dir;
    std::shared_ptr<TMemoryLogDestination> FLog;
    std::unique_ptr<THL7TCPListenerExecute> Listener;
};

// python3-hl7 sends; each acknowledgement it gets parses in python3-hl7 with MSA-2 the control ID.
TEST_F(HL7TCPListener, MllpSendGetsAnAcknowledgementOfEveryMessageAndEveryMessageIsSaved) {
    Start(Dir.Path.string() + "/in");
    const std::string id36 = "123e4567-e89b-12d3-a456-426614174000";
    const std::vector<std::string> messages = {Message("C1"), Message(id36), Message("C3", "\xE9\xFC")};
    TempFolder work;
    const std::string file = work.Path.string() + "/messages.hl7";
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& m : messages)
            out << Frame(m); // mllp_send takes a file of framed messages as it would send them
    }
    const std::string acks = work.Path.string() + "/acks.txt";
    const std::string script =
        "import subprocess, sys, hl7\n"
        "out = subprocess.run(['mllp_send', '-p', sys.argv[1], '-f', sys.argv[2], '127.0.0.1'],"
        " capture_output=True, check=True).stdout.decode('latin-1')\n"
        "for chunk in out.split('\\x1c'):\n"
        "    chunk = chunk.strip('\\x0b\\r\\n')\n"
        "    if 'MSA' in chunk:\n"
        "        msg = hl7.parse(chunk)\n"
        "        print(str(msg.segment('MSA')[2]), str(msg.segment('MSH')[9]))\n";
    WriteFile(work.Path.string() + "/check.py", script);
    std::vector<std::string> args = {"/usr/bin/python3", work.Path.string() + "/check.py",
                                     std::to_string(Listener->Port()), file};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, acks.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(acks);
    EXPECT_EQ(ReadFile(acks), "C1 ACK\n" + id36 + " ACK\nC3 ACK\n");
    std::vector<std::string> expected = messages;
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> saved;
    for (const auto& e : fs::directory_iterator(Dir.Path.string() + "/in")) {
        EXPECT_EQ(e.path().filename().string().rfind("LabcorpResult_", 0), 0u) << e.path();
        saved.push_back(ReadFile(e.path().string()));
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, expected); // bytes above 0x7F byte for byte
}

// What a sender can do wrong, one row at a time on a fresh connection.
TEST_F(HL7TCPListener, FramesAcrossAndWithinConnections) {
    Start(Dir.Path.string());
    // Two frames in one write: both saved and acknowledged in order.
    {
        TSocket s = Connect();
        s.SendAll(Frame(Message("A1")) + Frame(Message("A2")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A1"), std::string::npos);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A2"), std::string::npos);
        EXPECT_TRUE(Logged("UnwrapMessage"));
        // A frame split across writes.
        const std::string f = Frame(Message("A3"));
        s.SendAll(f.substr(0, 10), 5000);
        s.SendAll(f.substr(10), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A3"), std::string::npos);
        // Starts like a segment but is no message: saved unexamined, "ACK Exception: " logged, the
        // connection stays and serves the next frame.
        s.SendAll(Frame("PID|1||12345"), 5000);
        s.SendAll(Frame(Message("A4")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A4"), std::string::npos);
        EXPECT_TRUE(Logged("ACK Exception: First record is not expected MSH type: actual=PID"));
        // Not HL7 at all: not acknowledged, kept with the connection's other such data in one file, logged
        // once.
        s.SendAll(Frame("this is no HL7 message") + Frame("nor this"), 5000);
        s.SendAll(Frame(Message("A5")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A5"), std::string::npos);
    }
    EXPECT_TRUE(WaitUntil([&] { return Saved().size() == 7u; }));
    // Every byte as it came, from the end of the frame before.
    const std::string notHL7 =
        std::string{CR, VT} + "this is no HL7 message" + FS + CR + VT + "nor this" + FS;
    const auto saved = Saved();
    EXPECT_EQ(std::count(saved.begin(), saved.end(), notHL7), 1);
    size_t notices = 0;
    for (const auto& e : FLog->Entries())
        notices += (e.Value + e.Text).find("Data that is not HL7 from 127.0.0.1") != std::string::npos;
    EXPECT_EQ(notices, 1u);
    // A sender that stops mid-frame, and bytes without FS: nothing saved, nothing acknowledged.
    {
        TSocket s = Connect();
        s.SendAll(std::string(1, VT) + Message("B1"), 5000);
        EXPECT_EQ(ReadAck(s, 500), "");
    }
    EXPECT_TRUE(WaitUntil([&] { return Logged("Connection disconnected: 127.0.0.1"); }));
    EXPECT_EQ(Saved().size(), 7u);
}

TEST_F(HL7TCPListener, AMessageThatCannotBeSavedIsNotAcknowledged) {
    WriteFile(Dir.Path.string() + "/plain-file", "x");
    Start(Dir.Path.string() + "/plain-file/sub"); // a folder below a file cannot be made
    TSocket s = Connect();
    s.SendAll(Frame(Message("N1")), 5000);
    EXPECT_EQ(ReadAck(s, 3000), "");
    EXPECT_TRUE(
        WaitUntil([&] { return Logged("Message not saved, connection closed without acknowledgement"); }));
    EXPECT_FALSE(Logged("Generated ACK"));
}

TEST_F(HL7TCPListener, LimitsCloseOverlongFramesSilentPeersAndTricklers) {
    Start(Dir.Path.string(), "\r\nMaxFrameBytes=4096\r\nIdleTimeoutMs=600\r\nFrameTimeoutMs=400");
    TSocket big = Connect();
    big.SendAll(std::string(1, VT) + std::string(70000, 'x'), 5000);
    EXPECT_TRUE(WaitUntil([&] { return Logged("Frame longer than 4096 bytes"); }));
    TSocket idle = Connect();
    EXPECT_TRUE(WaitUntil([&] { return Logged("No message for 0 s: closing the connection"); }));
    // Line ends trickling between frames do not keep a connection: the idle time-out counts from the
    // last frame. A frame begun must be whole in time, however its bytes trickle.
    for (const char trickle : {'\n', 'M'}) {
        TSocket s = Connect();
        s.SendAll(Frame(Message("T1")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|T1"), std::string::npos);
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            s.SendAll(std::string(1, trickle), 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the trickle's pace
            closed = s.PeerClosed();
        }
        EXPECT_TRUE(closed) << trickle;
    }
    EXPECT_TRUE(Logged("Frame not complete 0 s after its first byte: closing the connection"));
    // Stopping with connections open ends promptly.
    TSocket a = Connect(), b = Connect();
    const auto start = std::chrono::steady_clock::now();
    Listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Saved().size(), 2u);
}

// Frames beyond 64 KiB take turns at being received (one here): none is lost while it waits, and a small
// message is answered at once meanwhile. One that waits past its frame's time-out is closed, and a
// listener that stops with connections waiting ends promptly.
TEST_F(HL7TCPListener, LargeFramesTakeTurnsSmallOnesDoNot) {
    Start(Dir.Path.string(), "\r\nMaxLargeFrames=1");
    std::vector<std::string> expected;
    std::vector<TSocket> large;
    for (const char* id : {"L1", "L2", "L3"}) {
        expected.push_back(Message(id, "^" + std::string(300 * 1024, id[1])));
        large.push_back(Connect());
        large.back().SendAll(std::string(1, VT) + expected.back().substr(0, 200 * 1024), 5000);
    }
    TSocket small = Connect();
    expected.push_back(Message("S1"));
    small.SendAll(Frame(expected.back()), 5000);
    EXPECT_NE(ReadAck(small).find("MSA|CA|S1"), std::string::npos);
    for (size_t i = 0; i < large.size(); ++i)
        large[i].SendAll(expected[i].substr(200 * 1024) + FS + CR, 5000);
    for (size_t i = 0; i < large.size(); ++i)
        EXPECT_NE(ReadAck(large[i]).find("MSA|CA|L" + std::to_string(i + 1)), std::string::npos);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Saved(), expected);
}

TEST_F(HL7TCPListener, AWaitForALargeFrameTurnEndsWithTheFrameTimeOutOrTheListener) {
    Start(Dir.Path.string(), "\r\nMaxLargeFrames=1\r\nFrameTimeoutMs=400");
    TSocket holder = Connect(), waiter = Connect();
    holder.SendAll(std::string(1, VT) + std::string(100 * 1024, 'h'), 5000);
    waiter.SendAll(std::string(1, VT) + std::string(100 * 1024, 'w'), 5000);
    EXPECT_TRUE(WaitUntil([&] { return holder.PeerClosed() && waiter.PeerClosed(); }));
    EXPECT_TRUE(Logged("Frame not complete 0 s after its first byte: closing the connection"));

    Start(Dir.Path.string(), "\r\nMaxLargeFrames=1");
    const size_t incoming = Count("Incoming connection");
    TSocket a = Connect(), b = Connect();
    a.SendAll(std::string(1, VT) + std::string(100 * 1024, 'a'), 5000);
    b.SendAll(std::string(1, VT) + std::string(100 * 1024, 'b'), 5000);
    EXPECT_TRUE(WaitUntil([&] { return Count("Incoming connection") == incoming + 2; })); // one waits
    const auto start = std::chrono::steady_clock::now();
    Listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(Saved().empty());
}

// Connects from a loopback address of our choice (each counts as another remote address).
TSocket ConnectFrom(const std::string& source, uint16_t port) {
    TSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    remote.sin_port = htons(port);
    EXPECT_EQ(::bind(s.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(::connect(s.Fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
    return s;
}

// Full places go to newcomers: an address past its share gives up its own connection that has gone
// longest without a message, and when all places are taken the listener's such connection goes.
// A connection that has just delivered a message is not the one that goes.
TEST_F(HL7TCPListener, IdlePeersGiveTheirPlacesToNewConnections) {
    Start(Dir.Path.string(), "\r\nMaxConnections=3\r\nMaxConnectionsPerAddress=2");
    const uint16_t port = Listener->Port();
    TSocket a = ConnectFrom("127.0.0.1", port);
    EXPECT_TRUE(WaitUntil([&] { return Logged("Incoming connection from 127.0.0.1"); }));
    TSocket b = ConnectFrom("127.0.0.1", port);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // b's place is younger than a's
    TSocket c = ConnectFrom("127.0.0.1", port);                 // the address's third: a goes
    c.SendAll(Frame(Message("P1")), 5000);
    EXPECT_NE(ReadAck(c).find("MSA|CA|P1"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return a.PeerClosed(); }));
    TSocket d = ConnectFrom("127.0.0.2", port); // the third place
    d.SendAll(Frame(Message("P2")), 5000);
    EXPECT_NE(ReadAck(d).find("MSA|CA|P2"), std::string::npos);
    TSocket e = ConnectFrom("127.0.0.3", port); // no place left: b, silent the longest, goes
    e.SendAll(Frame(Message("P3")), 5000);
    EXPECT_NE(ReadAck(e).find("MSA|CA|P3"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return b.PeerClosed(); }));
    EXPECT_FALSE(c.PeerClosed());
    EXPECT_FALSE(d.PeerClosed());
    EXPECT_TRUE(
        Logged("Closed the connection from 127.0.0.1, the longest without a message, to make room for one "
               "from 127.0.0.3"));
}

TEST_F(HL7TCPListener, ABadPortFailsInit) {
    for (const std::string options : {"SAVEPATH=/tmp", "PORT=abc", "PORT=70000"}) {
        auto l = ListenerExecuteClasses().CreateInstance("HL7TCP", options);
        ASSERT_TRUE(l);
        EXPECT_THROW(l->Init(), Exception) << options;
    }
    TTarvikParamCollection params;
    ListenerRegisterClasses().FindByID("HL7TCP")->GetParams(params);
    EXPECT_EQ(params.BuildString(), "PORT=13000\r\n");
    EXPECT_EQ(params.Items(1).DisplayText, "Save Path");
}

} // namespace
} // namespace hv
