// The TCP object against a scripted peer on 127.0.0.1: delimiters split across arrivals, what
// follows a delimiter kept for the next read, time-outs, the peer closing, and a profile stopped
// while it waits.
#include "PlugInTestSupport.h"
#include "plugins/general/PlugInConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace hv {
namespace {

using test::WaitUntil;

// Reads from fd until want bytes came or the peer closed.
std::string RecvSome(int fd, size_t want) {
    // Each recv asks for at most the bytes still missing, so it never takes data meant for a later
    // call. A return of zero or less (peer closed, or an error) ends the loop early with what came
    // so far.
    std::string got;
    char buf[4096];
    while (got.size() < want) {
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

// The whole text must go out in one send. MSG_NOSIGNAL makes a write to a closed peer fail with an
// error instead of raising SIGPIPE in the test process.
void SendText(int fd, const std::string& s) {
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size()));
}

// Accepts one connection on a free loopback port and plays its part on a thread.
class TScriptedPeer {
public:
    // ListenLoopback fills Port before the thread starts, so a test can read peer.Port right after
    // construction. The thread accepts a single client, runs part on it, then closes it; the
    // peer-closing test depends on that close.
    explicit TScriptedPeer(std::function<void(int fd)> part) {
        FListen = test::ListenLoopback(Port);
        FThread = std::thread([this, part = std::move(part)] {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            // TCP_NODELAY sends each small scripted reply at once, so arrivals in the tests follow
            // the order of the SendText calls.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Accepted = true;
            part(fd);
            ::close(fd);
        });
    }
    // The listening socket is shut down before the join, so a thread still blocked in accept can
    // return when no client ever connected; the fd < 0 branch then skips part.
    ~TScriptedPeer() {
        ::shutdown(FListen, SHUT_RDWR);
        FThread.join();
        ::close(FListen);
    }
    int Port = 0;
    std::atomic<bool> Accepted{false};

private:
    int FListen = -1;
    std::thread FThread;
};

class TCP : public test::TPlugInScriptTest {
protected:
    // Each %P in body becomes the port. The body is wrapped in a program that declares the string
    // r. The tests compare the result with r's final value, or with text that starts with "error:
    // " when the script fails.
    std::string Script(const std::string& body, int port) {
        std::string b = body;
        test::ReplaceAll(b, "%P", std::to_string(port));
        return Run("var r: string;\nbegin\n" + b + "\nend.");
    }
};

// "caf" + #233 + ' ' + #$20AC + "x" + CRLF reaches the peer as 9 bytes, each character above 127
// sent as '?'. WaitFor returns "HELLO" without its delimiter and keeps "abcdef". Read(3) takes
// "abc" from that buffer, and WaitFor('f', -1) returns "de".
TEST_F(TCP, WaitForReadAndSevenBitText) {
    std::promise<std::string> received;
    TScriptedPeer peer([&](int fd) {
        received.set_value(RecvSome(fd, 9));
        SendText(fd, "HELLO\r\nabcdef");
        // The script's last Write('.') releases the peer. Until then the connection stays open, so
        // no read in the script sees a close.
        RecvSome(fd, 1); // hold the connection until the script is done
    });
    EXPECT_EQ(Script("  if not TCP.Connect('127.0.0.1', %P) then Exit;\n"
                     "  TCP.Write('caf' + #233 + ' ' + #$20AC + 'x' + #13#10);\n"
                     "  r := TCP.WaitFor(#13#10, 5000) + '|' + TCP.Read(3) + '|' + TCP.WaitFor('f', -1);\n"
                     "  TCP.Write('.');",
                     peer.Port),
              "HELLO|abc|de");
    EXPECT_EQ(received.get_future().get(), "caf? ?x\r\n"); // no line ending added, ? for >127
    EXPECT_TRUE(Logged(TLogKind::NameValue, "Data to write"));
    EXPECT_TRUE(Logged(TLogKind::HexDump, "Data to write"));
    EXPECT_TRUE(Logged(TLogKind::NameValue, "WaitFor Result"));
    EXPECT_TRUE(Logged(TLogKind::HexDump, "Data read"));
    EXPECT_TRUE(Logged(TLogKind::EnterMethod, "WaitFor"));
    EXPECT_TRUE(Logged(TLogKind::ExitMethod, "Read"));
}

// The three bytes E9, FF and 80 each read back as '?', and the ';' delimiter is dropped from the
// result.
TEST_F(TCP, BytesAbove127ArriveAsQuestionMarks) {
    TScriptedPeer peer([&](int fd) {
        SendText(fd, std::string("a\xE9\xFF\x80z;", 6));
        RecvSome(fd, 1);
    });
    EXPECT_EQ(Script("  TCP.Connect('127.0.0.1', %P);\n  r := TCP.WaitFor(';', 5000);\n  TCP.Write('.');",
                     peer.Port),
              "a???z");
}

TEST_F(TCP, ConnectionAndBufferSurviveTheRun) {
    TScriptedPeer peer([&](int fd) {
        SendText(fd, "one;two;");
        RecvSome(fd, 1);
    });
    // The first run leaves "two;" unread.
    EXPECT_EQ(Script("  TCP.Connect('127.0.0.1', %P);\n  r := TCP.WaitFor(';', 5000);", peer.Port), "one");
    // The second run does not connect again: the connection and its buffer remain from the first
    // run. A time-out of 0 still succeeds because "two;" is already buffered.
    EXPECT_EQ(Script("  if TCP.Connected then r := TCP.WaitFor(';', 0);\n  TCP.Write('.');", peer.Port),
              "two");
}

// The peer sends "partial" and sends " line\n" only after the script's later Write('.'). The 300
// ms WaitFor must time out and keep "partial". A second WaitFor with 0 times out as well.
TEST_F(TCP, TimeOutsRaiseAndKeepWhatArrived) {
    TScriptedPeer peer([&](int fd) {
        SendText(fd, "partial");
        RecvSome(fd, 1);
        SendText(fd, " line\n");
        RecvSome(fd, 1);
    });
    const auto t0 = std::chrono::steady_clock::now();
    const std::string r = Script(
        "  TCP.Connect('127.0.0.1', %P);\n"
        "  try r := TCP.WaitFor(#10, 300); except on E: Exception do r := 'timeout: ' + E.Message; end;\n"
        "  try r := r + TCP.WaitFor(#10, 0); except r := r + '; again'; end;",
        peer.Port);
    // The first WaitFor may not give up before its full 300 ms have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(r, "timeout: Read timed out.; again");
    // The Write('.') makes the peer send the rest. The buffered "partial" and the new text join
    // into one line.
    EXPECT_EQ(Script("  TCP.Write('.');\n  r := TCP.WaitFor(#10, 5000);\n  TCP.Write('.');", peer.Port),
              "partial line");
}

TEST_F(TCP, PeerClosingAndClosedPorts) {
    // The peer sends "bye" and closes right after, because part returns.
    TScriptedPeer peer([&](int fd) { SendText(fd, "bye"); });
    EXPECT_EQ(Script("  TCP.Connect('127.0.0.1', %P);\n  r := TCP.Read(3);", peer.Port), "bye");
    // Detecting the close can take a moment, so Connected is polled until it turns false.
    ASSERT_TRUE(
        WaitUntil([&] { return Script("  if not TCP.Connected then r := 'closed';", 0) == "closed"; }));
    const std::string r = Script("  r := TCP.Read(1);", 0);
    EXPECT_EQ(r, "error: Connection Closed Gracefully.");

    // a port with nobody listening
    int closedPort = 0;
    ::close(test::ListenLoopback(closedPort));
    // The log is cleared so Logged below sees only this failed Connect.
    FLog->Clear();
    EXPECT_EQ(Script("  if TCP.Connect('127.0.0.1', %P) then r := 'T' else r := 'F';\n"
                     "  if TCP.Connected then r := r + 'T' else r := r + 'F';",
                     closedPort),
              "FF");
    EXPECT_TRUE(Logged(TLogKind::Error, "127.0.0.1"));
    // 70000 is above the largest TCP port, 65535, and Connect returns false instead of raising.
    EXPECT_EQ(Script("  if TCP.Connect('127.0.0.1', 70000) then r := 'T' else r := 'F';", 0), "F");
    EXPECT_EQ(Script("  TCP.Write('x');", 0).rfind("error: ", 0), 0u);
}

// WaitFor with -1 has no time limit. Only Engine->Cancel can end it, and it must do so within 2 s
// with an "error: " result.
TEST_F(TCP, StoppedProfileEndsAnUnlimitedWait) {
    std::atomic<bool> asked{false};
    TScriptedPeer peer([&](int fd) {
        RecvSome(fd, 1);
        asked = true;
        RecvSome(fd, 1); // never answers; ends when the client goes
    });
    auto run = std::async(std::launch::async, [&] {
        return Script("  TCP.Connect('127.0.0.1', %P);\n  TCP.Write('?');\n  r := TCP.WaitFor('never', -1);",
                      peer.Port);
    });
    ASSERT_TRUE(WaitUntil([&] { return asked.load(); }));
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout); // still waiting
    const auto t0 = std::chrono::steady_clock::now();
    Engine->Cancel();
    ASSERT_EQ(run.wait_for(test::Watchdog), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(run.get().rfind("error: ", 0), 0u);
    // Disconnect closes the client. The peer's second RecvSome then returns, so its thread ends
    // and the destructor's join finishes.
    Script("  TCP.Disconnect;", 0);
}

// The connection class alone, on a socket pair: a delimiter split across two arrivals, with a
// time-out in between that keeps the first half.
TEST(PlugInConnection, DelimiterSplitAcrossArrivals) {
    int sv[2];
    // A nonblocking socket pair replaces a real connection. sv[0] goes to the connection under
    // test, and sv[1] plays the peer.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    TPlugInConnection c;
    c.Adopt(TSocket(sv[0]));
    SendText(sv[1], "abc\r");
    // Only "abc\r" has arrived, half of the CRLF delimiter. Both time-outs must throw and keep
    // those bytes buffered for the next call.
    EXPECT_THROW(c.ReadUntil("\r\n", 0), ENetTimeout);
    EXPECT_THROW(c.ReadUntil("\r\n", 50), ENetTimeout);
    SendText(sv[1], "\ndef\r\n\r\nxy");
    EXPECT_EQ(c.ReadUntil("\r\n", 1000), "abc");
    EXPECT_EQ(c.ReadUntil("\r\n", 1000), "def");
    // Two delimiters in a row give an empty line, not a wait for more data.
    EXPECT_EQ(c.ReadUntil("\r\n", 0), "");
    EXPECT_EQ(c.ReadExact(2, 0), "xy");
    ::close(sv[1]);
    // After the peer closes, a read with no limit fails with ENetError instead of blocking, and
    // the connection reports itself closed.
    EXPECT_THROW(c.ReadExact(1, TPlugInConnection::NoLimit), ENetError);
    EXPECT_FALSE(c.Connected());
}

// The script runs through the stand-alone tool. Each LOG.Information line ends up on standard
// output followed by a newline: "PONG", then the 4 bytes "rest" left after the delimiter.
TEST(TCPTool, FromRunScript) {
    TScriptedPeer peer([&](int fd) {
        if (RecvSome(fd, 5) == "PING\n")
            SendText(fd, "PONG\nrest");
        RecvSome(fd, 1);
    });
    test::TTempFolder dir;
    test::TToolRun r =
        test::RunScriptTool(dir, "begin\n  if TCP.Connect('127.0.0.1', " + std::to_string(peer.Port) +
                                     ") then begin\n    TCP.Write('PING'#10);\n"
                                     "    LOG.Information(TCP.WaitFor(#10, 5000));\n"
                                     "    LOG.Information(TCP.Read(4));\n    TCP.Disconnect;\n"
                                     "  end;\nend.");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "PONG\nrest\n");
}

} // namespace
} // namespace hv
