// The HVCloud plug-in and its two service clients against the cloud simulator on loopback (TCP with the
// envelopes), in process and through run_script as a profile runs it.
#include "CloudSimulator.h"
#include "../foundation/FileTestSupport.h"
#include "contract/HVServerSharedLib_Intf.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/io/TempFileLib.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>

namespace hv {
namespace {

const std::string Passphrase = CloudCommunicationEndpointIncludeSharedConsts().DefaultEncryptionPassphrase;
const std::string LegacyPassphrase = CloudLegacyDefaultEncryptionPassphrase;
// Password of the simulated account; the tests also check that it never shows up in the log.
const std::string Secret = "pw-Zq81!";

// SetUp points logging at an in-memory destination, adds one account to the simulator and fills
// Settings with that account and the simulator's port. TearDown detaches the log and clears the
// endpoint settings, so no test sees another's.
class HVCloud : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterScriptPlugIns();
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
        Sim.AddAccount({"CUST1", "VER1", Secret});
        Settings.Host = "127.0.0.1";
        Settings.Port = Sim.Port();
        Settings.CustomerID = "CUST1";
        Settings.VerificationID = "VER1";
        Settings.Password = Secret;
    }
    void TearDown() override {
        TCodeSiteDispatcher::Instance().SetDestinations({});
        SetHVCloudEndpointSettings({});
    }
    // The passphrase parameter lets a row build a client whose envelopes the simulator cannot
    // open.
    std::unique_ptr<TEDIClientScriptPlugInHVCloudServicesClient> Client(const std::string& passphrase = Passphrase) {
        auto c = std::make_unique<TEDIClientScriptPlugInHVCloudServicesClient>();
        c->SetupComms("CUST1", "VER1", Secret, "127.0.0.1", Sim.Port(), passphrase);
        return c;
    }
    // Runs a profile script with these cloud settings; answers the global r, or "error: " and the
    // run-time error's message.
    std::string Run(const std::string& body, const std::string& globals = "") {
        // r, d and v are always declared, and globals go before begin, so a body can use them
        // without declaring them.
        const std::string src = "var r: string; d: DataAgg; v: Delivered;\n" + globals + "begin\n" + body + "\nend.";
        TEDIClientProfile profile;
        // Settings goes in by address, so a change a test makes to the fixture's Settings before
        // Run is what the run uses.
        auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(profile, nullptr, &Settings);
        std::vector<std::string> msgs;
        if (!engine->CompileScript(src, &msgs, "", true))
            return "compile: " + (msgs.empty() ? std::string() : msgs[0]);
        // On a run-time failure the engine's exception message is answered instead of r.
        if (!engine->ExecuteScript(false))
            return "error: " + engine->ExceptionInfo().ExceptionMessage;
        return engine->PSScript().Engine()->Global("r").AsUtf8();
    }
    // Matches the text in either the Text or the Value of each captured entry.
    bool LogHolds(const std::string& text) const {
        for (const auto& e : FLog->Entries())
            if (e.Text.find(text) != std::string::npos || e.Value.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Sim is declared before Settings and FLog, and SetUp reads Sim.Port() for Settings.Port.
    TCloudSimulator Sim{Passphrase, LegacyPassphrase};
    TEDIClientCloudSettings Settings;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

// Case-insensitive order explains the sequence: in the add record, DestinationID < FileData <
// FormatID < OriginalFileName < PurposeID < ServiceID. Here FileData comes before FormatID because
// "fil" sorts before "for".
TEST(HVCloudContract, RecordsTravelInCaseInsensitiveNameOrder) {
    const std::vector<std::pair<const TROTypeInfo*, std::vector<std::string>>> rows = {
        {&TCloudDataAggregated::Info(), {"DataID", "FileSize", "FormatID", "OriginalFilename", "PurposeID", "ServiceID"}},
        {&TCloudDataAggregatedAdd::Info(),
         {"DestinationID", "FileData", "FormatID", "OriginalFileName", "PurposeID", "ServiceID"}},
        {&TCloudDataAggregatedDeliveryReport::Info(), {"DataID", "DeliveredDateTime", "EDIFileID"}},
        {&TTarvikRemoteCommand::Info(), {"CommandData", "CommandID"}},
    };
    for (const auto& [info, order] : rows) {
        EXPECT_EQ(info->WireOrderNames(), order) << info->Name;
    }
}

TEST_F(HVCloud, ADataCallAnsweredWithSessionNotFoundLogsInOnceAndIsRepeated) {
    // The content "abc" is three bytes, which is the FileSize checked below.
    Sim.AddData({"D1", "SVC", "P1", "X12", "a.txt", "abc"});
    auto c = Client();
    auto list = c->CloudDataAggregatorSvc().CheckForData("SVC", "P1");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0]->FileSize, 3);
    c->CloudDataAggregatorSvc().CheckForData("SVC", "P1"); // the session holds: no second login
    // Exactly one login, carrying the API id, comes before both data calls.
    const std::vector<std::string> expected = {"CloudLoginSvc.Login CUST1 VER1 " + HalvaneCloudConsts().APIID,
                                               "CloudDataAggregatorSvc.CheckForData SVC P1",
                                               "CloudDataAggregatorSvc.CheckForData SVC P1"};
    EXPECT_EQ(Sim.Calls(), expected);
    // Neither the password nor the envelope passphrase may appear in any log entry.
    EXPECT_FALSE(LogHolds(Secret));
    EXPECT_FALSE(LogHolds(Passphrase));

    // A session the cloud forgot is opened again the same way.
    Sim.ForgetSessions();
    c->CloudDataAggregatorSvc().CheckForData("SVC", "P1");
    // After the forgotten session the recorded calls grow from three to five: one new login and
    // the repeated data call.
    EXPECT_EQ(Sim.Calls().size(), 5u);
}

// The feed confirmation goes out on the cloud channel with its one string, after the login.
TEST_F(HVCloud, GetFeedSuccessfulSendsTheFeedIdentifier) {
    auto c = Client();
    // the services client's own message and channel, which it keeps alive
    std::shared_ptr<TROBinMessage> message(std::shared_ptr<void>(), &c->BinMessage());
    std::shared_ptr<TTCPChannel> channel(std::shared_ptr<void>(), &c->TCPChannel());
    auto feeds = TRORemoteService(message, channel, "ProductFeedCheckSvc").Query<IProductFeedCheckSvc>();
    feeds->GetFeedSuccessful("FEED-7");
    const std::vector<std::string> expected = {"CloudLoginSvc.Login CUST1 VER1 " + HalvaneCloudConsts().APIID,
                                               "ProductFeedCheckSvc.GetFeedSuccessful FEED-7"};
    EXPECT_EQ(Sim.Calls(), expected);
}

// Logins that fail, and what the caller gets: every row ends with a clear error, never a loop.
TEST_F(HVCloud, FailedLoginsEndThePendingCallWithAClearError) {
    // Arrange sets the simulator's fault for the row. A null Passphrase means the default one.
    // Logins is how many calls the simulator should record during the row.
    struct TRow {
        const char* Name;
        std::function<void()> Arrange;
        const char* Passphrase;
        const char* ErrorClass;
        const char* Message;
        size_t Logins;
    };
    const std::vector<TRow> rows = {
        {"login answers false", [&] { Sim.LoginAnswersFalse = true; }, nullptr, "Exception",
         "The cloud refused the login of customer CUST1", 1},
        {"login raises", [&] { Sim.LoginRaises = true; }, nullptr, "ECloudLoginNotValidated",
         "Login not validated for customer CUST1", 1},
        {"the cloud asks again after the login", [&] { Sim.SessionEndsAfterLogin = true; }, nullptr,
         "EROSessionNotFound", "Session not found", 1},
        {"wrong passphrase", [] {}, "not-the-passphrase", "EROEnvelopeError", "", 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // Flags and sessions are reset before each row, so one row's fault or live session cannot
        // leak into the next.
        Sim.LoginAnswersFalse = Sim.LoginRaises = Sim.SessionEndsAfterLogin = false;
        Sim.ForgetSessions();
        row.Arrange();
        const size_t before = Sim.Calls().size();
        auto c = Client(row.Passphrase ? row.Passphrase : Passphrase);
        try {
            c->CloudDataAggregatorSvc().CheckForData("SVC", "P1");
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.ClassName(), row.ErrorClass);
            // The wrong-passphrase row has an empty Message, which find always matches, so only
            // its error class is checked.
            EXPECT_NE(std::string(e.what()).find(row.Message), std::string::npos) << e.what();
        }
        // With the wrong passphrase the simulator records nothing, so that row expects zero calls.
        EXPECT_EQ(Sim.Calls().size() - before, row.Logins);
    }
}

TEST_F(HVCloud, NoHostMeansAClearErrorAndNoConnection) {
    TEDIClientScriptPlugInHVCloudServicesClient unset;
    // A client that never had SetupComms throws as soon as a service is asked for.
    EXPECT_THROW(unset.CloudDataAggregatorSvc(), Exception);
    TEDIClientScriptPlugInHVCloudServicesClientLegacy legacy;
    try {
        legacy.SendeRx("CUST1", "NCPDP");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("SetupComms"), std::string::npos);
    }
    Settings.Host = "";
    // With an empty Host the script still compiles, and the call itself fails with the not-set-up
    // message.
    EXPECT_EQ(Run("HVCloud.DataAggList('SVC', 'P1');").rfind("error: The cloud connection is not set up", 0), 0u);
    // A port the settings cannot mean: the profile is built all the same, the call says why it cannot go.
    Settings.Host = "127.0.0.1";
    Settings.Port = 0;
    EXPECT_EQ(Run("HVCloud.DataAggList('SVC', 'P1');"),
              "error: The cloud connection is not set up: the cloud port is out of range: 0");
    // None of the failed set-ups above reached the simulator.
    EXPECT_TRUE(Sim.Calls().empty());
}

TEST_F(HVCloud, AFrozenOrCutCloudEndsTheCallWithinTheTimeOutAndTheNextCallWorks) {
    auto c = Client();
    c->CloudDataAggregatorSvc().CheckForData("SVC", "P1"); // logged in
    const TROChannelTimeouts normal = c->TCPChannel().Timeouts();
    TROChannelTimeouts quick = normal;
    // The request timeout is cut to 1500 ms so the frozen simulator ends the call well inside the
    // 20-second bound checked below.
    quick.RequestTimeoutMs = 1500;
    c->TCPChannel().SetTimeouts(quick);
    Sim.Freeze();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c->CloudDataAggregatorSvc().CheckForData("SVC", "P1"), EROTransportError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    Sim.Thaw();
    // The normal timeouts are restored before the next call, which must succeed once the simulator
    // is thawed.
    c->TCPChannel().SetTimeouts(normal);
    EXPECT_NO_THROW(c->CloudDataAggregatorSvc().CheckForData("SVC", "P1"));

    // Dropping the connections forces the client to open a new one on its next call.
    Sim.DropConnections(); // the next call connects again
    EXPECT_NO_THROW(c->CloudDataAggregatorSvc().CheckForData("SVC", "P1"));
}

// The cursor rules for empty, one-item and three-item lists, and the two cursors apart.
TEST_F(HVCloud, ListsAndCursors) {
    // The placeholder %P is replaced with each row's purpose below. The loop appends one
    // "id:name:size" entry per item until DataAggEOF.
    const std::string walk = "  r := '';\n"
                             "  if HVCloud.DataAggList('SVC', '%P') then r := 'T' else r := 'F';\n"
                             "  while not HVCloud.DataAggEOF do begin\n"
                             "    d := HVCloud.DataAggData;\n"
                             "    r := r + ' ' + d.DataID + ':' + d.OriginalFilename + ':' + IntToStr(d.FileSize);\n"
                             "    HVCloud.DataAggNext;\n"
                             "  end;";
    Sim.AddData({"D1", "SVC", "ONE", "X12", "one.txt", "1"});
    for (int i = 1; i <= 3; ++i)
        Sim.AddData({"T" + std::to_string(i), "SVC", "THREE", "HL7", "t" + std::to_string(i), std::string(i, 'x')});
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"NONE", "F"}, {"ONE", "T D1:one.txt:1"}, {"THREE", "T T1:t1:1 T2:t2:2 T3:t3:3"}};
    for (const auto& [purpose, expected] : rows) {
        std::string body = walk;
        body.replace(body.find("%P"), 2, purpose);
        EXPECT_EQ(Run(body), expected) << purpose;
    }

    Sim.AddDelivery("SVC", "THREE", {"T1", "EDI-1", 46000.5});
    Sim.AddDelivery("SVC", "THREE", {"T2", "EDI-2", 46001.25});
    // Trace: DataAggNext moves the data cursor to index 1 (T2). The first DeliveredNext moves the
    // delivery cursor to T2's report (EDI-2, 46001.25), and the second one passes the end. A new
    // DataAggList for ONE restarts at D1.
    EXPECT_EQ(Run("  HVCloud.DataAggList('SVC', 'THREE');\n"
                  "  HVCloud.DataAggNext;\n"
                  "  if HVCloud.DeliveredList('SVC', 'THREE') then r := 'T';\n"
                  "  HVCloud.DeliveredNext;\n"
                  "  v := HVCloud.DeliveredData;\n"
                  "  d := HVCloud.DataAggData;\n" // the data cursor stayed at 1
                  "  r := r + ' ' + v.DataID + ' ' + v.EDIFileID + ' ' + FloatToStr(v.DeliveredDateTime) + ' ' + d.DataID;\n"
                  "  HVCloud.DeliveredNext;\n"
                  "  if HVCloud.DeliveredEOF then r := r + ' eof';\n"
                  "  HVCloud.DataAggList('SVC', 'ONE');\n" // a second list restarts its cursor
                  "  r := r + ' ' + HVCloud.DataAggData.DataID;"),
              "T T2 EDI-2 46001.25 T2 eof D1");
    // Past the end is a script error, never a read outside the list.
    EXPECT_EQ(Run("  HVCloud.DataAggList('SVC', 'NONE');\n  d := HVCloud.DataAggData;"),
              "error: DataAggData: no data item at position 0 (the list has 0)");
    // No DeliveredList was called in this run, so the delivery list is empty and position 0 is
    // past its end.
    EXPECT_EQ(Run("  v := HVCloud.DeliveredData;"), "error: DeliveredData: no delivery report at position 0 (the list has 0)");
}

TEST_F(HVCloud, GetWritesTheBytesBeforeConfirmingAndAddSendsTheFile) {
    std::string bytes;
    // Every byte value 0 to 255 is used, so no byte may be altered on the way to the file.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    Sim.AddData({"D9", "SVC", "P", "BIN", "all.bin", bytes});
    test::TTempFolder dir;
    // The script copies what it was handed; once its run has ended well, the kept data is gone.
    const std::string got =
        Run("  r := HVCloud.DataAggGet('D9');\n  FILEIO.CopyFile(r, '" + (dir / "got.bin") + "');");
    // On success r holds the path of the temporary file that DataAggGet wrote.
    ASSERT_EQ(got.rfind("error", 0), std::string::npos) << got;
    EXPECT_EQ(test::ReadFile(dir / "got.bin"), bytes);
    // Once the run has ended, that temporary file no longer exists.
    EXPECT_FALSE(std::filesystem::exists(got));
    EXPECT_EQ(Sim.Confirmed(), std::vector<std::string>{"D9"});
    const auto calls = Sim.Calls();
    // The confirmation is the last call, made only after the bytes were written.
    EXPECT_EQ(calls.back(), "CloudDataAggregatorSvc.ReceivedDataSuccessfully D9");

    // Nowhere to write (a file where its folder would be made): nothing is confirmed.
    Sim.AddData({"D10", "SVC", "P", "BIN", "x.bin", "x"});
    const std::string tempPath = TempFileLibInstance().DefaultTempPath();
    test::WriteFile(dir / "file", "");
    // The temp path now sits under a regular file, so the folder cannot be created; the saved path
    // is restored right after.
    TempFileLibInstance().SetDefaultTempPath(dir / "file/temp");
    EXPECT_EQ(Run("  r := HVCloud.DataAggGet('D10');").rfind("error: ", 0), 0u);
    TempFileLibInstance().SetDefaultTempPath(tempPath);
    // D10 stays unconfirmed because its bytes could not be written.
    EXPECT_EQ(Sim.Confirmed(), std::vector<std::string>{"D9"});

    // An empty file and a 20 MB one.
    test::WriteFile(dir / "empty.txt", "");
    std::string big(20 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + (i >> 13));
    test::WriteFile(dir / "big.bin", big);
    // Both adds succeed and r is never assigned, so the run answers the empty string r started
    // with.
    EXPECT_EQ(Run("  HVCloud.DataAggAdd('SVC', 'P', 'DEST', 'X12', 'e.txt', '" + dir / "empty.txt" +
                  "');\n  HVCloud.DataAggAdd('SVC', 'P', 'DEST', 'BIN', 'b.bin', '" + dir / "big.bin" + "');"),
              "");
    const auto added = Sim.Added();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].OriginalFileName, "e.txt");
    EXPECT_EQ(added[0].DestinationID, "DEST");
    EXPECT_EQ(added[0].Bytes, "");
    EXPECT_EQ(added[1].Bytes.size(), big.size());
    EXPECT_TRUE(added[1].Bytes == big);
    // A source file that does not exist ends the run with an error.
    EXPECT_EQ(Run("  HVCloud.DataAggAdd('SVC', 'P', 'DEST', 'X12', 'n.txt', '" + dir / "no-such-file" + "');")
                  .rfind("error: ", 0),
              0u);
}

TEST_F(HVCloud, ERxGoesOnTheLegacyChannelOnlyAndTheDataChannelKeepsItsHost) {
    // The script's SetupComms sets the endpoint used by SendERx. The later DataAggList still
    // reaches the simulator's data service through Settings.
    EXPECT_EQ(Run("  HVCloud.SetupComms('127.0.0.1', " + std::to_string(Sim.Port()) +
                  ");\n  HVCloud.SendERx('CUST9', 'NCPDP|data|<&>');\n  HVCloud.DataAggList('SVC', 'P');"),
              "");
    // The prescription text, with its | < & > characters, reaches the simulator unchanged.
    EXPECT_EQ(Sim.Prescriptions(), (std::vector<std::pair<std::string, std::string>>{{"CUST9", "NCPDP|data|<&>"}}));
    const auto calls = Sim.Calls();
    EXPECT_EQ(calls.back(), "CloudDataAggregatorSvc.CheckForData SVC P");
    // The password is not written to the log on the prescription path either.
    EXPECT_FALSE(LogHolds(Secret));
}

#ifdef HV_RUN_SCRIPT
// The whole object as a profile uses it, through the run_script tool in a process of its own.
TEST_F(HVCloud, AProfileScriptThroughRunScript) {
    Sim.AddData({"D1", "SVC", "P", "X12", "claims.txt", "ISA*00~"});
    Sim.AddDelivery("SVC", "P", {"D0", "EDI-7", 46000});
    test::TTempFolder dir;
    // The cloud settings file that run_script reads, in key=value lines.
    test::WriteFile(dir / "cloud.txt", "Host=127.0.0.1\nPort=" + std::to_string(Sim.Port()) +
                                           "\nCustomerID=CUST1\nVerificationID=VER1\nPassword=" + Secret + "\n");
    // Defines the token Out, which the script uses as {Out}, as the temp folder.
    test::WriteFile(dir / "tokens.txt", "Out=" + dir.Path() + "\n");
    test::WriteFile(dir / "script.pas",
                    "var d: DataAgg; v: Delivered; f: string;\n"
                    "begin\n"
                    "  if HVCloud.DataAggList('SVC', 'P') then\n"
                    "    while not HVCloud.DataAggEOF do begin\n"
                    "      d := HVCloud.DataAggData;\n"
                    "      f := HVCloud.DataAggGet(d.DataID);\n"
                    "      FILEIO.CopyFile(f, '{Out}/' + d.OriginalFilename);\n"
                    "      FILEIO.DeleteFile(f);\n"
                    "      LOG.Information('got ' + d.DataID);\n"
                    "      HVCloud.DataAggNext;\n"
                    "    end;\n"
                    "  if HVCloud.DeliveredList('SVC', 'P') then begin\n"
                    "    v := HVCloud.DeliveredData;\n"
                    "    LOG.Information('delivered ' + v.DataID + ' as ' + v.EDIFileID);\n"
                    "  end;\n"
                    "  HVCloud.DataAggAdd('SVC', 'P', 'LAB', 'X12', 'out.txt', '{Out}/claims.txt');\n"
                    "end.\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir / "out.log", err = dir / "err.log";
    // The child's stdout and stderr go to files, so the log lines and any failure text can be read
    // after it exits.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = test::SpawnChild({HV_RUN_SCRIPT, dir / "script.pas", dir / "tokens.txt", dir / "cloud.txt"},
                                       &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // On a nonzero exit status the child's stderr is shown with the failure.
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadFile(err);
    // stdout holds exactly the two LOG.Information lines the script writes.
    EXPECT_EQ(test::ReadFile(out), "got D1\ndelivered D0 as EDI-7\n");
    // The file copied into Out is the one the script then sends back with DataAggAdd, so the
    // simulator receives the same bytes.
    EXPECT_EQ(test::ReadFile(dir / "claims.txt"), "ISA*00~");
    ASSERT_EQ(Sim.Added().size(), 1u);
    EXPECT_EQ(Sim.Added()[0].Bytes, "ISA*00~");
    EXPECT_EQ(Sim.Confirmed(), std::vector<std::string>{"D1"});
}
#endif

} // namespace
} // namespace hv
