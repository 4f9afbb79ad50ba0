#pragma once
// The BOLD object of profile scripts: sends a request file to the BOLD registry, record by record,
// and writes the response file that answers each record (SendData); SetTestMode switches between
// the registry's production and staging service.
#include "plugins/general/PlugInRunCancel.h"
#include "plugins/partners/bold/BOLDServiceClient.h"
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <memory>
#include <string>

namespace hv {

class TEDIClientScriptPlugInBOLDExecute : public TEDIClientScriptEnginePlugIn {
public:
    // Starts in production mode; the deployment settings come from the environment
    // (TBOLDServiceSettings::FromEnvironment).
    explicit TEDIClientScriptPlugInBOLDExecute(IEDIClientScriptEngineCallback* callback);
    TEDIClientScriptPlugInBOLDExecute(IEDIClientScriptEngineCallback* callback,
                                      TBOLDServiceSettings settings);
    ~TEDIClientScriptPlugInBOLDExecute() override;

    void BeforeExecute(TTarvikScript& Script) override;

    // A record whose call or conversion fails is answered with UnhandledException and the error's
    // message and the run goes on. Once a call cannot reach the service (time-out, refused connect), the
    // records after it are answered so at once with that reason, without calling again. A request file that
    // does not load, or a response file that cannot be written, raises into the script and leaves no response
    // file.
    void SendData(const std::string& OutgoingFilename, const std::string& SaveResponseToFilename);
    void SetTestMode(bool TestMode);

    TEDIClientScriptPlugInBOLDServiceClient& ServiceClient() { return *FBOLDServiceClient; }
    const std::string& VendorKey() const { return FVendorKey; }

private:
    template <class TRequests, class TResponses>
    void SendCollection(TRequests& requests, TResponses& responses, const char* traceName,
                        const TBOLDOperation& op);

    TPlugInRunCancel FCancel; // ends every call at once when the profile is stopped
    TBOLDServiceSettings FSettings;
    std::unique_ptr<TEDIClientScriptPlugInBOLDServiceClient> FBOLDServiceClient;
    std::string FVendorKey;
    // Why the service could not be reached in this SendData; empty while it could.
    std::string FUnreachable;
};

class TEDIClientScriptPlugInBOLDCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInBOLDExecuteWrapper : public TEDIClientScriptPlugInBOLDCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterBOLDCompileWrapper();
void UnregisterBOLDCompileWrapper();
void RegisterBOLDExecuteWrapper();

// Writes the text to the file through a temporary file in the same folder that replaces it in
// one step, so a reader never sees half a response file.
void BOLDSaveFileReplacing(const std::string& text, const std::string& fileName);

} // namespace hv
