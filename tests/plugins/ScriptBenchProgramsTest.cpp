// The benchmark programs of bench/script, made small, through the profile engine (run_script) and
// through Lua 5.4: both must print the same. The programs cross what the engine's fast paths touch
// (integer and real arithmetic, Double arrays, Pos/Copy, sorted string lists with Find and Values,
// Format and FormatDateTime, exceptions through finally and re-raise), and Lua is an independent
// judge of their results, so a fast path that changes a result fails here, not only in a
// benchmark run.
#include "ModemTestSupport.h"
#include "TracedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <spawn.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace hv {
namespace {

#ifdef HV_RUN_SCRIPT

struct TSizeChange {
    std::string From, To; // found without regard to case, in the Pascal and in the Lua text
};

// The input a file program reads (its path replaces the token {DATA} and is Lua's first argument):
// written into the folder, answers the path.
using TMakeData = std::string (*)(test::TTempFolder& dir);

struct TBenchProgram {
    const char* Name;
    std::vector<TSizeChange> Changes;
    TMakeData Data = nullptr;
};

// Small inputs of the file programs, with what their benchmark inputs lack: bytes past ASCII in the
// text, and every kind of line break.
std::string FileSumData(test::TTempFolder& dir) {
    static const char* const breaks[] = {"\r\n", "\n", "\r\n"};
    std::string text = "ID,NAME,QTY,PRICE,CODE,FLAG\r\n";
    for (int i = 0; i < 400; ++i)
        text += std::to_string(100000 + i * 7) + ",M\xFCller " + std::string(size_t(i % 9), '\x80') + "," +
                std::to_string(1 + i % 40) + "," + std::to_string(i * 37 % 5000) + "." +
                std::to_string(10 + i % 90) + ",C" + std::to_string(10 + i % 20) + "," + (i % 7 ? "N" : "Y") +
                breaks[i % 3];
    test::WriteFile(dir / "filesum.csv", text);
    return dir / "filesum.csv";
}

std::string X12Data(test::TTempFolder& dir) {
    std::string text =
        "ISA*00*          *00*          *ZZ*SENDER*ZZ*RECEIVER*261215*0100*^*00501*000000001*0*P*:~"
        "GS*HC*SENDER*RECEIVER*20261215*0100*1*X*005010X222A1~";
    for (int i = 0; i < 300; ++i)
        text += "ST*837*" + std::to_string(i) + "~NM1*IL*1*M\xDCLLER*J****MI*" + std::to_string(i * 31) +
                "~CLM*P" + std::to_string(i) + "*12.50***11:B:1*Y~HI*ABK:J" + std::to_string(i % 99) +
                "*ABF:R1~SV1*HC:99213:25*80.00*UN*1***1:2~LX~SE*6*" + std::to_string(i) + "~";
    text += "GE*300*1~IEA*1*000000001~";
    test::WriteFile(dir / "x12.txt", text);
    return dir / "x12.txt";
}

std::string FolderScanData(test::TTempFolder& dir) {
    const std::string folder = dir / "scan";
    ::mkdir(folder.c_str(), 0700);
    for (int i = 0; i < 60; ++i) {
        std::string text = "HDR|" + std::to_string(i * 977 % 100000) + "|M\xFCller " + std::to_string(i) +
                           (i % 2 ? "\r\n" : "\n");
        for (int j = 0; j < i % 5; ++j)
            text += "DTL|" + std::to_string(j) + "\r\n";
        test::WriteFile(folder + "/result" + std::to_string(i) + ".txt", text);
    }
    test::WriteFile(folder + "/skipped.dat", "HDR|999999|not a result\r\n");
    return folder;
}

// Each program's size constants and the smaller values the test runs them with (the sanitizers
// make the engine several times slower than in a benchmark build).
const std::vector<TBenchProgram>& Programs() {
    static const std::vector<TBenchProgram> programs{
        {"calls", {{"fib(30)", "fib(18)"}}},
        {"intloop", {{"30000000", "200000"}}},
        {"strings", {{"1000000 do", "100000 do"}, {"200000 do", "20000 do"}}},
        {"sort", {{"200000", "4000"}}},
        {"records", {{"2000 do", "20 do"}}},
        {"stringlist", {{"lines = 100000", "lines = 2000"}}},
        {"parse", {{"lines = 100000", "lines = 3000"}}},
        {"wordcount", {{"words = 100000", "words = 6000"}}},
        {"format", {{"lines = 50000", "lines = 3000"}}},
        {"realarith", {{"fib(27", "fib(15"}, {"n = 120", "n = 24"}}},
        {"exceptions", {{"rounds = 40000", "rounds = 3000"}}},
        {"filesum", {}, &FileSumData},
        {"csvsum", {}, &FileSumData},
        {"x12", {}, &X12Data},
        {"folderscan", {}, &FolderScanData},
    };
    return programs;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Every occurrence of change.From replaced; false when there was none (the program changed and
// the table no longer fits it).
bool Apply(std::string& text, const TSizeChange& change) {
    const std::string from = Lower(change.From);
    bool found = false;
    for (size_t at = Lower(text).find(from); at != std::string::npos;
         at = Lower(text).find(from, at + change.To.size())) {
        text.replace(at, from.size(), change.To);
        found = true;
    }
    return found;
}

// Runs args with standard output into a file; answers the output with its blanks folded to one.
std::string RunFolded(test::TTempFolder& dir, std::vector<std::string> args, int& exitCode) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir / "out.txt", err = dir / "err.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = test::SpawnChild(std::move(args), &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    exitCode = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream words(test::ReadFile(out));
    std::string folded, word;
    while (words >> word)
        folded += (folded.empty() ? "" : " ") + word;
    if (exitCode != 0)
        folded += " [stderr: " + test::ReadFile(err) + "]";
    return folded;
}

// One test for all: each program costs two process starts, and a case of its own would add the
// start of this test binary too.
TEST(ScriptBenchPrograms, ProfileEnginePrintsWhatLuaPrints) {
    const std::string lua = test::FindProgram({"/usr/bin/lua5.4"});
    HV_REQUIRE_PEER(lua, "lua5.4");
    const std::string source = std::string(HV_SOURCE_DIR) + "/bench/script/programs/";
    for (const auto& program : Programs()) {
        SCOPED_TRACE(program.Name);
        test::TTempFolder dir;
        std::string pas = test::ReadFile(source + program.Name + ".pas");
        std::string luaText = test::ReadFile(source + program.Name + ".lua");
        ASSERT_FALSE(pas.empty());
        ASSERT_FALSE(luaText.empty());
        for (const auto& change : program.Changes) {
            EXPECT_TRUE(Apply(pas, change)) << "'" << change.From << "' not in " << program.Name << ".pas";
            EXPECT_TRUE(Apply(luaText, change))
                << "'" << change.From << "' not in " << program.Name << ".lua";
        }
        // the files a program writes go into the test's folder
        Apply(pas, {"/tmp/hv_bench_", dir / "out_"});
        Apply(luaText, {"/tmp/hv_bench_", dir / "out_"});
        std::vector<std::string> luaArgs{lua, dir / "program.lua"};
        if (program.Data) {
            const std::string data = program.Data(dir);
            EXPECT_TRUE(Apply(pas, {"{DATA}", data})) << "{DATA} not in " << program.Name << ".pas";
            luaArgs.push_back(data);
        }
        test::WriteFile(dir / "program.pas", pas);
        test::WriteFile(dir / "program.lua", luaText);

        int oursCode = -1, luaCode = -1;
        const std::string ours = RunFolded(dir, {HV_RUN_SCRIPT, dir / "program.pas"}, oursCode);
        const std::string theirs = RunFolded(dir, std::move(luaArgs), luaCode);
        EXPECT_EQ(oursCode, 0) << ours;
        EXPECT_EQ(luaCode, 0) << theirs;
        EXPECT_FALSE(theirs.empty());
        EXPECT_EQ(ours, theirs);
    }
}

// The peak of a run of args that is its own: its peak resident size less its resident pages of
// files (the program and libraries, which the page cache maps by a few MB more or less from run to
// run, in a sanitizer build as much as the margin of the bound below). In a sanitizer build the
// quarantine is kept small, so that what the run frees counts as freed (and the leak check, which
// cannot trace a traced process, is left to the other tests).
long OwnPeakKiB(test::TTempFolder& dir, const std::vector<std::string>& args, std::string& output) {
    const test::TTracedRun run =
        test::RunTraced(args,
                        test::EnvironmentWithAsanOptions(
                            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_leaks=0"),
                        dir / "out.txt", dir / "err.txt");
    output = test::ReadFile(dir / "out.txt");
    return run.ExitCode == 0 ? run.PeakKiB - run.FileKiB : -1;
}

// A profile that loads a claims export into a string list and sums a column holds the file's
// bytes and a word a line, not a cell and a string a line: the run's peak stays under two and a
// half times the file's size in a plain build (where the process itself starts at some 7 MB). A
// sanitizer build starts far higher and shadows what it touches, so there the bound is on what
// the load adds to an empty program's peak: under 1.6 times the file (a cell and a string a line
// added five times it).
TEST(ScriptBenchPrograms, CsvSumPeaksUnderTwoAndAHalfTimesItsFile) {
    test::TTempFolder dir;
    std::string csv = "ID,NAME,QTY,PRICE,CODE,FLAG\r\n";
    long lines = 0, sumQty = 0;
    for (int i = 0; csv.size() < 8'000'000; sumQty += 1 + i % 40, ++i, ++lines)
        csv += std::to_string(100000 + i * 3) + ",Smith " + char('A' + i % 26) + " " +
               std::to_string(1000 + i % 9000) + "," + std::to_string(1 + i % 40) + "," +
               std::to_string(i % 5000) + "." + std::to_string(10 + i % 90) + ",C" +
               std::to_string(10 + i % 20) + "," + (i % 7 ? "N" : "Y") + "\r\n";
    test::WriteFile(dir / "claims.csv", csv);
    std::string pas = test::ReadFile(std::string(HV_SOURCE_DIR) + "/bench/script/programs/csvsum.pas");
    ASSERT_TRUE(Apply(pas, {"{DATA}", dir / "claims.csv"}));
    test::WriteFile(dir / "csvsum.pas", pas);
    test::WriteFile(dir / "empty.pas", "begin\nend.\n");
    std::string output;
    const long peak = OwnPeakKiB(dir, {HV_RUN_SCRIPT, dir / "csvsum.pas"}, output);
    ASSERT_GT(peak, 0) << output;
    EXPECT_EQ(output.rfind(std::to_string(lines) + " " + std::to_string(sumQty) + " ", 0), 0u) << output;
    const long fileKiB = long(csv.size() / 1024);
#if defined(__SANITIZE_ADDRESS__)
    std::string none;
    const long empty = OwnPeakKiB(dir, {HV_RUN_SCRIPT, dir / "empty.pas"}, none);
    ASSERT_GT(empty, 0);
    std::cout << "  peak " << peak << " KiB, empty program " << empty << " KiB, file " << fileKiB << " KiB\n";
    EXPECT_LT(peak - empty, fileKiB * 8 / 5) << "peak " << peak << " KiB, empty program " << empty << " KiB";
#else
    std::cout << "  peak " << peak << " KiB, file " << fileKiB << " KiB\n";
    EXPECT_LT(peak, fileKiB * 5 / 2) << "peak " << peak << " KiB";
#endif
}

#endif

} // namespace
} // namespace hv
