#pragma once
// The SERVER object of profile scripts: queues local files for the practice server, sends them,
// and walks through the files the server holds for the running profile. It keeps no state of its
// own; every method is one call of the engine's callback, and every error reaches the script.
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

class TEDIClientScriptPlugInServerExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    void AddFileToProcess(const std::string& FileName, const std::string& FormatID);
    void ProcessFiles();
    bool CheckForOutgoing();
    std::string OutgoingFileID();
    std::string OutgoingFormatID();
    std::string OutgoingFileName();
    bool OutgoingFileNext();
    std::string LocalFileName();
    // The older name of OutgoingFileSent.
    void OutgoingFileProcessed();
    void OutgoingFileSent();
    void OutgoingFileDelivered(const std::string& EDIFileID);

private:
    IEDIClientScriptEngineCallback& Engine() const;
};

class TEDIClientScriptPlugInServerCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInServerExecuteWrapper : public TEDIClientScriptPlugInServerCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterServerCompileWrapper();
void UnregisterServerCompileWrapper();
void RegisterServerExecuteWrapper();

} // namespace hv
