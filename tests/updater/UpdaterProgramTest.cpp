// The updater program killed at each step of an update (SIGKILL, as a power loss would end it) and
// started again: it finishes a committed update and undoes any other before anything else runs, and
// its service is started again after a kill, by the local back end's supervisor as by systemd.
#include "../foundation/ZipTestSupport.h"
#include "UpdaterTestSupport.h"

#include "client/ClientProgram.h"
#include "foundation/io/UpdateTransaction.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/system/ServiceManagerLocal.h"
#include "foundation/system/ServiceManagerSystemd.h"
#include "foundation/system/ServicesLib.h"
#include "updater/UpdaterProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

const std::string BuiltUpdater = std::string(HV_BINARY_DIR) + "/apps/hvediclientupd";

template <class F> bool WaitFor(F condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class UpdaterProgramTest : public ::testing::Test {
protected:
    // The client's service: reports, as the client does, that it reached its main loop and
    // registered when an update is being tried, and an answered keep-alive every 0.1 s while it
    // is, and runs on.
    std::string FakeClient() const {
        const std::string backup = "'" + Prog + "/$APPUPDATEBACKUP$'";
        return "#!/bin/sh\nb=" + backup +
               "\nif grep -qx TRIAL \"$b/journal\" 2>/dev/null; then echo $$ > \"$b/client-started\"; "
               "echo $$ > \"$b/client-registered\"; n=1; while grep -qx TRIAL \"$b/journal\" 2>/dev/null; "
               "do echo \"$$ $n\" > \"$b/client-keepalive\"; n=$((n+1)); sleep 0.1; done; fi\nexec sleep "
               "600\n";
    }

    void SetUp() override {
        Prog = Dir / "prog";
        Stage = Prog + "/$APPUPDATE$";
        fs::create_directories(Prog);
        ::setenv("HVEDICLIENT_HOME", Prog.c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Dir / "state").c_str(), 1);
        ::setenv("HV_SERVICE_RESTART_DELAY_MS", "100", 1);
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("HV_UPDATER_TEST_KILL_AT");
        // The new client is kept once it has run a moment.
        ::setenv("HV_UPDATER_TRIAL_SETTLE_MS", "300", 1);
        ::setenv("HV_UPDATER_TRIAL_BOUND_MS", "20000", 1);
        SetActiveServiceManager(nullptr);
        // Installed version 1, its service running.
        Install("svc.sh", FakeClient(), 0755);
        Install("hvediclient", test::ProgramBytes("client v1"), 0755);
        Install("big.dat", std::string(3 << 20, '1'), 0644);
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        TServiceConfig c;
        c.Name = "HVEDIClient";
        c.DisplayName = "client";
        c.StartType = TServiceStartType::Manual;
        c.CommandLine = {Prog + "/svc.sh"};
        c.NotifiesReady = false;
        c.StopTimeout = std::chrono::seconds(5);
        ActiveServiceManager()->Install(c);
        ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClient"));
        // Version 2, unpacked by the client into the staging folder.
        test::WritePackage(test::TPackageKind::WindowsTool, Dir / "package.zip",
                           {{"hvediclient", test::ProgramBytes("client v2")},
                            {"big.dat", std::string(3 << 20, '2')},
                            {"new.txt", "new in version 2"},
                            {"manifest.xml", NewManifest()}},
                           Dir.Path());
        TTarvikPkZipDecompress(nullptr).ExtractAll(Dir / "package.zip", Stage);
        Before = test::InstalledTree(Prog);
    }
    void TearDown() override {
        TarvikServicesLib::StopLocalService("HVEDIClientUpd");
        TarvikServicesLib::StopLocalService("HVEDIClient");
        for (const char* v : {"HVEDICLIENT_HOME", "HV_SERVICE_MANAGER", "HV_SERVICE_STATE_DIR",
                              "HV_SERVICE_RESTART_DELAY_MS", "HV_UPDATER_TEST_KILL_AT"})
            ::unsetenv(v);
        SetActiveServiceManager(nullptr);
    }
    static std::string NewManifest() {
        return test::Manifest("<StopServices><ServiceName>HVEDIClient</ServiceName></StopServices>"
                              "<RestartServices><ServiceName>HVEDIClient</ServiceName></RestartServices>");
    }
    void Install(const std::string& rel, const std::string& bytes, unsigned mode) {
        WriteFile(Prog + "/" + rel, bytes);
        ::chmod((Prog + "/" + rel).c_str(), mode);
    }
    std::map<std::string, std::string> After() const {
        auto tree = Before;
        tree["hvediclient"] = test::Fingerprint(test::ProgramBytes("client v2"));
        tree["big.dat"] = test::Fingerprint(std::string(3 << 20, '2'));
        tree["new.txt"] = "new in version 2";
        tree["manifest.xml"] = test::Fingerprint(NewManifest());
        return tree;
    }
    // Runs the updater in the foreground to its end; the wait status, or -1 when it hangs.
    int RunUpdater() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (Dir / "updater.out").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const pid_t pid = test::SpawnChild({BuiltUpdater, "/standalone"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        const bool ended =
            WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(120));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        return status;
    }
    bool LogHas(const std::string& line) const {
        const auto lines = test::UpdateLogLines(Prog);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string Diagnose() const {
        return "updater:\n" + ReadFile(Dir / "updater.out") + "\nAUTOUPDATE.LOG:\n" +
               ReadFile(Prog + "/AUTOUPDATE.LOG");
    }

    test::TTempFolder Dir{"hvupdp"};
    std::string Prog, Stage;
    std::map<std::string, std::string> Before;
};

// One row per kill point: the state the folder is left in, and what the next start makes of it.
TEST_F(UpdaterProgramTest, KilledAtEachStepTheNextStartFinishesOrUndoesTheUpdate) {
    struct TCase {
        const char* Point; // "" : not killed
        TUpdateTransactionState AfterKill;
        bool NewVersion;
        const char* RecoveryLine;
    };
    const std::vector<TCase> cases = {
        {"", TUpdateTransactionState::None, true, nullptr},
        {"before-backup", TUpdateTransactionState::Applying, false, "Rolling back unfinished update"},
        {"mid-copy", TUpdateTransactionState::Applying, false, "Rolling back unfinished update"},
        {"before-commit", TUpdateTransactionState::Applying, false, "Rolling back unfinished update"},
        // the new version runs and is being tried: undone, what runs stopped first
        {"mid-trial", TUpdateTransactionState::Trying, false, "Rolling back unfinished update"},
        {"before-restart", TUpdateTransactionState::Committed, true, "Finishing committed update"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string("kill point: ") + (*tc.Point ? tc.Point : "none"));
        if (!fs::exists(Stage))
            TTarvikPkZipDecompress(nullptr).ExtractAll(Dir / "package.zip", Stage);
        for (const auto& [rel, bytes] : Before)
            if (bytes != "<dir>")
                fs::remove(Prog + "/" + rel);
        Install("svc.sh", FakeClient(), 0755);
        Install("hvediclient", test::ProgramBytes("client v1"), 0755);
        Install("big.dat", std::string(3 << 20, '1'), 0644);
        WriteFile(Prog + "/manifest.xml", test::Manifest("", "1"));
        fs::remove(Prog + "/new.txt");
        fs::remove(Prog + "/AUTOUPDATE.LOG");
        ASSERT_EQ(test::InstalledTree(Prog), Before);
        if (!TarvikServicesLib::IsLocalServiceRunning("HVEDIClient")) {
            ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClient"));
        }

        if (*tc.Point) {
            ::setenv("HV_UPDATER_TEST_KILL_AT", tc.Point, 1);
            const int status = RunUpdater();
            ::unsetenv("HV_UPDATER_TEST_KILL_AT");
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << Diagnose();
            EXPECT_EQ(UpdateTransactionState(Prog), tc.AfterKill);
            // From the trial on the new version runs.
            EXPECT_EQ(TarvikServicesLib::IsLocalServiceRunning("HVEDIClient"),
                      tc.AfterKill == TUpdateTransactionState::Trying ||
                          tc.AfterKill == TUpdateTransactionState::Committed);
        }
        const int status = RunUpdater();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Diagnose();
        EXPECT_EQ(test::InstalledTree(Prog), tc.NewVersion ? After() : Before) << Diagnose();
        EXPECT_EQ(UpdateTransactionState(Prog), TUpdateTransactionState::None);
        EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("HVEDIClient")) << Diagnose();
        // An update applied, or undone after a kill, leaves no staging folder to be applied again.
        EXPECT_EQ(fs::exists(Stage), !tc.NewVersion && !*tc.Point);
        if (tc.RecoveryLine) {
            EXPECT_TRUE(LogHas(std::string(tc.RecoveryLine) + ": " + Prog + "/$APPUPDATEBACKUP$/"))
                << Diagnose();
        }
        if (tc.NewVersion && *tc.Point) {
            EXPECT_TRUE(LogHas("Update finished")) << Diagnose();
        }
        if (!tc.NewVersion) {
            EXPECT_TRUE(LogHas("Rollback finished")) << Diagnose();
        }
    }
}

TEST_F(UpdaterProgramTest, KilledUpdaterServiceIsStartedAgainAndUndoesTheUpdate) {
    fs::copy_file(BuiltUpdater, Prog + "/hvediclientupd");
    Before = test::InstalledTree(Prog);
    int ret = -1;
    ASSERT_TRUE(TarvikProcessesLib::CreateProcessAndWait(Prog + "/hvediclientupd /install /silent", 0, ret,
                                                         std::chrono::seconds(60)));
    ASSERT_EQ(ret, 0);
    ::setenv("HV_UPDATER_TEST_KILL_AT", ("before-backup:" + Dir / "killed").c_str(), 1);
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("HVEDIClientUpd"));
    ::unsetenv("HV_UPDATER_TEST_KILL_AT");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Dir / "killed"); }, std::chrono::seconds(60))) << Diagnose();
    // The supervisor starts the updater again, which undoes the update and stops its own service.
    ASSERT_TRUE(WaitFor([&] { return LogHas("Rollback finished"); }, std::chrono::seconds(60))) << Diagnose();
    ASSERT_TRUE(WaitFor([&] { return !TarvikServicesLib::IsLocalServiceRunning("HVEDIClientUpd"); },
                        std::chrono::seconds(60)))
        << Diagnose();
    EXPECT_EQ(test::InstalledTree(Prog), Before);
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("HVEDIClient"));
    EXPECT_EQ(UpdateTransactionState(Prog), TUpdateTransactionState::None);
    const auto lines = test::UpdateLogLines(Prog);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BeginUpdate"), 2);
}

// The local back end's supervisor is shown at work above; systemd gets the same in the unit.
TEST(UpdaterService, IsRestartedOnFailureInBothBackEnds) {
    const TServiceConfig config = UpdaterServiceConfig();
    EXPECT_TRUE(config.RestartOnFailure);
    // and it starts at boot, so that an update a power cut interrupted is finished or undone
    EXPECT_EQ(config.StartType, TServiceStartType::Automatic);
    const std::string unit = TSystemdServiceManager::UnitFileText(config);
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
}

// The order at boot and the client's restarts, as both back ends get them: the updater finishes or
// undoes an interrupted update before the client starts; a client that ends without being asked to
// is started again like one that failed. The generated units pass systemd's own check where the
// tool is installed.
TEST(UpdaterService, BootOrderAndTheClientsRestartsInBothBackEnds) {
    const TServiceConfig updater = UpdaterServiceConfig();
    const TServiceConfig client = EDIClientServiceConfig();
    EXPECT_EQ(updater.StartBefore, std::vector<std::string>{client.Name});
    EXPECT_EQ(client.StartAfter, std::vector<std::string>{updater.Name});
    EXPECT_TRUE(client.RestartOnFailure && client.RestartOnCleanExit);
    EXPECT_FALSE(updater.RestartOnCleanExit); // it ends by itself when its work is done
    const std::string updaterUnit = TSystemdServiceManager::UnitFileText(updater);
    const std::string clientUnit = TSystemdServiceManager::UnitFileText(client);
    EXPECT_NE(updaterUnit.find("\nBefore=" + client.Name + ".service\n"), std::string::npos) << updaterUnit;
    EXPECT_NE(clientUnit.find("\nAfter=" + updater.Name + ".service\n"), std::string::npos) << clientUnit;
    EXPECT_NE(clientUnit.find("\nRestart=always\n"), std::string::npos) << clientUnit;
    // The local registry keeps the same.
    test::TTempFolder dir{"hvupdunits"};
    TLocalServiceOptions options;
    options.StateDir = dir / "state";
    TLocalServiceManager local(options);
    local.Install(client);
    TServiceConfig read;
    ASSERT_TRUE(local.ReadRegistration(client.Name, read));
    EXPECT_EQ(read.StartAfter, client.StartAfter);
    EXPECT_TRUE(read.RestartOnCleanExit);
    // Installed in either order, and beside a service that names neither, the updater comes first.
    TServiceConfig other = client;
    other.Name = "AAOther";
    other.StartAfter.clear();
    local.Install(other);
    local.Install(updater);
    EXPECT_EQ(local.BootOrder(), (std::vector<std::string>{"AAOther", updater.Name, client.Name}));
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed: the units' text is checked above";
    // The units as installed, their programs where the units name them.
    const std::string units = dir / "units";
    fs::create_directories(units);
    WriteFile(units + "/" + updater.Name + ".service", updaterUnit);
    WriteFile(units + "/" + client.Name + ".service", clientUnit);
    int status = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "verify.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const pid_t pid =
        test::SpawnChild({"/usr/bin/systemd-analyze", "verify", "--man=no",
                          units + "/" + updater.Name + ".service", units + "/" + client.Name + ".service"},
                         &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60)));
    const std::string out = ReadFile(dir / "verify.out");
    // systemd before 254 does not know the growing restart pauses and says so; nothing else may be
    // reported.
    std::string rest;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("RestartSteps") == std::string::npos &&
            line.find("RestartMaxDelaySec") == std::string::npos && !line.empty())
            rest += line + "\n";
    EXPECT_EQ(rest, "") << out;
}

} // namespace
} // namespace hv
