// The LOG object and ReplaceStr as profile scripts see them, through the registered plug-ins.
#include "foundation/logging/CodeSite.h"
#include "plugins/fileio/EDIClientScriptPlugInFileIO.h"
#include "plugins/general/EDIClientScriptPlugInLog.h"
#include "plugins/general/EDIClientScriptPlugInStrUtils.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

#include <thread>

namespace hv {
namespace {

// Each test registers the plug-ins and sends every dispatcher entry to a fresh in-memory
// destination. TearDown empties the dispatcher's list, so a later test never writes into this
// test's log.
class PlugIns : public ::testing::Test {
protected:
    void SetUp() override {
        // This runs before every test; RegistriesInStartUpOrder shows that a repeated call leaves
        // the registries unchanged.
        RegisterScriptPlugIns();
        FLog = std::make_shared<TMemoryLogDestination>();
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    // The script's own messages: what the log got apart from method traces.
    std::vector<std::pair<TLogKind, std::string>> ScriptMessages() const {
        std::vector<std::pair<TLogKind, std::string>> out;
        // Only the three script severities are kept, so the script's messages can be compared
        // whole and in order.
        for (auto& e : FLog->Entries())
            if (e.Kind == TLogKind::Info || e.Kind == TLogKind::Warning || e.Kind == TLogKind::Error)
                out.emplace_back(e.Kind, e.Text);
        return out;
    }

    std::shared_ptr<TMemoryLogDestination> FLog;
};

TEST_F(PlugIns, LogAndReplaceStrScriptRuns) {
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    // The compile tokens turn '{Site} aAa' into 'north aAa'; the case-sensitive replace then gives
    // 'north bAb', with 'A' left as it is.
    const std::string src = "begin\n"
                            "  LOG.Information(ReplaceStr('{Site} aAa', 'a', 'b'));\n"
                            "  LOG.Warning('careful');\n"
                            "  LOG.Error('broken');\n"
                            "  LOG.Information('');\n"
                            "end.";
    std::vector<std::string> msgs;
    // On failure, the first compile message is printed, or nothing if there is none.
    ASSERT_TRUE(engine->CompileScript(src, &msgs, "Site=north", true)) << (msgs.empty() ? "" : msgs[0]);
    ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
    using K = TLogKind;
    EXPECT_EQ(ScriptMessages(),
              (std::vector<std::pair<K, std::string>>{
                  {K::Info, "north bAb"}, {K::Warning, "careful"}, {K::Error, "broken"}, {K::Info, ""}}));
}

// A script logging in a loop writes at most a day's bound to the log, of every severity
// together: then one warning says so and the rest is dropped, in this run and the next.
TEST_F(PlugIns, LogOfAProfileIsBoundedPerDay) {
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    // Ten loops of two 1,000,000-character messages ask for about 20,000,000 bytes before 'after'
    // is logged.
    const std::string src =
        "var i, n: Integer; s: string;\nbegin\n  n := 1000000;\n  s := StringOfChar('x', n);\n"
        "  for i := 1 to 10 do\n  begin\n    LOG.Information(s);\n    LOG.Warning(s);\n"
        "  end;\n  LOG.Error('after');\nend.";
    std::vector<std::string> msgs;
    ASSERT_TRUE(engine->CompileScript(src, &msgs, "", true)) << (msgs.empty() ? "" : msgs[0]);
    // The same compiled engine runs twice and FLog is not cleared, so the checks in the second
    // pass cover both runs together.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(engine->ExecuteScript(false)) << engine->GenerateExecuteExceptionMessage();
        size_t bytes = 0, bounds = 0, afters = 0;
        for (auto& [kind, text] : ScriptMessages()) {
            // Each message counts as its length plus one.
            bytes += text.size() + 1;
            bounds += text.find("bytes to the log today, its bound") != std::string::npos;
            afters += text == "after";
        }
        // The total may exceed the bound by no more than 200 bytes. It may fall short by at most
        // one 1,000,000-byte message, which is dropped whole.
        EXPECT_LE(bytes, TEDIClientScriptPlugInLogExecute::MaxBytesPerDay + 200);
        EXPECT_GE(bytes, TEDIClientScriptPlugInLogExecute::MaxBytesPerDay - 1000000);
        // Both runs together hold exactly one bound warning, so the second run adds no new
        // warning.
        EXPECT_EQ(bounds, 1u);
        // The Error 'after' is also dropped, so the bound covers every severity.
        EXPECT_EQ(afters, 0u);
    }
}

TEST_F(PlugIns, ReplaceStrCases) {
    struct {
        std::u16string Text, From, To, Expected;
    } cases[] = {
        {u"aAa", u"a", u"b", u"bAb"}, // case-sensitive
        {u"aaa", u"aa", u"x", u"xa"}, // left to right, no overlap
        {u"abc", u"", u"x", u"abc"},  // nothing to find
        {u"", u"a", u"x", u""},
        {u"abab", u"ab", u"abab", u"abababab"}, // replaced text is not searched again
        {u"x\u00e9x", u"\u00e9", u"e", u"xex"},
    };
    // Each case calls ReplaceStr directly on UTF-16 text. The last case shows that a non-ASCII
    // character is matched as one unit.
    for (auto& c : cases)
        EXPECT_EQ(ReplaceStr(c.Text, c.From, c.To), c.Expected);

    // and through the script binding
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    std::vector<std::string> msgs;
    // This is the 'aaa'/'aa' case again, run through the script binding. The result is read back
    // from the script global s.
    ASSERT_TRUE(engine->CompileScript("var s: string; begin s := ReplaceStr('aaa', 'aa', 'x'); end.", &msgs,
                                      "", true));
    ASSERT_TRUE(engine->ExecuteScript(false));
    EXPECT_EQ(engine->PSScript().Engine()->Global("s").AsUtf8(), "xa");
}

TEST_F(PlugIns, HL7ConstantIsUnknownToProfileScripts) {
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    std::vector<std::string> msgs;
    EXPECT_FALSE(engine->CompileScript("var s: string;\nbegin\n  s := ftHL7ORM;\nend.", &msgs, "", true));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], "[Error] (3:8): Unknown identifier 'ftHL7ORM'");
}

TEST_F(PlugIns, LogNeedsItsWrapperInTheRegistry) {
    const std::string src = "begin LOG.Information('x'); end.";
    std::vector<std::string> msgs;
    // A bare engine has none of the plug-in names, so the compiler rejects LOG itself.
    auto bare = TdatTarvikScriptEngine::New<TdatTarvikScriptEngine>();
    EXPECT_FALSE(bare->CompileScript(src, &msgs, "", true));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("Unknown identifier 'LOG'"), std::string::npos) << msgs[0];

    // the compile side declares LOG but binds nothing: the names are known, loading fails
    msgs.clear();
    auto compileSide = TdatTarvikScriptEngine::New<TEDIClientScriptEngineCompile>();
    EXPECT_FALSE(compileSide->CompileScript(src, &msgs, "", true));
    // A load failure with no compiler text is reported as the single CompileFailedNoMessages
    // entry.
    EXPECT_EQ(msgs, std::vector<std::string>{CompileFailedNoMessages});

    msgs.clear();
    auto executeSide = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    // Only the execute engine both declares LOG and binds it, so the same source compiles there.
    EXPECT_TRUE(executeSide->CompileScript(src, &msgs, "", true));
}

TEST_F(PlugIns, RegistriesInStartUpOrder) {
    // LOG first, FILEIO second, ReplaceStr after the plug-ins with instances
    ASSERT_GE(CompileWrapperList().Count(), 3u);
    EXPECT_NE(dynamic_cast<TEDIClientScriptPlugInLogCompileWrapper*>(&CompileWrapperList().Items(0)),
              nullptr);
    EXPECT_NE(dynamic_cast<TEDIClientScriptPlugInFileIOCompileWrapper*>(&CompileWrapperList().Items(1)),
              nullptr);
    const size_t executeCount = ExecuteWrapperList().Count();
    ASSERT_GE(executeCount, 3u);
    EXPECT_NE(dynamic_cast<TEDIClientScriptPlugInLogExecuteWrapper*>(&ExecuteWrapperList().Items(0)),
              nullptr);
    EXPECT_NE(dynamic_cast<TEDIClientScriptPlugInFileIOExecuteWrapper*>(&ExecuteWrapperList().Items(1)),
              nullptr);
    // strUtils starts at executeCount, which stands for "not found"; the EXPECT_LT below checks
    // that the loop found it.
    size_t strUtils = executeCount, withInstance = 0;
    for (size_t i = 0; i < executeCount; ++i) {
        if (dynamic_cast<TEDIClientScriptPlugInStrUtilsExecuteWrapper*>(&ExecuteWrapperList().Items(i)))
            strUtils = i;
        // Only wrappers with a non-null PlugInClass count here, because an engine gets one plug-in
        // instance for each such wrapper.
        if (static_cast<TEDIClientScriptEnginePlugInWrapper&>(ExecuteWrapperList().Items(i)).PlugInClass())
            ++withInstance;
    }
    EXPECT_LT(strUtils, executeCount);
    // a second start-up call adds nothing
    RegisterScriptPlugIns();
    // After the repeated registration call, the count must still equal executeCount.
    EXPECT_EQ(ExecuteWrapperList().Count(), executeCount);
    // one instance for every wrapper with a plug-in class, in registry order
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    ASSERT_EQ(engine->PlugInList().Count(), withInstance);
    // Index 0 of the instance list is LOG and index 1 is FILEIO, following registry order.
    EXPECT_NE(dynamic_cast<TEDIClientScriptPlugInLogExecute*>(&engine->PlugInList().Items(0)), nullptr);
    EXPECT_NE(dynamic_cast<TEDIClientScriptPlugInFileIOExecute*>(&engine->PlugInList().Items(1)), nullptr);
}

TEST_F(PlugIns, TwoEnginesOfOneScriptOnTwoThreads) {
    const std::string src = "var i: Integer;\n"
                            "begin\n"
                            "  for i := 1 to 200 do\n"
                            "    LOG.Information(ReplaceStr('{Who}-#', '#', IntToStr(i)));\n"
                            "end.";
    auto a = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    auto b = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    // Each engine owns its own LOG instance, so the two threads do not share a plug-in object.
    EXPECT_NE(&a->PlugInList().Items(0), &b->PlugInList().Items(0));
    bool okA = false, okB = false;
    auto work = [&src](TdatTarvikScriptEngine& e, const char* tokens, bool& ok) {
        std::vector<std::string> msgs;
        // Each engine compiles once and then executes twice, so it logs 400 messages, numbered 1
        // to 200 and then 1 to 200 again. Any failure stops the chain early.
        ok = e.CompileScript(src, &msgs, tokens, true) && e.ExecuteScript(false) && e.ExecuteScript(false);
    };
    std::thread ta(work, std::ref(*a), "Who=A", std::ref(okA));
    std::thread tb(work, std::ref(*b), "Who=B", std::ref(okB));
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    // each engine's messages arrive whole and in its own order
    int nextA = 1, nextB = 1;
    for (auto& [kind, text] : ScriptMessages()) {
        // The Who token makes each text start with 'A' or 'B', for example "A-17".
        int& next = text[0] == 'A' ? nextA : nextB;
        // substr(2) drops the letter and dash. (next - 1) % 200 + 1 maps counts 1 to 200 to
        // themselves, and 201 back to 1 for the second run.
        EXPECT_EQ(text.substr(2), std::to_string((next - 1) % 200 + 1)) << text;
        ++next;
    }
    // 400 in-order messages per engine leave each counter at 401.
    EXPECT_EQ(nextA, 401);
    EXPECT_EQ(nextB, 401);
}

} // namespace
} // namespace hv
