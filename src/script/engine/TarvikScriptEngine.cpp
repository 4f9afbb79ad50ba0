#include "script/engine/TarvikScriptEngine.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "script/ScriptHeapCharge.h"
#include "script/ScriptLexer.h"
#include "script/ScriptProgram.h"

#include <cstdio>

#if __has_include("script/rtl/RuntimeLibrary.h")
#include "script/rtl/RuntimeLibrary.h"
#define HV_HAVE_RUNTIME_LIBRARY 1
#endif

namespace hv {

const char* const CompileFailedNoMessages = "Compile failed but no messages were reported.  LoadExec likely "
                                            "failed.  Check Execute imports of plugins for a problem.";

namespace {

std::string MessageText(const std::string& type, const std::string& module, int row, int col,
                        const std::string& text) {
    return "[" + type + "] " + module + "(" + std::to_string(row) + ":" + std::to_string(col) + "): " + text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

} // namespace

std::string TTarvikCompilerMessage::AsString() const {
    return MessageText(ErrorType, ModuleName, Line, Column, CompilerMessage);
}

TdatTarvikScriptEngine::TdatTarvikScriptEngine() {
    FTokenReplace.SetTokenStart(u"{");
    FTokenReplace.SetTokenEnd(u"}");
}

TdatTarvikScriptEngine::~TdatTarvikScriptEngine() {
    FPlugInList.Clear();
}

void TdatTarvikScriptEngine::DataModuleCreate() {
    if (FPlugInsCreated)
        return;
    FPlugInsCreated = true;
    CreatePlugIns(FPlugInList);
}

void TdatTarvikScriptEngine::CreatePlugIns(TTarvikScriptEnginePlugInList&) {}

std::shared_ptr<const script::TScriptHost> TdatTarvikScriptEngine::Libraries() {
    // made at the first compile (thread-safe); a declaration that throws is tried again next time.
    // Kept to the process's end: freeing it at exit would only cost the exit time.
    static const auto* const libraries = new std::shared_ptr<const script::TScriptHost>(
        DeclareLibraries([]([[maybe_unused]] script::TScriptHost& host) {
#ifdef HV_HAVE_RUNTIME_LIBRARY
            // the routines every script has (Format, FloatToStr, ...); no import module here
            rtl::DeclareSystemRoutines(host);
#endif
        }));
    return *libraries;
}

void TdatTarvikScriptEngine::PSScriptExecute() {
    FPlugInList.BeforeExecute(FScript);
}

bool TdatTarvikScriptEngine::DoCompile(const std::string& Script,
                                       const std::vector<std::string>* TokenValues) {
    DataModuleCreate();
    FExceptionInfo = {};
    FMessages.clear();
    FLastCompileOk = false;

    // The text to compile is made under the compile's account (the run's memory limit) and within
    // the bound on a text's length: token values cannot make it pass either before the compiler
    // sees it. What the last compile left is given back first.
    ReleaseScript();
    const int64_t limit = script::TScriptLimits().MaxMemory;
    std::string refusal;
    {
        script::TMemoryAccount account;
        account.Limit = limit;
        try {
            script::THeapCharge charge(account);
            refusal = PrepareScript(Script, TokenValues);
        } catch (script::EHeapChargeRefused&) {
            refusal = "memory";
        }
    }
    if (!refusal.empty()) {
        ReleaseScript();
        FMessages.push_back(
            {"Error", "", 1, 1, refusal == "memory" ? script::CompileMemoryMessage(limit) : refusal});
        return false;
    }

    // declarations, variables, then bindings - as the compiler and the loader ask for them. The
    // plug-ins' declarations and bindings are the same for every compile: the wrapper list keeps
    // them, and each compile adds only its variables on top.
    TTarvikScriptEnginePlugInWrapperList* wrappers = PlugInWrapperList();
    std::exception_ptr bindFailure;
    try {
        FScript.NewHost(wrappers ? wrappers->Imports(Libraries(), bindFailure) : Libraries());
        if (wrappers)
            wrappers->Compile(FScript);
    } catch (const std::exception& e) {
        // a plug-in that cannot declare its names fails the compile, and says why
        CodeSite().SendException("CompileImport", e);
        FMessages.push_back({"Error", "", 0, 0, e.what()});
        return false;
    }
    try {
        if (bindFailure)
            std::rethrow_exception(bindFailure);
    } catch (const std::exception& e) {
        // a binding that fails is a load failure: no compiler message, the fallback line says it
        CodeSite().SendException("ExecuteImport", e);
        return false;
    }
    FLastCompileOk = FScript.Compile(&FMessages, TTarvikScript::LinesBytes(FLinesAsWritten));
    if (!FLastCompileOk)
        ReleaseScript(); // no run follows that would show a line of it
    return FLastCompileOk;
}

std::string TdatTarvikScriptEngine::PrepareScript(const std::string& Script,
                                                  const std::vector<std::string>* TokenValues) {
    // a text the compiler would refuse is not copied first (a code unit takes at most three bytes)
    if (Script.size() > 3 * script::MaxScriptUnits)
        return script::ScriptTooLongMessage;
    std::u16string text = Utf8ToUtf16(Script);
    if (text.size() > script::MaxScriptUnits)
        return script::ScriptTooLongMessage;
    if (TokenValues && !TokenValues->empty()) {
        FLinesAsWritten = TTarvikScript::SplitLines(text);
        std::vector<std::u16string> pairs;
        pairs.reserve(TokenValues->size());
        for (auto& p : *TokenValues)
            pairs.push_back(Utf8ToUtf16(p));
        std::u16string replaced;
        if (!FTokenReplace.ReplaceTokensWithin(text, &pairs, script::MaxScriptUnits, replaced))
            return script::ScriptTooLongMessage;
        text = std::move(replaced);
    }
    FScript.SetScript(std::move(text));
    return {};
}

void TdatTarvikScriptEngine::ReleaseScript() {
    FScript.ReleaseScript();
    std::vector<std::u16string>().swap(FLinesAsWritten);
}

bool TdatTarvikScriptEngine::CompileScript(const std::string& Script, TTarvikCompilerMessageList* Msgs,
                                           const std::vector<std::string>* TokenValues, bool CompileOnly) {
    bool ok = DoCompile(Script, TokenValues);
    if (Msgs) {
        for (auto& m : FMessages)
            Msgs->push_back({m.Row, m.Col, m.ErrorType, m.ModuleName, m.Text});
        if (!CompileOnly && !ok && FMessages.empty())
            Msgs->push_back({1, 1, "ERROR", "", CompileFailedNoMessages});
    }
    return ok;
}

bool TdatTarvikScriptEngine::CompileScript(const std::string& Script, std::vector<std::string>* Msgs,
                                           const std::vector<std::string>* TokenValues, bool) {
    bool ok = DoCompile(Script, TokenValues);
    if (Msgs) {
        for (auto& m : FMessages)
            Msgs->push_back(MessageText(m.ErrorType, m.ModuleName, m.Row, m.Col, m.Text));
        if (!ok && FMessages.empty())
            Msgs->push_back(CompileFailedNoMessages);
    }
    return ok;
}

bool TdatTarvikScriptEngine::CompileScript(const std::string& Script, std::vector<std::string>* Msgs,
                                           const std::string& TokenValues, bool CompileOnly) {
    std::vector<std::string> values = SplitLines(TokenValues);
    return CompileScript(Script, Msgs, &values, CompileOnly);
}

bool TdatTarvikScriptEngine::ExecuteScript(bool CallAppProcMsgs) {
    HV_TRACE_METHOD("ExecuteScript");
    FExceptionInfo = {};
    FCallAppProcMsgs = CallAppProcMsgs;
    // A line hook makes every statement leave its inlined path; only a run that asked for
    // messages between statements has one (profiles run without, and then a statement tests
    // the cancel flag alone).
    if (CallAppProcMsgs)
        FScript.SetLineHook([this] { ProcessMessages(); });
    else
        FScript.SetLineHook(nullptr);
    DataModuleCreate();
    const bool began = FScript.Compiled();
    if (began)
        PSScriptExecute();
    const bool succeeded = FScript.Run();
    if (began)
        FPlugInList.AfterExecute(succeeded);
    if (succeeded)
        return true;
    const script::TScriptRunError& e = FScript.LastError();
    FExceptionInfo.ExceptionMessage = e.Message;
    FExceptionInfo.Row = e.Row > 0 ? uint32_t(e.Row) : 0;
    FExceptionInfo.Col = e.Col > 0 ? uint32_t(e.Col) : 0;
    return false;
}

std::string TdatTarvikScriptEngine::GenerateCompileExceptionMessage() const {
    std::string text = "Compilation Error: \r\n";
    for (auto& m : FMessages)
        text += MessageText(m.ErrorType, m.ModuleName, m.Row, m.Col, m.Text) + "\r\n";
    if (FMessages.empty())
        text += std::string(CompileFailedNoMessages) + "\r\n";
    return text;
}

std::string TdatTarvikScriptEngine::GenerateExecuteExceptionMessage() const {
    char position[96];
    std::snprintf(position, sizeof position, "Position in script - line %u, column %u",
                  unsigned(FExceptionInfo.Row), unsigned(FExceptionInfo.Col));
    // row 0 (no position) or past the end: the failing line stays empty
    const uint32_t row = FExceptionInfo.Row;
    std::u16string line = FScript.Line(row);
    if (!FLinesAsWritten.empty()) {
        // The line as written, never with the token values in it. A value with a line break
        // moves the rows: then no line is shown rather than the wrong one.
        const bool sameRows = FLinesAsWritten.size() == FScript.LineCount();
        line = sameRows && row >= 1 && row <= FLinesAsWritten.size() ? FLinesAsWritten[row - 1]
                                                                     : std::u16string();
    }
    return "Exception Message:\r\n" + FExceptionInfo.ExceptionMessage + "\r\n" + position +
           "\r\nLine that caused exception:\r\n" + Utf16ToUtf8(line);
}

void TdatTarvikScriptEngine::RaiseCompileException(const std::string& CustomMsg) const {
    std::string text = CustomMsg.empty() ? std::string() : CustomMsg + "\r\n\r\n";
    throw ETarvikScriptEngineExecuteException(text + GenerateCompileExceptionMessage());
}

void TdatTarvikScriptEngine::RaiseExecuteException(const std::string& CustomMsg) const {
    std::string text = CustomMsg.empty() ? std::string() : CustomMsg + "\r\n\r\n";
    throw ETarvikScriptEngineExecuteException(text + GenerateExecuteExceptionMessage());
}

} // namespace hv
