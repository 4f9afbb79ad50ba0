// Every operation of the SFTP, FTP and TCP objects against a partner that stalls at that very
// operation - the real sshd and FTP server behind a relay that stops forwarding there, or a port
// that never answers a connect - run twice: once to its time-out (short ones here), once stopped
// while it waits. Each ends with False and its reason within the time-out (TCP's reads and writes
// raise into the script, as they do for every failure), and within a second of the stop.
#include "PartnerPeers.h"
#include "contract/HVServerSharedLib_Intf.h"
#include "plugins/general/EDIClientScriptPlugInFTP.h"
#include "plugins/general/EDIClientScriptPlugInSFTP.h"
#include "plugins/general/EDIClientScriptPlugInTCP.h"
#include "plugins/partners/bold/BOLDStreamableData.h"
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloudServicesClient.h"

#include <iostream>

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace test::peers;
using test::WaitUntil;
using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a stopped wait may take: the waits look at the stop every 100 ms.
constexpr milliseconds StopBound{1000};
// Beyond its time-out a wait may take this much more on a loaded machine (the sanitizer build).
constexpr milliseconds Slack{1500};

long Ms(TClock::duration d) {
    return long(std::chrono::duration_cast<milliseconds>(d).count());
}

struct TRow {
    const char* Name;
    // Before the row: puts the partner where it stalls (and opens a session when the row needs one).
    std::function<void()> Arrange;
    // The statements under test (r gets the answer).
    std::string Body;
    // True once the operation waits on the stalled partner.
    std::function<bool()> Waiting;
    // Part of the reason that the time-out gives; empty: the wait has no time-out of its own
    // (TCP's Read waits as long as it takes), only the stop row is run.
    std::string TimeOutReason;
    // What the time-out row answers: "F", or "error" for a run-time error.
    std::string TimeOutResult = "F";
    // Part of the reason that the stop gives.
    std::string StopReason = "being stopped";
};

// Runs each row to its time-out and with a stop, on a fresh engine (the plug-ins' sessions too),
// and reports the measured end states.
class TStallTable : public test::TPlugInScriptTest {
protected:
    virtual void Fresh() = 0;
    virtual std::string Expand(std::string body) = 0;

    std::string Script(const std::string& body) {
        return Run("var r: string; L: TStringList; s: string; i: Integer;\n"
                   "function B(x: Boolean): string; begin if x then Result := 'T' else Result := 'F'; end;\n"
                   "begin\n  r := '';\n  L := TStringList.Create;\n" +
                   Expand(body) + "\n  L.Free;\nend.");
    }

    std::string LogText() const { return AllLogText(); }

    void RunTable(const char* protocol, const std::vector<TRow>& rows, milliseconds timeOut) {
        for (const TRow& row : rows) {
            for (const bool stop : {false, true}) {
                if (!stop && row.TimeOutReason.empty())
                    continue;
                SCOPED_TRACE(std::string(protocol) + " " + row.Name + (stop ? ", stopped" : ", time-out"));
                Fresh();
                FLog->Clear();
                if (row.Arrange)
                    row.Arrange();
                std::string result;
                const auto started = TClock::now();
                std::thread run([&] { result = Script(row.Body); });
                const bool waited = WaitUntil(row.Waiting, std::chrono::seconds(30));
                const auto from = TClock::now();
                if (stop)
                    Engine->Cancel();
                run.join();
                const auto took = TClock::now() - from;
                EXPECT_TRUE(waited) << "the operation never waited on the partner";
                const bool error = result.rfind("error: ", 0) == 0;
                std::string reason = error ? result.substr(7) : LastError();
                std::cout << "[ measured ] " << protocol << " " << row.Name << ", "
                          << (stop ? "stopped" : "time-out " + std::to_string(timeOut.count()) + " ms")
                          << ": ended " << Ms(took) << " ms after the wait began ("
                          << Ms(TClock::now() - started) << " ms in all), "
                          << (error ? "run-time error" : "answer " + result) << ": " << reason << "\n";
                if (stop) {
                    EXPECT_LT(took, StopBound);
                    EXPECT_TRUE(result == "F" || error) << result;
                    EXPECT_NE((LogText() + result).find(row.StopReason), std::string::npos)
                        << LogText() << result;
                } else {
                    EXPECT_LT(took, timeOut + Slack);
                    EXPECT_EQ(error ? "error" : result, row.TimeOutResult);
                    EXPECT_NE((LogText() + result).find(row.TimeOutReason), std::string::npos)
                        << LogText() << result;
                }
            }
        }
    }

    // The last error or exception the log holds (the reason a False answer gives).
    std::string LastError() const {
        std::string last;
        for (auto& e : FLog->Entries())
            if (e.Kind == TLogKind::Error || e.Kind == TLogKind::Exception)
                last = e.Text + (e.Value.empty() ? "" : " " + e.Value);
        return last;
    }

    template <class T> T* PlugIn() {
        for (size_t i = 0; i < Engine->PlugInList().Count(); ++i)
            if (auto* p = dynamic_cast<T*>(&Engine->PlugInList().Items(i)))
                return p;
        return nullptr;
    }
};

// ---- SFTP: sshd behind the relay ----

class StalledSFTP : public TStallTable {
protected:
    void SetUp() override {
        TStallTable::SetUp();
        HV_REQUIRE_PEER(Server.Running(), "openssh-server run as root (scripts/sftp-test-peer.sh)");
        Relay = std::make_unique<TStallingRelay>(Server.Port);
        fs::create_directories(Server.Home("sub"));
        test::WriteFile(Server.Home("down.txt"), "remote file");
        test::WriteFile(Server.Home("gone.txt"), "to delete");
        test::WriteFile(D / "up.txt", "local file");
        Server.GiveToUser();
    }
    void Fresh() override {
        Relay->Resume();
        Engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
        UseClientOn(Relay->Port);
    }
    void UseClientOn(int port) {
        auto client = std::make_unique<TSFTPClient>(uint16_t(port), D / "known_hosts");
        client->ConnectTimeoutS = 1;
        client->IdleTimeoutS = 1;
        PlugIn<TEDIClientScriptPlugInSFTPExecute>()->UseClient(std::move(client));
    }
    std::string Expand(std::string body) override {
        test::ReplaceAll(body, "%U", SshUser);
        test::ReplaceAll(body, "%P", SshPassword);
        test::ReplaceAll(body, "%D", D.Path());
        return body;
    }
    // A session through the relay, then the relay stalls at the next request: the server gets it,
    // its answer never comes back.
    void ConnectThenStall() {
        ASSERT_EQ(Script("  r := B(SFTP.Connect('127.0.0.1', '%U', '%P', False));"), "T") << LogText();
        Relay->StallWhen([](const std::string& s) { return !s.empty(); });
    }
    void StallAtRequest(int k) {
        Relay->StallWhen([k](const std::string& s) { return SshPacketsAfterKeys(s) >= k; });
    }
    TSshd Server;
    std::unique_ptr<TStallingRelay> Relay;
};

TEST_F(StalledSFTP, EveryOperationEndsOnItsTimeOutOrAStop) {
    TSilentPort silent;
    const auto stalled = [this] { return Relay->Stalled(); };
    const std::string connect = "  r := B(SFTP.Connect('127.0.0.1', '%U', '%P', False));";
    const std::string idle = "made no progress for 1 s (the idle time-out)";
    const std::vector<TRow> rows = {
        {"connect, no answer to it", [&] { UseClientOn(silent.Port); }, connect,
         [&] { return silent.Waiting(); }, "time-out"},
        {"connect, no greeting", [&] { Relay->StallNewConnections(); }, connect,
         [&] { return Relay->NewConnection(); }, "SFTP connect " + idle},
        {"login", [&] { StallAtRequest(2); }, connect, stalled, "SFTP connect " + idle},
        {"SFTP channel", [&] { StallAtRequest(3); }, connect, stalled, "SFTP connect " + idle},
        {"SFTP start", [&] { StallAtRequest(5); }, connect, stalled, "SFTP connect " + idle},
        {"folder read of Connect", [&] { StallAtRequest(6); }, connect, stalled, "SFTP folder read " + idle},
        {"change folder", [&] { ConnectThenStall(); }, "  r := B(SFTP.ChDir('sub', True));", stalled,
         "SFTP folder read " + idle},
        {"get", [&] { ConnectThenStall(); }, "  r := B(SFTP.Get('down.txt', '%D'));", stalled,
         "SFTP transfer " + idle},
        {"put", [&] { ConnectThenStall(); }, "  r := B(SFTP.Put('%D/up.txt'));", stalled,
         "SFTP transfer " + idle},
        {"delete", [&] { ConnectThenStall(); }, "  r := B(SFTP.Delete('gone.txt'));", stalled,
         "SFTP delete " + idle},
    };
    RunTable("SFTP", rows, milliseconds(1000));
    // The session of a stalled row is closed: the next Connect works once the server answers.
    Fresh();
    EXPECT_EQ(Script(connect + "\n  if SFTP.List(L, 'down.txt') then r := r + L.CommaText;"), "Tdown.txt");
    // List and ListDirectories answer from the folder read last: a stalled server does not hold them.
    Relay->StallNow();
    const auto t0 = TClock::now();
    EXPECT_EQ(Script("  r := B(SFTP.List(L, 'down*')) + B(SFTP.ListDirectories(L, 'sub'));"), "TT");
    EXPECT_LT(TClock::now() - t0, StopBound);
}

// ---- FTP: pyftpdlib behind the relay (control connection; data goes to the server itself) ----

class StalledFTP : public TStallTable {
protected:
    void SetUp() override {
        TStallTable::SetUp();
        HV_REQUIRE_PEER(Server.Port > 0, "python3-pyftpdlib (scripts/ftp-test-server.py)");
        Relay = std::make_unique<TStallingRelay>(Server.Port);
        fs::create_directories(Server.Dir("sub"));
        test::WriteFile(Server.Dir("down.txt"), "remote file");
        test::WriteFile(D / "up.txt", "local file");
        Port = Relay->Port;
    }
    void Fresh() override {
        Relay->Resume();
        Engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
        PlugIn<TEDIClientScriptPlugInFTPExecute>()->Client().Timeouts = {1000, 1000, 1000};
    }
    std::string Expand(std::string body) override {
        test::ReplaceAll(body, "%A", "127.0.0.1:" + std::to_string(Port));
        test::ReplaceAll(body, "%U", Server.User);
        test::ReplaceAll(body, "%P", Server.Password);
        test::ReplaceAll(body, "%D", D.Path());
        return body;
    }
    // A session through the relay; the relay stalls once the client sends the command.
    void ConnectThenStallAt(const std::string& command) {
        ASSERT_EQ(Script("  r := B(FTP.Connect('%A', '%U', '%P', True));"), "T") << LogText();
        StallAt(command);
    }
    void StallAt(const std::string& command) {
        Relay->StallWhen([command](const std::string& s) { return s.find(command) != std::string::npos; });
    }
    TFTPServer Server{"pyftpdlib"};
    std::unique_ptr<TStallingRelay> Relay;
    int Port = 0;
};

TEST_F(StalledFTP, EveryOperationEndsOnItsTimeOutOrAStop) {
    TSilentPort silent;
    // a greeting of lines without end, a byte every 150 ms: each byte is in time, the reply is not
    TTricklingPeer trickling("220-slow\r\n", 150);
    const auto stalled = [this] { return Relay->Stalled(); };
    const std::string connect = "  r := B(FTP.Connect('%A', '%U', '%P', True));";
    const std::string noReply = "The FTP server did not reply within 1000 ms";
    const std::vector<TRow> rows = {
        {"connect, no answer to it", [&] { Port = silent.Port; }, connect, [&] { return silent.Waiting(); },
         "time-out"},
        {"connect, no greeting", [&] { Relay->StallNewConnections(); }, connect,
         [&] { return Relay->NewConnection(); }, noReply},
        {"connect, greeting trickled",
         [&] {
             Port = trickling.Port;
             trickling.Reset();
         },
         connect, [&] { return trickling.Waiting(); }, noReply},
        {"login", [&] { StallAt("PASS "); }, connect, stalled, noReply},
        {"change folder", [&] { ConnectThenStallAt("CWD "); }, "  r := B(FTP.ChDir('sub'));", stalled,
         noReply},
        {"list", [&] { ConnectThenStallAt("NLST"); }, "  r := B(FTP.List(L, ''));", stalled, noReply},
        {"get", [&] { ConnectThenStallAt("RETR "); }, "  r := B(FTP.Get('down.txt', '%D'));", stalled,
         noReply},
        {"put", [&] { ConnectThenStallAt("STOR "); }, "  r := B(FTP.Put('%D/up.txt'));", stalled, noReply},
    };
    // every row but the first goes through the relay
    std::vector<TRow> table = rows;
    for (size_t i = 1; i < table.size(); ++i) {
        if (std::string(table[i].Name) == "connect, greeting trickled")
            continue;
        const auto arrange = table[i].Arrange;
        table[i].Arrange = [this, arrange] {
            Port = Relay->Port;
            arrange();
        };
    }
    RunTable("FTP", table, milliseconds(1000));
    Port = Relay->Port;
    Fresh();
    const std::string listed = Script(connect + "\n  if FTP.List(L, '') then r := r + L.CommaText;");
    EXPECT_EQ(listed.substr(0, 1), "T") << listed;
    EXPECT_NE(listed.find("down.txt"), std::string::npos) << listed;
}

// ---- TCP: a peer that takes the connection and then neither reads nor answers ----

class StalledTCP : public TStallTable {
protected:
    void SetUp() override {
        TStallTable::SetUp();
        FSavedConnect = TEDIClientScriptPlugInTCPExecute::ConnectTimeoutMs;
        FSavedWrite = TEDIClientScriptPlugInTCPExecute::WriteTimeoutMs;
        TEDIClientScriptPlugInTCPExecute::ConnectTimeoutMs = 1000;
        TEDIClientScriptPlugInTCPExecute::WriteTimeoutMs = 1000;
    }
    void TearDown() override {
        TEDIClientScriptPlugInTCPExecute::ConnectTimeoutMs = FSavedConnect;
        TEDIClientScriptPlugInTCPExecute::WriteTimeoutMs = FSavedWrite;
        if (FPeer >= 0)
            ::close(FPeer);
        TStallTable::TearDown();
    }
    void Fresh() override {
        Engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
        if (FPeer >= 0)
            ::close(FPeer);
        // the kernel takes the connection; nobody accepts, reads or writes, and it keeps little
        FPeer = test::ListenLoopback(PeerPort);
        const int small = 4096;
        ::setsockopt(FPeer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    std::string Expand(std::string body) override {
        test::ReplaceAll(body, "%PEER", std::to_string(PeerPort));
        return body;
    }
    void Connect() { ASSERT_EQ(Script("  r := B(TCP.Connect('127.0.0.1', %PEER));"), "T") << LogText(); }
    bool Logged(TLogKind kind, const std::string& text) const {
        for (auto& e : FLog->Entries())
            if (e.Kind == kind && e.Text == text)
                return true;
        return false;
    }
    int PeerPort = 0;

private:
    int FPeer = -1;
    int FSavedConnect = 0, FSavedWrite = 0;
};

TEST_F(StalledTCP, EveryOperationEndsOnItsTimeOutOrAStop) {
    TSilentPort silent;
    // a byte every 150 ms and never the delimiter: each byte is in time, the answer is not
    TTricklingPeer trickling("x", 150);
    const std::vector<TRow> rows = {
        {"connect, no answer to it", nullptr,
         "  r := B(TCP.Connect('127.0.0.1', " + std::to_string(silent.Port) + "));",
         [&] { return silent.Waiting(); }, "time-out"},
        // more than the two sockets' buffers hold
        {"write", [&] { Connect(); },
         "  s := 'x';\n  for i := 1 to 23 do s := s + s;\n  TCP.Write(s);\n  r := 'written';",
         [&] { return Logged(TLogKind::HexDump, "Data to write"); }, "Write timed out", "error"},
        {"read up to a delimiter", [&] { Connect(); }, "  r := TCP.WaitFor(#13, 1000);",
         [&] { return Logged(TLogKind::HexDump, "WaitFor"); }, "Read timed out.", "error"},
        {"read up to a delimiter, trickled", [&] { trickling.Reset(); },
         "  TCP.Connect('127.0.0.1', " + std::to_string(trickling.Port) +
             ");\n  r := TCP.WaitFor(#13, 1000);",
         [&] { return trickling.Waiting() && Logged(TLogKind::HexDump, "WaitFor"); }, "Read timed out.",
         "error"},
        // Read waits as long as it takes: only a stop ends it
        {"read a count", [&] { Connect(); }, "  r := TCP.Read(10);",
         [&] { return Logged(TLogKind::EnterMethod, "Read"); }, ""},
    };
    RunTable("TCP", rows, milliseconds(1000));
}

// ---- Partner services: SOAP (RelayHealth), the cloud's remote calls, the payer's real-time TCP ----

// Each service against a peer that takes the connection and never answers, and one that trickles
// an answer that never completes (each byte well in time), with 1 s time-outs.
class StalledPartnerServices : public TStallTable {
protected:
    void SetUp() override {
        TStallTable::SetUp();
        test::WriteFile(D / "rh.txt", "ISA*00*~");
        test::WriteFile(D / "bcbs.txt", "<!!--BCBSAL--!!>ISA*00*~<!!--BCBSAL--!!>AB5");
        test::WriteFile(D / "bold.txt", "object TBOLDStreamableOutgoingData\r\n  SavePatientRequests = <\r\n"
                                        "    item\r\n      EDIItemID = 'E1'\r\n    end>\r\nend\r\n");
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"HVEDICLIENT_RELAYHEALTH_NAMESPACE", "urn:stalled"},
                 {"HVEDICLIENT_RELAYHEALTH_CONNECT_TIMEOUT", "1"},
                 {"HVEDICLIENT_RELAYHEALTH_STALL_TIMEOUT", "1"},
                 {"HVEDICLIENT_RELAYHEALTH_TIMEOUT", "1"},
                 {"HVEDICLIENT_QUEST_CONNECT_TIMEOUT", "1"},
                 {"HVEDICLIENT_QUEST_STALL_TIMEOUT", "1"},
                 {"HVEDICLIENT_QUEST_TIMEOUT", "1"},
                 {"HVEDICLIENT_BOLD_CONNECT_TIMEOUT", "1"},
                 {"HVEDICLIENT_BOLD_STALL_TIMEOUT", "1"},
                 {"HVEDICLIENT_BOLD_TIMEOUT", "1"},
                 {"HVEDICLIENT_BCBSAL_HOST", "127.0.0.1"},
                 {"HVEDICLIENT_BCBSAL_CONNECT_TIMEOUT", "1"},
                 {"HVEDICLIENT_BCBSAL_READ_TIMEOUT", "1"},
             }) {
            ::setenv(name, value, 1);
            FSetNames.push_back(name);
        }
        THVCloudEndpointSettings cloud;
        cloud.ConnectTimeoutMs = 1000;
        cloud.RequestTimeoutMs = 1000;
        SetHVCloudEndpointSettings(cloud);
        Cloud.Host = "127.0.0.1";
        Cloud.CustomerID = "CUST1";
        Cloud.VerificationID = "VER1";
        Cloud.Password = "pw";
    }
    void TearDown() override {
        for (const char* name : FSetNames)
            ::unsetenv(name);
        for (const char* name : PortNames)
            ::unsetenv(name);
        SetHVCloudEndpointSettings({});
        if (FPeer >= 0)
            ::close(FPeer);
        TStallTable::TearDown();
    }
    // The plug-ins read where their partner is when the engine makes them: the rows make it again
    // once they have their peer.
    void Fresh() override {
        const std::string port = std::to_string(std::max(PeerPort, 1));
        const std::string url = "http://127.0.0.1:" + port + "/service";
        for (const char* name : PortNames)
            ::setenv(name, std::string(name).ends_with("_PORT") ? port.c_str() : url.c_str(), 1);
        Cloud.Port = PeerPort;
        Engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(FProfile, nullptr, &Cloud);
    }
    std::string Expand(std::string body) override {
        test::ReplaceAll(body, "%D", D.Path());
        test::ReplaceAll(body, "%PORT", std::to_string(PeerPort));
        return body;
    }
    // A peer whose kernel takes the connection: nobody accepts, reads or answers.
    void UseSilentPeer() {
        if (FPeer >= 0)
            ::close(FPeer);
        FPeer = test::ListenLoopback(PeerPort);
        Fresh();
    }
    int PeerPort = 0;
    TEDIClientCloudSettings Cloud;
    static constexpr const char* PortNames[] = {"HVEDICLIENT_RELAYHEALTH_URL",
                                                "HVEDICLIENT_QUEST_PRODUCTION_URL",
                                                "HVEDICLIENT_BOLD_PRODUCTION_URL", "HVEDICLIENT_BCBSAL_PORT"};

private:
    TEDIClientProfile FProfile;
    std::vector<const char*> FSetNames;
    int FPeer = -1;
};

TEST_F(StalledPartnerServices, EveryCallEndsOnItsTimeOutOrAStop) {
    // A trickling peer of its own for each row (a peer trickles for a limited time).
    struct TTrickle {
        std::string Pattern, Prefix;
    };
    // an answer whose header lines never end
    const TTrickle http{"X-Slow: y\r\n", "HTTP/1.1 200 OK\r\n"};
    // the cloud's packet: a 100-byte answer to request 1 announced, then its bytes one by one
    const TTrickle cloud{"x", std::string("\x64\0\0\0\x01\0\0\0", 8)};
    // the payer's 256-character answer header, a digit at a time
    const TTrickle payer{"0", ""};
    std::unique_ptr<TTricklingPeer> trickling;
    const std::string soap = "  RelayHealthATS.EligibilityRequest('u', 'p', 's', '%D/rh.txt', "
                             "'%D/rh-answer.txt');\n  r := 'answered';";
    const std::string quest = "  QuestCare360.GetResults('%D');\n  r := 'answered';";
    // a record that fails is answered as failed and the request goes on; a stop ends the request
    const std::string bold = "  BOLD.SendData('%D/bold.txt', '%D/bold-answer.txt');\n  r := 'answered';";
    const std::string list = "  HVCloud.DataAggList('SVC', 'P1');\n  r := 'listed';";
    const std::string legacy =
        "  HVCloud.SetupComms('127.0.0.1', %PORT);\n  HVCloud.SendERx('CUST1', 'NCPDP');";
    const std::string bcbs =
        "  BCBSALRealtime.EligibilityRequest('U', '%D/bcbs.txt', '%D/bcbs-answer.txt');\n  r := 'answered';";
    const auto silent = [this] { UseSilentPeer(); };
    const auto trickled = [this, &trickling](const TTrickle& kind) {
        return [this, &trickling, kind] {
            trickling = std::make_unique<TTricklingPeer>(kind.Pattern, 150, kind.Prefix);
            PeerPort = trickling->Port;
            Fresh();
        };
    };
    const auto trickledTo = [&trickling] { return trickling && trickling->Waiting(); };
    const auto waiting = [this] { return test::peers::ConnectedTo(PeerPort); };
    const std::string cloudStop = "Cancelled while waiting";
    const std::vector<TRow> rows = {
        {"SOAP call, no answer", silent, soap, waiting, "timed out", "error"},
        {"SOAP call, answer trickled", trickled(http), soap, trickledTo, "timed out", "error"},
        {"SOAP results call, no answer", silent, quest, waiting, "timed out", "error"},
        {"SOAP results call, answer trickled", trickled(http), quest, trickledTo, "timed out", "error"},
        {"SOAP registry record, no answer", silent, bold, waiting, "timed out", "answered"},
        {"SOAP registry record, answer trickled", trickled(http), bold, trickledTo, "timed out", "answered"},
        {"cloud call, no answer", silent, list, waiting, "timed out after", "error", cloudStop},
        {"cloud call, answer trickled", trickled(cloud), list, trickledTo, "timed out after", "error",
         cloudStop},
        {"cloud e-prescription, no answer", silent, legacy, waiting, "timed out after", "error", cloudStop},
        {"payer request, no answer", silent, bcbs, waiting, "Receive timed out after 1000 ms", "error"},
        {"payer request, answer trickled", trickled(payer), bcbs, trickledTo,
         "Receive timed out after 1000 ms", "error"},
    };
    RunTable("partner services", rows, milliseconds(1000));
    // no answer file is left by a call that ended so
    EXPECT_FALSE(fs::exists(D / "rh-answer.txt"));
    EXPECT_FALSE(fs::exists(D / "bcbs-answer.txt"));
}

// The stall time-out ends a SOAP call on which nothing moves when it is due, though the call's whole
// time-out is far off: an answer that stands still 1 s ends after about 1 s, not a low-speed window later.
TEST_F(StalledPartnerServices, ASOAPCallThatStandsStillEndsAtItsStallTimeOut) {
    for (const char* name : {"HVEDICLIENT_RELAYHEALTH_TIMEOUT", "HVEDICLIENT_QUEST_TIMEOUT"})
        ::setenv(name, "30", 1);
    const struct {
        const char* Name;
        std::string Body;
    } rows[] = {
        {"SOAP call", "  RelayHealthATS.EligibilityRequest('u', 'p', 's', '%D/rh.txt', '%D/rh-answer.txt');\n"
                      "  r := 'answered';"},
        {"SOAP results call", "  QuestCare360.GetResults('%D');\n  r := 'answered';"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        UseSilentPeer();
        FLog->Clear();
        const auto started = TClock::now();
        const std::string result = Script(row.Body);
        const auto took = TClock::now() - started;
        std::cout << "[ measured ] stall time-out 1 s, " << row.Name << ", no answer: ended after "
                  << Ms(took) << " ms: " << result << "\n";
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        EXPECT_NE(result.find("no data for 1 s"), std::string::npos) << result;
        EXPECT_GE(took, milliseconds(950));
        EXPECT_LT(took, milliseconds(1300));
    }
}

// One BOLD.SendData against a service that never answers costs one time-out, not one per record: the
// records after the first are answered as failed with its reason at once.
TEST_F(StalledPartnerServices, ABOLDRequestToASilentServiceEndsAfterOneTimeOut) {
    test::WriteFile(D / "bold3.txt", "object TBOLDStreamableOutgoingData\r\n  SavePatientRequests = <\r\n"
                                     "    item\r\n      EDIItemID = 'E1'\r\n    end\r\n"
                                     "    item\r\n      EDIItemID = 'E2'\r\n    end\r\n"
                                     "    item\r\n      EDIItemID = 'E3'\r\n    end>\r\nend\r\n");
    UseSilentPeer();
    const auto started = TClock::now();
    const std::string result =
        Script("  BOLD.SendData('%D/bold3.txt', '%D/bold3-answer.txt');\n  r := 'answered';");
    const auto took = TClock::now() - started;
    std::cout << "[ measured ] BOLD request of 3 records, time-out 1 s, no answer: ended after " << Ms(took)
              << " ms: " << result << "\n";
    EXPECT_EQ(result, "answered");
    EXPECT_LT(took, milliseconds(1000) + Slack);
    TBOLDStreamableIncomingData answer;
    answer.SetAsString(test::ReadFile(D / "bold3-answer.txt"));
    std::vector<std::string> ids;
    for (const auto& response : answer.SavePatientResponses) {
        ids.push_back(response->EDIItemID);
        SCOPED_TRACE(response->EDIItemID);
        EXPECT_TRUE(response->UnhandledException);
        ASSERT_EQ(response->Messages.Strings.size(), 1u);
        const std::string& why = response->Messages.Strings[0];
        // the first record's own time-out is every record's reason
        EXPECT_NE(why.find("timed out"), std::string::npos) << why;
        EXPECT_EQ(why.rfind("Not sent: the BOLD service could not be reached", 0) == 0, ids.size() > 1)
            << why;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"E1", "E2", "E3"}));
}

} // namespace
} // namespace hv
