// The demo's "Send inbox" profile with the real client and the simulator: the client is killed
// (SIGKILL) at each step of the script and started again, and every inbox file still reaches the
// server, none stays unsent, and sent/ never holds a file the server does not have. A step fails
// (the server refuses a send, sent/ cannot take a file): nothing is lost either.
#include "../client/ClientProcess.h"
#include "PracticeServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WaitUntil;

const fs::path DemoFolder = fs::path(HV_SOURCE_DIR) / "demo";

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The names in a folder, dot files left out.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string()[0] != '.')
            names.insert(e.path().filename().string());
    return names;
}

// How often the server received each file: "name", "name~1", ... are copies of one name.
std::map<std::string, int> Received(const fs::path& incoming) {
    std::map<std::string, int> copies;
    for (const std::string& name : Names(incoming))
        ++copies[name.substr(0, name.find('~'))];
    return copies;
}

// The demo's script where each "// step: NAME" line stops the run when the file drill/NAME
// exists: it writes drill/reached and waits there until it is killed.
std::string DrillScript(const std::string& script, const fs::path& drill) {
    const std::string hook = "procedure Drill(const Step: string);\r\n"
                             "begin\r\n"
                             "  if FILEIO.FileExists('" +
                             drill.string() +
                             "/' + Step) then\r\n"
                             "  begin\r\n"
                             "    FILEIO.SaveStringToFile(Step, '" +
                             drill.string() +
                             "/reached');\r\n"
                             "    while True do\r\n"
                             "      Sleep(20);\r\n"
                             "  end;\r\n"
                             "end;\r\n\r\n";
    std::string text = script;
    const std::string marker = "// step: ";
    for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos;) {
        const size_t end = text.find_first_of("\r\n", at);
        const std::string step = text.substr(at + marker.size(), end - at - marker.size());
        text.replace(at, end - at, "Drill('" + step + "');");
        ++at;
    }
    const size_t var = text.find("\nvar");
    return text.substr(0, var + 1) + hook + text.substr(var + 1);
}

// A step of the script and whether the server has answered for the files when it is reached.
struct TDrillStep {
    const char* Name;
    bool Answered;
};

// The step's name, also in the names of the tests.
void PrintTo(const TDrillStep& step, std::ostream* os) {
    *os << step.Name;
}

const TDrillStep DrillSteps[] = {{"copied", false},  {"taken", false}, {"added", false},
                                 {"answered", true}, {"filed", true},  {"moved", true}};

const std::map<std::string, std::string> InboxFiles = {
    {"order-a.hl7", "MSH|^~\\&|DEMO|A|LAB|B|20260301||ORM^O01|A1|P|2.3\r"},
    {"order-b.hl7", "MSH|^~\\&|DEMO|A|LAB|B|20260301||ORM^O01|B2|P|2.3\r"},
    {"order-c.hl7", "MSH|^~\\&|DEMO|A|LAB|B|20260301||ORM^O01|C3|P|2.3\r"}};

// The demo's configuration in a work folder (profiles every second), the simulator in this
// process, and the real client in terminal mode.
class SendInboxDrill : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "terminal mode needs administrator rights";
        for (const char* folder : {"inbox", "queue", "sent", "outbox", "drill", "client"})
            fs::create_directories(Run / folder);
        fs::copy(DemoFolder / "server", Config, fs::copy_options::recursive);
        for (const char* ini : {"SENDINBOX.ini", "RECEIVEOUTBOX.ini"}) {
            const fs::path path = Config / "profiles" / ini;
            WriteText(path, Replaced(Replaced(ReadText(path.string()), "@RUN@", Run.string()), "Interval=3",
                                     "Interval=1"));
        }
        const fs::path script = Config / "profiles" / "SENDINBOX.pas";
        WriteText(script, DrillScript(ReadText(script.string()), Run / "drill"));
        for (const auto& [name, bytes] : InboxFiles)
            WriteText(Run / "inbox" / name, bytes);

        TPracticeServerConfig config = TPracticeServerConfig::LoadFromFolder(Config);
        config.DataFolder = Work.Path() + "/data";
        Server = std::make_unique<TPracticeServer>(config);
        Server->Start();
        WriteText(Run / "client" / "SETTINGS.XML",
                  Replaced(ReadText((DemoFolder / "client" / "SETTINGS.XML").string()), "@TCPPORT@",
                           std::to_string(Server->TCPPort())));
        fs::permissions(Run / "client" / "SETTINGS.XML", fs::perms::owner_read | fs::perms::owner_write);
    }
    void TearDown() override {
        Client.reset();
        if (Server)
            Server->Stop();
    }

    void StartClient() {
        Client = std::make_unique<test::TClientProcess>();
        ASSERT_TRUE(Client->Start({"/standalone"}, (Run / "client.log").string()));
        // running (a signal before it is set up would end it otherwise than a client ends)
        ASSERT_TRUE(WaitUntil(
            [&] {
                return ReadText((Run / "client.log").string()).find("Exit DataModuleCreate") !=
                       std::string::npos;
            },
            std::chrono::seconds(30)));
    }

    bool AllSent() const {
        const auto received = Received(Incoming);
        std::set<std::string> onServer;
        for (const auto& [name, count] : received)
            onServer.insert(name);
        std::set<std::string> all;
        for (const auto& [name, bytes] : InboxFiles)
            all.insert(name);
        return Names(Run / "inbox").empty() && Names(Run / "queue").empty() && onServer == all;
    }

    // Every file of sent/ is on the server with its bytes.
    void ExpectSentMeansSent() const {
        for (const std::string& name : Names(Run / "sent")) {
            EXPECT_TRUE(fs::exists(Incoming / name)) << name << " is in sent/ but not on the server";
            EXPECT_EQ(ReadText((Run / "sent" / name).string()), InboxFiles.at(name));
        }
    }

    TTempDir Work;
    fs::path Run = fs::path(Work.Path()) / "run";
    fs::path Config = fs::path(Work.Path()) / "config";
    fs::path Incoming = fs::path(Work.Path()) / "data" / "incoming" / "SENDINBOX";
    test::TClientEnvironment Environment{(fs::path(Work.Path()) / "run" / "client").string(), Work.Path()};
    std::unique_ptr<TPracticeServer> Server;
    std::unique_ptr<test::TClientProcess> Client;
};

class SendInboxKilledAtStep : public SendInboxDrill, public ::testing::WithParamInterface<TDrillStep> {};

TEST_P(SendInboxKilledAtStep, EveryFileReachesTheServerAndSentMeansSent) {
    const TDrillStep step = GetParam();
    ASSERT_NE(ReadText((DemoFolder / "server" / "profiles" / "SENDINBOX.pas").string())
                  .find(std::string("// step: ") + step.Name),
              std::string::npos)
        << "the demo's script has no step " << step.Name;
    WriteText(Run / "drill" / step.Name, "");
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Run / "drill" / "reached"); }, std::chrono::seconds(60)))
        << ReadText((Run / "client.log").string());
    Client->Signal(SIGKILL);
    ASSERT_EQ(Client->WaitExit(), 128 + SIGKILL);
    ExpectSentMeansSent();

    fs::remove(Run / "drill" / step.Name);
    fs::remove(Run / "drill" / "reached");
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return AllSent(); }, std::chrono::seconds(60)))
        << ReadText((Run / "client.log").string());
    ASSERT_TRUE(WaitUntil([&] { return Names(Run / "sent").size() == InboxFiles.size(); }));
    Client->Signal(SIGTERM);
    EXPECT_EQ(Client->WaitExit(), 0);

    ExpectSentMeansSent();
    for (const auto& [name, copies] : Received(Incoming)) {
        EXPECT_EQ(ReadText((Incoming / name).string()), InboxFiles.at(name)) << name;
        // Sent again only when the client stopped after the server's answer and before the move.
        if (step.Answered)
            EXPECT_LE(copies, 2) << name;
        else
            EXPECT_EQ(copies, 1) << name;
    }
    EXPECT_TRUE(Names(Run / "outbox").empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, SendInboxKilledAtStep, ::testing::ValuesIn(DrillSteps),
                         [](const ::testing::TestParamInfo<TDrillStep>& info) {
                             return std::string(info.param.Name);
                         });

TEST_F(SendInboxDrill, ARefusedSendAndAFileThatCannotGoIntoSentLoseNothing) {
    // The first send fails on the server; sent/ cannot take order-b (a folder has its name); the
    // queue cannot take order-c at first (a folder of its name there too, removed later).
    TPracticeFault refuse;
    refuse.Service = "EDIClientSvc";
    refuse.Method = "ProcessFiles";
    refuse.ExceptionClass = "ETarvikPermissionDenied";
    refuse.Message = "Not now";
    refuse.Times = 1;
    Server->AddFault(refuse);
    fs::create_directories(Run / "sent" / "order-b.hl7");
    fs::create_directories(Run / "queue" / "order-c.hl7");
    StartClient();
    ASSERT_TRUE(
        WaitUntil([&] { return Received(Incoming).count("order-a.hl7") > 0; }, std::chrono::seconds(60)))
        << ReadText((Run / "client.log").string());
    // order-c waits in the inbox until the queue can take it
    ASSERT_TRUE(WaitUntil([&] {
        return ReadText((Run / "client.log").string()).find("order-c.hl7 cannot be copied to queue/") !=
               std::string::npos;
    }));
    EXPECT_TRUE(fs::exists(Run / "inbox" / "order-c.hl7"));
    fs::remove(Run / "queue" / "order-c.hl7");
    ASSERT_TRUE(WaitUntil([&] { return AllSent(); }, std::chrono::seconds(60)))
        << ReadText((Run / "client.log").string());
    Client->Signal(SIGTERM);
    EXPECT_EQ(Client->WaitExit(), 0);

    for (const auto& [name, copies] : Received(Incoming))
        EXPECT_EQ(copies, 1) << name;
    EXPECT_EQ(Names(Run / "sent"), (std::set<std::string>{"order-a.hl7", "order-b.hl7", "order-c.hl7"}));
    EXPECT_TRUE(fs::is_directory(Run / "sent" / "order-b.hl7")); // not a file that was sent
    const std::string log = ReadText((Run / "client.log").string());
    EXPECT_NE(log.find("Send inbox: sending failed; the 2 files in queue/ go again at the next firing"),
              std::string::npos);
    EXPECT_NE(log.find("order-b.hl7 is on the server but cannot be put into sent/"), std::string::npos);
}

// A file the server refuses for good (a name with a backslash) stops nothing: it moves to refused/
// with an error naming it, and every other file reaches the server once.
TEST_F(SendInboxDrill, AFileTheServerRefusesMovesAsideAndTheOthersGo) {
    const std::string bad = "order\\bad.hl7";
    WriteText(Run / "inbox" / bad, "MSH|^~\\&|DEMO|A|LAB|B|20260301||ORM^O01|X9|P|2.3\r");
    StartClient();
    ASSERT_TRUE(
        WaitUntil([&] { return AllSent() && fs::exists(Run / "refused" / bad); }, std::chrono::seconds(60)))
        << ReadText((Run / "client.log").string());
    ASSERT_TRUE(WaitUntil([&] { return Names(Run / "sent").size() == InboxFiles.size(); }));
    Client->Signal(SIGTERM);
    EXPECT_EQ(Client->WaitExit(), 0);

    for (const auto& [name, copies] : Received(Incoming))
        EXPECT_EQ(copies, 1) << name;
    EXPECT_EQ(Received(Incoming).count(bad), 0u);
    EXPECT_EQ(Names(Run / "refused"), std::set<std::string>{bad});
    EXPECT_TRUE(Names(Run / "queue").empty());
    ExpectSentMeansSent();
    const std::string log = ReadText((Run / "client.log").string());
    EXPECT_NE(log.find("Send inbox: the server refused " + bad + " ("), std::string::npos) << log;
}

} // namespace
} // namespace hv
