// The settings monitor: takes a changed file over, never a half-written one, and ignores a file
// whose time went backwards.
#include "client/MonitorCodeSiteConfigThread.h"
#include "../foundation/ServiceTestSupport.h"
#include "client/EDIClientPersistedConfig.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hv {
namespace {

using test::TTempDir;
using test::WaitUntil;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void SetModifiedTime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string LoggingFile(const std::string& fileLog) {
    return "<EDIClientSettings><DataLists><Logging><FileLog>" + fileLog +
           "</FileLog></Logging></DataLists></EDIClientSettings>";
}

class MonitorTest : public ::testing::Test {
protected:
    void Start() {
        Monitor = MakeTimerThread<TMonitorCodeSiteConfigThread>(
            FileName, Logging, 20u, std::string("TMonitorCodeSiteConfigThread"), false,
            [this](TTarvikDataList& list) {
                LastFileLog = list.LookUp("FileLog")->AsBoolean() ? 1 : 0;
                ++Applied;
            });
    }
    void TearDown() override {
        if (Monitor)
            Monitor->Kill();
    }
    // Several ticks pass (the interval is 20 ms).
    void LetTicksPass() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    TTempDir Dir;
    std::string FileName = Dir.Path() + "/SETTINGS.XML";
    TEDIClientPersistedConfig Config{nullptr, FileName, nullptr};
    TTarvikDataList* Logging = Config.ConfigList.FindByConfigName("Logging");
    std::atomic<int> Applied{0};
    std::atomic<int> LastFileLog{-1};
    TTimerThreadPtr<TMonitorCodeSiteConfigThread> Monitor;
};

TEST_F(MonitorTest, ChangedFileIsAppliedAndAnUnchangedOneIsNot) {
    WriteText(FileName, LoggingFile("0"));
    SetModifiedTime(FileName, 1000000);
    Start();
    LetTicksPass();
    EXPECT_EQ(Applied, 0); // the time at start counts as applied
    WriteText(FileName, LoggingFile("1"));
    SetModifiedTime(FileName, 1000005);
    ASSERT_TRUE(WaitUntil([&] { return Applied == 1; }));
    EXPECT_EQ(LastFileLog, 1);
    LetTicksPass();
    EXPECT_EQ(Applied, 1);
}

TEST_F(MonitorTest, FileCreatedAfterStartIsTakenOver) {
    Start();
    WriteText(FileName, LoggingFile("1"));
    ASSERT_TRUE(WaitUntil([&] { return Applied == 1; }));
    EXPECT_EQ(LastFileLog, 1);
}

TEST_F(MonitorTest, HalfWrittenFileIsReadAgainOnceComplete) {
    WriteText(FileName, LoggingFile("0"));
    SetModifiedTime(FileName, 1000000);
    Start();
    WriteText(FileName, "<EDIClientSettings><DataLists><Logging><FileLog>1</FileLog>");
    SetModifiedTime(FileName, 1000005);
    LetTicksPass();
    EXPECT_EQ(Applied, 0);
    EXPECT_EQ(Monitor->LastFileModifiedTime().tv_sec, 1000000);
    // Completed within the same second: the time alone does not tell the difference.
    WriteText(FileName, LoggingFile("1"));
    SetModifiedTime(FileName, 1000005);
    ASSERT_TRUE(WaitUntil([&] { return Applied == 1; }));
    EXPECT_EQ(LastFileLog, 1);
}

TEST_F(MonitorTest, TimeMovedBackwardsIsNoChange) {
    WriteText(FileName, LoggingFile("0"));
    SetModifiedTime(FileName, 1000000);
    Start();
    WriteText(FileName, LoggingFile("1"));
    SetModifiedTime(FileName, 999000); // restored from a backup
    LetTicksPass();
    EXPECT_EQ(Applied, 0);
}

TEST(MonitorCreateTest, ListAndFileNameAreRequired) {
    TEDIClientPersistedConfig config(nullptr, "/nonexistent/SETTINGS.XML", nullptr);
    EXPECT_THROW(TMonitorCodeSiteConfigThread("x", nullptr, 20, "m", false, nullptr), Exception);
    EXPECT_THROW(TMonitorCodeSiteConfigThread("", config.ConfigList[2], 20, "m", false, nullptr), Exception);
}

} // namespace
} // namespace hv
