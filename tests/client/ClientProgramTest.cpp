// The real hvediclient binary: terminal mode, service mode under the local service registry,
// install and uninstall, and the settings file across a run.
#include "client/ClientProgram.h"
#include "../foundation/ServiceTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hv {
namespace {

using test::ReadText;
using test::TTempDir;
using test::WaitUntil;

const std::string Binary = std::string(HV_BINARY_DIR) + "/apps/hvediclient";

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ClientProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HVEDICLIENT_HOME", Home.Path().c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", State.Path().c_str(), 1);
        ::unsetenv("NOTIFY_SOCKET");
    }
    void TearDown() override {
        if (Child > 0) {
            ::kill(Child, SIGKILL);
            ::waitpid(Child, nullptr, 0);
        }
        // A service left behind by a failed test is stopped and removed.
        Run({"/uninstall", "/silent"});
        ::unsetenv("HVEDICLIENT_HOME");
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
    }

    // Starts the binary with its standard error in a file.
    void Start(std::vector<std::string> args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), Binary);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&Child, Binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Exit code, or -1 when it did not end within the bound.
    int WaitExit(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        int status = 0;
        const bool ended = WaitUntil(
            [&] {
                const pid_t r = ::waitpid(Child, &status, WNOHANG);
                return r == Child;
            },
            bound);
        if (!ended)
            return -1;
        Child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Run(std::vector<std::string> args) {
        Start(std::move(args));
        return WaitExit();
    }
    std::string Err() const { return ReadText(ErrFile); }

    TTempDir Home;
    TTempDir State;
    std::string Settings = Home.Path() + "/SETTINGS.XML";
    std::string ErrFile = Home.Path() + "/stderr.txt";
    pid_t Child = -1;
};

TEST_F(ClientProgramTest, TerminalModeShowsBannerAndLogAndStopsCleanlyOnSignal) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "terminal mode needs administrator rights";
    for (int sig : {SIGTERM, SIGINT}) {
        Start({"-Standalone"});
        ASSERT_TRUE(WaitUntil([&] { return Err().find("Exit DataModuleCreate") != std::string::npos; }));
        ::kill(Child, sig);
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
    ::kill(Child, SIGTERM);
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
    const std::string log = Home.Path() + "/client.log";
    ASSERT_TRUE(WaitUntil([&] { return ReadText(log).find("Exit DataModuleCreate") != std::string::npos; }));
    EXPECT_NE(ReadText(log).find("Running as service = True"), std::string::npos);
    EXPECT_EQ(manager->StopService("HVEDIClient_B", status), TStopRequestResult::Accepted);
    ASSERT_TRUE(WaitUntil([&] { return ReadText(log).find("DataModuleDestroy") != std::string::npos; }));
    EXPECT_NE(ReadText(log).find("Stop requested by signal = SIGTERM"), std::string::npos);
    ASSERT_TRUE(WaitUntil(
        [&] { return manager->QueryStatus("HVEDIClient_B", status) && status.CurrentState == ssStopped; }));
    EXPECT_NE(ReadText(Settings).find("<Comms>"), std::string::npos);
    SetActiveServiceManager(nullptr);
}

TEST(ClientProgramTextTest, AdministratorRightsMessage) {
    EXPECT_EQ(AdministratorRightsMessage("/opt/hv/hvediclient"),
              "Application must be \"Run as Administrator\":\r\n/opt/hv/hvediclient");
}

} // namespace
} // namespace hv
