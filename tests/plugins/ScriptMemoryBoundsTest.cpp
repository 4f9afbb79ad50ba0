// Every way a profile script can hold memory, each run by run_script until the run's memory limit
// (256 MiB) ends it: the run must end with the limit's error, and the process must have held about
// the limit at its peak, never more than a tenth above it (what it held was charged before it was
// taken) and not far below it (the charges are what it takes; a container that grows by copying
// is refused while it holds its old room and asks for a new one, so it ends somewhat below). The
// figures are the peak resident size of the run_script process less that of an empty script's.
//
// The sanitizer build's run_script holds more than its data (shadow memory, redzones): there the
// peak is checked loosely. A plain build's run_script (HV_TEST_PLAIN_RUN_SCRIPT, or build/ beside
// the sources) is checked strictly when it exists.
#include "../foundation/FileTestSupport.h"
#include "TracedRun.h"
#include "plugins/general/EDIClientScriptPlugInLog.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv {
namespace {

namespace fs = std::filesystem;

constexpr long LimitKiB = 256 * 1024; // the run's memory limit, as run_script runs a profile
const char* const MemoryLimitError = "Script run exceeds its memory limit";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

struct TOutcome {
    int ExitCode = -1;
    std::string Out, Err;
    uintmax_t ErrBytes = 0;
    long PeakKiB = 0; // the process's peak resident size (VmHWM as it exits)
};

// A file's text, its first and last 2,000 bytes at most (a failing script's message may repeat a
// long value), and how long it is.
std::string ReadAll(const fs::path& p, uintmax_t* size = nullptr) {
    std::ifstream in(p, std::ios::binary);
    std::string text(2000, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    const uintmax_t length = fs::exists(p) ? fs::file_size(p) : 0;
    if (size)
        *size = length;
    if (length > 4000) {
        std::string tail(2000, '\0');
        in.seekg(std::streamoff(length - tail.size()));
        in.read(tail.data(), std::streamsize(tail.size()));
        text += "\n[...]\n" + tail;
    }
    return text;
}

// Runs the script with the program (its open-files limit set to `files` when given; the profile's
// token values `tokens`, lines name=value, when given).
TOutcome RunScript(const std::string& program, const fs::path& dir, const std::string& script,
                   const rlimit* files = nullptr, const std::string* tokens = nullptr) {
    const fs::path source = dir / "profile.pas", out = dir / "out.log", err = dir / "err.log";
    std::ofstream(source, std::ios::binary) << script;
    std::vector<std::string> args{program, source.string()};
    if (tokens) {
        std::ofstream(dir / "tokens.txt", std::ios::binary) << *tokens;
        args.push_back((dir / "tokens.txt").string());
    }
    // AddressSanitizer's quarantine would hold freed blocks as if they were live
    const test::TTracedRun run = test::RunTraced(
        args, test::EnvironmentWithAsanOptions("quarantine_size_mb=1:detect_leaks=0"), out, err, files);
    TOutcome r;
    r.ExitCode = run.ExitCode;
    r.PeakKiB = run.PeakKiB;
    r.Out = ReadAll(out);
    r.Err = ReadAll(err, &r.ErrBytes);
    return r;
}

// The rows: each holds more and more in one way until the limit ends the run.
struct TRow {
    const char* Name;
    std::string Script;
    const char* Error = MemoryLimitError; // how the run ends
};

std::string Globals() {
    std::string s = "var\n";
    for (int i = 0; i < 24; ++i)
        s += "  g" + std::to_string(i) + ": array[0..999999] of Byte;\n"; // 16 MB each
    return s + "begin\n  g23[5] := 1;\nend.\n";
}

// A list of one long line, and a part of it read again and again.
std::string NameValueLine(const std::string& line, const std::string& part) {
    return "var a: array of string; L: TStringList; i: Integer;\nbegin\n  L := TStringList.Create;\n  "
           "L.Add(" +
           line + ");\n  SetLength(a, 100);\n  for i := 0 to 99 do\n    a[i] := " + part + ";\nend.\n";
}

const TRow Rows[] = {
    {"globals", Globals()},
    {"records of static arrays", "type R = record A: array[0..99999] of Integer; N: Integer; end;\n"
                                 "var x, y, z: array[0..98] of R;\nbegin\n  z[98].N := 1;\nend.\n"},
    {"locals", "procedure P(n: Integer);\nvar a: array[0..999999] of Byte;\nbegin\n  a[n] := 1;\n"
               "  if n < 40 then\n    P(n + 1);\nend;\nbegin\n  P(0);\nend.\n"},
    {"dynamic arrays", "var a: array of array of Integer; i: Integer;\nbegin\n  SetLength(a, 1000);\n"
                       "  for i := 0 to 999 do\n    SetLength(a[i], 1000000);\nend.\n"},
    {"strings", "var a: array of string; i, n: Integer;\nbegin\n  SetLength(a, 1000);\n  n := 1000000;\n"
                "  for i := 0 to 999 do\n    a[i] := StringOfChar('x', n);\nend.\n"},
    {"string list", "var L: TStringList; i: Integer;\nbegin\n  L := TStringList.Create;\n"
                    "  for i := 1 to 100000000 do\n    L.Add('line number ' + IntToStr(i));\nend.\n"},
    {"string list of empty lines", "var L: TStringList; i: Integer;\nbegin\n  L := TStringList.Create;\n"
                                   "  for i := 1 to 100000000 do\n    L.Add('');\nend.\n"},
    {"string list of one-letter lines", "var L: TStringList; i: Integer;\nbegin\n  L := TStringList.Create;\n"
                                        "  for i := 1 to 100000000 do\n    L.Add('x');\nend.\n"},
    {"list of nil items", "var L: TList; i: Integer;\nbegin\n  L := TList.Create;\n"
                          "  for i := 1 to 100000000 do\n    L.Add(nil);\nend.\n"},
    {"list", "var a: array of TList; i: Integer;\nbegin\n  SetLength(a, 1000);\n  for i := 0 to 999 do\n"
             "  begin\n    a[i] := TList.Create;\n    a[i].Count := 1000000;\n  end;\nend.\n"},
    {"memory streams", "var m: TMemoryStream; i: Integer;\nbegin\n  for i := 1 to 1000 do\n  begin\n"
                       "    m := TMemoryStream.Create;\n    m.SetSize(4000000);\n  end;\nend.\n"},
    {"string streams",
     "var s: string; i: Integer;\nbegin\n  s := StringOfChar('x', 2000000);\n  for i := 1 to 1000 do\n"
     "    TStringStream.Create(s);\nend.\n"},
    {"objects", "var a: array of TObject; i: Integer;\nbegin\n  SetLength(a, 2000000);\n"
                "  for i := 0 to 1999999 do\n    a[i] := TStringList.Create;\nend.\n"},
    {"exceptions",
     "var a: array of Exception; i: Integer;\nbegin\n  SetLength(a, 1000);\n"
     "  for i := 0 to 999 do\n    a[i] := Exception.Create(StringOfChar('x', 1000000));\nend.\n"},
    {"natives' results",
     "var a: array of string; s: string; i: Integer;\nbegin\n  s := StringOfChar('x', 500000);\n"
     "  SetLength(a, 1000);\n  for i := 0 to 999 do\n    a[i] := ReplaceStr(s, 'x', 'xy');\nend.\n"},
    {"formatted texts", "var a: array of string; i: Integer;\nbegin\n  SetLength(a, 1000);\n"
                        "  for i := 0 to 999 do\n    a[i] := Format('%*d', [1000000, i]);\nend.\n"},
    {"an exception's long message", // cut before it is converted, kept and written
     "begin\n  raise Exception.Create(StringOfChar(#$20AC, 60000000));\nend.\n",
     "... (59934464 more characters)"},
    {"folded constants beside strings", // the constants are the program's, charged to each run
     "var x, y: string; a: array of string; i, n: Integer;\nbegin\n  x := StringOfChar('a', 60000000);\n"
     "  y := StringOfChar('b', 60000000);\n  SetLength(a, 1000);\n  n := 1000000;\n"
     "  for i := 0 to 999 do\n    a[i] := StringOfChar('x', n);\nend.\n"},
    {"texts formatted from several strings",
     "var a: array of string; s: string; i: Integer;\nbegin\n  s := StringOfChar('x', 4000000);\n"
     "  SetLength(a, 100);\n  for i := 0 to 99 do\n    a[i] := Format('%s%s%s%s%s', [s, s, s, s, "
     "s]);\nend.\n"},
    {"quoted texts",
     "var a: array of string; s: string; i: Integer;\nbegin\n  s := StringOfChar('''', 10000000);\n"
     "  SetLength(a, 100);\n  for i := 0 to 99 do\n    a[i] := QuotedStr(s);\nend.\n"},
    {"a string stream's data strings",
     "var a: array of string; m: TStringStream; i: Integer;\nbegin\n"
     "  m := TStringStream.Create(StringOfChar('x', 20000000));\n  SetLength(a, 100);\n"
     "  for i := 0 to 99 do\n    a[i] := m.DataString;\nend.\n"},
    {"values of a long name=value line",
     NameValueLine("'a=' + StringOfChar('x', 20000000)", "L.ValueFromIndex[0]")},
    {"values by name of a long line", NameValueLine("'a=' + StringOfChar('x', 20000000)", "L.Values['a']")},
    {"names of a long line",
     NameValueLine("StringOfChar('a', 20000000) + '=' + StringOfChar('x', 20000000)", "L.Names[0]")},
    {"long values set by name",
     "var L: TStringList; s: string; i: Integer;\nbegin\n  L := TStringList.Create;\n"
     "  s := StringOfChar('x', 20000000);\n  for i := 0 to 99 do\n"
     "    L.Values['k' + IntToStr(i)] := s;\nend.\n"},
    {"long values set by index",
     "var L: TStringList; s: string; i: Integer;\nbegin\n  L := TStringList.Create;\n"
     "  s := StringOfChar('x', 20000000);\n  for i := 0 to 99 do\n  begin\n"
     "    L.Add('k=');\n    L.ValueFromIndex[i] := s;\n  end;\nend.\n"},
};

std::string PlainRunScript() {
    if (const char* p = std::getenv("HV_TEST_PLAIN_RUN_SCRIPT"))
        return p;
    const std::string beside = std::string(HV_SOURCE_DIR) + "/build/apps/run_script";
    return fs::exists(beside) ? beside : std::string();
}

void CheckRows(const std::string& program, double low, double high) {
    const test::TTempFolder scratch("hv-memory-bounds-");
    const fs::path dir = scratch.Path();
    const TOutcome empty = RunScript(program, dir, "begin\nend.\n");
    ASSERT_EQ(empty.ExitCode, 0) << empty.Err;
    for (const TRow& row : Rows) {
        SCOPED_TRACE(row.Name);
        const TOutcome r = RunScript(program, dir, row.Script);
        const long heldKiB = r.PeakKiB - empty.PeakKiB;
        std::cout << "  " << row.Name << ": exit " << r.ExitCode << ", peak " << heldKiB / 1024
                  << " MiB above an empty run (" << (100 * heldKiB / LimitKiB) << " % of the limit)\n";
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_NE(r.Err.find(row.Error), std::string::npos) << r.Err;
        EXPECT_LT(r.ErrBytes, 1u << 20); // what the run reports is bounded too
        EXPECT_LE(heldKiB, long(LimitKiB * high));
        EXPECT_GE(heldKiB, long(LimitKiB * low));
    }
}

TEST(ScriptMemoryBounds, EveryWayToHoldMemoryEndsAtTheLimit) {
    if (Sanitized)
        CheckRows(HV_RUN_SCRIPT, 0.5, 1.6); // shadow memory and redzones on top of the data
    else
        CheckRows(HV_RUN_SCRIPT, 0.8, 1.1);
}

TEST(ScriptMemoryBounds, EveryWayToHoldMemoryEndsAtTheLimitInThePlainBuild) {
    const std::string plain = PlainRunScript();
    if (plain.empty())
        GTEST_SKIP() << "no plain build of run_script";
    CheckRows(plain, 0.8, 1.1);
}

// Large forms of the language, compiled and run by run_script: what compiling takes is charged to
// the same limit, so each ends with a run, a compile message or the run's memory error, and the
// process's peak stays within a tenth of the limit. Each form is written at sizes of text from a
// small script to one just within the compiler's bound on a text's length (8,000,000 code units).
struct TLargeForm {
    const char* Name;
    std::string Head; // declarations and the statements before the repeated part
    const char* First;
    const char* Repeated; // appended until the text has its size
    const char* Tail;
};

// A record type R of 90,000 fields f0, f1, ... (1.3 MB of text).
std::string RecordOfManyFields() {
    std::string s = "type R = record\n";
    for (int k = 0; k < 90000; ++k)
        s += "  f" + std::to_string(k) + ": Integer;\n";
    return s + "end;\n";
}

const TLargeForm LargeForms[] = {
    {"Integer + chain", "var i, r: Integer;\nbegin\n  i := 1;\n  r := ", "i", " + i", ";\nend.\n"},
    {"Integer - chain", "var i, r: Integer;\nbegin\n  i := 1;\n  r := ", "i", " - i", ";\nend.\n"},
    {"Integer * chain", "var i, r: Integer;\nbegin\n  i := 1;\n  r := ", "i", " * i", ";\nend.\n"},
    {"Boolean and chain", "var b, r: Boolean;\nbegin\n  b := True;\n  r := ", "b", " and b", ";\nend.\n"},
    {"Boolean or chain", "var b, r: Boolean;\nbegin\n  r := ", "b", " or b", ";\nend.\n"},
    {"Double + chain", "var d, r: Double;\nbegin\n  d := 0.5;\n  r := ", "d", " + d", ";\nend.\n"},
    {"string + chain", "var s, r: string;\nbegin\n  s := 'x';\n  r := ", "s", " + s", ";\nend.\n"},
    {"set + chain", "type TC = (Red, Green);\nvar c, r: set of TC;\nbegin\n  r := ", "c", " + c",
     ";\nend.\n"},
    {"comparison chain", "var b, r: Boolean;\nbegin\n  r := ", "b", " = b", ";\nend.\n"},
    {"statements", "var i: Integer;\nbegin\n", "", "  i := i + 1;\n", "end.\n"},
    {"nested parentheses", "var r: Integer;\nbegin\n  r := ", "", "(", "1;\nend.\n"},
    {"string literal", "var s: string;\nbegin\n  s := '", "", "xxxxxxxxxxxxxxxx", "';\nend.\n"},
    {"variable declarations", "var\n", "", "  v#: Integer;\n", "begin\nend.\n"},
    {"routine declarations", "", "", "procedure P#; begin end;\n", "begin\nend.\n"},
    {"case list", "var i, r: Integer;\nbegin\n  case i of\n", "", "    #: r := 1;\n", "  end;\nend.\n"},
    // lists that the compiler checks for duplicates as they grow
    {"case ranges", "var i, r: Integer;\nbegin\n  case i of\n", "", "    #0..#9: r := 1;\n",
     "  end;\nend.\n"},
    {"string case list", "var s: string; r: Integer;\nbegin\n  case s of\n", "", "    's#': r := 1;\n",
     "  end;\nend.\n"},
    {"record fields", "type TR = record\n", "", "  f#: Integer;\n", "end;\nvar r: TR;\nbegin\nend.\n"},
    {"record field names", "type R = record\n  f", "x", ", f#", ": Integer;\nend;\nbegin\nend.\n"},
    {"record field accesses", RecordOfManyFields() + "var v: R;\nbegin\n", "", "  v.f89999 := #;\n",
     "end.\n"},
    {"enumeration", "type E = (e", "x", ", e#", ");\nbegin\nend.\n"},
    {"constants", "const\n", "", "  c# = 1;\n", "begin\nend.\n"},
    {"parameters", "procedure P(a: Integer", "", "; a#: Integer", ");\nbegin\nend;\nbegin\nend.\n"},
    {"set constructor", "type TB = 0..255;\nvar s: set of TB;\nbegin\n  s := [0", "", ", 1", "];\nend.\n"},
    {"with targets", "type R = record x: Integer; end;\nvar v: R;\nbegin\n  with v", "", ", v",
     " do x := 1;\nend.\n"},
    {"call arguments", "var s: string;\nbegin\n  s := Format('%d', [1", "", ", 1", "]);\nend.\n"},
};

// The form's text of about `bytes` bytes; each "#" in the repeated part is numbered, so that each
// declaration and case label is a new one.
std::string LargeFormText(const TLargeForm& form, size_t bytes) {
    std::string text = form.Head + form.First;
    const std::string repeated = form.Repeated;
    for (size_t k = 0; text.size() < bytes; ++k) {
        const std::string number = std::to_string(k);
        for (char c : repeated)
            text += c == '#' ? number : std::string(1, c);
    }
    return text + form.Tail;
}

constexpr size_t LongestText = 8'000'000; // the compiler's bound on a text's length

void CheckLargeForms(const std::string& program, const std::vector<size_t>& sizes, double high) {
    const test::TTempFolder scratch("hv-compile-bounds-");
    const fs::path dir = scratch.Path();
    const TOutcome empty = RunScript(program, dir, "begin\nend.\n");
    ASSERT_EQ(empty.ExitCode, 0) << empty.Err;
    const char* const compileErrors[] = {"Script compile exceeds its memory limit (256 MiB)",
                                         "Script is too long", "Nesting too deep", "Record too large",
                                         "Too many enumeration values"};
    for (const TLargeForm& form : LargeForms)
        for (size_t bytes : sizes) {
            SCOPED_TRACE(std::string(form.Name) + ", " + std::to_string(bytes) + " bytes");
            const auto began = std::chrono::steady_clock::now();
            const TOutcome r = RunScript(program, dir, LargeFormText(form, bytes));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            const long heldKiB = r.PeakKiB - empty.PeakKiB;
            std::string outcome = r.ExitCode == 0 ? "ran" : "exit " + std::to_string(r.ExitCode);
            if (r.ExitCode == 1)
                for (const char* e : compileErrors)
                    if (r.Err.find(e) != std::string::npos)
                        outcome = e;
            if (r.ExitCode == 2 && r.Err.find(MemoryLimitError) != std::string::npos)
                outcome = MemoryLimitError;
            std::cout << "  " << form.Name << ", " << bytes / 1024 << " KiB: " << outcome << ", peak "
                      << heldKiB / 1024 << " MiB above an empty run (" << (100 * heldKiB / LimitKiB)
                      << " % of the limit), " << seconds << " s\n";
            EXPECT_TRUE(outcome == "ran" || outcome.rfind("exit", 0) != 0) << r.Err;
            // a compile runs on the client's main thread: it ends in seconds at any length of text
            EXPECT_LT(seconds, 15.0);
            if (bytes > LongestText) {
                EXPECT_EQ(outcome, "Script is too long");
            }
            EXPECT_LE(heldKiB, long(LimitKiB * high));
        }
}

// from a small script to one just within the bound on a text's length, and one past it
const std::vector<size_t> LargeFormSizes = {1 << 20, 4 << 20, LongestText - 64, LongestText + 1};

TEST(ScriptMemoryBounds, LargeFormsCompileWithinTheLimit) {
    if (Sanitized)
        CheckLargeForms(HV_RUN_SCRIPT, {1 << 20, LongestText - 64}, 1.8); // shadow memory and redzones
    else
        CheckLargeForms(HV_RUN_SCRIPT, LargeFormSizes, 1.1);
}

TEST(ScriptMemoryBounds, LargeFormsCompileWithinTheLimitInThePlainBuild) {
    const std::string plain = PlainRunScript();
    if (plain.empty())
        GTEST_SKIP() << "no plain build of run_script";
    CheckLargeForms(plain, LargeFormSizes, 1.1);
}

// A profile's token values are put into the text before it is compiled: the text they make is held
// to the same bound on a text's length and built under the compile's memory limit, so that 800 KB
// of tokens with a 3,000-character value end with the bound's message, not with gigabytes held.
void CheckTokenValues(const std::string& program, double high) {
    const test::TTempFolder scratch("hv-token-bounds-");
    const fs::path dir = scratch.Path();
    const TOutcome empty = RunScript(program, dir, "begin\nend.\n");
    ASSERT_EQ(empty.ExitCode, 0) << empty.Err;
    std::string script = "begin LOG.Information('ok'); end. {";
    for (int i = 0; i < 200000; ++i)
        script += " {T}";
    script += "}";
    struct TCase {
        size_t ValueLength;
        int ExitCode;
        const char* Says;
    } const cases[] = {{30, 0, "ok"}, {3000, 1, "Script is too long"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE("value of " + std::to_string(c.ValueLength));
        const std::string tokens = "T=" + std::string(c.ValueLength, 'x') + "\n";
        const auto began = std::chrono::steady_clock::now();
        const TOutcome r = RunScript(program, dir, script, nullptr, &tokens);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const long heldKiB = r.PeakKiB - empty.PeakKiB;
        std::cout << "  tokens of " << c.ValueLength << " characters: exit " << r.ExitCode << ", peak "
                  << heldKiB / 1024 << " MiB above an empty run, " << seconds << " s\n";
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Says), std::string::npos) << r.Out << r.Err;
        EXPECT_LE(heldKiB, long(LimitKiB * high));
    }
}

TEST(ScriptMemoryBounds, TokenValuesAreBoundedAsTheTextIs) {
    CheckTokenValues(HV_RUN_SCRIPT, Sanitized ? 1.8 : 1.1);
}

TEST(ScriptMemoryBounds, TokenValuesAreBoundedAsTheTextIsInThePlainBuild) {
    const std::string plain = PlainRunScript();
    if (plain.empty())
        GTEST_SKIP() << "no plain build of run_script";
    CheckTokenValues(plain, 1.1);
}

// What a native would build past the run's bounds is refused before it is built: the process
// never holds it.
TEST(ScriptMemoryBounds, NativesRefuseResultsBeyondTheBoundsBeforeBuildingThem) {
    const struct {
        const char* Name;
        std::string Script;
        const char* Error;
    } rows[] = {
        {"ReplaceStr of a billion characters",
         "var s: string; n: Integer;\nbegin\n  n := 20000000;\n  s := StringOfChar('x', n);\n"
         "  s := ReplaceStr(s, 'x', 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx');\nend.\n",
         "String exceeds the length limit of the script run"},
        {"ReplaceStr past the memory left",
         "var s, t: string; n: Integer;\nbegin\n  n := 30000000;\n  s := StringOfChar('x', n);\n"
         "  t := ReplaceStr(s, 'x', 'xx');\nend.\n",
         MemoryLimitError},
        {"StringOfChar past the length limit",
         "var s: string; n: Integer;\nbegin\n  n := 1000000000;\n  s := StringOfChar('x', n);\nend.\n",
         "String exceeds the length limit of the script run"},
        {"Format with a width past the limit",
         "var s: string;\nbegin\n  s := Format('%*d', [2000000000, 1]);\nend.\n",
         "String exceeds the length limit of the script run"},
        {"Format with a width past the memory left",
         "var s, t: string; n: Integer;\nbegin\n  n := 30000000;\n  s := StringOfChar('x', n);\n"
         "  t := Format('%60000000d', [1]);\nend.\n",
         MemoryLimitError},
        {"a bound native's result beside its argument past the memory left",
         "var s, t: string; n: Integer;\nbegin\n  n := 50000000;\n  s := StringOfChar('x', n);\n"
         "  t := AnsiUpperCase(s);\nend.\n",
         MemoryLimitError},
        {"exception message past the memory left",
         "var s, t: string; n: Integer;\nbegin\n  n := 50000000;\n  s := StringOfChar('x', n);\n  t := s + "
         "'y';\n"
         "  raise Exception.Create(s);\nend.\n",
         MemoryLimitError},
    };
    const test::TTempFolder scratch("hv-memory-bounds-");
    const fs::path dir = scratch.Path();
    const TOutcome empty = RunScript(HV_RUN_SCRIPT, dir, "begin\nend.\n");
    for (auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const TOutcome r = RunScript(HV_RUN_SCRIPT, dir, row.Script);
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_NE(r.Err.find(row.Error), std::string::npos) << r.Err;
        EXPECT_LE(r.PeakKiB - empty.PeakKiB, long(LimitKiB * (Sanitized ? 1.6 : 1.1)));
    }
}

// Natives whose result is no longer than their argument build it in the script's own string,
// charged before it is taken: a run that holds its argument and result (240 MB of its 256 MiB)
// ends well and never holds a native copy beside them. Measured on the plain build when there is
// one (a sanitizer build's peak is loose).
TEST(ScriptMemoryBounds, NativesBuildNoCopyBesideWhatTheRunIsCharged) {
    const char* const natives[] = {"UpperCase(s)", "LowerCase(s)", "Trim(s)",
                                   "TrimLeft(s)",  "TrimRight(s)", "Copy(s, 2, MaxInt)"};
    const std::string plain = PlainRunScript();
    const std::string program = plain.empty() ? std::string(HV_RUN_SCRIPT) : plain;
    const double high = plain.empty() && Sanitized ? 1.6 : 1.1;
    const test::TTempFolder scratch("hv-memory-bounds-");
    const fs::path dir = scratch.Path();
    const TOutcome empty = RunScript(program, dir, "begin\nend.\n");
    for (const char* native : natives) {
        SCOPED_TRACE(native);
        const TOutcome r =
            RunScript(program, dir,
                      "var s, t: string; n: Integer;\nbegin\n  n := 60000000;\n  s := StringOfChar('x', "
                      "n);\n  s[1] := ' ';\n"
                      "  s[60000000] := ' ';\n"
                      "  t := " +
                          std::string(native) + ";\n  LOG.Information(IntToStr(Length(t)));\nend.\n");
        const long heldKiB = r.PeakKiB - empty.PeakKiB;
        std::cout << "  " << native << ": exit " << r.ExitCode << ", peak " << heldKiB / 1024
                  << " MiB above an empty run\n";
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_LE(heldKiB, long(LimitKiB * high));
    }
}

// A native is refused only what it would take: its copies of string arguments count two bytes a
// character as UTF-16 and what UTF-8 makes of them, so calls that fit the limit run to their end.
TEST(ScriptMemoryBounds, NativesThatFitTheLimitAreNotRefused) {
    const test::TTempFolder scratch("hv-memory-bounds-");
    const fs::path dir = scratch.Path();
    const struct {
        const char* Name;
        std::string Call;
        int Length;
    } rows[] = {
        {"two UTF-16 copies", "b := SameText(s, s)", 35000000},
        {"a UTF-8 copy", "FILEIO.SaveStringToFile(s, '" + (dir / "saved.txt").string() + "')", 60000000},
    };
    const std::string plain = PlainRunScript();
    const std::string program = plain.empty() ? std::string(HV_RUN_SCRIPT) : plain;
    const TOutcome empty = RunScript(program, dir, "begin\nend.\n");
    for (auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const TOutcome r = RunScript(program, dir,
                                     "var s: string; b: Boolean;\nbegin\n  s := StringOfChar('x', " +
                                         std::to_string(row.Length) + ");\n  " + row.Call +
                                         ";\n  LOG.Information('done');\nend.\n");
        const long heldKiB = r.PeakKiB - empty.PeakKiB;
        std::cout << "  " << row.Name << ": exit " << r.ExitCode << ", peak " << heldKiB / 1024
                  << " MiB above an empty run (" << (100 * heldKiB / LimitKiB) << " % of the limit)\n";
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Out.find("done"), std::string::npos) << r.Out;
        EXPECT_LE(heldKiB, long(LimitKiB * (plain.empty() && Sanitized ? 1.6 : 1.1)));
    }
}

// A run's open file streams are bounded well below the process's descriptors (a sixteenth of the
// soft limit, which run_script first raises to the hard one, and 256 at most): past the bound a
// TFileStream is refused with a catchable EFOpenError that says so, and a stream freed gives its
// place back.
TEST(ScriptMemoryBounds, OpenFileStreamsAreBoundedPerRun) {
    const test::TTempFolder scratch("hv-memory-bounds-");
    const fs::path dir = scratch.Path();
    std::ofstream(dir / "data.txt") << "data";
    const std::string script =
        "var a: array of TFileStream; i, n: Integer;\nbegin\n  SetLength(a, 100000);\n  n := 0;\n  try\n"
        "    for i := 0 to 99999 do\n    begin\n      a[i] := TFileStream.Create('" +
        (dir / "data.txt").string() +
        "', fmOpenRead);\n      n := n + 1;\n    end;\n  except\n"
        "    on E: EFOpenError do LOG.Information(IntToStr(n) + ' ' + E.ClassName + ': ' + E.Message);\n  "
        "end;\n"
        "  a[0].Free;\n  a[0] := TFileStream.Create('" +
        (dir / "data.txt").string() + "', fmOpenRead);\n  LOG.Information('reopened');\nend.\n";
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t hard = std::min<rlim_t>(own.rlim_max, 8192);
    const struct {
        rlim_t Soft, Hard;
        int Bound;
    } rows[] = {
        {1024, 1024, 64},                                   // nothing to raise: a sixteenth
        {256, hard, int(std::min<rlim_t>(256, hard / 16))}, // raised to the hard limit first
        {own.rlim_cur, own.rlim_max, int(std::min<rlim_t>(256, own.rlim_max / 16))},
    };
    for (auto& row : rows) {
        SCOPED_TRACE("soft " + std::to_string(row.Soft) + ", hard " + std::to_string(row.Hard));
        const rlimit limit{row.Soft, row.Hard};
        const TOutcome r = RunScript(HV_RUN_SCRIPT, dir, script, &limit);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Out.find(std::to_string(row.Bound) + " EFOpenError: Cannot open file"), std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find("The script run already holds " + std::to_string(row.Bound) +
                             " open file streams, its limit"),
                  std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find("reopened"), std::string::npos) << r.Out;
    }
}

// Several profiles at once, each within its own bound, share one bound of open file streams for
// the whole process (half its open-files limit): past it a run's TFileStream is refused with a
// catchable EFOpenError naming that bound, the places are given back as the runs end, and the
// next run has its own bound again.
TEST(ScriptMemoryBounds, OpenFileStreamsAreBoundedForTheWholeProcess) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlimit low{256, own.rlim_max}; // a run holds 16 at most, all runs together 128
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    struct TRestore {
        rlimit R;
        ~TRestore() { ::setrlimit(RLIMIT_NOFILE, &R); }
    } restore{own};
    RegisterScriptPlugIns();
    const test::TTempFolder scratch("hv-memory-bounds-");
    const fs::path dir = scratch.Path();
    std::ofstream(dir / "data.txt") << "data";
    std::mutex lock;
    std::vector<std::string> lines;
    SetScriptLogObserver([&](TScriptLogSeverity, const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    const std::string script =
        "var a: array of TFileStream; i, n: Integer;\nbegin\n  SetLength(a, 100);\n  n := 0;\n  try\n"
        "    for i := 0 to 99 do\n    begin\n      a[i] := TFileStream.Create('" +
        (dir / "data.txt").string() +
        "', fmOpenRead);\n      n := n + 1;\n    end;\n  except\n"
        "    on E: EFOpenError do LOG.Information('held ' + IntToStr(n) + ': ' + E.Message);\n  end;\n"
        "  while not FileExists('" +
        (dir / "go").string() + "') do\n    Sleep(5);\nend.\n";
    const auto runAll = [&](int runs) {
        std::vector<std::unique_ptr<TEDIClientScriptEngineExecute>> engines;
        for (int i = 0; i < runs; ++i) {
            engines.push_back(TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>());
            std::vector<std::string> messages;
            EXPECT_TRUE(engines.back()->CompileScript(script, &messages, "", true));
        }
        std::vector<char> ran(size_t(runs), 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < runs; ++i)
            threads.emplace_back([&, i] { ran[size_t(i)] = engines[size_t(i)]->ExecuteScript(false); });
        // every run holds what it could get before any ends
        for (int wait = 0; wait < 6000; ++wait) {
            {
                std::lock_guard guard(lock);
                if (lines.size() >= size_t(runs))
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream(dir / "go") << "";
        for (auto& t : threads)
            t.join();
        fs::remove(dir / "go");
        for (char r : ran)
            EXPECT_TRUE(r);
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    };
    const std::vector<std::string> held = runAll(12);
    ASSERT_EQ(held.size(), 12u);
    int total = 0, byProcess = 0;
    for (const std::string& line : held) {
        SCOPED_TRACE(line);
        const int n = std::stoi(line.substr(5));
        EXPECT_LE(n, 16);
        total += n;
        if (line.find("The script runs of the process already hold 128 open file streams, their limit") !=
            std::string::npos)
            ++byProcess;
        else
            EXPECT_NE(line.find("The script run already holds 16 open file streams, its limit"),
                      std::string::npos);
    }
    EXPECT_EQ(total, 128);   // never more at once, and every place was usable
    EXPECT_GE(byProcess, 4); // 12 runs of 16 want 192
    // the places came back with the runs
    const std::vector<std::string> again = runAll(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].rfind("held 16: ", 0), 0u) << again[0];
    SetScriptLogObserver(nullptr);
}

} // namespace
} // namespace hv
