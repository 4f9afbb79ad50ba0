// The run-time library as scripts see it: routines, classes, constants and errors, through the
// compiler and run time.
#include "script/rtl/RuntimeLibrary.h"

#include "../ScriptTestHost.h"
#include "foundation/io/Stream.h"
#include "script/rtl/DateUtils.h"
#include "script/rtl/TStringList.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

using namespace hv::script;
using namespace hv::script::test;

namespace {

std::shared_ptr<TScriptHost> RtlHost() {
    static std::shared_ptr<TScriptHost> host = [] {
        auto h = MakeTestHost();
        hv::rtl::DeclareRuntimeLibrary(*h);
        return h;
    }();
    return host;
}

// Runs a script that must succeed; answers its output.
std::string RunOk(const std::string& body) {
    TRunResult r = RunScript(body, RtlHost());
    EXPECT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_TRUE(r.Ran) << r.Error.ClassName << ": " << r.Error.Message << " at " << r.Error.Row;
    return r.Output;
}

TEST(RuntimeLibraryScript, EveryDeclarationIsBound) {
    // the classes declare their members when first named; here all of them at once
    auto host = MakeTestHost();
    hv::rtl::DeclareRuntimeLibrary(*host);
    host->DeclareAllMembers();
    EXPECT_TRUE(host->AllBound());
}

// The library's classes declare their members when a script first names them: compiles that
// start together on several threads, each naming them first in a new library, all see them whole.
TEST(RuntimeLibraryScript, ClassesFirstNamedOnSeveralThreadsAtOnce) {
    const char* const scripts[] = {
        "var l: TStringList; begin l := TStringList.Create; l.Sorted := True; l.Add('b'); l.Add('a'); "
        "Out([l.CommaText, l.Count, l[0]]); l.Free; end.",
        "var m: TStringStream; begin m := TStringStream.Create('xyz'); m.Position := 1; "
        "Out([m.ReadString(2), m.Size, m.DataString]); m.Free; end.",
        "var o: TList; l: TStringList; begin o := TList.Create; l := TStringList.Create; o.Add(l); "
        "l.Text := 'a=1'; Out([o.Count, o.IndexOf(l), l.Values['a']]); o.Free; l.Free; end.",
        // entries added one by one past the first ones kept apart, sorted and searched on their bytes
        "var l: TStringList; i: Integer; begin l := TStringList.Create; for i := 1 to 600 do "
        "l.Add('n' + IntToStr(600 - i) + '=\u00e9' + IntToStr(i)); l.Sort; l.CaseSensitive := True; "
        "Out([l.Count, l[0], l.IndexOfName('n5'), l.IndexOf('n599=\u00e9' + '1'), l.IndexOf('N0=\u00e9600'), "
        "l.Values['n0'], Length(l.Text)]); l.Free; end.",
    };
    const char* const expected[] = {"a,b 2 a\n", "yz 3 xyz\n", "1 0 1\n",
                                    "600 n0=\u00e9600 555 553 -1 \u00e9600 6382\n"};
    constexpr size_t threads = 8;
    for (int round = 0; round < 3; ++round) {
        auto library = MakeTestHost();
        hv::rtl::DeclareRuntimeLibrary(*library);
        const std::shared_ptr<const TScriptHost> shared = library;
        const std::vector<TRunResult> results = RunAtOnce(threads, [&](size_t t) {
            return RunScript(scripts[t % std::size(scripts)], std::make_shared<TScriptHost>(shared));
        });
        for (size_t t = 0; t < threads; ++t) {
            EXPECT_TRUE(results[t].Ran)
                << round << "/" << t << " " << results[t].FirstMessage() << results[t].Error.Message;
            EXPECT_EQ(results[t].Output, expected[t % std::size(scripts)]) << round << "/" << t;
        }
    }
}

TEST(RuntimeLibraryScript, StringAndNumberRoutines) {
    EXPECT_EQ(RunOk(R"(begin
  Out([Format('%s=%5.2f|%-4d|%x|%0:s', ['pi', 3.14159, 42, 255])]);
  Out([FormatFloat('#,##0.00', 1234567.891), FloatToStr(0.1 + 0.2), FloatToStr(1e20)]);
  Out([StrToFloat(' 2.5 ') * 2, StrToInt64('9223372036854775807'), StrToInt64Def('x', -1)]);
  Out([AnsiUpperCase('straße é'), QuotedStr('it''s'), CompareText('abc', 'ABD'), SameText('A', 'a')]);
  Out([BoolToStr(True, True), BoolToStr(False, False), StrToBool('true')]);
  Out([FloatToStrF(1234.5, ffNumber, 15, 1), Power(2, 10)]);
  Out([ExtractFileName('/a/b/c.txt'), ExtractFileExt('/a/b/c.txt'), ChangeFileExt('c.txt', '.bak'),
       IncludeTrailingPathDelimiter('/tmp'), ExtractFilePath('/a/b/c.txt')]);
  Out([Round(2.5), Round(3.5), Copy('abcdef', 0, 3), IntToHex(255, 4)]);
end.)"),
              "pi= 3.14|42  |FF|pi\n"
              "1,234,567.89 0.3 1E20\n"
              "5 9223372036854775807 -1\n"
              "STRAßE É 'it''s' -1 True\n"
              "True 0 True\n"
              "1,234.5 1024\n"
              "c.txt .txt c.bak /tmp/ /a/b/\n"
              "2 4 abc 00FF\n");
}

TEST(RuntimeLibraryScript, VarParametersAndDates) {
    hv::rtl::SetClock([] { return hv::EncodeDate(2024, 2, 9) + hv::EncodeTime(7, 5, 3, 45); });
    EXPECT_EQ(RunOk(R"(var y, m, d: Word; i: Integer; f: Extended; t: TDateTime;
begin
  DecodeDate(EncodeDate(2024, 2, 29), y, m, d);
  Out([y, m, d, TryStrToInt('12', i), i, TryStrToInt('x', i), TryStrToFloat('1.5', f), f]);
  t := Now;
  Out([FormatDateTime('yyyymmddhhmmss', t), DateToStr(t), TimeToStr(t), DateTimeToStr(Date)]);
  Out([FormatDateTime('yyyy-mm-dd hh:nn', IncMonth(EncodeDate(2024, 1, 31), 1) + EncodeTime(23, 0, 0, 0))]);
  Out([FormatDateTime('yyyy-mm-dd hh:nn', IncHour(t, 30)), DaysBetween(t, IncDay(t, -10))]);
  Out([DateTimeToUnix(EncodeDate(1970, 1, 2)), FormatDateTime('c', UnixToDateTime(0))]);
  Out([FormatDateTime('yyyy-mm-dd hh:nn:ss', StrToDateTime('2/9/2024 7:05:03 PM')), DayOfWeek(t), IsLeapYear(1900)]);
  Out([TryEncodeDate(2023, 2, 29, t)]);
end.)"),
              "2024 2 29 True 12 False True 1.5\n"
              "20240209070503 2/9/2024 7:05:03 AM 2/9/2024\n"
              "2024-02-29 23:00\n"
              "2024-02-10 13:05 10\n"
              "86400 1/1/1970\n"
              "2024-02-09 19:05:03 6 False\n"
              "False\n");
    hv::rtl::SetClock(nullptr);
}

// The defaults that Delphi gives these routines (Free Pascal's values), and Random's two forms.
TEST(RuntimeLibraryScript, DefaultParametersAndOverloads) {
    EXPECT_EQ(RunOk(R"(var d: TDateTime; r: Extended; n: Integer;
begin
  d := EncodeDate(2024, 1, 31);
  Out([BoolToStr(True), BoolToStr(False), BoolToStr(True, True)]);
  Out([FormatDateTime('yyyy-mm-dd', IncMonth(d)), FormatDateTime('yyyy-mm-dd', IncDay(d)),
       FormatDateTime('hh:nn', IncHour(d)), FormatDateTime('hh:nn:ss', IncMinute(d)),
       FormatDateTime('hh:nn:ss', IncSecond(d))]);
  r := Random;
  n := Random(10);
  Out([(r >= 0) and (r < 1), (n >= 0) and (n < 10)]);
end.)"),
              "-1 0 True\n"
              "2024-02-29 2024-02-01 01:00 00:01:00 00:00:01\n"
              "True True\n");
}

TEST(RuntimeLibraryScript, StringListsAndConstants) {
    EXPECT_EQ(RunOk(R"(var L, M: TStringList; i: Integer;
begin
  L := TStringList.Create;
  try
    L.CommaText := 'b,"a c",B';
    Out([L.Count, L[1], L.Text]);
    L.Sorted := True;
    Out([L.CommaText, L.IndexOf('a c'), L.Find('B', i), i]);
    L.Duplicates := dupError;
    try
      L.Add('b');
    except
      on E: EStringListError do Out([E.ClassName, E.Message]);
    end;
    L.Sorted := False;
    L.Values['key'] := 'v';
    L[0] := 'x=1';
    Out([L.Values['KEY'], L.Names[0], L.ValueFromIndex[0], L.IndexOfName('key')]);
    M := TStringList.Create;
    M.Assign(L);
    M.Delimiter := ';';
    M.StrictDelimiter := True;
    Out([M.DelimitedText, Ord(dupAccept), fmCreate, fmOpenRead or fmShareDenyWrite, soFromEnd]);
    M.Free;
  finally
    L.Free;
  end;
end.)"),
              "3 a c b\r\na c\r\nB\r\n\n"
              "\"a c\",b,B 0 True 1\n" // sorting keeps the entries that compare equal
              "EStringListError String list does not allow duplicates\n"
              "v x 1 3\n"
              "x=1;b;B;key=v 1 65280 32 2\n");
}

TEST(RuntimeLibraryScript, ListsKeepTheirObjects) {
    EXPECT_EQ(RunOk(R"(var L: TList; a, b: TStringList; i: Integer;
procedure Fill;
var s: TStringList;
begin
  s := TStringList.Create;
  s.Add('held by the list only');
  L.Add(s);
end;
begin
  L := TList.Create;
  a := TStringList.Create;
  b := TStringList.Create;
  L.Add(a); L.Add(b); L.Insert(0, nil);
  Fill;
  Out([L.Count, L.IndexOf(b), L[0] = nil, TStringList(L[3]).Strings[0]]);
  L.Pack;
  L.Exchange(0, 1);
  Out([L.First = b, L.Last.ClassName, L.Remove(a), L.Count]);
  for i := L.Count - 1 downto 0 do
    L[i].Free;
  L.Free;
end.)"),
              "4 2 True held by the list only\n"
              "True TStringList 1 2\n");
}

class RuntimeLibraryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() / ("hv_rtl_script_" + std::to_string(getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    std::filesystem::path FDir;
};

TEST_F(RuntimeLibraryFiles, ListsAndStreamsRoundTripRealFiles) {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    bytes += "\r\nline two\r\n";
    std::ofstream(FDir / "in.txt", std::ios::binary) << bytes;
    const std::string dir = FDir.string() + "/";
    std::string out = RunOk("const Dir = '" + dir + R"(';
var L: TStringList; F: TFileStream; M: TMemoryStream; S: TStringStream; Buf: string; n: Integer;
begin
  L := TStringList.Create;
  L.LoadFromFile(Dir + 'in.txt');
  Out([L.Count, Length(L[0]), L[1]]);
  L.SaveToFile(Dir + 'out.txt');
  F := TFileStream.Create(Dir + 'out.txt', fmOpenRead or fmShareDenyWrite);
  n := F.Read(Buf, 3);
  Out([n, Length(Buf), F.Position, F.Size]);
  F.Seek(-4, soFromEnd);
  n := F.Read(Buf, 100);
  Out([n, Buf = 'wo'#13#10]);
  M := TMemoryStream.Create;
  F.Position := 0;
  Out([M.CopyFrom(F, 0)]);
  F.Free;
  S := TStringStream.Create('head;');
  S.Position := S.Size;
  S.CopyFrom(M, 0);
  M.Clear;
  L.Clear;
  S.Position := 5;
  L.LoadFromStream(S);
  Out([L.Count, L[1], Copy(S.DataString, 1, 5)]);
  S.Free;
  M.Free;
  try
    L.LoadFromFile(Dir + 'missing.txt');
  except
    on E: EFOpenError do Out([E.ClassName]);
  end;
  L.Free;
end.)");
    EXPECT_EQ(out, "2 128 line two\n"
                   "3 3 3 140\n"
                   "4 True\n"
                   "140\n"
                   "2 line two head;\n"
                   "EFOpenError\n");
    std::ifstream in(FDir / "out.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

TEST(RuntimeLibraryScript, ErrorsReachTheScriptWithTheirClass) {
    const std::pair<const char*, const char*> cases[] = {
        {"Format('%d', ['x'])", "EConvertError"},
        {"StrToFloat('1,5')", "EConvertError"},
        {"StrToDate('13/1/2024')", "EConvertError"},
        {"TStringList.Create.Strings[5]", "EStringListError"},
        {"TFileStream.Create('/nonexistent/dir/x', fmOpenRead).Size", "EFOpenError"},
        {"TFileStream.Create('/tmp/x', 7).Size", "EStreamError"},
        {"TList.Create.Items[0].ClassName", "EListError"},
        {"Power(-8, 0.5)", "EInvalidOp"},
    };
    for (const auto& [expr, cls] : cases) {
        std::string src = std::string("begin try Out([") + expr +
                          "]); except on E: Exception do Out([E.ClassName]); end; end.";
        TRunResult r = RunScript(src, RtlHost());
        ASSERT_TRUE(r.Compiled) << expr << ": " << r.FirstMessage();
        EXPECT_TRUE(r.Ran) << expr;
        EXPECT_EQ(r.Output, std::string(cls) + "\n") << expr;
    }
}

TEST(RuntimeLibraryScript, PlugInsReceiveTheScriptsOwnObjects) {
    // A plug-in fills a script's list and reads a script's stream: the same native objects.
    auto host = MakeTestHost();
    hv::rtl::DeclareRuntimeLibrary(*host);
    host->Function("procedure FillList(Dest: TStringList);",
                   [](hv::rtl::TStringList* dest) { dest->AddUtf8("from the plug-in"); });
    host->Function("function StreamBytes(S: TStream): Integer;",
                   [](hv::TStream* s) { return static_cast<int>(s->Size()); });
    TRunResult r = RunScript(R"(var L: TStringList; M: TMemoryStream;
begin
  L := TStringList.Create; FillList(L); Out([L[0]]);
  M := TMemoryStream.Create; L.SaveToStream(M); Out([StreamBytes(M)]);
end.)",
                             host);
    EXPECT_TRUE(r.Ran) << r.Error.Message;
    EXPECT_EQ(r.Output, "from the plug-in\n18\n");
}

} // namespace

namespace {

int64_t ResidentBytes() {
    std::ifstream in("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// What the class library's objects hold counts against the run's memory limit: a script that
// fills one ends with the limit's error (which it cannot catch) long before its loop ends.
TEST(RuntimeLibraryScript, ObjectsCountAgainstTheMemoryLimit) {
    const char* const fillers[] = {
        "sl := TStringList.Create;\n    for i := 1 to 100000 do sl.Add(s);",
        "sl := TStringList.Create;\n    for i := 1 to 100000 do sl.Insert(0, s);",
        "sl := TStringList.Create;\n    sl.Sorted := True; sl.Duplicates := dupAccept;\n"
        "    for i := 1 to 100000 do sl.Add(s);",
        "ms := TMemoryStream.Create;\n    for i := 1 to 100000 do ms.Write(s, Length(s));",
        "ss := TStringStream.Create('');\n    for i := 1 to 100000 do ss.WriteString(s);",
        "ms := TMemoryStream.Create;\n    for i := 1 to 100000 do ms.Size := ms.Size + 2000;",
        "l := TList.Create;\n    for i := 1 to 100000 do l.Count := l.Count + 250;",
    };
    for (const char* filler : fillers) {
        std::string src =
            "var sl: TStringList; ms: TMemoryStream; ss: TStringStream; l: TList; i: Integer; s: "
            "string;\nbegin\n  s := StringOfChar('x', 1000);\n  try\n    " +
            std::string(filler) + "\n  except\n    Out(['caught']);\n  end;\nend.";
        TScriptEngine engine(RtlHost());
        std::vector<TScriptMessage> msgs;
        ASSERT_TRUE(engine.Compile(src, &msgs)) << src << "\n" << (msgs.empty() ? "" : msgs[0].AsString());
        engine.Limits().MaxMemory = 4 << 20;
        const int64_t before = ResidentBytes();
        TestOutput().clear();
        EXPECT_FALSE(engine.Run()) << filler;
        EXPECT_EQ(engine.LastError().Message, "Script run exceeds its memory limit") << filler;
        EXPECT_EQ(TestOutput(), "") << filler;
        // stopped early: about 4 MB in steps of 1,000 bytes (streams) or more
        EXPECT_LT(engine.Global("i").AsInteger(), 5000) << filler;
        EXPECT_LT(ResidentBytes() - before, int64_t(96) << 20) << filler;
    }
}

// What an object gives back (Delete, Clear, Free) is the run's again.
TEST(RuntimeLibraryScript, ObjectsGiveTheirMemoryBack) {
    TScriptEngine engine(RtlHost());
    std::vector<TScriptMessage> msgs;
    ASSERT_TRUE(engine.Compile(R"(var sl: TStringList; ms: TMemoryStream; s: string; i, k: Integer;
begin
  s := StringOfChar('x', 1000);
  for k := 1 to 10 do begin
    sl := TStringList.Create;
    for i := 1 to 1200 do sl.Add(s);
    if k mod 2 = 0 then sl.Free
    else begin
      while sl.Count > 0 do sl.Delete(sl.Count - 1);
      for i := 1 to 1200 do sl.Add(s);
      sl.Clear;
      sl.Free;
    end;
    ms := TMemoryStream.Create;
    for i := 1 to 1200 do ms.Write(s, Length(s));
    ms.Clear;
    for i := 1 to 1200 do ms.Write(s, Length(s));
    ms.Free;
  end;
  Out([k]);
end.)",
                               &msgs));
    engine.Limits().MaxMemory = 4 << 20;
    EXPECT_TRUE(engine.Run()) << engine.LastError().Message;
}

} // namespace

namespace {

// A class a plug-in declares with a constructor: the script makes it and the run owns it.
struct TUserThing {
    char Payload[200] = {};
};

std::shared_ptr<TScriptHost> ObjectsHost() {
    static std::shared_ptr<TScriptHost> host = [] {
        auto h = MakeTestHost();
        hv::rtl::DeclareRuntimeLibrary(*h);
        h->AddClass<TUserThing>("TUserThing", "TObject").Constructor("constructor Create;", [] {
            return new TUserThing;
        });
        return h;
    }();
    return host;
}

int64_t StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::strlen(key))) * 1024;
    return 0;
}

// The peak resident size counts from here on (false where the kernel does not offer it).
bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool PlainBuild = false; // the sanitizer's red zones and quarantine hold far more
#else
constexpr bool PlainBuild = true;
#endif

// The objects a script makes count against the run's memory limit, not only what they hold: a run
// that makes many and keeps them, and a profile that makes them in an endless loop and fires
// again and again, both end with the limit's error while the process stays within reach of the
// limit, and what the runs took goes back to the system once they end.
TEST(RuntimeLibraryScript, ObjectsThemselvesCountAgainstTheMemoryLimit) {
    struct TKind {
        const char* Name;
        const char* Make; // statements making one object and keeping it in a variable
        const char* Var;
    };
    const TKind kinds[] = {
        {"string list", "sl := TStringList.Create; sl.Add('x');", "sl"},
        {"memory stream", "ms := TMemoryStream.Create;", "ms"},
        {"list", "l := TList.Create;", "l"},
        {"string stream", "ss := TStringStream.Create('x');", "ss"},
        {"user class", "u := TUserThing.Create;", "u"},
    };
    struct TPattern {
        const char* Name;
        const char* Loop; // %s: the kind's statements
        int Runs;         // of one engine, as a profile fires
    };
    const TPattern patterns[] = {
        {"made and never freed in one run", "for i := 1 to 999000 do begin %s end;", 1},
        {"made in a loop until stopped", "while True do begin %s Inc(i); end;", 3},
        {"made and kept in an array", "SetLength(a, 60000); for i := 0 to 59999 do begin %s a[i] := %v; end;",
         2},
    };
    // past the size at which a run's memory goes back to the system; smaller under the sanitizer,
    // which makes each object slow and measures nothing here
    constexpr int64_t Limit = PlainBuild ? 8ll << 20 : 3ll << 20;
    ::malloc_trim(0); // what earlier tests left to the allocator is not this test's rest
    const int64_t rest = StatusBytes("VmRSS:");
    for (const TPattern& pattern : patterns)
        for (const TKind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.Name) + ", " + pattern.Name);
            std::string loop = pattern.Loop;
            loop.replace(loop.find("%s"), 2, kind.Make);
            if (const size_t v = loop.find("%v"); v != std::string::npos)
                loop.replace(v, 2, kind.Var);
            const std::string src = "var sl: TStringList; ms: TMemoryStream; l: TList; ss: TStringStream; "
                                    "u: TUserThing; a: array of TObject; i: Integer;\nbegin\n  i := 0;\n  " +
                                    loop + "\nend.";
            TScriptEngine engine(ObjectsHost());
            std::vector<TScriptMessage> msgs;
            ASSERT_TRUE(engine.Compile(src, &msgs)) << (msgs.empty() ? "" : msgs[0].AsString());
            engine.Limits().MaxMemory = Limit;
            for (int run = 0; run < pattern.Runs; ++run) {
                const int64_t before = StatusBytes("VmRSS:");
                const bool peakKnown = ResetPeakResident();
                EXPECT_FALSE(engine.Run());
                EXPECT_EQ(engine.LastError().Message, "Script run exceeds its memory limit");
                const int64_t made = engine.Global("i").AsInteger();
                EXPECT_GT(made, 1000);
                EXPECT_LT(made, 59999);
                const int64_t peak = StatusBytes("VmHWM:") - before;
                std::printf("  %-14s %-32s run %d: %6lld objects, peak %+6lld KB, then %+6lld KB from rest\n",
                            kind.Name, pattern.Name, run + 1, static_cast<long long>(made),
                            static_cast<long long>(peak >> 10),
                            static_cast<long long>((StatusBytes("VmRSS:") - rest) >> 10));
                if (PlainBuild && peakKnown) {
                    EXPECT_LT(peak, 2 * Limit);
                }
            }
        }
    // the runs gave back what they took, to the system
    if (PlainBuild) {
        EXPECT_LT(StatusBytes("VmRSS:") - rest, int64_t(8) << 20);
    }
}

// Containers that are emptied but kept hold on to the room their entries had (cells, slots,
// buffers): that room counts against the limit until it is given back, so many filled and emptied
// containers end with the limit's error, or give their room back, and never hold the process far
// past the limit.
TEST(RuntimeLibraryScript, RoomThatEmptiedContainersKeepCountsAgainstTheMemoryLimit) {
    struct TRow {
        const char* Name;
        const char* Fill; // makes one container, fills and empties it, keeps it
    };
    const TRow rows[] = {
        {"string list emptied entry by entry",
         "sl := TStringList.Create; for i := 1 to 20000 do sl.Add('x'); "
         "while sl.Count > 0 do sl.Delete(sl.Count - 1);"},
        {"string list cleared", "sl := TStringList.Create; for i := 1 to 20000 do sl.Add('x'); sl.Clear;"},
        {"string list split into again, a long text then a short one",
         "sl := TStringList.Create; sl.StrictDelimiter := True; sl.DelimitedText := StringOfChar(',', "
         "20000); "
         "sl.DelimitedText := 'a,b';"},
        {"string list grown entry by entry past the limit, its first entries then deleted",
         "sl := TStringList.Create; for i := 1 to 3000000 do begin sl.Add('entry ' + IntToStr(i)); "
         "if i mod 1000 = 0 then sl.Delete(0); end;"},
        {"string list of a text whose lines end in lone CRs after one LF",
         "sl := TStringList.Create; sl.Text := #10 + StringOfChar(#13, 1500000);"},
        {"list emptied entry by entry", "l := TList.Create; for i := 1 to 100000 do l.Add(nil); while "
                                        "l.Count > 0 do l.Delete(l.Count - 1);"},
        {"memory stream cut to nothing",
         "ms := TMemoryStream.Create; for i := 1 to 1000 do ms.Write(s, Length(s)); ms.Size := 0;"},
        {"memory stream grown in small writes",
         "ms := TMemoryStream.Create; for i := 1 to 1000 do ms.Write(s, Length(s));"},
    };
    constexpr int64_t Limit = PlainBuild ? 8ll << 20 : 3ll << 20;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string src =
            "var sl: TStringList; l: TList; ms: TMemoryStream; s: string; i, k: Integer;\n"
            "begin\n  s := StringOfChar('x', 1000);\n  for k := 1 to 64 do begin " +
            std::string(row.Fill) + " end;\nend.";
        TScriptEngine engine(ObjectsHost());
        std::vector<TScriptMessage> msgs;
        ASSERT_TRUE(engine.Compile(src, &msgs)) << (msgs.empty() ? "" : msgs[0].AsString());
        engine.Limits().MaxMemory = Limit;
        ::malloc_trim(0);
        const int64_t before = StatusBytes("VmRSS:");
        const bool peakKnown = ResetPeakResident();
        if (!engine.Run()) {
            EXPECT_EQ(engine.LastError().Message, "Script run exceeds its memory limit");
        }
        const int64_t peak = StatusBytes("VmHWM:") - before;
        if (PlainBuild && peakKnown) {
            EXPECT_LT(peak, 2 * Limit);
        }
    }
}

// Objects the script frees itself leave the run's books at once: a loop that makes and frees
// objects far more often than the run may keep them runs to its end.
TEST(RuntimeLibraryScript, ObjectsFreedInALoopLeaveTheRunsBooks) {
    TScriptEngine engine(ObjectsHost());
    std::vector<TScriptMessage> msgs;
    ASSERT_TRUE(engine.Compile(R"(var sl: TStringList; u: TUserThing; i, n: Integer;
begin
  for i := 1 to 20000 do begin
    sl := TStringList.Create; sl.Add('x'); sl.Free;
    u := TUserThing.Create; FreeAndNil(u);
    Inc(n);
  end;
end.)",
                               &msgs));
    engine.Limits().MaxOwnedObjects = 1000;
    engine.Limits().MaxMemory = 1 << 20;
    EXPECT_TRUE(engine.Run()) << engine.LastError().Message;
    EXPECT_EQ(engine.Global("n").AsInteger(), 20000);
}

} // namespace

namespace {

// A value beyond any calendar: every routine that decodes it raises FormatDateTime's EConvertError
// (caught by the script) instead of answering 1899-12-30.
TEST(RuntimeLibraryScript, DateRoutinesRefuseValuesBeyondAnyCalendar) {
    const char* const calls[] = {
        "DecodeDate(v, y, m, d)", "DecodeTime(v, y, m, d, w)", "w := DayOfWeek(v)",
        "v := IncMonth(v, 1)",    "u := DateTimeToUnix(v)",    "s := FormatDateTime('yyyy', v)",
    };
    const char* const values[] = {"1e300", "-1e300", "1e14"};
    for (const char* call : calls)
        for (const char* value : values) {
            SCOPED_TRACE(std::string(call) + " of " + value);
            const std::string out =
                RunOk(std::string("var v: TDateTime; y, m, d, w: Word; u: Int64; s: string;\n"
                                  "begin\n  v := ") +
                      value + ";\n  try\n    " + call +
                      ";\n    Out(['no error']);\n  except\n    on E: EConvertError do "
                      "Out([E.ClassName]);\n  end;\nend.");
            EXPECT_EQ(out, "EConvertError\n");
        }
}

} // namespace
