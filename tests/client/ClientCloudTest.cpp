// The real hvediclient binary with a cloud profile, against the practice-server simulator and the
// cloud simulator: data the client confirmed to the cloud is never lost to an operator's typo, a
// restart of the client or the clean-up of its temporary files, and is delivered once when the
// typo is mended.
#include "ClientProcess.h"
#include "CloudSimulator.h"
#include "PracticeServer.h"
#include "contract/HVCloudLib_Intf.h"
#include "contract/HVServerSharedLib_Intf.h"
#include "contract/ServerContract.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/text/Codec.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadText;
using test::TTempDir;
using test::WaitUntil;

const std::string Secret = "cloud-Pw-77";

// Fetches every item waiting first (each is confirmed to the cloud as it arrives), then copies them
// to the destination: a wrong destination fails the run after the cloud was told.
const char* CloudScript = "var d: DataAgg; Names, Files: TStringList; i: Integer;\r\n"
                          "begin\r\n"
                          "  Names := TStringList.Create;\r\n"
                          "  Files := TStringList.Create;\r\n"
                          "  try\r\n"
                          "    if HVCloud.DataAggList('SVC', 'LAB') then\r\n"
                          "      while not HVCloud.DataAggEOF do\r\n"
                          "      begin\r\n"
                          "        d := HVCloud.DataAggData;\r\n"
                          "        Files.Add(HVCloud.DataAggGet(d.DataID));\r\n"
                          "        Names.Add(d.OriginalFilename);\r\n"
                          "        HVCloud.DataAggNext;\r\n"
                          "      end;\r\n"
                          "    for i := 0 to Files.Count - 1 do\r\n"
                          "    begin\r\n"
                          "      FILEIO.CopyFile(Files[i], '{Dest}/' + Names[i]);\r\n"
                          "      LOG.Information('Delivered ' + Names[i]);\r\n"
                          "    end;\r\n"
                          "  finally\r\n"
                          "    Names.Free;\r\n"
                          "    Files.Free;\r\n"
                          "  end;\r\n"
                          "end.\r\n";

class ClientCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterServerContract();
        Cloud.AddAccount({"CUST1", "VER1", Secret});
        fs::create_directories(Outbox);
        Config.DataFolder = Data.Path();
        Config.Clients["C1"] = {"C1", "pw", true, {"CLOUD"}, true};
        Config.Cloud = {"127.0.0.1", Cloud.Port(), "CUST1", "VER1", Secret};
        SetDestination(Outbox.string() + "-typo");
        Config.Server.HTTPPort = -1;
        Config.Server.SuperTCPPort = -1;
        Config.Server.TCPPort = test::FreeLoopbackPort();
        std::ofstream(Home.Path() + "/manifest.xml") << "<manifest version=\"1\"/>";
    }
    void TearDown() override {
        Child.reset();
        if (Server)
            Server->Stop();
        ::unsetenv(SERVICE_NAME_ENV);
        UnregisterServerContract();
    }
    void SetDestination(const std::string& folder) {
        Config.Profiles["CLOUD"] = {"CLOUD", "Cloud results", "T", CloudScript, "Dest=" + folder, 3600, "",
                                    ""};
    }
    void StartServer() {
        Server = std::make_unique<TPracticeServer>(Config);
        Server->Start();
    }
    void StartClient() {
        THalvaneEncryption encryption;
        const std::string cipher = Cp1252ToUtf8(encryption.EncryptString("pw", "C1"));
        std::ofstream(Home.Path() + "/SETTINGS.XML", std::ios::trunc)
            << "<EDIClientSettings><DataLists><Main><ID>C1</ID><Password><![CDATA[" << cipher
            << "]]></Password></Main><Comms><HTTPBinEnabled>0</HTTPBinEnabled><TCPEnabled>1</TCPEnabled>"
            << "<TCPHost>127.0.0.1</TCPHost><TCPPort>" << Server->TCPPort() << "</TCPPort></Comms>"
            << "<Logging><FileLog>1</FileLog><FileLogFileName><![CDATA[" << LogFolder
            << "/client.log]]></FileLogFileName></Logging></DataLists></EDIClientSettings>";
        ::setenv(SERVICE_NAME_ENV, "HVEDIClient", 1);
        Server->ClearCalls(); // the keep-alive waited for below is this client's, not an earlier one's
        Child = std::make_unique<test::TClientProcess>();
        ASSERT_TRUE(Child->Start({}, Home.Path() + "/stderr.txt"));
        ASSERT_TRUE(Server->WaitForCalls("EDIClientSvc", "StillAlive", 1, 60000)) << Log();
    }
    void StopClient() {
        Child->Signal(SIGTERM);
        EXPECT_EQ(Child->WaitExit(25s), 0) << Log();
    }
    std::string Log() const {
        std::error_code ec;
        return (fs::is_directory(LogFolder, ec) ? test::ClientLogText(LogFolder) : std::string()) +
               ReadText(Home.Path() + "/stderr.txt");
    }
    size_t Count(const std::string& text) const {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    // Fires the profile and waits for its run to end.
    void Fire() {
        const size_t finished = Count("Finished firing profile");
        FireNoWait();
        // The first call logs in to the cloud, with the envelope's key derivation on both sides: slow
        // under the sanitizers on a loaded machine (a passing run does not wait for the bound).
        ASSERT_TRUE(WaitUntil([&] { return Count("Finished firing profile") > finished; }, 180s)) << Log();
    }
    void FireNoWait() { Server->QueueEvent("C1", TEDIClientEvt_Writer::FireAllProfilesNow()); }
    bool CloudSaw(const std::string& call) const {
        const auto calls = Cloud.Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::vector<std::string> Delivered() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Outbox))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every file of cloud-unread/ (an item's data and its description).
    size_t UnreadFiles() const {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(fs::path(Home.Path()) / "cloud-unread", ec))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    size_t CloudCalls(const std::string& call) const {
        const auto calls = Cloud.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Items kept for a run to take (each described by a .item beside its .data).
    size_t Unread() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(fs::path(Home.Path()) / "cloud-unread"))
            n += e.path().extension() == ".item";
        return n;
    }

    TTempDir Home, Data, State, OutRoot;
    std::string LogFolder = Home.Path();
    fs::path Outbox = fs::path(OutRoot.Path()) / "results";
    test::TClientEnvironment Environment{Home.Path(), State.Path()};
    TCloudSimulator Cloud{CloudCommunicationEndpointIncludeSharedConsts().DefaultEncryptionPassphrase,
                          CloudLegacyDefaultEncryptionPassphrase};
    TPracticeServerConfig Config;
    std::unique_ptr<TPracticeServer> Server;
    std::unique_ptr<test::TClientProcess> Child;
};

TEST_F(ClientCloudTest, ConfirmedDataSurvivesATypoAndARestartAndIsDeliveredOnceWhenMended) {
    StartServer();
    StartClient();
    // Two runs with the mistyped destination, each confirming one item more to the cloud.
    Cloud.AddData({"D1", "SVC", "LAB", "HL7", "result-1.hl7", "MSH|first|\r"});
    Fire();
    Cloud.AddData({"D2", "SVC", "LAB", "HL7", "result-2.hl7", std::string("MSH|second|\r\x00\xFF", 15)});
    Fire();
    EXPECT_EQ(Cloud.Confirmed(), (std::vector<std::string>{"D1", "D2"}));
    EXPECT_EQ(Unread(), 2u) << Log();
    EXPECT_EQ(Count("Delivered result-"), 0u);

    // A restart: temp/ is emptied, the confirmed data is kept and told.
    StopClient();
    StartClient();
    EXPECT_TRUE(WaitUntil([&] { return Count("not yet taken by a script") >= 2; }, 10s)) << Log();
    EXPECT_EQ(Unread(), 2u);

    // The typo mended: the next run hands both items over from the client's own copy, once.
    Config.Profiles["CLOUD"].TokenVals = "Dest=" + Outbox.string();
    Server->Stop();
    StartServer(); // the same port; the client registers again and takes the new configuration
    ASSERT_TRUE(Server->WaitForCalls("EDIClientSvc", "GetConfiguration", 1, 30000)) << Log();
    ASSERT_TRUE(WaitUntil([&] { return Count("Compiled successfully") >= 3; }, 30s)) << Log();
    Fire();
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"result-1.hl7", "result-2.hl7"})) << Log();
    EXPECT_EQ(ReadText((Outbox / "result-1.hl7").string()), "MSH|first|\r");
    EXPECT_EQ(ReadText((Outbox / "result-2.hl7").string()), std::string("MSH|second|\r\x00\xFF", 15));
    EXPECT_EQ(Unread(), 0u);
    // A further run finds nothing: nothing is delivered twice, the cloud was asked for nothing again.
    Fire();
    EXPECT_EQ(Count("Delivered result-1.hl7"), 1u);
    EXPECT_EQ(Count("Delivered result-2.hl7"), 1u);
    EXPECT_EQ(Cloud.Confirmed(), (std::vector<std::string>{"D1", "D2"}));
    StopClient();
    EXPECT_EQ(Log().find(Secret), std::string::npos) << "cloud password logged";
}

// Every folder the client owns and uses, removed while it runs (an operator tidying up): the next
// use makes it again, with its mode, and every file is still received, from the server and from the
// cloud. A row for each folder; each row removes it and fires the profile.
const char* ReceiveBothScript =
    "var d: DataAgg; Temp: string;\r\n"
    "begin\r\n"
    "  if SERVER.CheckForOutgoing then\r\n"
    "    repeat\r\n"
    "      Temp := SERVER.LocalFileName;\r\n"
    "      FILEIO.CopyFile(Temp, '{Dest}/' + SERVER.OutgoingFileName);\r\n"
    "      SERVER.OutgoingFileDelivered(SERVER.OutgoingFileID);\r\n"
    "      LOG.Information('Delivered ' + SERVER.OutgoingFileName);\r\n"
    "    until not SERVER.OutgoingFileNext;\r\n"
    "  if HVCloud.DataAggList('SVC', 'LAB') then\r\n"
    "    while not HVCloud.DataAggEOF do\r\n"
    "    begin\r\n"
    "      d := HVCloud.DataAggData;\r\n"
    "      FILEIO.CopyFile(HVCloud.DataAggGet(d.DataID), '{Dest}/' + d.OriginalFilename);\r\n"
    "      LOG.Information('Delivered ' + d.OriginalFilename);\r\n"
    "      HVCloud.DataAggNext;\r\n"
    "    end;\r\n"
    "end.\r\n";

TEST_F(ClientCloudTest, FoldersRemovedWhileRunningAreMadeAgainAndFilesStillArrive) {
    LogFolder = Home.Path() + "/logs";
    Config.Profiles["CLOUD"] = {
        "CLOUD", "Cloud results", "T", ReceiveBothScript, "Dest=" + Outbox.string(), 3600, "", ""};
    StartServer();
    StartClient();
    struct TRow {
        const char* Folder; // in the settings folder
        fs::perms Mode;
    };
    const TRow rows[] = {{"temp", fs::perms::owner_all},
                         {"temp/partial", fs::perms::owner_all},
                         {"cloud-unread", fs::perms::owner_all},
                         {"logs", fs::perms::owner_all}};
    int n = 0;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Folder);
        ++n;
        const fs::path folder = fs::path(Home.Path()) / row.Folder;
        const std::string server = "server-" + std::to_string(n) + ".hl7";
        const std::string cloud = "cloud-" + std::to_string(n) + ".hl7";
        const fs::path outgoing = fs::path(Data.Path()) / "outgoing" / "CLOUD";
        fs::create_directories(outgoing);
        std::ofstream(outgoing / server, std::ios::binary) << "MSH|server|" << n << "\r";
        Cloud.AddData(
            {"D" + std::to_string(n), "SVC", "LAB", "HL7", cloud, "MSH|cloud|" + std::to_string(n) + "\r"});
        ASSERT_TRUE(fs::is_directory(folder));
        fs::remove_all(folder);
        // Fired again every few seconds: a firing that comes while the last row's run still ends
        // is absorbed by that run.
        auto fired = std::chrono::steady_clock::time_point{};
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (std::chrono::steady_clock::now() - fired > 3s) {
                    FireNoWait();
                    fired = std::chrono::steady_clock::now();
                }
                return fs::exists(Outbox / server) && fs::exists(Outbox / cloud);
            },
            180s))
            << Log();
        EXPECT_EQ(ReadText((Outbox / server).string()), "MSH|server|" + std::to_string(n) + "\r");
        EXPECT_EQ(ReadText((Outbox / cloud).string()), "MSH|cloud|" + std::to_string(n) + "\r");
        // made again at its use (the log's at the first line after its removal was noticed)
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (!fs::is_directory(folder))
                    FireNoWait();
                return fs::is_directory(folder);
            },
            30s))
            << Log();
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, row.Mode);
    }
    EXPECT_NE(Log().find("was removed or renamed while in use; continued in a new file"), std::string::npos);
    // Each item goes from the disk once the run that was handed it has ended.
    EXPECT_TRUE(WaitUntil([&] { return UnreadFiles() == 0; }, 30s));
    StopClient();
}

// Confirmations that go astray, and a cloud that lists an item twice: each item is delivered once,
// and the cloud offers none again.
enum class TCloudMishap {
    PowerCutBeforeTheConfirmationLeft,
    ConfirmationAnswerLost,
    ItemListedTwice,
    SlowConfirmationAndAConfigurationChange
};

class ClientCloudMishap : public ClientCloudTest, public ::testing::WithParamInterface<TCloudMishap> {};

TEST_P(ClientCloudMishap, EachItemIsDeliveredOnceAndConfirmed) {
    SetDestination(Outbox.string());
    StartServer();
    StartClient();
    Cloud.AddData({"D1", "SVC", "LAB", "HL7", "result-1.hl7", "MSH|first|\r"});
    switch (GetParam()) {
    case TCloudMishap::PowerCutBeforeTheConfirmationLeft:
        // The data is kept and described, the confirmation not yet sent when the power goes.
        Cloud.HoldConfirmations();
        FireNoWait();
        ASSERT_TRUE(WaitUntil(
            [&] { return CloudSaw("CloudDataAggregatorSvc.ReceivedDataSuccessfully held D1"); }, 180s))
            << Log();
        Child->Signal(SIGKILL);
        Child->WaitExit();
        Server->Stop();
        Cloud.ReleaseConfirmations();
        EXPECT_TRUE(Cloud.Confirmed().empty());
        StartServer();
        StartClient();
        EXPECT_TRUE(WaitUntil([&] { return Count("not yet taken by a script") >= 1; }, 10s)) << Log();
        break;
    case TCloudMishap::ConfirmationAnswerLost:
        // The cloud takes the confirmation; the client never hears so.
        Cloud.ConfirmationAnswersLost = true;
        Fire();
        Cloud.ConfirmationAnswersLost = false;
        EXPECT_EQ(Cloud.Confirmed(), (std::vector<std::string>{"D1"}));
        EXPECT_EQ(Unread(), 1u) << Log();
        break;
    case TCloudMishap::ItemListedTwice:
        Cloud.AddData({"D1", "SVC", "LAB", "HL7", "result-1.hl7", "MSH|first|\r"});
        break;
    case TCloudMishap::SlowConfirmationAndAConfigurationChange: {
        // The confirmation hangs at the cloud (and is taken later); meanwhile the configuration
        // changes. The stop that comes with it ends the run's wait on the confirmation (it is not
        // left behind for the request time-out): the item stays kept, and the new runner's runs
        // hand over that copy without fetching it again.
        Cloud.HoldConfirmations(true);
        FireNoWait();
        ASSERT_TRUE(WaitUntil(
            [&] { return CloudSaw("CloudDataAggregatorSvc.ReceivedDataSuccessfully held D1"); }, 180s))
            << Log();
        Server->QueueEvent("C1", TEDIClientEvt_Writer::ConfigurationChanged());
        ASSERT_TRUE(WaitUntil([&] { return Count("Compiled successfully") >= 2; }, 60s)) << Log();
        ASSERT_TRUE(WaitUntil([&] { return Count("Cancelled while waiting on the network") >= 1; }, 30s))
            << Log();
        EXPECT_EQ(CloudCalls("CloudDataAggregatorSvc.GetData D1"), 1u) << Log();
        Cloud.ReleaseConfirmations();
        ASSERT_TRUE(WaitUntil(
            [&] {
                Fire();
                return !Delivered().empty();
            },
            120s))
            << Log();
        break;
    }
    }
    Fire();
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"result-1.hl7"})) << Log();
    EXPECT_EQ(ReadText((Outbox / "result-1.hl7").string()), "MSH|first|\r");
    // A further run finds nothing: the cloud offers the item no more.
    Fire();
    EXPECT_EQ(Count("Delivered result-1.hl7"), 1u) << Log();
    EXPECT_EQ(Cloud.Confirmed().empty() ? "" : Cloud.Confirmed().back(), "D1");
    EXPECT_EQ(Unread(), 0u);
    EXPECT_EQ(CloudCalls("CloudDataAggregatorSvc.GetData D1"), 1u) << "fetched again";
    // Delivered: the data went with its description, nothing of it stays on the disk.
    EXPECT_EQ(UnreadFiles(), 0u);
    StopClient();
}

INSTANTIATE_TEST_SUITE_P(Mishaps, ClientCloudMishap,
                         ::testing::Values(TCloudMishap::PowerCutBeforeTheConfirmationLeft,
                                           TCloudMishap::ConfirmationAnswerLost,
                                           TCloudMishap::ItemListedTwice,
                                           TCloudMishap::SlowConfirmationAndAConfigurationChange),
                         [](const ::testing::TestParamInfo<TCloudMishap>& info) {
                             switch (info.param) {
                             case TCloudMishap::PowerCutBeforeTheConfirmationLeft:
                                 return "PowerCutBeforeTheConfirmationLeft";
                             case TCloudMishap::ConfirmationAnswerLost:
                                 return "ConfirmationAnswerLost";
                             case TCloudMishap::ItemListedTwice:
                                 return "ItemListedTwice";
                             case TCloudMishap::SlowConfirmationAndAConfigurationChange:
                                 return "SlowConfirmationAndAConfigurationChange";
                             }
                             return "";
                         });

} // namespace
} // namespace hv
