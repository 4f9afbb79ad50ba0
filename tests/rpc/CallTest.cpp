// Whole calls through an in-process server: results and out-parameters, server exceptions by class, the
// login-needed retry, envelopes, per-call buffers and events.
#include "TestTypes.h"

#include <gtest/gtest.h>
#include <thread>

using namespace hv;
using namespace hv::rotest;

namespace {

// Each test gets a fresh server with the test services, a local channel into it, a binary message
// and an ITestSvc proxy built over both. The channel and message are kept so tests can add more
// proxies and handlers on them. RegisterTestTypes runs before the services are added.
class ROCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestTypes();
        AddTestServices(FServer);
        FChannel = std::make_shared<TROLocalChannel>(FServer);
        FMessage = std::make_shared<TROBinMessage>();
        FSvc = TRORemoteService(FMessage, FChannel).Query<ITestSvc>();
    }
    TROServer FServer;
    std::shared_ptr<TROLocalChannel> FChannel;
    std::shared_ptr<TROBinMessage> FMessage;
    std::shared_ptr<ITestSvc> FSvc;
};

// Records each event as a short string in arrival order, so a test can compare the whole sequence.
struct TEvents : IGeneralServerEvt {
    std::vector<std::string> Seen;
    void ServerShutdownWarning(int32_t m) override { Seen.push_back("warning " + std::to_string(m)); }
    void ServerShutdownNow() override { Seen.push_back("now"); }
    void DataChangeEvent(const TTarvikDataChangeInfo& info) override {
        Seen.push_back("change " + info.DataID);
    }
};

} // namespace

TEST_F(ROCallTest, ResultsAndOutParameters) {
    EXPECT_NO_THROW(FSvc->StillAlive());
    // The UTF-8 bytes come back unchanged.
    EXPECT_EQ(FSvc->Echo("h\xC3\xA9"), "h\xC3\xA9");
    std::string fileID = "stale";
    // The call returns true and overwrites the in-out fileID with "F-" plus the product.
    EXPECT_TRUE(FSvc->UpdateToProduct("APP", fileID));
    EXPECT_EQ(fileID, "F-APP");
    auto files = FSvc->CheckForOutgoing("P1");
    ASSERT_EQ(files->Count(), 2);
    EXPECT_EQ(files->ItemAt(0)->EDIFileID, "P1-1");
    // The three-byte string keeps the NUL and 0xFF bytes, which a C-string literal would cut
    // short.
    EXPECT_EQ(files->ItemAt(0)->EDIFileData().Bytes(), std::string("\x00\x01\xFF", 3));
    // A null slot in the returned array arrives as null.
    EXPECT_EQ(files->ItemAt(1), nullptr);
    EXPECT_EQ(FSvc->CheckForOutgoing("absent"), nullptr); // a result the response does not carry is null
}

TEST_F(ROCallTest, ServerExceptionsAreCaughtByClass) {
    try {
        FSvc->Echo("raise");
        FAIL();
    } catch (const ETarvikServerUnavailable& e) {
        // The client raises the registered class. Its message has the server prefix, and extra
        // fields such as Msg are carried across.
        EXPECT_EQ(e.Message(), "An exception was raised on the server: Down");
        EXPECT_EQ(e.Msg, "Later");
    }
    EXPECT_THROW(FSvc->Echo("deny"), ETarvikPermissionDenied);
    std::string fileID = "stale";
    // A failed call clears the out-parameter rather than leaving "stale".
    EXPECT_THROW(FSvc->UpdateToProduct("", fileID), ETarvikClientUpdateUnavailable);
    EXPECT_EQ(fileID, ""); // the out-parameter holds nothing from a failed call
    try {
        FSvc->Echo("unknown");
        FAIL();
    } catch (const EROUnregisteredServerException& e) {
        EXPECT_EQ(e.Message(), "An exception of type EUnregisteredHere was raised on the server: odd");
    }
    try {
        FSvc->Echo("crash");
        FAIL();
    } catch (const EROServerException& e) {
        EXPECT_EQ(e.Message(), "An exception was raised on the server: boom");
    }
}

TEST_F(ROCallTest, ExceptionClassNameDiffersOnlyInCase) {
    // The class name is written in lower case; matching ignores case, so Raise still throws
    // ETarvikPermissionDenied.
    TROSerializer body;
    body.WriteName("etarvikpermissiondenied");
    body.WriteUnicodeString("Message", "x");
    EXPECT_THROW(ROCreateServerException(body.Data(), TROLimits{})->Raise(), ETarvikPermissionDenied);
}

TEST_F(ROCallTest, FieldValidationErrorsCarryTheirArray) {
    auto svc = std::make_shared<TROServiceImplementation>("Validate");
    // Throws ETarvikFieldValidationErrors holding two entries, so the client must rebuild the
    // array along with the exception.
    svc->Method("Check", [](TROServerCall&) {
        ETarvikFieldValidationErrors e("Invalid");
        for (const char* name : {"A", "B"}) {
            TTarvikFieldValidationError& item = e.Errors().Add();
            item.FieldName = name;
            item.ErrorMsg = std::string("bad ") + name;
        }
        throw e;
    });
    FServer.RegisterService(svc);
    // A minimal proxy that names the "Validate" interface and dispatches Check with an empty
    // request.
    class TProxy : public TROProxy {
    public:
        using TROProxy::TROProxy;
        std::string GetDefaultInterfaceName() const override { return "Validate"; }
        void Check() {
            TROCall call(*this, "Check");
            call.Dispatch();
        }
    } proxy(FMessage, FChannel);
    try {
        proxy.Check();
        FAIL();
    } catch (const ETarvikFieldValidationErrors& e) {
        // ErrorsOrNull is non-null only because the array travelled, and its entries keep their
        // order.
        ASSERT_NE(e.ErrorsOrNull(), nullptr);
        ASSERT_EQ(e.ErrorsOrNull()->Count(), 2);
        EXPECT_EQ(e.ErrorsOrNull()->ItemAt(1)->ErrorMsg, "bad B");
    }
}

TEST_F(ROCallTest, InterfaceNameOverridesTheBuiltInName) {
    // Naming "Secure" sends calls to that service instead of the default. It refuses with
    // EROSessionNotFound until RegisterClient with the password creates a session for this
    // message's client.
    TTestSvc_Proxy secure("Secure", FMessage, FChannel);
    EXPECT_THROW(secure.Echo("x"), EROSessionNotFound);
    TEDIClient client;
    client.EDIClientPassword = "secret";
    EXPECT_TRUE(FSvc->RegisterClient(client));
    EXPECT_EQ(secure.Echo("x"), "secure:x");
}

TEST_F(ROCallTest, LoginNeededRetriesOnceAtMost) {
    TTestSvc_Proxy secure("Secure", FMessage, FChannel);
    int logins = 0;
    // The channel calls the handler when a call fails with EROSessionNotFound, and setting retry
    // resends the call once.
    FChannel->SetOnLoginNeeded([&](TROTransportChannel&, const EROException& e, bool& retry) {
        ++logins;
        EXPECT_STREQ(e.ClassName(), "EROSessionNotFound");
        TEDIClient client;
        client.EDIClientPassword = "secret";
        FSvc->RegisterClient(client); // a call on the same channel from inside the handler
        retry = true;
    });
    int before = FChannel->Exchanges();
    EXPECT_EQ(secure.Echo("y"), "secure:y");
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(FChannel->Exchanges() - before, 3); // call, login, retry

    // A login that does not help: the retry happens once, then the fault goes to the caller.
    FServer.Sessions().Remove(FMessage->ClientID());
    logins = 0;
    FChannel->SetOnLoginNeeded([&](TROTransportChannel&, const EROException&, bool& retry) {
        ++logins;
        retry = true;
    });
    EXPECT_THROW(secure.Echo("z"), EROSessionNotFound);
    EXPECT_EQ(logins, 1);

    // The handler that leaves retry False: the fault goes straight to the caller.
    FChannel->SetOnLoginNeeded([&](TROTransportChannel&, const EROException&, bool&) { ++logins; });
    // logins reaches 2: the handler ran once more and no retry followed.
    EXPECT_THROW(secure.Echo("z"), EROSessionNotFound);
    EXPECT_EQ(logins, 2);
}

TEST_F(ROCallTest, EnvelopeOnBothSides) {
    // Once an envelope is added, the server accepts only frames sealed with the same marker and
    // pass phrase.
    FServer.AddEnvelope("SfbykiuRiepxuTkmdetrdki", "pass phrase");
    EXPECT_THROW(FSvc->Echo("plain"), EROEnvelopeError); // plain frames are refused by an enveloped server
    FMessage->SetEnvelope(std::make_shared<TROAESEnvelope>("SfbykiuRiepxuTkmdetrdki", "pass phrase"));
    EXPECT_EQ(FSvc->Echo("sealed"), "sealed");
    // A wrong pass phrase and a different marker each end in EROEnvelopeError.
    FMessage->SetEnvelope(std::make_shared<TROAESEnvelope>("SfbykiuRiepxuTkmdetrdki", "wrong"));
    EXPECT_THROW(FSvc->Echo("x"), EROEnvelopeError); // the server's plain refusal is refused in turn
    FMessage->SetEnvelope(std::make_shared<TROAESEnvelope>("OtherMarker", "pass phrase"));
    EXPECT_THROW(FSvc->Echo("x"), EROEnvelopeError);
}

TEST_F(ROCallTest, EnvelopeRefusesTamperingAndPlainFrames) {
    TROAESEnvelope env("M", "secret");
    std::string frame = ROEncodeFrame(TROFrameKind::Request, TGUID{}, "body");
    // Wrap seals a frame and Unwrap restores it exactly.
    std::string sealed = env.Wrap(frame);
    EXPECT_EQ(env.Unwrap(sealed), frame);
    EXPECT_NE(env.Wrap(frame), sealed); // a fresh nonce every message
    // Flipping the low bit of every seventh byte, starting at the first, must each make Unwrap
    // throw.
    for (size_t i = 0; i < sealed.size(); i += 7) {
        std::string bad = sealed;
        bad[i] = char(bad[i] ^ 0x01);
        EXPECT_THROW(env.Unwrap(bad), EROEnvelopeError) << "byte " << i;
    }
    // A plain frame, another pass phrase and a message without an envelope all refuse to open.
    EXPECT_THROW(env.Unwrap(frame), EROEnvelopeError);
    EXPECT_THROW(TROAESEnvelope("M", "other").Unwrap(sealed), EROEnvelopeError);
    TROBinMessage plain;
    EXPECT_THROW(plain.Unpack(sealed), EROEnvelopeError);
}

TEST_F(ROCallTest, ConcurrentCallsOnOneMessageKeepTheirOwnBuffers) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Four threads make 50 echo calls each on the one shared proxy. Every answer must match its
    // own text, so calls must not share request or response buffers.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (FSvc->Echo(text) != text)
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(ROCallTest, EventsArePolledAndRunOnTheDispatcher) {
    TROMainDispatcher dispatcher;
    TEvents handler;
    TROEventReceiver receiver(FMessage, FChannel, &dispatcher);
    receiver.SetInterval(60000); // polled by hand below
    receiver.RegisterEventHandler("TarvikGeneralServerEvt", &handler);
    receiver.RegisterEventHandler("tarvikGeneralServerEvt", &handler); // again, as a retried hook-up does
    // Subscribing needs the client's session (a peer that never logged in keeps no list on the server).
    EXPECT_THROW(receiver.Activate(), EROSessionNotFound);
    EXPECT_FALSE(FServer.Events().IsSubscribed(FMessage->ClientID(), "TarvikGeneralServerEvt"));
    FServer.Sessions().Create(FMessage->ClientID());
    receiver.Activate();
    // Subscription lookup ignores case.
    EXPECT_TRUE(FServer.Events().IsSubscribed(FMessage->ClientID(), "tarvikgeneralserverevt"));
    EXPECT_FALSE(FServer.Events().IsSubscribed(FMessage->ClientID(), "EDIClientEvt"));

    TROEventWriter warning("TarvikGeneralServerEvt", "ServerShutdownWarning");
    warning.Params().WriteInteger("MinutesUntil", 5);
    FServer.Events().Publish(warning.Finish());
    // An event name the interface lacks and an interface nobody subscribed to are published among
    // the real events.
    FServer.Events().Publish(TROEventWriter("TarvikGeneralServerEvt", "NoSuchEvent").Finish());
    FServer.Events().Publish(TROEventWriter("OtherEvt", "ServerShutdownNow").Finish()); // not subscribed
    TROEventWriter change("TarvikGeneralServerEvt", "DataChangeEvent");
    TTarvikDataChangeInfo info;
    info.DataID = "D";
    change.Params().WriteStruct("Info", &info, TTarvikDataChangeInfo::Info());
    FServer.Events().Publish(change.Finish());
    // Interface and event names match without regard to case.
    FServer.Events().Publish(TROEventWriter("TARVIKGENERALSERVEREVT", "servershutdownnow").Finish());

    receiver.PollNow();
    EXPECT_TRUE(handler.Seen.empty()); // nothing runs on the receiving thread
    dispatcher.ProcessPending();
    // Three entries in publish order: the unknown events were skipped, and the repeated
    // registration did not deliver twice.
    EXPECT_EQ(handler.Seen, (std::vector<std::string>{"warning 5", "change D", "now"}));
    // Deactivate removes the subscription from the server.
    receiver.Deactivate();
    EXPECT_FALSE(FServer.Events().IsSubscribed(FMessage->ClientID(), "TarvikGeneralServerEvt"));
}

TEST_F(ROCallTest, DispatcherClosedAtShutdownDropsEventsWithoutWaiting) {
    TROMainDispatcher dispatcher;
    auto handler = std::make_unique<TEvents>();
    TROEventReceiver receiver(FMessage, FChannel, &dispatcher);
    // A 5 ms interval makes the receiver fetch events on its own.
    receiver.SetInterval(5);
    receiver.RegisterEventHandler("TarvikGeneralServerEvt", handler.get());
    FServer.Sessions().Create(FMessage->ClientID());
    receiver.Activate();
    for (int i = 0; i < 20; ++i)
        FServer.Events().Publish(TROEventWriter("TarvikGeneralServerEvt", "ServerShutdownNow").Finish());
    // Nobody drains the queue; closing and deactivating must still return promptly.
    for (int i = 0; i < 200 && FServer.Events().Take(TGUID{}).empty() && dispatcher.Pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dispatcher.Close();
    receiver.Deactivate();
    // After Close, ProcessPending runs nothing and returns 0, and the handler never sees an event.
    EXPECT_EQ(dispatcher.ProcessPending(), 0u);
    EXPECT_TRUE(handler->Seen.empty());
}
