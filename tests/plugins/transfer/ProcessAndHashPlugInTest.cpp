// PROCESSES and HashLib as profile scripts use them: real programs started without a shell, and
// SHA-1 checked against the FIPS 180 answers and the system's sha1sum.
#include "PlugInTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

using test::WaitUntil;
namespace fs = std::filesystem;

// Fixture whose Start wraps one command line in a script that calls PROCESSES.CreateProcessAndWait
// and answers its result as text.
class Processes : public test::TPlugInScriptTest {
protected:
    // Single quotes are doubled so the line fits inside a Pascal string literal, e.g. it's becomes
    // 'it''s'; hide becomes the second argument as True or False, and the answer is "1", "0" or
    // Run's error or compile text.
    std::string Start(const std::string& cmdLine, bool hide = true) {
        std::string quoted = cmdLine;
        test::ReplaceAll(quoted, "'", "''");
        return Run("var r: string;\nbegin\n  r := IntToStr(PROCESSES.CreateProcessAndWait('" + quoted +
                   "', " + (hide ? "True" : "False") + "));\nend.");
    }
};

// The result tells only whether the program could be started, never how it exited.
TEST_F(Processes, StartedProgramsAnswerOneWhateverTheirExitCode) {
    struct {
        std::string CmdLine;
        const char* Expected;
    } cases[] = {
        {"true", "1"},
        {"false", "1"},                 // exit code 1 is not passed on
        {"/bin/sh -c \"exit 7\"", "1"}, // nor any other
        {"no-such-program-19", "0"},    // not found on PATH
        {D / "missing/prog", "0"},      // a path that does not exist
        {"", "0"},                      // nothing to start
        {"touch \"unclosed", "0"},      // a line that cannot be split
    };
    // All cases share one engine, so each case also shows that an earlier failure leaves no state
    // behind.
    for (auto& c : cases)
        EXPECT_EQ(Start(c.CmdLine), c.Expected) << c.CmdLine;
    EXPECT_EQ(Start("true", false), "1");
}

// Each argument holds a character a shell would treat specially; the run succeeds only if these
// characters reach touch unchanged.
TEST_F(Processes, NoShellReadsTheLine) {
    // Quotes group; ";", "$( )", "*" and ">" are plain characters of the arguments.
    EXPECT_EQ(Start("touch \"" + D / "a b" + "\" " + D / "x;touch" + " '" + D / "$(id)" + "' " + D / "g*>o"),
              "1");
    // A file must exist under each literal name, quotes removed and nothing expanded or split.
    for (const char* name : {"a b", "x;touch", "$(id)", "g*>o"})
        EXPECT_TRUE(fs::exists(D / name)) << name;
    EXPECT_FALSE(fs::exists(D / "touch"));
}

TEST_F(Processes, LongCommandLinesRunWhole) {
    // A line far past 512 characters: the last argument still arrives.
    std::string cmd = "touch";
    for (int i = 0; i < 60; ++i)
        cmd += " " + D / ("file-number-" + std::to_string(i));
    ASSERT_GT(cmd.size(), 1000u);
    EXPECT_EQ(Start(cmd), "1");
    // The 60th and last file shows the end of the line was not cut off.
    EXPECT_TRUE(fs::exists(D / "file-number-59"));
}

TEST_F(Processes, ChildInheritsNoDescriptor) {
    // Without O_CLOEXEC and then copied to 57, a number far above the usual ones, this descriptor
    // would pass to the child unless the start closes it.
    const int fd = ::open(D.Path().c_str(), O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 0);
    const int high = ::dup2(fd, 57);
    ASSERT_EQ(high, 57);
    // The child writes "False" into seen when descriptor 57 is absent in its own process.
    EXPECT_EQ(Start("python3 -c \"import os; open('" + D / "seen" +
                    "', 'w').write(str(os.path.exists('/proc/self/fd/57')))\""),
              "1");
    ::close(57);
    ::close(fd);
    // The descriptors are closed before this read, but the child has already finished by then.
    EXPECT_EQ(test::ReadFile(D / "seen"), "False");
}

TEST_F(Processes, StoppingTheProfileEndsTheProgram) {
    const std::string marker = D / "started";
    // The canceller waits up to 20 seconds for the child's marker file, so the cancel lands while
    // the program sleeps rather than before it starts.
    std::thread canceller([&] {
        if (WaitUntil([&] { return fs::exists(marker); }))
            Engine->Cancel();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const std::string r = Start("python3 -c \"import time; open('" + marker + "', 'w'); time.sleep(60)\"");
    const auto took = std::chrono::steady_clock::now() - t0;
    canceller.join();
    // The answer is not "1" whether the script returns "0" or stops with the cancelled run's
    // error.
    EXPECT_NE(r, "1") << r; // 0, or the cancelled run's error when a statement follows
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(Logged(TLogKind::Warning, "program terminated"));
    // the next run is not affected
    EXPECT_EQ(Start("true"), "1");
}

// The tool writes each LOG.Information line to standard output, so the two results arrive as
// "1\n0\n".
TEST(ProcessesTool, FromRunScript) {
    test::TTempFolder dir;
    test::TToolRun r = test::RunScriptTool(
        dir, "begin\n  LOG.Information(IntToStr(PROCESSES.CreateProcessAndWait('touch " + dir / "made" +
                 "', True)));\n  LOG.Information(IntToStr(PROCESSES.CreateProcessAndWait('nothing-here-19', "
                 "False)));\nend.");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "1\n0\n");
    EXPECT_TRUE(fs::exists(dir / "made"));
}

// ----- SHA-1 -----

std::string Sha1Sum(const std::string& file) {
    std::string hex = test::RunCapture({"/usr/bin/sha1sum", file}).substr(0, 40);
    for (char& c : hex)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

class HashLib : public test::TPlugInScriptTest {};

// The first three expected values are the FIPS 180 answers for the empty string, "abc" and the
// 448-bit message.
TEST_F(HashLib, KnownAnswersThroughScripts) {
    struct {
        const char* Expr;
        const char* Expected;
    } cases[] = {
        {"HashLib.HashStringAsHex('')", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"HashLib.HashStringAsHex('abc')", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"HashLib.HashStringAsHex('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        // a character above 127 hashes as "?": both equal the digest of "a?c"
        {"HashLib.HashStringAsHex('a' + #233 + 'c')", "915562E280C1687DFCD6CFB1D6D3A2318B4431D6"},
        {"HashLib.HashStringAsHex('a' + #$20AC + 'c')", "915562E280C1687DFCD6CFB1D6D3A2318B4431D6"},
        {"HashLib.HashStringAsHex('a?c')", "915562E280C1687DFCD6CFB1D6D3A2318B4431D6"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Run(std::string("var r: string;\nbegin\n  r := ") + c.Expr + ";\nend."), c.Expected)
            << c.Expr;
}

// From Position 2 only "abc" is hashed; the stream then stands at 5, its end, so the second hash
// is that of empty input.
TEST_F(HashLib, StreamsFromTheirPositionToTheEnd) {
    EXPECT_EQ(
        Run("var r: string; s: TStringStream;\nbegin\n  s := TStringStream.Create('xxabc');\n"
            "  s.Position := 2;\n  r := HashLib.HashStreamAsHex(s);\n"
            "  r := r + ' ' + IntToStr(s.Position) + ' ' + HashLib.HashStreamAsHex(s);\n  s.Free;\nend."),
        "A9993E364706816ABA3E25717850C26C9CD0D89D 5 DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    // A nil stream stops the script with a run-time error instead of answering a digest.
    EXPECT_EQ(Run("var r: string;\nbegin\n  r := HashLib.HashStreamAsHex(nil);\nend.").rfind("error: ", 0),
              0u);
}

TEST_F(HashLib, FilesMatchSha1sum) {
    // A fixed seed makes the 3 MiB + 17 byte file the same on each run; a quote in a name and CRLF
    // content are also covered.
    std::mt19937 rng(19);
    std::string all256;
    for (int i = 0; i < 256; ++i)
        all256 += char(i);
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (char& c : big)
        c = char(rng());
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""}, {"bytes", all256}, {"big.bin", big}, {"name with 'quote'.txt", "text\r\n"}};
    for (auto& [name, content] : files) {
        test::WriteFile(D / name, content);
        std::string quoted = D / name;
        test::ReplaceAll(quoted, "'", "''");
        const std::string expected = Sha1Sum(D / name);
        ASSERT_EQ(expected.size(), 40u) << name;
        EXPECT_EQ(Run("var r: string;\nbegin\n  r := HashLib.HashFileAsHex('" + quoted + "');\nend."),
                  expected)
            << name;
    }
    // Both a missing file and a folder must fail with an error that names the path.
    for (const std::string& missing : {D / "missing", D.Path()}) {
        const std::string r =
            Run("var r: string;\nbegin\n  r := HashLib.HashFileAsHex('" + missing + "');\nend.");
        EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
        EXPECT_NE(r.find(missing), std::string::npos) << r;
    }
}

// Bytes this process has read so far (the kernel's count, whatever read them).
int64_t BytesReadByProcess() {
    // /proc/self/io holds "key: value" pairs; rchar counts every byte passed through read calls.
    // The answer is 0 if the key is absent.
    std::ifstream in("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// /dev/zero never ends, so only the cancel can end this hash. The canceller cancels once 64 MiB
// more has been read, or after 30 seconds at the latest.
TEST_F(HashLib, StoppingTheProfileEndsTheHashOfAFileThatNeverEnds) {
    std::thread canceller([&] {
        const int64_t before = BytesReadByProcess();
        // under way: far more read than any other part of the test reads
        WaitUntil([&] { return BytesReadByProcess() - before > (int64_t(64) << 20); },
                  std::chrono::seconds(30));
        Engine->Cancel();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const std::string r = Run("var r: string;\nbegin\n  r := HashLib.HashFileAsHex('/dev/zero');\nend.");
    const auto took = std::chrono::steady_clock::now() - t0;
    canceller.join();
    EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
    EXPECT_LT(took, std::chrono::seconds(40));
    // A fresh hash afterwards shows the engine still works after the cancel.
    EXPECT_EQ(Run("var r: string;\nbegin\n  r := HashLib.HashStringAsHex('abc');\nend."),
              "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// A file holding "abc" and the string 'abc' must give the same digest.
TEST(HashLibTool, FromRunScript) {
    test::TTempFolder dir;
    test::WriteFile(dir / "f.txt", "abc");
    test::TToolRun r =
        test::RunScriptTool(dir, "begin\n  LOG.Information(HashLib.HashFileAsHex('" + dir / "f.txt" +
                                     "'));\n  LOG.Information(HashLib.HashStringAsHex('abc'));\nend.");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "A9993E364706816ABA3E25717850C26C9CD0D89D\nA9993E364706816ABA3E25717850C26C9CD0D89D\n");
}

} // namespace
} // namespace hv
