// Every proxy of the contract against the simulator over HTTP, TCP and SuperTCP: results, records and
// out-parameters, the files kept and offered, server exceptions recreated as their classes, events reaching
// a handler, a chunked 5 MiB download, and the fault switches.
#include "PracticeServerFixture.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace hv;
using namespace hv::practicetest;
namespace fs = std::filesystem;

namespace {

// Runs every contract proxy against the simulator over each channel kind, each test getting a
// fresh server, message, channel and component from SetUp and closing them in TearDown. Tests call
// proxies queried from Component, then check what the server kept: call records with parameters as
// text and passwords hidden, and files under its incoming, outgoing, sent, delivered and uploads
// folders. Faults added to the server make the next matching call raise, cut off, garble or wait;
// queued events reach a TROEventReceiver polling on the same channel. A separate test checks
// enveloped calls against plain ones.
class PracticeServerTest : public ::testing::TestWithParam<TChannelKind> {
protected:
    void SetUp() override {
        Fixture = std::make_unique<PracticeServerFixture>(MakeConfig(Folder.Path));
        Message = std::make_shared<TROBinMessage>();
        Chan = Fixture->Channel(GetParam());
        // Every interface queried from Component shares Message, so a registration through one
        // proxy gives a session to the others.
        Component = TRORemoteService(Message, Chan, "EDIClientLoginSvc");
    }
    void TearDown() override {
        // The channel is closed before the fixture stops the server.
        Chan->Close();
        Fixture.reset();
    }
    TPracticeServer& Server() { return Fixture->Server; }
    void Register() {
        TEDIClient c = PracticeServerFixture::Client("C1", "s3cret-pw");
        ASSERT_TRUE(Component.Query<IEDIClientRegisterSvc>()->RegisterClient(&c));
    }

    TempFolder Folder;
    std::unique_ptr<PracticeServerFixture> Fixture;
    std::shared_ptr<TROBinMessage> Message;
    std::shared_ptr<TROTransportChannel> Chan;
    TRORemoteService Component;
};

} // namespace

TEST_P(PracticeServerTest, RegistrationAndConfiguration) {
    auto reg = Component.Query<IEDIClientRegisterSvc>();
    auto svc = Component.Query<IEDIClientSvc>();
    EXPECT_THROW(svc->StillAlive(), EROSessionNotFound); // no session before registration

    // Three refused registrations return false rather than throw: a wrong password, C2 with its
    // own password, and an empty password.
    TEDIClient wrong = PracticeServerFixture::Client("C1", "guess");
    EXPECT_FALSE(reg->RegisterClient(&wrong));
    TEDIClient denied = PracticeServerFixture::Client("C2", "other");
    EXPECT_FALSE(reg->RegisterClient(&denied));
    TEDIClient noPassword = PracticeServerFixture::Client("C1", "");
    EXPECT_FALSE(reg->RegisterClient(&noPassword));
    Register();

    auto config = svc->GetConfiguration();
    ASSERT_NE(config, nullptr);
    // Profiles come back in the order P1, P2, each field as MakeConfig set it.
    ASSERT_EQ(config->ProfileList().Count(), 2);
    const TEDIClientProfile* p1 = config->ProfileList().ItemAt(0);
    EXPECT_EQ(p1->EDIProfileID, "P1");
    EXPECT_EQ(p1->EDIProfileName, "Lab results");
    EXPECT_EQ(p1->EDIProfileType, "HL7");
    EXPECT_EQ(p1->EDIProfileScript, "begin\r\nend.");
    EXPECT_EQ(p1->EDIProfileTokenVals, "Host=127.0.0.1\r\nUser=lab");
    EXPECT_EQ(p1->EDIProfileInterval, 30);
    EXPECT_EQ(p1->ListenerPlugInID, "HL7TCP");
    EXPECT_EQ(p1->ListenerPlugInOptions, "Port=2575");
    EXPECT_EQ(config->ProfileList().ItemAt(1)->EDIProfileID, "P2");
    EXPECT_EQ(config->CloudSettings().Host, "cloud.example.test");
    EXPECT_EQ(config->CloudSettings().Port, 443);
    EXPECT_EQ(config->CloudSettings().CustomerID, "CUST1");
    EXPECT_EQ(config->CloudSettings().VerificationID, "VER1");
    EXPECT_EQ(config->CloudSettings().Password, "cloud-pw");

    svc->StillAlive();
    svc->AddToStatus("Firing all profiles now...");
    auto status = Server().CallsOf("EDIClientSvc", "AddToStatus");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].ClientID, "C1");
    // String parameters are recorded inside double quotes.
    EXPECT_EQ(status[0].Param("SomeStatus"), "\"Firing all profiles now...\"");

    // Every call is recorded, the password never.
    auto regs = Server().CallsOf("EDIClientRegisterSvc", "RegisterClient");
    // Four RegisterClient calls: the three refused ones and Register's; regs[2] is the
    // empty-password try, recorded as "(empty)" in place of its value.
    ASSERT_EQ(regs.size(), 4u);
    EXPECT_EQ(regs[0].Param("EDIClientUnitID"), "\"C1\"");
    EXPECT_EQ(regs[0].Param("ComputerName"), "\"FRONTDESK\"");
    EXPECT_EQ(regs[2].Param("EDIClientPassword"), "(empty)");
    EXPECT_EQ(regs[3].Outcome, "result True (accepted)");
    for (const auto& c : Server().Calls())
        EXPECT_EQ(c.Text().find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(ReadFile(Server().Config().DataFolder / "calls.log").find("s3cret-pw"), std::string::npos);
}

TEST_P(PracticeServerTest, FilesTravelBothWays) {
    Register();
    auto svc = Component.Query<IEDIClientSvc>();
    // False while no outgoing file exists yet.
    EXPECT_FALSE(svc->GetOutgoingFile("claims.837", "Q", "837"));

    TEDIFiles files;
    TEDIFile& a = files.Add();
    a.EDIFileID = "0123456789ABCDEF0123456789ABCDEF";
    a.EDIFileName = "result.hl7";
    a.FormatID = "HL7ORU";
    a.EDIFileCompressionType = "N";
    // 12 bytes holding a NUL and 0xFF, given with an explicit length so the NUL does not end the
    // string; the stored file must match byte for byte.
    a.EDIFileData().Write(std::string("MSH|^~\\&|\r\x00\xFF", 12));
    TEDIFile& b = files.Add();
    b.EDIFileName = "result.hl7"; // the same name again is kept beside the first
    svc->ProcessFiles("P1", &files);
    EXPECT_EQ(ReadFile(Server().IncomingFolder("P1") / "result.hl7"),
              std::string("MSH|^~\\&|\r\x00\xFF", 12));
    // The second file of the same name is stored as result.hl7~1.
    EXPECT_TRUE(fs::exists(Server().IncomingFolder("P1") / "result.hl7~1"));

    // A name with "../" is refused as one field validation error naming EDIFileName, and nothing
    // lands outside the profile's folder.
    TEDIFiles evil;
    evil.Add().EDIFileName = "../escape.txt";
    try {
        svc->ProcessFiles("P1", &evil);
        FAIL();
    } catch (const ETarvikFieldValidationErrors& e) {
        // ErrorsOrNull may be null, so the count falls back to 0 and the assertion fails cleanly.
        ASSERT_EQ(e.ErrorsOrNull() ? e.ErrorsOrNull()->Count() : 0, 1);
        EXPECT_EQ(e.ErrorsOrNull()->ItemAt(0)->FieldName, "EDIFileName");
    }
    EXPECT_FALSE(fs::exists(Server().Config().DataFolder / "incoming" / "escape.txt"));
    // P9 is not among C1's profiles, so checking it is denied.
    EXPECT_THROW(svc->CheckForOutgoing("P9"), ETarvikPermissionDenied);

    WriteFile(Server().OutgoingFolder("P2") / "claims.837", "ISA*00*");
    WriteFile(Server().OutgoingFolder("P2") / "eligibility.270", std::string(3, '\0'));
    // .formats maps a file name to its format, giving claims.837 the format 837; it is not offered
    // itself, which leaves two files.
    WriteFile(Server().OutgoingFolder("P2") / ".formats", "claims.837=837\r\n");
    auto out = svc->CheckForOutgoing("P2");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count(), 2);
    // The file name serves as the file's ID.
    EXPECT_EQ(out->ItemAt(0)->EDIFileID, "claims.837");
    EXPECT_EQ(out->ItemAt(0)->EDIFileName, "claims.837");
    EXPECT_EQ(out->ItemAt(0)->FormatID, "837");
    EXPECT_EQ(out->ItemAt(0)->EDIFileCompressionType, "N");
    EXPECT_EQ(out->ItemAt(0)->EDIFileData().Bytes(), "ISA*00*");
    EXPECT_EQ(out->ItemAt(1)->EDIFileData().Bytes(), std::string(3, '\0'));
    EXPECT_TRUE(svc->GetOutgoingFile("claims.837", "Q", "837"));

    svc->EDIFileSent("claims.837", "P2");
    EXPECT_TRUE(fs::exists(Server().SentFolder("P2") / "claims.837"));
    svc->EDIFileDelivered("claims.837", "P2");
    svc->EDIFileDelivered("eligibility.270", "P2");
    EXPECT_TRUE(fs::exists(Server().DeliveredFolder("P2") / "claims.837"));
    EXPECT_TRUE(fs::exists(Server().DeliveredFolder("P2") / "eligibility.270"));
    // Once delivered, neither file is offered any more.
    EXPECT_EQ(svc->CheckForOutgoing("P2")->Count(), 0);
    auto sent = Server().CallsOf("EDIClientSvc", "EDIFileSent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Params[0].first, "EDIFileID"); // identifier first, profile second
    EXPECT_EQ(sent[0].Params[1].second, "\"P2\"");
}

TEST_P(PracticeServerTest, ActionsStatusAndUnregistration) {
    Register();
    auto svc = Component.Query<IEDIClientSvc>();
    // With nothing queued for P1, the action names the profile and carries no file data.
    auto action = svc->ReadyForNextAction("C1", "P1");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->EDIClaimProfileID, "P1");
    EXPECT_EQ(action->FileData().Size(), 0u);
    svc->EDIClientError();
    svc->UpdateActionStatus("A1", "half way", 50);
    svc->ActionComplete("A1", true, "done");
    auto complete = Server().CallsOf("EDIClientSvc", "ActionComplete");
    ASSERT_EQ(complete.size(), 1u);
    // Booleans are recorded as True or False and integers bare, unlike quoted strings.
    EXPECT_EQ(complete[0].Param("Successful"), "True");
    EXPECT_EQ(Server().CallsOf("EDIClientSvc", "UpdateActionStatus")[0].Param("Progress"), "50");

    // Unregistering ends the session, so the next call asks for a login.
    svc->UnregisterClient();
    EXPECT_THROW(svc->StillAlive(), EROSessionNotFound);
}

TEST_P(PracticeServerTest, UpdateOffersAndChunkedDownload) {
    auto upd = Component.Query<IClientUpdateSvc>();
    std::string fileId = "stale";
    // fileId is an in-out parameter: the offer overwrites "stale" with the ID of the file to
    // download.
    EXPECT_TRUE(upd->UpdateToServiceUpdater("5F8A2C1E-0000-4000-8000-000000000001", "<manifest/>", fileId));
    EXPECT_EQ(fileId, "updater");
    EXPECT_TRUE(upd->UpdateToProduct("5F8A2C1E-0000-4000-8000-000000000001", "<manifest/>", fileId));
    EXPECT_EQ(fileId, "application");

    // The download of the transfer helper: chunks from sequence 1 until TotalSize or an empty block.
    auto ft = Component.Query<IUpdServerToClientFileTransferQueueSvc>();
    int64_t total = 0;
    ft->TransferFileStart("application", total);
    ASSERT_EQ(total, int64_t(kApplicationSize));
    std::string received;
    int32_t seq = 1;
    // With 100000-byte chunks and 5242880 bytes, the loop stops on reaching the total after 53
    // chunks, the last one 42880 bytes, without asking for a 54th.
    for (;;) {
        auto block = ft->TransferFileChunk("application", seq++);
        ASSERT_NE(block, nullptr);
        received += block->Bytes();
        if (block->Size() == 0 || int64_t(received.size()) >= total)
            break;
    }
    ft->TransferFileFinished("application");
    // (5242880 + 99999) / 100000 = 53, the number of chunks asked for.
    EXPECT_EQ(seq - 1, int32_t((kApplicationSize + kChunkSize - 1) / kChunkSize));
    EXPECT_EQ(received, ReadFile(Server().Config().Updates.ApplicationFile));
    EXPECT_EQ(Server().FinishedTransfers(), 1);
    EXPECT_EQ(
        Server().CallsOf("UpdServerToClientFileTransferQueueSvc", "TransferFileChunk")[0].Param("Sequence"),
        "1");

    // The other queue the client binds answers too; its requests carry its own name.
    auto other = Component.Query<IServerToClientFileTransferQueueSvc>();
    // The updater file is the 3000 bytes MakeConfig wrote.
    other->TransferFileStart("updater", total);
    EXPECT_EQ(total, 3000);
    other->TransferFileCancel("updater");
    // A cancel counts as a cancelled transfer, not a finished one.
    EXPECT_EQ(Server().CancelledTransfers(), 1);
    EXPECT_EQ(Server().CallsOf("ServerToClientFileTransferQueueSvc", "TransferFileCancel").size(), 1u);
}

TEST_P(PracticeServerTest, NoUpdateIsCaughtByClass) {
    // The update settings differ, so the first fixture is dropped and a new server is made on the
    // same folder.
    Fixture.reset();
    TPracticeServerConfig config = MakeConfig(Folder.Path);
    // With no updater file and an AppID of THE-APP.
    config.Updates.UpdaterFile.clear();
    config.Updates.AppID = "THE-APP";
    Fixture = std::make_unique<PracticeServerFixture>(config);
    Chan = Fixture->Channel(GetParam());
    Component = TRORemoteService(Message, Chan);
    auto upd = Component.Query<IClientUpdateSvc>();
    std::string fileId = "stale";
    // With no updater to offer, the call raises and the out-parameter is cleared to empty.
    EXPECT_THROW(upd->UpdateToServiceUpdater("THE-APP", "<m/>", fileId), ETarvikClientUpdateUnavailable);
    EXPECT_EQ(fileId, "");
    // The product offer is given only for the configured app ID, matched without regard to case:
    // OTHER-APP is refused and the-app accepted.
    EXPECT_THROW(upd->UpdateToProduct("OTHER-APP", "<m/>", fileId), ETarvikClientUpdateUnavailable);
    EXPECT_TRUE(upd->UpdateToProduct("the-app", "<m/>", fileId));

    Fixture.reset();
    // With NoUpdateRaises false, the same missing offer is a false result instead of an exception.
    config.Updates.NoUpdateRaises = false;
    Fixture = std::make_unique<PracticeServerFixture>(config);
    Chan = Fixture->Channel(GetParam());
    Component = TRORemoteService(Message, Chan);
    EXPECT_FALSE(Component.Query<IClientUpdateSvc>()->UpdateToServiceUpdater("THE-APP", "<m/>", fileId));
    EXPECT_EQ(fileId, "");
}

TEST_P(PracticeServerTest, SpoiledChunksShowInTheTotal) {
    auto ft = Component.Query<IUpdServerToClientFileTransferQueueSvc>();
    struct TCase {
        TPracticeChunkMode Mode;
        int64_t Difference; // received minus TotalSize
    };
    // Short leaves received one byte below TotalSize, Long 16 bytes above, and EmptyEarly ends
    // after one chunk: 100000 - 5242880 = -5142880.
    for (TCase c : {TCase{TPracticeChunkMode::Short, -1}, TCase{TPracticeChunkMode::Long, 16},
                    TCase{TPracticeChunkMode::EmptyEarly, kChunkSize - int64_t(kApplicationSize)}}) {
        Server().SetChunkMode(c.Mode);
        int64_t total = 0;
        ft->TransferFileStart("application", total);
        int64_t received = 0;
        for (int32_t seq = 1;; ++seq) {
            auto block = ft->TransferFileChunk("application", seq);
            received += int64_t(block->Size());
            if (block->Size() == 0 || received >= total)
                break;
        }
        EXPECT_EQ(received - total, c.Difference) << int(c.Mode);
        // Each round is cancelled, which gives the three cancellations checked below.
        ft->TransferFileCancel("application");
    }
    EXPECT_EQ(Server().CancelledTransfers(), 3);
}

TEST_P(PracticeServerTest, FrameworkServices) {
    auto events = Component.Query<ITarvikEventSvc>();
    TTarvikStringArray ids;
    ids.Add("Patients");
    ids.Add("Visits");
    events->RegisterGeneralDataIDs(&ids);
    events->UnregisterGeneralDataIDs(&ids);
    events->RegisterEventIDs(&ids);
    // A null array is recorded as nil, an array as its quoted items in brackets.
    events->UnregisterEventIDs(nullptr);
    events->SyncEventIDs(&ids);
    EXPECT_EQ(Server().CallsOf("TarvikEventSvc", "RegisterEventIDs")[0].Param("EventIDs"),
              "[\"Patients\", \"Visits\"]");
    EXPECT_EQ(Server().CallsOf("TarvikEventSvc", "UnregisterEventIDs")[0].Param("EventIDs"), "nil");

    auto general = Component.Query<ITarvikGeneralServerSvc>();
    // A double is recorded with six decimals: 46000.5 becomes 46000.500000.
    general->ScheduleShutdown(46000.5);
    general->CancelShutdown();
    general->BroadcastMessage("Lunch");
    EXPECT_EQ(Server().CallsOf("TarvikGeneralServerSvc", "ScheduleShutdown")[0].Param("When"),
              "46000.500000");
    EXPECT_EQ(Server().CallsOf("TarvikGeneralServerSvc", "BroadcastMessage")[0].Param("Msg"), "\"Lunch\"");

    TTarvikSelectDataRequestList requests;
    TTarvikSelectDataRequest& q = requests.Add();
    q.DataID = "Payers";
    q.AlwaysLoadID = "7";
    q.DistinguishID = "D";
    q.CustomData = "x";
    // One request gives one result carrying its DataID and DistinguishID back, with one item whose
    // ID is the AlwaysLoadID and whose CustomData is echoed.
    auto results = Component.Query<ITarvikSelectDataSvc>()->GetData(&requests);
    ASSERT_EQ(results->Count(), 1);
    EXPECT_EQ(results->ItemAt(0)->DataID, "Payers");
    EXPECT_EQ(results->ItemAt(0)->DistinguishID, "D");
    ASSERT_EQ(results->ItemAt(0)->DataList().Count(), 1);
    EXPECT_EQ(results->ItemAt(0)->DataList().ItemAt(0)->ID, "7");
    EXPECT_EQ(results->ItemAt(0)->DataList().ItemAt(0)->CustomData, "x");

    auto store = Component.Query<ITarvikTmpFileStorageSvc>();
    std::string id = store->TransferFileStart("report.pdf");
    // The chunks are joined in order, "%PDF" then "-1.4".
    TROBinaryMemoryStream part1("%PDF"), part2("-1.4");
    store->TransferFileChunk(id, &part1);
    store->TransferFileChunk(id, &part2);
    store->TransferFileFinished(id);
    EXPECT_EQ(ReadFile(Server().Config().DataFolder / "uploads" / id), "%PDF-1.4");
    TTarvikTmpFileStorageFiles gone;
    gone.Add(id);
    store->DeleteFiles(&gone);
    EXPECT_FALSE(fs::exists(Server().Config().DataFolder / "uploads" / id));
    std::string id2 = store->TransferFileStart("b");
    store->TransferFileCancel(id2);
    store->DeleteFile(id2);
    // Once cancelled and deleted, the upload ID is unknown, and finishing it raises
    // ETarvikServerUnavailable.
    EXPECT_THROW(store->TransferFileFinished(id2), ETarvikServerUnavailable);
}

TEST_P(PracticeServerTest, RaisedExceptionsArriveAsTheirClasses) {
    Register();
    auto svc = Component.Query<IEDIClientSvc>();
    const std::vector<std::string> classes = {
        "ETarvikServerNotAvailable",       "ETarvikServerVersionMismatch", "ETarvikServerIncorrectPassword",
        "ETarvikServerEncryptionRequired", "ETarvikFieldValidationErrors", "ETarvikServerUnavailable",
        "ETarvikPermissionDenied",         "ETarvikDatabaseConnectError",  "ETarvikClientNotValidated",
        "ETarvikInvalidSearchCriteria"};
    // Each class is raised once from StillAlive with the same fields; the client must rebuild an
    // object of that very class, its message prefixed as checked below.
    for (const auto& cls : classes) {
        TPracticeFault f;
        f.Service = "EDIClientSvc";
        f.Method = "StillAlive";
        f.ExceptionClass = cls;
        f.Message = "from " + cls;
        // The Errors text splits on ';' into items and on ':' into field name and message, so
        // "Name:empty;Code:too long" gives two errors, the second with message "too long".
        f.Fields = {{"Msg", "detail"}, {"Errors", "Name:empty;Code:too long"}};
        f.Times = 1;
        Server().AddFault(f);
        try {
            svc->StillAlive();
            ADD_FAILURE() << cls << " not raised";
        } catch (const EROException& e) {
            EXPECT_EQ(e.ClassName(), cls);
            EXPECT_EQ(e.Message(), "An exception was raised on the server: from " + cls);
            // Msg is checked only on the classes that carry it.
            if (auto* su = dynamic_cast<const ETarvikServerUnavailable*>(&e)) {
                EXPECT_EQ(su->Msg, "detail");
            }
            if (auto* sc = dynamic_cast<const ETarvikInvalidSearchCriteria*>(&e)) {
                EXPECT_EQ(sc->Msg, "detail");
            }
            if (auto* fv = dynamic_cast<const ETarvikFieldValidationErrors*>(&e)) {
                ASSERT_EQ(fv->ErrorsOrNull()->Count(), 2);
                EXPECT_EQ(fv->ErrorsOrNull()->ItemAt(1)->ErrorMsg, "too long");
            }
        }
    }
    svc->StillAlive(); // times=1: each fault was used up

    // Service "*" matches any service; the last field is the use count, 1 as in the faults above.
    Server().AddFault(
        {TPracticeFaultKind::Raise, "*", "GetConfiguration", "ENotKnownToTheClient", "odd", {}, 0, 1});
    // A class the client has not registered arrives as EROUnregisteredServerException with the
    // class name in its message.
    try {
        svc->GetConfiguration();
        FAIL();
    } catch (const EROUnregisteredServerException& e) {
        EXPECT_EQ(e.Message(), "An exception of type ENotKnownToTheClient was raised on the server: odd");
    }
}

TEST_P(PracticeServerTest, ForgottenSessionAsksForALogin) {
    Register();
    auto svc = Component.Query<IEDIClientSvc>();
    svc->StillAlive();
    // ForgetSession drops C1's session on the server, so the client's next call needs a login.
    Server().ForgetSession("C1");
    EXPECT_THROW(svc->StillAlive(), EROSessionNotFound);

    // A login-needed handler that registers again gets the call retried once.
    int logins = 0;
    // The handler registers again on the same message and sets retry, so the failed StillAlive is
    // sent once more and succeeds.
    Chan->SetOnLoginNeeded([&](TROTransportChannel&, const EROException&, bool& retry) {
        ++logins;
        TEDIClient c = PracticeServerFixture::Client("C1", "s3cret-pw");
        TRORemoteService(Message, Chan).Query<IEDIClientRegisterSvc>()->RegisterClient(&c);
        retry = true;
    });
    Server().ForgetSession("C1");
    EXPECT_NO_THROW(svc->StillAlive());
    // One login: the retried call needed no second one.
    EXPECT_EQ(logins, 1);
}

TEST_P(PracticeServerTest, WireFaults) {
    Register();
    auto svc = Component.Query<IEDIClientSvc>();

    // Close cuts the connection instead of answering; the call is still recorded, with this
    // outcome.
    Server().AddFault({TPracticeFaultKind::Close, "EDIClientSvc", "StillAlive", "", "", {}, 0, 1});
    EXPECT_THROW(svc->StillAlive(), EROException);
    EXPECT_EQ(Server().CallsOf("EDIClientSvc", "StillAlive").back().Outcome, "answer cut off (fault)");
    EXPECT_NO_THROW(svc->StillAlive()); // the channel connects again

    // Garbage sends an unreadable answer; the client throws, and the next call works.
    Server().AddFault({TPracticeFaultKind::Garbage, "*", "AddToStatus", "", "", {}, 0, 1});
    EXPECT_THROW(svc->AddToStatus("x"), EROException);
    EXPECT_NO_THROW(svc->StillAlive());

    // A channel with a 300 ms request timeout against a 1500 ms delay, so the client gives up
    // first with a transport error.
    auto slowChan = Fixture->Channel(GetParam(), 300);
    auto slow = TRORemoteService(Message, slowChan).Query<IEDIClientSvc>();
    Server().AddFault({TPracticeFaultKind::Delay, "EDIClientSvc", "StillAlive", "", "", {}, 1500, 1});
    EXPECT_THROW(slow->StillAlive(), EROTransportError);
    slowChan->Close();
}

namespace {

// Every event interface of the contract, recorded; safe for the receiver's thread.
struct TRecordingHandler : IEDIClientEvt, ITarvikGeneralServerEvt {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Seen;
    // Appends under the lock and notifies after releasing it, so a woken waiter does not block at
    // once on the lock.
    void Add(std::string s) {
        {
            std::lock_guard g(Lock);
            Seen.push_back(std::move(s));
        }
        Changed.notify_all();
    }
    // True once at least n events are seen, false if ms pass first; the predicate guards against
    // spurious wakeups.
    bool WaitFor(size_t n, int ms) {
        std::unique_lock g(Lock);
        return Changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return Seen.size() >= n; });
    }
    void ActionReady(const std::string& id) override { Add("ActionReady " + id); }
    void FireAllProfilesNow() override { Add("FireAllProfilesNow"); }
    void ConfigurationChanged() override { Add("ConfigurationChanged"); }
    void ServerShutdownWarning(int32_t m) override { Add("ServerShutdownWarning " + std::to_string(m)); }
    void ServerShutdownNow() override { Add("ServerShutdownNow"); }
    void ServerShutdownCanceled() override { Add("ServerShutdownCanceled"); }
    void ServerShutdownInitiated() override { Add("ServerShutdownInitiated"); }
};

} // namespace

TEST_P(PracticeServerTest, QueuedEventsReachTheHandlers) {
    Register();
    TRecordingHandler handler;
    TROEventReceiver receiver(Message, Chan, nullptr);
    receiver.SetInterval(50); // the production interval is 1500 ms
    receiver.RegisterEventHandler("EDIClientEvt", &handler);
    receiver.RegisterEventHandler("TarvikGeneralServerEvt", &handler);
    // Queued before the client subscribes: held until it has.
    Server().QueueEvent("C1", TEDIClientEvt_Writer::ActionReady("P1"));
    receiver.Activate();
    // NoSuchEvent and ServerRebooted are unknown events inside known interfaces, queued with no
    // handler method to receive them.
    Server().QueueEvent("C1", TROEventWriter("EDIClientEvt", "NoSuchEvent").Finish());
    Server().QueueEvent("C1", TEDIClientEvt_Writer::FireAllProfilesNow());
    Server().QueueEvent("C1", TEDIClientEvt_Writer::ConfigurationChanged());
    // C2's event must not reach C1, while "*" sends ServerShutdownWarning to every client, C1
    // included.
    Server().QueueEvent("C2", TEDIClientEvt_Writer::ConfigurationChanged()); // another client's
    Server().QueueEvent("*", TTarvikGeneralServerEvt_Writer::ServerShutdownWarning(5));
    Server().QueueEvent("C1", TTarvikGeneralServerEvt_Writer::ServerShutdownNow());
    Server().QueueEvent("C1", TTarvikGeneralServerEvt_Writer::ServerShutdownCanceled());
    Server().QueueEvent("C1", TTarvikGeneralServerEvt_Writer::ServerShutdownInitiated());
    Server().QueueEvent("C1", TROEventWriter("TarvikGeneralServerEvt", "ServerRebooted").Finish());
    // The seven known events for C1 in queue order, the first one queued before Activate.
    const std::vector<std::string> expected = {
        "ActionReady P1",    "FireAllProfilesNow",     "ConfigurationChanged",   "ServerShutdownWarning 5",
        "ServerShutdownNow", "ServerShutdownCanceled", "ServerShutdownInitiated"};
    EXPECT_TRUE(handler.WaitFor(expected.size(), 10000));
    // The unknown events went through without a trace; one more known event proves the stream went on.
    Server().QueueEvent("C1", TEDIClientEvt_Writer::FireAllProfilesNow());
    EXPECT_TRUE(handler.WaitFor(expected.size() + 1, 10000));
    receiver.Deactivate();
    std::lock_guard g(handler.Lock);
    // Only the first seven are compared in order; the eighth is the extra FireAllProfilesNow, and
    // a total of eight shows nothing else arrived.
    std::vector<std::string> seen(handler.Seen.begin(), handler.Seen.begin() + long(expected.size()));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(handler.Seen.size(), expected.size() + 1);
}

// Runs each TEST_P once per channel kind, naming the instances HTTP, TCP and SuperTCP.
INSTANTIATE_TEST_SUITE_P(Channels, PracticeServerTest,
                         ::testing::Values(TChannelKind::HTTP, TChannelKind::TCP, TChannelKind::SuperTCP),
                         [](const ::testing::TestParamInfo<TChannelKind>& i) {
                             return ChannelName(i.param);
                         });

TEST(PracticeServerEnvelope, EnvelopedCallsAndPlainOnesRefused) {
    TempFolder folder;
    TPracticeServerConfig config = MakeConfig(folder.Path);
    // The server takes calls only when wrapped in an envelope with this marker and passphrase.
    config.Server.EnvelopeMarker = "SfbykiuRiepxuTkmdetrdki";
    config.Server.EnvelopePassphrase = "practice passphrase";
    PracticeServerFixture fixture(config);
    for (TChannelKind kind : {TChannelKind::HTTP, TChannelKind::TCP, TChannelKind::SuperTCP}) {
        auto message = std::make_shared<TROBinMessage>();
        auto chan = fixture.Channel(kind);
        auto reg = TRORemoteService(message, chan).Query<IEDIClientRegisterSvc>();
        TEDIClient c = PracticeServerFixture::Client("C1", "s3cret-pw");
        // A plain call is refused with an exception on every channel.
        EXPECT_THROW(reg->RegisterClient(&c), EROException) << ChannelName(kind);
        // Wrapping the message in an AES envelope with the same marker and passphrase lets the
        // same registration through, and the later calls on that message go enveloped too.
        message->SetEnvelope(
            std::make_shared<TROAESEnvelope>(config.Server.EnvelopeMarker, "practice passphrase"));
        EXPECT_TRUE(reg->RegisterClient(&c)) << ChannelName(kind);
        EXPECT_EQ(
            TRORemoteService(message, chan).Query<IEDIClientSvc>()->GetConfiguration()->ProfileList().Count(),
            2);
        chan->Close();
    }
}
