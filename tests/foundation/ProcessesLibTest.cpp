/*
 * Exercises the process helpers through real child programs: splitting command lines, starting
 * programs and reading their exit codes, killing them by path, and the exclusive per-name markers.
 * The fixture sends log output to an in-memory destination and keeps markers in a temporary
 * folder. Some checks start a copy of this test binary that runs a single disabled helper test, so
 * that behaviour seen from another process can be checked.
 */
#include "foundation/system/ProcessesLib.h"
#include "FileTestSupport.h"
#include "foundation/logging/CodeSite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace hv;
using namespace hv::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// /proc/self/exe names the running binary's file, the same form the full-path process listings are
// compared with.
std::string SelfExe() {
    return fs::read_symlink("/proc/self/exe").string();
}

// Status of a child that has ended, or -1 when it is still running after the watchdog.
int Reap(pid_t pid, bool wait = true) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + Watchdog;
    // The body runs at least once, so wait = false gives a single non-blocking check. WNOHANG
    // makes waitpid return 0 while the child still runs, and the status is returned raw for
    // WIFSIGNALED and WTERMSIG.
    do {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(5ms);
    } while (wait && std::chrono::steady_clock::now() < deadline);
    return -1;
}

class ProcessesLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
        TarvikProcessesLib::SetMarkerDirectory(FDir / "markers");
    }
    void TearDown() override {
        TCodeSiteDispatcher::Instance().SetDestinations({});
        // Resetting both keeps later tests from logging into this fixture's destination or putting
        // markers in its temporary folder.
        TarvikProcessesLib::SetMarkerDirectory("");
    }
    TTempFolder FDir;
    std::shared_ptr<TMemoryLogDestination> FLog;
};

} // namespace

TEST(SplitCommandLine, FollowsTheShellsQuotingWithoutAnyExpansion) {
    // Expected values as python3's shlex.split gives them.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a b  c", {"a", "b", "c"}},
        {"/bin/sh -c 'exit 3'", {"/bin/sh", "-c", "exit 3"}},
        {"\"/opt/My Prog/run\" --name=\"x y\"", {"/opt/My Prog/run", "--name=x y"}},
        {"a\\ b", {"a b"}},
        {"\"a\\\"b\\\\c\\d\"", {"a\"b\\c\\d"}},
        {"'it''s'", {"its"}},
        {"''", {""}},
        {"a''b", {"ab"}},
        {"'a\\b'", {"a\\b"}},
        {"$HOME *.txt ; rm -rf x | y", {"$HOME", "*.txt", ";", "rm", "-rf", "x", "|", "y"}},
        {"\tlead trail \r\n", {"lead", "trail"}},
        {"", {}},
    };
    // The cases show the rules. Single quotes keep backslashes literally. Inside double quotes a
    // backslash escapes only a quote or a backslash, so "\d" stays as it is. Adjacent quoted
    // pieces join into one word, '' yields an empty word, and $, * and ; stay plain words.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(TarvikProcessesLib::SplitCommandLine(line), expected) << line;
    // An unclosed quote of either kind throws rather than taking the rest of the line as a word.
    EXPECT_THROW(TarvikProcessesLib::SplitCommandLine("run \"unclosed"), EProcessError);
    EXPECT_THROW(TarvikProcessesLib::SplitCommandLine("run 'unclosed"), EProcessError);
}

TEST_F(ProcessesLibTest, CreateProcessAndWaitGivesTheExitCodeOrTheStartError) {
    int retVal = -1;
    EXPECT_TRUE(TarvikProcessesLib::CreateProcessAndWait("/bin/sh -c 'exit 3'", SW_HIDE, retVal));
    EXPECT_EQ(retVal, 3);

    EXPECT_FALSE(TarvikProcessesLib::CreateProcessAndWait(FDir / "no-such-program", SW_HIDE, retVal));
    // A program that cannot start makes the call return false, with the error number in retVal.
    // That is 2 (ENOENT) for a missing path or a bare name not found on the search path, EACCES
    // for a file without execute permission, and EINVAL for a line that cannot be split.
    EXPECT_EQ(retVal, 2);
    EXPECT_FALSE(TarvikProcessesLib::CreateProcessAndWait("hv-no-such-program-on-path x", SW_HIDE, retVal));
    EXPECT_EQ(retVal, 2);
    std::ofstream(FDir / "notexec.sh") << "exit 0\n";
    EXPECT_FALSE(TarvikProcessesLib::CreateProcessAndWait(FDir / "notexec.sh", SW_HIDE, retVal));
    EXPECT_EQ(retVal, EACCES);
    EXPECT_FALSE(TarvikProcessesLib::CreateProcessAndWait("", SW_HIDE, retVal));
    EXPECT_FALSE(TarvikProcessesLib::CreateProcessAndWait("/bin/true 'open", SW_HIDE, retVal));
    EXPECT_EQ(retVal, EINVAL);

    // A signal's death is 128 + the signal.
    EXPECT_TRUE(TarvikProcessesLib::CreateProcessAndWait("/bin/sh -c 'kill -9 $$'", SW_HIDE, retVal));
    // kill -9 ends the shell by SIGKILL, so retVal is 128 + 9 = 137.
    EXPECT_EQ(retVal, 128 + SIGKILL);
}

TEST_F(ProcessesLibTest, ArgumentsArriveWholeAndNoShellOrHandleIsInvolved) {
    const std::string out = FDir / "args.txt";
    int retVal = -1;
    // The words after the script are positional parameters of sh: they reach the program as given,
    // ";" and "$HOME" included, with nothing run or expanded on the way.
    ASSERT_TRUE(TarvikProcessesLib::CreateProcessAndWait("/bin/sh -c 'printf \"%s|\" \"$@\" > \"$0\"' '" +
                                                             out + "' \"a b\" 'c\"d' ';' '$HOME' ''",
                                                         SW_HIDE, retVal));
    EXPECT_EQ(retVal, 0);
    // sh takes the word after the script as $0, the output path, and the rest as $@. printf writes
    // each of them followed by "|", and the final '' argument produces the trailing "||".
    EXPECT_EQ(ReadFile(out), "a b|c\"d|;|$HOME||");

    // A descriptor of ours without close-on-exec is not inherited.
    int fds[2];
    // pipe sets no close-on-exec flag, so fds[1] stays open and would be inherited unless the
    // library closes it.
    ASSERT_EQ(::pipe(fds), 0);
    const std::string probe = "/bin/sh -c '[ -e /proc/$$/fd/" + std::to_string(fds[1]) + " ]'";
    ASSERT_TRUE(TarvikProcessesLib::CreateProcessAndWait(probe, SW_HIDE, retVal));
    // The probe shell exits 1 when its /proc entry for that descriptor number is missing, which
    // means the descriptor did not reach the child.
    EXPECT_EQ(retVal, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(ProcessesLibTest, CreateProcessAndWaitWithATimeOutKillsAndReapsTheProgram) {
    int retVal = -1;
    EXPECT_FALSE(TarvikProcessesLib::CreateProcessAndWait("/bin/sleep 60", SW_HIDE, retVal, 50ms));
    EXPECT_EQ(retVal, ETIMEDOUT);
    // With WNOHANG, waitpid(-1) returns -1 only when this process has no children at all, which
    // shows the killed sleep was also reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1); // nothing left to reap
}

TEST_F(ProcessesLibTest, TerminateByFullPathKillsOnlyThatCopy) {
    // The pid in the name keeps concurrent runs of this test from matching each other's copies.
    const std::string name = "hvsleep-" + std::to_string(::getpid());
    fs::create_directories(FDir / "a");
    fs::create_directories(FDir / "b");
    const std::string a = FDir / ("a/" + name), b = FDir / ("b/" + name);
    fs::copy_file("/bin/sleep", a);
    fs::copy_file("/bin/sleep", b);
    const pid_t pidA = SpawnChild({a, "60"});
    const pid_t pidB = SpawnChild({b, "60"});
    ASSERT_TRUE(WaitUntil([&] {
        return TarvikProcessesLib::IsProcessRunning(a, true) && TarvikProcessesLib::IsProcessRunning(b, true);
    }));

    std::vector<std::string> names;
    EXPECT_TRUE(TarvikProcessesLib::GetProcessListSpecific(a, names, true));
    EXPECT_EQ(names, std::vector<std::string>{a});
    EXPECT_TRUE(TarvikProcessesLib::GetProcessListSpecific("/elsewhere/" + name, names, false));
    // Without the full-path flag, entries are bare file names, so both copies appear and the
    // folder in the query plays no part.
    EXPECT_EQ(names, (std::vector<std::string>{name, name}));
    EXPECT_FALSE(
        TarvikProcessesLib::IsProcessRunning(FDir / ("A/" + name), true)); // names are case-sensitive

    EXPECT_TRUE(TarvikProcessesLib::TerminateProcess(a, true));
    const int statusA = Reap(pidA);
    EXPECT_TRUE(WIFSIGNALED(statusA) && WTERMSIG(statusA) == SIGKILL);
    // Reap with wait = false checks once, and -1 means the second copy is still running.
    EXPECT_EQ(Reap(pidB, false), -1) << "the copy in the other folder must survive";
    EXPECT_TRUE(FLog->Contains("Found process: " + a));
    EXPECT_TRUE(FLog->Contains("Received WAIT_OBJECT_0"));

    // A program whose file was replaced (as an update does) still matches its path.
    fs::remove(b);
    EXPECT_TRUE(TarvikProcessesLib::IsProcessRunning(b, true));
    // Without the full-path check the file name decides, wherever the program lies.
    EXPECT_TRUE(TarvikProcessesLib::TerminateProcess("/elsewhere/" + name, false));
    const int statusB = Reap(pidB);
    EXPECT_TRUE(WIFSIGNALED(statusB) && WTERMSIG(statusB) == SIGKILL);

    EXPECT_FALSE(TarvikProcessesLib::TerminateProcess(a, true)); // nothing left: no error
}

TEST_F(ProcessesLibTest, TerminateNeverKillsTheCallingProcess) {
    // A private copy of this test program asks to terminate its own file.
    const std::string copy = FDir / "selfkill";
    // Running a copy means the helper's own path names only the helper process, so a wrong kill
    // could never reach this test run.
    fs::copy_file(SelfExe(), copy);
    int retVal = -1;
    ASSERT_TRUE(TarvikProcessesLib::CreateProcessAndWait(
        copy + " --gtest_also_run_disabled_tests --gtest_filter=ProcessHelper.DISABLED_TerminateOwnFile",
        SW_HIDE, retVal));
    // Exit code 0 shows the helper's checks passed and that it was not killed; a SIGKILL would
    // give 137.
    EXPECT_EQ(retVal, 0);
}

TEST(ProcessHelper, DISABLED_TerminateOwnFile) {
    auto log = std::make_shared<TMemoryLogDestination>();
    TCodeSiteDispatcher::Instance().SetDestinations({log});
    EXPECT_FALSE(TarvikProcessesLib::TerminateProcess(SelfExe(), true));
    EXPECT_TRUE(log->Contains("Not terminating the calling process itself"));
    TCodeSiteDispatcher::Instance().SetDestinations({});
}

TEST_F(ProcessesLibTest, TheMarkerIsExclusiveAndFreedWhenReleased) {
    const std::string name = "Global\\HVEDIClient/Instance 1";
    EXPECT_FALSE(TarvikProcessesLib::IsAppRunning(name));
    auto marker = TarvikProcessesLib::RegisterAppRunning(name);
    ASSERT_GE(marker->Handle, 0);
    EXPECT_TRUE(TarvikProcessesLib::IsAppRunning(name));
    try {
        // A second registration of the same name throws, with the name in the message, instead of
        // sharing the marker.
        TarvikProcessesLib::RegisterAppRunning(name);
        FAIL() << "second marker taken";
    } catch (const EProcessError& e) {
        EXPECT_EQ(e.Message(), "Semaphore already exists: " + name);
    }
    EXPECT_TRUE(TarvikProcessesLib::IsAppRunning(name));
    EXPECT_FALSE(TarvikProcessesLib::IsAppRunning("HVEDIClientUpd"));
    // The name never leaves the marker folder.
    for (const auto& e : fs::recursive_directory_iterator(FDir.Path()))
        if (!e.is_directory()) {
            EXPECT_EQ(e.path().parent_path().string(), FDir / "markers") << e.path();
        }

    TarvikProcessesLib::UnregisterAppRunning(*marker);
    EXPECT_FALSE(TarvikProcessesLib::IsAppRunning(name));
    EXPECT_GE(TarvikProcessesLib::RegisterAppRunning(name)->Handle, 0);
}

TEST_F(ProcessesLibTest, AMarkerHeldByAKilledProcessIsFreeAgain) {
    const std::string name = "HVEDIClient";
    ::setenv("HV_TEST_MARKER_DIR", (FDir / "markers").c_str(), 1);
    const pid_t child = SpawnChild(
        {SelfExe(), "--gtest_also_run_disabled_tests", "--gtest_filter=ProcessHelper.DISABLED_HoldMarker"});
    ::unsetenv("HV_TEST_MARKER_DIR");
    ASSERT_TRUE(WaitUntil([&] { return TarvikProcessesLib::IsAppRunning(name); }));
    EXPECT_THROW(TarvikProcessesLib::RegisterAppRunning(name), EProcessError);

    ::kill(child, SIGKILL);
    const int status = Reap(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The marker is free again once its holder has been killed, with no release call made.
    EXPECT_FALSE(TarvikProcessesLib::IsAppRunning(name));
    EXPECT_GE(TarvikProcessesLib::RegisterAppRunning(name)->Handle, 0);
}

TEST(ProcessHelper, DISABLED_HoldMarker) {
    const char* dir = std::getenv("HV_TEST_MARKER_DIR");
    ASSERT_NE(dir, nullptr);
    TarvikProcessesLib::SetMarkerDirectory(dir);
    auto marker = TarvikProcessesLib::RegisterAppRunning("HVEDIClient");
    ASSERT_GE(marker->Handle, 0);
    std::this_thread::sleep_for(Watchdog); // until killed
}

TEST(ProcessesLib, ProcessListAndAdminTest) {
    std::vector<TProcessEntry> list;
    // With true the entries carry full paths, and with false bare file names; both lists must
    // contain this process with its own pid.
    ASSERT_TRUE(TarvikProcessesLib::GetProcessList(list, true));
    const std::string self = SelfExe();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const TProcessEntry& e) {
        return e.Name == self && e.ProcessID == ::getpid();
    }));
    ASSERT_TRUE(TarvikProcessesLib::GetProcessList(list, false));
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const TProcessEntry& e) {
        return e.Name == fs::path(self).filename() && e.ProcessID == ::getpid();
    }));
    EXPECT_TRUE(TarvikProcessesLib::IsProcessRunning(self, true));
    EXPECT_FALSE(TarvikProcessesLib::IsProcessRunning("/no/such/program", true));
    EXPECT_EQ(TarvikProcessesLib::IsCurrentProcessRunAsAdmin(), ::geteuid() == 0);
}

TEST_F(ProcessesLibTest, RunExecutableStartsTheProgramInItsFolderWithoutWaiting) {
    const std::string out = FDir / "started.txt";
    EXPECT_TRUE(
        TarvikProcessesLib::RunExecutable(0, "/bin/sh", "-c 'pwd > started.txt'", FDir.Path(), SW_SHOW));
    // RunExecutable returns without waiting, so the file is polled until pwd has written it.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(out) == FDir.Path() + "\n"; }));
    EXPECT_FALSE(TarvikProcessesLib::RunExecutable(0, "hv-no-such-program", "", "", SW_SHOW));
    EXPECT_FALSE(TarvikProcessesLib::RunExecutable(0, "--help", "", "", SW_SHOW)); // never an option
    // The parameters are split like a command line, so an unclosed quote makes the call fail.
    EXPECT_FALSE(TarvikProcessesLib::RunExecutable(0, "/bin/sh", "'unclosed", "", SW_SHOW));
}
