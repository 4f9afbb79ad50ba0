// The real hvediclient binary against the practice-server simulator on loopback: registration,
// configuration, keep-alive, server events, login-needed, denial, update check, shutdown and a frozen
// server, over each channel with and without the envelope.
#include "ClientProcess.h"
#include "PracticeServer.h"
#include "contract/ServerContract.h"
#include "foundation/text/Codec.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/system/ServiceManager.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::ReadText;
using test::TTempDir;
using test::WaitUntil;

constexpr const char* Passphrase = "envelope passphrase";

enum class TChannel { HTTP, TCP, SuperTCP };

struct TChannelCase {
    const char* Name;
    TChannel Channel;
    bool Envelope;
};

class ClientServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterServerContract();
        Config.DataFolder = Data.Path();
        Config.Clients["C1"] = {"C1", "pw", true, {"P1"}, true};
        Config.Profiles["P1"] = {"P1", "Profile one", "T", "begin end.", "", 60, "", ""};
        std::ofstream(Home.Path() + "/manifest.xml") << "<manifest version=\"1\"/>";
    }
    void TearDown() override {
        Child.reset();
        if (Installed) {
            // Stops a service a failed test left running, and removes it.
            try {
                ActiveServiceManager()->Uninstall("HVEDIClient");
            } catch (...) {
            }
            SetActiveServiceManager(nullptr);
        }
        if (Server)
            Server->Stop();
        ::unsetenv(SERVICE_NAME_ENV);
        UnregisterServerContract();
    }

    void StartServer(bool envelope) {
        if (envelope) {
            Config.Server.EnvelopeMarker = "SfbykiuRiepxuTkmdetrdki";
            Config.Server.EnvelopePassphrase = Passphrase;
        }
        Server = std::make_unique<TPracticeServer>(Config);
        Server->Start();
    }

    // SETTINGS.XML for the channel; the password is stored as the administrator stores it.
    void WriteSettings(TChannel channel, bool envelope, const std::string& password = "pw",
                       const std::string& extraComms = "") {
        THalvaneEncryption encryption;
        const std::string cipher =
            Cp1252ToUtf8(encryption.EncryptString(Utf8ToCp1252(password), Utf8ToCp1252("C1")));
        std::string comms;
        comms +=
            "<HTTPBinEnabled>" + std::string(channel == TChannel::HTTP ? "1" : "0") + "</HTTPBinEnabled>";
        comms += "<HTTPURL><![CDATA[" + Server->HTTPURL() + "]]></HTTPURL>";
        comms += "<TCPEnabled>" + std::string(channel == TChannel::TCP ? "1" : "0") + "</TCPEnabled>";
        comms += "<SuperTCPEnabled>" + std::string(channel == TChannel::SuperTCP ? "1" : "0") +
                 "</SuperTCPEnabled>";
        comms += "<TCPHost>127.0.0.1</TCPHost><TCPPort>" +
                 std::to_string(channel == TChannel::SuperTCP ? Server->SuperTCPPort() : Server->TCPPort()) +
                 "</TCPPort>";
        if (envelope)
            comms += "<Encryption>1</Encryption><EncryptionPassphrase><![CDATA[" + std::string(Passphrase) +
                     "]]></EncryptionPassphrase>";
        comms += extraComms;
        std::ofstream(Home.Path() + "/SETTINGS.XML", std::ios::trunc)
            << "<EDIClientSettings><DataLists><Main><ID>C1</ID><Password><![CDATA[" << cipher
            << "]]></Password></Main><Comms>" << comms << "</Comms><Logging><FileLog>1</FileLog>"
            << "<FileLogFileName><![CDATA[" << Home.Path() << "/client.log]]></FileLogFileName></Logging>"
            << "</DataLists></EDIClientSettings>";
    }

    // Starts the binary as the service manager would (service mode, log in the file); terminal mode
    // when asked (standard error in a file).
    void StartClient(bool terminal = false) {
        if (terminal)
            ::unsetenv(SERVICE_NAME_ENV);
        else
            ::setenv(SERVICE_NAME_ENV, "HVEDIClient", 1);
        Child = std::make_unique<test::TClientProcess>();
        std::vector<std::string> args;
        if (terminal)
            args.push_back("/standalone");
        ASSERT_TRUE(Child->Start(args, Home.Path() + "/stderr.txt"));
    }
    int WaitExit(std::chrono::milliseconds bound) { return Child->WaitExit(bound); }

    // The client's log: the day's files of client.log, and standard error.
    std::string Log() const {
        return test::ClientLogText(Home.Path()) + ReadText(Home.Path() + "/stderr.txt");
    }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    size_t Count(const std::string& service, const std::string& method) const {
        return Server->CallsOf(service, method).size();
    }
    bool WaitCalls(const std::string& service, const std::string& method, size_t count,
                   int timeoutMs = 15000) const {
        return Server->WaitForCalls(service, method, count, timeoutMs);
    }
    // Registered, configured and keeping alive.
    // The first calls of a client carry the start of the process, the update check and, with the
    // envelope, its key derivation on both sides: on a loaded machine under the sanitizers that
    // took more than 15 s, so the bound is generous (a passing run does not wait for it).
    void WaitRegistered() {
        ASSERT_TRUE(WaitCalls("EDIClientRegisterSvc", "RegisterClient", 1, 60000)) << Log();
        ASSERT_TRUE(WaitCalls("EDIClientSvc", "GetConfiguration", 1, 60000)) << Log();
        ASSERT_TRUE(WaitCalls("EDIClientSvc", "StillAlive", 1, 60000)) << Log();
    }

    TTempDir Home, Data, State;
    test::TClientEnvironment Environment{Home.Path(), State.Path()};
    TPracticeServerConfig Config;
    std::unique_ptr<TPracticeServer> Server;
    std::unique_ptr<test::TClientProcess> Child;
    bool Installed = false;
};

class ClientChannelTest : public ClientServerTest, public ::testing::WithParamInterface<TChannelCase> {};

TEST_P(ClientChannelTest, RegistersKeepsAliveReactsToEventsAndUnregistersOnSigterm) {
    const TChannelCase c = GetParam();
    StartServer(c.Envelope);
    WriteSettings(c.Channel, c.Envelope);
    StartClient();
    WaitRegistered();
    // The update check comes before the registration; "no update" lets the registration go on.
    const auto calls = Server->Calls();
    const auto first = [&](const std::string& method) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].Method == method)
                return i;
        return calls.size();
    };
    EXPECT_LT(first("UpdateToServiceUpdater"), first("RegisterClient"));
    EXPECT_EQ(Server->SessionsOf("C1").size(), 1u);

    // Keep-alive about once a second.
    ASSERT_TRUE(WaitCalls("EDIClientSvc", "StillAlive", 4));
    const auto alive = Server->CallsOf("EDIClientSvc", "StillAlive");
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(alive[3].Time - alive[1].Time) / 2;
    EXPECT_GE(gap, 500ms);
    EXPECT_LE(gap, 3000ms);

    // The profile's calls come as the same client (its own connection under HTTP and TCP).
    EXPECT_TRUE(LogHas("Received profile = P1 Profile one")) << Log();
    if (c.Channel == TChannel::SuperTCP)
        EXPECT_TRUE(LogHas("Using Super TCP"));
    else
        EXPECT_TRUE(LogHas(c.Channel == TChannel::HTTP ? "Using HTTP Bin" : "Using TCP"));

    // ConfigurationChanged: the client registers again and fetches its configuration anew.
    Server->QueueEvent("C1", TEDIClientEvt_Writer::ConfigurationChanged());
    ASSERT_TRUE(WaitCalls("EDIClientRegisterSvc", "RegisterClient", 2)) << Log();
    ASSERT_TRUE(WaitCalls("EDIClientSvc", "GetConfiguration", 2)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return LogHas("ConfigurationChanged"); }));

    Child->Signal(SIGTERM);
    EXPECT_EQ(WaitExit(20s), 0) << Log();
    EXPECT_EQ(Count("EDIClientSvc", "UnregisterClient"), 1u) << Log();
    EXPECT_TRUE(Server->SessionsOf("C1").empty());
}

INSTANTIATE_TEST_SUITE_P(Channels, ClientChannelTest,
                         ::testing::Values(TChannelCase{"HTTP", TChannel::HTTP, false},
                                           TChannelCase{"HTTPEnvelope", TChannel::HTTP, true},
                                           TChannelCase{"TCP", TChannel::TCP, false},
                                           TChannelCase{"TCPEnvelope", TChannel::TCP, true},
                                           TChannelCase{"SuperTCP", TChannel::SuperTCP, false},
                                           TChannelCase{"SuperTCPEnvelope", TChannel::SuperTCP, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ClientServerTest, WrongPasswordIsDeniedAndRetriedUntilAccepted) {
    StartServer(false);
    WriteSettings(TChannel::TCP, false, "Wr0ngPa55");
    StartClient();
    ASSERT_TRUE(WaitCalls("EDIClientRegisterSvc", "RegisterClient", 2)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return LogHas("Client denied"); })) << Log();
    EXPECT_EQ(Count("EDIClientSvc", "GetConfiguration"), 0u);
    EXPECT_EQ(Count("EDIClientSvc", "StillAlive"), 0u);
    for (const auto& call : Server->CallsOf("EDIClientRegisterSvc", "RegisterClient"))
        EXPECT_EQ(call.Text().find("Wr0ngPa55"), std::string::npos) << "password in the clear";
    EXPECT_FALSE(LogHas("Wr0ngPa55")) << "password logged";
}

TEST_F(ClientServerTest, ServerShutdownNowUnregistersAndRegistersAgain) {
    StartServer(false);
    WriteSettings(TChannel::TCP, false);
    StartClient();
    WaitRegistered();
    Server->QueueEvent("C1", TTarvikGeneralServerEvt_Writer::ServerShutdownNow());
    ASSERT_TRUE(WaitCalls("EDIClientSvc", "UnregisterClient", 1)) << Log();
    ASSERT_TRUE(WaitCalls("EDIClientRegisterSvc", "RegisterClient", 2)) << Log();
    EXPECT_TRUE(LogHas("ServerShutdownNow"));
    // Registered again: keep-alives go on under a session.
    const size_t alive = Count("EDIClientSvc", "StillAlive");
    ASSERT_TRUE(WaitCalls("EDIClientSvc", "StillAlive", alive + 1));
    EXPECT_EQ(Server->SessionsOf("C1").size(), 1u);
}

TEST_F(ClientServerTest, LoginNeededLeadsToRegistrationAgain) {
    StartServer(false);
    WriteSettings(TChannel::HTTP, false);
    StartClient();
    WaitRegistered();
    Server->ForgetSession("C1"); // the next keep-alive is answered with EROSessionNotFound
    ASSERT_TRUE(WaitCalls("EDIClientRegisterSvc", "RegisterClient", 2)) << Log();
    ASSERT_TRUE(WaitCalls("EDIClientSvc", "GetConfiguration", 2)) << Log();
    // The channel's exception hook saw the server's answer.
    EXPECT_TRUE(LogHas("HTTPChannelException")) << Log();
    EXPECT_EQ(Server->SessionsOf("C1").size(), 1u);
}

TEST_F(ClientServerTest, OfferedUpdateThatIsNoArchiveIsNotStaged) {
    std::ofstream(Data.Path() + "/application.zip") << "not a ZIP archive";
    Config.Updates.ApplicationFile = Data.Path() + "/application.zip";
    Config.Updates.NoUpdateRaises = false; // "no updater" as False, so the application question follows
    StartServer(false);
    WriteSettings(TChannel::TCP, false);
    StartClient();
    WaitRegistered();
    EXPECT_TRUE(LogHas("Application update available...")) << Log();
    EXPECT_TRUE(LogHas("No update to updater found.")) << Log();
    EXPECT_EQ(Server->FinishedTransfers(), 1); // downloaded, then refused by the extraction
    EXPECT_FALSE(std::filesystem::exists(Home.Path() + "/$APPUPDATE$"));
}

TEST_F(ClientServerTest, FrozenServerDoesNotStopTheExit) {
    StartServer(false);
    WriteSettings(TChannel::TCP, false);
    StartClient();
    WaitRegistered();
    // Every call now waits far past the default request time-out.
    TPracticeFault freeze;
    freeze.Kind = TPracticeFaultKind::Delay;
    freeze.DelayMs = 600000;
    Server->AddFault(freeze);
    // A delayed call is recorded only once answered: two keep-alive ticks put the client inside one.
    std::this_thread::sleep_for(2s);
    const auto start = std::chrono::steady_clock::now();
    Child->Signal(SIGTERM);
    // The documented bound: 5.5 s for the unregistration, 5 s for the call in progress.
    EXPECT_EQ(WaitExit(25s), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    EXPECT_TRUE(LogHas("The main thread is still in a remote call; leaving without it")) << Log();
    EXPECT_NE(ReadText(Home.Path() + "/SETTINGS.XML").find("<Logging>"), std::string::npos);
}

TEST_F(ClientServerTest, TerminalModeRegistersAndUnregistersOnSigterm) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    StartServer(true);
    WriteSettings(TChannel::SuperTCP, true);
    StartClient(true);
    WaitRegistered();
    Child->Signal(SIGTERM);
    EXPECT_EQ(WaitExit(20s), 0) << Log();
    EXPECT_EQ(Count("EDIClientSvc", "UnregisterClient"), 1u);
    EXPECT_TRUE(LogHas("Running as service = False"));
}

TEST_F(ClientServerTest, RunsAsALocalServiceAndRegisters) {
    StartServer(false);
    WriteSettings(TChannel::TCP, false);
    ::unsetenv(SERVICE_NAME_ENV);
    Child = std::make_unique<test::TClientProcess>();
    ASSERT_TRUE(Child->Start({"/install", "/silent"}, Home.Path() + "/stderr.txt"));
    ASSERT_EQ(WaitExit(20s), 0) << Log();
    Installed = true;
    SetActiveServiceManager(nullptr);
    auto manager = ActiveServiceManager();
    TServiceStatus status;
    ASSERT_TRUE(manager->StartService("HVEDIClient", status));
    WaitRegistered();
    EXPECT_TRUE(LogHas("Running as service = True")) << Log();
    EXPECT_EQ(manager->StopService("HVEDIClient", status), TStopRequestResult::Accepted);
    ASSERT_TRUE(WaitCalls("EDIClientSvc", "UnregisterClient", 1)) << Log();
    ASSERT_TRUE(WaitUntil(
        [&] { return manager->QueryStatus("HVEDIClient", status) && status.CurrentState == ssStopped; },
        20s));
}

} // namespace
} // namespace hv
