#pragma once
// The RelayHealthATS object of profile scripts: EligibilityRequest sends an eligibility request file
// to RelayHealth (GetEligibilityEDI) and writes the EDI answer to the response file.
#include "plugins/general/PlugInRunCancel.h"
#include "plugins/partners/relayhealth/RelayHealthEligibility.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

class TRelayHealthATSEDIClientScriptPlugInExecute : public TEDIClientScriptEnginePlugIn {
public:
    // The settings come from the environment (TRelayHealthSettings::FromEnvironment).
    explicit TRelayHealthATSEDIClientScriptPlugInExecute(IEDIClientScriptEngineCallback* callback);
    TRelayHealthATSEDIClientScriptPlugInExecute(IEDIClientScriptEngineCallback* callback,
                                                TRelayHealthSettings settings);

    void BeforeExecute(TTarvikScript& Script) override;

    // Every error is logged and raised into the script; no response file is written then.
    void EligibilityRequest(const std::string& UserID, const std::string& Password,
                            const std::string& SubmitterID, const std::string& RequestDataFilename,
                            const std::string& ResponseDataFilename);

private:
    TPlugInRunCancel FCancel; // ends the call at once when the profile is stopped
    TRelayHealthSettings FSettings;
};

class TRelayHealthATSEDIClientScriptPlugInCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TRelayHealthATSEDIClientScriptPlugInExecuteWrapper
    : public TRelayHealthATSEDIClientScriptPlugInCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterRelayHealthATSCompileWrapper();
void UnregisterRelayHealthATSCompileWrapper();
void RegisterRelayHealthATSExecuteWrapper();

} // namespace hv
