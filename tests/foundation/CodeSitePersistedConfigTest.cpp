/*
 * Tests the persisted logging settings. A data list of five items is built by InitDataList, and
 * ApplyConfig turns it into dispatcher destinations, the dispatcher's enabled state, and the
 * manager's TCP host and port. The file compiles only when the destination and loopback headers
 * are present. The fixture saves the dispatcher's state, routes all entries to a memory
 * destination, and restores that state afterwards. Warnings from ApplyConfig are read from the
 * memory destination, and Of<T> finds the destinations of one type.
 */
#include "foundation/logging/CodeSitePersistedConfig.h"

#if __has_include("foundation/logging/CodeSiteDestinations.h") && __has_include("LoopbackPeer.h")

#include "DataListTestSupport.h"
#include "LoopbackPeer.h"
#include "foundation/config/TarvikDataListXML.h"
#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/logging/CodeSiteManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hv {
namespace {

// A settings list kept in the test's temporary folder. Both value hooks return their input
// unchanged, so the items are stored and read as plain text.
class TLoggingList : public TTarvikDataListXML {
public:
    explicit TLoggingList(const std::string& file)
        : TTarvikDataListXML(file, "EDIClientSettings", "DataLists",
                             TarvikCodeSitePersistedConfig::Consts().ConfigName) {
        // Adds the five items the first test checks: FileLog, FileLogFileName, LiveLog, TCPHost,
        // TCPPort.
        TarvikCodeSitePersistedConfig::InitDataList(*this);
    }
    std::string EncryptItemValue(const std::string& v, TTarvikDataListItem&) override { return v; }
    std::string DecryptItemValue(const std::string& v, TTarvikDataListItem&) override { return v; }
};

// Each test starts from a memory destination only and puts the logger back afterwards (ApplyConfig
// also sets whether method traces are written: later tests of the process count on them).
class CodeSitePersistedConfigTest : public ::testing::Test {
protected:
    // Saves the destinations, the enabled flag and the method-trace flag before replacing the
    // destinations. TearDown puts all three back.
    void SetUp() override {
        FSaved = TCodeSiteDispatcher::Instance().Destinations();
        FSavedEnabled = TCodeSiteDispatcher::Instance().Enabled();
        FSavedMethodTraces = TCodeSiteDispatcher::Instance().MethodTraces();
        TCodeSiteDispatcher::Instance().SetDestinations({FMemory});
    }
    void TearDown() override {
        TCodeSiteDispatcher::Instance().SetDestinations(FSaved);
        TCodeSiteDispatcher::Instance().SetEnabled(FSavedEnabled);
        TCodeSiteDispatcher::Instance().SetMethodTraces(FSavedMethodTraces);
        // Resets the shared manager to localhost:3434, since the live-log tests change its host
        // and port.
        CodeSiteManagerInstance().ConnectUsingTcp();
    }
    // Collects each current destination whose dynamic type is T or derives from it. The result is
    // empty when there is none.
    template <class T> std::vector<std::shared_ptr<T>> Of() const {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& d : TCodeSiteDispatcher::Instance().Destinations())
            if (auto t = std::dynamic_pointer_cast<T>(d))
                found.push_back(t);
        return found;
    }

    test_support::TTempFolder FDir;
    // Members are built in declaration order, so FDir already exists when the list is given a file
    // inside it.
    TLoggingList FList{FDir / "SETTINGS.XML"};
    std::shared_ptr<TMemoryLogDestination> FMemory = std::make_shared<TMemoryLogDestination>();
    std::vector<std::shared_ptr<ILogDestination>> FSaved;
    bool FSavedEnabled = true;
    bool FSavedMethodTraces = true;
};

TEST_F(CodeSitePersistedConfigTest, FreshListHasTheDefaultsAndLeavesLoggingOff) {
    const auto& c = TarvikCodeSitePersistedConfig::Consts();
    EXPECT_EQ(c.ConfigName, "Logging");
    EXPECT_EQ(c.LogVerbosity, "LogVerbosity");
    ASSERT_EQ(FList.Items.size(), 5u);
    const std::vector<std::tuple<std::string, TTarvikDataListItemDataType, std::string>> expected = {
        {"FileLog", idtInteger, "0"},
        {"FileLogFileName", idtString, ""},
        {"LiveLog", idtInteger, "0"},
        {"TCPHost", idtString, "localhost"},
        {"TCPPort", idtInteger, "3434"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(FList.Items[i]->ItemName, std::get<0>(expected[i]));
        EXPECT_EQ(FList.Items[i]->DataType, std::get<1>(expected[i]));
        EXPECT_EQ(FList.Items[i]->DefaultValue, std::get<2>(expected[i]));
    }
    // LogVerbosity is a name in Consts but no item of the list, so LookUp returns nullptr.
    EXPECT_EQ(FList.LookUp("LogVerbosity"), nullptr);

    // With the defaults, FileLog 0 and LiveLog 0, the dispatcher is disabled and no file or TCP
    // destination is added. Destinations that ApplyConfig did not make are left in place.
    TarvikCodeSitePersistedConfig::ApplyConfig(FList);
    EXPECT_FALSE(TCodeSiteDispatcher::Instance().Enabled());
    EXPECT_TRUE(Of<TFileLogDestination>().empty());
    EXPECT_TRUE(Of<TTcpLogDestination>().empty());
    EXPECT_EQ(Of<TMemoryLogDestination>().size(), 1u); // other destinations stay
}

TEST_F(CodeSitePersistedConfigTest, FileLogWritesIntoTheConfiguredFolder) {
    const std::string folder = FDir / "logs";
    std::filesystem::create_directory(folder);
    FList.LookUp("FileLog")->SetAsBoolean(true);
    // ApplyConfig splits the setting into a folder with a trailing slash and a bare file name.
    FList.LookUp("FileLogFileName")->SetValue(folder + "/client.csl");
    TarvikCodeSitePersistedConfig::ApplyConfig(FList);

    ASSERT_EQ(Of<TFileLogDestination>().size(), 1u);
    auto file = Of<TFileLogDestination>()[0];
    EXPECT_EQ(file->Folder(), folder + "/");
    EXPECT_EQ(file->FileName(), "client.csl");
    // The size limit of 102400 KB comes from ApplyConfig, not from any item of the list.
    EXPECT_EQ(file->MaxSizeKB(), 102400u);
    EXPECT_TRUE(TCodeSiteDispatcher::Instance().Enabled());
    CodeSite().Send("written to the file");
    // The dispatcher is flushed before the file is read back, so the sent entry can be found in
    // it.
    TCodeSiteDispatcher::Instance().Flush();
    EXPECT_NE(test_support::ReadAll(file->CurrentFilePath()).find("written to the file"), std::string::npos);

    // Applying the same settings again (the settings monitor does) keeps the open file.
    TarvikCodeSitePersistedConfig::ApplyConfig(FList);
    ASSERT_EQ(Of<TFileLogDestination>().size(), 1u);
    // The same object is still there, so applying unchanged settings keeps the open file rather
    // than reopening it.
    EXPECT_EQ(Of<TFileLogDestination>()[0], file);

    FList.LookUp("FileLog")->SetAsBoolean(false);
    TarvikCodeSitePersistedConfig::ApplyConfig(FList);
    EXPECT_TRUE(Of<TFileLogDestination>().empty());
    // With both FileLog and LiveLog off, the dispatcher is disabled again.
    EXPECT_FALSE(TCodeSiteDispatcher::Instance().Enabled());
}

// A "Log File Path" that names a folder, or a relative one: the log is written all the same, and
// the log says where; a relative name is taken in the folder the program gives (the client: its
// settings folder), never in a service's working folder "/".
TEST_F(CodeSitePersistedConfigTest, AFolderOrARelativeNameStillGivesALogAndSaysWhere) {
    const std::string base = FDir / "settings";
    const std::string logs = FDir / "logs";
    std::filesystem::create_directories(base);
    std::filesystem::create_directories(logs);
    // glibc's short name of the running program. When the setting names a folder, the log is
    // written there as that name plus ".log".
    const std::string program = std::string(program_invocation_short_name) + ".log";
    struct TCase {
        std::string setting, relativeTo, folder, fileName, note;
    };
    // Each row gives the setting, the folder passed to ApplyConfig, the expected folder and file
    // name, and a note the log must contain (empty means no note is checked). For example,
    // "client.log" with base gives base + "/client.log". "sub/../client.log" resolves to the same
    // file.
    const TCase cases[] = {
        {logs + "/client.log", base, logs + "/", "client.log", ""},
        {logs, base, logs + "/", program,
         "names a folder; the log is written there as " + logs + "/" + program},
        {logs + "/new/", base, logs + "/new/", program, "names a folder"},
        {"client.log", base, base + "/", "client.log",
         "FileLogFileName client.log is relative; taken in the folder " + base + ": " + base + "/client.log"},
        {"sub/../client.log", base, base + "/", "client.log", "is relative"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.setting);
        FMemory->Clear();
        FList.LookUp("FileLog")->SetAsBoolean(true);
        FList.LookUp("FileLogFileName")->SetValue(c.setting);
        ::testing::internal::CaptureStderr();
        // The second argument is the folder that relative names are resolved against.
        TarvikCodeSitePersistedConfig::ApplyConfig(FList, c.relativeTo);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // None of these cases writes to standard error. Only the empty name below does.
        EXPECT_EQ(err, "") << "nothing is wrong enough for standard error";
        ASSERT_EQ(Of<TFileLogDestination>().size(), 1u);
        auto file = Of<TFileLogDestination>()[0];
        EXPECT_EQ(file->Folder(), c.folder);
        EXPECT_EQ(file->FileName(), c.fileName);
        if (!c.note.empty()) {
            EXPECT_TRUE(FMemory->Contains(c.note));
        }
        CodeSite().Send("written");
        TCodeSiteDispatcher::Instance().Flush();
        EXPECT_NE(test_support::ReadAll(file->CurrentFilePath()).find("written"), std::string::npos);
        // rfind at position 0 is a prefix test: the file actually written lies inside the expected
        // folder.
        EXPECT_EQ(file->CurrentFilePath().rfind(c.folder, 0), 0u) << file->CurrentFilePath();
    }
    // A setting that gives no log file is told on standard error too, where a service's journal has it.
    FList.LookUp("FileLogFileName")->SetValue("");
    ::testing::internal::CaptureStderr();
    // FileLog is still on from the loop, so only the empty name differs here.
    TarvikCodeSitePersistedConfig::ApplyConfig(FList, base);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("FileLogFileName is empty: no log file"),
              std::string::npos);
}

TEST_F(CodeSitePersistedConfigTest, LiveLogReachesTheConfiguredViewer) {
    // The loopback peer stands in for a viewer listening on a local port; its port becomes the
    // TCPPort setting.
    test::TLoopbackPeer viewer;
    FList.LookUp("LiveLog")->SetAsBoolean(true);
    FList.LookUp("TCPHost")->SetValue("127.0.0.1");
    FList.LookUp("TCPPort")->SetAsInteger(viewer.Port());
    TarvikCodeSitePersistedConfig::ApplyConfig(FList);

    ASSERT_EQ(Of<TTcpLogDestination>().size(), 1u);
    EXPECT_EQ(Of<TTcpLogDestination>()[0]->Port(), viewer.Port());
    // The manager takes the configured host and port as well as the new TCP destination.
    EXPECT_EQ(CodeSiteManagerInstance().TcpHost(), "127.0.0.1");
    EXPECT_EQ(CodeSiteManagerInstance().TcpPort(), viewer.Port());
    EXPECT_TRUE(TCodeSiteDispatcher::Instance().Enabled());
    CodeSite().Send("seen by the viewer");
    // Waits until the text reaches the peer over the socket.
    EXPECT_TRUE(viewer.WaitFor("seen by the viewer"));
}

TEST_F(CodeSitePersistedConfigTest, UnusableSettingsFallBackAndWarn) {
    FList.LookUp("LiveLog")->SetAsBoolean(true);
    FList.LookUp("TCPHost")->SetValue("127.0.0.1");
    // A non-number, zero, a value above 65535 and a negative value are all rejected. Each leaves
    // the port at 3434 and logs the same warning with the given text.
    for (const std::string port : {"abc", "0", "70000", "-1"}) {
        FMemory->Clear();
        FList.LookUp("TCPPort")->SetValue(port);
        TarvikCodeSitePersistedConfig::ApplyConfig(FList);
        EXPECT_EQ(CodeSiteManagerInstance().TcpPort(), 3434) << port;
        EXPECT_TRUE(FMemory->Contains("TCPPort " + port + " is not a TCP port")) << port;
    }
    // FileLogFileName still has its empty default in this list, so turning FileLog on gives no
    // file destination, only a message.
    FList.LookUp("FileLog")->SetAsBoolean(true);
    TarvikCodeSitePersistedConfig::ApplyConfig(FList);
    EXPECT_TRUE(Of<TFileLogDestination>().empty());
    EXPECT_TRUE(FMemory->Contains("FileLogFileName is empty"));

    // A second list on the same file, with its last item (TCPPort) removed. ApplyConfig then
    // throws EAssertionFailed, so it needs all five items.
    TLoggingList incomplete(FDir / "SETTINGS.XML");
    incomplete.Items.pop_back();
    EXPECT_THROW(TarvikCodeSitePersistedConfig::ApplyConfig(incomplete), EAssertionFailed);
}

} // namespace
} // namespace hv

#endif
