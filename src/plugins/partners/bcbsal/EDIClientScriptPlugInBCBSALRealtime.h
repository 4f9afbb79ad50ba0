#pragma once
// The BCBSALRealtime object of profile scripts: EligibilityRequest sends both parts of a two-part
// request file to the payer, each on a connection of its own, and writes the two answers as the
// response file that the script hands back under ftBCBSALEligibilityResponse.
#include "net/Socket.h"
#include "plugins/general/PlugInRunCancel.h"
#include "plugins/partners/bcbsal/BCBSALRealtimeFrame.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>

namespace hv {

class TBCBSALRealtimeEDIClientScriptPlugInExecute : public TEDIClientScriptEnginePlugIn {
public:
    // The settings come from the environment (TBCBSALRealtimeSettings::FromEnvironment).
    explicit TBCBSALRealtimeEDIClientScriptPlugInExecute(IEDIClientScriptEngineCallback* callback);
    TBCBSALRealtimeEDIClientScriptPlugInExecute(IEDIClientScriptEngineCallback* callback,
                                                TBCBSALRealtimeSettings settings);
    ~TBCBSALRealtimeEDIClientScriptPlugInExecute() override;

    void BeforeExecute(TTarvikScript& Script) override;

    // Raises into the script on every failure (a stop of the profile too: it ends every wait on the
    // payer at once); no response file is written then.
    void EligibilityRequest(const std::string& UserID, const std::string& RequestDataFilename,
                            const std::string& ResponseDataFilename);
    // One part's exchange on a connection of its own; returns the payer's answer (UTF-8).
    std::string SendRequest(const std::string& UserID, const std::string& RequestData);

    bool HoldsConnection() const { return FTCP != nullptr; }

private:
    void CreateTCP();
    void FreeTCP();
    std::string ReadChars(size_t count);

    TBCBSALRealtimeSettings FSettings;
    TPlugInRunCancel FCancel;      // every wait on the payer ends at once when the profile is stopped
    std::unique_ptr<TSocket> FTCP; // the connection of the part in progress, empty between parts
};

class TBCBSALRealtimeEDIClientScriptPlugInCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TBCBSALRealtimeEDIClientScriptPlugInExecuteWrapper
    : public TBCBSALRealtimeEDIClientScriptPlugInCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterBCBSALRealtimeCompileWrapper();
void UnregisterBCBSALRealtimeCompileWrapper();
void RegisterBCBSALRealtimeExecuteWrapper();

} // namespace hv
