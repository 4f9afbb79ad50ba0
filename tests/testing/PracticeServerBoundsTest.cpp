// The simulator against peers that do not play fair, and the bounds a long or heavy run relies on: HTTP
// status codes, stalled requests, the connection cap, Subscribe without a login, requests with bytes left
// over, unfinished uploads, the call record and calls.log, and a SuperTCP subscriber that stops reading.
#include "../rpc/HostilePeer.h"
#include "PracticeServerFixture.h"
#include "PracticeTransports.h"
#include "net/NetError.h"
#include "net/Socket.h"
#include "rpc/ROPacket.h"

#include <thread>

using namespace hv;
using namespace hv::practicetest;
namespace fs = std::filesystem;
using hv::hostiletest::ClosedByPeer;

namespace {

// Starts a fresh simulator for each test through PracticeServerFixture, adds a third client C3,
// and drives it as an unfair or heavy peer would. Raw sockets read HTTP status lines and hold
// stalled or extra connections, and frames go straight to the server's ProcessPayload for the
// login and trailing-byte checks. The upload store and DeleteFile push against the upload and
// call-record caps, and a SuperTCP socket subscribes and then reads nothing. Each test changes
// only the limit it checks, through Start's adjust callback. kMiB, 1024 * 1024 = 1048576 bytes,
// sizes the memory bound and the event bodies.
constexpr size_t kMiB = 1024 * 1024;

// The status code of the answer to one raw HTTP request (0 when the connection closed first).
int HttpStatus(int port, const std::string& request) {
    // Only the reading below is guarded, so the 0 result covers an ENetError raised while the
    // status line is read, not one from connecting or sending.
    TSocket s = TSocket::Connect("127.0.0.1", static_cast<uint16_t>(port), 2000);
    s.SendAll(request, 2000);
    std::string head;
    char c;
    try {
        // Reads one byte at a time until the 12 bytes of "HTTP/1.1 NNN" are in, so nothing past
        // the status code is consumed; each byte may wait up to 5 s.
        while (head.size() < 12) {
            s.RecvExact(&c, 1, 5000);
            head.push_back(c);
        }
    } catch (const ENetError&) {
        return 0;
    }
    // Characters 9 to 11 hold the code: in "HTTP/1.1 404 Not Found", position 9 starts "404",
    // which stoi turns into 404.
    return std::stoi(head.substr(9, 3));
}

// The server is made only when Start is called, so a test can change the configuration before the
// simulator listens; it is stopped when the fixture object goes away with the test.
class PracticeServerBounds : public ::testing::Test {
protected:
    // Builds the default configuration in this test's temporary folder, adds client C3 with
    // password "third" and profile P2, lets adjust change any field, and only then starts the
    // server.
    void Start(const std::function<void(TPracticeServerConfig&)>& adjust = {}) {
        TPracticeServerConfig config = MakeConfig(Folder.Path);
        config.Clients["C3"] = {"C3", "third", true, {"P2"}, false};
        if (adjust)
            adjust(config);
        Fixture = std::make_unique<PracticeServerFixture>(config);
    }
    TPracticeServer& Server() { return Fixture->Server; }
    // Registers the message's client ID as clientId over a TCP channel.
    void Register(const std::shared_ptr<TROBinMessage>& message, const std::string& clientId,
                  const std::string& password) {
        // The channel is closed right after the call; the session made here stays with the
        // message's client ID, so later frames packed from the same message are served as logged
        // in.
        auto chan = Fixture->Channel(TChannelKind::TCP);
        TEDIClient c = PracticeServerFixture::Client(clientId, password);
        ASSERT_TRUE(TRORemoteService(message, chan).Query<IEDIClientRegisterSvc>()->RegisterClient(&c));
        chan->Close();
    }
    // The parameters of EDIClientSvc.Subscribe, service and method names first, asking for both
    // event interfaces; the same body is sent through ProcessPayload and over a raw SuperTCP
    // socket.
    static std::string SubscribeBody() {
        TROSerializer w;
        w.WriteName("EDIClientSvc");
        w.WriteName("Subscribe");
        w.WriteUnicodeString("EventNames", "EDIClientEvt,TarvikGeneralServerEvt");
        return w.TakeData();
    }

    // Declared before Fixture, so members are destroyed in reverse order and the fixture, with its
    // running server, goes first.
    TempFolder Folder;
    std::unique_ptr<PracticeServerFixture> Fixture;
};

} // namespace

TEST_F(PracticeServerBounds, HttpAnswersAsTheWireProtocolSays) {
    Start();
    const int port = Server().HTTPPort();
    // No client registers in this test, so every call of this StillAlive frame is answered with an
    // exception frame, both in the table and in the keep-alive loop.
    const std::string frame = ROEncodeFrame(TROFrameKind::Request, TGUID{}, [] {
        TROSerializer w;
        w.WriteName("EDIClientSvc");
        w.WriteName("StillAlive");
        return w.TakeData();
    }());
    // Each row pairs a raw request with the status expected: another path gets 404, GET gets 405,
    // a body without Content-Length gets 411 whether chunked or ended by Connection: close, and a
    // declared 999999999 bytes gets 413.
    struct {
        const char* Name;
        std::string Request;
        int Status;
    } cases[] = {
        {"a call",
         "POST /BIN HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n\r\n" + frame, 200},
        {"another path", "POST /other HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
        {"GET", "GET /BIN HTTP/1.1\r\n\r\n", 405},
        {"chunked", "POST /BIN HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
        {"no length", "POST /BIN HTTP/1.1\r\nConnection: close\r\n\r\n", 411},
        {"too large", "POST /BIN HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", 413},
    };
    // Each case opens its own connection, so a request the server refuses and closes on cannot
    // spoil the next one.
    for (auto& c : cases)
        EXPECT_EQ(HttpStatus(port, c.Request), c.Status) << c.Name;

    // Kept alive: many calls on one connection, each answer whole.
    TSocket s = TSocket::Connect("127.0.0.1", static_cast<uint16_t>(port), 2000);
    // The first case's request again, now sent 12 times on one socket: each answer must be read to
    // its exact length, or the next status line would start inside an old body.
    const std::string request =
        "POST /BIN HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n\r\n" + frame;
    for (int i = 0; i < 12; ++i) {
        s.SendAll(request, 2000);
        std::string head;
        char ch;
        // Byte-wise reading up to the blank line that ends the headers; reading more at once could
        // swallow the start of the body.
        while (head.find("\r\n\r\n") == std::string::npos) {
            s.RecvExact(&ch, 1, 5000);
            head.push_back(ch);
        }
        ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 200") << "call " << i;
        // 16 is the length of "Content-Length: "; stoul stops at the \r after the digits, so a
        // header line "Content-Length: 57\r\n" gives a 57-byte body to read.
        size_t at = head.find("Content-Length: ") + 16;
        std::string body(std::stoul(head.substr(at)), '\0');
        s.RecvExact(body.data(), body.size(), 5000);
        EXPECT_EQ(RODecodeFrame(body).Kind, TROFrameKind::Exception); // no session: EROSessionNotFound
    }
}

// A peer announces 64 MiB and stalls on every channel: the simulator holds only what arrived and drops
// it when the request's time is up.
TEST_F(PracticeServerBounds, StalledRequestsPinNoMemoryAndAreDropped) {
    // A 400 ms request timeout, so each drop comes well within the 15 s that every peer below
    // waits for its close.
    Start([](TPracticeServerConfig& c) { c.Server.RequestTimeoutMs = 400; });
    // The same eight bytes serve as the packet head on both TCP ports; the HTTP case announces its
    // size as Content-Length: 67108864, which is 64 * kMiB.
    const std::string packetHead("\x00\x00\x00\x04\x01\x00\x00\x00", 8);
    struct {
        const char* Name;
        int Port;
        std::string Head;
    } cases[] = {{"TCP", Server().TCPPort(), packetHead},
                 {"SuperTCP", Server().SuperTCPPort(), packetHead},
                 {"HTTP", Server().HTTPPort(), "POST /BIN HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        hostiletest::THeapWatch heap;
        std::vector<TSocket> peers;
        // Four peers per port each send the head plus ten body bytes and then nothing, leaving all
        // four requests unfinished at once.
        for (int i = 0; i < 4; ++i) {
            peers.push_back(TSocket::Connect("127.0.0.1", static_cast<uint16_t>(c.Port), 2000));
            peers.back().SendAll(c.Head + "0123456789", 1000);
        }
        // The wait here is ClosedByPeer's 15 s; what should end each connection is the server's
        // 400 ms request timeout.
        for (auto& p : peers)
            EXPECT_TRUE(ClosedByPeer(p, 15000));
        // Four heads announce 4 * 64 MiB = 256 MiB; growth under 16 MiB fails if the server
        // reserves the announced size instead of holding the ten bytes that came.
        EXPECT_LT(heap.Stop(), 16 * kMiB);
    }
}

TEST_F(PracticeServerBounds, ConnectionsBeyondTheCapAreClosed) {
    // A cap of 3; the loop checks it on each of the three ports in turn, and each port's idle
    // sockets close when its vector goes out of scope at the end of the pass.
    Start([](TPracticeServerConfig& c) { c.Server.MaxConnections = 3; });
    for (int port : {Server().TCPPort(), Server().SuperTCPPort(), Server().HTTPPort()}) {
        SCOPED_TRACE(port);
        std::vector<TSocket> idle;
        for (int i = 0; i < 3; ++i)
            idle.push_back(TSocket::Connect("127.0.0.1", static_cast<uint16_t>(port), 2000));
        // Each of them is served (a byte of a request makes sure the server took it on).
        for (auto& s : idle)
            s.SendAll("P", 1000);
        // Lets the server's side run before the extra connection tries; the retry loop below
        // covers whatever race is left.
        std::this_thread::yield();
        bool refused = false;
        // Up to 50 tries of 200 ms: a fourth connection may be taken before the server has counted
        // the first three, so one refused try is enough, and each extra socket closes at the end
        // of its try.
        for (int attempt = 0; attempt < 50 && !refused; ++attempt) {
            TSocket extra = TSocket::Connect("127.0.0.1", static_cast<uint16_t>(port), 2000);
            refused = ClosedByPeer(extra, 200);
        }
        EXPECT_TRUE(refused);
    }
    // Once they are gone, calls are served again.
    auto message = std::make_shared<TROBinMessage>();
    // Registration is retried for up to about 5 s, 100 tries 50 ms apart, since the idle sockets
    // closed above may still count against the cap.
    for (int i = 0; i < 100; ++i) {
        try {
            Register(message, "C1", "s3cret-pw");
            break;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the idle ones are still closing
        }
    }
    // C1 holds a session only if one Register got through, which shows the cap freed up again.
    EXPECT_FALSE(Server().SessionsOf("C1").empty());
}

// Subscribe needs a login; a request with bytes after its parameters is refused before it acts.
TEST_F(PracticeServerBounds, SubscribeNeedsALoginAndTrailingBytesAreRefused) {
    Start();
    // Frames go straight to ProcessPayload with no socket, so each answer comes back at once as a
    // packed frame.
    TROServer& rs = Server().RemoteServer();
    auto message = std::make_shared<TROBinMessage>();
    // Packs a frame of the given kind under the message's client ID and decodes the reply with
    // default limits.
    auto answer = [&](TROFrameKind kind, const std::string& body) {
        return RODecodeFrame(rs.ProcessPayload(message->Pack(kind, body)), TROLimits{});
    };
    TROFrame refused = answer(TROFrameKind::Subscribe, SubscribeBody());
    ASSERT_EQ(refused.Kind, TROFrameKind::Exception);
    // The exception frame's body recreates the server exception, and raising it must give
    // EROSessionNotFound, since this message has not registered yet.
    EXPECT_THROW(ROCreateServerException(refused.Body, TROLimits{})->Raise(), EROSessionNotFound);
    EXPECT_FALSE(rs.Events().IsSubscribed(message->ClientID(), "EDIClientEvt"));

    // Registration goes over TCP, yet the session it makes is the one ProcessPayload finds for
    // frames packed from the same message.
    Register(message, "C1", "s3cret-pw");
    EXPECT_EQ(answer(TROFrameKind::Subscribe, SubscribeBody()).Kind, TROFrameKind::Response);
    EXPECT_TRUE(rs.Events().IsSubscribed(message->ClientID(), "EDIClientEvt"));

    // A one-file ProcessFiles call whose body is sent twice, once with a stray byte after it and
    // once as it is.
    TEDIFiles files;
    TEDIFile& f = files.Add();
    f.EDIFileName = "sent.txt";
    f.EDIFileData().Bytes() = "data";
    TROSerializer w;
    w.WriteName("EDIClientSvc");
    w.WriteName("ProcessFiles");
    w.WriteUnicodeString("EDIProfileID", "P1");
    w.WriteArray("EDIFiles", &files);
    const std::string body = w.TakeData();
    // The trailing "X" must bring an exception and, as the next check shows, no written file: the
    // refusal comes before the call acts.
    EXPECT_EQ(answer(TROFrameKind::Request, body + "X").Kind, TROFrameKind::Exception);
    EXPECT_FALSE(fs::exists(Server().IncomingFolder("P1") / "sent.txt"));
    // The same body without the byte is accepted and writes the file, so the earlier refusal came
    // only from the extra byte.
    EXPECT_EQ(answer(TROFrameKind::Request, body).Kind, TROFrameKind::Response);
    EXPECT_TRUE(fs::exists(Server().IncomingFolder("P1") / "sent.txt"));
}

TEST_F(PracticeServerBounds, UploadsAndTheCallRecordAreBounded) {
    // Small limits so a few calls reach them: three open uploads of at most 1000 bytes each, 20
    // kept call records and a calls.log of 4000 bytes.
    Start([](TPracticeServerConfig& c) {
        c.Server.MaxUploads = 3;
        c.Server.MaxUploadBytes = 1000;
        c.Server.MaxCallRecords = 20;
        c.Server.MaxCallLogBytes = 4000;
    });
    auto message = std::make_shared<TROBinMessage>();
    auto chan = Fixture->Channel(TChannelKind::TCP);
    auto store = TRORemoteService(message, chan).Query<ITarvikTmpFileStorageSvc>();
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(store->TransferFileStart("f" + std::to_string(i)));
    // A fourth upload while three are open is refused with ETarvikServerUnavailable.
    EXPECT_THROW(store->TransferFileStart("one too many"), ETarvikServerUnavailable);
    TROBinaryMemoryStream chunk(std::string(600, 'u'));
    store->TransferFileChunk(ids[0], &chunk);
    // 600 + 600 = 1200 bytes would pass MaxUploadBytes of 1000, so the second chunk is refused and
    // the upload dropped.
    EXPECT_THROW(store->TransferFileChunk(ids[0], &chunk), ETarvikServerUnavailable); // 1200 bytes
    EXPECT_EQ(Server().UnfinishedUploads(), 2u);                                      // that one was dropped
    // Cancelling ids[1] and finishing ids[2] with 600 bytes, under the cap, leaves no upload open.
    store->TransferFileCancel(ids[1]);
    store->TransferFileChunk(ids[2], &chunk);
    store->TransferFileFinished(ids[2]);
    // A finished upload is stored under DataFolder/uploads with its ID as the file name.
    EXPECT_EQ(ReadFile(Server().Config().DataFolder / "uploads" / ids[2]), std::string(600, 'u'));
    EXPECT_EQ(Server().UnfinishedUploads(), 0u);
    // With no upload open, a new start is accepted again: the cap counts open uploads, not every
    // one ever made.
    ids.push_back(store->TransferFileStart("room again"));

    // 60 DeleteFile calls on unknown IDs, each recorded, against a cap of 20 kept records.
    for (int i = 0; i < 60; ++i)
        store->DeleteFile("none" + std::to_string(i));
    EXPECT_LE(Server().Calls().size(), 20u);
    // CallCount keeps counting every call while the kept record list stays bounded.
    EXPECT_GE(Server().CallCount(), 60u);
    const fs::path log = Server().Config().DataFolder / "calls.log";
    // calls.log stays within 4000 bytes and older text moves to calls.log.1; path += appends to
    // the file name, so the result is calls.log.1 and not a deeper directory.
    EXPECT_LE(fs::file_size(log), 4000u);
    EXPECT_TRUE(fs::exists(fs::path(log) += ".1"));
    chan->Close();
}

// One SuperTCP subscriber stops reading while big events pile up for it: another client still gets its
// events within a few seconds.
TEST_F(PracticeServerBounds, StalledSubscriberHoldsUpNoOtherClient) {
    // A 60 s write timeout, longer than the 10 s the test waits below, so the stalled peer is
    // still connected while the other client must be served.
    Start([](TPracticeServerConfig& c) { c.Server.WriteTimeoutMs = 60000; });
    auto stalledMessage = std::make_shared<TROBinMessage>();
    // C3, added in Start, gets its session through a separate TCP channel.
    Register(stalledMessage, "C3", "third");
    // A raw socket rather than a channel, so nothing reads the events the server pushes after the
    // subscription reply.
    TSocket raw = TSocket::Connect("127.0.0.1", static_cast<uint16_t>(Server().SuperTCPPort()), 2000);
    // Request ID 1; the matching reply shows the subscription took effect before any event is
    // queued.
    ROWritePacket(raw, 1, stalledMessage->Pack(TROFrameKind::Subscribe, SubscribeBody()), 2000);
    ASSERT_EQ(ROReadPacket(raw, 5000).RequestID, 1u); // subscribed; it reads nothing from now on

    auto message = std::make_shared<TROBinMessage>();
    auto chan = Fixture->Channel(TChannelKind::SuperTCP);
    TEDIClient c1 = PracticeServerFixture::Client("C1", "s3cret-pw");
    ASSERT_TRUE(TRORemoteService(message, chan).Query<IEDIClientRegisterSvc>()->RegisterClient(&c1));
    // Counts only FireAllProfilesNow; atomic because the receiver calls it from its own thread
    // while the test reads it.
    struct TFired : IEDIClientEvt {
        std::atomic<int> Fired{0};
        void ActionReady(const std::string&) override {}
        void FireAllProfilesNow() override { ++Fired; }
        void ConfigurationChanged() override {}
    } handler;
    // Listens for C1's events on the same SuperTCP channel C1 registered on.
    TROEventReceiver receiver(message, chan, nullptr);
    receiver.RegisterEventHandler("EDIClientEvt", &handler);
    receiver.Activate();

    TROEventWriter big("TarvikGeneralServerEvt", "BigNews");
    // kMiB / 2 = 524288 characters, two bytes each as UTF-16, gives 1 MiB of text per event.
    big.Params().WriteUnicodeString("Text", std::string(kMiB / 2, 'b')); // 1 MiB as UTF-16
    const std::string bigBody = big.Finish();
    // 64 events of about 1 MiB each for C3, far more than the sends to a peer that reads nothing
    // can take.
    for (int i = 0; i < 64; ++i)
        Server().QueueEvent("C3", bigBody); // 64 MiB for a peer that reads nothing
    Server().QueueEvent("C1", TEDIClientEvt_Writer::FireAllProfilesNow());
    // Up to 200 waits of 50 ms, about 10 s, for C1's one event.
    for (int i = 0; i < 200 && handler.Fired == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Exactly one, since the event was queued once.
    EXPECT_EQ(handler.Fired, 1);
    receiver.Deactivate();
    chan->Close();
}
