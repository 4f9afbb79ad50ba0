// Plug-in framework: instances per engine in wrapper order with the engine's callback, binding
// before every run, the registries, and a profile-less execute engine that refuses server requests.
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

namespace hv {
namespace {

std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

// Engines on several threads bind their instances at once.
void Record(const char* event) {
    static std::mutex lock;
    std::lock_guard hold(lock);
    Events().push_back(event);
}

// A plug-in "COUNTER" whose instance counts the calls of its script method Next across runs and
// asks the engine for outgoing files in Check.
class TCounterPlugIn : public TEDIClientScriptEnginePlugIn {
public:
    explicit TCounterPlugIn(IEDIClientScriptEngineCallback* cb) : TEDIClientScriptEnginePlugIn(cb) {
        Record("create");
    }
    ~TCounterPlugIn() override { Record("destroy"); }
    void BeforeExecute(TTarvikScript& Script) override {
        Record("bind");
        Script.SetVarToInstance("COUNTER", this);
    }
    int Next() { return ++FCount; }
    bool Check() { return Callback()->CheckForOutgoing(); }

private:
    int FCount = 0;
};

class TCounterWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& s) override { s.AddRegisteredVariable("COUNTER", "TCounterPlugIn"); }
    void CompileImport(script::TScriptHost& c) override {
        c.AddClassN("TCounterPlugIn", "TObject")
            .RegisterMethod("function Next: Integer;")
            .RegisterMethod("function Check: Boolean;");
    }
    void ExecuteImport(script::TScriptHost& e) override {
        TScriptClassImporter(e)
            .Add<TCounterPlugIn>("TCounterPlugIn")
            .Bind("Next", &TCounterPlugIn::Next)
            .Bind("Check", &TCounterPlugIn::Check);
    }
    TEDIClientScriptEnginePlugInClass PlugInClass() const override { return &CreatePlugInOf<TCounterPlugIn>; }
};

// Declarations only: a constant, no instance.
class TConstWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void CompileImport(script::TScriptHost& c) override {
        c.AddConstant("ftTest", "string", std::u16string(u"TEST"));
    }
};

// The execute registry holds the test's wrappers for the length of one test.
class ExecuteRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        Events().clear();
        FAdded.push_back(&ExecuteWrapperList().Add(std::make_unique<TConstWrapper>()));
        FAdded.push_back(&ExecuteWrapperList().Add(std::make_unique<TCounterWrapper>()));
    }
    void TearDown() override {
        for (auto* w : FAdded)
            ExecuteWrapperList().Remove(w);
    }
    std::vector<TTarvikScriptEnginePlugInWrapper*> FAdded;
};

TEST_F(ExecuteRegistry, InstancesLiveWithTheirEngineAndAreBoundBeforeEveryRun) {
    {
        auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
        // one instance: the constants wrapper makes none
        ASSERT_EQ(engine->PlugInList().Count(), 1u);
        auto& plugIn = dynamic_cast<TCounterPlugIn&>(engine->PlugInList().Items(0));
        EXPECT_EQ(plugIn.Callback(), static_cast<IEDIClientScriptEngineCallback*>(engine.get()));

        std::vector<std::string> msgs;
        ASSERT_TRUE(engine->CompileScript(
            "var n: Integer; s: string; begin n := COUNTER.Next; s := ftTest; end.", &msgs, "", true));
        ASSERT_TRUE(engine->ExecuteScript(false));
        ASSERT_TRUE(engine->ExecuteScript(false));
        // the instance keeps its state from one run to the next
        EXPECT_EQ(engine->PSScript().Engine()->Global("n").AsInteger(), 2);
        EXPECT_EQ(engine->PSScript().Engine()->Global("s").AsUtf8(), "TEST");
    }
    EXPECT_EQ(Events(), (std::vector<std::string>{"create", "bind", "bind", "destroy"}));
}

TEST_F(ExecuteRegistry, TwoEnginesHaveTheirOwnInstances) {
    auto a = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    auto b = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    EXPECT_NE(&a->PlugInList().Items(0), &b->PlugInList().Items(0));
    std::vector<std::string> msgs;
    const std::string src = "var n: Integer; begin n := COUNTER.Next; end.";
    ASSERT_TRUE(a->CompileScript(src, &msgs, "", true));
    ASSERT_TRUE(b->CompileScript(src, &msgs, "", true));
    ASSERT_TRUE(a->ExecuteScript(false));
    ASSERT_TRUE(a->ExecuteScript(false));
    ASSERT_TRUE(b->ExecuteScript(false));
    EXPECT_EQ(a->PSScript().Engine()->Global("n").AsInteger(), 2);
    EXPECT_EQ(b->PSScript().Engine()->Global("n").AsInteger(), 1);
}

// The class library and the plug-ins' names are declared once and shared by every compile of every
// engine; each compile adds its variables on top, and a plug-in registered meanwhile is seen by the
// next.
TEST_F(ExecuteRegistry, EnginesShareOneClassLibraryAndTheirPlugInsNames) {
    auto a = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    auto b = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    std::vector<std::string> msgs;
    const std::string src =
        "var l: TStringList; n: Integer;\n"
        "begin l := TStringList.Create; l.Add(ftTest); n := COUNTER.Next + l.Count; l.Free; end.";
    ASSERT_TRUE(a->CompileScript(src, &msgs, "", true)) << (msgs.empty() ? "" : msgs[0]);
    const script::TScriptHost* first = a->PSScript().Host();
    ASSERT_TRUE(b->CompileScript(src, &msgs, "", true));
    ASSERT_TRUE(a->CompileScript(src, &msgs, "", true));
    const script::TScriptHost* again = a->PSScript().Host();
    ASSERT_NE(first, again);
    const script::TScriptClass* list = again->FindClass("TStringList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(b->PSScript().Host()->FindClass("TStringList"), list);
    EXPECT_EQ(b->PSScript().Host()->FindClass("TCounterPlugIn"), again->FindClass("TCounterPlugIn"));
    ASSERT_TRUE(a->ExecuteScript(false));
    ASSERT_TRUE(b->ExecuteScript(false));
    EXPECT_EQ(a->PSScript().Engine()->Global("n").AsInteger(), 2);

    const std::string later = "begin LATER.Next; end.";
    EXPECT_FALSE(a->CompileScript(later, &msgs, "", true));
    struct TLaterWrapper : TEDIClientScriptEnginePlugInWrapper {
        void Compile(TTarvikScript& s) override { s.AddRegisteredVariable("LATER", "TCounterPlugIn"); }
    };
    FAdded.push_back(&ExecuteWrapperList().Add(std::make_unique<TLaterWrapper>()));
    EXPECT_TRUE(a->CompileScript(later, &msgs, "", true)) << (msgs.empty() ? "" : msgs.back());
    EXPECT_EQ(a->PSScript().Host()->FindClass("TStringList"), list);
    // the engine compiled before the plug-in came keeps what it compiled with
    ASSERT_TRUE(b->ExecuteScript(false));
    EXPECT_EQ(b->PSScript().Engine()->Global("n").AsInteger(), 3);
}

// The first compiles after a plug-in is registered start together on several threads: one declares
// the plug-ins' names, the others wait for them, and every engine runs with its own instance.
TEST_F(ExecuteRegistry, FirstCompilesOnSeveralThreadsAtOnce) {
    constexpr size_t threads = 6;
    const std::string src = "var n: Integer; s: string; begin n := COUNTER.Next + COUNTER.Next; s := ftTest; end.";
    for (int round = 0; round < 3; ++round) {
        // a new wrapper (that declares nothing) makes the next compiles declare every plug-in's
        // names again
        FAdded.push_back(&ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptEnginePlugInWrapper>()));
        std::vector<std::unique_ptr<TEDIClientScriptEngineExecute>> engines;
        for (size_t t = 0; t < threads; ++t)
            engines.push_back(TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>());
        std::latch start(threads);
        std::vector<int> ok(threads, 0);
        std::vector<std::string> first(threads);
        std::vector<std::thread> running;
        for (size_t t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                std::vector<std::string> msgs;
                start.arrive_and_wait();
                ok[t] = engines[t]->CompileScript(src, &msgs, "", true) && engines[t]->ExecuteScript(false) &&
                        engines[t]->ExecuteScript(false);
                first[t] = msgs.empty() ? "" : msgs[0];
            });
        for (auto& th : running)
            th.join();
        for (size_t t = 0; t < threads; ++t) {
            ASSERT_TRUE(ok[t]) << round << "/" << t << " " << first[t];
            EXPECT_EQ(engines[t]->PSScript().Engine()->Global("n").AsInteger(), 7) << round << "/" << t;
            EXPECT_EQ(engines[t]->PSScript().Engine()->Global("s").AsUtf8(), "TEST");
        }
    }
}

TEST_F(ExecuteRegistry, CallbackRequestsOfAProfileLessEngineReachTheScriptAsErrors) {
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript("begin\n  COUNTER.Check;\nend.", &msgs, "", true));
    EXPECT_FALSE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->ExceptionInfo().ExceptionMessage,
              "The script engine has no profile to serve CheckForOutgoing");
    EXPECT_EQ(engine->ExceptionInfo().Row, 2u);
}

TEST(ScriptPlugInRegistry, CompileWrappersComeAndGo) {
    bool freed = false;
    struct TTracked : TEDIClientScriptEnginePlugInWrapper {
        bool* Freed;
        explicit TTracked(bool* f) : Freed(f) {}
        ~TTracked() override { *Freed = true; }
    };
    size_t before = CompileWrapperList().Count();
    auto& w = RegisterCompileWrapper(std::make_unique<TTracked>(&freed));
    EXPECT_EQ(CompileWrapperList().Count(), before + 1);
    EXPECT_EQ(&CompileWrapperList().Items(before), &w);
    UnregisterCompileWrapper(&w);
    EXPECT_TRUE(freed);
    EXPECT_EQ(CompileWrapperList().Count(), before);
    // a wrapper that is not registered is left alone
    TTracked other(&freed);
    UnregisterCompileWrapper(&other);
    EXPECT_EQ(CompileWrapperList().Count(), before);
}

TEST(ScriptPlugInRegistry, CreateInstancesRefusesForeignWrappers) {
    TEDIClientScriptPlugInWrapperList list;
    list.Add(std::make_unique<TCounterWrapper>());
    list.Add(std::make_unique<TTarvikScriptEnginePlugInWrapper>());
    TTarvikScriptEnginePlugInList owner;
    EXPECT_THROW(list.CreateInstances(owner, nullptr), EInvalidCast);
    // the instances made before the foreign wrapper stay with their owner
    EXPECT_EQ(owner.Count(), 1u);
}

TEST(ScriptPlugInRegistry, BindingThatDoesNotMatchTheDeclarationIsRefused) {
    script::TScriptHost host;
    host.AddClassN("TCounterPlugIn", "TObject").RegisterMethod("function Next: string;");
    EXPECT_THROW(
        TScriptClassImporter(host).Add<TCounterPlugIn>("TCounterPlugIn").Bind("Next", &TCounterPlugIn::Next),
        script::EScriptBinding);
    EXPECT_THROW(
        TScriptClassImporter(host).Add<TCounterPlugIn>("TCounterPlugIn").Bind("Other", &TCounterPlugIn::Next),
        script::EScriptBinding);
    EXPECT_THROW(TScriptClassImporter(host).Add<TCounterPlugIn>("TNone"), script::EScriptBinding);
}

} // namespace
} // namespace hv
