#pragma once
// The LOG object of profile scripts: the script's own messages go to the main log with the
// severity the script chooses, without prefix.
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <functional>
#include <string>

namespace hv {

class TEDIClientScriptPlugInLogExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    void Information(const std::string& Msg);
    void Warning(const std::string& Msg);
    void Error(const std::string& Msg);
};

class TEDIClientScriptPlugInLogCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInLogExecuteWrapper : public TEDIClientScriptPlugInLogCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see ScriptPlugIns.h).
void RegisterLogCompileWrapper();
void UnregisterLogCompileWrapper();
void RegisterLogExecuteWrapper();

// Also hands every script message to this observer (the test tool prints them); the main log
// gets them all the same. Set it before any script runs.
enum class TScriptLogSeverity { Information, Warning, Error };
void SetScriptLogObserver(std::function<void(TScriptLogSeverity, const std::string&)> observer);

} // namespace hv
