/*
 * Gives profile scripts the global function ReplaceStr. The compile wrapper declares its script
 * signature, and the execute wrapper binds that name to the C++ function. The Register and
 * Unregister functions add and remove the wrappers. ReplaceStr works in two passes: it counts the
 * length of the result, checks that against the script's string room, and only then builds the
 * result.
 */
#include "plugins/general/EDIClientScriptPlugInStrUtils.h"

#include "script/ScriptMemoryRoom.h"

namespace hv {

namespace {
// Set by RegisterStrUtilsCompileWrapper, passed back by UnregisterStrUtilsCompileWrapper, and null
// outside that span.
TTarvikScriptEnginePlugInWrapper* StrUtilsCompileWrapper = nullptr;
}

std::u16string ReplaceStr(const std::u16string& AText, const std::u16string& AFromText,
                          const std::u16string& AToText) {
    if (AFromText.empty())
        return AText;
    // the result's length first: the run must have room for it before it is built
    int64_t length = int64_t(AText.size());
    // Searching restarts after each match, so matches never overlap. For example, "aXbX" with "X"
    // → "YY" has two matches, so the length is 4 + 2·(2−1) = 6, while "aaa" with "aa" has only one
    // match.
    for (size_t at = 0; (at = AText.find(AFromText, at)) != std::u16string::npos; at += AFromText.size())
        length += int64_t(AToText.size()) - int64_t(AFromText.size());
    script::CheckStringRoom(length);
    std::u16string result;
    result.reserve(size_t(length));
    size_t from = 0;
    // Copies the text between matches and appends AToText for each one. Searching resumes in AText
    // past the match, so inserted text is never searched.
    for (size_t at; (at = AText.find(AFromText, from)) != std::u16string::npos;
         from = at + AFromText.size()) {
        result.append(AText, from, at - from);
        result += AToText;
    }
    // The tail after the last match, or all of AText when nothing matched.
    result.append(AText, from, std::u16string::npos);
    return result;
}

void TEDIClientScriptPlugInStrUtilsCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddFunction("function ReplaceStr(const AText, AFromText, AToText: string): string;");
}

void TEDIClientScriptPlugInStrUtilsExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInStrUtilsCompileWrapper::ExecuteImport(Exec);
    // The bound procedure is built from the signature the host holds under "replacestr".
    Exec.BindFunction("REPLACESTR",
                      script::TScriptHost::MakeProc(Exec.LastFunctionSig("replacestr"), &ReplaceStr));
}

void RegisterStrUtilsCompileWrapper() {
    StrUtilsCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInStrUtilsCompileWrapper>());
}

void UnregisterStrUtilsCompileWrapper() {
    UnregisterCompileWrapper(StrUtilsCompileWrapper);
    StrUtilsCompileWrapper = nullptr;
}

void RegisterStrUtilsExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInStrUtilsExecuteWrapper>());
}

} // namespace hv
