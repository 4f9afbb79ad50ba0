// Host binding: declarations as Pascal text, typed and raw bindings, the start-up check, the load
// check, variables bound to native instances, constructors, properties and native exceptions.
#include "ScriptTestHost.h"
#include "script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

using namespace hv::script;
using namespace hv::script::test;

namespace {

// Native object the scripts reach through LOG. Each call appends a line tagged I: or E:, so the
// tests can compare both the calls and their order.
struct TLogPlugIn {
    std::vector<std::string> Lines;
    // Takes UTF-8 while Error takes UTF-16. Both are bound to a `const Msg: string` parameter, so
    // a typed binding accepts either form.
    void Information(const std::string& msg) { Lines.push_back("I:" + msg); }
    void Error(const std::u16string& msg) { Lines.push_back("E:" + BindingUtf16ToUtf8(msg)); }
    // Backs LOG.Count. Lines persists across runs, so the second run of one engine reads 2.
    int Count() const { return int(Lines.size()); }
};

// A native list with a constructor, properties and a default indexed property.
struct TNativeList {
    // Alive counts live instances; the tests expect it back at 0, showing that every list was
    // destroyed whether or not the script freed it.
    explicit TNativeList(std::atomic<int>* alive) : Alive(alive) { ++*Alive; }
    ~TNativeList() { --*Alive; }
    std::atomic<int>* Alive;
    std::vector<std::u16string> Items;
};

// Host shared by most tests: a typed class behind LOG, a native list with a constructor, raw-bound
// records and constants, and two free functions. The alive counter is captured by the list
// constructor.
std::shared_ptr<TScriptHost> MakeHost(std::atomic<int>* alive) {
    auto host = MakeTestHost();
    // The class name must equal the type given to AddVariable for LOG.
    auto& log = host->AddClass<TLogPlugIn>("TEDIClientScriptPlugInLogExecute", "TObject");
    log.Method("procedure Information(const Msg: string);", &TLogPlugIn::Information);
    log.Method("procedure Error(const Msg: string);", &TLogPlugIn::Error);
    log.Method("function Count: Integer;", &TLogPlugIn::Count);
    // Only declares the variable. Each engine sets its instance with SetVarToInstance, and one
    // left unset reads as nil.
    host->AddVariable("LOG", "TEDIClientScriptPlugInLogExecute");

    auto& list = host->AddClass<TNativeList>("TNativeList", "TObject");
    // Each construction increments the counter through the captured pointer; the destructor
    // decrements it.
    list.Constructor("constructor Create;", [alive] { return new TNativeList(alive); });
    list.Method("procedure Add(const S: string);",
                [](TNativeList& l, const std::u16string& s) { l.Items.push_back(s); });
    list.Method("function GetCount: Integer;", [](TNativeList& l) { return int(l.Items.size()); });
    // Range-checked so that a bad index raises EListError with the index in the message; Get(5)
    // gives "List index out of bounds (5)".
    list.Method("function Get(Index: Integer): string;", [](TNativeList& l, int i) {
        if (i < 0 || i >= int(l.Items.size()))
            throw hv::EListError("List index out of bounds (" + std::to_string(i) + ")");
        return l.Items[size_t(i)];
    });
    list.Method("procedure Put(Index: Integer; const S: string);",
                [](TNativeList& l, int i, const std::u16string& s) { l.Items.at(size_t(i)) = s; });
    list.RegisterProperty("property Count: Integer read GetCount;");
    // The default directive makes l[i] shorthand for l.Strings[i].
    list.RegisterProperty("property Strings[Index: Integer]: string read Get write Put; default;");

    // a native exception whose class the script knows keeps that class
    host->AddClass<TScriptException, TScriptException>("EListError", "Exception");
    // Declared from Pascal text; the raw DataAggData handler fills its fields by name.
    host->AddDeclarations("type DataAgg = record DataID, FormatID: string; FileSize: Integer; end;");
    // A typed record constant, read by the scripts as Consts.Name and Consts.Port.
    host->AddDeclarations(
        "const Consts: record Name: string; Port: Integer; end = (Name: 'svc'; Port: 8080);");
    // A string constant given a native value rather than Pascal text.
    host->AddConstant("ftBOLDResponse", "string", std::u16string(u"BOLDRESP"));
    // A class with no native type: its methods are declared first and then bound by name to raw
    // handlers.
    auto& cloud = host->AddClassN("TCloud", "TObject");
    cloud.RegisterMethod("function DataAggData: DataAgg;");
    cloud.Bind("DataAggData", [](TScriptCall& call) {
        // Only DataID and FileSize are set; FormatID stays an empty string, which is why the test
        // prints "id-7//".
        auto r = call.Result();
        r.Field("DataID").SetUtf8("id-7");
        r.Field("FileSize").SetInteger(1234);
    });
    host->AddVariable("CLOUD", "TCloud");
    // Replaces left to right without overlap and with case-sensitive matching: 'aaa' with 'aa'→'x'
    // gives "xa", and 'aAa' with 'a'→'b' gives "bAb".
    host->Function("function ReplaceStr(const AText, AFromText, AToText: string): string;",
                   [](const std::u16string& t, const std::u16string& f, const std::u16string& to) {
                       // An empty search text would match at every position without advancing i,
                       // so the text comes back unchanged ('abc' stays "abc").
                       if (f.empty())
                           return t;
                       std::u16string r;
                       size_t i = 0;
                       while (i < t.size()) {
                           // compare clamps the length at the end of t, so a partial match near
                           // the end fails and the character is copied instead.
                           if (t.compare(i, f.size(), f) == 0) {
                               r += to;
                               i += f.size();
                           } else {
                               r += t[i++];
                           }
                       }
                       return r;
                   });
    // Both parameters are var, so the doubled values return to the script: 21 becomes 42 and 'ab'
    // becomes 'abab'.
    host->Function("procedure Twice(var N: Integer; var S: string);", [](int& n, std::u16string& s) {
        n *= 2;
        s += s;
    });
    return host;
}

// One compile and two runs. The instance set once stays bound, and the second run's Count sees the
// two lines the first run wrote.
TEST(ScriptHost, PlugInVariableReachesTheNativeInstanceAcrossRuns) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    TLogPlugIn log;
    TScriptEngine engine(host);
    std::vector<TScriptMessage> msgs;
    ASSERT_TRUE(
        engine.Compile("begin LOG.Information('hi ' + IntToStr(LOG.Count)); LOG.Error('bad'); end.", &msgs))
        << (msgs.empty() ? "" : msgs[0].AsString());
    // The instance is set after Compile and before Run.
    engine.SetVarToInstance("LOG", &log);
    ASSERT_TRUE(engine.Run()) << engine.LastError().Message;
    ASSERT_TRUE(engine.Run()) << engine.LastError().Message;
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"I:hi 0", "E:bad", "I:hi 2", "E:bad"}));
}

// Two engines from one host each bind LOG to their own object, and neither engine's run writes to
// the other's log.
TEST(ScriptHost, TwoEnginesHaveSeparateInstances) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    TLogPlugIn a, b;
    TScriptEngine ea(host), eb(host);
    ASSERT_TRUE(ea.Compile("begin LOG.Information('a'); end.", nullptr));
    ASSERT_TRUE(eb.Compile("begin LOG.Information('b'); end.", nullptr));
    ea.SetVarToInstance("LOG", &a);
    eb.SetVarToInstance("LOG", &b);
    ASSERT_TRUE(ea.Run());
    ASSERT_TRUE(eb.Run());
    EXPECT_EQ(a.Lines, std::vector<std::string>{"I:a"});
    EXPECT_EQ(b.Lines, std::vector<std::string>{"I:b"});
}

TEST(ScriptHost, FunctionsRecordsConstantsAndVarParameters) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    const char* source = R"(
var n: Integer; s: string; d: DataAgg;
begin
  Out([ReplaceStr('aAa', 'a', 'b'), ReplaceStr('aaa', 'aa', 'x'), ReplaceStr('abc', '', 'z')]);
  Out([CLOUD.DataAggData.DataID, CLOUD.DataAggData.FileSize]);
  d := CLOUD.DataAggData;
  Out([d.DataID + '/' + d.FormatID + '/', ftBOLDResponse, Consts.Name, Consts.Port]);
  n := 21; s := 'ab';
  Twice(n, s);
  Out([n, s]);
end.)";
    // RunScript sets no instance for CLOUD, so the first call through it fails with the nil
    // message.
    auto r = RunScript(source, host);
    ASSERT_TRUE(r.Compiled) << r.FirstMessage();
    EXPECT_FALSE(r.Ran) << "CLOUD is not bound";
    EXPECT_EQ(r.Error.Message, "Access violation: the object is nil");

    TScriptEngine engine(host);
    // Clears the shared output buffer so that the expected text holds only this run's lines.
    TestOutput().clear();
    ASSERT_TRUE(engine.Compile(source, nullptr));
    int cloudObject = 0; // any native pointer will do: the bindings are raw
    engine.SetVarToInstancePtr("CLOUD", &cloudObject, typeid(void));
    ASSERT_TRUE(engine.Run()) << engine.LastError().Message;
    // The first line shows ReplaceStr's case-sensitive, non-overlapping and empty-search
    // behaviour. The unset FormatID prints empty between the slashes, and Twice doubled both var
    // arguments.
    EXPECT_EQ(TestOutput(), "bAb xa abc\nid-7 1234\nid-7// BOLDRESP svc 8080\n42 abab\n");
}

TEST(ScriptHost, ConstructorsPropertiesAndOwnership) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    auto r = RunScript(R"(
var l, k: TNativeList; i: Integer;
begin
  l := TNativeList.Create;
  l.Add('x'); l.Add('y');
  l[1] := l[0] + l.Strings[1];
  Out([l.Count, l[1], l is TNativeList, l.ClassName]);
  l.Free;
  k := TNativeList.Create;   // left for the end of the run
  try
    Out([k[5]]);
  except
    on E: Exception do Out([E.ClassName, E.Message]);
  end;
end.)",
                       host);
    ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
    // l[1] := l[0] + l.Strings[1] makes "xy" through the default property. k[5] raises EListError,
    // which the script catches as its class of that name.
    EXPECT_EQ(r.Output, "2 xy True TNativeList\nEListError List index out of bounds (5)\n");
    EXPECT_EQ(alive, 0) << "objects the script did not free are freed with the run";
}

TEST(ScriptHost, NativeExceptionEndsTheRunWithItsMessage) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    // Row 4 is the Out([l[0]]) line; the list is never freed, yet the counter must still return to
    // 0.
    auto r = RunScript("var l: TNativeList;\nbegin\n  l := TNativeList.Create;\n  Out([l[0]]);\nend.", host);
    ASSERT_TRUE(r.Compiled);
    EXPECT_FALSE(r.Ran);
    // The message arrives without the class name in front of it.
    EXPECT_EQ(r.Error.Message, "List index out of bounds (0)");
    EXPECT_EQ(r.Error.Row, 4);
    EXPECT_EQ(alive, 0);
}

// LOG is the host's own object, so LOG.Free fails the run instead of destroying it.
TEST(ScriptHost, FreeOfAHostInstanceIsRefused) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    TLogPlugIn log;
    TScriptEngine engine(host);
    ASSERT_TRUE(engine.Compile("begin LOG.Free; end.", nullptr));
    engine.SetVarToInstance("LOG", &log);
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(engine.LastError().Message,
              "The object of class TEDIClientScriptPlugInLogExecute belongs to the host and cannot be freed");
}

// The compile-side host declares ftHL7ORM, the execute-side one does not.
TEST(ScriptHost, ConstantOnlyWhereDeclared) {
    auto compileSide = MakeTestHost();
    compileSide->AddConstant("ftHL7ORM", "string", std::u16string(u"HL7ORM"));
    auto r = RunScript("begin Out([ftHL7ORM]); end.", compileSide);
    EXPECT_EQ(r.Output, "HL7ORM\n");
    r = RunScript("begin Out([ftHL7ORM]); end.", MakeTestHost());
    EXPECT_FALSE(r.Compiled);
    // Column 12 is where ftHL7ORM starts, after "begin Out([".
    EXPECT_EQ(r.FirstMessage(), "[Error] (1:12): Unknown identifier 'ftHL7ORM'");
}

// A declared but unbound method fails Compile with no message. Binding it later lets the same
// engine compile the same text.
TEST(ScriptHost, UnboundDeclarationFailsTheLoadWithoutMessage) {
    auto host = MakeTestHost();
    auto& cls = host->AddClassN("TPartial", "TObject");
    cls.RegisterMethod("procedure Bound;");
    cls.RegisterMethod("procedure Forgotten;");
    cls.Bind("Bound", [](TScriptCall&) {});
    TScriptEngine engine(host);
    std::vector<TScriptMessage> msgs;
    // msgs stays empty: the load check reports nothing.
    EXPECT_FALSE(engine.Compile("begin end.", &msgs));
    EXPECT_TRUE(msgs.empty());
    cls.Bind("Forgotten", [](TScriptCall&) {});
    EXPECT_TRUE(engine.Compile("begin end.", &msgs));
}

// Pairs a declaration with a typed binding whose C++ signature does not fit it.
struct TBadBinding {
    const char* Declaration;
    std::function<void(TScriptClassOf<TLogPlugIn>&, const char*)> Bind;
};

TEST(ScriptHost, TypedBindingIsCheckedAgainstTheDeclaration) {
    // Each case breaks one rule: parameter type, parameter mode, parameter count, a result on a
    // procedure, result type, and a reference bound to a value parameter.
    const TBadBinding cases[] = {
        {"procedure Information(const Msg: Integer);",
         [](auto& c, const char* d) { c.Method(d, &TLogPlugIn::Information); }},
        {"procedure Information(var Msg: string);",
         [](auto& c, const char* d) { c.Method(d, &TLogPlugIn::Information); }},
        {"procedure Information(const Msg, Extra: string);",
         [](auto& c, const char* d) { c.Method(d, &TLogPlugIn::Information); }},
        {"function Information(const Msg: string): Boolean;",
         [](auto& c, const char* d) { c.Method(d, &TLogPlugIn::Information); }},
        {"function Count: string;", [](auto& c, const char* d) { c.Method(d, &TLogPlugIn::Count); }},
        {"procedure Twice(N: Integer);",
         [](auto& c, const char* d) { c.Method(d, [](TLogPlugIn&, int&) {}); }},
    };
    for (auto& bc : cases) {
        // A fresh host and class for each case, so each binding is checked on its own.
        TScriptHost host;
        auto& cls = host.AddClass<TLogPlugIn>("TLog", "TObject");
        // The mismatch is reported at binding time, before any script runs.
        EXPECT_THROW(bc.Bind(cls, bc.Declaration), EScriptBinding) << bc.Declaration;
    }
    TScriptHost host;
    // Unreadable declaration text, an unknown class and an unknown field type are rejected at
    // registration as well.
    EXPECT_THROW(host.AddFunction("procedure Broken(;"), EScriptBinding);
    EXPECT_THROW(host.AddVariable("X", "TNoClass"), EScriptBinding);
    EXPECT_THROW(host.AddDeclarations("type T = record A: TNoType; end;"), EScriptBinding);
}

// String arguments in every form a native can take them (a copy, a const reference, a view of
// the script's own characters, UTF-8, var and out), crossed with the strings that break careless
// handling (empty, a NUL inside, a Char, characters past Latin-1), and results of every kind. A
// native describes what it received as "length:code.code..", so a NUL or a lost character shows.
std::u16string Describe(std::u16string_view s) {
    // Example: 'a' + #0 + 'b' gives "3:97.0.98.", so an embedded NUL shows as 0 rather than
    // shortening the count.
    std::string r = std::to_string(s.size()) + ":";
    for (char16_t c : s)
        r += std::to_string(unsigned(c)) + ".";
    return BindingUtf8ToUtf16(r);
}

TEST(ScriptHost, StringArgumentsAndResultsInEveryForm) {
    auto host = MakeTestHost();
    host->Function("function ByValue(S: string): string;", [](std::u16string s) { return Describe(s); });
    host->Function("function ByConst(const S: string): string;",
                   [](const std::u16string& s) { return Describe(s); });
    host->Function("function ByView(const S: string): string;",
                   [](std::u16string_view s) { return Describe(s); });
    host->Function("function ByViewValue(S: string): string;",
                   [](const std::u16string_view& s) { return Describe(s); });
    host->Function("function ByUtf8(const S: string): string;",
                   [](const std::string& s) { return Describe(BindingUtf8ToUtf16(s)); });
    // A Char argument taken as a view arrives as a one-character string.
    host->Function("function CharView(C: Char): string;", [](std::u16string_view s) { return Describe(s); });
    // The var form replaces the script's variable with the description of its old value.
    host->Function("procedure ByVar(var S: string);", [](std::u16string& s) { s = Describe(s); });
    host->Function("procedure ByOut(out S: string);", [](std::u16string& s) { s = Describe(s) + u"+"; });
    // the view is of the argument's own value, which the var parameter's change does not reach
    host->Function("function ViewAndVar(const A: string; var B: string): string;",
                   [](std::u16string_view a, std::u16string& b) {
                       // Writes B before describing A. When both are the same variable, A must
                       // still report the value it had at the call.
                       b = u"changed";
                       return Describe(a);
                   });
    // Static so that the reference the native returns stays valid after the call.
    static const std::u16string kept = u"kept";
    host->Function("function RefResult: string;", []() -> const std::u16string& { return kept; });
    host->Function("function ViewResult(const S: string): string;",
                   [](std::u16string_view s) { return s.substr(s.empty() ? 0 : 1); });
    // The script receives these UTF-8 bytes as a string, and Out must print the same bytes back.
    host->Function("function Utf8Result: string;", [] { return std::string("\xc3\xa9\xe2\x82\xac"); });
    host->Function("function EmptyResult: string;", [] { return std::u16string(); });
    host->Function("function CharResult: Char;", [] { return u'\x20ac'; });
    host->Function("function IntResult: Integer;", [] { return -7; });
    // 1 << 40 is 1099511627776, beyond Integer, so the Int64 width must be kept.
    host->Function("function Int64Result: Int64;", [] { return int64_t(1) << 40; });
    host->Function("function BoolResult: Boolean;", [] { return true; });
    host->Function("function RealResult: Double;", [] { return 2.5; });

    // c is a Char variable set to 'x'. The last entry mixes one Latin-1 character with two beyond
    // it.
    const std::pair<const char*, const char*> values[] = {
        {"''", "0:"},   {"'abc'", "3:97.98.99."}, {"'a' + #0 + 'b'", "3:97.0.98."},
        {"#0", "1:0."}, {"c", "1:120."},          {"#$E9 + #$20AC + #$212A", "3:233.8364.8490."},
    };
    for (const auto& [expr, described] : values) {
        SCOPED_TRACE(expr);
        const std::string e = expr;
        // Each value goes by value, by const, as a view and as a view by value, once as a literal
        // and once from s. It then goes through var, out, and ViewAndVar with one variable passed
        // as both arguments.
        const std::string source = "var s, t: string; c: Char;\nbegin\n  c := 'x';\n  s := " + e +
                                   ";\n"
                                   "  Out([ByValue(" +
                                   e + "), ByConst(" + e + "), ByView(" + e + "), ByViewValue(" + e +
                                   "), ByView(s), ByViewValue(s)]);\n"
                                   "  t := s; ByVar(t); Out([t]);\n"
                                   "  t := s; ByOut(t); Out([t]);\n"
                                   "  t := s; Out([ViewAndVar(t, t), t, ViewAndVar(s + '', t), s = " +
                                   e +
                                   "]);\n"
                                   "end.";
        auto r = RunScript(source, host);
        ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
        const std::string d = described;
        // an out parameter starts empty
        EXPECT_EQ(r.Output, d + " " + d + " " + d + " " + d + " " + d + " " + d + "\n" + d + "\n0:+\n" + d +
                                " changed " + d + " True\n");
        // The UTF-8 form runs separately; converting there and back must keep NUL and characters
        // beyond Latin-1.
        auto u = RunScript("var s: string; c: Char;\nbegin\n  c := 'x';\n  s := " + e +
                               ";\n  Out([ByUtf8(s)]);\nend.",
                           host);
        ASSERT_TRUE(u.Ran) << u.FirstMessage() << u.Error.Message;
        EXPECT_EQ(u.Output, d + "\n");
    }
    auto r =
        RunScript("begin\n  Out([CharView('x'), CharView(#0), RefResult, RefResult + '!', Utf8Result, "
                  "Length(EmptyResult), EmptyResult = '', CharResult, IntResult, Int64Result, BoolResult, "
                  "RealResult]);\n  Out([ViewResult('abc'), ViewResult('')]);\nend.",
                  host);
    ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
    // ViewResult('abc') gives "bc", and ViewResult('') leaves an empty field after the last space.
    EXPECT_EQ(
        r.Output,
        "1:120. 1:0. kept kept! \xc3\xa9\xe2\x82\xac 0 True \xe2\x82\xac -7 1099511627776 True 2.5\nbc \n");
}

// A native integer reaches the script in the width of the declared type, as a result and as a var
// parameter: every integer type crossed with values inside and outside its range. A call with
// more arguments than a host call keeps beside it, nested in another host call's arguments, gets
// every argument in its place.
TEST(ScriptHost, IntegerResultsAndVarParametersTakeTheDeclaredWidth) {
    // Wrap gives what a value becomes in the declared width: Byte turns 300 into 44, ShortInt 128
    // into -128, Word 70000 into 4464, and Cardinal -1 into 4294967295.
    const struct {
        const char* Type;
        int64_t (*Wrap)(int64_t);
    } types[] = {
        {"Byte", [](int64_t v) { return int64_t(uint8_t(v)); }},
        {"ShortInt", [](int64_t v) { return int64_t(int8_t(v)); }},
        {"Word", [](int64_t v) { return int64_t(uint16_t(v)); }},
        {"SmallInt", [](int64_t v) { return int64_t(int16_t(v)); }},
        {"Integer", [](int64_t v) { return int64_t(int32_t(v)); }},
        {"Cardinal", [](int64_t v) { return int64_t(uint32_t(v)); }},
        {"Int64", [](int64_t v) { return v; }},
    };
    const int64_t values[] = {0,          1,
                              -1,         127,
                              128,        255,
                              300,        -129,
                              65535,      70000,
                              INT32_MAX,  int64_t(INT32_MAX) + 1,
                              INT32_MIN,  int64_t(INT32_MIN) - 1,
                              UINT32_MAX, int64_t(UINT32_MAX) + 5,
                              INT64_MIN};
    // A fresh host per type, since all three functions are declared with that type.
    for (const auto& t : types) {
        SCOPED_TRACE(t.Type);
        auto host = MakeTestHost();
        const std::string type = t.Type;
        // The native always returns int64_t; the declared result type decides the width the script
        // sees.
        host->Function("function AsResult(const V: Int64): " + type + ";", [](int64_t v) { return v; });
        host->Function("procedure AsVar(const V: Int64; var R: " + type + ");",
                       [](int64_t v, int64_t& r) { r = v; });
        // Returns int, so the value is cut to 32 bits before the declared width applies, which the
        // expected text models as Wrap(int32_t(v)). For Int64, INT32_MAX + 1 comes back as
        // -2147483648.
        host->Function("function IntResult(const V: Int64): " + type + ";", [](int64_t v) { return int(v); });
        std::string source = "var r: " + type + ";\nbegin\n";
        std::string expected;
        for (int64_t v : values) {
            // 9223372036854775808 does not fit Int64, so the minimum cannot be written as a
            // negated literal and is built as an expression.
            const std::string lit = v == INT64_MIN ? "(-9223372036854775807 - 1)" : std::to_string(v);
            source +=
                "  AsVar(" + lit + ", r);\n  Out([AsResult(" + lit + "), r, IntResult(" + lit + ")]);\n";
            expected += std::to_string(t.Wrap(v)) + " " + std::to_string(t.Wrap(v)) + " " +
                        std::to_string(t.Wrap(int64_t(int32_t(v)))) + "\n";
        }
        auto r = RunScript(source + "end.", host);
        ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
        EXPECT_EQ(r.Output, expected);
    }

    auto host = MakeTestHost();
    // Six parameters of mixed kinds, including a var, called with a second Join nested among the
    // arguments.
    host->Function("function Join(A: Integer; const B: string; C: Char; D: Double; E: Boolean; var F: "
                   "Integer): string;",
                   [](int a, std::u16string_view b, char16_t c, double d, bool e, int& f) {
                       f = a * 2;
                       return std::u16string(b) + u"|" + c + u"|" +
                              BindingUtf8ToUtf16(std::to_string(int(d * 10))) + (e ? u"|yes" : u"|no");
                   });
    // The inner call gives "in|x|5|no" and g = 10; the outer gives "in|x|5|no|y|15|yes" and f = 6.
    auto r = RunScript("var f, g: Integer;\nbegin\n"
                       "  Out([Join(3, Join(5, 'in', 'x', 0.5, False, g), 'y', 1.5, True, f), f, g]);\n"
                       "end.",
                       host);
    ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
    EXPECT_EQ(r.Output, "in|x|5|no|y|15|yes 6 10\n");
}

// Default parameter values (host and script routines) and overloads of host functions: the
// overload whose parameters take the arguments most closely is called.
TEST(ScriptHost, DefaultValuesAndOverloads) {
    auto host = MakeTestHost();
    // Left-pads to Width with Fill: '7' gives "...7", Width 2 with '0' gives "07", and text
    // already at or past Width comes back unchanged.
    host->Function("function Pad(const S: string; Width: Integer = 4; Fill: Char = '.'): string;",
                   [](const std::u16string& s, int width, char16_t fill) {
                       return s.size() >= size_t(width) ? s
                                                        : std::u16string(size_t(width) - s.size(), fill) + s;
                   });
    // declared on one side, bound on the other, in the order declared
    host->AddFunction("function Kind(I: Integer): string; overload;");
    host->AddFunction("function Kind(const S: string): string; overload;");
    host->AddFunction("function Kind(R: Double; Digits: Integer = 2): string; overload;");
    host->AddFunction("function Kind: string; overload;");
    // Declared but not yet bound, so the host is not complete.
    EXPECT_FALSE(host->AllBound());
    // The first handler goes to the Integer overload, the next to the string one, and so on; the
    // capitalised KIND still finds Kind.
    host->BindFunction(
        "KIND", [](TScriptCall& c) { c.Result().SetUtf8("int " + std::to_string(c.Arg(0).AsInteger())); });
    host->BindFunction("KIND", [](TScriptCall& c) { c.Result().SetUtf8("str " + c.Arg(0).AsUtf8()); });
    // Reads Digits, so Kind(1.5) prints the default 2 and Kind(1.5, 7) prints 7.
    host->BindFunction(
        "KIND", [](TScriptCall& c) { c.Result().SetUtf8("real " + std::to_string(c.Arg(1).AsInteger())); });
    host->BindFunction("KIND", [](TScriptCall& c) { c.Result().SetUtf8("none"); });
    EXPECT_TRUE(host->AllBound());
    // All four overloads are bound, so a fifth binding has nowhere to go.
    EXPECT_THROW(host->BindFunction("KIND", [](TScriptCall&) {}), EScriptBinding);
    // A redeclaration without overload, of a name that already has overloads, is rejected.
    EXPECT_THROW(host->AddFunction("function Kind(J: Integer): string;"), EScriptBinding);

    // Show tests defaults on script routines: omitted trailing arguments take 'b' and 0.5, and 4
    // passed for the Double prints as 4.
    auto r = RunScript(R"(
procedure Show(A: Integer; const B: string = 'b'; C: Double = 0.5);
begin
  Out([A, B, C]);
end;
var b: Byte;
begin
  Show(1); Show(2, 'x'); Show(3, 'y', 4);
  Out([Pad('7'), Pad('7', 3), Pad('7', 2, '0'), Pad('12345')]);
  b := 9;
  Out([Kind(b), Kind('s'), Kind('c'), Kind(1.5), Kind(1.5, 7), Kind, Kind()]);
end.)",
                       host);
    ASSERT_TRUE(r.Ran) << r.FirstMessage() << r.Error.Message;
    // A Byte argument picks the Integer overload and a one-character literal picks the string one;
    // Kind and Kind() both reach the parameterless one.
    EXPECT_EQ(r.Output, "1 b 0.5\n2 x 0.5\n3 y 4\n...7 ..7 07 12345\n"
                        "int 9 str s str c real 2 real 7 none none\n");

    // Positions point at the offending token; for example, column 29 is the fourth argument, 2, in
    // the Pad call that has one argument too many.
    const std::pair<const char*, const char*> errors[] = {
        {"begin Out([Kind(True)]); end.",
         "[Error] (1:12): There is no overloaded version of 'Kind' that can be called with these arguments"},
        {"begin Out([Pad]); end.", "[Error] (1:12): Not enough actual parameters for 'Pad'"},
        {"begin Out([Pad('a', 1, 'b', 2)]); end.", "[Error] (1:29): Too many actual parameters for 'Pad'"},
        {"procedure P(A: Integer = 1; B: Integer);\nbegin end;\nbegin end.",
         "[Error] (1:29): Default value required for 'B'"},
        {"procedure P(var A: Integer = 1);\nbegin end;\nbegin end.",
         "[Error] (1:28): Default value not allowed for 'A'"},
        {"procedure P(A, B: Integer = 1);\nbegin end;\nbegin end.",
         "[Error] (1:27): Default value not allowed for 'A'"},
        {"var v: Integer;\nprocedure P(A: Integer = v);\nbegin end;\nbegin end.",
         "[Error] (2:26): Constant expression expected"},
    };
    for (const auto& [source, message] : errors) {
        auto e = RunScript(source, host);
        EXPECT_FALSE(e.Compiled) << source;
        EXPECT_EQ(e.FirstMessage(), message) << source;
    }
}

// A compile host on top of shared libraries: what the libraries declare (classes, records,
// constants, overloaded functions, variables bound per engine) is reached as if declared in the
// compile host, the compile host adds its own names and overloads, and the libraries never see them.
TEST(ScriptHost, CompileHostsShareTheirLibraries) {
    // The libraries are a const host shared by every compile host built on them.
    std::atomic<int> alive{0};
    std::shared_ptr<const TScriptHost> libraries = MakeHost(&alive);
    struct TCounter {
        int N = 0;
        void Bump() { ++N; }
    };
    // Builds a compile host with its own counter class and a variable named by counterVar. It also
    // adds an exception under the library's EListError, a ReplaceStr overload, and a record that
    // uses DataAgg.
    auto compileHost = [&](const std::string& counterVar) {
        auto host = std::make_shared<TScriptHost>(libraries);
        auto& counter = host->AddClass<TCounter>("TCounter", "TObject");
        counter.Method("procedure Bump;", &TCounter::Bump);
        host->AddVariable(counterVar, "TCounter");
        host->AddClass<TScriptException, TScriptException>("ECounterError", "EListError");
        // Overloads the library's three-string ReplaceStr: 21 gives "42".
        host->Function("function ReplaceStr(N: Integer): string;",
                       [](int n) { return std::to_string(n * 2); });
        host->AddDeclarations("type Pair = record Agg: DataAgg; Size: Integer; end;");
        return host;
    };
    auto a = compileHost("COUNTER");
    auto b = compileHost("TALLY");
    EXPECT_TRUE(a->AllBound());
    // The library's variables come first, then the compile host's own.
    EXPECT_EQ(a->VariableNames(), (std::vector<std::string>{"LOG", "CLOUD", "COUNTER"}));

    // p.Size is 1234 + 8080 = 9314, and ECounterError is caught through the library class it
    // descends from.
    const char* source = R"(
var l: TNativeList; p: Pair;
begin
  l := TNativeList.Create;
  l.Add(ReplaceStr('abc', 'b', 'x'));
  l.Add(ReplaceStr(21));
  p.Agg := CLOUD.DataAggData;
  p.Size := p.Agg.FileSize + Consts.Port;
  LOG.Information(l[0] + ' ' + l[1] + ' ' + ftBOLDResponse + ' ' + IntToStr(p.Size));
  l.Free;
  COUNTER.Bump;
  try
    raise ECounterError.Create('own');
  except
    on E: EListError do LOG.Error(E.Message);
  end;
end.)";
    TLogPlugIn log;
    TCounter counter;
    TScriptEngine engine(a);
    std::vector<TScriptMessage> msgs;
    ASSERT_TRUE(engine.Compile(source, &msgs)) << (msgs.empty() ? "" : msgs[0].AsString());
    engine.SetVarToInstance("LOG", &log);
    engine.SetVarToInstance("COUNTER", &counter);
    // As with the earlier raw binding, the pointed-to value is never read.
    int cloudObject = 0; // the binding is raw
    engine.SetVarToInstancePtr("CLOUD", &cloudObject, typeid(void));
    ASSERT_TRUE(engine.Run()) << engine.LastError().Message;
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"I:axc 42 BOLDRESP 9314", "E:own"}));
    EXPECT_EQ(counter.N, 1);
    EXPECT_EQ(alive.load(), 0);

    // the other compile host has its own variable, and the libraries neither
    for (const auto& [host, names] : std::vector<std::pair<std::shared_ptr<const TScriptHost>, std::string>>{
             {b, "TALLY"}, {libraries, ""}}) {
        TScriptEngine other(host);
        EXPECT_FALSE(other.Compile("begin COUNTER.Bump; end.", nullptr)) << names;
        EXPECT_EQ(other.Compile("begin TALLY.Bump; end.", nullptr), !names.empty()) << names;
    }
    // The Integer overload exists only in the compile hosts.
    EXPECT_FALSE(RunScript("begin LOG.Information(ReplaceStr(1)); end.", libraries).Compiled);
    EXPECT_EQ(libraries->FindClass("TCounter"), nullptr);
    // The compile host returns the library's own class object.
    EXPECT_EQ(a->FindClass("TNativeList"), libraries->FindClass("TNativeList"));
}

// A name the libraries hold cannot be declared again on top of them, whatever the kind of either.
TEST(ScriptHost, CompileHostCannotRedeclareALibraryName) {
    std::atomic<int> alive{0};
    std::shared_ptr<const TScriptHost> libraries = MakeHost(&alive);
    // Each case collides with a name the libraries hold, or with a standard one. "Log" against the
    // variable LOG shows that the clash ignores case.
    const std::pair<const char*, std::function<void(TScriptHost&)>> cases[] = {
        {"class over class", [](TScriptHost& h) { h.AddClassN("TNativeList"); }},
        {"class over variable", [](TScriptHost& h) { h.AddClassN("Log"); }},
        {"class over system class", [](TScriptHost& h) { h.AddClassN("EConvertError", "Exception"); }},
        {"type over record", [](TScriptHost& h) { h.AddType("DataAgg", "Integer"); }},
        {"declared type over standard type",
         [](TScriptHost& h) { h.AddDeclarations("type Integer = string;"); }},
        {"declared constant over constant",
         [](TScriptHost& h) { h.AddDeclarations("const ftBOLDResponse = 'x';"); }},
        {"constant over constant",
         [](TScriptHost& h) { h.AddConstant("ftBOLDResponse", "string", std::u16string(u"x")); }},
        {"constant over function", [](TScriptHost& h) { h.AddConstant("Twice", "Integer", int64_t(1)); }},
        {"variable over variable", [](TScriptHost& h) { h.AddVariable("CLOUD", "TCloud"); }},
        {"function over class", [](TScriptHost& h) { h.AddFunction("function TCloud: Integer;"); }},
        {"function over constant", [](TScriptHost& h) { h.AddFunction("function MaxInt: Integer;"); }},
        {"function with the same parameters",
         [](TScriptHost& h) { h.AddFunction("function ReplaceStr(const A, B, C: string): string;"); }},
    };
    for (const auto& [name, declare] : cases) {
        TScriptHost host(libraries);
        EXPECT_THROW(declare(host), EScriptBinding) << name;
        // A refused declaration leaves nothing unbound behind.
        EXPECT_TRUE(host.AllBound()) << name;
    }
}

// Four threads each build their own engine from one host and run it three times; all twelve runs
// must succeed.
TEST(ScriptHost, EnginesRunOnSeveralThreadsAtOnce) {
    std::atomic<int> alive{0};
    auto host = MakeHost(&alive);
    const char* src = R"(
var i: Integer; s: string; l: TNativeList;
begin
  l := TNativeList.Create;
  for i := 1 to 2000 do begin s := s + 'x'; l.Add(s); end;
  LOG.Information(IntToStr(Length(s)) + ' ' + IntToStr(l.Count));
  l.Free;
end.)";
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Sized before the threads start, so the element each thread binds never moves.
    std::vector<TLogPlugIn> logs(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            TScriptEngine engine(host);
            // A failed compile skips that thread's runs, which then shows as ok below 12.
            if (!engine.Compile(src, nullptr))
                return;
            engine.SetVarToInstance("LOG", &logs[size_t(t)]);
            for (int k = 0; k < 3; ++k)
                if (engine.Run())
                    ++ok;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok.load(), 12);
    for (auto& l : logs)
        EXPECT_EQ(l.Lines, (std::vector<std::string>(3, "I:2000 2000")));
}

// A class may leave its members for later: they are declared once, at the first lookup, by
// whichever of the compiles that start together on several threads looks first.
TEST(ScriptHost, MembersLeftForLaterAreDeclaredOnceAtTheFirstLookup) {
    struct TBox {
        int V = 7;
    };
    auto host = MakeTestHost();
    std::atomic<int> declared{0};
    // The callback counts how often it runs; it is not run by AddClass itself.
    host->AddClass<TBox>("TBox", "TObject").DeclareMembersLater([&declared](TScriptClass& cls) {
        ++declared;
        auto& box = static_cast<TScriptClassOf<TBox>&>(cls);
        box.Constructor("constructor Create;", [] { return new TBox; });
        box.Method("function GetV: Integer;", [](TBox& b) { return b.V; });
        box.RegisterProperty("property V: Integer read GetV;");
    });
    // TLateBox declares only its own constructor, which makes V 8; the V property comes from
    // TBox's members.
    auto& late = host->AddClass<TBox>("TLateBox", "TBox");
    late.DeclareMembersLater([](TScriptClass& cls) {
        static_cast<TScriptClassOf<TBox>&>(cls).Constructor("constructor Create;",
                                                            [] { return new TBox{8}; });
    });
    EXPECT_TRUE(host->AllBound());
    // Nothing has been looked up yet, so no members are declared and the host still counts as
    // fully bound.
    EXPECT_EQ(declared.load(), 0);

    const std::shared_ptr<const TScriptHost> shared = host;
    constexpr int threads = 4;
    // the descendant first on odd threads: its lookup declares the parent's members
    const std::vector<TRunResult> results = RunAtOnce(threads, [&](size_t t) {
        return RunScript(t % 2 ? "var b: TLateBox; begin b := TLateBox.Create; Out([b.V]); b.Free; end."
                               : "var b: TBox; begin b := TBox.Create; Out([b.V]); b.Free; end.",
                         shared);
    });
    for (int t = 0; t < threads; ++t) {
        EXPECT_TRUE(results[size_t(t)].Ran) << t << " " << results[size_t(t)].FirstMessage();
        EXPECT_EQ(results[size_t(t)].Output, t % 2 ? "8\n" : "7\n") << t;
    }
    // Four concurrent compiles, some reaching TBox through its descendant, declared TBox's members
    // once.
    EXPECT_EQ(declared.load(), 1);
}

// Members that cannot be declared fail the lookup, and a compile that looks them up with the reason
// at the name, every time, and leave nothing half declared.
TEST(ScriptHost, MembersLeftForLaterThatCannotBeDeclaredFailEveryLookup) {
    // Each case registers members that cannot be declared, together with text the error must
    // contain.
    const std::tuple<const char*, std::function<void(TScriptHost&, TScriptClass&)>, const char*> cases[] = {
        {"method without a binding",
         [](TScriptHost&, TScriptClass& c) {
             c.RegisterMethod("function GetV: Integer;");
             c.Bind("GetV", [](TScriptCall& call) { call.Result().SetInteger(1); });
             c.RegisterMethod("procedure Go;");
         },
         "Method 'Go' of class TLate is declared without a binding"},
        {"invalid declaration", [](TScriptHost&, TScriptClass& c) { c.RegisterMethod("procedure Go(;"); },
         "\"procedure Go(;\" is not valid"},
        {"property through an undeclared method",
         [](TScriptHost&, TScriptClass& c) { c.RegisterProperty("property V: Integer read GetV;"); },
         "Property V of class TLate reads through an undeclared method"},
        {"unknown type after an array parameter",
         [](TScriptHost&, TScriptClass& c) {
             c.RegisterMethod("function GetV(const A: array of Integer): Integer;");
             c.RegisterMethod("procedure Go(B: TNoSuchType);");
         },
         "Unknown identifier 'TNoSuchType'"},
        {"a name of the host", [](TScriptHost& h, TScriptClass&) { h.AddType("TLateKind", "Integer"); },
         "The members of class TLate declare names of the host"},
    };
    for (const auto& [name, members, reason] : cases) {
        auto host = MakeTestHost();
        TScriptClass& cls = host->AddClassN("TLate", "TObject");
        TScriptHost* h = host.get();
        cls.DeclareMembersLater([h, &members](TScriptClass& c) { members(*h, c); });
        size_t types = 0;
        // A second attempt must fail the same way and must not add types to the host.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // a failed declaration is not read again: the shared host does not grow at each compile
            EXPECT_THROW(cls.FindMethod("getv"), EScriptBinding) << name;
            TRunResult r = RunScript("var x: TLate; begin Out([x.GetV]); end.", host);
            EXPECT_FALSE(r.Compiled) << name;
            ASSERT_EQ(r.Messages.size(), 1u) << name;
            // Column 28 is where GetV starts in the script.
            EXPECT_EQ(r.Messages[0].Col, 28) << name;
            EXPECT_NE(r.Messages[0].Text.find(reason), std::string::npos) << name << ": " << r.FirstMessage();
            if (attempt > 0) {
                EXPECT_EQ(host->Types().Count(), types) << name;
            }
            types = host->Types().Count();
        }
        EXPECT_TRUE(host->AllBound()) << name;
        // Declaring every member at once reports the same failure.
        EXPECT_THROW(host->DeclareAllMembers(), EScriptBinding) << name;
    }
}

// Functions left for later are read and bound when a script first names them, once, whichever of the
// compiles that start together on several threads names them first; overloads and default values
// are kept, and a compile host on top may add an overload of its own.
TEST(ScriptHost, FunctionsLeftForLaterAreDeclaredAtTheFirstCall) {
    // Three rounds repeat the race between threads.
    for (int round = 0; round < 3; ++round) {
        auto library = MakeTestHost();
        // Declared and bound only when a compile first names the function.
        library->FunctionLater("function Twice(N: Integer): Integer; overload;", [](int n) { return 2 * n; });
        library->FunctionLater("function Twice(const S: string): string; overload;",
                               [](const std::u16string& s) { return s + s; });
        library->FunctionLater("function Step(N: Integer; By: Integer = 1): Integer;",
                               [](int n, int by) { return n + by; });
        // The first script halves 9 to 4, giving Twice 8, Step(4) 5 and Step(4, 5) 9.
        library->FunctionLater("procedure Halve(var N: Integer);", [](int64_t& n) { n /= 2; });
        EXPECT_TRUE(library->AllBound());
        const std::shared_ptr<const TScriptHost> shared = library;
        // A compile host on top of the library that adds a Double overload of Twice.
        auto plugIns = std::make_shared<TScriptHost>(shared);
        plugIns->Function("function Twice(R: Double): Double; overload;", [](double r) { return 2 * r; });

        const char* const scripts[] = {
            "var n: Integer; begin n := 9; Halve(n); Out([Twice(n), Twice('ab'), Step(n), Step(n, 5)]); end.",
            "begin Out([Step(1), Twice(3)]); end.",
            "begin Out([Twice(1.25), Twice(4), Twice('c')]); end.",
        };
        const char* const expected[] = {"8 abab 5 9\n", "2 6\n", "2.5 8 cc\n"};
        constexpr size_t threads = 6;
        // the last script needs the compile host's overload
        const std::vector<TRunResult> results = RunAtOnce(threads, [&](size_t t) {
            // Scripts 0 and 1 each get a fresh compile host on the library. Script 2 shares
            // plugIns, whose Double overload Twice(1.25) needs.
            return RunScript(scripts[t % 3], t % 3 == 2 ? std::shared_ptr<const TScriptHost>(plugIns)
                                                        : std::make_shared<TScriptHost>(shared));
        });
        for (size_t t = 0; t < threads; ++t) {
            EXPECT_TRUE(results[t].Ran) << round << "/" << t << " " << results[t].FirstMessage();
            EXPECT_EQ(results[t].Output, expected[t % 3]) << round << "/" << t;
        }
        // the library itself has no overload for a real
        EXPECT_FALSE(RunScript("begin Out([Twice(1.5)]); end.", shared).Compiled);
    }
}

// A function left for later that cannot be declared fails every compile that names it, with the
// reason at the name (on the script's line); a script that does not name it is not held up.
TEST(ScriptHost, FunctionsLeftForLaterThatCannotBeDeclaredFailEveryCall) {
    const std::tuple<const char*, std::function<void(TScriptHost&)>, const char*> cases[] = {
        {"invalid declaration",
         [](TScriptHost& h) { h.FunctionLater("function Go(: Integer;", [] { return 1; }); },
         "\"function Go(: Integer;\" is not valid"},
        {"unknown type after an array parameter",
         [](TScriptHost& h) {
             h.FunctionLater("function Go(const A: array of Integer; B: TNoSuchType): Integer;",
                             [] { return 1; });
         },
         "Unknown identifier 'TNoSuchType'"},
        {"binding of another signature",
         [](TScriptHost& h) { h.FunctionLater("function Go: Integer;", [](int n) { return n; }); },
         "Binding of 'Go' does not match its declaration"},
        {"overload with the same parameters",
         [](TScriptHost& h) {
             h.FunctionLater("function Go: Integer; overload;", [] { return 1; });
             h.FunctionLater("function Go: Integer; overload;", [] { return 2; });
         },
         "'Go' is already declared with these parameters"},
    };
    for (const auto& [name, declare, reason] : cases) {
        auto host = MakeTestHost();
        declare(*host);
        // Nothing is read at registration, so the host looks fully bound.
        EXPECT_TRUE(host->AllBound()) << name;
        size_t types = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            TRunResult r = RunScript("var n: Integer;\nbegin\n  n := 1;\n  Out([n, Go]);\nend.", host);
            EXPECT_FALSE(r.Compiled) << name;
            ASSERT_EQ(r.Messages.size(), 1u) << name;
            // Row 4, column 11 is Go in "  Out([n, Go]);".
            EXPECT_EQ(std::pair(r.Messages[0].Row, r.Messages[0].Col), std::pair(4, 11)) << name;
            EXPECT_NE(r.Messages[0].Text.find(reason), std::string::npos) << name << ": " << r.FirstMessage();
            if (attempt > 0) {
                EXPECT_EQ(host->Types().Count(), types) << name;
            }
            types = host->Types().Count();
        }
        // A script that never names Go compiles and runs.
        EXPECT_TRUE(RunScript("begin Out([1]); end.", host).Ran) << name;
        // Declaring everything at once reports the same failure.
        EXPECT_THROW(host->DeclareAllMembers(), EScriptBinding) << name;
    }
}

// Plain declarations are read without the compiler: each must come out exactly as the compiler
// reads it (the same text with a comment in it, which only the compiler takes), and everything
// else must be left to the compiler, which reports its error as before.
void ExpectSameParams(const std::vector<TParamDecl>& a, const std::vector<TParamDecl>& b,
                      const std::string& at) {
    // Types compare by pointer, except dynamic arrays, which compare by element type and by
    // whether a group shares one array type.
    ASSERT_EQ(a.size(), b.size()) << at;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Name, b[i].Name) << at;
        EXPECT_EQ(a[i].Mode, b[i].Mode) << at;
        EXPECT_EQ(a[i].HasDefault, b[i].HasDefault) << at;
        ASSERT_TRUE(a[i].Type && b[i].Type) << at;
        if (a[i].Type->Kind == TKind::DynArray) {
            EXPECT_EQ(b[i].Type->Kind, TKind::DynArray) << at;
            EXPECT_EQ(a[i].Type->Elem, b[i].Type->Elem) << at;
            // a group shares one array type, as the compiler makes it
            EXPECT_EQ(i > 0 && a[i].Type == a[i - 1].Type, i > 0 && b[i].Type == b[i - 1].Type) << at;
        } else {
            EXPECT_EQ(a[i].Type, b[i].Type) << at;
        }
    }
}

TEST(ScriptHost, PlainDeclarationsReadAsTheCompilerReadsThem) {
    auto host = MakeTestHost();
    // TThing and the enumeration exist so that declarations can name them.
    host->AddClassN("TThing", "TObject");
    host->AddDeclarations("type TKind = (kOne, kTwo);");
    const char* const routines[] = {
        "procedure P;",
        "procedure P",
        "  PROCEDURE  p ( ) ;  ",
        "function F: Integer;",
        "function F(const S: string): Boolean;",
        "function Find(const S: string; var Index: Integer): Boolean;",
        "procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);",
        "procedure Get(out Value: string; out: Integer);",
        "procedure M(Out, Var2: Int64; Obj: TThing; K: TKind);",
        "function Format(const Format: string; const Args: array of const): string;",
        "procedure Sum(const A, B: array of Integer; C: array of string);",
        "constructor Create(const FileName: string; Mode: Word);",
        "class function Make: TThing;",
        "class procedure Reset;",
        "function Random(Range: Integer): Integer; overload;",
        "function Random: Extended; overload",
        "procedure\r\n  Multi(\r\n    A: Char;\tB: Cardinal);",
        "function Wide(A: Double; B: Extended; C: Currency; D: LongInt): AnsiString;",
        "procedure X(Item: TObject; E: Exception);",
    };
    for (const char* text : routines) {
        TRoutineSig scanned;
        ASSERT_TRUE(ScanRoutineDecl(*host, host->Types(), text, scanned)) << text;
        // The same text with a comment added can only be read by the compiler; its result is the
        // reference the scanned signature must equal.
        const TRoutineSig compiled = ParseRoutineDecl(*host, std::string(text) + " { by the compiler }");
        EXPECT_EQ(scanned.Name, compiled.Name) << text;
        EXPECT_EQ(scanned.Result, compiled.Result) << text;
        EXPECT_EQ(scanned.IsConstructor, compiled.IsConstructor) << text;
        ExpectSameParams(scanned.Params, compiled.Params, text);
    }
    const char* const properties[] = {
        "property Count: Integer read GetCount;",
        "property Strings[Index: Integer]: string read Get write Put; default;",
        "property Values[const Name: string]: string read GetValue write SetValue;",
        "property Cell[Col, Row: Integer; const Sheet: string]: Double write SetCell;",
        "property Size: Int64 READ GetSize Write SetSize; DEFAULT",
        "property Flag: Boolean;",
    };
    for (const char* text : properties) {
        THostProperty scanned;
        ASSERT_TRUE(ScanPropertyDecl(*host, text, scanned)) << text;
        // Compared with the compiler's reading in the same way as the routines.
        const THostProperty compiled = ParsePropertyDecl(*host, std::string(text) + " (* by the compiler *)");
        EXPECT_EQ(scanned.Name, compiled.Name) << text;
        EXPECT_EQ(scanned.Type, compiled.Type) << text;
        EXPECT_EQ(scanned.Reader, compiled.Reader) << text;
        EXPECT_EQ(scanned.Writer, compiled.Writer) << text;
        EXPECT_EQ(scanned.Default, compiled.Default) << text;
        ExpectSameParams(scanned.Index, compiled.Index, text);
    }

    // left to the compiler: defaults, comments, quotes, reserved words, unknown types, errors
    const char* const compilerOnly[] = {
        "function Pad(const S: string; Width: Integer = 4): string;",
        "procedure P(A: Integer); // note",
        "procedure Été;",
        "procedure P(A: TNoType);",
        "procedure P(A: TThing2);",
        "procedure P(A: kOne);",
        "procedure P(begin: Integer);",
        "procedure end;",
        "function F;",
        "procedure P: Integer;",
        "constructor Create: TThing;",
        "procedure P(A Integer);",
        "procedure P(A: Integer;);",
        "procedure P(var: Integer);",
        "procedure P(A: array of);",
        "procedure P;;",
        "procedure P; forward;",
        "procedure 1P;",
        "procedure P(A: set of Byte);",
        "",
    };
    // The scanner declines each of these and leaves them to the compiler.
    for (const char* text : compilerOnly) {
        TRoutineSig scanned;
        EXPECT_FALSE(ScanRoutineDecl(*host, host->Types(), text, scanned)) << text;
    }
    // Those that are not valid Pascal also fail in the compiler.
    for (const char* text : {"procedure P(A: TNoType);", "procedure end;", "function F;", "procedure P;;",
                             "procedure P(A: Integer;);", "procedure P(var: Integer);", ""})
        EXPECT_THROW(ParseRoutineDecl(*host, text), EScriptBinding) << text;
    // Malformed properties: the scanner declines them and the compiler rejects them.
    for (const char* text : {"property P: Integer read;", "property P: Integer read Get",
                             "property P[]: Integer;", "property P: Integer read Get default;",
                             "property P: TNoType;", "property P: Integer read Get; default; extra"}) {
        THostProperty scanned;
        EXPECT_FALSE(ScanPropertyDecl(*host, text, scanned)) << text;
        EXPECT_THROW(ParsePropertyDecl(*host, text), EScriptBinding) << text;
    }
}

// A class is found by its own name in any case, in the compile host or its libraries, and never
// by another type's name.
TEST(ScriptHost, ClassesAreFoundByTheirOwnNames) {
    auto libraries = MakeTestHost();
    libraries->AddClassN("TLibThing", "TObject");
    // Aliases of a class and of an integer type, neither of which may be found as a class.
    libraries->AddDeclarations("type TAlias = TLibThing; TNumber = Integer;");
    auto host = std::make_shared<TScriptHost>(std::shared_ptr<const TScriptHost>(libraries));
    host->AddClassN("TOwnThing", "TLibThing");
    host->AddVariable("THING", "TOwnThing");
    ASSERT_NE(host->FindClass("TLibThing"), nullptr);
    // Lookup ignores case.
    EXPECT_EQ(host->FindClass("tlibthing"), host->FindClass("TLIBTHING"));
    // A compile host's class may descend from a library class.
    EXPECT_EQ(host->FindClass("TOwnThing")->Parent(), host->FindClass("TLibThing"));
    // Found in any case, the class reports the spelling it was declared with.
    EXPECT_EQ(host->FindClass("exception")->Name(), "Exception");
    // The compile host's class stays invisible to the libraries.
    EXPECT_EQ(libraries->FindClass("TOwnThing"), nullptr);
    // Aliases, a standard type, a variable, an unknown name, the empty string and an enumeration
    // value all find no class.
    for (const char* other : {"TAlias", "TNumber", "Integer", "THING", "TNoThing", "", "kOne"})
        EXPECT_EQ(host->FindClass(other), nullptr) << other;
}

} // namespace
