#include "foundation/logging/CodeSiteDestinations.h"
#include "foundation/logging/CodeSiteManager.h"
#include "foundation/logging/LogRepeatFold.h"

#include "LoopbackPeer.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sys/resource.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CodeSiteDestinations : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("hv-log-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
    }
    void TearDown() override {
        TCodeSiteDispatcher::Instance().SetDestinations({});
        TCodeSiteDispatcher::Instance().SetEnabled(true);
        fs::remove_all(FDir);
    }

    // Every later entry goes to the memory destination answered, alone.
    static std::shared_ptr<TMemoryLogDestination> LogInMemory() {
        auto memory = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().Flush();
        TCodeSiteDispatcher::Instance().SetDestinations({memory});
        return memory;
    }
    static std::vector<std::string> Texts(const TMemoryLogDestination& memory) {
        std::vector<std::string> out;
        for (const auto& e : memory.Entries())
            out.push_back(e.Text);
        return out;
    }

    static std::vector<std::string> ReadLines(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    // Every line of every file in the folder.
    std::vector<std::string> AllLines() const {
        std::vector<std::string> all;
        if (!fs::exists(FDir))
            return all;
        for (const auto& e : fs::recursive_directory_iterator(FDir))
            if (e.is_regular_file())
                for (auto& l : ReadLines(e.path()))
                    all.push_back(l);
        return all;
    }

    static TLogEntry Entry(std::string text, int year = 2026, int month = 3, int day = 1) {
        TLogEntry e;
        tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        e.Time = std::chrono::system_clock::from_time_t(mktime(&t));
        e.Text = std::move(text);
        return e;
    }

    fs::path FDir;
};

TEST_F(CodeSiteDestinations, LinesShowKindCategoryThreadAndIndentedContinuations) {
    TLogEntry e = Entry("first\r\nsecond");
    e.Time += 123ms;
    e.Kind = TLogKind::Warning;
    e.Category = "Listener";
    e.ThreadName = "HL7 1";
    EXPECT_EQ(FormatLogLine(e), "2026-03-01 12:00:00.123 Warning [Listener] (HL7 1) first\n    second");
    e = Entry("Port");
    e.Kind = TLogKind::NameValue;
    e.Value = "3434";
    EXPECT_EQ(FormatLogLine(e), "2026-03-01 12:00:00.000 Value Port = 3434");
    e = Entry("Packet");
    e.Kind = TLogKind::HexDump;
    e.Value = "0B 4D\n53 48";
    EXPECT_EQ(FormatLogLine(e), "2026-03-01 12:00:00.000 Hex Packet\n    0B 4D\n    53 48");
}

TEST_F(CodeSiteDestinations, FileStartsANewPartAtTheSizeCapAndANewFileEachDay) {
    {
        TFileLogDestination file((FDir / "logs").string(), "client.csl", 1); // 1 KB parts
        for (int i = 0; i < 60; ++i)
            file.Write(Entry("line " + std::to_string(i) + std::string(40, '.')));
        file.Write(Entry("next day", 2026, 3, 2));
        file.Flush();
        EXPECT_EQ(file.CurrentFilePath(), (FDir / "logs" / "client-2026-03-02.csl").string());
    }
    std::vector<std::string> lines;
    int parts = 0;
    for (int part = 1; fs::exists(
             FDir / "logs" / ("client-2026-03-01" + (part > 1 ? "." + std::to_string(part) : "") + ".csl"));
         ++part) {
        fs::path p =
            FDir / "logs" / ("client-2026-03-01" + (part > 1 ? "." + std::to_string(part) : "") + ".csl");
        EXPECT_LE(fs::file_size(p), 1024u) << p;
        for (auto& l : ReadLines(p))
            lines.push_back(l);
        ++parts;
    }
    EXPECT_GE(parts, 3);
    ASSERT_EQ(lines.size(), 60u); // nothing lost, in order across the parts
    for (int i = 0; i < 60; ++i)
        EXPECT_NE(lines[i].find("line " + std::to_string(i) + "."), std::string::npos) << lines[i];
    EXPECT_EQ(ReadLines(FDir / "logs" / "client-2026-03-02.csl").size(), 1u);

    // A restarted program carries on in the day's last part.
    TFileLogDestination again((FDir / "logs").string(), "client.csl", 1);
    again.Write(Entry("after restart"));
    again.Flush();
    EXPECT_EQ(again.CurrentFilePath(),
              (FDir / "logs" / ("client-2026-03-01." + std::to_string(parts) + ".csl")).string());
}

TEST_F(CodeSiteDestinations, UnwritableFolderDropsEntriesQuietly) {
    fs::create_directories(FDir);
    std::ofstream(FDir / "blocker") << "a file where a folder should be";
    TFileLogDestination file((FDir / "blocker" / "sub").string(), "x.log");
    for (int i = 0; i < 100; ++i)
        EXPECT_NO_THROW(file.Write(Entry("lost")));
    EXPECT_NO_THROW(file.Flush());
}

// The disk is full for the day's file while this lives: the file holds a little already, and no
// write of this process may take a file beyond that size (it fails as a full disk's does, with
// EFBIG where the disk says ENOSPC). A link to /dev/full would do, but a link is never written
// through.
class TFullDiskFor {
public:
    explicit TFullDiskFor(const fs::path& file) {
        std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit full = FOld;
        full.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~TFullDiskFor() { End(); }
    void End() {
        if (FEnded)
            return;
        FEnded = true;
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        ::signal(SIGXFSZ, FOldSignal);
    }

private:
    rlimit FOld{};
    sighandler_t FOldSignal = SIG_DFL;
    bool FEnded = false;
};

TEST_F(CodeSiteDestinations, FullDiskNeverReachesTheProgramAndWritingResumesLater) {
    // The day's file is on a full disk: every flush fails.
    fs::create_directories(FDir);
    const fs::path day = FDir / "client-2026-03-01.log";
    TFullDiskFor full(day);
    auto file = std::make_shared<TFileLogDestination>(FDir.string(), "client.log");
    file->SetRetryPause(0ms); // every write tries the file again
    auto& dispatcher = TCodeSiteDispatcher::Instance();
    dispatcher.SetDestinations({file});
    dispatcher.SetEnabled(true);
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i)
            dispatcher.Dispatch(Entry("lost " + std::to_string(i)));
        EXPECT_NO_THROW(dispatcher.Flush());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_GT(file->FailedLines(), 0u);
    // reported once for the whole run of failures
    size_t reports = 0;
    for (size_t at = 0; (at = err.find("Log file cannot be written", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;

    // Space again: after the pause the file is written, and the gap is told in it.
    full.End();
    fs::remove(day);
    ASSERT_TRUE(test::WaitUntil([&] {
        dispatcher.Dispatch(Entry("back"));
        dispatcher.Flush();
        return fs::exists(day) && fs::file_size(day) > 0;
    }));
    const auto lines = ReadLines(day);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("log lines could not be written (Failed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("back"), std::string::npos);
    // The log can hold patient data: only its owner reads it.
    EXPECT_EQ(fs::status(day).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CodeSiteDestinations, AfterAFullDiskTheGapNoticeStartsOnANewLine) {
    fs::create_directories(FDir);
    const fs::path day = FDir / "client-2026-03-01.log";
    TFullDiskFor full(day);
    TFileLogDestination file(FDir.string(), "client.log");
    file.SetRetryPause(0ms);
    ::testing::internal::CaptureStderr();
    file.Write(Entry("lost"));
    file.Flush();
    ::testing::internal::GetCapturedStderr();
    ASSERT_GT(file.FailedLines(), 0u);
    // The disk filled in the middle of a line: the file ends with part of it.
    full.End();
    fs::remove(day);
    std::ofstream(day, std::ios::binary) << "2026-03-01 12:00:00.000 Info written before the disk was fu";
    file.Write(Entry("back"));
    file.Flush();
    const auto lines = ReadLines(day);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2026-03-01 12:00:00.000 Info written before the disk was fu");
    EXPECT_EQ(lines[1].rfind("1 log lines could not be written (", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find("Info back"), std::string::npos) << lines[2];

    // A program killed in the middle of a line: the next run's first line starts on a line of its own.
    std::ofstream(day, std::ios::binary | std::ios::app) << "2026-03-01 12:00:01.000 Info cut sh";
    {
        TFileLogDestination again(FDir.string(), "client.log");
        again.Write(Entry("after restart"));
    }
    const auto after = ReadLines(day);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[3], "2026-03-01 12:00:01.000 Info cut sh");
    EXPECT_NE(after[4].find("Info after restart"), std::string::npos);
}

TEST_F(CodeSiteDestinations, RepeatedIdenticalLinesAreFoldedIntoOneCount) {
    auto memory = std::make_shared<TMemoryLogDestination>();
    auto file = std::make_shared<TFileLogDestination>(FDir.string(), "client.log");
    auto& dispatcher = TCodeSiteDispatcher::Instance();
    dispatcher.Flush(); // repeats an earlier test left uncounted
    dispatcher.SetDestinations({memory, file});
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& e : memory->Entries())
            out.push_back(std::string(LogKindName(e.Kind)) + " " + e.Text +
                          (e.Value.empty() ? "" : "=" + e.Value));
        return out;
    };
    TLogEntry error = Entry("Empty file record refused");
    error.Kind = TLogKind::Error;
    for (int i = 0; i < 100000; ++i)
        dispatcher.Dispatch(error);
    dispatcher.Dispatch(Entry("next"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Error Empty file record refused",
                                                 "Error ... repeated 99999 times", "Info next"}));

    // Lines that differ in value, thread or kind are lines of their own; a count is told at Flush.
    memory->Clear();
    TLogEntry value = Entry("Result");
    value.Kind = TLogKind::NameValue;
    value.Value = "True";
    dispatcher.Dispatch(value);
    dispatcher.Dispatch(value);
    value.Value = "False";
    dispatcher.Dispatch(value);
    value.ThreadName = "other";
    dispatcher.Dispatch(value);
    value.Kind = TLogKind::Info;
    dispatcher.Dispatch(value);
    dispatcher.Dispatch(value);
    dispatcher.Flush();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Value Result=True", "Info ... repeated 1 time",
                                                 "Value Result=False", "Value Result=False",
                                                 "Info Result=False", "Info ... repeated 1 time"}));
    const auto lines = ReadLines(FDir / "client-2026-03-01.log");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NE(lines[1].find(" Error ... repeated 99999 times"), std::string::npos) << lines[1];

    // Repeats that go on are told once every fold period (here: at every repeat).
    memory->Clear();
    SetLogRepeatFoldPeriod(0ms);
    for (int i = 0; i < 3; ++i)
        dispatcher.Dispatch(error);
    SetLogRepeatFoldPeriod(DefaultLogRepeatFoldPeriod);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Error Empty file record refused",
                                                 "Error ... repeated 1 time", "Error ... repeated 1 time"}));
}

// Rounds of a loop that fail line for line (a server that stays away): the first two are written,
// the others counted; a round that differs, or the end of the fold, writes the count first.
TEST_F(CodeSiteDestinations, RoundsThatFailLineForLineAreCountedNotWritten) {
    auto memory = LogInMemory();
    const auto texts = [&] { return Texts(*memory); };
    const auto round = [](TLogRoundFold& fold, const std::string& error, bool failed) {
        fold.Begin();
        CodeSite().EnterMethod("Step");
        if (!error.empty())
            CodeSite().SendError(error);
        CodeSite().ExitMethod("Step");
        fold.End(failed);
    };
    {
        TLogRoundFold fold("failed step", std::chrono::minutes(10));
        for (int i = 0; i < 5; ++i)
            round(fold, "Couldn't connect", true);
        round(fold, "Refused", true); // another failure: written, after the count
        round(fold, "Refused", true);
        round(fold, "", false); // the server is back
        round(fold, "", false);
        round(fold, "Refused", true);
        round(fold, "Refused", true);
        round(fold, "Refused", true);
    } // the count of a fold that ends is not lost
    const std::vector<std::string> expected = {"Step",
                                               "Couldn't connect",
                                               "Step",
                                               "Step",
                                               "Couldn't connect",
                                               "Step",
                                               "... the failed step above repeated 3 times, line for line",
                                               "Step",
                                               "Refused",
                                               "Step",
                                               "... the failed step above repeated 1 time, line for line",
                                               "Step",
                                               "Step",
                                               "Step",
                                               "Step",
                                               "Step",
                                               "Refused",
                                               "Step",
                                               "Step",
                                               "Refused",
                                               "Step",
                                               "... the failed step above repeated 1 time, line for line"};
    EXPECT_EQ(texts(), expected);
    // while the repeats go on, the count is written once a period (here: at every repeat)
    memory->Clear();
    {
        TLogRoundFold fold("failed step", 0ms);
        for (int i = 0; i < 3; ++i)
            round(fold, "Couldn't connect", true);
        EXPECT_EQ(texts().back(), "... the failed step above repeated 1 time, line for line");
    }
    EXPECT_EQ(texts().size(), 7u);
}

// A fold of every round (a profile that finds nothing to do every few seconds): a quiet round like
// the one before is counted, also when it did not fail, and the count is information, not a warning.
// A round that begins like the last and then does something new is written as it happens, not held
// until it ends: its first new line comes out while the round still runs, after the count and the
// lines held so far. Method traces are left out when they are switched off.
TEST_F(CodeSiteDestinations, RoundsOfAFoldOfEveryRoundAreWrittenAsSoonAsTheyDiffer) {
    auto memory = LogInMemory();
    const auto texts = [&] { return Texts(*memory); };
    TLogRoundFold fold("quiet run", std::chrono::minutes(10), TRoundsFolded::All);
    const auto quiet = [&] {
        fold.Begin();
        CodeSite().Send("Firing", "profile");
        CodeSite().Send("Result", "False");
        fold.End(false);
    };
    for (int i = 0; i < 4; ++i)
        quiet();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Firing", "Result"}));
    fold.Begin();
    CodeSite().Send("Firing", "profile");
    EXPECT_EQ(texts().size(), 2u); // held: so far like the last round
    CodeSite().Send("Result", "True");
    // written at once, while the round goes on
    EXPECT_EQ(texts(), (std::vector<std::string>{"Firing", "Result",
                                                 "... the quiet run above repeated 3 times, line for line",
                                                 "Firing", "Result"}));
    EXPECT_EQ(memory->Entries()[2].Kind, TLogKind::Info);
    CodeSite().Send("Copied a file");
    EXPECT_EQ(texts().back(), "Copied a file");
    fold.End(false);
    // the round that differed is known line by line: the next like it is counted
    fold.Begin();
    CodeSite().Send("Firing", "profile");
    CodeSite().Send("Result", "True");
    CodeSite().Send("Copied a file");
    fold.End(false);
    EXPECT_EQ(texts().size(), 6u);
    quiet();
    EXPECT_EQ(texts()[6], "... the quiet run above repeated 1 time, line for line");
    EXPECT_EQ(texts().size(), 9u);

    memory->Clear();
    TCodeSiteDispatcher::Instance().SetMethodTraces(false);
    CodeSite().EnterMethod("Traced");
    CodeSite().Send("Said");
    CodeSite().ExitMethod("Traced");
    TCodeSiteDispatcher::Instance().SetMethodTraces(true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Said"}));
}

// The log removed, its folder removed, or the log renamed (a rotation without copytruncate) while
// the program writes: the next flush notices and opens the path again; nothing written before is
// lost from the old file, and every later line reaches the new one.
TEST_F(CodeSiteDestinations, ALogRemovedOrRenamedIsOpenedAgainAtTheNextFlush) {
    struct TCase {
        const char* what;
        std::function<void(const fs::path& file)> mistake;
        const char* keptAs; // where the lines before the flush are found afterwards ("": gone with it)
    };
    const TCase cases[] = {
        {"removed", [](const fs::path& f) { fs::remove(f); }, ""},
        {"its folder removed", [](const fs::path& f) { fs::remove_all(f.parent_path()); }, ""},
        {"renamed", [](const fs::path& f) { fs::rename(f, f.string() + ".1"); }, ".1"},
        {"renamed, and a new empty one made in its place",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".1");
             std::ofstream(f).flush();
         },
         ".1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(FDir);
        TFileLogDestination file((FDir / "logs").string(), "client.log");
        const fs::path path = file.PathFor(2026, 3, 1, 1);
        file.Write(Entry("before"));
        file.Flush();
        ASSERT_TRUE(fs::exists(path));
        c.mistake(path);
        file.Write(Entry("written into the old file")); // buffered: the old file gets it at the flush
        file.Flush();
        file.Write(Entry("after"));
        file.Flush();
        ASSERT_TRUE(fs::exists(path));
        const auto lines = ReadLines(path);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("Warning Log file " + path.string() +
                                " was removed or renamed while in use; continued in a new file"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find(" after"), std::string::npos) << lines[1];
        if (*c.keptAs) {
            const auto old = ReadLines(path.string() + c.keptAs);
            ASSERT_EQ(old.size(), 2u);
            EXPECT_NE(old[0].find(" before"), std::string::npos);
            EXPECT_NE(old[1].find(" written into the old file"), std::string::npos);
        }
        EXPECT_EQ(file.FailedLines(), 0u);
        // an untouched file is not opened again
        file.Flush();
        EXPECT_EQ(ReadLines(path).size(), 2u);
    }
}

TEST_F(CodeSiteDestinations, ALogFileInANewFolderIsForItsOwnerOnly) {
    const fs::path folder = FDir / "new" / "logs";
    {
        TFileLogDestination file(folder.string(), "client.log");
        file.Write(Entry("first line"));
    }
    const fs::path day = folder / "client-2026-03-01.log";
    ASSERT_TRUE(fs::exists(day));
    EXPECT_EQ(fs::status(day).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CodeSiteDestinations, TcpStreamDeliversLinesAndReconnectsAfterThePeerGoes) {
    TTcpLogOptions opts;
    opts.InitialBackoff = 20ms;
    opts.MaxBackoff = 100ms;
    opts.PollInterval = 20ms;
    auto peer = std::make_unique<test::TLoopbackPeer>();
    uint16_t port = peer->Port();
    TTcpLogDestination tcp("127.0.0.1", port, opts);
    tcp.Write(Entry("hello viewer"));
    ASSERT_TRUE(peer->WaitFor("hello viewer"));
    peer.reset(); // the viewer closes
    // Lines written while nobody listens wait in the queue (or are counted as dropped).
    for (int i = 0; i < 5; ++i) {
        tcp.Write(Entry("while away " + std::to_string(i)));
        std::this_thread::sleep_for(20ms);
    }
    peer = std::make_unique<test::TLoopbackPeer>(true, port);
    tcp.Write(Entry("back again"));
    ASSERT_TRUE(peer->WaitFor("back again"));
    EXPECT_TRUE(tcp.Connected());
    // Every line is accounted for once the writer has finished its batch (bounded wait).
    auto accounted = [&] { return tcp.SentCount() + tcp.DroppedCount() + tcp.QueuedCount(); };
    for (int i = 0; i < 3000 && accounted() != 7u; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(accounted(), 7u);
    EXPECT_GE(tcp.SentCount(), 2u);
}

TEST_F(CodeSiteDestinations, TcpQueueIsBoundedAndReportsDroppedLines) {
    TTcpLogOptions opts;
    opts.QueueCapacity = 3;
    opts.InitialBackoff = 20ms;
    opts.PollInterval = 20ms;
    // Nobody listens yet: the first three lines wait, the rest are dropped.
    test::TLoopbackPeer probe;
    uint16_t port = probe.Port();
    probe.Stop();
    TTcpLogDestination tcp("127.0.0.1", port, opts);
    for (int i = 0; i < 10; ++i)
        tcp.Write(Entry("queued " + std::to_string(i)));
    EXPECT_EQ(tcp.DroppedCount(), 7u);
    test::TLoopbackPeer peer(true, port);
    ASSERT_TRUE(peer.WaitFor("queued 2"));
    tcp.Write(Entry("later"));
    ASSERT_TRUE(peer.WaitFor("later"));
    auto lines = peer.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[0].find("7 log lines were dropped"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("queued 0"), std::string::npos);
}

TEST_F(CodeSiteDestinations, SetTargetMovesTheStreamToAnotherViewer) {
    TTcpLogOptions opts;
    opts.PollInterval = 20ms;
    test::TLoopbackPeer first, second;
    auto tcp = std::make_shared<TTcpLogDestination>("127.0.0.1", first.Port(), opts);
    TCodeSiteDispatcher::Instance().SetDestinations({tcp});
    CodeSite().Send("to the first");
    ASSERT_TRUE(first.WaitFor("to the first"));
    CodeSiteManagerInstance().ConnectUsingTcp("127.0.0.1", second.Port());
    EXPECT_EQ(tcp->Port(), second.Port());
    CodeSite().Send("to the second");
    ASSERT_TRUE(second.WaitFor("to the second"));
    EXPECT_FALSE(first.WaitFor("to the second", 0s));
}

// With a viewer that accepts and never reads, logging goes on at full pace: every line reaches
// the file, and the live stream drops what does not fit. A block would trip the watchdog.
TEST_F(CodeSiteDestinations, LoggingNeverBlocksOnAStuckViewer) {
    test::TLoopbackPeer stuck(false);
    TTcpLogOptions opts;
    opts.QueueCapacity = 100;
    auto tcp = std::make_shared<TTcpLogDestination>("127.0.0.1", stuck.Port(), opts);
    auto file = std::make_shared<TFileLogDestination>(FDir.string(), "stuck.log");
    TCodeSiteDispatcher::Instance().SetDestinations({file, tcp});
    const int threads = 8, perThread = 1250;
    const std::string padding(2000, 'x'); // 20 MB in all: far beyond the socket buffers
    auto work = std::async(std::launch::async, [&] {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    CodeSite().Send("msg " + std::to_string(t) + "/" + std::to_string(i) + " " + padding);
            });
        for (auto& th : pool)
            th.join();
    });
    if (work.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "logging blocked on the stuck viewer\n");
        std::abort(); // the threads still use this frame: cannot return
    }
    TCodeSiteDispatcher::Instance().SetDestinations({});
    file->Flush();
    EXPECT_GE(stuck.Accepted(), 1);
    EXPECT_GT(tcp->DroppedCount(), 0u);
    std::set<std::string> seen;
    for (const auto& l : AllLines()) {
        auto p = l.find("msg ");
        if (p != std::string::npos)
            seen.insert(l.substr(p, l.find(' ', p + 4) - p));
    }
    EXPECT_EQ(seen.size(), size_t(threads * perThread));
}

// The settings monitor swaps destinations while other threads log: no entry is torn, lost
// while a destination is set, or written after logging was switched off.
TEST_F(CodeSiteDestinations, SwappingDestinationsWhileEightThreadsLog) {
    test::TLoopbackPeer viewer;
    TTcpLogOptions opts;
    opts.PollInterval = 10ms;
    auto memA = std::make_shared<TMemoryLogDestination>(1000000);
    auto memB = std::make_shared<TMemoryLogDestination>(1000000);
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    TCodeSiteLogger listener("Listener");
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&, t] {
            SetLogThreadName("worker " + std::to_string(t));
            for (int i = 0; !stop; ++i) {
                (t % 2 ? listener : CodeSite()).Send("n", std::to_string(t) + ":" + std::to_string(i));
                HV_TRACE_METHOD("TWorker.Step");
            }
        });
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        std::vector<std::shared_ptr<ILogDestination>> set{memA};
        if (round % 3 == 1)
            set.push_back(std::make_shared<TFileLogDestination>((FDir / "swap").string(), "swap.log"));
        if (round % 3 == 2)
            set.push_back(std::make_shared<TTcpLogDestination>("127.0.0.1", viewer.Port(), opts));
        if (round % 4 == 3)
            set.push_back(memB);
        TCodeSiteDispatcher::Instance().SetEnabled(false);
        TCodeSiteDispatcher::Instance().SetDestinations(set);
        CodeSiteManagerInstance().ConnectUsingTcp("127.0.0.1", viewer.Port());
        TCodeSiteDispatcher::Instance().SetEnabled(true);
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    for (auto& th : pool)
        th.join();
    TCodeSiteDispatcher::Instance().SetDestinations({});
    auto entries = memA->Entries();
    ASSERT_GT(entries.size(), 100u);
    for (const auto& e : entries) {
        if (e.Kind == TLogKind::NameValue) {
            ASSERT_EQ(e.Text, "n");
            ASSERT_NE(e.Value.find(':'), std::string::npos);
            ASSERT_EQ(e.Category, e.ThreadName.back() % 2 ? "Listener" : "");
        } else if (e.Text.rfind("... repeated ", 0) != 0) { // a trace repeated across a pause
            ASSERT_EQ(e.Text, "TWorker.Step");
        }
    }
    // Each thread's entries keep their order.
    std::map<int, int> last;
    for (const auto& e : entries)
        if (e.Kind == TLogKind::NameValue) {
            int t = std::stoi(e.Value), i = std::stoi(e.Value.substr(e.Value.find(':') + 1));
            if (last.count(t)) {
                ASSERT_GT(i, last[t]);
            }
            last[t] = i;
        }
    EXPECT_EQ(last.size(), 8u);
}

} // namespace
} // namespace hv
