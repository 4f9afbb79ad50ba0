#pragma once
// The engine of every profile: compiles and runs with the execute-side wrappers, creates one
// instance of every plug-in for itself, and is the callback through which those instances move
// files between the script and the practice server.
//
//   auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>(profile, svc, cloud);
//
// Per run: the queue of files for the server and the list of files fetched from it start empty;
// files queued but not sent in a run are never sent, and the queue is emptied when the run ends.
// What the queue holds is charged to the run's memory limit before a file is read into it, and
// ProcessFiles sends it in as many calls as the bound of one remote-call message needs. One temporary file at
// a time holds the current fetched file (LocalFileName); the next call deletes it, and so does freeing the
// engine.
//
// An engine made without a profile (tools, tests of other plug-ins) refuses every server
// operation with an error that reaches the script.
#include "script/engine/EDIClientScriptEngineCompile.h"

#include <cstddef>
#include <memory>
#include <string>

namespace hv {

class IEDIClientSvc;
class TEDIClientProfile;
class TEDIFile;
class TEDIFiles;

HV_DECLARE_EXCEPTION(EEDIClientScriptEngineCallback, Exception);

class TEDIClientScriptEngineExecute : public TEDIClientScriptEngineCompile,
                                      public IEDIClientScriptEngineCallback {
public:
    // What one ProcessFiles call may carry: the bound of one remote-call message less the room of
    // the message around the files. A larger file is refused by AddFileToProcess.
    static const size_t MaxFilesPerCallBytes;
    // A queued record beside its data (identifiers, names, the serializer's field names).
    static size_t QueuedFileBytes(const TEDIFile& file);

    // No profile: the server operations raise, CloudSettings answers nullptr.
    TEDIClientScriptEngineExecute();
    // Owner and CloudSettings are not owned and must outlive the engine; CloudSettings may be
    // null when the configuration carries none.
    TEDIClientScriptEngineExecute(const TEDIClientProfile& Owner, std::shared_ptr<IEDIClientSvc> EDIClientSvc,
                                  const TEDIClientCloudSettings* CloudSettings);
    ~TEDIClientScriptEngineExecute() override;

    // Runs, then drops what the run queued and did not send.
    bool ExecuteScript(bool CallAppProcMsgs) override;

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

    // Files queued for the server and not yet sent.
    size_t QueuedFileCount() const;
    // The temporary file last written by LocalFileName; empty when none.
    const std::string& CurrentLocalFileName() const { return FOutgoingEDIFileName; }

protected:
    void CreatePlugIns(TTarvikScriptEnginePlugInList& PlugInList) override;
    TTarvikScriptEnginePlugInWrapperList* PlugInWrapperList() override { return &ExecuteWrapperList(); }
    // Binds the plug-ins, then starts the run with no fetched list and an empty queue.
    void PSScriptExecute() override;
    void ClearOutgoingFiles();

private:
    IEDIClientSvc& Service(const char* operation) const;
    const std::string& ProfileID() const;
    const TEDIFile& CurrentOutgoingFile(const char* operation) const;
    void DeleteLocalFile();
    void ClearQueue();

    const TEDIClientProfile* FOwner = nullptr;
    std::shared_ptr<IEDIClientSvc> FEDIClientSvc;
    const TEDIClientCloudSettings* FCloudSettings = nullptr;
    std::unique_ptr<TEDIFiles> FEDIFiles;
    script::TMemoryCharge FEDIFilesCharge;        // what FEDIFiles holds, charged to the run that queued it
    std::unique_ptr<TEDIFiles> FOutgoingEDIFiles; // none before the first fetch of a run
    size_t FOutgoingEDIFileIdx = 0;
    std::string FOutgoingEDIFileName;
};

} // namespace hv
