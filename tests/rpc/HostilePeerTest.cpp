// Peers that do not play fair, against the runtime's reader and server ends: counts that promise more than
// the message holds, packets and HTTP bodies that announce the limit and stall, too many connections,
// requests with bytes left over, a subscriber that stops reading, and an old connection that closes after
// its client reconnected.
#include "HostilePeer.h"
#include "TestTypes.h"
#include "net/NetError.h"
#include "net/TcpListener.h"
#include "rpc/ROPacket.h"
#include "rpc/ROServerChannels.h"
#include "rpc/ROSuperTCPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

namespace hv::rotest {

// A record that counts how many of it were ever made.
class TCountedRecord : public TROComplexType {
public:
    HV_RO_RECORD(TCountedRecord)
    TCountedRecord() { ++Made; }
    std::string Text;
    static inline std::atomic<int> Made{0};
};
class TCountedRecords : public TRORecordArray<TCountedRecords, TCountedRecord> {
public:
    HV_RO_ARRAY(TCountedRecords)
};
HV_RO_RECORD_INFO(TCountedRecord, TROComplexType, RoField("Text", &TCountedRecord::Text))
HV_RO_ARRAY_INFO(TCountedRecords)

} // namespace hv::rotest

using namespace hv;
using namespace hv::rotest;
using hv::hostiletest::ClosedByPeer;
using hv::hostiletest::THeapWatch;

namespace {

constexpr size_t kMiB = 1024 * 1024;

void PutI32(std::string& out, int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// The body of an answer: two names, then an array of count elements given as raw bytes.
std::string ArrayAnswerBody(int32_t count, const std::string& elements) {
    TROSerializer w;
    w.WriteName("EDIClientSvc");
    w.WriteName("CheckForOutgoing");
    std::string body = w.TakeData();
    body.push_back('\x01');
    PutI32(body, count);
    return body + elements;
}

std::unique_ptr<TCountedRecords> ReadCounted(const std::string& body) {
    TROSerializer r(body, TROLimits{});
    r.ReadName();
    r.ReadName();
    return r.ReadArray<TCountedRecords>("Result");
}

struct TServers {
    TROServer Server;
    std::unique_ptr<TROHTTPServer> Http;
    std::unique_ptr<TROTCPServer> Tcp, Super;
    TServers() {
        RegisterTestTypes();
        AddTestServices(Server);
        Http = std::make_unique<TROHTTPServer>(Server);
        Tcp = std::make_unique<TROTCPServer>(Server, false);
        Super = std::make_unique<TROTCPServer>(Server, true);
    }
};

} // namespace

TEST(ROHostilePeer, ArrayElementsAreMadeOnlyAsTheyAreRead) {
    RORegistry().RegisterType(TCountedRecord::Info());
    RORegistry().RegisterType(TCountedRecords::Info());

    // A million absent records: the whole answer deflates to about a kilobyte.
    std::string body = ArrayAnswerBody(1000000, std::string(1000000, '\0'));
    std::string frame = ROEncodeFrame(TROFrameKind::Response, TGUID{}, body);
    EXPECT_LT(frame.size(), 2500u);
    TCountedRecord::Made = 0;
    auto a = ReadCounted(RODecodeFrame(frame, TROLimits{}).Body);
    EXPECT_EQ(TCountedRecord::Made, 0);
    ASSERT_EQ(a->Count(), 1000000);
    EXPECT_EQ(a->Capacity(), 1000000);
    EXPECT_EQ(a->ItemAt(999999), nullptr);

    // Elements that are there are made, one each; a count beyond them fails after those few.
    TCountedRecord one;
    one.Text = "x";
    TROSerializer w;
    for (int i = 0; i < 3; ++i)
        w.WriteStruct("Item", &one, TCountedRecord::Info());
    std::string three = w.TakeData();
    TCountedRecord::Made = 0;
    auto ok = ReadCounted(ArrayAnswerBody(3, three));
    EXPECT_EQ(TCountedRecord::Made, 3);
    EXPECT_EQ(ok->ItemAt(2)->Text, "x");
    TCountedRecord::Made = 0;
    EXPECT_THROW(ReadCounted(ArrayAnswerBody(3 + 4000, three + std::string(4000, '\x01'))), EROMessageError);
    EXPECT_LE(TCountedRecord::Made, 3);

    // A count beyond the bytes left, and a deflated size no deflate stream can reach, are refused at once.
    EXPECT_THROW(ReadCounted(ArrayAnswerBody(1000, std::string(999, '\0'))), EROMessageError);
    std::string tiny = frame;
    tiny[24] = '\x00', tiny[25] = '\x00', tiny[26] = '\x00', tiny[27] = '\x04'; // announces 64 MiB
    EXPECT_THROW(RODecodeFrame(tiny, TROLimits{}), EROMessageError);
}

// A peer sends a packet header that announces 64 MiB, a few bytes, and stalls: the server holds only what
// arrived and drops the connection when the packet's time is up.
TEST(ROHostilePeer, StalledPacketsAndBodiesPinNoMemoryAndAreDropped) {
    TServers s;
    s.Tcp->PacketTimeoutMs = 400;
    s.Super->PacketTimeoutMs = 400;
    s.Http->Http().RequestTimeoutMs = 400;
    const std::string packetHead("\x00\x00\x00\x04\x01\x00\x00\x00", 8); // 64 MiB, request 1
    const std::string httpHead = "POST /BIN HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n";
    struct TCase {
        const char* Name;
        uint16_t Port;
        std::string Head;
    } cases[] = {{"TCP", s.Tcp->Port(), packetHead},
                 {"SuperTCP", s.Super->Port(), packetHead},
                 {"HTTP", s.Http->Port(), httpHead}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THeapWatch heap;
        std::vector<TSocket> peers;
        for (int i = 0; i < 4; ++i) {
            peers.push_back(TSocket::Connect("127.0.0.1", c.Port, 2000));
            peers.back().SendAll(c.Head + "0123456789", 1000);
        }
        for (auto& p : peers)
            EXPECT_TRUE(ClosedByPeer(p, 15000));
        EXPECT_LT(heap.Stop(), 16 * kMiB) << "four stalled peers announcing 64 MiB each";
    }
}

TEST(ROHostilePeer, ConnectionsBeyondTheCapAreClosedAtOnce) {
    TServers s;
    s.Tcp->SetMaxConnections(3);
    std::vector<TSocket> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(TSocket::Connect("127.0.0.1", s.Tcp->Port(), 2000));
    for (int i = 0; i < 200 && s.Tcp->Connections() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(s.Tcp->Connections(), 3u);
    TSocket extra = TSocket::Connect("127.0.0.1", s.Tcp->Port(), 2000);
    EXPECT_TRUE(ClosedByPeer(extra, 5000));
    idle.clear(); // their threads end, and a call is served again
    for (int i = 0; i < 500 && s.Tcp->Connections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto svc = TRORemoteService(std::make_shared<TROBinMessage>(),
                                std::make_shared<TTCPChannel>("127.0.0.1", s.Tcp->Port()))
                   .Query<ITestSvc>();
    EXPECT_EQ(svc->Echo("served"), "served");
}

// A request with bytes after its parameters is refused before the handler acts, on every frame kind.
TEST(ROHostilePeer, RequestsWithTrailingBytesAreRefused) {
    TServers s;
    std::atomic<int> acted{0};
    auto svc = std::make_shared<TROServiceImplementation>("Store");
    svc->Method("Put", [&](TROServerCall& c) {
        c.Request().ReadUnicodeString("Name");
        c.EndOfRequest();
        ++acted;
    });
    svc->Method("Lazy", [&](TROServerCall& c) { c.Request().ReadUnicodeString("Name"); }); // never ends it
    s.Server.RegisterService(svc);
    TGUID client = NewGUID();
    s.Server.Sessions().Create(client);
    auto request = [&](TROFrameKind kind, const std::string& method, bool extra) {
        TROSerializer w;
        w.WriteName("Store");
        w.WriteName(method);
        if (kind == TROFrameKind::Subscribe || kind == TROFrameKind::Unsubscribe)
            w.WriteUnicodeString("EventNames", "TarvikGeneralServerEvt");
        else if (kind == TROFrameKind::Request)
            w.WriteUnicodeString("Name", "n");
        std::string body = w.TakeData() + (extra ? std::string("\x00", 1) : "");
        return RODecodeFrame(s.Server.ProcessPayload(ROEncodeFrame(kind, client, body)), TROLimits{});
    };
    struct {
        TROFrameKind Kind;
        const char* Method;
    } cases[] = {{TROFrameKind::Request, "Put"},
                 {TROFrameKind::Request, "Lazy"},
                 {TROFrameKind::Subscribe, "Subscribe"},
                 {TROFrameKind::Unsubscribe, "Unsubscribe"},
                 {TROFrameKind::Poll, "Poll"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.Method);
        EXPECT_NE(request(c.Kind, c.Method, false).Kind, TROFrameKind::Exception);
        TROFrame refused = request(c.Kind, c.Method, true);
        ASSERT_EQ(refused.Kind, TROFrameKind::Exception);
        try {
            ROCreateServerException(refused.Body, TROLimits{})->Raise();
        } catch (const EROException& e) {
            EXPECT_NE(std::string(e.what()).find("unread bytes"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(acted, 1); // the refused Put did nothing
}

// A client reconnects, then its old connection closes: the new connection keeps receiving the pushes.
TEST(ROHostilePeer, OldConnectionClosingLeavesTheNewPushSink) {
    TServers s;
    TGUID client = NewGUID();
    s.Server.Sessions().Create(client);
    std::atomic<int> oldWakes{0}, newWakes{0};
    TROServerConnection oldConn, newConn;
    oldConn.Wake = [&] { ++oldWakes; };
    newConn.Wake = [&] { ++newWakes; };
    TROSerializer w;
    w.WriteName("EDIClientSvc");
    w.WriteName("Subscribe");
    w.WriteUnicodeString("EventNames", "TarvikGeneralServerEvt");
    const std::string subscribe = ROEncodeFrame(TROFrameKind::Subscribe, client, w.Data());
    s.Server.ProcessPayload(subscribe, &oldConn);
    s.Server.ProcessPayload(subscribe, &newConn); // the reconnect
    s.Server.ConnectionClosed(oldConn);           // the old one goes later
    EXPECT_TRUE(s.Server.Events().HasPushSink(client));
    s.Server.Events().Publish(TROEventWriter("TarvikGeneralServerEvt", "ServerShutdownNow").Finish());
    EXPECT_EQ(newWakes, 1);
    EXPECT_EQ(oldWakes, 0);
    ASSERT_EQ(s.Server.TakePushed(newConn).size(), 1u);
    s.Server.ConnectionClosed(newConn);
    EXPECT_FALSE(s.Server.Events().HasPushSink(client));
}

// A server that answers a client's request with the next of its garbage answers (made from the request's
// id; then it stays silent with the connection open), or, when it has none, with the request's own payload.
class TGarbageServer {
public:
    using TAnswer = std::function<std::string(uint32_t requestId)>;
    TGarbageServer() : FThread([this] { Serve(); }) {}
    ~TGarbageServer() {
        FStop = true;
        FListener.Close();
        FThread.join();
    }
    void AnswerNextWith(std::string head) {
        AnswerNextWith([head = std::move(head)](uint32_t) { return head; });
    }
    void AnswerNextWith(TAnswer answer) {
        std::lock_guard lock(FLock);
        FGarbage = std::move(answer);
    }
    // How the next answer goes out: Chunk bytes every EveryMs (all at once when 0), silent for StallMs once
    // StallAfter bytes are out; a whole answer lets the server go on answering on that connection.
    struct TPace {
        size_t Chunk = 0;
        int EveryMs = 0;
        size_t StallAfter = 0;
        int StallMs = 0;
    };
    void AnswerNextWith(TAnswer answer, TPace pace) {
        std::lock_guard lock(FLock);
        FGarbage = std::move(answer);
        FPace = pace;
    }
    uint16_t Port() const { return FListener.Port(); }
    // Whether the client closed the connection the last garbage went out on, within withinMs.
    bool GarbageConnectionClosed(int withinMs) {
        std::shared_ptr<TSocket> last;
        {
            std::lock_guard lock(FLock);
            if (FSendFailed)
                return true;
            last = FLastGarbage;
        }
        return last && ClosedByPeer(*last, withinMs);
    }

private:
    void Serve() {
        std::vector<std::shared_ptr<TSocket>> silent; // garbage went out on them: they say nothing more
        while (!FStop) {
            auto s = std::make_shared<TSocket>(FListener.Accept(100));
            if (!s->Valid())
                continue;
            try {
                for (;;) {
                    const TROPacket request = ROReadPacket(*s, 5000);
                    TAnswer garbage;
                    TPace pace;
                    {
                        std::lock_guard lock(FLock);
                        garbage.swap(FGarbage);
                        std::swap(pace, FPace);
                    }
                    if (!garbage) {
                        ROWritePacket(*s, request.RequestID, request.Payload, 5000);
                        continue;
                    }
                    {
                        std::lock_guard lock(FLock);
                        FLastGarbage = s;
                        FSendFailed = false;
                    }
                    silent.push_back(s);
                    try {
                        SendPaced(*s, garbage(request.RequestID), pace);
                    } catch (const ENetError&) {
                        std::lock_guard lock(FLock); // the client dropped it before it had all
                        FSendFailed = true;
                        break;
                    }
                    if (pace.Chunk == 0)
                        break;
                }
            } catch (const ENetError&) {
            }
        }
    }
    static void SendPaced(TSocket& s, const std::string& bytes, const TPace& pace) {
        if (pace.Chunk == 0)
            return s.SendAll(bytes, 5000);
        for (size_t done = 0; done < bytes.size();) {
            if (pace.StallMs > 0 && done == pace.StallAfter)
                std::this_thread::sleep_for(std::chrono::milliseconds(pace.StallMs));
            size_t n = std::min(pace.Chunk, bytes.size() - done);
            if (done < pace.StallAfter)
                n = std::min(n, pace.StallAfter - done);
            s.SendAll(std::string_view(bytes).substr(done, n), 5000);
            done += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(pace.EveryMs));
        }
    }
    TTcpListener FListener;
    std::mutex FLock;
    TAnswer FGarbage;
    TPace FPace;
    std::shared_ptr<TSocket> FLastGarbage;
    bool FSendFailed = false;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

std::string PacketHead(uint32_t length, uint32_t id) {
    std::string h;
    for (uint32_t v : {length, id})
        for (int i = 0; i < 4; ++i)
            h.push_back(char((v >> (8 * i)) & 0xFF));
    return h;
}

// One exchange that should fail: its error ("" when it did not) and how long it took.
std::pair<std::string, std::chrono::milliseconds> FailingExchange(TROTransportChannel& channel,
                                                                  const std::string& request) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        channel.Exchange(request);
    } catch (const EROException& e) {
        error = e.what();
    }
    return {error,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

std::shared_ptr<TROTransportChannel> GarbageChannel(const std::string& kind, uint16_t port) {
    if (kind == "SuperTCP")
        return std::make_shared<TSuperTCPChannel>("127.0.0.1", port);
    return std::make_shared<TTCPChannel>("127.0.0.1", port);
}

// A server (or something in front of it) answers with garbage whose first bytes read as a packet header:
// the channel drops the connection as soon as the header shows it is not an answer of its own - not after
// its request time-out - and the next call connects again and is answered.
TEST(ROHostilePeer, GarbageAnswerHeadsDropTheConnectionAtOnce) {
    TGarbageServer server;
    const auto head = [](uint32_t length, uint32_t id) { return PacketHead(length, id) + "garbage"; };
    struct TCase {
        const char* Name;
        std::string Head;
    } cases[] = {
        {"a length the channel allows, a request id never sent", head(uint32_t(kMiB), 0x7A6B5C4Du)},
        {"a request id never sent, the length of a small answer", head(200, 0x0000FF00u)},
        {"shorter than any message", head(5, 1)},
        {"longer than any message", head(0x7FFFFFFFu, 1)},
        {"text", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
    };
    const std::string request = ROEncodeFrame(TROFrameKind::Request, NewGUID(), "a request");
    for (const char* kind : {"SuperTCP", "TCP"}) {
        std::shared_ptr<TROTransportChannel> channel = GarbageChannel(kind, server.Port());
        channel->SetTimeouts({2000, 20000});
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.Name);
            server.AnswerNextWith(c.Head);
            const auto [error, took] = FailingExchange(*channel, request);
            EXPECT_FALSE(error.empty());
            EXPECT_LT(took, std::chrono::seconds(2)) << error;
            EXPECT_EQ(channel->Exchange(request), request);
        }
    }
}

// Every kind of answer header a broken server or a middlebox may send in place of the answer - an event
// (request id 0), a request id never sent, or the pending request's own id, announcing a plausible
// length, a huge one or none - followed by nothing or by garbage: the pending call fails within the
// channel's per-read time-out, the connection is dropped, no event reaches the subscriber, and the next
// call connects again and is answered.
TEST(ROHostilePeer, AnswerHeadsTableEndsAtTheReadTimeOutAndReconnects) {
    TGarbageServer server;
    enum class TID { Event, Unknown, Known };
    enum class TBody { Never, Garbage };
    struct TLength {
        const char* Name;
        uint32_t Bytes;
    } lengths[] = {{"plausible", 200}, {"huge", uint32_t(4 * kMiB)}, {"zero", 0}};
    constexpr int kReadTimeoutMs = 1000;
    const std::string request = ROEncodeFrame(TROFrameKind::Request, NewGUID(), "a request");
    for (const char* kind : {"SuperTCP", "TCP"}) {
        std::shared_ptr<TROTransportChannel> channel = GarbageChannel(kind, server.Port());
        channel->SetTimeouts({2000, 20000, kReadTimeoutMs});
        std::atomic<int> events{0};
        auto message = std::make_shared<TROBinMessage>();
        // what the event receiver does with a pushed payload
        channel->SetEventPush(
            [&, message](const std::string& payload) {
                if (message->Unpack(payload).Kind != TROFrameKind::Event)
                    throw EROMessageError("not an event");
                ++events;
            },
            {});
        int connects = 0;
        for (TID id : {TID::Event, TID::Unknown, TID::Known})
            for (const TLength& length : lengths)
                for (TBody body : {TBody::Never, TBody::Garbage}) {
                    const char* idName = id == TID::Event     ? "event"
                                         : id == TID::Unknown ? "unknown id"
                                                              : "known id";
                    SCOPED_TRACE(std::string(kind) + ": " + idName + ", " + length.Name + " length, " +
                                 (body == TBody::Never ? "body never comes" : "garbage body"));
                    server.AnswerNextWith([&](uint32_t requestId) {
                        const uint32_t answerId = id == TID::Event     ? 0u
                                                  : id == TID::Unknown ? requestId + 1000
                                                                       : requestId;
                        std::string bytes = PacketHead(length.Bytes, answerId);
                        if (body == TBody::Garbage)
                            bytes.append(length.Bytes, '\xA5');
                        return bytes;
                    });
                    const auto [error, took] = FailingExchange(*channel, request);
                    EXPECT_FALSE(error.empty());
                    EXPECT_LT(took, std::chrono::milliseconds(kReadTimeoutMs + 1500)) << error;
                    EXPECT_TRUE(server.GarbageConnectionClosed(2000)) << "the connection was kept";
                    EXPECT_EQ(channel->Exchange(request), request);
                    ++connects;
                    if (auto super = std::dynamic_pointer_cast<TSuperTCPChannel>(channel)) {
                        EXPECT_EQ(super->Connects(), connects + 1);
                    }
                    std::cout << "[row] " << kind << ": " << idName << ", " << length.Name << ", "
                              << (body == TBody::Never ? "never" : "garbage") << ": failed after "
                              << took.count() << " ms (" << error << ")\n";
                }
        EXPECT_EQ(events, 0);
    }
}

// A slow line: a valid answer of 200 KB, trickled far below one read step (64 KiB) per read time-out, arrives
// whole, since each byte that comes starts the read time-out again and the request time-out allows the
// whole; the same answer stalled mid-way for longer than the read time-out is dropped after that much
// silence, saying how many of its bytes came, and the next call is answered on a new connection.
TEST(ROHostilePeer, TrickledAnswersArriveWholeAndStalledOnesEndAtTheReadTimeOut) {
    TGarbageServer server;
    constexpr int kReadTimeoutMs = 1000;
    std::string body(200 * 1000, '\0'); // incompressible: the frame stays as large
    std::mt19937 rng(55);
    for (char& c : body)
        c = static_cast<char>(rng());
    const std::string request = ROEncodeFrame(TROFrameKind::Request, NewGUID(), body);
    ASSERT_GT(request.size(), 200u * 1000);
    const std::string small = ROEncodeFrame(TROFrameKind::Request, NewGUID(), "a request");
    const auto answer = [&](uint32_t id) { return PacketHead(uint32_t(request.size()), id) + request; };
    // 2 KB every 50 ms: some 40 KB/s, below the 64 KiB a second one read step would need
    constexpr size_t kChunk = 2048;
    constexpr int kEveryMs = 50;
    constexpr size_t kStallAfter = 8 + 100 * 1000; // the header and 100,000 bytes of the answer
    struct TCase {
        const char* Name;
        int StallMs;
    } cases[] = {{"trickled", 0}, {"trickled, stalled 1.5 s mid-way", 1500}};
    for (const char* kind : {"SuperTCP", "TCP"}) {
        std::shared_ptr<TROTransportChannel> channel = GarbageChannel(kind, server.Port());
        channel->SetTimeouts({2000, 20000, kReadTimeoutMs});
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.Name);
            server.AnswerNextWith(answer, {kChunk, kEveryMs, kStallAfter, c.StallMs});
            const auto start = std::chrono::steady_clock::now();
            std::string got, error;
            try {
                got = channel->Exchange(request);
            } catch (const EROException& e) {
                error = e.what();
            }
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (c.StallMs == 0) {
                EXPECT_EQ(error, "");
                EXPECT_TRUE(got == request) << got.size() << " bytes";
            } else {
                EXPECT_NE(error.find("stopped after " + std::to_string(kStallAfter - 8) + " bytes"),
                          std::string::npos)
                    << error;
                EXPECT_NE(error.find("Nothing received for " + std::to_string(kReadTimeoutMs) + " ms"),
                          std::string::npos)
                    << error;
            }
            EXPECT_EQ(channel->Exchange(small), small);
            std::cout << "[row] " << kind << ": " << c.Name << ": " << (error.empty() ? "arrived" : "failed")
                      << " after " << took.count() << " ms ("
                      << (error.empty() ? std::to_string(got.size()) + " bytes" : error) << ")\n";
        }
    }
}

// One SuperTCP subscriber stops reading while big events pile up for it; another client still gets its
// events promptly, and the stalled one's queue stays bounded.
TEST(ROHostilePeer, StalledSubscriberHoldsUpNoOtherClient) {
    TServers s;
    s.Super->WriteTimeoutMs = 60000; // the stall must not be resolved by dropping it during the test
    TGUID stalled = NewGUID();
    s.Server.Sessions().Create(stalled);
    TSocket raw = TSocket::Connect("127.0.0.1", s.Super->Port(), 2000);
    {
        TROSerializer w;
        w.WriteName("EDIClientSvc");
        w.WriteName("Subscribe");
        w.WriteUnicodeString("EventNames", "TarvikGeneralServerEvt");
        ROWritePacket(raw, 1, ROEncodeFrame(TROFrameKind::Subscribe, stalled, w.Data()), 2000);
        ASSERT_EQ(ROReadPacket(raw, 5000).RequestID, 1u); // subscribed; from now on it reads nothing
    }

    auto message = std::make_shared<TROBinMessage>();
    auto channel = std::make_shared<TSuperTCPChannel>("127.0.0.1", s.Super->Port());
    s.Server.Sessions().Create(message->ClientID());
    TROMainDispatcher dispatcher;
    struct TSeen : IGeneralServerEvt {
        std::atomic<int> Warnings{0};
        void ServerShutdownWarning(int32_t) override { ++Warnings; }
        void ServerShutdownNow() override {}
        void DataChangeEvent(const TTarvikDataChangeInfo&) override {}
    } handler;
    TROEventReceiver receiver(message, channel, &dispatcher);
    receiver.RegisterEventHandler("TarvikGeneralServerEvt", &handler);
    receiver.Activate();

    // 64 events of 1 MiB for the stalled peer: far more than the socket buffers hold.
    TROEventWriter big("TarvikGeneralServerEvt", "DataChangeEvent");
    TTarvikDataChangeInfo info;
    info.DataID = std::string(kMiB, 'd');
    big.Params().WriteStruct("Info", &info, TTarvikDataChangeInfo::Info());
    const std::string bigBody = big.Finish();
    const std::vector<TGUID> toStalled{stalled};
    for (int i = 0; i < 64; ++i)
        s.Server.Events().Publish(bigBody, toStalled);

    TROEventWriter warning("TarvikGeneralServerEvt", "ServerShutdownWarning");
    warning.Params().WriteInteger("MinutesUntil", 1);
    s.Server.Events().Publish(warning.Finish(), std::vector<TGUID>{message->ClientID()});
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 400 && handler.Warnings == 0; ++i)
        dispatcher.ProcessPending(25);
    EXPECT_EQ(handler.Warnings, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_LE(s.Server.Events().Queued(stalled) * bigBody.size(), s.Server.Events().MaxQueueBytes);
    receiver.Deactivate();
    dispatcher.Close();
}
