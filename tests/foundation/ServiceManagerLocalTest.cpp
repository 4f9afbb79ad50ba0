// The local service registry with real processes, driven through TarvikServicesLib.
#include "foundation/system/ServiceManagerLocal.h"
#include "ServiceTestSupport.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/system/ServiceInstall.h"
#include "foundation/system/ServicesLib.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hv {
namespace {

using namespace std::chrono_literals;

// Alive and not a zombie (an exited service may wait for a reaper that never comes in a container).
bool ProcessAlive(pid_t pid) {
    std::string stat = test::ReadText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session.
std::vector<long> StatFields(pid_t pid) {
    std::string stat = test::ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    in >> state >> ppid >> pgrp >> session;
    return {ppid, pgrp, session};
}

class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TLocalServiceOptions options;
        options.StateDir = FDir.Path() + "/state";
        options.PollPause = 10ms;
        FManager = std::make_shared<TLocalServiceManager>(options);
        SetActiveServiceManager(FManager);
        FSavedWait = TarvikServicesLib::WaitOptions();
        TarvikServicesLib::SetWaitOptions({5000ms, 10ms, 100ms});
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override {
        // No test leaves a process behind.
        for (const auto& s : FManager->ListServices()) {
            try {
                FManager->Uninstall(s.ServiceName);
            } catch (const std::exception&) {
            }
        }
        SetActiveServiceManager(nullptr);
        TarvikServicesLib::SetWaitOptions(FSavedWait);
        TCodeSiteDispatcher::Instance().SetDestinations({});
    }

    TServiceConfig Config(const std::string& name, std::vector<std::string> commandLine,
                          std::chrono::milliseconds stopTimeout = 2000ms) {
        TServiceConfig c;
        c.Name = name;
        c.DisplayName = "Display of " + name;
        c.CommandLine = std::move(commandLine);
        c.StopTimeout = stopTimeout;
        return c;
    }
    void Install(const std::string& name, std::vector<std::string> commandLine,
                 std::chrono::milliseconds stopTimeout = 2000ms) {
        FManager->Install(Config(name, std::move(commandLine), stopTimeout));
    }
    pid_t PidOf(const std::string& name) { return std::stoi(test::ReadText(FManager->PidPath(name))); }

    test::TTempDir FDir;
    std::shared_ptr<TLocalServiceManager> FManager;
    std::shared_ptr<TMemoryLogDestination> FLog;
    TServiceWaitOptions FSavedWait;
};

TEST_F(LocalServiceTest, StartQueryStopFollowTheServiceManagerAnswers) {
    Install("SleepSvc", {"/bin/sleep", "30"});
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceInstalled("SleepSvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("SleepSvc"));

    ASSERT_TRUE(TarvikServicesLib::StartLocalService("SleepSvc"));
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("SleepSvc"));
    pid_t pid = PidOf("SleepSvc");
    ASSERT_TRUE(ProcessAlive(pid));
    // Detached: its own session and process group, and not our child.
    auto fields = StatFields(pid);
    EXPECT_NE(fields[0], getpid());
    EXPECT_EQ(fields[1], pid);
    EXPECT_EQ(fields[2], pid);

    EXPECT_FALSE(TarvikServicesLib::StartLocalService("SleepSvc")) << "starting a running service";
    EXPECT_TRUE(ProcessAlive(pid)) << "the refused start must leave the service alone";

    EXPECT_TRUE(TarvikServicesLib::StopLocalService("SleepSvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("SleepSvc"));
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("SleepSvc")) << "stopping a stopped service";
    EXPECT_TRUE(FLog->Contains("TarvikServicesLib.StartRemoteService"));
    EXPECT_TRUE(FLog->Contains("TarvikServicesLib.StopRemoteService"));
}

TEST_F(LocalServiceTest, NamesMatchIgnoringCaseButDisplayNamesDoNot) {
    Install("CaseSvc", {"/bin/sleep", "30"});
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceInstalled("casesvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceInstalled("Display of CaseSvc"));
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("CASESVC"));
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("caseSVC"));
    std::vector<TTarvikService> services;
    TarvikServicesLib::GetServices("", SERVICE_STATE_ACTIVE, &services);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].ServiceName, "CaseSvc");
    EXPECT_EQ(services[0].DisplayName, "Display of CaseSvc");
    EXPECT_THROW(FManager->Install(Config("CASESVC", {"/bin/sleep", "1"})), EServiceManagerError);
}

TEST_F(LocalServiceTest, ServiceIgnoringSigtermIsKilledAfterItsStopTimeout) {
    // The stop may only come once the shell ignores SIGTERM: it says so with a file.
    const std::string ready = FDir.Path() + "/ready";
    Install("StubbornSvc", {"/bin/sh", "-c", "trap '' TERM; : > '" + ready + "'; exec /bin/sleep 30"}, 300ms);
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("StubbornSvc"));
    ASSERT_TRUE(test::WaitUntil([&] { return ::access(ready.c_str(), F_OK) == 0; }));
    pid_t pid = PidOf("StubbornSvc");
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("StubbornSvc"));
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_TRUE(FLog->Contains("Service did not stop in time, killing it: StubbornSvc"));
}

TEST_F(LocalServiceTest, StopEndsTheWholeProcessGroup) {
    // The child inherits the service's lock: the service counts as running until it is gone too.
    Install("GroupSvc", {"/bin/sh", "-c", "/bin/sleep 30 & wait"}, 2000ms);
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("GroupSvc"));
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("GroupSvc"));
    EXPECT_FALSE(FLog->Contains("killing it")) << "SIGTERM to the group was enough";
}

TEST_F(LocalServiceTest, CrashedServiceShowsStoppedAndCanBeStartedAgain) {
    Install("CrashSvc", {"/bin/sleep", "30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("CrashSvc"));
    pid_t pid = PidOf("CrashSvc");
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(test::WaitUntil([] { return !TarvikServicesLib::IsLocalServiceRunning("CrashSvc"); }));
    // The stale pid file is not trusted: stopping answers stopped without signalling anything.
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("CrashSvc"));
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("CrashSvc"));
    EXPECT_NE(PidOf("CrashSvc"), pid);
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("CrashSvc"));
}

TEST_F(LocalServiceTest, StopSignalsOnlyProcessesHoldingTheLockNeverAStalePid) {
    // The service's first process ends and leaves a child holding the lock; its number is then
    // taken by an unrelated process, which leads a process group of its own.
    const std::string ready = FDir.Path() + "/child-ready";
    Install("OrphanSvc",
            {"/bin/sh", "-c", "/bin/sh -c \": > '" + ready + "'; exec /bin/sleep 30\" & exit 0"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("OrphanSvc"));
    ASSERT_TRUE(test::WaitUntil([&] { return ::access(ready.c_str(), F_OK) == 0; }));
    ASSERT_TRUE(TarvikServicesLib::IsLocalServiceRunning("OrphanSvc"));
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t unrelated = 0;
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&unrelated, "/bin/sleep", nullptr, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);
    { std::ofstream(FManager->PidPath("OrphanSvc"), std::ios::trunc) << unrelated << "\n"; }
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("OrphanSvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("OrphanSvc"));
    EXPECT_EQ(::waitpid(unrelated, nullptr, WNOHANG), 0) << "the unrelated process was signalled";
    ::kill(unrelated, SIGKILL);
    ::waitpid(unrelated, nullptr, 0);
}

TEST_F(LocalServiceTest, PidFileGoesAfterAStopOrAFailedStart) {
    Install("PidSvc", {"/bin/sleep", "30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("PidSvc"));
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("PidSvc"));
    EXPECT_NE(::access(FManager->PidPath("PidSvc").c_str(), F_OK), 0);

    Install("BrokenSvc", {"/nonexistent/program"});
    for (int i = 0; i < 20; ++i) {
        std::ofstream(FManager->PidPath("BrokenSvc"), std::ios::trunc) << "4242\n"; // from an earlier run
        EXPECT_FALSE(TarvikServicesLib::StartLocalService("BrokenSvc"));
        // never running, not even while the failed child ends
        EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("BrokenSvc"));
        EXPECT_NE(::access(FManager->PidPath("BrokenSvc").c_str(), F_OK), 0);
    }
}

TEST_F(LocalServiceTest, ServiceThatDiesAtOnceOrCannotRunDoesNotCountAsStarted) {
    Install("MissingProgramSvc", {"/nonexistent/program"});
    EXPECT_FALSE(TarvikServicesLib::StartLocalService("MissingProgramSvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("MissingProgramSvc"));
    EXPECT_TRUE(FLog->Contains("Cannot start service MissingProgramSvc"));

    for (std::string name : {"", "NoSuchSvc", "../escape"})
        EXPECT_FALSE(TarvikServicesLib::StartLocalService(name)) << name;
    EXPECT_FALSE(TarvikServicesLib::StopLocalService("NoSuchSvc"));
}

TEST_F(LocalServiceTest, ServiceGetsItsNameItsLockAndNothingElseOfItsStarter) {
    setenv("NOTIFY_SOCKET", "/nonexistent/notify", 1);
    int source = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(source, 50), 50);
    close(source);
    Install("EnvSvc",
            {"/bin/sh", "-c",
             "echo name=$HV_SERVICE_NAME notify=${NOTIFY_SOCKET:-none} cwd=$(pwd); "
             "echo lock=$(readlink /proc/$$/fd/3); [ -e /proc/$$/fd/50 ] && echo leaked; echo oops >&2; "
             "exec /bin/sleep 30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("EnvSvc"));
    close(50);
    unsetenv("NOTIFY_SOCKET");
    std::string log;
    EXPECT_TRUE(test::WaitUntil([&] {
        log = test::ReadText(FManager->LogPath("EnvSvc"));
        return log.find("oops") != std::string::npos;
    }));
    EXPECT_NE(log.find("name=EnvSvc notify=none cwd=/\n"), std::string::npos) << log;
    // The service holds its lock on descriptor 3; the starter's descriptor 50 stayed behind.
    EXPECT_NE(log.find("lock=" + FManager->LockPath("EnvSvc") + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("leaked"), std::string::npos) << log;
}

TEST_F(LocalServiceTest, GetServicesSelectsByState) {
    Install("RunningSvc", {"/bin/sleep", "30"});
    Install("IdleSvc", {"/bin/sleep", "30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("RunningSvc"));
    auto names = [](int state) {
        std::vector<TTarvikService> services = {TTarvikService{"stale", "", {}}};
        TarvikServicesLib::GetServices("", state, &services);
        std::string all;
        for (const auto& s : services)
            all += s.ServiceName + ";";
        return all;
    };
    EXPECT_EQ(names(SERVICE_STATE_ACTIVE), "RunningSvc;");
    EXPECT_EQ(names(SERVICE_STATE_INACTIVE), "IdleSvc;");
    EXPECT_EQ(names(SERVICE_STATE_ALL), "IdleSvc;RunningSvc;");

    std::vector<TTarvikService> services;
    EXPECT_THROW(TarvikServicesLib::GetServices("far-away-machine", SERVICE_STATE_ALL, &services),
                 EServiceManagerError);
    EXPECT_THROW(TarvikServicesLib::GetServices("", SERVICE_STATE_ALL, nullptr), EAssertionFailed);
    EXPECT_FALSE(TarvikServicesLib::StartRemoteService("far-away-machine", "IdleSvc"));
    EXPECT_TRUE(TarvikServicesLib::IsRemoteServiceRunning("localhost", "RunningSvc"));
}

TEST_F(LocalServiceTest, RegistrationRefusesWhatCouldEscapeItsFolderOrLine) {
    EXPECT_THROW(Install("../evil", {"/bin/sleep", "1"}), EServiceManagerError);
    EXPECT_THROW(Install("Relative", {"sleep", "1"}), EServiceManagerError);
    EXPECT_THROW(Install("NewLine", {"/bin/sleep", "1\nArg=/bin/rm"}), EServiceManagerError);
    TServiceConfig c = Config("Display", {"/bin/sleep", "1"});
    c.DisplayName = "two\nlines";
    EXPECT_THROW(FManager->Install(c), EServiceManagerError);
    EXPECT_TRUE(FManager->ListServices().empty());
}

TEST_F(LocalServiceTest, RegistrationKeepsEveryValue) {
    TServiceConfig c = Config("KeepSvc", {"/bin/echo", "a b", "x=y", ""}, 1500ms);
    c.Description = "what it does";
    c.StartType = TServiceStartType::Manual;
    c.NotifiesReady = false;
    FManager->Install(c);
    TServiceConfig read;
    ASSERT_TRUE(FManager->ReadRegistration("keepsvc", read));
    EXPECT_EQ(read.Name, "KeepSvc");
    EXPECT_EQ(read.DisplayName, c.DisplayName);
    EXPECT_EQ(read.Description, "what it does");
    EXPECT_EQ(read.StartType, TServiceStartType::Manual);
    EXPECT_EQ(read.StopTimeout, 1500ms);
    EXPECT_FALSE(read.NotifiesReady);
    EXPECT_EQ(read.CommandLine, c.CommandLine);
}

struct TSwitchRun {
    std::vector<std::string> Params;
    int ExitCode;
    bool Installed; // afterwards
    std::string Out, Err;
};

TEST_F(LocalServiceTest, InstallAndUninstallSwitches) {
    TServiceConfig c = Config("SwitchSvc", {"/bin/sleep", "30"});
    // Each step runs on the state the step before left.
    const std::vector<TSwitchRun> steps = {
        {{"/INSTALL"}, 0, true, "Service installed: SwitchSvc (local)\n", ""},
        {{"-install", "/silent"},
         1,
         true,
         "",
         "Service could not be installed: SwitchSvc (local): Service already installed: SwitchSvc\n"},
        {{"\\UnInstall", "-SILENT"}, 0, false, "", ""},
        {{"/uninstall"},
         1,
         false,
         "",
         "Service could not be uninstalled: SwitchSvc (local): Service not installed: SwitchSvc\n"},
        {{"/install", "/silent"}, 0, true, "", ""},
    };
    for (const auto& step : steps) {
        std::ostringstream out, err;
        auto code = RunServiceInstallSwitches(TServiceSwitches::Parse(TCommandLineSwitches(step.Params)), c,
                                              *FManager, out, err);
        ASSERT_TRUE(code.has_value()) << step.Params[0];
        EXPECT_EQ(*code, step.ExitCode) << step.Params[0];
        EXPECT_EQ(TarvikServicesLib::IsLocalServiceInstalled("SwitchSvc"), step.Installed) << step.Params[0];
        EXPECT_EQ(out.str(), step.Out) << step.Params[0];
        EXPECT_EQ(err.str(), step.Err) << step.Params[0];
    }
    std::ostringstream out, err;
    EXPECT_FALSE(RunServiceInstallSwitches(TServiceSwitches::Parse(TCommandLineSwitches({"/standalone"})), c,
                                           *FManager, out, err)
                     .has_value());

    // Removing a running service stops it first.
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("SwitchSvc"));
    pid_t pid = PidOf("SwitchSvc");
    EXPECT_EQ(RunServiceInstallSwitches(TServiceSwitches::Parse(TCommandLineSwitches({"/uninstall"})), c,
                                        *FManager, out, err),
              0);
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceInstalled("SwitchSvc"));
}

} // namespace
} // namespace hv

namespace hv {
namespace {

TEST(ActiveServiceManager, EnvironmentChoosesTheLocalRegistryAndItsFolder) {
    setenv("HV_SERVICE_MANAGER", "local", 1);
    setenv("HV_SERVICE_STATE_DIR", "/tmp/hv-state-of-test", 1);
    SetActiveServiceManager(nullptr);
    auto manager = std::dynamic_pointer_cast<TLocalServiceManager>(ActiveServiceManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Options().StateDir, "/tmp/hv-state-of-test");
    EXPECT_EQ(ActiveServiceManager(), manager) << "chosen once";
    SetActiveServiceManager(nullptr);
    unsetenv("HV_SERVICE_MANAGER");
    unsetenv("HV_SERVICE_STATE_DIR");

    TServiceConfig self = TServiceConfig::ForThisProgram("Self", "Self test", TServiceStartType::Manual);
    ASSERT_EQ(self.CommandLine.size(), 1u);
    EXPECT_TRUE(self.CommandLine[0].ends_with("/foundation_tests")) << self.CommandLine[0];
    EXPECT_NO_THROW(ValidateServiceConfig(self));
}

} // namespace
} // namespace hv
