#include "plugins/general/EDIClientScriptPlugInStrUtils.h"

namespace hv {

namespace {
TTarvikScriptEnginePlugInWrapper* StrUtilsCompileWrapper = nullptr;
}

std::u16string ReplaceStr(const std::u16string& AText, const std::u16string& AFromText,
                          const std::u16string& AToText) {
    if (AFromText.empty())
        return AText;
    std::u16string result;
    size_t from = 0;
    for (size_t at; (at = AText.find(AFromText, from)) != std::u16string::npos;
         from = at + AFromText.size()) {
        result.append(AText, from, at - from);
        result += AToText;
    }
    result.append(AText, from, std::u16string::npos);
    return result;
}

void TEDIClientScriptPlugInStrUtilsCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddFunction("function ReplaceStr(const AText, AFromText, AToText: string): string;");
}

void TEDIClientScriptPlugInStrUtilsExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInStrUtilsCompileWrapper::ExecuteImport(Exec);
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
