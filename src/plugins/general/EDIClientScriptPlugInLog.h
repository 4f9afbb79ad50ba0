#pragma once
// The LOG object of profile scripts: the script's own messages go to the main log with the
// severity the script chooses, without prefix.
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <cstddef>
#include <functional>
#include <string>

namespace hv {

// A profile's script writes at most MaxBytesPerDay of messages to the log in one day (local
// time): past that its messages are dropped until the next day, after one warning that says so,
// so that a script logging in a loop cannot fill the disk.
class TEDIClientScriptPlugInLogExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    void Information(const std::string& Msg);
    void Warning(const std::string& Msg);
    void Error(const std::string& Msg);

    static constexpr size_t MaxBytesPerDay = 16u << 20;

private:
    // Whether Msg still fits today's bytes (the warning is sent once when it no longer does).
    bool Admit(const std::string& Msg);
    long FDay = -1; // local days since 1970 of FBytesToday
    size_t FBytesToday = 0;
    bool FDropping = false;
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
