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
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is handed to posix_spawn below, so the unrelated sleep process inherits this test's
// environment unchanged.
extern char** environ;

namespace hv {
namespace {

using namespace std::chrono_literals;

// Alive and not a zombie (an exited service may wait for a reaper that never comes in a container).
bool ProcessAlive(pid_t pid) {
    // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')'
    // marks its end; the state letter follows one space later.
    std::string stat = test::ReadText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    // For a stat text of "1234 (sleep) S 1 ...", the last ')' is at 11 and index 13 holds 'S', so
    // the process counts as alive; a 'Z' there counts as dead, and a text without ')' (as an empty
    // read gives) answers false.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session.
std::vector<long> StatFields(pid_t pid) {
    std::string stat = test::ReadText("/proc/" + std::to_string(pid) + "/stat");
    // Parsing starts at the state field; the state is read only to get past it, so callers index
    // the result as [0] parent pid, [1] process group, [2] session.
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    in >> state >> ppid >> pgrp >> session;
    return {ppid, pgrp, session};
}

// Each test gets a fresh temporary folder whose "state" subfolder holds the registry. That
// registry is made the active service manager, so the TarvikServicesLib calls reach it, and log
// output goes to memory so tests can look for messages.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TLocalServiceOptions options;
        options.StateDir = FDir.Path() + "/state";
        options.PollPause = 10ms;
        FManager = std::make_shared<TLocalServiceManager>(options);
        SetActiveServiceManager(FManager);
        // The wait options are process-wide; they are saved here and restored in TearDown so tests
        // outside this fixture see the original values.
        FSavedWait = TarvikServicesLib::WaitOptions();
        TarvikServicesLib::SetWaitOptions({5000ms, 10ms, 100ms});
        FLog = std::make_shared<TMemoryLogDestination>();
        // Routing the logging dispatcher to the memory destination is what FLog->Contains checks
        // later rely on.
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override {
        // No test leaves a process behind.
        for (const auto& s : FManager->ListServices()) {
            try {
                // A failing uninstall is swallowed so that the remaining services are still
                // removed and the global settings below are still reset.
                FManager->Uninstall(s.ServiceName);
            } catch (const std::exception&) {
            }
        }
        // Clearing the active manager lets later code choose a manager afresh instead of reaching
        // this test's registry, whose folder goes away with FDir.
        SetActiveServiceManager(nullptr);
        TarvikServicesLib::SetWaitOptions(FSavedWait);
        // Empty destinations detach FLog, which is destroyed with the fixture.
        TCodeSiteDispatcher::Instance().SetDestinations({});
    }

    // RestartOnFailure comes from FSupervised at the time of the call, so a test must set that
    // flag before installing. The display name "Display of <name>" is what the name-matching test
    // expects.
    TServiceConfig Config(const std::string& name, std::vector<std::string> commandLine,
                          std::chrono::milliseconds stopTimeout = 2000ms) {
        TServiceConfig c;
        c.Name = name;
        c.DisplayName = "Display of " + name;
        c.CommandLine = std::move(commandLine);
        c.StopTimeout = stopTimeout;
        c.RestartOnFailure = FSupervised;
        return c;
    }
    void Install(const std::string& name, std::vector<std::string> commandLine,
                 std::chrono::milliseconds stopTimeout = 2000ms) {
        FManager->Install(Config(name, std::move(commandLine), stopTimeout));
    }
    // Meant for a service known to be running: std::stoi throws on an empty pid file, where
    // CurrentPid answers 0.
    pid_t PidOf(const std::string& name) { return std::stoi(test::ReadText(FManager->PidPath(name))); }
    // The process the pid file names, or 0 while there is none (a supervised service between runs).
    pid_t CurrentPid(const std::string& name) {
        const std::string text = test::ReadText(FManager->PidPath(name));
        return text.empty() ? 0 : std::stoi(text);
    }
    // Starts and stops from here on go through a registry with these restart pauses.
    void UseRestartPolicy(std::chrono::milliseconds delay, std::chrono::milliseconds maxDelay,
                          unsigned steps = 6, std::chrono::milliseconds recovered = 0ms) {
        // Every other option, the state folder included, is copied from the current registry, so
        // only the restart pauses change. Tests call this before installing their services.
        TLocalServiceOptions options = FManager->Options();
        options.Restart = {delay, maxDelay, steps, recovered};
        FManager = std::make_shared<TLocalServiceManager>(options);
        SetActiveServiceManager(FManager);
    }
    uint32_t StateOf(const std::string& name) {
        TServiceStatus status;
        // An unknown service, or any status query that answers false, gives 0, which matches
        // neither ssRunning nor ssStopped.
        return FManager->QueryStatus(name, status) ? status.CurrentState : 0;
    }
    // No process holds the service's lock: neither the program nor a supervisor is left that could
    // start it again.
    bool LockFree(const std::string& name) {
        // With no lock file, nothing can hold the lock, so it counts as free.
        const int fd = ::open(FManager->LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return true;
        // A non-blocking exclusive flock succeeds only while no other open file holds a lock on
        // it; the lock taken here ends with the close below.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
    std::string ServiceLog(const std::string& name) { return test::ReadText(FManager->LogPath(name)); }
    // It is a fixture member so it can use the fixture's helpers; it returns void so ASSERT_* can
    // end it early.
    void StopOrphanedService(const std::string& name);

    test::TTempDir FDir;
    // Read by Config, so it applies only to services installed after it is set.
    bool FSupervised = false; // services installed from here on are restarted on failure
    std::shared_ptr<TLocalServiceManager> FManager;
    std::shared_ptr<TMemoryLogDestination> FLog;
    // Holds the wait options from before SetUp changed them.
    TServiceWaitOptions FSavedWait;
};

// Covers the plain life cycle: installed but idle, started and detached, a refused second start, a
// stop, and a second stop of the now stopped service.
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
    // Fields are parent pid, process group and session: the service is not our child, and it leads
    // both its own group and its own session.
    EXPECT_NE(fields[0], getpid());
    EXPECT_EQ(fields[1], pid);
    EXPECT_EQ(fields[2], pid);

    EXPECT_FALSE(TarvikServicesLib::StartLocalService("SleepSvc")) << "starting a running service";
    EXPECT_TRUE(ProcessAlive(pid)) << "the refused start must leave the service alone";

    EXPECT_TRUE(TarvikServicesLib::StopLocalService("SleepSvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("SleepSvc"));
    EXPECT_FALSE(ProcessAlive(pid));
    // Stopping an installed service that is already stopped counts as success, unlike stopping an
    // unknown service.
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("SleepSvc")) << "stopping a stopped service";
    // The log names the Remote functions although only the Local ones were called.
    EXPECT_TRUE(FLog->Contains("TarvikServicesLib.StartRemoteService"));
    EXPECT_TRUE(FLog->Contains("TarvikServicesLib.StopRemoteService"));
}

TEST_F(LocalServiceTest, NamesMatchIgnoringCaseButDisplayNamesDoNot) {
    Install("CaseSvc", {"/bin/sleep", "30"});
    // Lookup ignores case in the service name, but the display name is not accepted as a name.
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceInstalled("casesvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceInstalled("Display of CaseSvc"));
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("CASESVC"));
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("caseSVC"));
    std::vector<TTarvikService> services;
    // The empty machine name selects the local registry; SERVICE_STATE_ACTIVE keeps only running
    // services.
    TarvikServicesLib::GetServices("", SERVICE_STATE_ACTIVE, &services);
    ASSERT_EQ(services.size(), 1u);
    // The listing gives the name as registered, not as the lookups above spelled it.
    EXPECT_EQ(services[0].ServiceName, "CaseSvc");
    EXPECT_EQ(services[0].DisplayName, "Display of CaseSvc");
    // A name differing only in case is taken as the same service and refused as a duplicate.
    EXPECT_THROW(FManager->Install(Config("CASESVC", {"/bin/sleep", "1"})), EServiceManagerError);
}

TEST_F(LocalServiceTest, ServiceIgnoringSigtermIsKilledAfterItsStopTimeout) {
    // The stop may only come once the shell ignores SIGTERM: it says so with a file.
    const std::string ready = FDir.Path() + "/ready";
    // An ignored signal stays ignored across exec, so the sleep the shell becomes ignores SIGTERM
    // too; with a 300 ms stop time-out the stop has to fall back to a kill. The ready file is
    // written only after the trap.
    Install("StubbornSvc", {"/bin/sh", "-c", "trap '' TERM; : > '" + ready + "'; exec /bin/sleep 30"}, 300ms);
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("StubbornSvc"));
    // Stopping before the ready file exists could hit the shell before its trap and end it by
    // SIGTERM alone.
    ASSERT_TRUE(test::WaitUntil([&] { return ::access(ready.c_str(), F_OK) == 0; }));
    pid_t pid = PidOf("StubbornSvc");
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("StubbornSvc"));
    EXPECT_FALSE(ProcessAlive(pid));
    // This log line shows the stop got past SIGTERM to the kill.
    EXPECT_TRUE(FLog->Contains("Service did not stop in time, killing it: StubbornSvc"));
}

TEST_F(LocalServiceTest, StopEndsTheWholeProcessGroup) {
    // The child inherits the service's lock: the service counts as running until it is gone too.
    Install("GroupSvc", {"/bin/sh", "-c", "/bin/sleep 30 & wait"}, 2000ms);
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("GroupSvc"));
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("GroupSvc"));
    // Without that message the stop finished before the 2000 ms time-out.
    EXPECT_FALSE(FLog->Contains("killing it")) << "SIGTERM to the group was enough";
}

TEST_F(LocalServiceTest, CrashedServiceShowsStoppedAndCanBeStartedAgain) {
    Install("CrashSvc", {"/bin/sleep", "30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("CrashSvc"));
    pid_t pid = PidOf("CrashSvc");
    // The process is killed behind the registry's back, as a crash would end it.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // WaitUntil polls because the registry notices the end only after the process is gone.
    EXPECT_TRUE(test::WaitUntil([] { return !TarvikServicesLib::IsLocalServiceRunning("CrashSvc"); }));
    // The stale pid file is not trusted: stopping answers stopped without signalling anything.
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("CrashSvc"));
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("CrashSvc"));
    // A fresh process, so the old pid file was replaced rather than reused.
    EXPECT_NE(PidOf("CrashSvc"), pid);
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("CrashSvc"));
}

TEST_F(LocalServiceTest, StopSignalsOnlyProcessesHoldingTheLockNeverAStalePid) {
    // The service's first process ends and leaves a child holding the lock; its number is then
    // taken by an unrelated process, which leads a process group of its own. Under a supervisor the
    // first process's clean end also ends the supervisor; the child still counts as running.
    for (bool supervised : {false, true}) {
        SCOPED_TRACE(supervised ? "supervised" : "direct");
        FSupervised = supervised;
        StopOrphanedService(supervised ? "OrphanSupSvc" : "OrphanSvc");
    }
}

void LocalServiceTest::StopOrphanedService(const std::string& name) {
    const std::string ready = FDir.Path() + "/" + name + "-ready";
    // The outer shell starts an inner shell in the background and exits 0 at once; the inner shell
    // writes the ready file and then becomes sleep, still holding the inherited lock.
    Install(name, {"/bin/sh", "-c", "/bin/sh -c \": > '" + ready + "'; exec /bin/sleep 30\" & exit 0"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService(name));
    ASSERT_TRUE(test::WaitUntil([&] { return ::access(ready.c_str(), F_OK) == 0; }));
    // The service still counts as running only because the orphaned child holds the lock.
    ASSERT_TRUE(TarvikServicesLib::IsLocalServiceRunning(name));
    if (FSupervised) {
        // Under a supervisor the clean exit of the outer shell is logged as "not started again";
        // checking the state only after that line keeps it from being read while the supervisor is
        // still deciding.
        ASSERT_TRUE(
            test::WaitUntil([&] { return ServiceLog(name).find("not started again") != std::string::npos; }));
        EXPECT_EQ(StateOf(name), ssRunning) << "the child holds the lock, nothing waits to restart";
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETPGROUP with group 0 puts the sleep in a new group led by itself, so a signal
    // to its process group would reach it too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t unrelated = 0;
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&unrelated, "/bin/sleep", nullptr, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);
    { std::ofstream(FManager->PidPath(name), std::ios::trunc) << unrelated << "\n"; }
    EXPECT_TRUE(TarvikServicesLib::StopLocalService(name));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning(name));
    // WNOHANG returns 0 only while our child is still running; sleep ends on SIGTERM by default,
    // so had the stop signalled it, waitpid would return its pid.
    EXPECT_EQ(::waitpid(unrelated, nullptr, WNOHANG), 0) << "the unrelated process was signalled";
    ::kill(unrelated, SIGKILL);
    ::waitpid(unrelated, nullptr, 0);
}

TEST_F(LocalServiceTest, PidFileGoesAfterAStopOrAFailedStart) {
    // Started directly and under a supervisor alike; a program that cannot be run is a failed
    // start, never a service its supervisor retries.
    for (bool supervised : {false, true}) {
        SCOPED_TRACE(supervised ? "supervised" : "direct");
        // Set before Install in the loop body, so the services of the supervised round are
        // registered with RestartOnFailure.
        FSupervised = supervised;
        const std::string suffix = supervised ? "Sup" : "";
        Install("PidSvc" + suffix, {"/bin/sleep", "30"});
        ASSERT_TRUE(TarvikServicesLib::StartLocalService("PidSvc" + suffix));
        EXPECT_TRUE(TarvikServicesLib::StopLocalService("PidSvc" + suffix));
        // After a clean stop the pid file no longer exists.
        EXPECT_NE(::access(FManager->PidPath("PidSvc" + suffix).c_str(), F_OK), 0);

        const std::string broken = "BrokenSvc" + suffix;
        Install(broken, {"/nonexistent/program"});
        // Repeated: the failure report once raced with the lock's release (fewer rounds under a
        // supervisor, whose start forks once more).
        for (int i = 0; i < (supervised ? 6 : 20); ++i) {
            // A stale pid file from an earlier run is written before each attempt; a failed start
            // must remove it and must not treat 4242 as its service.
            std::ofstream(FManager->PidPath(broken), std::ios::trunc) << "4242\n"; // from an earlier run
            EXPECT_FALSE(TarvikServicesLib::StartLocalService(broken));
            // never running, not even while the failed child ends
            EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning(broken));
            EXPECT_NE(::access(FManager->PidPath(broken).c_str(), F_OK), 0);
            // A free lock shows that neither a child nor a supervisor of the failed start is still
            // around.
            EXPECT_TRUE(LockFree(broken)) << "no supervisor stays behind";
        }
    }
}

TEST_F(LocalServiceTest, ServiceThatDiesAtOnceOrCannotRunDoesNotCountAsStarted) {
    Install("MissingProgramSvc", {"/nonexistent/program"});
    EXPECT_FALSE(TarvikServicesLib::StartLocalService("MissingProgramSvc"));
    EXPECT_FALSE(TarvikServicesLib::IsLocalServiceRunning("MissingProgramSvc"));
    // A start that fails is also reported in the log under the service's name.
    EXPECT_TRUE(FLog->Contains("Cannot start service MissingProgramSvc"));

    // An empty name, an unknown name and a name with a path are all refused.
    for (std::string name : {"", "NoSuchSvc", "../escape"})
        EXPECT_FALSE(TarvikServicesLib::StartLocalService(name)) << name;
    // Stopping an unknown service fails, while stopping a known, stopped one succeeds.
    EXPECT_FALSE(TarvikServicesLib::StopLocalService("NoSuchSvc"));
}

TEST_F(LocalServiceTest, ServiceGetsItsNameItsLockAndNothingElseOfItsStarter) {
    // The starter's own NOTIFY_SOCKET and descriptor 50 are prepared so the script can show
    // whether either reaches the service.
    setenv("NOTIFY_SOCKET", "/nonexistent/notify", 1);
    int source = open("/dev/null", O_RDONLY);
    // dup2 does not copy the close-on-exec flag, so descriptor 50 would be inherited unless the
    // starting code closes it.
    ASSERT_EQ(dup2(source, 50), 50);
    close(source);
    // The script prints its name variable, NOTIFY_SOCKET (or "none"), its working folder, what
    // descriptor 3 points to, "leaked" if descriptor 50 exists, and finally writes "oops" to
    // standard error.
    Install("EnvSvc",
            {"/bin/sh", "-c",
             "echo name=$HV_SERVICE_NAME notify=${NOTIFY_SOCKET:-none} cwd=$(pwd); "
             "echo lock=$(readlink /proc/$$/fd/3); [ -e /proc/$$/fd/50 ] && echo leaked; echo oops >&2; "
             "exec /bin/sleep 30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("EnvSvc"));
    // Restored only after the start, since the start is what must not pass them on.
    close(50);
    unsetenv("NOTIFY_SOCKET");
    std::string log;
    EXPECT_TRUE(test::WaitUntil([&] {
        log = test::ReadText(FManager->LogPath("EnvSvc"));
        // "oops" is the script's last output and goes to standard error, so once it shows up in
        // the log, standard error shares the log file and all the earlier lines are in place.
        return log.find("oops") != std::string::npos;
    }));
    // "none" means NOTIFY_SOCKET was removed from the service's environment, and the working
    // folder is the root.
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
        // The vector starts with a "stale" entry, so an exact match below also shows that
        // GetServices replaces the contents rather than appending to them.
        std::vector<TTarvikService> services = {TTarvikService{"stale", "", {}}};
        TarvikServicesLib::GetServices("", state, &services);
        std::string all;
        for (const auto& s : services)
            all += s.ServiceName + ";";
        return all;
    };
    EXPECT_EQ(names(SERVICE_STATE_ACTIVE), "RunningSvc;");
    EXPECT_EQ(names(SERVICE_STATE_INACTIVE), "IdleSvc;");
    // IdleSvc comes first although it was installed after RunningSvc, so the listing is not in
    // install order.
    EXPECT_EQ(names(SERVICE_STATE_ALL), "IdleSvc;RunningSvc;");

    std::vector<TTarvikService> services;
    // A machine other than the local one is an error for listing; a null output vector is an
    // assertion failure instead.
    EXPECT_THROW(TarvikServicesLib::GetServices("far-away-machine", SERVICE_STATE_ALL, &services),
                 EServiceManagerError);
    EXPECT_THROW(TarvikServicesLib::GetServices("", SERVICE_STATE_ALL, nullptr), EAssertionFailed);
    // Starting on another machine answers false rather than throwing, and "localhost" counts as
    // this machine.
    EXPECT_FALSE(TarvikServicesLib::StartRemoteService("far-away-machine", "IdleSvc"));
    EXPECT_TRUE(TarvikServicesLib::IsRemoteServiceRunning("localhost", "RunningSvc"));
}

TEST_F(LocalServiceTest, RegistrationRefusesWhatCouldEscapeItsFolderOrLine) {
    // A path in the name, a program without an absolute path, and a line break in an argument or
    // in the display name are each refused.
    EXPECT_THROW(Install("../evil", {"/bin/sleep", "1"}), EServiceManagerError);
    EXPECT_THROW(Install("Relative", {"sleep", "1"}), EServiceManagerError);
    EXPECT_THROW(Install("NewLine", {"/bin/sleep", "1\nArg=/bin/rm"}), EServiceManagerError);
    TServiceConfig c = Config("Display", {"/bin/sleep", "1"});
    c.DisplayName = "two\nlines";
    EXPECT_THROW(FManager->Install(c), EServiceManagerError);
    // None of the refused registrations left anything behind.
    EXPECT_TRUE(FManager->ListServices().empty());
}

TEST_F(LocalServiceTest, RegistrationKeepsEveryValue) {
    // The arguments include a space, an '=' and an empty string, which must all come back from the
    // stored registration unchanged.
    TServiceConfig c = Config("KeepSvc", {"/bin/echo", "a b", "x=y", ""}, 1500ms);
    c.Description = "what it does";
    c.StartType = TServiceStartType::Manual;
    c.NotifiesReady = false;
    c.RestartOnFailure = true;
    c.RestartOnCleanExit = true;
    c.StartAfter = {"Updater_1"};
    c.StartBefore = {"Other.Svc", "third"};
    FManager->Install(c);
    TServiceConfig read;
    // The registration is read back under a lower-case spelling of the name and still reports the
    // name as registered.
    ASSERT_TRUE(FManager->ReadRegistration("keepsvc", read));
    EXPECT_EQ(read.Name, "KeepSvc");
    EXPECT_EQ(read.DisplayName, c.DisplayName);
    EXPECT_EQ(read.Description, "what it does");
    EXPECT_EQ(read.StartType, TServiceStartType::Manual);
    EXPECT_EQ(read.StopTimeout, 1500ms);
    EXPECT_FALSE(read.NotifiesReady);
    EXPECT_TRUE(read.RestartOnFailure);
    EXPECT_TRUE(read.RestartOnCleanExit);
    EXPECT_EQ(read.StartAfter, c.StartAfter);
    EXPECT_EQ(read.StartBefore, c.StartBefore);
    EXPECT_EQ(read.CommandLine, c.CommandLine);
}

// How a supervised program ends, and whether its supervisor starts it again: a failure (an exit
// code other than 0, a signal other than the stop signals) does, a clean end does not unless the
// service is registered to be restarted on a clean end as well.
struct TEndCase {
    // Used only as the trace text for the case.
    const char* How;
    int Signal;   // sent to the program alone, or 0: ...
    int ExitCode; // ... the program ends with this code when told to
    // Whether the supervisor is expected to start the program again after this ending.
    bool Restarted;
    // Registered with RestartOnCleanExit (a service that is to run until it is asked to stop).
    bool Always = false;
};

// Each case installs its own service, ends its program one way, and checks whether the supervisor
// restarted it.
TEST_F(LocalServiceTest, SupervisorStartsTheProgramAgainOnlyAfterAFailure) {
    // Crashes must not leave core files in the root folder.
    rlimit savedCore{};
    ::getrlimit(RLIMIT_CORE, &savedCore);
    rlimit noCore = savedCore;
    // Only the soft limit is set to 0; savedCore is restored after the loop.
    noCore.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &noCore);
    // With the first and the longest pause both 50 ms, every restart pause is 50 ms, which the log
    // check below expects.
    UseRestartPolicy(50ms, 50ms);
    FSupervised = true;
    const std::vector<TEndCase> cases = {
        {"killed", SIGKILL, 0, true},
        {"segmentation fault", SIGSEGV, 0, true},
        {"abort", SIGABRT, 0, true},
        {"SIGUSR1", SIGUSR1, 0, true},
        {"exit code 1", 0, 1, true},
        {"exit code 3", 0, 3, true},
        {"SIGTERM to the program alone", SIGTERM, 0, false},
        {"SIGINT", SIGINT, 0, false},
        {"SIGHUP", SIGHUP, 0, false},
        {"SIGPIPE", SIGPIPE, 0, false},
        {"exit code 0", 0, 0, false},
        // Restarted on a clean end too: only a stop request ends it.
        {"exit code 0, restarted on a clean end", 0, 0, true, true},
        {"SIGTERM to the program alone, restarted on a clean end", SIGTERM, 0, true, true},
        {"exit code 1, restarted on a clean end", 0, 1, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.How);
        const std::string name = "EndSvc" + std::to_string(++n);
        // The program reads its exit code from a FIFO: it runs until the test tells it to end.
        const std::string fifo = FDir.Path() + "/" + name + ".fifo";
        // The shell blocks reading the FIFO until the test writes an exit code, so the program
        // runs until the test ends it.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        TServiceConfig config =
            c.Signal != 0 ? Config(name, {"/bin/sleep", "30"})
                          : Config(name, {"/bin/sh", "-c", "read code < '" + fifo + "'; exit $code"});
        config.RestartOnCleanExit = c.Always;
        FManager->Install(config);
        TServiceStatus status;
        ASSERT_TRUE(FManager->StartService(name, status));
        const pid_t first = PidOf(name);
        // The program's parent is the supervisor, which must be a process of its own.
        const pid_t supervisor = StatFields(first)[1];
        ASSERT_NE(supervisor, first);
        // Detached like a service started directly: its own session, and not our child.
        EXPECT_EQ(StatFields(supervisor)[2], supervisor);
        EXPECT_NE(StatFields(supervisor)[0], getpid());
        if (c.Signal != 0) {
            // Only the program gets the signal, never the supervisor or the group.
            ASSERT_EQ(::kill(first, c.Signal), 0);
        } else {
            // Opening a FIFO for writing blocks until the shell has it open for its read, so the
            // code cannot be written before the shell is waiting for it.
            std::ofstream(fifo) << c.ExitCode << "\n";
        }
        // For a program with pid 1234 killed by SIGKILL (9) this is "(pid 1234) ended by signal
        // 9"; for exit code 3 it is "(pid 1234) ended with exit code 3".
        const std::string ending = "(pid " + std::to_string(first) + ") ended " +
                                   (c.Signal != 0 ? "by signal " + std::to_string(c.Signal)
                                                  : "with exit code " + std::to_string(c.ExitCode));
        if (c.Restarted) {
            // The supervisor logs the restart once the new process runs and its pid file is written.
            EXPECT_TRUE(test::WaitUntil([&] {
                // A restart counts as done only once the pid file names a new live process, the
                // state is running, and the log announces that same pid.
                const pid_t now = CurrentPid(name);
                return now > 0 && now != first && ProcessAlive(now) && StateOf(name) == ssRunning &&
                       ServiceLog(name).find("started again (pid " + std::to_string(now) + ")") !=
                           std::string::npos;
            })) << ServiceLog(name);
            // The restarted program is a child of the first supervisor.
            EXPECT_EQ(StatFields(CurrentPid(name))[1], supervisor) << "the same supervisor";
            EXPECT_NE(ServiceLog(name).find(ending + "; starting it again in 50 ms"), std::string::npos)
                << ServiceLog(name);
            EXPECT_TRUE(TarvikServicesLib::StopLocalService(name));
            // After the stop the lock is free, so no supervisor is left to start the program
            // again.
            EXPECT_TRUE(LockFree(name));
        } else {
            EXPECT_TRUE(test::WaitUntil([&] { return StateOf(name) == ssStopped; })) << ServiceLog(name);
            EXPECT_NE(ServiceLog(name).find(ending + "; not started again"), std::string::npos)
                << ServiceLog(name);
            EXPECT_EQ(ServiceLog(name).find("started again (pid"), std::string::npos) << ServiceLog(name);
            EXPECT_TRUE(LockFree(name));
            // After an ending that is not restarted, the pid file is removed.
            EXPECT_NE(::access(FManager->PidPath(name).c_str(), F_OK), 0);
        }
        // The supervisor frees its lock before it ends: wait for the end itself.
        EXPECT_TRUE(test::WaitUntil([&] { return !ProcessAlive(supervisor); }));
    }
    ::setrlimit(RLIMIT_CORE, &savedCore);
}

TEST_F(LocalServiceTest, CrashLoopPausesGrowToTheLongestAndAStopEndsTheLoop) {
    // A run as long as the test counts as recovered only after a minute, so a slow machine does
    // not reset the series.
    UseRestartPolicy(20ms, 640ms, 5, 60000ms);
    FSupervised = true;
    const std::string starts = FDir.Path() + "/starts";
    // Each run appends its start time in nanoseconds and fails with exit code 3 at once, so the
    // supervisor keeps restarting it.
    Install("LoopSvc", {"/bin/sh", "-c", "date +%s%N >> '" + starts + "'; exit 3"});
    // The first run may already have ended when the start returns, leaving the service waiting to
    // be started again; that answer is accepted too.
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("LoopSvc") || StateOf("LoopSvc") == ssStartPending);

    const std::string marker = "ended with exit code 3; starting it again in ";
    auto announced = [&] {
        std::vector<long> delays;
        const std::string log = ServiceLog("LoopSvc");
        // std::stol reads the digits after the marker and stops at the space before "ms".
        for (size_t at = 0; (at = log.find(marker, at)) != std::string::npos; at += marker.size())
            delays.push_back(std::stol(log.substr(at + marker.size())));
        return delays;
    };
    // The first six pauses add up to 1260 ms, so seven announcements take more than that plus the
    // runs themselves.
    ASSERT_TRUE(test::WaitUntil([&] { return announced().size() >= 7; }, 30s)) << ServiceLog("LoopSvc");
    std::vector<long> delays = announced();
    delays.resize(7);
    // 20 ms doubles over the five steps (20, 40, 80, 160, 320, 640) and then stays at the longest,
    // 640.
    EXPECT_EQ(delays, (std::vector<long>{20, 40, 80, 160, 320, 640, 640}));
    // Each start came no sooner than the pause announced before it.
    std::vector<long long> times;
    std::istringstream in(test::ReadText(starts));
    for (long long t; in >> t;)
        times.push_back(t);
    ASSERT_GE(times.size(), 7u);
    for (size_t i = 0; i + 1 < 7; ++i)
        EXPECT_GE(times[i + 1] - times[i], delays[i] * 1000000LL) << "start " << i + 1;

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("LoopSvc"));
    // Stopping a crash loop does not wait out a pending pause.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2000ms) << "within the stop time-out";
    EXPECT_EQ(StateOf("LoopSvc"), ssStopped);
    EXPECT_TRUE(LockFree("LoopSvc")) << "the supervisor is gone: nothing can start the program again";
}

TEST_F(LocalServiceTest, ServiceWaitingToBeStartedAgainIsStartPendingAndStopsAtOnce) {
    // A first pause of a minute keeps the service waiting to be restarted for the whole test.
    UseRestartPolicy(60000ms, 300000ms);
    FSupervised = true;
    Install("WaitSvc", {"/bin/sleep", "30"});
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("WaitSvc"));
    EXPECT_EQ(StateOf("WaitSvc"), ssRunning);
    const pid_t program = PidOf("WaitSvc");
    const pid_t supervisor = StatFields(program)[1];
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    // After the crash the state becomes start pending while the supervisor waits out its pause.
    ASSERT_TRUE(test::WaitUntil([&] { return StateOf("WaitSvc") == ssStartPending; }));
    EXPECT_TRUE(TarvikServicesLib::IsLocalServiceRunning("WaitSvc")) << "active, as systemd's auto-restart";
    EXPECT_EQ(CurrentPid("WaitSvc"), 0) << "the pid file names no process while none runs";
    std::vector<TTarvikService> services;
    TarvikServicesLib::GetServices("", SERVICE_STATE_ALL, &services);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].ServiceStatus.CurrentState, ssStartPending);
    // While waiting, the service accepts only a stop.
    EXPECT_EQ(services[0].ServiceStatus.ControlsAccepted, SERVICE_ACCEPTS_STOP);
    // A start while the service waits to be restarted is refused.
    EXPECT_FALSE(FManager->StartService("WaitSvc", services[0].ServiceStatus)) << "already starting";

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(TarvikServicesLib::StopLocalService("WaitSvc"));
    // The stop ends the wait at once instead of waiting out the 60 s pause.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2000ms);
    EXPECT_EQ(StateOf("WaitSvc"), ssStopped);
    EXPECT_FALSE(ProcessAlive(supervisor));
    EXPECT_TRUE(LockFree("WaitSvc"));
    // Because of the stop, no restart was ever logged.
    EXPECT_EQ(ServiceLog("WaitSvc").find("started again"), std::string::npos);
}

TEST_F(LocalServiceTest, StopEndsASupervisedProgramAndItsSupervisorWithoutARestart) {
    // Pauses of 20 ms would let a restart happen quickly if the stop were taken for a failure.
    UseRestartPolicy(20ms, 20ms);
    FSupervised = true;
    const std::string ready = FDir.Path() + "/ready";
    struct TCase {
        const char* Name;
        std::vector<std::string> CommandLine;
        bool Killed; // ignores SIGTERM: killed after its stop time-out
    };
    const std::vector<TCase> cases = {
        {"ObedientSvc", {"/bin/sh", "-c", ": > '" + ready + "1'; exec /bin/sleep 30"}, false},
        {"StubbornSupSvc", {"/bin/sh", "-c", "trap '' TERM; : > '" + ready + "2'; exec /bin/sleep 30"}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string readyFile = ready + std::to_string(++n);
        // The 300 ms stop time-out keeps the kill of the stubborn case short.
        FManager->Install(Config(c.Name, c.CommandLine, 300ms));
        ASSERT_TRUE(TarvikServicesLib::StartLocalService(c.Name));
        ASSERT_TRUE(test::WaitUntil([&] { return ::access(readyFile.c_str(), F_OK) == 0; }));
        const pid_t program = PidOf(c.Name);
        const pid_t supervisor = StatFields(program)[1];
        EXPECT_TRUE(TarvikServicesLib::StopLocalService(c.Name));
        EXPECT_FALSE(ProcessAlive(program));
        EXPECT_FALSE(ProcessAlive(supervisor));
        EXPECT_TRUE(LockFree(c.Name));
        EXPECT_NE(::access(FManager->PidPath(c.Name).c_str(), F_OK), 0);
        EXPECT_EQ(FLog->Contains("Service did not stop in time, killing it: " + std::string(c.Name)),
                  c.Killed);
        // "again" appears in both "started again" and "not started again", so neither ending was
        // logged after a stop.
        EXPECT_EQ(ServiceLog(c.Name).find("again"), std::string::npos) << ServiceLog(c.Name);
    }
}

struct TPolicyCase {
    unsigned Failures;
    long long DelayMs;
};

TEST(RestartPolicy, PausesGrowFromTheFirstToTheLongestOverTheSteps) {
    // The unit's policy: 5 s growing to 5 minutes in 6 steps.
    const TRestartPolicy unit;
    // Failures 0 and 1 give the first pause; from 2 on each pause is about 1.979 times the one
    // before (60 to the power 1/6, as 300000 / 5000 = 60), so 2 gives 9893 and 7 reaches 300000,
    // where it stays.
    const std::vector<TPolicyCase> cases = {{0, 5000},  {1, 5000},   {2, 9893},   {3, 19574},   {4, 38730},
                                            {5, 76631}, {6, 151622}, {7, 300000}, {100, 300000}};
    for (const auto& c : cases)
        EXPECT_EQ(unit.DelayAfter(c.Failures).count(), c.DelayMs) << c.Failures;
    // No growth when there is no room or no steps.
    EXPECT_EQ((TRestartPolicy{50ms, 50ms}).DelayAfter(5), 50ms);
    EXPECT_EQ((TRestartPolicy{50ms, 10ms}).DelayAfter(5), 50ms);
    EXPECT_EQ((TRestartPolicy{50ms, 800ms, 0}).DelayAfter(5), 50ms);
    // The supervisor's table of pauses ends at the longest, however many steps there are.
    for (unsigned steps : {6u, 100u}) {
        TSupervisorPlan plan;
        plan.SetPolicy({5000ms, 300000ms, steps});
        ASSERT_GT(plan.DelayCount, 1u);
        EXPECT_EQ(plan.DelaysMs[0], 5000);
        EXPECT_EQ(plan.DelaysMs[plan.DelayCount - 1], 300000) << steps;
        EXPECT_LT(plan.DelaysMs[plan.DelayCount - 2], 300000) << steps;
    }
}

TEST(RestartPolicy, EnvironmentSetsThePausesOnlyWithSensibleValues) {
    struct TCase {
        const char* Delay;
        const char* MaxDelay;
        long long ExpectedDelay, ExpectedMax;
    };
    // Unset or empty values, zero, a negative number, trailing characters, an exponent and a
    // number too large all fall back to 5000 and 300000; a valid longest pause below the first is
    // raised to the first.
    const std::vector<TCase> cases = {
        {nullptr, nullptr, 5000, 300000}, {"250", "1000", 250, 1000},
        {"", "", 5000, 300000},           {"0", "-5", 5000, 300000},
        {"12x", "1e3", 5000, 300000},     {"99999999999", nullptr, 5000, 300000},
        {"8000", "2000", 8000, 8000}, // the longest is never shorter than the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Delay ? c.Delay : "(unset)") + " " +
                     (c.MaxDelay ? c.MaxDelay : "(unset)"));
        if (c.Delay)
            ::setenv(RESTART_DELAY_ENV, c.Delay, 1);
        if (c.MaxDelay)
            ::setenv(RESTART_MAX_DELAY_ENV, c.MaxDelay, 1);
        // The variables are read here and removed right after, so each case, and each later test,
        // starts with them unset.
        const TRestartPolicy policy = TRestartPolicy::FromEnvironment();
        ::unsetenv(RESTART_DELAY_ENV);
        ::unsetenv(RESTART_MAX_DELAY_ENV);
        EXPECT_EQ(policy.Delay.count(), c.ExpectedDelay);
        EXPECT_EQ(policy.MaxDelay.count(), c.ExpectedMax);
        // The step count stays 6 whatever the variables say.
        EXPECT_EQ(policy.Steps, 6u);
    }
}

struct TSwitchRun {
    std::vector<std::string> Params;
    int ExitCode;
    // Whether the service is registered once the switches have run.
    bool Installed; // afterwards
    std::string Out, Err;
};

TEST_F(LocalServiceTest, InstallAndUninstallSwitches) {
    // Switches may start with '/', '-' or '\' and ignore case. "silent" drops the success message
    // but not the error text, and the error exit code is 1.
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
        // An exit code means an install or uninstall switch was handled.
        auto code = RunServiceInstallSwitches(TServiceSwitches::Parse(TCommandLineSwitches(step.Params)), c,
                                              *FManager, out, err);
        ASSERT_TRUE(code.has_value()) << step.Params[0];
        EXPECT_EQ(*code, step.ExitCode) << step.Params[0];
        EXPECT_EQ(TarvikServicesLib::IsLocalServiceInstalled("SwitchSvc"), step.Installed) << step.Params[0];
        EXPECT_EQ(out.str(), step.Out) << step.Params[0];
        EXPECT_EQ(err.str(), step.Err) << step.Params[0];
    }
    std::ostringstream out, err;
    // With neither switch given there is no exit code to return.
    EXPECT_FALSE(RunServiceInstallSwitches(TServiceSwitches::Parse(TCommandLineSwitches({"/standalone"})), c,
                                           *FManager, out, err)
                     .has_value());

    // Removing a running service stops it first.
    ASSERT_TRUE(TarvikServicesLib::StartLocalService("SwitchSvc"));
    pid_t pid = PidOf("SwitchSvc");
    // Uninstalling a running service stops it before removing it, as the dead process shows.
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

// The variables choose the local registry and its state folder; clearing the active manager first
// makes the next ActiveServiceManager call choose again.
TEST(ActiveServiceManager, EnvironmentChoosesTheLocalRegistryAndItsFolder) {
    setenv("HV_SERVICE_MANAGER", "local", 1);
    setenv("HV_SERVICE_STATE_DIR", "/tmp/hv-state-of-test", 1);
    SetActiveServiceManager(nullptr);
    auto manager = std::dynamic_pointer_cast<TLocalServiceManager>(ActiveServiceManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Options().StateDir, "/tmp/hv-state-of-test");
    // A second call returns the same registry instead of choosing again.
    EXPECT_EQ(ActiveServiceManager(), manager) << "chosen once";
    // Cleared again so later code does not keep a registry pointing at the test folder.
    SetActiveServiceManager(nullptr);
    unsetenv("HV_SERVICE_MANAGER");
    unsetenv("HV_SERVICE_STATE_DIR");

    TServiceConfig self = TServiceConfig::ForThisProgram("Self", "Self test", TServiceStartType::Manual);
    ASSERT_EQ(self.CommandLine.size(), 1u);
    // The command line is this test program's own path and nothing else.
    EXPECT_TRUE(self.CommandLine[0].ends_with("/foundation_tests")) << self.CommandLine[0];
    EXPECT_NO_THROW(ValidateServiceConfig(self));
}

} // namespace
} // namespace hv
