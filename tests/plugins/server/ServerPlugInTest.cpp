// The SERVER object and the engine behind it, against the practice-server simulator on loopback
// through the real EDI client service proxy: files sent with their identifiers, formats and bytes,
// fetched files written to private temporary files and confirmed, the queue's rules, and the
// errors that reach the script.
#include "../../testing/PracticeTestFiles.h"
#include "PracticeServer.h"
#include "contract/ServerContract.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/EDIClientScriptPlugInLog.h"
#include "plugins/general/EDIClientScriptPlugInStrUtils.h"
#include "plugins/general/ScriptPlugIns.h"
#include "plugins/server/EDIClientScriptPlugInServer.h"
#include "rpc/RO.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROLocalChannel.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

namespace hv {
namespace {

namespace fs = std::filesystem;
using practicetest::ReadFile;
using practicetest::TempFolder;
using practicetest::WriteFile;

// What the test saw of a temporary file while the script ran.
struct TLocalFileSeen {
    std::string Path;
    bool Existed = false;
    // Only the permission bits are kept; when stat fails the zero-initialised struct leaves Mode
    // at 0.
    unsigned Mode = 0;
    // Filled only when the file existed at the moment it was reported, so a missing file leaves it
    // empty.
    std::string Bytes;
    bool PreviousExisted = false; // the path reported before it, at that moment
};

// The file records of one ProcessFiles call as the simulator recorded them.
struct TReceivedFile {
    std::string Name;
    // Parsed with std::stoul from the first word after the quoted name.
    size_t Size = 0;
    std::string FormatID;
    std::string Compression;
    // Taken from the sixth word; the fourth is the compression code and the second and fifth are
    // the fixed words "bytes" and "id".
    std::string ID;
};

// The simulator shows them as ["name" 12 bytes FORMAT N id ID, ...].
std::vector<TReceivedFile> ReceivedFiles(const TPracticeCall& call) {
    std::vector<TReceivedFile> out;
    const std::string shown = call.Param("EDIFiles");
    size_t at = 0;
    // After a record, at sits on its ',' or ']', so the next quote found is the opening quote of
    // the next name.
    while ((at = shown.find('"', at)) != std::string::npos) {
        const size_t nameEnd = shown.find('"', at + 1);
        // npos is the largest size_t, so std::min picks whichever of the next record separator or
        // the closing bracket comes first.
        const size_t itemEnd = std::min(shown.find(", \"", nameEnd), shown.find(']', nameEnd));
        std::vector<std::string> words{""};
        // Starts two past the closing quote, skipping the quote and the space after it, and splits
        // on single spaces.
        for (size_t i = nameEnd + 2; i < itemEnd; ++i)
            if (shown[i] == ' ')
                words.emplace_back();
            else
                words.back().push_back(shown[i]);
        // A record that does not split into exactly six words ends the parse, so the list comes
        // back short instead of throwing; the size assertions then report it.
        if (words.size() != 6)
            break;
        out.push_back(
            {shown.substr(at + 1, nameEnd - at - 1), std::stoul(words[0]), words[2], words[3], words[5]});
        at = itemEnd;
    }
    return out;
}

// Accepts exactly 32 characters, each a digit or an uppercase A to F; a lowercase hex digit or a
// dashed GUID fails.
bool IsUpperHexGUID(const std::string& id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(),
                                          [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); });
}

// Each test gets its own temporary folder, a started practice server with its own data folder, a
// logged-in session on that server, and a memory log that captures what the script writes.
class ServerPlugIn : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterServerContract();
        RegisterScriptPlugIns();
        FLog = std::make_shared<TMemoryLogDestination>();
        // The memory log becomes the only destination, so FLog->Contains sees every message logged
        // during the run.
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});

        TPracticeServerConfig config;
        config.DataFolder = FFolder.Path / "data";
        // Client C1 logs in with the password pw used below, and its list names both profiles that
        // the configuration defines.
        config.Clients["C1"] = {"C1", "pw", true, {"P1", "P2"}, true};
        config.Profiles["P1"] = {"P1", "Lab", "HL7", "begin end.", "", 60, "", ""};
        config.Profiles["P2"] = {"P2", "Claims", "837", "begin end.", "", 60, "", ""};
        // The server keeps its per-profile incoming, outgoing and delivered folders under
        // config.DataFolder; the tests read and write those folders directly.
        FServer = std::make_unique<TPracticeServer>(config);
        FServer->Start();

        auto channel = std::make_shared<THTTPChannel>(FServer->HTTPURL());
        TROChannelTimeouts t;
        t.ConnectTimeoutMs = 5000;
        t.RequestTimeoutMs = 20000;
        // Both timeouts are in milliseconds, so a simulator that stops answering fails the test
        // instead of blocking it.
        channel->SetTimeouts(t);
        FChannel = channel;
        // one message for both: the session belongs to its client identifier
        TRORemoteService login(FMessage, FChannel, "EDIClientLoginSvc");
        // Every engine made by NewEngine queries this service, so all its calls run in the session
        // that the login below registers.
        FService = TRORemoteService(FMessage, FChannel, "EDIClientSvc");
        TEDIClient client;
        client.EDIClientUnitID = "C1";
        client.EDIClientPassword = "pw";
        // ASSERT inside SetUp ends the test before its body when registration fails, because every
        // later remote call needs the session.
        ASSERT_TRUE(login.Query<IEDIClientRegisterSvc>()->RegisterClient(&client));

        // P1 matches the simulator's profile, so the engine's sends and fetches go through the P1
        // folders.
        FProfile.EDIProfileID = "P1";
        FProfile.EDIProfileName = "Lab";
        // Passed by address; the queue test checks that the engine returns this same pointer.
        FCloud.Host = "cloud.test";
        FCloud.Port = 443;
        // Scripts reach this folder only through the {Dir} token that Compile sets.
        FInbox = FFolder.Path / "inbox";
        fs::create_directories(FInbox);
    }
    void TearDown() override {
        // Cleared first because the observers installed by the tests capture locals of the test
        // body by reference, and those locals no longer exist by the time TearDown runs.
        SetScriptLogObserver(nullptr);
        FChannel->Close();
        FServer->Stop();
        TCodeSiteDispatcher::Instance().SetDestinations({});
        UnregisterServerContract();
    }

    // FProfile and FCloud are fixture members, so they outlive every engine a test creates.
    std::unique_ptr<TEDIClientScriptEngineExecute> NewEngine() {
        return TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(
            FProfile, FService.Query<IEDIClientSvc>(), &FCloud);
    }
    // Compiles with the token Dir (the inbox) and runs once.
    static void Compile(TEDIClientScriptEngineExecute& engine, const std::string& src, const fs::path& dir) {
        // Only the first compiler message is shown on failure.
        std::vector<std::string> msgs;
        // A failed ASSERT leaves only this helper, so the calling test goes on and its
        // ExecuteScript assertion then fails.
        ASSERT_TRUE(engine.CompileScript(src, &msgs, "Dir=" + dir.string(), true))
            << (msgs.empty() ? "" : msgs[0]);
    }

    TempFolder FFolder;
    fs::path FInbox;
    std::unique_ptr<TPracticeServer> FServer;
    std::shared_ptr<TROTransportChannel> FChannel;
    // A single message object is shared by the login and the service, which is what ties the
    // service calls to the session.
    std::shared_ptr<TROBinMessage> FMessage = std::make_shared<TROBinMessage>();
    TRORemoteService FService;
    TEDIClientProfile FProfile;
    TEDIClientCloudSettings FCloud;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

TEST_F(ServerPlugIn, ScriptSendsFilesWithNewIdentifiersFormatsAndTheirBytes) {
    // The explicit length keeps the NUL and the bytes after it in the string, so the test can
    // check that binary data passes through unchanged.
    const std::string binary("MSH|^~\\&|\r\x00\x01\xFF\xFE end", 17);
    struct {
        std::string Name, Format, Expected, Bytes;
    } cases[] = {
        {"a.hl7", "HL7", "HL7ORU", binary}, {"b.hl7", "", "HL7ORU", "plain"},
        {"c.hl7", "hl7", "hl7", "lower"},   {"d.837", "837", "837", "ISA*00*"},
        {"e.empty", "X12", "X12", ""},
    };
    std::string src = "begin\n";
    for (auto& c : cases) {
        WriteFile(FInbox / c.Name, c.Bytes);
        // Each case adds one AddFileToProcess call, so the queue order matches the order of the
        // cases.
        src += "  SERVER.AddFileToProcess('{Dir}/" + c.Name + "', '" + c.Format + "');\n";
    }
    src += "  SERVER.ProcessFiles;\n  LOG.Information('sent');\nend.";

    auto engine = NewEngine();
    Compile(*engine, src, FInbox);
    ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
    // ProcessFiles empties the queue once the call succeeds.
    EXPECT_EQ(engine->QueuedFileCount(), 0u);
    EXPECT_TRUE(FLog->Contains("sent"));

    // All five files went in a single remote call.
    auto calls = FServer->CallsOf("EDIClientSvc", "ProcessFiles");
    ASSERT_EQ(calls.size(), 1u);
    // The simulator records parameter values quoted.
    EXPECT_EQ(calls[0].Param("EDIProfileID"), "\"P1\"");
    auto received = ReceivedFiles(calls[0]);
    ASSERT_EQ(received.size(), std::size(cases)) << calls[0].Param("EDIFiles");
    std::set<std::string> ids;
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        // Compared by index, so the files must arrive in the order they were queued.
        EXPECT_EQ(received[i].Name, cases[i].Name); // without its folder
        EXPECT_EQ(received[i].FormatID, cases[i].Expected);
        EXPECT_EQ(received[i].Compression, "N");
        // Each file gets its own new identifier; the set size check below shows that no two are
        // the same.
        EXPECT_TRUE(IsUpperHexGUID(received[i].ID)) << received[i].ID;
        ids.insert(received[i].ID);
        // The bytes stored by the server must equal those written, including the binary case and
        // the empty file.
        EXPECT_EQ(ReadFile(FServer->IncomingFolder("P1") / cases[i].Name), cases[i].Bytes);
    }
    EXPECT_EQ(ids.size(), received.size());
}

TEST_F(ServerPlugIn, FetchedFilesGoToPrivateTemporaryFilesAndAreConfirmedSentThenDelivered) {
    const std::string first("ORU\x00\xFF", 5);
    WriteFile(FServer->OutgoingFolder("P1") / "r1.hl7", first);
    WriteFile(FServer->OutgoingFolder("P1") / "r2.txt", "second file");
    // The .formats file gives r1.hl7 the format HL7ORU; r2.txt has no entry, so its format comes
    // back empty in the expected log line.
    WriteFile(FServer->OutgoingFolder("P1") / ".formats", "r1.hl7=HL7ORU\r\n");

    std::mutex seenMutex;
    std::vector<TLocalFileSeen> seen; // every path the script reported, looked at while it ran
    std::vector<std::string> lines;
    // Checks a reported path from inside the log callback, while the script still runs, because
    // later calls delete the file.
    auto look = [](const std::string& path) {
        TLocalFileSeen s;
        s.Path = path;
        struct stat st {};
        s.Existed = ::stat(path.c_str(), &st) == 0;
        s.Mode = st.st_mode & 0777;
        if (s.Existed)
            s.Bytes = ReadFile(path);
        return s;
    };
    // The mutex serialises the callback's access to lines and seen.
    SetScriptLogObserver([&](TScriptLogSeverity, const std::string& msg) {
        std::lock_guard lock(seenMutex);
        lines.push_back(msg);
        // rfind at position 0 is a prefix test.
        if (msg.rfind("path=", 0) == 0) {
            TLocalFileSeen s = look(msg.substr(5));
            // Records whether the previously reported file still exists at the moment this one is
            // reported.
            s.PreviousExisted = !seen.empty() && fs::exists(seen.back().Path);
            seen.push_back(std::move(s));
        }
    });

    auto engine = NewEngine();
    Compile(*engine,
            "var n: Integer;\n"
            "begin\n"
            "  n := 0;\n"
            "  if SERVER.CheckForOutgoing then\n"
            "    repeat\n"
            "      n := n + 1;\n"
            "      LOG.Information('file=' + SERVER.OutgoingFileID + '|' + SERVER.OutgoingFileName + '|' +\n"
            "        SERVER.OutgoingFormatID);\n"
            "      LOG.Information('path=' + SERVER.LocalFileName);\n"
            "      LOG.Information('path=' + SERVER.LocalFileName);\n"
            "      if n = 1 then SERVER.OutgoingFileSent else SERVER.OutgoingFileProcessed;\n"
            "      SERVER.OutgoingFileDelivered(SERVER.OutgoingFileID);\n"
            "    until not SERVER.OutgoingFileNext;\n"
            "end.",
            FInbox);
    ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();

    EXPECT_EQ((std::vector<std::string>{lines.at(0), lines.at(3)}),
              (std::vector<std::string>{"file=r1.hl7|r1.hl7|HL7ORU", "file=r2.txt|r2.txt|"}));
    // Two files, each with LocalFileName read twice.
    ASSERT_EQ(seen.size(), 4u);
    const std::string expected[] = {first, first, "second file", "second file"};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].Path);
        EXPECT_TRUE(seen[i].Existed);
        EXPECT_EQ(seen[i].Bytes, expected[i]);
        // 0600 means only the owner may read or write the file.
        EXPECT_EQ(seen[i].Mode, 0600u);
        // each call made a new file and had deleted the one before; only the last one is left
        EXPECT_FALSE(seen[i].PreviousExisted);
        // After the run only the path from the last read remains; every earlier one is already
        // gone.
        EXPECT_EQ(fs::exists(seen[i].Path), i == 3);
    }
    // Reading LocalFileName twice for the same file gives two different paths.
    EXPECT_NE(seen[0].Path, seen[1].Path);
    EXPECT_EQ(engine->CurrentLocalFileName(), seen[3].Path);

    // Sent, then Delivered, per file, with the running profile
    std::vector<std::string> confirmations;
    // Keeps the confirmation calls in the order the server received them. In this simulator the
    // file ID equals the file name.
    for (auto& c : FServer->Calls())
        if (c.Method == "EDIFileSent" || c.Method == "EDIFileDelivered")
            confirmations.push_back(c.Method + " " + c.Param("EDIFileID") + " " + c.Param("EDIProfileID"));
    // OutgoingFileProcessed on the second file is recorded as EDIFileSent, like OutgoingFileSent
    // on the first.
    EXPECT_EQ(confirmations, (std::vector<std::string>{
                                 "EDIFileSent \"r1.hl7\" \"P1\"", "EDIFileDelivered \"r1.hl7\" \"P1\"",
                                 "EDIFileSent \"r2.txt\" \"P1\"", "EDIFileDelivered \"r2.txt\" \"P1\""}));
    // A delivered confirmation moves the file into the profile's delivered folder.
    EXPECT_TRUE(fs::exists(FServer->DeliveredFolder("P1") / "r1.hl7"));
    EXPECT_TRUE(fs::exists(FServer->DeliveredFolder("P1") / "r2.txt"));

    // Destroying the engine removes the last temporary file.
    engine.reset(); // the last temporary file goes with the engine
    EXPECT_FALSE(fs::exists(seen[3].Path));
}

TEST_F(ServerPlugIn, QueueIsSentOnlyWhenFilledKeptWhenTheCallFailsAndDroppedAtTheNextRun) {
    WriteFile(FInbox / "one.txt", "1");
    auto engine = NewEngine();
    // The engine hands back the same settings object it was given.
    EXPECT_EQ(engine->CloudSettings(), &FCloud);

    // an empty queue makes no remote call
    engine->ProcessFiles();
    EXPECT_TRUE(FServer->CallsOf("EDIClientSvc", "ProcessFiles").empty());

    // a failed call keeps the queue for the next try
    engine->AddFileToProcess((FInbox / "one.txt").string(), "");
    // The simulator raises this exception from its ProcessFiles; the retry below succeeds, so the
    // fault hit only the first call.
    FServer->AddFault({TPracticeFaultKind::Raise,
                       "EDIClientSvc",
                       "ProcessFiles",
                       "ETarvikPermissionDenied",
                       "No",
                       {},
                       0,
                       1});
    // The failure reaches the caller as a C++ exception.
    EXPECT_ANY_THROW(engine->ProcessFiles());
    // The file stays queued after the failed call.
    EXPECT_EQ(engine->QueuedFileCount(), 1u);
    engine->ProcessFiles();
    EXPECT_EQ(engine->QueuedFileCount(), 0u);
    EXPECT_EQ(ReadFile(FServer->IncomingFolder("P1") / "one.txt"), "1");
    // The failed call is counted as well, which makes two.
    EXPECT_EQ(FServer->CallsOf("EDIClientSvc", "ProcessFiles").size(), 2u);

    // a run that queued without sending holds nothing once it ended, and leaves nothing for the next run
    Compile(*engine, "begin SERVER.AddFileToProcess('{Dir}/one.txt', 'X'); end.", FInbox);
    ASSERT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->QueuedFileCount(), 0u);
    Compile(*engine, "begin SERVER.ProcessFiles; end.", FInbox);
    ASSERT_TRUE(engine->ExecuteScript(false));
    // The second run's ProcessFiles finds nothing queued and makes no remote call, so the count
    // stays at 2.
    EXPECT_EQ(FServer->CallsOf("EDIClientSvc", "ProcessFiles").size(), 2u);
}

TEST_F(ServerPlugIn, ErrorsReachTheScript) {
    WriteFile(FInbox / "good.txt", "good");
    WriteFile(FServer->OutgoingFolder("P1") / "only.txt", "x");
    struct {
        const char* Name;
        std::string Script;
        // Compared as a prefix, because the full messages carry more detail.
        std::string Message; // start of the run-time error
    } cases[] = {
        {"missing file",
         "begin\n  SERVER.AddFileToProcess('{Dir}/good.txt', '');\n  "
         "SERVER.AddFileToProcess('{Dir}/none.txt', "
         "'');\nend.",
         "Cannot open file"},
        {"a folder", "begin\n  SERVER.AddFileToProcess('{Dir}', '');\nend.", "Cannot open file"},
        {"field before CheckForOutgoing", "begin\n  LOG.Information(SERVER.OutgoingFileID);\nend.",
         "No current outgoing file for OutgoingFileID"},
        {"temporary file after the last file",
         "begin\n  SERVER.CheckForOutgoing;\n  SERVER.OutgoingFileNext;\n  SERVER.LocalFileName;\nend.",
         "No current outgoing file for LocalFileName"},
        {"sent after the last file",
         "begin\n  SERVER.CheckForOutgoing;\n  SERVER.OutgoingFileNext;\n  "
         "SERVER.OutgoingFileProcessed;\nend.",
         "No current outgoing file for OutgoingFileSent"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new engine for each case, so no queue or current file carries over between cases.
        auto engine = NewEngine();
        Compile(*engine, c.Script, FInbox);
        EXPECT_FALSE(engine->ExecuteScript(false));
        EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage.rfind(c.Message, 0), 0u)
            << engine->ExceptionInfo().ExceptionMessage;
        // the queue ends with the run
        EXPECT_EQ(engine->QueuedFileCount(), 0u);
    }
    // No case got as far as confirming a file.
    EXPECT_TRUE(FServer->CallsOf("EDIClientSvc", "EDIFileSent").empty());

    // caught by the script, the run goes on and sends only what could be read
    auto engine = NewEngine();
    Compile(*engine,
            "begin\n"
            "  SERVER.AddFileToProcess('{Dir}/good.txt', '');\n"
            "  try\n"
            "    SERVER.AddFileToProcess('{Dir}/none.txt', '');\n"
            "  except\n"
            "    LOG.Error('not queued');\n"
            "  end;\n"
            "  SERVER.ProcessFiles;\n"
            "end.",
            FInbox);
    // The error is caught in the script, so the run succeeds, and only the readable file is sent.
    ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
    auto calls = FServer->CallsOf("EDIClientSvc", "ProcessFiles");
    ASSERT_EQ(calls.size(), 1u);
    auto received = ReceivedFiles(calls[0]);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Name, "good.txt");
    // Four bytes, the length of "good".
    EXPECT_EQ(received[0].Size, 4u);
}

// A server that offers files under names meant to lead out of the folder a script writes them to.
TEST_F(ServerPlugIn, ServerFileNamesAreReducedToTheirLastPartAndNonNamesRefused) {
    struct {
        // Each offered name is reduced to its last path part for either separator. An empty name,
        // ".", "..", and any name that ends in a separator or in "." or ".." are given as "" and
        // logged as refused.
        std::string Offered, Given; // "" given: refused
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"../up.txt", "up.txt"},
        {"..\\..\\win.txt", "win.txt"},
        {"/etc/abs.txt", "abs.txt"},
        {"sub/dir/deep.txt", "deep.txt"},
        {"C:\\in\\drive.txt", "drive.txt"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"dir/..", ""},
        {"dir/", ""},
        {"x/.", ""},
    };
    // An in-process server reached through a local channel, so its CheckForOutgoing can return
    // names the simulator would not.
    TROServer hostile;
    auto svc = std::make_shared<TROServiceImplementation>("EDIClientSvc");
    svc->Method("CheckForOutgoing", [&](TROServerCall& c) {
        // Reads the profile parameter to consume the request; its value is not used.
        c.Request().ReadUnicodeString("EDIProfileID");
        TEDIFiles files;
        int n = 0;
        for (auto& k : cases) {
            TEDIFile& f = files.Add();
            // IDs run ID1, ID2 and so on, in case order; the log check below relies on the names
            // coming back in that same order.
            f.EDIFileID = "ID" + std::to_string(++n);
            f.EDIFileName = k.Offered;
            f.EDIFileCompressionType = "N";
            // The content names the offered file, so each written file can be traced back to its
            // case.
            f.EDIFileData().Bytes() = "from " + k.Offered;
        }
        c.Response().WriteArray("Result", &files);
    });
    hostile.RegisterService(svc);
    auto channel = std::make_shared<TROLocalChannel>(hostile);
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(
        FProfile, TRORemoteService(FMessage, channel, "EDIClientSvc").Query<IEDIClientSvc>(), &FCloud);
    // This test compiles with {Dir} pointing at the outbox instead of the inbox.
    const fs::path outbox = FInbox / "outbox";
    fs::create_directories(outbox);
    std::vector<std::string> given;
    SetScriptLogObserver([&](TScriptLogSeverity, const std::string& msg) {
        if (msg.rfind("name=", 0) == 0)
            given.push_back(msg.substr(5));
    });
    // The script trusts the name it is given (no check of its own) and writes each file with it.
    Compile(*engine,
            "var Name: string;\n"
            "begin\n"
            "  if SERVER.CheckForOutgoing then\n"
            "    repeat\n"
            "      Name := SERVER.OutgoingFileName;\n"
            "      LOG.Information('name=' + Name);\n"
            "      if Name <> '' then FILEIO.CopyFile(SERVER.LocalFileName, '{Dir}/' + Name);\n"
            "    until not SERVER.OutgoingFileNext;\n"
            "end.",
            outbox);
    // The run must succeed even with refused names.
    ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
    ASSERT_EQ(given.size(), std::size(cases));
    size_t written = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(cases[i].Offered);
        EXPECT_EQ(given[i], cases[i].Given);
        if (!cases[i].Given.empty()) {
            // A file is written only under its reduced name, with the bytes the server sent for
            // it.
            EXPECT_EQ(ReadFile(outbox / cases[i].Given), "from " + cases[i].Offered);
            ++written;
        } else {
            // A refused name produces a log line that quotes it as offered.
            EXPECT_TRUE(FLog->Contains("Refused the server file name '" + cases[i].Offered + "'"));
        }
    }
    // nothing landed outside the outbox
    size_t inOutbox = 0, beside = 0;
    // Walks the whole temporary folder. Files directly in the outbox are counted as written; any
    // other regular file counts as stray unless its path contains /data/, the simulator's data
    // folder.
    for (auto& e : fs::recursive_directory_iterator(FFolder.Path))
        if (e.is_regular_file() && e.path().parent_path() == outbox)
            ++inOutbox;
        else if (e.is_regular_file() && e.path().string().find("/data/") == std::string::npos)
            ++beside;
    // One file in the outbox per name given, so no two reduced names overwrote each other.
    EXPECT_EQ(inOutbox, written);
    EXPECT_EQ(beside, 0u);
}

// No fixture here; only the plug-in registration is needed.
TEST(ServerPlugInRegistry, ServerComesAfterLogAndBeforeReplaceStrOnBothSides) {
    RegisterScriptPlugIns();
    for (auto* list : {&CompileWrapperList(), &ExecuteWrapperList()}) {
        // Count() is the value for not found, so EXPECT_LT(strUtils, Count) shows that the last
        // wrapper was found, and the chain log < server < strUtils orders all three.
        size_t log = list->Count(), server = list->Count(), strUtils = list->Count();
        for (size_t i = 0; i < list->Count(); ++i) {
            if (dynamic_cast<TEDIClientScriptPlugInLogCompileWrapper*>(&list->Items(i)))
                log = i;
            if (dynamic_cast<TEDIClientScriptPlugInServerCompileWrapper*>(&list->Items(i)))
                server = i;
            if (dynamic_cast<TEDIClientScriptPlugInStrUtilsCompileWrapper*>(&list->Items(i)))
                strUtils = i;
        }
        EXPECT_LT(log, server);
        EXPECT_LT(server, strUtils);
        EXPECT_LT(strUtils, list->Count());
    }
}

// The queue against the bound of one remote-call message (64 MiB): files that together pass it
// go in as many calls as it needs, each whole, in the order queued; a file that alone would pass it
// is refused by AddFileToProcess with a message naming the bound, and the files before it still go.
TEST_F(ServerPlugIn, QueueGoesInAsManyCallsAsTheMessageBoundNeeds) {
    // The bound is 64 MiB, 67108864 bytes.
    const std::string mb30(30u << 20, 'a');
    struct {
        const char* Name;
        std::vector<size_t> SizesMiB;
        std::vector<size_t> FilesPerCall; // as the simulator received them
    } cases[] = {
        {"three of 30 MB", {30, 30, 30}, {2, 1}},
        {"small ones after a large one", {60, 1, 1, 1}, {4}},
        {"four of 30 MB and a small one", {30, 30, 30, 30, 1}, {2, 3}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer->ClearCalls();
        std::string src = "begin\n";
        for (size_t i = 0; i < c.SizesMiB.size(); ++i) {
            const std::string name = std::string("f") + std::to_string(i) + ".dat";
            // Shifting by 20 turns MiB into bytes; each file uses its own fill letter, 'a' plus
            // its index.
            WriteFile(FInbox / name, std::string(c.SizesMiB[i] << 20, char('a' + i)));
            src += "  SERVER.AddFileToProcess('{Dir}/" + name + "', 'X');\n";
        }
        src += "  SERVER.ProcessFiles;\nend.";
        auto engine = NewEngine();
        Compile(*engine, src, FInbox);
        ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
        auto calls = FServer->CallsOf("EDIClientSvc", "ProcessFiles");
        ASSERT_EQ(calls.size(), c.FilesPerCall.size());
        size_t next = 0;
        // next runs on across all the calls, so the files must arrive in queue order without gaps
        // or repeats.
        for (size_t k = 0; k < calls.size(); ++k) {
            auto received = ReceivedFiles(calls[k]);
            ASSERT_EQ(received.size(), c.FilesPerCall[k]) << calls[k].Param("EDIFiles");
            for (auto& f : received) {
                EXPECT_EQ(f.Name, "f" + std::to_string(next) + ".dat");
                EXPECT_EQ(f.Size, c.SizesMiB[next] << 20);
                ++next;
            }
        }
        EXPECT_EQ(next, c.SizesMiB.size());
        for (size_t i = 0; i < c.SizesMiB.size(); ++i)
            EXPECT_EQ(fs::file_size(FServer->IncomingFolder("P1") / ("f" + std::to_string(i) + ".dat")),
                      c.SizesMiB[i] << 20);
        // Clears the incoming files and the inbox, so the next case starts with nothing left from
        // this one.
        for (size_t i = 0; i < c.SizesMiB.size(); ++i)
            fs::remove(FServer->IncomingFolder("P1") / ("f" + std::to_string(i) + ".dat"));
        fs::remove_all(FInbox);
        fs::create_directories(FInbox);
    }

    // one file past the bound: refused by name, the one before it is still sent
    FServer->ClearCalls();
    WriteFile(FInbox / "small.dat", "small");
    // Exactly the bound in size, and the log shows that a file of the bound's own size still does
    // not fit one message.
    WriteFile(FInbox / "huge.dat", std::string(64u << 20, 'h'));
    auto engine = NewEngine();
    Compile(*engine,
            "begin\n  SERVER.AddFileToProcess('{Dir}/small.dat', 'X');\n  try\n"
            "    SERVER.AddFileToProcess('{Dir}/huge.dat', 'X');\n  except\n"
            "    on E: Exception do LOG.Information('refused: ' + E.Message);\n  end;\n  "
            "SERVER.ProcessFiles;\nend.",
            FInbox);
    ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
    // The refusal message names the file, its size and the bound.
    EXPECT_TRUE(FLog->Contains("huge.dat\" of 67108864 bytes does not fit one server message"));
    EXPECT_TRUE(FLog->Contains("the message bound is 67108864 bytes"));
    auto calls = FServer->CallsOf("EDIClientSvc", "ProcessFiles");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(ReceivedFiles(calls[0]).size(), 1u);
    // The file queued before the refused one is still sent.
    EXPECT_EQ(ReceivedFiles(calls[0])[0].Name, "small.dat");
}

// What the queue holds is charged to the run: a run queueing more than its memory limit ends with
// the limit's error before the file past it is read, and the queue is empty once the run ended.
TEST_F(ServerPlugIn, QueuedFilesAreChargedToTheRunAndEndWithIt) {
    // Eight files of 50 MiB each.
    for (int i = 0; i < 8; ++i)
        WriteFile(FInbox / ("q" + std::to_string(i) + ".dat"), std::string(50u << 20, 'q'));
    auto engine = NewEngine();
    Compile(*engine,
            "var i: Integer;\nbegin\n  for i := 0 to 7 do\n  begin\n"
            "    SERVER.AddFileToProcess('{Dir}/q' + IntToStr(i) + '.dat', 'X');\n"
            "    LOG.Information('queued ' + IntToStr(i));\n  end;\nend.",
            FInbox);
    // The limit error ends the run, even though no single file comes near the message bound.
    EXPECT_FALSE(engine->ExecuteScript(false));
    // The whole message must match exactly, not just its start.
    EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage, "Script run exceeds its memory limit");
    EXPECT_TRUE(FLog->Contains("queued 4"));  // 250 MB
    EXPECT_FALSE(FLog->Contains("queued 5")); // 300 MB: past 256 MiB
    // The failed run leaves nothing queued and sent nothing.
    EXPECT_EQ(engine->QueuedFileCount(), 0u);
    EXPECT_TRUE(FServer->CallsOf("EDIClientSvc", "ProcessFiles").empty());
}

} // namespace
} // namespace hv
