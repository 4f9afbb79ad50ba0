// The script engine around the language: token replacement, both message collections, the
// fallback line for a load failure, the execute message, the raise helpers and cancelling.
#include "script/engine/TarvikScriptEngine.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace hv {
namespace {

// A plug-in wrapper made of lambdas, so each test says exactly what it declares and binds.
struct TTestWrapper : TEDIClientScriptEnginePlugInWrapper {
    std::function<void(TTarvikScript&)> OnCompile;
    std::function<void(script::TScriptHost&)> OnCompileImport;
    std::function<void(script::TScriptHost&)> OnExecuteImport;
    TEDIClientScriptEnginePlugInClass Class = nullptr;
    void Compile(TTarvikScript& s) override {
        if (OnCompile)
            OnCompile(s);
    }
    void CompileImport(script::TScriptHost& c) override {
        if (OnCompileImport)
            OnCompileImport(c);
    }
    void ExecuteImport(script::TScriptHost& e) override {
        if (OnExecuteImport)
            OnExecuteImport(e);
    }
    TEDIClientScriptEnginePlugInClass PlugInClass() const override { return Class; }
};

// An engine that compiles with a wrapper list of the test's own.
class TTestEngine : public TdatTarvikScriptEngine {
public:
    TEDIClientScriptPlugInWrapperList Wrappers;

protected:
    TTarvikScriptEnginePlugInWrapperList* PlugInWrapperList() override { return &Wrappers; }
};

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines)
        s += l + "\n";
    return s;
}

TEST(TarvikScriptEngine, TokensAreReplacedBeforeCompiling) {
    auto engine = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
    const std::string src = "var a: Integer; s: string;\nbegin\n  a := {X}; s := '{Y}';\nend.";
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript(src, &msgs, "X=1\r\nY=abc\r\n", true)) << Join(msgs);
    ASSERT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->PSScript().Engine()->Global("a").AsInteger(), 1);
    EXPECT_EQ(engine->PSScript().Engine()->Global("s").AsUtf8(), "abc");
    EXPECT_EQ(engine->PSScript().Line(3), u"  a := 1; s := 'abc';");

    // no token values: the source is compiled as it stands
    const std::string src2 = "var s: string;\nbegin\n  s := '{Y}';\nend.";
    ASSERT_TRUE(engine->CompileScript(src2, &msgs, "", true));
    ASSERT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->PSScript().Engine()->Global("s").AsUtf8(), "{Y}");
}

// Token values are held to the bound on a text's length as the text is built (a value that makes it
// longer ends the compile with the bound's message at once), and a compile that fails gives back the
// text and its lines instead of keeping them until the next compile.
TEST(TarvikScriptEngine, TokenValuesAreHeldToTheTextsBoundAndARefusedTextIsGivenBack) {
    std::string many = "var s: string; begin s := 'ok'; end. {";
    for (int i = 0; i < 200000; ++i)
        many += " {T}";
    many += "}";
    struct TCase {
        const char* Name;
        std::string Script;
        std::string Tokens;
        const char* Says; // nullptr: compiles
    } const cases[] = {
        {"within the bound", many, "T=" + std::string(30, 'x'), nullptr},
        {"800 KB of tokens of 3,000 characters", many, "T=" + std::string(3000, 'x'), "Script is too long"},
        {"one value past the bound", "begin end. {T}", "T=" + std::string(8'000'001, 'x'),
         "Script is too long"},
        {"a text past the bound", "begin end. {" + std::string(8'000'000, ' ') + "}", "",
         "Script is too long"},
        {"a compile error", "begin x; end. {T}", "T=" + std::string(1'000'000, 'x'), "Unknown identifier"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto engine = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
        std::vector<std::string> msgs;
        // what an earlier compile held is given back as well
        ASSERT_TRUE(engine->CompileScript("begin end.", &msgs, "", true)) << Join(msgs);
        const auto began = std::chrono::steady_clock::now();
        const bool ok = engine->CompileScript(c.Script, &msgs, c.Tokens, true);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        if (!c.Says) {
            EXPECT_TRUE(ok) << Join(msgs);
            EXPECT_EQ(engine->PSScript().Script().size(), many.size() - 3 * 200000 + 30 * 200000);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(Join(msgs).find(c.Says), std::string::npos) << Join(msgs);
        EXPECT_EQ(engine->PSScript().Script().capacity(), std::u16string().capacity());
        EXPECT_EQ(engine->PSScript().LineCount(), 0u);
    }
}

TEST(TarvikScriptEngine, CompileMessagesInBothForms) {
    auto engine = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
    const std::string src = "begin\n  x := 1;\nend.";
    TTarvikCompilerMessageList list;
    EXPECT_FALSE(engine->CompileScript(src, &list, nullptr, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Line, 2);
    EXPECT_EQ(list[0].Column, 3);
    EXPECT_EQ(list[0].ErrorType, "Error");
    EXPECT_EQ(list[0].ModuleName, "");
    EXPECT_EQ(list[0].CompilerMessage, "Unknown identifier 'x'");
    EXPECT_EQ(list[0].AsString(), "[Error] (2:3): Unknown identifier 'x'");

    std::vector<std::string> lines;
    EXPECT_FALSE(engine->CompileScript(src, &lines, nullptr, false));
    EXPECT_EQ(lines, std::vector<std::string>{"[Error] (2:3): Unknown identifier 'x'"});
    EXPECT_EQ(engine->GenerateCompileExceptionMessage(),
              "Compilation Error: \r\n[Error] (2:3): Unknown identifier 'x'\r\n");
    // no list: nothing collected, same result
    EXPECT_FALSE(
        engine->CompileScript(src, static_cast<TTarvikCompilerMessageList*>(nullptr), nullptr, false));
}

// The class is declared with a method that the run-time import leaves out: loading fails and
// the compiler has nothing to say.
void DeclareUnboundMethod(TTestEngine& engine) {
    auto w = std::make_unique<TTestWrapper>();
    w->OnCompileImport = [](script::TScriptHost& c) {
        c.AddClassN("TBroken", "TObject")
            .RegisterMethod("procedure Hello;")
            .RegisterMethod("procedure Missing;");
    };
    w->OnExecuteImport = [](script::TScriptHost& e) { e.FindClass("TBroken")->Bind("Hello", [](auto&) {}); };
    engine.Wrappers.Add(std::move(w));
}

TEST(TarvikScriptEngine, LoadFailureGivesExactlyTheFallbackLine) {
    auto engine = TdatTarvikScriptEngine::New<TTestEngine>();
    DeclareUnboundMethod(*engine);
    const std::string src = "begin end.";
    const std::string fallback = "Compile failed but no messages were reported.  LoadExec likely failed.  "
                                 "Check Execute imports of plugins for a problem.";

    std::vector<std::string> lines;
    EXPECT_FALSE(engine->CompileScript(src, &lines, nullptr, true));
    EXPECT_EQ(lines, std::vector<std::string>{fallback});
    EXPECT_EQ(engine->GenerateCompileExceptionMessage(), "Compilation Error: \r\n" + fallback + "\r\n");

    TTarvikCompilerMessageList list;
    EXPECT_FALSE(engine->CompileScript(src, &list, nullptr, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].AsString(), "[ERROR] (1:1): " + fallback);
    // compile-only callers of the object form get no stand-in
    list.clear();
    EXPECT_FALSE(engine->CompileScript(src, &list, nullptr, true));
    EXPECT_TRUE(list.empty());
    // a failed compile leaves nothing to run
    EXPECT_FALSE(engine->ExecuteScript(false));
}

// A plug-in's class bound by hand (raw bindings), read when the script first names it.
TEST(TarvikScriptEngine, PlugInClassBoundByHandIsReadAtItsFirstUse) {
    auto engine = TdatTarvikScriptEngine::New<TTestEngine>();
    auto w = std::make_unique<TTestWrapper>();
    w->OnCompileImport = [](script::TScriptHost& c) {
        c.AddClassN("TRaw", "TObject")
            .RegisterMethod("constructor Create;")
            .RegisterMethod("function Hello(N: Integer): Integer;")
            .RegisterProperty("property Answer[N: Integer]: Integer read Hello; default;");
    };
    w->OnExecuteImport = [](script::TScriptHost& e) {
        e.FindClass("TRaw")
            ->Bind("Create",
                   [](script::TScriptCall& call) {
                       call.SetCreatedObject(new int(7), [](void* p) { delete static_cast<int*>(p); });
                   })
            .Bind("Hello", [](script::TScriptCall& call) {
                call.Result().SetInteger(*static_cast<int*>(call.SelfObject()->Ptr) *
                                         call.Arg(0).AsInteger());
            });
    };
    engine->Wrappers.Add(std::move(w));
    std::vector<std::string> msgs;
    ASSERT_TRUE(
        engine->CompileScript("var n: Integer; r: TRaw; begin r := TRaw.Create; n := r.Hello(2) + r[3]; "
                              "r.Free; end.",
                              &msgs, "", true))
        << Join(msgs);
    ASSERT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->PSScript().Engine()->Global("n").AsInteger(), 35);
}

// A plug-in's class whose members cannot be read (a bad package) fails only the compiles that name
// them, each time, with the reason at the script's line; the others run, a subclass of a good class
// among them.
TEST(TarvikScriptEngine, PlugInClassThatCannotBeReadFailsOnlyTheCompilesNamingIt) {
    const struct {
        const char* Name;
        std::function<void(script::TScriptClass&)> Declare;
        const char* Reason;
    } cases[] = {
        {"unknown type",
         [](script::TScriptClass& c) { c.RegisterMethod("function Hello(N: NoSuchType): Integer;"); },
         "Unknown identifier 'NoSuchType'"},
        {"property through an undeclared method",
         [](script::TScriptClass& c) {
             c.RegisterMethod("function Hello(N: Integer): Integer;")
                 .RegisterProperty("property P: Integer read Nope;");
         },
         "reads through an undeclared method 'nope'"},
        {"method declared twice",
         [](script::TScriptClass& c) {
             c.RegisterMethod("function Hello(N: Integer): Integer;")
                 .RegisterMethod("function Hello(N: Integer): Integer;");
         },
         "Hello"},
    };
    auto hello = [](script::TScriptCall& call) { call.Result().SetInteger(call.Arg(0).AsInteger() + 1); };
    for (const auto& c : cases) {
        auto engine = TdatTarvikScriptEngine::New<TTestEngine>();
        auto w = std::make_unique<TTestWrapper>();
        w->OnCompileImport = [&c](script::TScriptHost& h) {
            c.Declare(h.AddClassN("TBad", "TObject"));
            h.AddClassN("TGood", "TObject")
                .RegisterMethod("constructor Create;")
                .RegisterMethod("function Hello(N: Integer): Integer;");
            h.AddClassN("TGoodSub", "TGood")
                .RegisterProperty("property Answer[N: Integer]: Integer read Hello; default;");
        };
        w->OnExecuteImport = [&hello](script::TScriptHost& h) {
            h.FindClass("TBad")->Bind("Hello", hello);
            h.FindClass("TGood")
                ->Bind("Create",
                       [](script::TScriptCall& call) {
                           call.SetCreatedObject(new int(0), [](void* p) { delete static_cast<int*>(p); });
                       })
                .Bind("Hello", hello);
        };
        engine->Wrappers.Add(std::move(w));
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::vector<std::string> msgs;
            EXPECT_FALSE(engine->CompileScript(
                "var n: Integer; b: TBad;\nbegin\n  b := nil;\n  n := b.Hello(1);\nend.", &msgs, "", false))
                << c.Name;
            ASSERT_EQ(msgs.size(), 1u) << c.Name << "\n" << Join(msgs);
            EXPECT_NE(msgs[0].find("(4:10)"), std::string::npos) << c.Name << ": " << msgs[0];
            EXPECT_NE(msgs[0].find(c.Reason), std::string::npos) << c.Name << ": " << msgs[0];
            // naming the class alone does not read its members
            ASSERT_TRUE(
                engine->CompileScript("var n: Integer; b: TBad; g: TGoodSub; begin g := TGoodSub.Create; "
                                      "n := g.Hello(1) + g[2]; g.Free; end.",
                                      &msgs, "", true))
                << c.Name << "\n"
                << Join(msgs);
            ASSERT_TRUE(engine->ExecuteScript(false)) << c.Name;
            EXPECT_EQ(engine->PSScript().Engine()->Global("n").AsInteger(), 5) << c.Name;
        }
    }
}

TEST(TarvikScriptEngine, WrapperThatFailsWhileDeclaringFailsTheCompile) {
    auto engine = TdatTarvikScriptEngine::New<TTestEngine>();
    auto w = std::make_unique<TTestWrapper>();
    w->OnCompileImport = [](script::TScriptHost& c) { c.AddFunction("procedure Bad(x: NoSuchType);"); };
    engine->Wrappers.Add(std::move(w));
    std::vector<std::string> lines;
    EXPECT_FALSE(engine->CompileScript("begin end.", &lines, nullptr, true));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("NoSuchType"), std::string::npos) << lines[0];
}

TEST(TarvikScriptEngine, RunTimeErrorGivesPositionAndTheLineAsWritten) {
    auto engine = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
    const std::string src = "var\n"               // 1
                            "  x, z: Integer;\n"  // 2
                            "begin\n"             // 3
                            "  z := 0;\n"         // 4
                            "  x := 1;\n"         // 5
                            "  x := x + 1;\n"     // 6
                            "  x := {N} div z;\n" // 7
                            "end.";
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript(src, &msgs, "N=10", true)) << Join(msgs);
    EXPECT_FALSE(engine->ExecuteScript(false));
    const auto& info = engine->ExceptionInfo();
    EXPECT_EQ(info.Row, 7u);
    EXPECT_EQ(info.Col, 3u);
    EXPECT_FALSE(info.ExceptionMessage.empty());
    EXPECT_EQ(
        engine->GenerateExecuteExceptionMessage(),
        "Exception Message:\r\n" + info.ExceptionMessage +
            "\r\nPosition in script - line 7, column 3\r\nLine that caused exception:\r\n  x := {N} div z;");
    // a token value with a line break moves the rows: no line rather than a wrong one
    const std::vector<std::string> brokenValue{"N=\n10"};
    ASSERT_TRUE(engine->CompileScript(src, &msgs, &brokenValue, true)) << Join(msgs);
    EXPECT_FALSE(engine->ExecuteScript(false));
    EXPECT_TRUE(engine->GenerateExecuteExceptionMessage().ends_with("Line that caused exception:\r\n"))
        << engine->GenerateExecuteExceptionMessage();

    // a new run starts from a clean state
    ASSERT_TRUE(engine->CompileScript("begin end.", &msgs, "", true));
    EXPECT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->ExceptionInfo().Row, 0u);
    EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage, "");
}

TEST(TarvikScriptEngine, ErrorWithoutRowShowsAnEmptyLine) {
    auto engine = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
    // never compiled: the run fails without a position
    EXPECT_FALSE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->ExceptionInfo().Row, 0u);
    const std::string msg = engine->GenerateExecuteExceptionMessage();
    EXPECT_TRUE(msg.ends_with("\r\nPosition in script - line 0, column 0\r\nLine that caused exception:\r\n"))
        << msg;
    // and rows past the end of the text have no line either
    engine->PSScript().SetScript(u"a\r\nb");
    EXPECT_EQ(engine->PSScript().Line(2), u"b");
    EXPECT_EQ(engine->PSScript().Line(3), u"");
}

TEST(TarvikScriptEngine, RaiseHelpers) {
    auto engine = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
    std::vector<std::string> msgs;
    EXPECT_FALSE(engine->CompileScript("begin y; end.", &msgs, "", true));
    struct {
        std::string Custom, Prefix;
    } cases[] = {{"", ""}, {"Profile X", "Profile X\r\n\r\n"}};
    for (auto& c : cases) {
        try {
            engine->RaiseCompileException(c.Custom);
            ADD_FAILURE();
        } catch (const ETarvikScriptEngineExecuteException& e) {
            EXPECT_EQ(e.Message(), c.Prefix + engine->GenerateCompileExceptionMessage());
        }
        try {
            engine->RaiseExecuteException(c.Custom);
            ADD_FAILURE();
        } catch (const ETarvikScriptEngineExecuteException& e) {
            EXPECT_EQ(e.Message(), c.Prefix + engine->GenerateExecuteExceptionMessage());
        }
    }
}

// A global procedure Started that tells the test the loop is running.
std::atomic<bool> LoopStarted{false};

TEST(TarvikScriptEngine, CancelEndsTheRunAtTheNextStatement) {
    auto engine = TdatTarvikScriptEngine::New<TTestEngine>();
    auto w = std::make_unique<TTestWrapper>();
    w->OnCompileImport = [](script::TScriptHost& c) { c.AddFunction("procedure Started;"); };
    w->OnExecuteImport = [](script::TScriptHost& e) {
        e.BindFunction("STARTED", [](auto&) { LoopStarted = true; });
    };
    engine->Wrappers.Add(std::move(w));
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript("var i: Integer; begin Started; while True do i := i + 1; end.", &msgs,
                                      "", true))
        << Join(msgs);

    LoopStarted = false;
    std::atomic<int> result{-1};
    std::thread runner([&] { result = engine->ExecuteScript(false) ? 1 : 0; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!LoopStarted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    engine->Cancel();
    runner.join();
    EXPECT_EQ(result, 0);
    EXPECT_GT(engine->ExceptionInfo().Row, 0u);

    // a request before a run ends that run at its first statement; the next run is normal again
    ASSERT_TRUE(engine->CompileScript("var i: Integer; begin i := 1; end.", &msgs, "", true));
    engine->Cancel();
    EXPECT_FALSE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->PSScript().Engine()->Global("i").AsInteger(), 0);
    EXPECT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->PSScript().Engine()->Global("i").AsInteger(), 1);
}

// Messages between statements are served only for a run that asks for them; a run without them
// has no line hook (each statement then tests the cancel flag alone), and both kinds of run can
// be cancelled.
class TMessageEngine : public TTestEngine {
public:
    int Messages = 0;

protected:
    void ProcessMessages() override { ++Messages; }
};

TEST(TarvikScriptEngine, MessagesBetweenStatementsOnlyWhenAsked) {
    auto engine = TdatTarvikScriptEngine::New<TMessageEngine>();
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript("var i, n: Integer; begin for i := 1 to 10 do n := n + i; end.", &msgs,
                                      "", true))
        << Join(msgs);
    const std::pair<bool, bool> runs[] = {{false, false}, {true, true}, {false, false}};
    for (auto [ask, served] : runs) {
        engine->Messages = 0;
        ASSERT_TRUE(engine->ExecuteScript(ask));
        EXPECT_EQ(engine->PSScript().Engine()->Global("n").AsInteger(), 55);
        if (served)
            EXPECT_GE(engine->Messages, 10); // the loop's ten statements at least
        else
            EXPECT_EQ(engine->Messages, 0);
    }
    for (bool ask : {false, true}) {
        engine->Cancel();
        EXPECT_FALSE(engine->ExecuteScript(ask));
        EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage, "Script run cancelled");
    }
}

} // namespace
} // namespace hv
