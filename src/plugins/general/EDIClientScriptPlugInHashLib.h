#pragma once
// The HashLib object of profile scripts: SHA-1 of a string, a stream or a file as 40 upper-case
// hexadecimal digits (see TarvikHashLib.h). Errors (a missing file, a nil stream) raise into the
// script.
#include "plugins/general/PlugInRunCancel.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

class TStream;

class TEDIClientScriptPlugInHashLibExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    std::string HashStringAsHex(const std::u16string& SomeString);
    std::string HashStreamAsHex(TStream* AStream);
    std::string HashFileAsHex(const std::string& AFileName);

private:
    TPlugInRunCancel FCancel; // asked between the blocks of a file
};

class TEDIClientScriptPlugInHashLibCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInHashLibExecuteWrapper : public TEDIClientScriptPlugInHashLibCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see ScriptPlugIns.h).
void RegisterHashLibCompileWrapper();
void UnregisterHashLibCompileWrapper();
void RegisterHashLibExecuteWrapper();

} // namespace hv
