// The HL7 TCP listener with real senders: python3-hl7's mllp_send, and raw sockets for what a real
// sender would not do (frames cut short, no FS, garbage, a folder that cannot be written).
#include "client/HL7TCPListener.h"
#include "../testing/PracticeTestFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statfs.h>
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
public:
    static std::string ReadAckFrom(TSocket& s, int timeoutMs) { return ReadAck(s, timeoutMs); }

protected:
    void SetUp() override {
        RegisterHL7TCPListener();
        // These tests follow each connection by its lines.
        TConnectionLogFold::SetDefaultPeriod(std::chrono::milliseconds(0));
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override {
        Listener.reset();
        TCodeSiteDispatcher::Instance().SetDestinations({});
        TConnectionLogFold::SetDefaultPeriod(std::chrono::minutes(1));
    }
    void Start(const std::string& savePath, const std::string& moreOptions = "", uint16_t port = 0) {
        auto l = ListenerExecuteClasses().CreateInstance(
            "HL7TCP", "PORT=" + std::to_string(port) + "\r\nSAVEPATH=" + savePath + moreOptions);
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
    std::vector<std::string> Saved() const { return Saved(Dir.Path.string()); }
    // The messages saved in folder.
    static std::vector<std::string> Saved(const std::string& folder) {
        std::vector<std::string> files;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.')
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
        // Starts like a segment but not with a message header: not a message, not acknowledged; the
        // connection stays and serves the next frame.
        s.SendAll(Frame("PID|1||12345"), 5000);
        s.SendAll(Frame(Message("A4")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A4"), std::string::npos);
        EXPECT_FALSE(Logged("ACK Exception"));
        // Not HL7 at all: not acknowledged, kept with the connection's other such data in one file, logged
        // once.
        s.SendAll(Frame("this is no HL7 message") + Frame("nor this"), 5000);
        s.SendAll(Frame(Message("A5")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|A5"), std::string::npos);
    }
    EXPECT_TRUE(WaitUntil([&] { return Saved().size() == 6u; }));
    // Every frame as it came, with its FS (the line ends between frames left out).
    const std::string notHL7 =
        std::string{VT} + "PID|1||12345" + FS + VT + "this is no HL7 message" + FS + VT + "nor this" + FS;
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
    EXPECT_EQ(Saved().size(), 6u);
}

TEST_F(HL7TCPListener, AMessageThatCannotBeSavedIsNotAcknowledged) {
    Start(Dir.Path.string() + "/sub");
    fs::remove(Dir.Path / "sub");
    WriteFile(Dir.Path.string() + "/sub", "x"); // a file where the folder was: it cannot be made again
    TSocket s = Connect();
    s.SendAll(Frame(Message("N1")), 5000);
    EXPECT_EQ(ReadAck(s, 3000), "");
    EXPECT_TRUE(
        WaitUntil([&] { return Logged("Message not saved, connection closed without acknowledgement"); }));
    EXPECT_FALSE(Logged("Generated ACK"));
}

// How a sender ends its connection, one row each; then it sends the same message again on a new
// connection, as a laboratory does that got no acknowledgement. A sender that closed before its message
// was saved has given up on it: saving it too would save it twice. Each message ends up saved once.
TEST_F(HL7TCPListener, ASenderThatClosedBeforeTheSaveGetsItsMessageSavedOnce) {
    Start(Dir.Path.string());
    enum class TEnd { GivesUp, GivesUpPipelining, HalfCloses, ResetsMidFrame };
    const struct {
        TEnd End;
        const char* Id;
        bool Acked; // the first connection gets its acknowledgement
    } rows[] = {{TEnd::GivesUp, "G1", false},
                {TEnd::GivesUpPipelining, "P1", false},
                {TEnd::HalfCloses, "H1", true},
                {TEnd::ResetsMidFrame, "R1", false}};
    std::vector<std::string> expected;
    size_t connections = 0;
    const auto ended = [&] { return Count("Connection disconnected: ") >= connections; };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Id);
        const std::string m = Message(row.Id);
        expected.push_back(m);
        {
            TSocket s = Connect();
            ++connections;
            // Held back and sent at the end with the close, in one segment: the frame and the close reach
            // the listener together, as they do when it reads a frame late.
            int one = 1;
            ::setsockopt(s.Fd(), IPPROTO_TCP, TCP_CORK, &one, sizeof one);
            switch (row.End) {
            case TEnd::GivesUp:
                s.SendAll(Frame(m), 5000);
                s.Close();
                break;
            case TEnd::GivesUpPipelining:
                s.SendAll(Frame(m) + Frame(Message("P2")) + Frame(Message("P3")), 5000);
                s.Close();
                break;
            case TEnd::HalfCloses:
                s.SendAll(Frame(m), 5000);
                ::shutdown(s.Fd(), SHUT_WR);
                EXPECT_NE(ReadAck(s).find("MSA|CA|" + std::string(row.Id)), std::string::npos);
                break;
            case TEnd::ResetsMidFrame: {
                s.SendAll(Frame(m).substr(0, 40), 5000);
                one = 0;
                ::setsockopt(s.Fd(), IPPROTO_TCP, TCP_CORK, &one, sizeof one);
                const linger reset{1, 0};
                ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                s.Close();
                break;
            }
            }
        }
        ASSERT_TRUE(WaitUntil(ended));
        if (!row.Acked) {
            TSocket again = Connect();
            ++connections;
            again.SendAll(Frame(m), 5000);
            EXPECT_NE(ReadAck(again).find("MSA|CA|" + std::string(row.Id)), std::string::npos);
        }
        ASSERT_TRUE(WaitUntil(ended));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Saved(), expected);
    EXPECT_EQ(Count("was closed by its sender before the message was saved"), 2u);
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
        Logged("Closed the connection from 127.0.0.1, silent longest, to make room for one from 127.0.0.3"));
}

TEST_F(HL7TCPListener, ABadPortOrSaveFolderFailsInitNamingTheOption) {
    const std::string folder = Dir.Path.string();
    WriteFile(folder + "/plain-file", "x");
    const struct {
        std::string Options, Error;
    } cases[] = {
        {"SAVEPATH=" + folder, "The listener option PORT is not a valid integer value: ''"},
        {"PORT=abc\r\nSAVEPATH=" + folder, "The listener option PORT is not a valid integer value: 'abc'"},
        {"PORT=70000\r\nSAVEPATH=" + folder, "The listener option PORT is out of range: 70000"},
        {"PORT=0", "The listener option SAVEPATH is missing or blank"},
        {"PORT=0\r\nSAVEPATH=  \t", "The listener option SAVEPATH is missing or blank"},
        {"PORT=0\r\nSAVEPAHT=" + folder, "The listener option SAVEPATH is missing or blank"},
        {"PORT=0\r\nSAVEPATH=" + folder + "/plain-file", "names something that is not a folder"},
        // Only the last part of the folder is made: a missing parent is a typo or an unmounted share.
        {"PORT=0\r\nSAVEPATH=" + folder + "/no-such-share/in", "names a folder that cannot be made"},
    };
    for (const auto& c : cases) {
        auto l = ListenerExecuteClasses().CreateInstance("HL7TCP", c.Options);
        ASSERT_TRUE(l);
        try {
            l->Init();
            ADD_FAILURE() << c.Options;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(folder + "/no-such-share"));
    // Blanks around the folder go; the absolute folder is logged, and temporary files a killed
    // listener left there are removed.
    fs::create_directories(folder + "/in");
    WriteFile(folder + "/in/.LabcorpResult_999999999_7.tmp", "half a message");
    // After a power cut the client may get its old process id again: a file of this id from before the
    // process began is an earlier run's; one written since is another listener's of this process, saving.
    const std::string ownEarlier = folder + "/in/.LabcorpResult_" + std::to_string(::getpid()) + "_999.tmp";
    const std::string ownNow = folder + "/in/.LabcorpResult_" + std::to_string(::getpid()) + "_998.tmp";
    WriteFile(ownEarlier, "half a message");
    fs::last_write_time(ownEarlier, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    WriteFile(ownNow, "being saved");
    const fs::path cwd = fs::current_path();
    fs::current_path(folder);
    Start("  in  ");
    fs::current_path(cwd);
    EXPECT_EQ(Listener->SaveFolder(), folder + "/in/");
    EXPECT_TRUE(Logged("Saving messages in " + folder + "/in/ (device "));
    EXPECT_TRUE(Logged("Removed 2 temporary files of an earlier run"));
    EXPECT_FALSE(fs::exists(folder + "/in/.LabcorpResult_999999999_7.tmp"));
    EXPECT_FALSE(fs::exists(ownEarlier));
    EXPECT_TRUE(fs::exists(ownNow));
    TTarvikParamCollection params;
    ListenerRegisterClasses().FindByID("HL7TCP")->GetParams(params);
    EXPECT_EQ(params.BuildString(), "PORT=13000\r\n");
    EXPECT_EQ(params.Items(1).DisplayText, "Save Path");
}

// The frame-size bound is the message's size, whatever pieces it comes in: a message of exactly the
// bound is saved and one byte more is refused, with its FS in the same write or a later one.
TEST_F(HL7TCPListener, TheFrameBoundDoesNotDependOnHowTheBytesArrive) {
    Start(Dir.Path.string(), "\r\nMaxFrameBytes=100000");
    const std::string head = Message("FB");
    for (const size_t size : {100000u, 100001u})
        for (const bool fsLater : {false, true}) {
            const std::string message = head + "\rNTE|1||" + std::string(size - head.size() - 8, 'n');
            ASSERT_EQ(message.size(), size);
            TSocket s = Connect();
            const std::string frame = std::string(1, VT) + message;
            if (fsLater) {
                s.SendAll(frame, 5000);
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the FS in a read of its own
                s.SendAll(std::string{FS, CR}, 5000);
            } else {
                s.SendAll(frame + FS + CR, 5000);
            }
            const std::string ack = ReadAck(s, 5000);
            EXPECT_EQ(ack.find("MSA|CA|FB") != std::string::npos, size == 100000u) << size << " " << fsLater;
        }
    EXPECT_EQ(Saved().size(), 2u);
    EXPECT_EQ(Count("Frame longer than 100000 bytes"), 2u);
}

// A bound that cannot be read is an error in the log, naming the option and the value, and its default
// holds: the listener runs.
TEST_F(HL7TCPListener, AMistypedBoundIsLoggedAndItsDefaultUsed) {
    // Blanks around names and values are layout; a digit too many, or a misspelt name, is logged.
    {
        auto l = ListenerExecuteClasses().CreateInstance(
            "HL7TCP", " port = 0 \r\n SavePath = " + Dir.Path.string() + " \r\n MaxLargeFrames = 3 ");
        ASSERT_TRUE(l);
        l->Init();
        EXPECT_NE(static_cast<THL7TCPListenerExecute*>(l.get())->Port(), 0);
        EXPECT_FALSE(Logged("not known"));
        EXPECT_FALSE(Logged("The listener option MaxLargeFrames"));
    }
    Start(Dir.Path.string(), "\r\nIdleTimeoutMs=10min\r\nMaxConnections=0\r\nMaxFrameBytes=-5\r\n"
                             "MaxBufferedBytes=18446744073709551615\r\nMaxFrameByte=100");
    EXPECT_TRUE(Logged("The listener option MaxBufferedBytes is above 68719476736: '18446744073709551615'; "
                       "using the default 33554432"));
    EXPECT_TRUE(Logged("The listener option 'MaxFrameByte' is not known and is ignored"));
    EXPECT_TRUE(Logged("The listener option IdleTimeoutMs is not a positive whole number: '10min'; using the "
                       "default 600000"));
    EXPECT_TRUE(Logged("The listener option MaxConnections is not a positive whole number: '0'; using the "
                       "default 32"));
    EXPECT_TRUE(Logged("The listener option MaxFrameBytes is not a positive whole number: '-5'"));
    TSocket s = Connect();
    s.SendAll(Frame(Message("B1")), 5000);
    EXPECT_NE(ReadAck(s).find("MSA|CA|B1"), std::string::npos);
    // A frame is held whole while it arrives: no frame bound beyond 256 MiB, and none that the frames
    // received at once could not fit into half the machine's memory.
    Listener.reset();
    Start(Dir.Path.string(), "\r\nMaxFrameBytes=1073741824");
    EXPECT_TRUE(Logged("The listener option MaxFrameBytes is above 268435456: '1073741824'"));
    Listener.reset();
    Start(Dir.Path.string(), "\r\nMaxFrameBytes=268435456\r\nMaxLargeFrames=1000");
    EXPECT_TRUE(Logged("need more than half the machine's memory; using the defaults 16777216 and 2"));
}

// What a message is answered from decides whether it is saved: a frame that cannot be answered with
// its control ID is not saved, and is refused with an AR that says why; what is answered carries at
// most a few KB of its sender's header, whatever the header holds.
TEST_F(HL7TCPListener, WhatCannotBeAnsweredWithItsControlIdIsNotSaved) {
    Start(Dir.Path.string());
    const std::string longId(300, 'I'), longApp(5000, 'A'), hugeId(100000, 'J');
    const struct {
        const char* Name;
        std::string Frame;
        std::string Answer; // in the acknowledgement ("" : none expected)
        std::string Saved;  // the message saved ("" : nothing)
    } cases[] = {
        {"plain", Frame(Message("OK1")), "\rMSA|CA|OK1\r", Message("OK1")},
        {"custom separators", Frame("MSH#^~\\&#LAB#FAC#EMR#CLIN#2024##ORU^R01#OK2#P#2.3\rPID#1"),
         "\rMSA#CA#OK2\r", "MSH#^~\\&#LAB#FAC#EMR#CLIN#2024##ORU^R01#OK2#P#2.3\rPID#1"},
        {"empty control ID", Frame(Message("")), "\rMSA|AR||The message header has no control ID", ""},
        // A VT inside an unfinished frame begins the next one: the first is dropped, not saved with it.
        {"VT inside a frame",
         std::string(1, VT) + "MSH|^~\\&|LAB|X|||||ORU|CUT1|P|2.3\rPID|1" + Frame(Message("OK3")),
         "\rMSA|CA|OK3\r", Message("OK3")},
        {"separator '.'", Frame("MSH.^~\\&.LAB.....ORU.DOT1.P.2.3"), "\rMSA|AR||The field separator", ""},
        {"empty batch", Frame("FHS|^~\\&\rBHS|^~\\&\rBTS|0\rFTS|1"), "\rMSA|AR||The batch holds no message",
         ""},
        {"control ID of 300", Frame(Message(longId)),
         "\rMSA|AR|" + longId.substr(0, 199) + "|The message control ID is longer than 199", ""},
        {"control ID of 100 KB", Frame(Message(hugeId)), "|The message control ID is longer than 199", ""},
        {"header of 5 KB", Frame("MSH|^~\\&|" + longApp + "|X|||||ORU|H1|P|2.3"),
         "\rMSA|AR|H1|The message header up to its version is longer than 4096", ""},
    };
    TSocket s = Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& e : fs::directory_iterator(Dir.Path))
            fs::remove(e.path());
        s.SendAll(c.Frame, 5000);
        const std::string ack = ReadAck(s);
        EXPECT_NE(ack.find(c.Answer), std::string::npos) << ack.substr(0, 400);
        EXPECT_LT(ack.size(), 4096u);
        EXPECT_EQ(Saved(), c.Saved.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Saved});
    }
    EXPECT_TRUE(Logged("was not finished before the next began: dropped, not acknowledged"));
    // The log took the first bytes of the 100 KB control ID, never the whole.
    for (const auto& e : FLog->Entries())
        EXPECT_LT(e.Text.size() + e.Value.size(), 20000u) << e.Text;
}

// A file-size limit below a message's size fails its write, as a full disk does; it does not end the
// process (SIGXFSZ is ignored). The message is not acknowledged, and one that fits is saved.
TEST_F(HL7TCPListener, AFileSizeLimitFailsTheSaveAndTheListenerRunsOn) {
    Start(Dir.Path.string());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    TSocket s = Connect();
    s.SendAll(Frame(Message("BIG", std::string(10000, 'x'))), 5000);
    const std::string ack = ReadAck(s, 3000);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(ack, "");
    EXPECT_TRUE(WaitUntil([&] { return Logged("File too large"); }));
    TSocket t = Connect();
    t.SendAll(Frame(Message("SMALL")), 5000);
    EXPECT_NE(ReadAck(t).find("MSA|CA|SMALL"), std::string::npos);
    EXPECT_EQ(Saved(), std::vector<std::string>{Message("SMALL")});
}

// Only what begins with a message or batch header is a message; everything else is kept beside the
// saves, and what is kept from one address is bounded per hour (one log line when the bound is hit).
TEST_F(HL7TCPListener, OnlyHeadersMakeMessagesAndGarbageIsBoundedPerAddress) {
    Start(Dir.Path.string(), "\r\nMaxNotHL7BytesPerHour=50000");
    for (const std::string frame : {"ABC|not a segment we know", "PID|1||12345", "MSHX|^~\\&|", "MSH", "Zq9 z"}) {
        TSocket s = Connect();
        s.SendAll(std::string(1, VT) + frame + FS + CR, 5000);
        s.SendAll(Frame(Message("AFTER")), 5000);
        EXPECT_NE(ReadAck(s).find("MSA|CA|AFTER"), std::string::npos) << frame;
    }
    // Garbage from reconnecting peers: kept up to the bound, then their connections are closed.
    int closed = 0;
    for (int i = 0; i < 20; ++i) {
        TSocket s = Connect();
        s.SendAll(std::string(1, VT) + std::string(3000, 'z') + FS, 5000);
        closed += WaitUntil([&] { return s.PeerClosed(); }, std::chrono::milliseconds(300)) ? 1 : 0;
    }
    EXPECT_GT(closed, 10);
    EXPECT_EQ(Count("passed 50000 bytes this hour"), 1u);
    size_t kept = 0, messages = 0;
    for (const auto& e : fs::directory_iterator(Dir.Path))
        if (e.path().filename().string().rfind("NotHL7_", 0) == 0)
            kept += fs::file_size(e.path());
        else if (e.path().filename().string().rfind("LabcorpResult_", 0) == 0)
            ++messages;
    EXPECT_LE(kept, 50000u);
    EXPECT_EQ(messages, 5u);
    // A batch is a message: saved and answered.
    TSocket b = Connect();
    b.SendAll(Frame("FHS|^~\\&|LAB\rBHS|^~\\&|LAB\r" + Message("INBATCH") + "\rBTS|1\rFTS|1"), 5000);
    EXPECT_NE(ReadAck(b).find("MSA|CA|INBATCH"), std::string::npos);
}


// A laboratory: sends its messages on one connection, one at a time or three at once (pipelining), and
// sends again, on a new connection, each one not acknowledged, as a laboratory's sender does.
class TLab {
public:
    TLab(std::atomic<uint16_t>& port, std::vector<std::string> messages, bool pipelining)
        : FPort(port), FMessages(std::move(messages)), FPipelining(pipelining),
          FThread([this] { Run(); }) {}
    ~TLab() {
        FStop = true;
        FThread.join();
    }
    size_t Acked() const { return FAcked; }
    bool AllAcked() const { return FAcked == FMessages.size(); }
    // The messages acknowledged so far.
    std::vector<std::string> AckedMessages() const {
        return std::vector<std::string>(FMessages.begin(), FMessages.begin() + static_cast<long>(FAcked.load()));
    }

private:
    void Run() {
        while (!FStop && !AllAcked()) {
            try {
                TSocket s = TSocket::Connect("127.0.0.1", FPort, 1000);
                while (!FStop && !AllAcked()) {
                    const size_t first = FAcked, count = std::min<size_t>(FPipelining ? 3 : 1, FMessages.size() - first);
                    std::string frames;
                    for (size_t i = first; i < first + count; ++i)
                        frames += Frame(FMessages[i]);
                    s.SendAll(frames, 3000);
                    for (size_t i = first; i < first + count; ++i) {
                        const std::string ack = HL7TCPListener::ReadAckFrom(s, 3000);
                        const std::string id = FMessages[i].substr(FMessages[i].find("ORU^R01|") + 8, 6);
                        if (ack.find("MSA|CA|" + id) == std::string::npos)
                            throw std::runtime_error("no acknowledgement");
                        ++FAcked;
                    }
                }
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the sender's pause before it retries
            }
        }
    }
    std::atomic<uint16_t>& FPort;
    const std::vector<std::string> FMessages;
    const bool FPipelining;
    std::atomic<size_t> FAcked{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

enum class TFolder {
    None,
    Blank,
    Misspelt,
    FullDisk,
    ReadOnly,
    Deleted,
    Fuse,
    MountedOver,
    RemadeParentUnflushed
};
enum class TEvent { Steady, Stop, Restart };
using TFolderRow = std::tuple<TFolder, TEvent>;

class HL7ListenerFolderEvents : public HL7TCPListener, public ::testing::WithParamInterface<TFolderRow> {
protected:
    void TearDown() override {
        Listener.reset();
        if (!FMounted.empty())
            ::umount2(FMounted.c_str(), MNT_DETACH);
        HL7TCPListener::TearDown();
    }
    // A small file system of its own at path (root only); False when it cannot be mounted here.
    bool MountTmpfs(const std::string& path) {
        fs::create_directories(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") != 0)
            return false;
        FMounted = path;
        return true;
    }
    // The folder through a FUSE file system (bindfs) over back; False when FUSE cannot work here.
    bool MountFuse(const std::string& back, const std::string& path) {
        fs::create_directories(back);
        fs::create_directories(path);
        if (!fs::exists("/usr/bin/bindfs") || !fs::exists("/dev/fuse"))
            return false;
        const pid_t pid = test::SpawnChild({"/usr/bin/bindfs", back, path}, nullptr);
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        FMounted = path;
        struct statfs st {};
        return ::statfs(path.c_str(), &st) == 0 && st.f_type == 0x65735546; // FUSE
    }
    std::string FMounted;
    // Removes a folder the listener may still be writing its temporary files in (and removing them).
    static void RemoveWhileSaving(const std::string& folder) {
        std::error_code error;
        while (fs::remove_all(folder, error) == static_cast<std::uintmax_t>(-1) || fs::exists(folder))
            ;
    }
};

// Every row: no message is acknowledged that is not on disk, none is saved twice, none that was
// acknowledged is lost, and the operator's log says what happened.
TEST_P(HL7ListenerFolderEvents, NothingUnsavedIsAcknowledgedAndNothingSavedTwice) {
    const auto [folder, event] = GetParam();
    std::string path = Dir.Path.string() + "/in", options, logLine, fuseNote, more;
    switch (folder) {
    case TFolder::None:
        options = "";
        logLine = "The listener option SAVEPATH is missing or blank";
        break;
    case TFolder::Blank:
        options = "SAVEPATH=   ";
        logLine = "The listener option SAVEPATH is missing or blank";
        break;
    case TFolder::Misspelt:
        options = "SAVEPAHT=" + path;
        logLine = "The listener option SAVEPATH is missing or blank";
        break;
    case TFolder::FullDisk:
    case TFolder::ReadOnly:
        if (!MountTmpfs(Dir.Path.string() + "/mnt"))
            GTEST_SKIP() << "no file system of its own can be mounted here";
        path = Dir.Path.string() + "/mnt/in";
        fs::create_directories(path);
        // The file system of 1 MB keeps a reserve of 128 KiB free: the full disk stops at it.
        more = "\r\nFreeSpaceReserveBytes=131072";
        logLine = folder == TFolder::FullDisk ? "bytes free beside this message's" : "Read-only file system";
        break;
    case TFolder::Deleted:
        logLine = "Saved as ";
        break;
    case TFolder::MountedOver:
        // The 1 MB file system mounted on the folder later keeps a reserve of 128 KiB.
        more = "\r\nFreeSpaceReserveBytes=131072";
        logLine = "is another folder now";
        break;
    case TFolder::RemadeParentUnflushed:
        logLine = "Cannot flush the folder above";
        break;
    case TFolder::Fuse:
        if (!MountFuse(Dir.Path.string() + "/back", Dir.Path.string() + "/fuse")) {
            // Without FUSE here, the file system's refusal of the rename that never replaces is injected.
            ::setenv("HV_TEST_RENAME_NOREPLACE_EINVAL", "1", 1);
            fuseNote = "FUSE not available: EINVAL injected";
        } else {
            path = Dir.Path.string() + "/fuse/in";
        }
        logLine = "Saved as ";
        break;
    }
    if (options.empty() && folder != TFolder::None)
        options = "SAVEPATH=" + path + more;
    struct TUnset {
        ~TUnset() {
            ::unsetenv("HV_TEST_RENAME_NOREPLACE_EINVAL");
            ::unsetenv("HV_TEST_PARENT_FSYNC_EIO");
        }
    } unset;
    std::vector<std::string> sent[2];
    for (int lab = 0; lab < 2; ++lab)
        for (int i = 0; i < 12; ++i)
            sent[lab].push_back(Message(std::string(1, static_cast<char>('A' + lab)) + std::to_string(10000 + i)));

    auto l = ListenerExecuteClasses().CreateInstance("HL7TCP", "PORT=0\r\n" + options);
    ASSERT_TRUE(l);
    std::atomic<uint16_t> port{0};
    if (folder == TFolder::None || folder == TFolder::Blank || folder == TFolder::Misspelt) {
        // The listener does not start, so nothing can be acknowledged.
        try {
            l->Init();
            FAIL() << "started without a save folder";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(logLine), std::string::npos) << e.what();
        }
        std::cout << "end state: not started: " << logLine << "\n";
        return;
    }
    l->Init();
    Listener.reset(static_cast<THL7TCPListenerExecute*>(l.release()));
    port = Listener->Port();
    std::vector<std::string> removed; // saved, then removed with the folder by the operator
    // The disk fills up, or the folder becomes read-only, after the listener started.
    if (folder == TFolder::FullDisk) {
        std::ofstream fill(Dir.Path / "mnt" / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (fill.write(block.data(), block.size()))
            ;
    } else if (folder == TFolder::ReadOnly) {
        ASSERT_EQ(::mount(nullptr, FMounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    {
        TLab sequential(port, sent[0], false), pipelining(port, sent[1], true);
        const auto acked = [&] { return sequential.Acked() + pipelining.Acked(); };
        if (folder == TFolder::FullDisk || folder == TFolder::ReadOnly) {
            EXPECT_TRUE(WaitUntil([&] { return Logged(logLine); }, std::chrono::seconds(10)));
            EXPECT_EQ(acked(), 0u);
            // The disk gets room again (or the folder is writable again): the messages come through.
            if (folder == TFolder::FullDisk)
                fs::remove(Dir.Path / "mnt" / "filler");
            else
                ASSERT_EQ(::mount(nullptr, FMounted.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
        }
        int covered = -1; // the folder under the file system mounted on it
        struct TClose {
            int& Fd;
            ~TClose() {
                if (Fd >= 0)
                    ::close(Fd);
            }
        } closeCovered{covered};
        if (folder == TFolder::MountedOver) {
            ASSERT_TRUE(WaitUntil([&] { return acked() >= 2; }, std::chrono::seconds(20)));
            covered = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(covered, 0);
            if (!MountTmpfs(path))
                GTEST_SKIP() << "no file system of its own can be mounted here";
            // The listener saves there from the next message on (before a stop or restart).
            EXPECT_TRUE(WaitUntil([&] { return Logged(logLine); }, std::chrono::seconds(20)));
        }
        if (folder == TFolder::RemadeParentUnflushed) {
            // The folder is made again, but its parent cannot be flushed: nothing is acknowledged until
            // it can, not only the first message after the folder was made.
            ASSERT_TRUE(WaitUntil([&] { return acked() >= 2; }, std::chrono::seconds(20)));
            ::setenv("HV_TEST_PARENT_FSYNC_EIO", "1", 1);
            fs::rename(path, path + ".gone");
            removed = Saved(path + ".gone");
            RemoveWhileSaving(path + ".gone");
            EXPECT_TRUE(WaitUntil([&] { return Count(logLine) >= 2; }, std::chrono::seconds(20)));
            const size_t before = acked();
            EXPECT_TRUE(WaitUntil([&] { return Count(logLine) >= 5; }, std::chrono::seconds(20)));
            EXPECT_EQ(acked(), before) << "acknowledged while the remade folder's parent was not flushed";
            ::unsetenv("HV_TEST_PARENT_FSYNC_EIO");
        }
        if (folder == TFolder::Deleted) {
            ASSERT_TRUE(WaitUntil([&] { return acked() >= 2; }, std::chrono::seconds(20)));
            // The operator removes the folder with what is in it (moved away first, so that what it held
            // is known); the listener makes it again.
            fs::rename(path, path + ".gone");
            removed = Saved(path + ".gone");
            RemoveWhileSaving(path + ".gone");
        }
        switch (event) {
        case TEvent::Steady:
            break;
        case TEvent::Stop:
        case TEvent::Restart:
            ASSERT_TRUE(WaitUntil([&] { return acked() >= 8; }, std::chrono::seconds(30)));
            Listener.reset(); // a stop mid-flow
            if (event == TEvent::Restart)
                Start(path, more, port);
            break;
        }
        if (event != TEvent::Stop) {
            EXPECT_TRUE(WaitUntil([&] { return sequential.AllAcked() && pipelining.AllAcked(); },
                                  std::chrono::seconds(60)));
        }
        Listener.reset();
        if (covered >= 0) {
            // What was saved before the mount is still in the covered folder.
            removed = Saved("/proc/self/fd/" + std::to_string(covered));
        }
        std::vector<std::string> ackedMessages = sequential.AckedMessages();
        for (const auto& m : pipelining.AckedMessages())
            ackedMessages.push_back(m);
        std::vector<std::string> onDisk = Saved(path);
        onDisk.insert(onDisk.end(), removed.begin(), removed.end());
        std::sort(onDisk.begin(), onDisk.end());
        std::sort(ackedMessages.begin(), ackedMessages.end());
        const bool twice = std::adjacent_find(onDisk.begin(), onDisk.end()) != onDisk.end();
        if (folder == TFolder::RemadeParentUnflushed) {
            // Saved but refused while the parent could not be flushed: kept, so sent again and saved twice.
            onDisk.erase(std::unique(onDisk.begin(), onDisk.end()), onDisk.end());
        } else {
            // None saved twice.
            EXPECT_FALSE(twice);
        }
        // Every acknowledged one is on disk.
        EXPECT_TRUE(std::includes(onDisk.begin(), onDisk.end(), ackedMessages.begin(), ackedMessages.end()));
        // Nothing else is: each saved one was sent.
        std::vector<std::string> all = sent[0];
        all.insert(all.end(), sent[1].begin(), sent[1].end());
        std::sort(all.begin(), all.end());
        EXPECT_TRUE(std::includes(all.begin(), all.end(), onDisk.begin(), onDisk.end()));
        EXPECT_TRUE(Logged(logLine));
        std::cout << "end state: " << ackedMessages.size() << " of 24 acknowledged, " << onDisk.size()
                  << " saved (" << removed.size() << " of them removed with the folder), duplicates "
                  << (twice ? "yes" : "none") << "; log: \"" << logLine << "\""
                  << (fuseNote.empty() ? "" : "; " + fuseNote) << "\n";
    }
}

// A stop that comes while a message is being saved: the save is held (the FUSE daemon of the save
// folder is paused) until the stop has begun. The message is saved and acknowledged within the stop's
// grace, so its laboratory does not send it again.
TEST_F(HL7ListenerFolderEvents, AStopWhileAMessageIsBeingSavedLetsItBeAcknowledged) {
    const std::string back = Dir.Path.string() + "/back", path = Dir.Path.string() + "/fuse";
    fs::create_directories(back);
    fs::create_directories(path);
    if (!fs::exists("/usr/bin/bindfs") || !fs::exists("/dev/fuse"))
        GTEST_SKIP() << "FUSE is not available here";
    const pid_t daemon = test::SpawnChild({"/usr/bin/bindfs", "-f", back, path}, nullptr);
    ASSERT_GT(daemon, 0);
    struct TDaemon {
        pid_t Pid;
        std::string Path;
        ~TDaemon() {
            ::kill(Pid, SIGCONT);
            ::umount2(Path.c_str(), MNT_DETACH);
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
    } guard{daemon, path};
    const auto fuse = [&] {
        struct statfs st {};
        return ::statfs(path.c_str(), &st) == 0 && st.f_type == 0x65735546;
    };
    if (!WaitUntil(fuse, std::chrono::seconds(10)))
        GTEST_SKIP() << "FUSE cannot be mounted here";
    Start(path);
    const uint16_t port = Listener->Port();
    TSocket lab = Connect();
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    lab.SendAll(Frame(Message("S1")), 5000);
    ASSERT_TRUE(WaitUntil([&] { return Logged("Message passed Labcorp validation"); }));
    std::thread stop([&] { Listener.reset(); });
    // The stop has begun once the port takes no new connection.
    EXPECT_TRUE(WaitUntil([&] {
        try {
            TSocket::Connect("127.0.0.1", port, 200);
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }));
    ::kill(daemon, SIGCONT);
    EXPECT_NE(ReadAck(lab, THL7TCPListenerExecute::kStopGraceMs).find("MSA|CA|S1"), std::string::npos);
    stop.join();
    EXPECT_EQ(Saved(path), std::vector<std::string>{Message("S1")});
}

std::string FolderRowName(const ::testing::TestParamInfo<TFolderRow>& info) {
    static const char* folders[] = {"None",     "Blank",       "Misspelt",
                                    "FullDisk", "ReadOnly",    "Deleted",
                                    "Fuse",     "MountedOver", "RemadeParentUnflushed"};
    static const char* events[] = {"SteadyFlow", "StopMidFlow", "RestartMidFlow"};
    return std::string(folders[static_cast<int>(std::get<0>(info.param))]) + "_" +
           events[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HL7ListenerFolderEvents,
    ::testing::Combine(::testing::Values(TFolder::None, TFolder::Blank, TFolder::Misspelt, TFolder::FullDisk,
                                         TFolder::ReadOnly, TFolder::Deleted, TFolder::Fuse,
                                         TFolder::MountedOver, TFolder::RemadeParentUnflushed),
                       ::testing::Values(TEvent::Steady, TEvent::Stop, TEvent::Restart)),
    FolderRowName);

} // namespace
} // namespace hv
