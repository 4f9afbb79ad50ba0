// The format-identifier constants of scripts: the ANSI X12 ones in every engine, ftHL7ORM only in an
// engine that compiles with the compile-side plug-ins.
#include "foundation/logging/CodeSite.h"
#include "plugins/general/EDIClientScriptPlugInFormatConsts.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineCompile.h"
#include "script/engine/EDIClientScriptEngineExecute.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Registers the script plug-ins, makes an engine of the given type and compiles a one-statement
// script that assigns the expression to the global r. A compile failure answers "compile: " and
// the first message. Only the execute engine runs the script and answers r, or "error" if the run
// fails; any other engine answers "compiled" once the script compiles.
template <class Engine> std::string Evaluate(const std::string& expression) {
    RegisterScriptPlugIns();
    auto engine = TdatTarvikScriptEngine::New<Engine>();
    std::vector<std::string> msgs;
    if (!engine->CompileScript("var r: string;\nbegin\n  r := " + expression + ";\nend.", &msgs, "", true))
        return "compile: " + (msgs.empty() ? std::string() : msgs[0]);
    // if constexpr keeps ExecuteScript and PSScript out of the instantiation for the compile
    // engine.
    if constexpr (std::is_same_v<Engine, TEDIClientScriptEngineExecute>) {
        if (!engine->ExecuteScript(false))
            return "error";
        return engine->PSScript().Engine()->Global("r").AsUtf8();
    }
    return "compiled";
}

TEST(FormatConsts, X12ConstantsInEveryEngineAndTheHL7OneOnTheCompileSideOnly) {
    EXPECT_EQ(Evaluate<TEDIClientScriptEngineExecute>("ftANSIX12270 + ' ' + ftANSIX12837"), "ANSIX125010270 ANSIX12837");
    EXPECT_EQ(Evaluate<TEDIClientScriptEngineExecute>(
                  "ftANSIX12271 + ftANSIX12999 + ftANSIX12276 + ftANSIX12277 + ftANSIX12835"),
              "ANSIX125010271ANSIX125010999ANSIX12276ANSIX12277ANSIX12835");
    // The execute engine has no ftHL7ORM, so compilation stops at the expression's position and
    // the first message is returned.
    EXPECT_EQ(Evaluate<TEDIClientScriptEngineExecute>("ftHL7ORM"), "compile: [Error] (3:8): Unknown identifier 'ftHL7ORM'");
    // The HL7 constant lives on the compile side only.
    auto holds = [](const TTarvikScriptEnginePlugInWrapperList& list) {
        // Looks for the HL7 constants compile wrapper by dynamic_cast on each item, so a derived
        // wrapper also counts.
        for (size_t i = 0; i < list.Count(); ++i)
            if (dynamic_cast<const TEDIClientScriptPlugInHL7ConstsCompileWrapper*>(&list.Items(i)))
                return true;
        return false;
    };
    EXPECT_TRUE(holds(CompileWrapperList()));
    EXPECT_FALSE(holds(ExecuteWrapperList()));
}

} // namespace
} // namespace hv

namespace hv {
namespace {

TEST(HL7AckLibPlugIn, ScriptsBuildRecogniseAndJudgeAcknowledgements) {
    // Script source for two HL7 segments joined by #13, a carriage return; the C++ "\\&" reaches
    // the script as "\&".
    const std::string msg = "'MSH|^~\\&|SAPP|SFAC|RAPP|RFAC|20240101||ORU^R01|CTRL9|P|2.3' + #13 + 'PID|1'";
    const std::string ack = Evaluate<TEDIClientScriptEngineExecute>("HL7AckLib.GenerateAckMessage(" + msg + ")");
    // rfind with position 0 is a prefix test: the acknowledgement's MSH swaps sending and
    // receiving application and facility (SAPP/SFAC with RAPP/RFAC).
    EXPECT_EQ(ack.rfind("MSH|^~\\&|RAPP|RFAC|SAPP|SFAC|", 0), 0u) << ack;
    // The acknowledgement echoes control id CTRL9, processing id P and version 2.3, and its MSA
    // segment says CA for that control id.
    EXPECT_NE(ack.find("|ACK|CTRL9|P|2.3\rMSA|CA|CTRL9\r"), std::string::npos) << ack;
    const std::string quoted = "'MSH|^~\\&|A|B|C|D|1||ACK|X|P|2.3' + #13 + 'MSA|AE|X'";
    // quoted is already an ACK whose MSA says AE, so it is recognised as an acknowledgement while
    // its value is False.
    EXPECT_EQ(Evaluate<TEDIClientScriptEngineExecute>(
                  "BoolToStr(HL7AckLib.IsAckMessage(" + quoted + "), True) + ' ' + BoolToStr(HL7AckLib.AckMessageValue(" +
                  quoted + "), True)"),
              "True False");
    // An empty message makes the run fail, and Evaluate then answers "error".
    EXPECT_EQ(Evaluate<TEDIClientScriptEngineExecute>("HL7AckLib.GenerateAckMessage('')"), "error");
}

} // namespace
} // namespace hv
