// The real hvediclient binary against the practice-server simulator while the server goes away: one
// table of channel (HTTP, TCP, SuperTCP) by outage (server stopped for 10 s or 60 s and started again
// on its ports, every connection cut). After each the client is still running, is back by itself
// within 10 s (keep-alive under a session, a server event reaches it) and every file queued before,
// during and after the outage reached the server once, byte for byte. One CTest test a row, so that
// the long rows run side by side.
#include "ClientProcess.h"
#include "PracticeServer.h"
#include "contract/ServerContract.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/text/Codec.h"

#include <gtest/gtest.h>

#include <iostream>

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadText;
using test::TTempDir;
using test::WaitUntil;

enum class TChannel { HTTP, TCP, SuperTCP };
enum class TOutage { Stopped, Cut };

struct TOutageCase {
    const char* Name;
    TChannel Channel;
    TOutage Outage;
    std::chrono::seconds Length; // how long the server stays away (Stopped)
};

// Sends the inbox's files and deletes them once the server took them: a run that fails leaves them.
const char* SendScript = "var Files: TStringList; i: Integer;\r\n"
                         "begin\r\n"
                         "  Files := TStringList.Create;\r\n"
                         "  try\r\n"
                         "    FILEIO.FileList('*', '{Inbox}', Files);\r\n"
                         "    if Files.Count = 0 then Exit;\r\n"
                         "    for i := 0 to Files.Count - 1 do\r\n"
                         "      SERVER.AddFileToProcess('{Inbox}/' + Files[i], 'HL7');\r\n"
                         "    SERVER.ProcessFiles;\r\n"
                         "    for i := 0 to Files.Count - 1 do\r\n"
                         "      FILEIO.DeleteFile('{Inbox}/' + Files[i]);\r\n"
                         "  finally\r\n"
                         "    Files.Free;\r\n"
                         "  end;\r\n"
                         "end.\r\n";

class ClientOutageTest : public ::testing::TestWithParam<TOutageCase> {
protected:
    void SetUp() override {
        RegisterServerContract();
        fs::create_directories(Inbox);
        Config.DataFolder = Data.Path();
        Config.Clients["C1"] = {"C1", "pw", true, {"SEND"}, true};
        Config.Profiles["SEND"] = {"SEND", "Send inbox", "HL7", SendScript, "Inbox=" + Inbox.string(),
                                   1,      "",           ""};
        // Fixed ports: the server comes back where the client looks for it.
        const TChannel channel = GetParam().Channel;
        const auto port = [&](TChannel c) { return channel == c ? test::FreeLoopbackPort() : -1; };
        Config.Server.HTTPPort = port(TChannel::HTTP);
        Config.Server.TCPPort = port(TChannel::TCP);
        Config.Server.SuperTCPPort = port(TChannel::SuperTCP);
        ASSERT_NE(Config.Server.HTTPPort + Config.Server.TCPPort + Config.Server.SuperTCPPort, -2);
        std::ofstream(Home.Path() + "/manifest.xml") << "<manifest version=\"1\"/>";
    }
    void TearDown() override {
        Child.reset();
        if (Server)
            Server->Stop();
        ::unsetenv(SERVICE_NAME_ENV);
        UnregisterServerContract();
    }

    void StartServer() {
        Server = std::make_unique<TPracticeServer>(Config);
        Server->Start();
    }
    void WriteSettings(TChannel channel) {
        THalvaneEncryption encryption;
        const std::string cipher = Cp1252ToUtf8(encryption.EncryptString("pw", "C1"));
        const int port = channel == TChannel::SuperTCP ? Server->SuperTCPPort() : Server->TCPPort();
        std::string comms;
        comms +=
            "<HTTPBinEnabled>" + std::string(channel == TChannel::HTTP ? "1" : "0") + "</HTTPBinEnabled>";
        if (channel == TChannel::HTTP)
            comms += "<HTTPURL><![CDATA[" + Server->HTTPURL() + "]]></HTTPURL>";
        comms += "<TCPEnabled>" + std::string(channel == TChannel::TCP ? "1" : "0") + "</TCPEnabled>";
        comms += "<SuperTCPEnabled>" + std::string(channel == TChannel::SuperTCP ? "1" : "0") +
                 "</SuperTCPEnabled>";
        if (channel != TChannel::HTTP)
            comms += "<TCPHost>127.0.0.1</TCPHost><TCPPort>" + std::to_string(port) + "</TCPPort>";
        std::ofstream(Home.Path() + "/SETTINGS.XML", std::ios::trunc)
            << "<EDIClientSettings><DataLists><Main><ID>C1</ID><Password><![CDATA[" << cipher
            << "]]></Password></Main><Comms>" << comms << "</Comms><Logging><FileLog>1</FileLog>"
            << "<FileLogFileName><![CDATA[" << Home.Path() << "/client.log]]></FileLogFileName></Logging>"
            << "</DataLists></EDIClientSettings>";
    }
    void StartClient() {
        ::setenv(SERVICE_NAME_ENV, "HVEDIClient", 1);
        Child = std::make_unique<test::TClientProcess>();
        ASSERT_TRUE(Child->Start({}, Home.Path() + "/stderr.txt"));
    }
    std::string Log() const {
        return test::ClientLogText(Home.Path()) + ReadText(Home.Path() + "/stderr.txt");
    }
    // Written beside the inbox and renamed in, as a sending application must: the profile may look at
    // the inbox between the file's creation and its bytes.
    void Queue(const std::string& name) {
        const fs::path part = fs::path(InboxRoot.Path()) / (name + ".part");
        std::ofstream(part, std::ios::binary) << Content(name);
        fs::rename(part, Inbox / name);
    }
    static std::string Content(const std::string& name) { return "MSH|^~\\&|" + name + "|\r\xFF"; }
    // Registered and keeping alive on the server running now.
    bool Alive(size_t keepAlives, std::chrono::milliseconds bound) const {
        return Server->WaitForCalls("EDIClientSvc", "StillAlive", keepAlives,
                                    static_cast<int>(bound.count()));
    }
    bool Delivered(const std::string& name) const {
        return fs::exists(Server->IncomingFolder("SEND") / name) && fs::is_empty(Inbox);
    }

    TTempDir Home, Data, State, InboxRoot;
    fs::path Inbox = fs::path(InboxRoot.Path()) / "inbox";
    test::TClientEnvironment Environment{Home.Path(), State.Path()};
    TPracticeServerConfig Config;
    std::unique_ptr<TPracticeServer> Server;
    std::unique_ptr<test::TClientProcess> Child;
};

TEST_P(ClientOutageTest, ClientComesBackByItselfWithNothingLost) {
    const TOutageCase c = GetParam();
    StartServer();
    WriteSettings(c.Channel);
    StartClient();
    // The first calls carry the start of the process under the sanitizers: a generous bound.
    ASSERT_TRUE(Alive(1, 60s)) << Log();
    Queue("before.hl7");
    ASSERT_TRUE(WaitUntil([&] { return Delivered("before.hl7"); }, 30s)) << Log();

    if (c.Outage == TOutage::Cut) {
        Server->DropConnections();
    } else {
        Server->Stop();
        Server.reset();
    }
    Queue("during.hl7");
    if (c.Outage == TOutage::Stopped) {
        // The outage itself: the server is away for its length, whatever the client does meanwhile.
        const auto until = std::chrono::steady_clock::now() + c.Length;
        while (std::chrono::steady_clock::now() < until && Child->Running())
            std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(Child->Running())
            << "the client ended during the outage, exit " << Child->WaitExit(0ms) << "\n"
            << Log();
        EXPECT_TRUE(fs::exists(Inbox / "during.hl7")) << "sent with no server";
        StartServer();
    }
    const auto back = std::chrono::steady_clock::now();
    // Back within 10 s: keeping alive under a session again, and the file queued meanwhile is sent.
    const size_t keepAlives = Server->CallsOf("EDIClientSvc", "StillAlive").size();
    EXPECT_TRUE(WaitUntil([&] { return Delivered("during.hl7"); }, 10s)) << Log();
    EXPECT_TRUE(Alive(keepAlives + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          10s - (std::chrono::steady_clock::now() - back))))
        << Log();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
    std::cout << "[ measured ] " << c.Name << ": back after " << took.count() << " ms\n";
    EXPECT_LT(took, 10s);

    // Server events reach it again (SuperTCP pushes them on its new connection).
    const size_t registrations = Server->CallsOf("EDIClientRegisterSvc", "RegisterClient").size();
    Server->QueueEvent("C1", TEDIClientEvt_Writer::ConfigurationChanged());
    EXPECT_TRUE(Server->WaitForCalls("EDIClientRegisterSvc", "RegisterClient", registrations + 1, 10000))
        << Log();
    Queue("after.hl7");
    EXPECT_TRUE(WaitUntil([&] { return Delivered("after.hl7"); }, 15s)) << Log();

    // Every file once, byte for byte (a second copy would be stored under another name).
    std::vector<std::string> stored;
    for (const auto& e : fs::directory_iterator(Server->IncomingFolder("SEND")))
        stored.push_back(e.path().filename().string());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"after.hl7", "before.hl7", "during.hl7"}));
    for (const auto& name : stored)
        EXPECT_EQ(ReadText((Server->IncomingFolder("SEND") / name).string()), Content(name)) << name;

    Child->Signal(SIGTERM);
    EXPECT_EQ(Child->WaitExit(25s), 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Outages, ClientOutageTest,
    ::testing::Values(TOutageCase{"HTTPStopped10s", TChannel::HTTP, TOutage::Stopped, 10s},
                      TOutageCase{"HTTPStopped60s", TChannel::HTTP, TOutage::Stopped, 60s},
                      TOutageCase{"HTTPCut", TChannel::HTTP, TOutage::Cut, 0s},
                      TOutageCase{"TCPStopped10s", TChannel::TCP, TOutage::Stopped, 10s},
                      TOutageCase{"TCPStopped60s", TChannel::TCP, TOutage::Stopped, 60s},
                      TOutageCase{"TCPCut", TChannel::TCP, TOutage::Cut, 0s},
                      TOutageCase{"SuperTCPStopped10s", TChannel::SuperTCP, TOutage::Stopped, 10s},
                      TOutageCase{"SuperTCPStopped60s", TChannel::SuperTCP, TOutage::Stopped, 60s},
                      TOutageCase{"SuperTCPCut", TChannel::SuperTCP, TOutage::Cut, 0s}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace hv
