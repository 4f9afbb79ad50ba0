/*
 * Tests the crash reporter by crashing a forked child and then reading the report it leaves. Each
 * test gets its own folder, named from the process id and the test name, and the fixture removes
 * it before and after the test. Inside EXPECT_EXIT the child points the reporter at FDir/reports,
 * installs it with InitComboService and crashes, either by a signal or by an exception escaping a
 * thread. The parent then reads the report through Report.
 */
#include "foundation/logging/CrashReporter.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace hv {
namespace {

namespace fs = std::filesystem;

class CrashReporter : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps separate test processes apart, and the test name keeps each test's
        // folder apart. remove_all clears anything an earlier run left behind.
        FDir = fs::temp_directory_path() / ("hv-crash-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    // Reads the report under the same reports subfolder the tests pass as dir. It yields an empty
    // string when no report was written, because the stream never opened.
    std::string Report() const {
        std::ifstream in(FDir / "reports" / DefaultBugReportFileName);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path FDir;
};

TEST_F(CrashReporter, BugReportFolderIsMadeAndKeepsTheFileName) {
    auto& lib = MadExceptLibInstance();
    // Both missing levels, a and b, must be created by the call itself.
    lib.SetBugReportOutputDir((FDir / "a" / "b").string());
    EXPECT_TRUE(fs::is_directory(FDir / "a" / "b"));
    EXPECT_EQ(lib.BugReportFile(), (FDir / "a" / "b" / DefaultBugReportFileName).string());
    fs::create_directories(FDir);
    std::ofstream(FDir / "file") << "x";
    // A path under a regular file cannot become a folder, so the call throws. The earlier report
    // file name must survive the failure unchanged.
    EXPECT_THROW(lib.SetBugReportOutputDir((FDir / "file" / "sub").string()), Exception);
    EXPECT_EQ(lib.BugReportFile(), (FDir / "a" / "b" / DefaultBugReportFileName).string());
    // The flag picks the exception box: true gives ExceptionBoxNone, and false gives
    // ExceptionBoxFull.
    lib.InitComboService(true);
    EXPECT_EQ(lib.ExceptionBox(), TTarvikMadExceptLib::ExceptionBoxNone);
    lib.InitComboService(false);
    EXPECT_EQ(lib.ExceptionBox(), TTarvikMadExceptLib::ExceptionBoxFull);
}

TEST_F(CrashReporter, FatalSignalWritesSignalAndBacktrace) {
    const std::string dir = (FDir / "reports").string();
    // Only the forked child installs the handler. The child must still die by SIGSEGV after the
    // report is written, so writing the report must not swallow the signal.
    EXPECT_EXIT(
        {
            MadExceptLibInstance().SetBugReportOutputDir(dir);
            MadExceptLibInstance().InitComboService(true);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string report = Report();
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
    EXPECT_NE(report.find("Backtrace:\n"), std::string::npos) << report;
    EXPECT_NE(report.find("foundation_tests"), std::string::npos) << report; // a frame of this program
}

TEST_F(CrashReporter, UncaughtExceptionInAThreadIsReported) {
    const std::string dir = (FDir / "reports").string();
    // The exception escapes the thread, std::terminate runs and the child dies by SIGABRT. The
    // report must name both std::terminate and the exception's class and message.
    EXPECT_EXIT(
        {
            MadExceptLibInstance().SetBugReportOutputDir(dir);
            MadExceptLibInstance().InitComboService(true);
            std::thread([] { throw EConvertError("bad value 42"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::string report = Report();
    EXPECT_NE(report.find("std::terminate"), std::string::npos) << report;
    EXPECT_NE(report.find("EConvertError: bad value 42"), std::string::npos) << report;
    // The abort that follows std::terminate must not add a second, signal-style entry to the same
    // report.
    EXPECT_EQ(report.find("Signal: 6"), std::string::npos) << "reported twice:\n" << report;
}

TEST_F(CrashReporter, WindowModeAlsoShowsTheReportOnTheTerminal) {
    const std::string dir = (FDir / "reports").string();
    // With false, the third argument of EXPECT_EXIT is a regular expression matched against the
    // child's standard error. This requires the report to be printed there as well, and the
    // parentheses are escaped for the regex.
    EXPECT_EXIT(
        {
            MadExceptLibInstance().SetBugReportOutputDir(dir);
            MadExceptLibInstance().InitComboService(false);
            raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "Signal: 8 \\(SIGFPE\\)");
    EXPECT_NE(Report().find("SIGFPE"), std::string::npos);
}

} // namespace
} // namespace hv
