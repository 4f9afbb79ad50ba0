// The real hvediclient binary: terminal mode, service mode under the local service registry,
// install and uninstall, and the settings file across a run.
#include "client/ClientProgram.h"
#include "ClientProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

using test::ReadText;
using test::TTempDir;
using test::WaitUntil;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ClientProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        Child.reset();
        // A service left behind by a failed test is stopped and removed.
        Run({"/uninstall", "/silent"});
    }

    // Starts the binary with its standard error in a file.
    void Start(std::vector<std::string> args) {
        Child = std::make_unique<test::TClientProcess>();
        ASSERT_TRUE(Child->Start(std::move(args), ErrFile));
    }
    int WaitExit() { return Child->WaitExit(); }
    int Run(std::vector<std::string> args) {
        Start(std::move(args));
        return WaitExit();
    }
    std::string Err() const { return ReadText(ErrFile); }

    TTempDir Home;
    TTempDir State;
    test::TClientEnvironment Environment{Home.Path(), State.Path()};
    std::string Settings = Home.Path() + "/SETTINGS.XML";
    std::string ErrFile = Home.Path() + "/stderr.txt";
    std::unique_ptr<test::TClientProcess> Child;
};

TEST_F(ClientProgramTest, TerminalModeShowsBannerAndLogAndStopsCleanlyOnSignal) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    for (int sig : {SIGTERM, SIGINT}) {
        Start({"-Standalone"});
        ASSERT_TRUE(WaitUntil([&] { return Err().find("Exit DataModuleCreate") != std::string::npos; }));
        Child->Signal(sig);
        EXPECT_EQ(WaitExit(), 0);
        const std::string err = Err();
        EXPECT_NE(err.find("The Halvane EDI Client should only be run in this mode to test functionality."),
                  std::string::npos);
        EXPECT_NE(err.find("Running as service = False"), std::string::npos);
        EXPECT_NE(err.find("Using TCP = localhost:8090"), std::string::npos);
        EXPECT_NE(err.find("TServiceDataModule.DataModuleDestroy"), std::string::npos);
        EXPECT_NE(ReadText(Settings).find("<ID><![CDATA["), std::string::npos);
    }
}

TEST_F(ClientProgramTest, AdministratorEditsMadeWhileRunningSurviveShutdown) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    Start({"/standalone"});
    ASSERT_TRUE(WaitUntil([&] { return Err().find("Exit DataModuleCreate") != std::string::npos; }));
    WriteText(Settings,
              "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[ADMINID]]>"
              "</ID><Password><![CDATA[cipher]]></Password></Main><Comms><TCPPort>9444</TCPPort>"
              "</Comms></DataLists></EDIClientSettings>\r\n");
    Child->Signal(SIGTERM);
    ASSERT_EQ(WaitExit(), 0);
    const std::string text = ReadText(Settings);
    EXPECT_NE(text.find("ADMINID"), std::string::npos);
    EXPECT_NE(text.find("<Password><![CDATA[cipher]]></Password>"), std::string::npos);
    EXPECT_NE(text.find("<TCPPort>9444</TCPPort>"), std::string::npos);
    EXPECT_NE(text.find("<Logging>"), std::string::npos); // what was missing is added
}

TEST_F(ClientProgramTest, BrokenSettingsEndTheProgramWithAFailure) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    WriteText(Settings, "<EDIClientSettings><DataLists><Comms><Encryption>1</Encryption></Comms></DataLists>"
                        "</EDIClientSettings>");
    EXPECT_EQ(Run({"/standalone"}), 1);
    EXPECT_NE(Err().find("Encryption Passphrase cannot be blank if encryption is enabled!"),
              std::string::npos);
}

TEST_F(ClientProgramTest, InstallRunAsServiceAndUninstallWithTheLocalRegistry) {
    WriteText(Settings,
              "<EDIClientSettings><InstanceID>B</InstanceID><DataLists><Logging><FileLog>1</FileLog>"
              "<FileLogFileName><![CDATA[" +
                  Home.Path() + "/client.log]]></FileLogFileName></Logging></DataLists></EDIClientSettings>");
    for (const char* introducer : {"/", "-", "\\"}) {
        ASSERT_EQ(Run({std::string(introducer) + "InStAlL"}), 0) << Err();
        EXPECT_TRUE(std::filesystem::exists(State.Path() + "/hvediclient_b.service")) << introducer;
        EXPECT_NE(ReadText(State.Path() + "/hvediclient_b.service").find("Halvane EDI Client_B"),
                  std::string::npos);
        // Installing twice fails visibly.
        EXPECT_EQ(Run({"/install"}), 1);
        ASSERT_EQ(Run({std::string(introducer) + "uninstall", "/silent"}), 0) << Err();
        EXPECT_FALSE(std::filesystem::exists(State.Path() + "/hvediclient_b.service"));
    }
    EXPECT_EQ(Run({"/uninstall"}), 1); // nothing to remove

    ASSERT_EQ(Run({"/install", "/silent"}), 0);
    auto manager = ActiveServiceManager();
    SetActiveServiceManager(nullptr);
    manager = ActiveServiceManager();
    TServiceStatus status;
    ASSERT_TRUE(manager->StartService("HVEDIClient_B", status));
    const auto logText = [&] { return test::ClientLogText(Home.Path()); };
    ASSERT_TRUE(WaitUntil([&] { return logText().find("Exit DataModuleCreate") != std::string::npos; }));
    EXPECT_NE(logText().find("Running as service = True"), std::string::npos);
    EXPECT_EQ(manager->StopService("HVEDIClient_B", status), TStopRequestResult::Accepted);
    ASSERT_TRUE(WaitUntil([&] { return logText().find("DataModuleDestroy") != std::string::npos; }));
    EXPECT_NE(logText().find("Stop requested by signal = SIGTERM"), std::string::npos);
    ASSERT_TRUE(WaitUntil(
        [&] { return manager->QueryStatus("HVEDIClient_B", status) && status.CurrentState == ssStopped; }));
    EXPECT_NE(ReadText(Settings).find("<Comms>"), std::string::npos);
    SetActiveServiceManager(nullptr);
}

TEST_F(ClientProgramTest, OneClientPerSettingsFolderWhichRemovesTheTemporaryFilesOfAKilledOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    // the killed client's settings, written at its first start
    WriteText(Home.Path() + "/SETTINGS.XML", "<?xml version=\"1.0\"?><EDIClientSettings/>");
    std::filesystem::create_directories(Home.Path() + "/temp/partial");
    WriteText(Home.Path() + "/temp/tmpAB12cd.tmp", "fetched result of a killed client");
    // a copy into the outbox that the killed client did not finish, and a note naming a file that
    // is not hidden (never removed)
    const std::string outbox = State.Path() + "/outbox";
    std::filesystem::create_directories(outbox);
    WriteText(outbox + "/.order.hl7.Xy12Ab", "half an order");
    WriteText(outbox + "/order2.hl7", "a finished order");
    WriteText(Home.Path() + "/temp/partial/partialAAAAAA", outbox + "/.order.hl7.Xy12Ab");
    WriteText(Home.Path() + "/temp/partial/partialBBBBBB", outbox + "/order2.hl7");
    Start({"/standalone"});
    // The clean-up is told once logging is set up, just after the module is made.
    ASSERT_TRUE(WaitUntil([&] { return Err().find("hidden partial files") != std::string::npos; })) << Err();
    EXPECT_NE(Err().find("Exit DataModuleCreate"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Home.Path() + "/temp/tmpAB12cd.tmp"));
    EXPECT_FALSE(std::filesystem::exists(outbox + "/.order.hl7.Xy12Ab"));
    EXPECT_TRUE(std::filesystem::exists(outbox + "/order2.hl7"));
    EXPECT_NE(Err().find("Removed 1 temporary files left by an earlier run"), std::string::npos) << Err();
    EXPECT_NE(Err().find("removed 1 hidden partial files of copies it did not finish"), std::string::npos);
    // the same folder under another spelling of its path, and after its lock file was deleted (an
    // operator tidying the folder)
    const std::string link = State.Path() + "/home-link";
    std::filesystem::create_directory_symlink(Home.Path(), link);
    struct TSecond {
        std::string Home;
        bool DeleteLockFile;
    };
    for (const TSecond& c :
         {TSecond{Home.Path(), false}, TSecond{link + "/", false}, TSecond{Home.Path(), true}}) {
        const std::string& home = c.Home;
        if (c.DeleteLockFile) {
            ASSERT_TRUE(std::filesystem::remove(Home.Path() + "/HVEDIClient.lock"));
        }
        ::setenv("HVEDICLIENT_HOME", home.c_str(), 1);
        test::TClientProcess second;
        const std::string secondErr = State.Path() + "/second.txt";
        ASSERT_TRUE(second.Start({"/standalone"}, secondErr));
        EXPECT_EQ(second.WaitExit(), 1) << home;
        EXPECT_NE(
            ReadText(secondErr).find("Another Halvane EDI Client is already running on the settings folder"),
            std::string::npos)
            << ReadText(secondErr);
    }
    ::setenv("HVEDICLIENT_HOME", Home.Path().c_str(), 1);
    Child->Signal(SIGTERM);
    EXPECT_EQ(WaitExit(), 0);
    // once the first has ended, the folder is free again
    Start({"/standalone"});
    ASSERT_TRUE(WaitUntil([&] { return Err().find("Exit DataModuleCreate") != std::string::npos; }));
    Child->Signal(SIGTERM);
    EXPECT_EQ(WaitExit(), 0);
}

// What a first start that did not finish leaves (its lock, temp/, the updater's log, a power cut
// before the settings were on disk) lets the next start be a first start; what a client that gave
// out an identity leaves makes a start without settings refuse.
TEST_F(ClientProgramTest, OnlyTracesOfAGivenIdentityRefuseAStartWithoutSettings) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    struct TCase {
        const char* Name;
        std::function<void(const std::string& home)> Leave;
        bool Refused;
    };
    const auto write = [](const char* name) {
        return [name](const std::string& home) { WriteText(home + "/" + name, "x"); };
    };
    const std::vector<TCase> cases = {
        {"lock and temp/",
         [](const std::string& home) {
             WriteText(home + "/HVEDIClient.lock", "");
             std::filesystem::create_directories(home + "/temp/partial");
         },
         false},
        {"updater's log", write("AUTOUPDATE.LOG"), false},
        {"power cut before the settings were on disk",
         [this](const std::string&) {
             ::setenv("HV_SETTINGS_TEST_KILL_AT", "replace-temp-created", 1);
             Start({"/standalone"});
             WaitExit();
             ::unsetenv("HV_SETTINGS_TEST_KILL_AT");
         },
         false},
        {"identity marker", write("HVEDIClient.identity"), true},
        {"client log", write("hvediclient.log"), true},
        {"cloud-unread/",
         [](const std::string& home) { std::filesystem::create_directories(home + "/cloud-unread"); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(Home.Path());
        std::filesystem::create_directories(Home.Path());
        c.Leave(Home.Path());
        ASSERT_FALSE(std::filesystem::exists(Settings));
        Start({"/standalone"});
        if (c.Refused) {
            EXPECT_EQ(WaitExit(), 1);
            EXPECT_NE(
                Err().find("its settings file " + Settings + " is missing or empty, but a client has run"),
                std::string::npos)
                << Err();
            EXPECT_FALSE(std::filesystem::exists(Settings));
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return Err().find("Exit DataModuleCreate") != std::string::npos; }))
            << Err();
        Child->Signal(SIGTERM);
        EXPECT_EQ(WaitExit(), 0);
        EXPECT_TRUE(std::filesystem::exists(Home.Path() + "/HVEDIClient.identity"));
        // the first start that went through has given out an identity: losing the file now refuses
        std::filesystem::remove(Settings);
        Start({"/standalone"});
        EXPECT_EQ(WaitExit(), 1) << Err();
    }
}

// A settings file with the client's root but no client ID, where a client has given out its
// identity, is damaged: a random ID in its place would be written for good.
TEST_F(ClientProgramTest, SettingsWithoutAClientIDWhereAClientLivedRefuseTheStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    for (const char* content :
         {"<?xml version=\"1.0\"?><EDIClientSettings/>",
          "<?xml version=\"1.0\"?><EDIClientSettings><DataLists><Comms/></DataLists></EDIClientSettings>",
          "<?xml version=\"1.0\"?><EDIClientSettings><DataLists><Main><Version>1</Version></Main></DataLists>"
          "</EDIClientSettings>",
          "<?xml version=\"1.0\"?><EDIClientSettings><DataLists><Main><ID><![CDATA[ "
          "]]></ID></Main></DataLists>"
          "</EDIClientSettings>"}) {
        SCOPED_TRACE(content);
        WriteText(Home.Path() + "/HVEDIClient.identity", "");
        WriteText(Settings, content);
        Start({"/standalone"});
        EXPECT_EQ(WaitExit(), 1);
        EXPECT_NE(Err().find("The client does not start: its settings file " + Settings + " holds no"),
                  std::string::npos)
            << Err();
        EXPECT_EQ(ReadText(Settings), content);
    }
}

// Root without the rights that pass over file modes (as on a file system mounted read-only, or
// for a client run by an ordinary account): folder and file modes then mean what they say.
const std::vector<std::string> WithoutFileRights = {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                                    "--bounding-set=-dac_override,-dac_read_search", "--"};

// Sets an environment variable (unsets it for nullopt) and puts the old value back at the end.
class TScopedEnv {
public:
    explicit TScopedEnv(const char* name) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
    }
    ~TScopedEnv() { Set(FOld); }
    void Set(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(FName, value->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

TEST_F(ClientProgramTest, OneClientPerSettingsFolderWhateverRuntimeFolderEachClientHas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    TScopedEnv runtime("XDG_RUNTIME_DIR");
    for (const char* name : {"/run1", "/run2"})
        std::filesystem::create_directories(State.Path() + name);
    WriteText(State.Path() + "/a-file", "not a folder");
    runtime.Set(State.Path() + "/run1");
    Start({"/standalone"});
    ASSERT_TRUE(WaitUntil([&] { return Err().find("Exit DataModuleCreate") != std::string::npos; }));
    // another runtime folder, none, one that does not exist, one that is a file (a root login
    // session has none of its own)
    const std::vector<std::optional<std::string>> runtimes = {
        State.Path() + "/run2", std::nullopt, State.Path() + "/missing/run", State.Path() + "/a-file"};
    for (const auto& other : runtimes) {
        runtime.Set(other);
        test::TClientProcess second;
        const std::string secondErr = State.Path() + "/second.txt";
        ASSERT_TRUE(second.Start({"/standalone"}, secondErr));
        EXPECT_EQ(second.WaitExit(), 1) << other.value_or("(unset)");
        EXPECT_NE(ReadText(secondErr).find(
                      "Another Halvane EDI Client is already running on the settings folder " + Home.Path()),
                  std::string::npos)
            << ReadText(secondErr);
    }
    Child->Signal(SIGTERM);
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(ClientProgramTest, RefusesToStartWhereItCannotLockOrReadItsSettingsFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    namespace fs = std::filesystem;
    const std::string err = State.Path() + "/err.txt";
    const auto runWithoutFileRights = [&] {
        test::TClientProcess client;
        client.Prefix = WithoutFileRights;
        EXPECT_TRUE(client.Start({"/standalone"}, err));
        return client.WaitExit();
    };
    WriteText(Settings, "<EDIClientSettings><DataLists><Main><ID><![CDATA[KEPT]]></ID></Main></DataLists>"
                        "</EDIClientSettings>");
    ::chmod(Settings.c_str(), 0600);

    // A read-only folder without a lock file: the lock cannot be made.
    ::chmod(Home.Path().c_str(), 0555);
    EXPECT_EQ(runWithoutFileRights(), 1);
    ::chmod(Home.Path().c_str(), 0755);
    EXPECT_NE(
        ReadText(err).find("The client does not start: it cannot make sure that it is the only client on "
                           "the settings folder " +
                           Home.Path()),
        std::string::npos)
        << ReadText(err);
    EXPECT_NE(ReadText(err).find("HVEDIClient.lock: Permission denied"), std::string::npos) << ReadText(err);

    // Settings that cannot be read: said, and nothing runs on defaults (the file stays as it was).
    ::chmod(Settings.c_str(), 0);
    EXPECT_EQ(runWithoutFileRights(), 1);
    ::chmod(Settings.c_str(), 0600);
    EXPECT_NE(ReadText(err).find("The client does not start: its settings cannot be read: Cannot open file " +
                                 Settings + ": Permission denied"),
              std::string::npos)
        << ReadText(err);
    EXPECT_NE(ReadText(Settings).find("KEPT"), std::string::npos);
    EXPECT_EQ(ReadText(Settings).find("<Comms>"), std::string::npos);
    EXPECT_FALSE(fs::exists(Home.Path() + "/temp"));
}

// The single-instance name is open to every user: held by a process of another user, it does not
// keep the client from starting (the lock file guards); held by a client of our own user, it does.
TEST(SettingsFolderLockTest, OnlyAProcessOfOurOwnUserHoldingTheFoldersNameCountsAsAnotherClient) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another user needs root to make";
    TTempDir home;
    struct stat st {};
    ASSERT_EQ(::stat(home.Path().c_str(), &st), 0);
    char name[80];
    const int len =
        std::snprintf(name, sizeof name, "hvediclient-settings-folder-%llx-%llx",
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        ::close(ready[0]);
        ::close(release[1]); // the parent's end: closed there, it lets this process go
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name, size_t(len));
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool held = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                          ::bind(s, reinterpret_cast<const sockaddr*>(&address),
                                 socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(len))) == 0 &&
                          ::listen(s, 4) == 0;
        const char answer = held ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << "the other user's process took the name";

    TSettingsFolderLock first = LockSettingsFolder(home.Path());
    EXPECT_GE(first.Fd, 0) << first.Reason;
    EXPECT_FALSE(first.Busy);
    EXPECT_NE(first.Warning.find("another user (65534)"), std::string::npos) << first.Warning;
    ::close(first.Fd);

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(squatter, &status, 0);

    // A client of ours holds the name; its lock file is gone (tidied away): the next one is refused.
    TSettingsFolderLock ours = LockSettingsFolder(home.Path());
    ASSERT_GE(ours.Fd, 0) << ours.Reason;
    EXPECT_GE(ours.Guard, 0);
    ASSERT_TRUE(std::filesystem::remove(home.Path() + "/HVEDIClient.lock"));
    const TSettingsFolderLock second = LockSettingsFolder(home.Path());
    EXPECT_TRUE(second.Busy);
    EXPECT_LT(second.Fd, 0);
    ::close(ours.Fd);
    ::close(ours.Guard);
}

TEST(ClientProgramTextTest, AdministratorRightsMessage) {
    EXPECT_EQ(AdministratorRightsMessage("/opt/hv/hvediclient"),
              "Application must be \"Run as Administrator\":\r\n/opt/hv/hvediclient");
}

} // namespace
} // namespace hv
