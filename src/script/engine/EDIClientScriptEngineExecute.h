#pragma once
// The engine of every profile: compiles and runs with the execute-side wrappers and creates one
// instance of every plug-in for itself, handing each its callback.
//
// The profile's own callback operations (queueing files for the server, walking the fetched
// ones) belong to the profile runner; until it hands one over, the engine passes every request
// to the callback it was given, and refuses it when it was given none.
#include "script/engine/EDIClientScriptEngineCompile.h"

namespace hv {

HV_DECLARE_EXCEPTION(EEDIClientScriptEngineCallback, Exception);

class TEDIClientScriptEngineExecute : public TEDIClientScriptEngineCompile,
                                      public IEDIClientScriptEngineCallback {
public:
    explicit TEDIClientScriptEngineExecute(IEDIClientScriptEngineCallback* delegate = nullptr);
    ~TEDIClientScriptEngineExecute() override;

    void AddFileToProcess(const std::string& FileName, const std::string& FormatID) override;
    void ProcessFiles() override;
    bool CheckForOutgoing() override;
    bool OutgoingFileNext() override;
    std::string OutgoingFileID() override;
    std::string OutgoingFileName() override;
    std::string OutgoingFormatID() override;
    std::string LocalFileName() override;
    void OutgoingFileSent() override;
    void OutgoingFileDelivered(const std::string& EDIFileID) override;
    const TEDIClientCloudSettings* CloudSettings() override;

protected:
    void CreatePlugIns(TTarvikScriptEnginePlugInList& PlugInList) override;
    TTarvikScriptEnginePlugInWrapperList* PlugInWrapperList() override { return &ExecuteWrapperList(); }

private:
    IEDIClientScriptEngineCallback& Delegate(const char* operation) const;
    IEDIClientScriptEngineCallback* FDelegate;
};

} // namespace hv
