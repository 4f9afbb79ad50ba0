// The systemd back end, checked on the unit files it writes and the exact systemctl commands it
// runs (through a recording runner that plays a small systemd), and the real command runner.
#include "foundation/system/ServiceManagerSystemd.h"
#include "ServiceTestSupport.h"
#include "foundation/system/ServicesLib.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using TArgv = std::vector<std::string>;

// Answers systemctl as systemd would for a few units, and records every command.
class TFakeSystemctl : public IServiceCommandRunner {
public:
    // One unit as the fake keeps it; the defaults make `Units[name] = {}` register a loaded unit
    // that is not running.
    struct TUnit {
        std::string ActiveState = "inactive";
        std::string Description;
        bool Loaded = true;
    };
    // Keyed by the full unit name with ".service", compared with exact letter case; tests that
    // pass lowercase names rely on the manager itself matching names without regard to case.
    std::map<std::string, TUnit> Units; // by unit name
    // Every argv in call order, failed ones included, so tests can compare whole command sequences
    // or filter them with Of.
    std::vector<TArgv> Commands;
    // A verb listed here fails before any other handling, so a failed start or stop leaves the
    // unit's ActiveState unchanged.
    std::map<std::string, int> FailVerb; // verb -> exit code

    // The verb is argv[1], after the program name; verbs with no branch below, such as
    // daemon-reload, enable and disable, succeed with empty output.
    TCommandResult Run(const TArgv& argv) override {
        Commands.push_back(argv);
        TCommandResult r;
        r.Started = true;
        r.ExitCode = 0;
        const std::string verb = argv.size() > 1 ? argv[1] : "";
        if (FailVerb.count(verb)) {
            r.ExitCode = FailVerb[verb];
            // With FailVerb["daemon-reload"] = 1 and argv {"systemctl", "daemon-reload"} this
            // gives "Job for daemon-reload failed.\nSee details.\n"; the install test expects only
            // the first line of it in the error message.
            r.ErrorOutput = "Job for " + argv.back() + " failed.\nSee details.\n";
            return r;
        }
        if (verb == "list-units") {
            // The fixed lines hold what the listing parser has to cope with: leading spaces, a
            // not-found unit, a status mark in front of a failed unit's name, and a unit that is
            // not a service.
            r.Output = "  cron.service   loaded active running Regular background program processing daemon\n"
                       "ghost.service not-found inactive dead ghost.service\n"
                       "\xE2\x97\x8F broken.service loaded failed failed Broken thing\n"
                       "dev-sda.device loaded active plugged Some disk\n";
            // Scripted units go after the fixed lines with "x" as sub-state; units whose Loaded is
            // false are left out here and appear only in list-unit-files.
            for (const auto& [unit, u] : Units)
                if (u.Loaded)
                    r.Output += unit + " loaded " + u.ActiveState + " x " + u.Description + "\n";
        } else if (verb == "list-unit-files") {
            // getty@.service is a template, which the listing must drop; every scripted unit,
            // loaded or not, is listed as an installed unit file.
            r.Output = "cron.service enabled enabled\ngetty@.service enabled enabled\n";
            for (const auto& [unit, u] : Units)
                r.Output += unit + " disabled enabled\n";
        } else if (verb == "show") {
            // The unit name is the last argument; a name with no entry answers
            // LoadState=not-found, as systemd does for units it does not know.
            auto it = Units.find(argv.back());
            if (it == Units.end())
                r.Output = "LoadState=not-found\nActiveState=inactive\nSubState=dead\n";
            else
                r.Output = "LoadState=loaded\nActiveState=" + it->second.ActiveState + "\nSubState=x\n";
        } else if (verb == "start") {
            // operator[] adds a loaded entry when the name is not there yet.
            Units[argv.back()].ActiveState = "active";
        } else if (verb == "stop") {
            Units[argv.back()].ActiveState = "inactive";
        }
        return r;
    }
    // The commands of one verb, in order.
    std::vector<TArgv> Of(const std::string& verb) const {
        std::vector<TArgv> out;
        for (const auto& c : Commands)
            if (c.size() > 1 && c[1] == verb)
                out.push_back(c);
        return out;
    }
};

// Each test gets a fresh unit folder, the fake runner, and the manager set as the active one, so
// TarvikServicesLib calls reach it; the wait options are process-wide, so they are saved here and
// restored in TearDown.
class SystemdServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        FRunner = std::make_shared<TFakeSystemctl>();
        FManager = std::make_shared<TSystemdServiceManager>(TSystemdServiceOptions{FDir.Path(), "systemctl"},
                                                            FRunner);
        SetActiveServiceManager(FManager);
        FSavedWait = TarvikServicesLib::WaitOptions();
        TarvikServicesLib::SetWaitOptions({2000ms, 1ms, 10ms});
    }
    void TearDown() override {
        // Clearing the active manager keeps later tests from reaching this fixture's manager after
        // it is destroyed.
        SetActiveServiceManager(nullptr);
        TarvikServicesLib::SetWaitOptions(FSavedWait);
    }
    // The other fields keep their defaults, which the first unit-file test shows as automatic
    // start, ready notification, no restart and a 30s stop timeout.
    static TServiceConfig ClientConfig() {
        TServiceConfig c;
        c.Name = "HVEDIClient_B";
        c.DisplayName = "Halvane EDI Client_B";
        c.CommandLine = {"/opt/hv/hvediclient"};
        return c;
    }

    test::TTempDir FDir;
    std::shared_ptr<TFakeSystemctl> FRunner;
    std::shared_ptr<TSystemdServiceManager> FManager;
    TServiceWaitOptions FSavedWait;
};

// Arguments with spaces, quotes, backslashes, or that are empty are double-quoted with backslash
// escapes; '%' is doubled so systemd reads no specifier, and '$' is doubled so $HOME reaches the
// program literally.
TEST_F(SystemdServiceTest, UnitFileOfAnAutomaticNotifyingService) {
    TServiceConfig c = ClientConfig();
    c.CommandLine = {"/opt/hv app/hvediclient", "50%", "$HOME", "say \"hi\"", "back\\slash", ""};
    EXPECT_EQ(TSystemdServiceManager::UnitFileText(c),
              "[Unit]\n"
              "Description=Halvane EDI Client_B\n"
              "\n[Service]\n"
              "Type=notify\n"
              "NotifyAccess=main\n"
              "ExecStart=\"/opt/hv app/hvediclient\" 50%% $$HOME \"say \\\"hi\\\"\" \"back\\\\slash\" \"\"\n"
              "Environment=HV_SERVICE_NAME=HVEDIClient_B\n"
              "TimeoutStopSec=30s\n"
              "UMask=0027\n"
              "\n[Install]\n"
              "WantedBy=multi-user.target\n");
}

// Restart on failure adds StartLimitIntervalSec=0 to [Unit] and four restart lines to [Service];
// StopTimeout 25s is written as "25s".
TEST_F(SystemdServiceTest, UnitFileOfAServiceRestartedOnFailure) {
    TServiceConfig c = ClientConfig();
    c.RestartOnFailure = true;
    c.StopTimeout = 25s;
    EXPECT_EQ(TSystemdServiceManager::UnitFileText(c), "[Unit]\n"
                                                       "Description=Halvane EDI Client_B\n"
                                                       "StartLimitIntervalSec=0\n"
                                                       "\n[Service]\n"
                                                       "Type=notify\n"
                                                       "NotifyAccess=main\n"
                                                       "ExecStart=/opt/hv/hvediclient\n"
                                                       "Environment=HV_SERVICE_NAME=HVEDIClient_B\n"
                                                       "TimeoutStopSec=25s\n"
                                                       "UMask=0027\n"
                                                       "Restart=on-failure\n"
                                                       "RestartSec=5s\n"
                                                       "RestartSteps=6\n"
                                                       "RestartMaxDelaySec=5min\n"
                                                       "\n[Install]\n"
                                                       "WantedBy=multi-user.target\n");
}

// A manual service gets no [Install] section, and a service that does not notify becomes
// Type=simple with no NotifyAccess; 1500ms stays "1500ms", and the description loses its trailing
// space and backslash while its '%' is doubled.
TEST_F(SystemdServiceTest, UnitFileOfAManualPlainService) {
    TServiceConfig c = ClientConfig();
    c.Name = "HVEDIClientUpd";
    c.DisplayName = "100% updater \\";
    c.StartType = TServiceStartType::Manual;
    c.NotifiesReady = false;
    c.StopTimeout = 1500ms;
    EXPECT_EQ(TSystemdServiceManager::UnitFileText(c), "[Unit]\n"
                                                       "Description=100%% updater\n"
                                                       "\n[Service]\n"
                                                       "Type=simple\n"
                                                       "ExecStart=/opt/hv/hvediclient\n"
                                                       "Environment=HV_SERVICE_NAME=HVEDIClientUpd\n"
                                                       "TimeoutStopSec=1500ms\n"
                                                       "UMask=0027\n");
}

// Each kind of unit the programs install is one systemd itself accepts, where its checker is there
// (it needs no running systemd). Files the services make are 0640 at most (UMask).
TEST_F(SystemdServiceTest, GeneratedUnitsPassSystemdAnalyzeVerify) {
    const char* const analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    // Four combinations: each restart setting with and without notification, the restarting ones
    // automatic and the others manual, so the unit is written both with and without an [Install]
    // section.
    for (const bool restart : {false, true})
        for (const bool notify : {false, true}) {
            TServiceConfig c = ClientConfig();
            c.CommandLine = {"/bin/true", "a b", "50%"};
            c.RestartOnFailure = restart;
            c.NotifiesReady = notify;
            c.StartType = restart ? TServiceStartType::Automatic : TServiceStartType::Manual;
            const std::string text = TSystemdServiceManager::UnitFileText(c);
            EXPECT_NE(text.find("\nUMask=0027\n"), std::string::npos) << text;
            const std::string unit = FDir.Path() + "/hvtest-verify.service";
            // Always the same file name, so that later only the error lines naming this file are
            // judged.
            std::ofstream(unit, std::ios::binary | std::ios::trunc) << text;
            TServiceCommandRunner runner;
            const TCommandResult r = runner.Run({analyze, "verify", "--man=no", unit});
            ASSERT_TRUE(r.Started);
            // verify also judges the machine's own units; only what it says of ours counts
            EXPECT_EQ(r.ExitCode, 0) << text << r.ErrorOutput;
            // systemd before 254 does not know the restart steps, which the unit says it may ignore
            std::istringstream lines(r.ErrorOutput);
            // Every line that names our unit must be an unknown-key warning for one of the two
            // restart-step keys; any other complaint fails the test.
            for (std::string line; std::getline(lines, line);) {
                if (line.find("hvtest-verify.service:") == std::string::npos)
                    continue;
                EXPECT_TRUE(line.find("Unknown key 'RestartSteps'") != std::string::npos ||
                            line.find("Unknown key 'RestartMaxDelaySec'") != std::string::npos)
                    << text << line;
            }
        }
}

// The two listings come before any change, and the file is written before daemon-reload so systemd
// sees it before enable runs.
TEST_F(SystemdServiceTest, InstallWritesTheUnitReloadsAndEnables) {
    FManager->Install(ClientConfig());
    EXPECT_EQ(test::ReadText(FDir.Path() + "/HVEDIClient_B.service"),
              TSystemdServiceManager::UnitFileText(ClientConfig()));
    const std::vector<TArgv> expected = {
        {"systemctl", "list-units", "--type=service", "--all", "--no-legend", "--no-pager", "--plain",
         "--full"},
        {"systemctl", "list-unit-files", "--type=service", "--no-legend", "--no-pager"},
        {"systemctl", "daemon-reload"},
        {"systemctl", "enable", "HVEDIClient_B.service"},
    };
    EXPECT_EQ(FRunner->Commands, expected);

    // A manual service is not enabled.
    FRunner->Commands.clear();
    TServiceConfig upd = ClientConfig();
    upd.Name = "HVEDIClientUpd";
    upd.StartType = TServiceStartType::Manual;
    FManager->Install(upd);
    // For the manual service the reload still runs once, but enable never does.
    EXPECT_TRUE(FRunner->Of("enable").empty());
    EXPECT_EQ(FRunner->Of("daemon-reload").size(), 1u);
}

TEST_F(SystemdServiceTest, InstallRefusesTakenNamesBadEntriesAndReportsFailures) {
    // A lowercase unit that is already present blocks the install, so a name clash is found
    // regardless of letter case.
    FRunner->Units["hvediclient_b.service"] = {};
    EXPECT_THROW(FManager->Install(ClientConfig()), EServiceManagerError);
    FRunner->Units.clear();

    TServiceConfig bad = ClientConfig();
    // A program given without a path is refused before any systemctl command runs.
    bad.CommandLine = {"hvediclient"};
    FRunner->Commands.clear();
    EXPECT_THROW(FManager->Install(bad), EServiceManagerError);
    EXPECT_TRUE(FRunner->Commands.empty()) << "nothing runs for an invalid entry";

    // The message holds the joined command, the exit code and only the first line of the error
    // output.
    FRunner->FailVerb["daemon-reload"] = 1;
    try {
        FManager->Install(ClientConfig());
        FAIL() << "a failed reload must fail the install";
    } catch (const EServiceManagerError& e) {
        EXPECT_EQ(e.Message(),
                  "Service manager command failed: systemctl daemon-reload (exit code 1): Job for "
                  "daemon-reload failed.");
    }
}

TEST_F(SystemdServiceTest, StartAndStopFollowTheServiceManagerAnswers) {
    // The fields in order are ActiveState, Description and Loaded.
    FRunner->Units["HVEDIClient_B.service"] = {"inactive", "Halvane EDI Client_B", true};

    // The lowercase name is resolved to the unit's own casing before start; start is followed by
    // show to read the new state.
    EXPECT_TRUE(TarvikServicesLib::StartLocalService("hvediclient_b")); // any letter case
    EXPECT_EQ(FRunner->Of("start"), (std::vector<TArgv>{{"systemctl", "start", "HVEDIClient_B.service"}}));
    EXPECT_EQ(FRunner->Of("show").front(),
              (TArgv{"systemctl", "show", "--no-pager", "--property=LoadState,ActiveState,SubState",
                     "HVEDIClient_B.service"}));
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("HVEDIClient_B"));

    // The start call returns false without sending a second start command, since show already
    // reports the unit active.
    EXPECT_FALSE(TarvikServicesLib::StartLocalService("HVEDIClient_B")) << "starting a running service";
    EXPECT_EQ(FRunner->Of("start").size(), 1u);

    EXPECT_TRUE(TarvikServicesLib::StopLocalService("HVEDIClient_B"));
    EXPECT_EQ(FRunner->Of("stop"), (std::vector<TArgv>{{"systemctl", "stop", "HVEDIClient_B.service"}}));
    // Stopping an already stopped service counts as success and sends no second stop command.
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("HVEDIClient_B")) << "stopping a stopped service";
    EXPECT_EQ(FRunner->Of("stop").size(), 1u);

    EXPECT_FALSE(TarvikServicesLib::StartLocalService("NoSuchService"));
    EXPECT_FALSE(TarvikServicesLib::StopLocalService("NoSuchService"));
    EXPECT_FALSE(TarvikServicesLib::StartLocalService(""));
}

TEST_F(SystemdServiceTest, FailedStartOrPendingStatesAreReported) {
    // A failed systemctl start makes StartLocalService return false rather than throw.
    FRunner->Units["Svc.service"] = {};
    FRunner->FailVerb["start"] = 1;
    EXPECT_FALSE(TarvikServicesLib::StartLocalService("Svc"));

    FRunner->FailVerb.clear();
    FRunner->Units["Svc.service"].ActiveState = "activating";
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("Svc")) << "a starting service counts as running";
    EXPECT_FALSE(TarvikServicesLib::StartLocalService("Svc")) << "and cannot be started again";

    // systemd's ActiveState text mapped to the service states; failed counts as stopped, and
    // reloading counts as running.
    const std::vector<std::pair<std::string, uint32_t>> states = {
        {"active", ssRunning},           {"reloading", ssRunning}, {"activating", ssStartPending},
        {"deactivating", ssStopPending}, {"inactive", ssStopped},  {"failed", ssStopped},
    };
    for (const auto& [text, state] : states)
        EXPECT_EQ(TSystemdServiceManager::StateOfActiveState(text), state) << text;
}

TEST_F(SystemdServiceTest, ListsLoadedAndInstalledServices) {
    // Idle is not loaded, so it reaches the result only through list-unit-files, as a stopped
    // service with an empty description.
    FRunner->Units["HVEDIClient.service"] = {"active", "Halvane EDI Client", true};
    FRunner->Units["Idle.service"] = {"inactive", "", false};
    std::vector<TTarvikService> services;
    // ghost is not found, dev-sda is a device and getty@ is a template, so all three are dropped;
    // units from list-units come first in their listed order, then units known only from unit
    // files; the numbers are CurrentState values.
    TarvikServicesLib::GetServices("", SERVICE_STATE_ALL, &services);
    std::string all;
    for (const auto& s : services)
        all += s.ServiceName + "|" + s.DisplayName + "|" + std::to_string(s.ServiceStatus.CurrentState) + ";";
    // Not-found units, other unit types and templates are no services.
    // A failed unit's status mark is no part of its name.
    EXPECT_EQ(all, "cron|Regular background program processing daemon|4;broken|Broken thing|1;"
                   "HVEDIClient|Halvane EDI Client|4;Idle||1;");

    // The vector is replaced, not appended to: only broken and Idle are inactive, in listing
    // order.
    TarvikServicesLib::GetServices("", SERVICE_STATE_INACTIVE, &services);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[1].ServiceName, "Idle");

    // A failed listing throws rather than giving an empty list.
    FRunner->FailVerb["list-units"] = 1;
    EXPECT_THROW(TarvikServicesLib::GetServices("", SERVICE_STATE_ALL, &services), EServiceManagerError);
}

// Uninstall stops and disables with one disable --now, deletes the unit file, and ends with
// daemon-reload.
TEST_F(SystemdServiceTest, UninstallStopsDisablesRemovesAndReloads) {
    FManager->Install(ClientConfig());
    FRunner->Units["HVEDIClient_B.service"] = {"active", "", true};
    FRunner->Commands.clear();
    FManager->Uninstall("hvediclient_b");
    EXPECT_FALSE(std::filesystem::exists(FDir.Path() + "/HVEDIClient_B.service"));
    EXPECT_EQ(FRunner->Of("disable"),
              (std::vector<TArgv>{{"systemctl", "disable", "--now", "HVEDIClient_B.service"}}));
    EXPECT_EQ(FRunner->Commands.back(), (TArgv{"systemctl", "daemon-reload"}));

    // A unit that is not ours (not in our unit folder) is left alone.
    FRunner->Units["cron.service"] = {"active", "", true};
    // cron is known to the fake but has no file in the unit folder, so it is refused; a name that
    // is not known at all is refused too.
    EXPECT_THROW(FManager->Uninstall("cron"), EServiceManagerError);
    EXPECT_THROW(FManager->Uninstall("Nothing"), EServiceManagerError);
}

// Arguments reach the program unchanged: no shell expands $HOME, runs ';' or globs '*', and echo
// joins them with single spaces.
TEST(ServiceCommandRunner, RunsArgumentVectorsWithoutAShell) {
    TServiceCommandRunner runner(10s);
    TCommandResult r = runner.Run({"echo", "a  b", "$HOME", ";", "*"});
    EXPECT_TRUE(r.Started);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Output, "a  b $HOME ; *\n");

    // The error stream is captured apart from the standard output.
    r = runner.Run({"ls", "/nonexistent-folder-of-hv"});
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.ErrorOutput.find("nonexistent-folder-of-hv"), std::string::npos);

    // No descriptor of this process reaches the command.
    int source = open("/dev/null", O_RDONLY);
    // Descriptor 50 is inherited by default; the child ls lists its own descriptors, and 50 must
    // be absent while 2, its error stream, is present.
    int leaked = dup2(source, 50);
    close(source);
    ASSERT_EQ(leaked, 50);
    r = runner.Run({"ls", "/proc/self/fd"});
    close(leaked);
    EXPECT_EQ(r.Output.find("50\n"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("2\n"), std::string::npos) << r.Output;

    // A program that cannot be found, or an empty argv, gives a result with Started false rather
    // than an exception.
    EXPECT_FALSE(runner.Run({"/nonexistent/program"}).Started);
    EXPECT_FALSE(runner.Run({}).Started);
}

TEST(ServiceCommandRunner, KillsAProgramPastItsTimeOutAndBoundsOutput) {
    // Past the 100ms time-out the child is killed; 128 + 9 is the shell's way of reporting a death
    // by SIGKILL.
    TCommandResult r = TServiceCommandRunner(100ms).Run({"sleep", "30"});
    EXPECT_TRUE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 128 + 9);

    // The second argument caps captured output at 1000 bytes; the runner keeps reading and drops
    // the rest, so head writes all 100000 bytes and exits with 0.
    r = TServiceCommandRunner(10s, 1000).Run({"head", "-c", "100000", "/dev/zero"});
    EXPECT_EQ(r.ExitCode, 0) << "the program is never blocked by the limit";
    EXPECT_EQ(r.Output.size(), 1000u);
}

} // namespace
} // namespace hv
