#pragma once
// The PROCESSES object of profile scripts: run a program and wait for it to end.
//
// The command line is split into arguments without a shell (quotes group, nothing is expanded)
// and started with no descriptor of the client inherited. The whole line is used: a line cut at
// some length would start a different command. A profile being stopped kills the program.
#include "plugins/general/PlugInRunCancel.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

class TEDIClientScriptPlugInProcessExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    // 1 when the program was started (and has ended, whatever its exit code), 0 when it could
    // not be started. Hide has no meaning for Linux programs.
    int CreateProcessAndWait(const std::string& FileName, bool Hide);

private:
    TPlugInRunCancel FCancel;
};

class TEDIClientScriptPlugInProcessCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInProcessExecuteWrapper : public TEDIClientScriptPlugInProcessCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see ScriptPlugIns.h).
void RegisterProcessCompileWrapper();
void UnregisterProcessCompileWrapper();
void RegisterProcessExecuteWrapper();

} // namespace hv
