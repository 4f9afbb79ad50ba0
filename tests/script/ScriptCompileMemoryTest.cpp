// What compiling takes counts against the memory limit: every block of a compile can be refused
// (the compile then ends with its message, never a crash), a text past the bound is refused before
// it is read, and what the compiled program keeps counts against each of its runs.
#include "ScriptTestHost.h"
#include "script/ScriptLexer.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace hv::script;
using namespace hv::script::test;

namespace {

// Most of the grammar: declarations of every kind, a class and its members, routines
// in routines, string constants, sets, a case list, a long chain and a folded constant.
const char* const Program = R"(
const Greeting = 'Hello' + ', ' + 'world';
type
  TColor = (Red, Green, Blue);
  TColors = set of TColor;
  TPoint = record X, Y: Integer; Name: string; end;
var
  p: TPoint; cs: TColors; E: Exception; a: array of Integer; i, r: Integer; s: string;

function Twice(n: Integer): Integer;
  function Inner(k: Integer): Integer;
  begin
    Result := k * 2;
  end;
begin
  Result := Inner(n);
end;

begin
  p.X := 1; p.Y := 2; p.Name := Greeting;
  cs := [Red, Blue] + [Green];
  SetLength(a, 3);
  for i := 0 to 2 do
    a[i] := Twice(i);
  r := a[0] + a[1] + a[2] + p.X + p.Y + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12;
  case r of
    1: s := 'one';
    2, 3: s := 'few';
    4..100: s := 'many';
  else
    s := 'none';
  end;
  E := Exception.Create(s + ' ' + p.Name);
  try
    if Blue in cs then
      Out([r, E.Message, Length(Greeting)]);
  finally
    E.Free;
  end;
end.
)";

TEST(ScriptCompileMemory, EveryBlockOfACompileCanBeRefused) {
    // one host for every compile: a class whose members were refused at first use reads them again
    auto host = MakeTestHost();
    int refused = 0;
    for (int64_t limit = 32;; limit += 32) { // about one more block each time
        SCOPED_TRACE(limit);
        TScriptEngine engine(host);
        engine.Limits().MaxMemory = limit;
        std::vector<TScriptMessage> messages;
        if (engine.Compile(std::string(Program), &messages)) {
            engine.Limits().MaxMemory = 0;
            TestOutput().clear();
            ASSERT_TRUE(engine.Run()) << engine.LastError().Message;
            EXPECT_EQ(TestOutput(), "87 many Hello, world 12\n");
            break;
        }
        ++refused;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Text,
                  "Script compile exceeds its memory limit (" + std::to_string(limit) + " bytes)");
        ASSERT_LT(limit, 64 << 20) << "the program never compiled";
    }
    std::cout << "  compiles refused before the program fitted: " << refused << "\n";
    EXPECT_GT(refused, 200); // the sweep went through the compile, not only its first blocks
}

TEST(ScriptCompileMemory, TheCompiledProgramCountsAgainstEachRun) {
    std::string chain = "var i, r: Integer;\nbegin\n  i := 1;\n  r := i";
    for (int k = 1; k < 20000; ++k)
        chain += " + i";
    chain += ";\n  Out([r]);\nend.\n";
    auto host = MakeTestHost();
    TScriptEngine engine(host);
    std::vector<TScriptMessage> messages;
    ASSERT_TRUE(engine.Compile(chain, &messages)) << messages[0].AsString();
    // the tree of 20,000 terms alone is more than a run of 1 MiB may hold
    engine.Limits().MaxMemory = 1 << 20;
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(engine.LastError().Message, "Script run exceeds its memory limit");
    engine.Limits().MaxMemory = 16 << 20;
    TestOutput().clear();
    ASSERT_TRUE(engine.Run()) << engine.LastError().Message;
    EXPECT_EQ(TestOutput(), "20000\n");
    // nor can the compile itself take more than its limit
    engine.Limits().MaxMemory = 1 << 20;
    messages.clear();
    EXPECT_FALSE(engine.Compile(chain, &messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Script compile exceeds its memory limit (1 MiB)");
}

TEST(ScriptCompileMemory, ATextPastTheBoundIsRefusedBeforeItIsRead) {
    std::string text = "begin\nend.\n";
    text.resize(MaxScriptUnits, ' '); // blanks up to the bound: still a script
    EXPECT_TRUE(RunScript(text).Ran);
    text += ' ';
    auto r = RunScript(text);
    EXPECT_FALSE(r.Compiled);
    EXPECT_EQ(r.FirstMessage(), "[Error] (1:1): Script is too long");
    // in UTF-8 too: more than three bytes a code unit could hold is refused unconverted
    text.resize(3 * MaxScriptUnits + 1, ' ');
    r = RunScript(text);
    EXPECT_EQ(r.FirstMessage(), "[Error] (1:1): Script is too long");
}

} // namespace
