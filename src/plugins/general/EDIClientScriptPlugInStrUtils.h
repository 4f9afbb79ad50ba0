#pragma once
// The global function ReplaceStr of profile scripts (no instance).
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

// Every occurrence of AFromText, case-sensitive, left to right, not overlapping, replaced text
// not searched again; an empty AFromText changes nothing.
std::u16string ReplaceStr(const std::u16string& AText, const std::u16string& AFromText,
                          const std::u16string& AToText);

class TEDIClientScriptPlugInStrUtilsCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInStrUtilsExecuteWrapper : public TEDIClientScriptPlugInStrUtilsCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
};

void RegisterStrUtilsCompileWrapper();
void UnregisterStrUtilsCompileWrapper();
void RegisterStrUtilsExecuteWrapper();

} // namespace hv
