#pragma once
// The QuestCare360 object of profile scripts: GetResults collects the HL7 results waiting at the
// Quest Care360 results hub batch by batch, writes each to a file of its own and acknowledges the
// batch once all its files are on disk; SetLogin and SetTestMode choose the account and endpoint.
#include "plugins/general/PlugInRunCancel.h"
#include "plugins/partners/quest/QuestResultsClient.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>

namespace hv {

class TEDIClientScriptPlugInQuestExecute : public TEDIClientScriptEnginePlugIn {
public:
    // Starts in production mode; the settings come from the environment.
    explicit TEDIClientScriptPlugInQuestExecute(IEDIClientScriptEngineCallback* callback);
    TEDIClientScriptPlugInQuestExecute(IEDIClientScriptEngineCallback* callback, TQuestSettings settings);
    ~TEDIClientScriptPlugInQuestExecute() override;

    void BeforeExecute(TTarvikScript& Script) override;

    void GetResults(const std::string& SaveToDirectory);
    void SetLogin(const std::string& UserName, const std::string& Password);
    void SetTestMode(bool TestMode);

    TQuestResultsClient& Client() { return *FClient; }

    // True when the control ID can name a file: not empty, no "/", "\", "..", NUL or control character.
    static bool IsSafeControlId(const std::string& controlId);

private:
    TPlugInRunCancel FCancel; // ends every call at once when the profile is stopped
    std::unique_ptr<TQuestResultsClient> FClient;
};

class TEDIClientScriptPlugInQuestCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInQuestExecuteWrapper : public TEDIClientScriptPlugInQuestCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

void RegisterQuestCompileWrapper();
void UnregisterQuestCompileWrapper();
void RegisterQuestExecuteWrapper();

} // namespace hv
