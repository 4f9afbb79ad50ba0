// The three channels against loopback servers: calls, exceptions, deflated bodies, envelopes, events
// (polled and pushed), time-outs, the TCP no-resend rule and SuperTCP multiplexing.
#include "TestTypes.h"
#include "foundation/system/LateLibrary.h"
#include "net/NetError.h"
#include "net/TcpListener.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROPacket.h"
#include "rpc/ROServerChannels.h"
#include "rpc/ROSuperTCPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <thread>

using namespace hv;
using namespace hv::rotest;

namespace {

enum class TKind { HTTP, TCP, SuperTCP };
// Gives the kind's name for trace output.
const char* Name(TKind k) {
    return k == TKind::HTTP ? "HTTP" : k == TKind::TCP ? "TCP" : "SuperTCP";
}

// Records each event as a short string in arrival order.
struct TEvents : IGeneralServerEvt {
    std::vector<std::string> Seen;
    void ServerShutdownWarning(int32_t m) override { Seen.push_back("warning " + std::to_string(m)); }
    void ServerShutdownNow() override { Seen.push_back("now"); }
    void DataChangeEvent(const TTarvikDataChangeInfo& info) override {
        Seen.push_back("change " + info.DataID);
    }
};

// A server of every kind on free loopback ports, with the test services.
struct TLoopback {
    // One TROServer is shared by an HTTP server, a plain TCP server and a SuperTCP server (the
    // true flag), each on its own loopback port, so every channel kind reaches the same services
    // and sessions.
    TROServer Server;
    std::atomic<int> ProcessFilesCalls{0};
    std::unique_ptr<TROHTTPServer> Http;
    std::unique_ptr<TROTCPServer> Tcp, Super;
    TLoopback() {
        RegisterTestTypes();
        // The services count ProcessFiles calls through this counter's address.
        AddTestServices(Server, &ProcessFilesCalls);
        Http = std::make_unique<TROHTTPServer>(Server);
        Tcp = std::make_unique<TROTCPServer>(Server, false);
        Super = std::make_unique<TROTCPServer>(Server, true);
    }
    // Builds a fresh client channel for the kind; the default branch covers SuperTCP.
    std::shared_ptr<TROTransportChannel> Channel(TKind kind) {
        switch (kind) {
        case TKind::HTTP:
            return std::make_shared<THTTPChannel>(Http->URL());
        case TKind::TCP:
            return std::make_shared<TTCPChannel>("127.0.0.1", Tcp->Port());
        default:
            return std::make_shared<TSuperTCPChannel>("127.0.0.1", Super->Port());
        }
    }
};

// Waits (bounded) until the dispatcher has run something.
void DrainUntil(TROMainDispatcher& d, const std::function<bool()>& done) {
    // Runs up to 200 rounds of ProcessPending, stopping once done returns true. If it never does,
    // it returns quietly and the following expectation fails.
    for (int i = 0; i < 200 && !done(); ++i)
        d.ProcessPending(25);
}

} // namespace

TEST(ROChannel, EveryChannelWithAndWithoutEnvelope) {
    TLoopback loop;
    for (bool sealed : {false, true}) {
        // The envelope is added only on the second pass and then stays, so every kind is tested
        // plain first and sealed after.
        if (sealed)
            loop.Server.AddEnvelope("SfbykiuRiepxuTkmdetrdki", "correct horse");
        for (TKind kind : {TKind::HTTP, TKind::TCP, TKind::SuperTCP}) {
            SCOPED_TRACE(std::string(Name(kind)) + (sealed ? " enveloped" : " plain"));
            auto channel = loop.Channel(kind);
            auto message = std::make_shared<TROBinMessage>();
            if (sealed)
                message->SetEnvelope(
                    std::make_shared<TROAESEnvelope>("SfbykiuRiepxuTkmdetrdki", "correct horse"));
            auto svc = TRORemoteService(message, channel).Query<ITestSvc>();
            EXPECT_EQ(svc->Echo("hello"), "hello");
            std::string big(6000, 'b'); // deflated both ways
            EXPECT_EQ(svc->Echo(big), big);
            EXPECT_THROW(svc->Echo("deny"), ETarvikPermissionDenied);
            auto files = svc->CheckForOutgoing("P");
            ASSERT_EQ(files->Count(), 2);
            EXPECT_EQ(files->ItemAt(1), nullptr);

            // Events: polled on HTTP and TCP, pushed on SuperTCP.
            TROMainDispatcher dispatcher;
            TEvents handler;
            TROEventReceiver receiver(message, channel, &dispatcher);
            receiver.SetInterval(20);
            receiver.RegisterEventHandler("TarvikGeneralServerEvt", &handler);
            // Subscribing needs a session for the message's client.
            loop.Server.Sessions().Create(message->ClientID());
            receiver.Activate();
            TROEventWriter w("TarvikGeneralServerEvt", "ServerShutdownWarning");
            w.Params().WriteInteger("MinutesUntil", 3);
            // The event is addressed to this client only.
            loop.Server.Events().Publish(w.Finish(), std::vector<TGUID>{message->ClientID()});
            DrainUntil(dispatcher, [&] { return !handler.Seen.empty(); });
            EXPECT_EQ(handler.Seen, std::vector<std::string>{"warning 3"});
            receiver.Deactivate();
            // The dispatcher is closed before it and the receiver go out of scope.
            dispatcher.Close();
        }
    }
}

TEST(ROChannel, WrongPassphraseIsRefused) {
    TLoopback loop;
    loop.Server.AddEnvelope("M", "right");
    for (TKind kind : {TKind::HTTP, TKind::TCP, TKind::SuperTCP}) {
        auto message = std::make_shared<TROBinMessage>();
        message->SetEnvelope(std::make_shared<TROAESEnvelope>("M", "wrong"));
        auto svc = TRORemoteService(message, loop.Channel(kind)).Query<ITestSvc>();
        // Each kind must report the envelope failure as EROEnvelopeError, not as a transport
        // error.
        EXPECT_THROW(svc->Echo("x"), EROEnvelopeError) << Name(kind);
    }
}

TEST(ROChannel, TCPRequestIsNeverSentTwice) {
    TLoopback loop;
    // The server acts on the request, then the connection breaks before the answer leaves.
    auto svc = std::make_shared<TROServiceImplementation>("Flaky");
    std::atomic<int> calls{0};
    svc->Method("ProcessFiles", [&](TROServerCall&) {
        ++calls;
        // Dropping connections inside the method means the server has acted but cannot send its
        // answer.
        loop.Tcp->DropConnections();
    });
    loop.Server.RegisterService(svc);
    auto channel = std::make_shared<TTCPChannel>("127.0.0.1", loop.Tcp->Port());
    auto message = std::make_shared<TROBinMessage>();
    class TProxy : public TROProxy {
    public:
        using TROProxy::TROProxy;
        std::string GetDefaultInterfaceName() const override { return "Flaky"; }
        void ProcessFiles() {
            TROCall call(*this, "ProcessFiles");
            call.Dispatch();
        }
    } proxy(message, channel);
    try {
        proxy.ProcessFiles();
        FAIL();
    } catch (const EROTransportError& e) {
        // The transport error says the request was not repeated.
        EXPECT_NE(std::string(e.what()).find("not repeated"), std::string::npos) << e.what();
    }
    // The pause gives a resent request time to reach the server before the counts are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.Tcp->Requests(), 1);
    // The next call opens a new connection.
    auto test = TRORemoteService(message, channel).Query<ITestSvc>();
    EXPECT_EQ(test->Echo("again"), "again");
    // The second connection replaces the broken one; Connects counts both.
    EXPECT_EQ(channel->Connects(), 2);
}

TEST(ROChannel, TCPReplacesAConnectionTheServerClosedWhileIdle) {
    TLoopback loop;
    auto channel = std::make_shared<TTCPChannel>("127.0.0.1", loop.Tcp->Port());
    auto svc = TRORemoteService(std::make_shared<TROBinMessage>(), channel).Query<ITestSvc>();
    EXPECT_EQ(svc->Echo("1"), "1");
    // The connection dies while idle; the next call must open a new one rather than fail.
    loop.Tcp->DropConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(svc->Echo("2"), "2");
    EXPECT_EQ(channel->Connects(), 2);
}

TEST(ROChannel, TimeOutsAreFinite) {
    TTcpListener silent; // connections wait in the backlog; nothing is ever answered
    TROChannelTimeouts t;
    t.ConnectTimeoutMs = 1000;
    t.RequestTimeoutMs = 200;
    std::vector<std::shared_ptr<TROTransportChannel>> channels = {
        std::make_shared<THTTPChannel>("http://127.0.0.1:" + std::to_string(silent.Port()) + "/BIN"),
        std::make_shared<TTCPChannel>("127.0.0.1", silent.Port()),
        std::make_shared<TSuperTCPChannel>("127.0.0.1", silent.Port())};
    for (auto& c : channels) {
        // A 1 s connect and 200 ms request limit. The 20 s bound only proves that the call
        // returns.
        c->SetTimeouts(t);
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(c->Exchange("payload"), EROTimeout) << c->Description();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // An unreachable destination fails as EROTransportError rather than EROTimeout.
    EXPECT_THROW(TTCPChannel("0.0.0.0", 12001).Exchange("x"), EROTransportError);
    EXPECT_THROW(THTTPChannel("http://0.0.0.0:12001/").Exchange("x"), EROTransportError);
}

TEST(ROChannel, SuperTCPMultiplexesConcurrentCalls) {
    TLoopback loop;
    auto channel = std::make_shared<TSuperTCPChannel>("127.0.0.1", loop.Super->Port());
    auto svc = TRORemoteService(std::make_shared<TROBinMessage>(), channel).Query<ITestSvc>();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Six threads make 25 calls each over one SuperTCP channel. Every answer must match, and only
    // one connection may be opened.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                if (svc->Echo(text) != text)
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(channel->Connects(), 1);
}

TEST(ROChannel, SuperTCPResubscribesAfterReconnect) {
    TLoopback loop;
    auto channel = std::make_shared<TSuperTCPChannel>("127.0.0.1", loop.Super->Port());
    auto message = std::make_shared<TROBinMessage>();
    auto svc = TRORemoteService(message, channel).Query<ITestSvc>();
    TROMainDispatcher dispatcher;
    TEvents handler;
    TROEventReceiver receiver(message, channel, &dispatcher);
    receiver.RegisterEventHandler("TarvikGeneralServerEvt", &handler);
    loop.Server.Sessions().Create(message->ClientID());
    receiver.Activate();
    loop.Super->DropConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(svc->Echo("back"), "back"); // reconnects and subscribes again
    // Waits up to about one second for the server to see the subscription again.
    for (int i = 0;
         i < 100 && !loop.Server.Events().IsSubscribed(message->ClientID(), "TarvikGeneralServerEvt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Wait until the server holds the new connection's push sink (the resubscribe travelled first).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop.Server.Events().Publish(TROEventWriter("TarvikGeneralServerEvt", "ServerShutdownNow").Finish());
    DrainUntil(dispatcher, [&] { return !handler.Seen.empty(); });
    EXPECT_EQ(handler.Seen, std::vector<std::string>{"now"});
    // Exactly one reconnect: the first connection and its replacement.
    EXPECT_EQ(channel->Connects(), 2);
    receiver.Deactivate();
}

TEST(ROChannel, SuperTCPOutlivesAServerThatGoesAwayAndComesBack) {
    TLoopback loop;
    const uint16_t port = loop.Super->Port();
    auto channel = std::make_shared<TSuperTCPChannel>("127.0.0.1", port);
    TROChannelTimeouts t;
    t.ConnectTimeoutMs = 1000;
    t.RequestTimeoutMs = 2000;
    channel->SetTimeouts(t);
    auto svc = TRORemoteService(std::make_shared<TROBinMessage>(), channel).Query<ITestSvc>();
    EXPECT_EQ(svc->Echo("1"), "1");
    // The server goes: its connection breaks and every reconnect is refused. Each failed reconnect
    // must leave the channel usable (the old reader is ended, not dropped while joinable).
    loop.Super.reset();
    // Each call while the server is gone throws EROTransportError.
    for (int i = 0; i < 5; ++i) {
        EXPECT_THROW(svc->Echo("gone"), EROTransportError);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A new SuperTCP server on the same port.
    loop.Super = std::make_unique<TROTCPServer>(loop.Server, true, port);
    EXPECT_EQ(svc->Echo("back"), "back");
    // The five refused attempts are not counted, so only the first connection and the one after
    // the server returned make 2.
    EXPECT_EQ(channel->Connects(), 2);
}

TEST(ROChannel, LoginNeededOverTCP) {
    TLoopback loop;
    auto channel = std::make_shared<TTCPChannel>("127.0.0.1", loop.Tcp->Port());
    auto message = std::make_shared<TROBinMessage>();
    auto svc = TRORemoteService(message, channel).Query<ITestSvc>();
    TTestSvc_Proxy secure("Secure", message, channel);
    int logins = 0;
    // The handler logs in through the other proxy on the same channel and asks for a retry only
    // when registration succeeded.
    channel->SetOnLoginNeeded([&](TROTransportChannel&, const EROException&, bool& retry) {
        ++logins;
        TEDIClient client;
        client.EDIClientPassword = "secret";
        retry = svc->RegisterClient(client);
    });
    EXPECT_EQ(secure.Echo("in"), "secure:in");
    EXPECT_EQ(logins, 1);
}

TEST(ROChannel, ServersRefuseOversizedPackets) {
    TLoopback loop;
    TSocket raw = TSocket::Connect("127.0.0.1", loop.Tcp->Port(), 1000);
    // The server refuses the length in this raw eight-byte header and closes the connection, so
    // the receive fails with ENetError.
    raw.SendAll(std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00", 8), 1000);
    char c;
    EXPECT_THROW(raw.RecvExact(&c, 1, 3000), ENetError); // closed without allocating 4 GiB
    // A garbage payload is answered with an exception frame, not a crash.
    TSocket raw2 = TSocket::Connect("127.0.0.1", loop.Tcp->Port(), 1000);
    // A well-formed packet with request ID 9 and an undecodable payload. The answer reuses ID 9
    // and holds an Exception frame whose body raises EROMessageError.
    ROWritePacket(raw2, 9, "garbage", 1000);
    TROPacket answer = ROReadPacket(raw2, 3000);
    EXPECT_EQ(answer.RequestID, 9u);
    TROFrame f = RODecodeFrame(answer.Payload);
    EXPECT_EQ(f.Kind, TROFrameKind::Exception);
    EXPECT_THROW(ROCreateServerException(f.Body, TROLimits{})->Raise(), EROMessageError);
}

namespace {

// Taps a real channel: notes the flags of the request frame as it leaves and of the answer frame as it
// arrives. With OldStyleAnswers it hands the caller every answer deflated, whatever it holds, as a
// sender that deflates each large body would.
class TFrameTap : public TROTransportChannel {
public:
    explicit TFrameTap(std::shared_ptr<TROTransportChannel> inner) : FInner(std::move(inner)) {}
    std::string Exchange(const std::string& payload) override {
        // The request flags are read before forwarding and the answer flags before any rewriting,
        // so they reflect what crossed the wire.
        RequestFlags = FlagsOf(payload);
        std::string answer = FInner->Exchange(payload);
        AnswerFlags = FlagsOf(answer);
        if (OldStyleAnswers) {
            TROFrame frame = RODecodeFrame(answer);
            answer = OldStyleFrame(frame.Kind, frame.ClientID, frame.Body);
        }
        return answer;
    }
    std::string Description() const override { return "tap on " + FInner->Description(); }
    // Reads a little-endian 16-bit value from bytes 6 and 7, or -1 for a frame shorter than 8
    // bytes. The tests read 1 as deflated and 0 as stored.
    static int FlagsOf(const std::string& frame) {
        return frame.size() < 8
                   ? -1
                   : static_cast<unsigned char>(frame[6]) | static_cast<unsigned char>(frame[7]) << 8;
    }
    // A frame whose body is deflated no matter what it gains.
    static std::string OldStyleFrame(TROFrameKind kind, const TGUID& client, const std::string& body) {
        // Encodes the frame with the largest size_t as the last argument. It then sets flag byte 6
        // to 1, writes the deflated length little-endian into bytes 28 to 31 (29 becomes 29, 0, 0,
        // 0), and swaps the body after the header for the deflated bytes.
        std::string stored = ROEncodeFrame(kind, client, body, std::numeric_limits<size_t>::max());
        std::string deflated = RODeflate(body);
        stored[6] = 1;
        const uint32_t size = static_cast<uint32_t>(deflated.size());
        for (int i = 0; i < 4; ++i)
            stored[28 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        return stored.substr(0, kROFrameHeaderSize) + deflated;
    }

    int RequestFlags = -1;
    int AnswerFlags = -1;
    bool OldStyleAnswers = false;

private:
    std::shared_ptr<TROTransportChannel> FInner;
};

// A service that answers a binary with the same binary: request and answer bodies have the same layout
// and length (service name, method name, one Binary).
class TBinEchoProxy : public TROProxy {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "BinEcho"; }
    std::string Echo(const std::string& bytes) {
        TROCall call(*this, "Echo");
        TROBinaryMemoryStream data(bytes);
        call.Request().WriteBinary("Data", &data);
        auto result = call.Dispatch().ReadBinary("Result");
        // "(none)" when the response carries no Result, so the comparison fails visibly instead of
        // crashing.
        return result ? result->Bytes() : std::string("(none)");
    }
};
// 18 bytes: a length byte plus "BinEcho" (7), a presence byte, a length byte plus "Echo" (4), and
// a four-byte count. Subtracting them makes the body exactly the threshold size.
constexpr size_t kBinEchoOverhead = 1 + 7 + 1 + 4 + 1 + 4; // two names, presence, count

void AddBinEcho(TROServer& server) {
    auto svc = std::make_shared<TROServiceImplementation>("BinEcho");
    svc->Method("Echo", [](TROServerCall& c) {
        auto data = c.Request().ReadBinary("Data");
        c.Response().WriteBinary("Result", data.get());
    });
    server.RegisterService(svc);
}

std::string RandomBytes(size_t n, unsigned seed) {
    // The same seed always gives the same bytes, and distinct seeds keep the cases from sharing
    // data.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Repeats one sentence and cuts it to n bytes, giving text that deflates well.
std::string Text(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "Claim 4711 for patient 0815 accepted; remittance follows. ";
    s.resize(n);
    return s;
}

} // namespace

// Which bodies travel deflated: only those of 4096 bytes or more where deflate pays. Each kind of body
// crossed with each channel, in both directions (the answer has the request's layout and length).
TEST(ROChannel, BodiesAreDeflatedOnlyWhereItPays) {
    TLoopback loop;
    AddBinEcho(loop.Server);
    // With the 4096-byte threshold, this payload length is 4078.
    const size_t atThreshold = kROCompressThreshold - kBinEchoOverhead;
    struct TCase {
        const char* Name;
        std::string Payload;
        int Flags; // 1: deflated
    } cases[] = {
        {"small", RandomBytes(100, 1), 0},
        {"one byte below the threshold, compressible", std::string(atThreshold - 1, '\0'), 0},
        {"at the threshold, compressible", std::string(atThreshold, '\0'), 1},
        {"at the threshold, random", RandomBytes(atThreshold, 2), 0},
        {"text", Text(64 * 1024), 1},
        {"random, as an archive chunk", RandomBytes(64 * 1024, 3), 0},
        {"random, a megabyte", RandomBytes(1024 * 1024, 4), 0},
        {"half random, half text", RandomBytes(32 * 1024, 5) + Text(32 * 1024), 1},
        {"random with a little text in the middle",
         RandomBytes(40 * 1024, 6) + Text(1024) + RandomBytes(40 * 1024, 7), 0},
        {"text with a random block at the end", Text(60 * 1024) + RandomBytes(4 * 1024, 8), 1},
    };
    // The answer has the request's layout and length, so both directions must show the same flag.
    // Zeros one byte short stay stored, random data at the threshold stays stored, and 1 KiB of
    // text inside 80 KiB of random data is still sent stored.
    for (TKind kind : {TKind::HTTP, TKind::TCP, TKind::SuperTCP}) {
        auto tap = std::make_shared<TFrameTap>(loop.Channel(kind));
        TBinEchoProxy proxy(std::make_shared<TROBinMessage>(), tap);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(Name(kind)) + ": " + c.Name);
            EXPECT_EQ(proxy.Echo(c.Payload), c.Payload);
            EXPECT_EQ(tap->RequestFlags, c.Flags);
            EXPECT_EQ(tap->AnswerFlags, c.Flags);
        }
    }
}

// A peer that deflates every large body, gain or not (older senders do), is still understood both ways.
TEST(ROChannel, DeflatedRandomBodiesAreStillAccepted) {
    TLoopback loop;
    AddBinEcho(loop.Server);
    const std::string payload = RandomBytes(64 * 1024, 9);
    for (TKind kind : {TKind::HTTP, TKind::TCP, TKind::SuperTCP}) {
        SCOPED_TRACE(Name(kind));
        auto channel = loop.Channel(kind);
        auto message = std::make_shared<TROBinMessage>();
        // Server side: a request deflated by hand.
        TROSerializer request;
        request.WriteName("BinEcho");
        request.WriteName("Echo");
        TROBinaryMemoryStream data(payload);
        request.WriteBinary("Data", &data);
        const std::string frame =
            TFrameTap::OldStyleFrame(TROFrameKind::Request, message->ClientID(), request.Data());
        ASSERT_EQ(TFrameTap::FlagsOf(frame), 1);
        TROFrame answer = RODecodeFrame(channel->Exchange(frame));
        ASSERT_EQ(answer.Kind, TROFrameKind::Response);
        TROSerializer reader(answer.Body, TROLimits{});
        // The service and method names come before the Result.
        reader.ReadName();
        reader.ReadName();
        EXPECT_EQ(reader.ReadBinary("Result")->Bytes(), payload);
        // Client side: the server's answer handed over deflated.
        auto tap = std::make_shared<TFrameTap>(channel);
        // The tap deflates every answer, so the client must inflate a body that gains nothing.
        tap->OldStyleAnswers = true;
        EXPECT_EQ(TBinEchoProxy(message, tap).Echo(payload), payload);
    }
}

// Where the compression library cannot be opened: large bodies go as they are and calls succeed both
// ways; a deflated body that arrives fails, at the server and at the client, with an error that names
// the library. In a process of its own, where the library is not open yet.
TEST(ROChannel, WithoutTheCompressionLibraryBodiesGoAsTheyAre) {
    // The threadsafe style re-runs the test binary for the child. The library name is then set
    // before any library is opened, and the parent process is left untouched. The child writes its
    // failures to stderr and exits 0 only when there are none.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char* const missing = "libhv-no-zlib.so.1";
            ROSetCompressionLibrary(missing);
            std::string failed;
            TLoopback loop;
            AddBinEcho(loop.Server);
            const std::string payload = Text(64 * 1024);
            auto tap = std::make_shared<TFrameTap>(loop.Channel(TKind::TCP));
            auto message = std::make_shared<TROBinMessage>();
            if (TBinEchoProxy(message, tap).Echo(payload) != payload || tap->RequestFlags != 0 ||
                tap->AnswerFlags != 0)
                failed += "echo;";
            // 5000 bytes 'a', deflated
            const std::string deflated(
                "\x78\x9c\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xac\xeb\x5f\xc2\x14\x7e\x40\x01"
                "\x00\x00\x00\x00\x6f\x03\x4b\x6f\x66\xf2",
                29);
            std::string frame = ROEncodeFrame(TROFrameKind::Request, message->ClientID(),
                                              std::string(5000, 'a'), std::numeric_limits<size_t>::max());
            frame[6] = 1;
            frame.replace(28, 4, std::string("\x1d\0\0\0", 4)); // the stored length, 29
            frame = frame.substr(0, kROFrameHeaderSize) + deflated;
            TROFrame answer = RODecodeFrame(loop.Channel(TKind::TCP)->Exchange(frame));
            TROSerializer reader(answer.Body, TROLimits{});
            if (answer.Kind != TROFrameKind::Exception || reader.ReadName() != "EROServerException" ||
                reader.ReadUnicodeString("Message").find(missing) == std::string::npos)
                failed += "server;";
            try {
                // Decoding the hand-deflated frame on the client side must throw
                // ELateLibraryError; reaching the next statement counts as a failure.
                RODecodeFrame(frame);
                failed += "client took it;";
            } catch (const ELateLibraryError& e) {
                // The error must name the library file that could not be opened.
                if (e.Message().find(missing) == std::string::npos)
                    failed += "client: " + e.Message();
            }
            std::fprintf(stderr, "%s\n", failed.c_str());
            std::exit(failed.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
