// The settings monitor: takes a changed file over, never a half-written one, and ignores a file
// whose time went backwards.
#include "client/MonitorCodeSiteConfigThread.h"
#include "../foundation/ServiceTestSupport.h"
#include "client/EDIClientPersistedConfig.h"
#include "foundation/logging/CodeSite.h"

#include <filesystem>
#include <functional>

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hv {
namespace {

using test::TTempDir;
using test::WaitUntil;

// The stream closes when the function returns, so the whole text is on disk before the caller sets
// the time or the monitor reads the file.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Both the access and modification times get the given whole second with zero nanoseconds, so a
// test can repeat an exact time. A failed ASSERT here only returns from this helper.
void SetModifiedTime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Only the FileLog value varies, so the callback's LastFileLog shows which document was taken
// over.
std::string LoggingFile(const std::string& fileLog) {
    return "<EDIClientSettings><DataLists><Logging><FileLog>" + fileLog +
           "</FileLog></Logging></DataLists></EDIClientSettings>";
}

class MonitorTest : public ::testing::Test {
protected:
    // The monitor polls every 20 ms. Call Start only once the file is in place, because the time
    // found at start counts as already applied.
    void Start() {
        Monitor = MakeTimerThread<TMonitorCodeSiteConfigThread>(
            FileName, Logging, 20u, std::string("TMonitorCodeSiteConfigThread"), false,
            [this](TTarvikDataList& list) {
                // LastFileLog is stored before Applied is incremented, so a waiter that sees the
                // new count also sees the value that came with it.
                LastFileLog = list.LookUp("FileLog")->AsBoolean() ? 1 : 0;
                ++Applied;
            });
    }
    // Killing the monitor here stops its callback from touching this fixture's members after they
    // are destroyed.
    void TearDown() override {
        if (Monitor)
            Monitor->Kill();
    }
    // Several ticks pass (the interval is 20 ms).
    void LetTicksPass() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    TTempDir Dir;
    // Members are initialised in declaration order, so Dir must come before FileName, and FileName
    // before Config and Logging.
    std::string FileName = Dir.Path() + "/SETTINGS.XML";
    TEDIClientPersistedConfig Config{nullptr, FileName, nullptr};
    TTarvikDataList* Logging = Config.ConfigList.FindByConfigName("Logging");
    std::atomic<int> Applied{0};
    // -1 means no document has been applied yet.
    std::atomic<int> LastFileLog{-1};
    // Declared last, so it is destroyed first, before the members its callback uses.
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
    // More ticks with the time unchanged at 1000005 must not apply the file a second time.
    EXPECT_EQ(Applied, 1);
}

TEST_F(MonitorTest, FileCreatedAfterStartIsTakenOver) {
    Start();
    // No time is set, so the monitor sees whatever time the write gives the new file.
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
    // The truncated document is rejected without its time being recorded, which lets a complete
    // file with the same time still count as a change.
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
    // 999000 is earlier than the recorded 1000000, so the monitor must not take it over.
    SetModifiedTime(FileName, 999000); // restored from a backup
    LetTicksPass();
    EXPECT_EQ(Applied, 0);
}

// A file that reads but is not the settings would read as the defaults, which switch the file log
// off: it is told once, the logging in force stays, and the good file after it is taken over.
TEST_F(MonitorTest, FileThatIsNotTheSettingsKeepsTheLoggingInForce) {
    namespace fs = std::filesystem;
    // Damage turns the good file into a bad one, and Told is text the warning must contain.
    struct TCase {
        const char* Name;
        std::function<void()> Damage;
        std::string Told;
    };
    const std::vector<TCase> cases = {
        {"emptied", [&] { WriteText(FileName, ""); }, FileName + " is empty"},
        {"misspelt root",
         [&] {
             WriteText(FileName, "<EDIClientSetings><DataLists><Logging/></DataLists></EDIClientSetings>");
         },
         "has the document element <EDIClientSetings>"},
        {"a folder",
         [&] {
             fs::remove(FileName);
             fs::create_directory(FileName);
         },
         FileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case sends log output to memory and restores the dispatcher's destinations and
        // enabled flag at its end.
        auto memory = std::make_shared<TMemoryLogDestination>();
        const auto saved = TCodeSiteDispatcher::Instance().Destinations();
        const bool enabled = TCodeSiteDispatcher::Instance().Enabled();
        TCodeSiteDispatcher::Instance().SetDestinations({memory});
        // a client module made by an earlier test may have left logging off
        TCodeSiteDispatcher::Instance().SetEnabled(true);
        // Flushing first lets queued entries reach memory. Only entries with both the case's text
        // and the kept-settings phrase are counted.
        const auto told = [&] {
            TCodeSiteDispatcher::Instance().Flush();
            size_t n = 0;
            for (const auto& e : memory->Entries())
                n += e.Text.find(c.Told) != std::string::npos &&
                     e.Text.find("the logging settings in force are kept") != std::string::npos;
            return n;
        };
        // remove_all also clears a folder left by the previous case.
        fs::remove_all(FileName);
        WriteText(FileName, LoggingFile("1"));
        SetModifiedTime(FileName, 1000000);
        Applied = 0;
        Start();
        c.Damage();
        // The times 1000000, 1000005 and 1000010 each rise, so every step is a real change.
        SetModifiedTime(FileName, 1000005);
        EXPECT_TRUE(WaitUntil([&] { return told() >= 1; }));
        fs::remove_all(FileName);
        WriteText(FileName, LoggingFile("1"));
        SetModifiedTime(FileName, 1000010);
        EXPECT_TRUE(WaitUntil([&] { return Applied >= 1; }));
        // Stopping and dropping the monitor freezes the counts before they are checked and lets
        // the next case start a new one.
        Monitor->Kill();
        Monitor.reset();
        EXPECT_EQ(Applied, 1) << "the damaged file was applied";
        EXPECT_EQ(LastFileLog, 1);
        // Several ticks saw the damaged file, yet exactly one warning is expected.
        EXPECT_EQ(told(), 1u) << "told once for one change";
        TCodeSiteDispatcher::Instance().SetDestinations(saved);
        TCodeSiteDispatcher::Instance().SetEnabled(enabled);
    }
}

// The constructor throws on a null list or an empty file name before any thread is started.
TEST(MonitorCreateTest, ListAndFileNameAreRequired) {
    TEDIClientPersistedConfig config(nullptr, "/nonexistent/SETTINGS.XML", nullptr);
    EXPECT_THROW(TMonitorCodeSiteConfigThread("x", nullptr, 20, "m", false, nullptr), Exception);
    EXPECT_THROW(TMonitorCodeSiteConfigThread("", config.ConfigList[2], 20, "m", false, nullptr), Exception);
}

} // namespace
} // namespace hv
