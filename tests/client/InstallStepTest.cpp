// The install step end to end: `cmake --install` of this build into a fresh folder lays out the
// program folder a practice needs, and that folder, installed as services against the
// practice-server simulator, is offered an update and applies it.
#include "AppUpdateTestSupport.h"

#include "PracticeServer.h"
#include "client/AppUpdateHelper.h"
#include "client/EDIClientInstanceID.h"
#include "contract/ServerContract.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/io/ZipCompression.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/system/ServicesLib.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WaitFor;
using test::WriteFile;

// Fixture that runs each test against a fresh temporary program folder and a local service manager
// chosen through environment variables, and clears them afterwards; every test is skipped unless
// the process runs as root.
class InstallStep : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the client's service mode needs administrator rights";
        Prog = Root / "prog";
        ::setenv("HVEDICLIENT_HOME", Prog.c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Root / "state").c_str(), 1);
        ::setenv("HV_SERVICE_RESTART_DELAY_MS", "200", 1);
        ::setenv("HV_SERVICE_RESTART_MAX_DELAY_MS", "1000", 1);
        ::setenv("HV_UPDATER_TRIAL_SETTLE_MS", "3000", 1);
        ::unsetenv("NOTIFY_SOCKET");
        // Both are reset after the variables above are set, so nothing chosen under an earlier
        // environment carries into this test.
        SetActiveServiceManager(nullptr);
        ResetInstanceIDCache();
        RegisterServerContract();
    }
    // A skipped test set nothing up, so the early return matches the skip in SetUp.
    void TearDown() override {
        if (::geteuid() != 0)
            return;
        TarvikServicesLib::StopLocalService("HVEDIClientUpd");
        TarvikServicesLib::StopLocalService("HVEDIClient");
        // Server is still null when the test failed before creating it, so Stop is called only on
        // a server that exists.
        if (Server)
            Server->Stop();
        Server.reset();
        UnregisterServerContract();
        // These are the six variables SetUp set; NOTIFY_SOCKET, which SetUp removed, is not put
        // back.
        for (const char* v :
             {"HVEDICLIENT_HOME", "HV_SERVICE_MANAGER", "HV_SERVICE_STATE_DIR", "HV_SERVICE_RESTART_DELAY_MS",
              "HV_SERVICE_RESTART_MAX_DELAY_MS", "HV_UPDATER_TRIAL_SETTLE_MS"})
            ::unsetenv(v);
        SetActiveServiceManager(nullptr);
    }

    // Spawns the command with its output written to the named file and waits for it. Returns the
    // exit code, 128 plus the signal number if a signal ended it (SIGKILL, 9, gives 137), or -1 if
    // waitpid fails.
    int Run(const std::vector<std::string>& args, const std::string& out) {
        const pid_t pid = test::SpawnWithOutput(args, out);
        int status = -1;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    test::TTempFolder Root{"hvinstall"};
    std::string Prog;
    std::unique_ptr<TPracticeServer> Server;
};

TEST_F(InstallStep, MakesAProgramFolderThatIsOfferedAnUpdateAndAppliesIt) {
    // Installs this build into the fresh program folder; if the install fails, its output is
    // shown.
    ASSERT_EQ(Run({HV_CMAKE_COMMAND, "--install", HV_BINARY_DIR, "--prefix", Prog}, Root / "install.out"), 0)
        << ReadFile(Root / "install.out");
    // The three programs, the administrator's help page and the manifest; nothing of the tests.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Prog))
        names.insert(e.path().filename().string());
    // The whole folder listing must match exactly, so any extra file, such as a test program,
    // fails the check.
    EXPECT_EQ(names, (std::set<std::string>{"hvediclient", "hvediclientadmin", "hvediclientadmin-help.html",
                                            "hvediclientupd", "manifest.xml"}));
    for (const char* program : {"hvediclient", "hvediclientadmin", "hvediclientupd"}) {
        struct stat st {};
        ASSERT_EQ(::stat((Prog + "/" + program).c_str(), &st), 0);
        // 0111 keeps only the owner, group and other execute bits, and all three must be set.
        EXPECT_EQ(st.st_mode & 0111, 0111u) << program;
    }
    EXPECT_EQ(ManifestAppVersion(Prog + "/manifest.xml"), HV_APP_VERSION);
    const std::string manifest = ReadFile(Prog + "/manifest.xml");
    // The manifest must name each program in a FileName attribute with a quoted value.
    for (const char* file : {"\"hvediclient\"", "\"hvediclientupd\"", "\"hvediclientadmin\""})
        EXPECT_NE(manifest.find(std::string("FileName=") + file), std::string::npos) << manifest;

    // Version 2.0.0 of the client on the server.
    const std::string v2 = Root / "v2";
    fs::create_directories(v2);
    WriteFile(v2 + "/manifest.xml",
              test::Manifest("<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>"
                             "<RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>",
                             "2.0.0"));
    // In the version-2 folder, hvediclient is a link to the version-2 client built for the tests.
    fs::create_symlink(test::ProgramVersionFile(test::BuiltClient, 2), v2 + "/hvediclient");
    fs::create_directories(Root / "updates");
    // The update package holds that client and a manifest that stops and restarts the HVEDIClient
    // service around the update.
    TTarvikPkZipCompress(nullptr).AddFiles(Root / "updates/application.zip",
                                           {v2 + "/hvediclient", v2 + "/manifest.xml"});
    TPracticeServerConfig c;
    c.DataFolder = Root / "data";
    c.Server.TCPPort = -1;
    c.Server.SuperTCPPort = -1;
    // Client C1 with password inst-pw; the settings file below stores this password encrypted with
    // C1 as the key.
    c.Clients["C1"] = {"C1", "inst-pw", true, {}, false};
    c.Updates.ApplicationFile = Root / "updates/application.zip";
    // Matches the version in the packaged manifest, which the wait below expects to see installed.
    c.Updates.ApplicationVersion = "2.0.0";
    c.Updates.NoUpdateRaises = false;
    Server = std::make_unique<TPracticeServer>(c);
    Server->Start();
    // The settings turn on the binary HTTP channel at the server's URL and turn TCP off.
    WriteFile(Prog + "/SETTINGS.XML",
              "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[C1]]></ID>"
              "<Password><![CDATA[" +
                  THalvaneEncryption().EncryptString("inst-pw", "C1") +
                  "]]></Password></Main><Comms><HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL><![CDATA[" +
                  Server->HTTPURL() +
                  "]]></HTTPURL><TCPEnabled>0</TCPEnabled></Comms></DataLists></EDIClientSettings>\r\n");

    // Installed as services, as docs/operations.md says.
    ASSERT_EQ(Run({Prog + "/hvediclient", "/install", "/silent"}, Root / "svc1.out"), 0)
        << ReadFile(Root / "svc1.out");
    ASSERT_EQ(Run({Prog + "/hvediclientupd", "/install", "/silent"}, Root / "svc2.out"), 0)
        << ReadFile(Root / "svc2.out");
    // The test starts only the client service; the updater service is installed but not started
    // here.
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClient"));

    // Gathers the server's calls, the update log and the client service's log, printed only when a
    // check fails.
    const auto diagnose = [&] {
        std::string calls;
        for (const auto& call : Server->Calls())
            calls += call.Text() + "\n";
        return calls + "\nAUTOUPDATE.LOG:\n" + ReadFile(Prog + "/AUTOUPDATE.LOG") + "\nclient service:\n" +
               ReadFile(Root / "state/hvediclient.log");
    };
    // Applied: the installed manifest names 2.0.0, the client runs version 2 and registered (version
    // 1 staged the update before it registered).
    ASSERT_TRUE(WaitFor(
        [&] {
            // The update counts as applied only when the manifest names 2.0.0, no update
            // transaction is left open, and the updater service has stopped.
            if (ManifestAppVersion(Prog + "/manifest.xml") != "2.0.0" ||
                UpdateTransactionState(Prog) != TUpdateTransactionState::None ||
                TarvikServicesLib::IsLocalServiceRunning("HVEDIClientUpd"))
                return false;
            // The service's process runs the installed file, and that file is version 2.
            const int pid = std::atoi(ReadFile(Root / "state/hvediclient.pid").c_str());
            struct stat running {
            }, installed{};
            // The running process's /proc exe and the installed file must have the same inode, so
            // a client still running a replaced file fails the check. The installed file must also
            // be the size of version 2.
            if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) != 0 ||
                ::stat((Prog + "/hvediclient").c_str(), &installed) != 0 ||
                running.st_ino != installed.st_ino ||
                installed.st_size != off_t(test::ClientVersion(2).size()))
                return false;
            const auto registrations = Server->CallsOf("EDIClientRegisterSvc", "RegisterClient");
            // Only the last registration must be accepted; earlier ones may come from version 1,
            // which staged the update before it registered.
            return !registrations.empty() && registrations.back().Outcome == "result True (accepted)";
        },
        std::chrono::seconds(120)))
        << diagnose();
    // Exactly one application transfer: the update package was fetched once.
    EXPECT_EQ(Server->StartedTransfers("application"), 1) << diagnose();
    EXPECT_EQ(ReadFile(Prog + "/hvediclient"), test::ClientVersion(2));
}

} // namespace
} // namespace hv
