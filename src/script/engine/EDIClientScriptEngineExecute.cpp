#include "script/engine/EDIClientScriptEngineExecute.h"

#include "contract/HVServerSharedLib_Intf.h"
#include "contract/HVSvrCore_Intf.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Guid.h"
#include "foundation/io/Stream.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"

#include <filesystem>

namespace hv {

TEDIClientScriptEngineExecute::TEDIClientScriptEngineExecute() : FEDIFiles(std::make_unique<TEDIFiles>()) {
    HV_TRACE_METHOD("Create");
}

TEDIClientScriptEngineExecute::TEDIClientScriptEngineExecute(const TEDIClientProfile& Owner,
                                                             std::shared_ptr<IEDIClientSvc> EDIClientSvc,
                                                             const TEDIClientCloudSettings* CloudSettings)
    : FOwner(&Owner), FEDIClientSvc(std::move(EDIClientSvc)), FCloudSettings(CloudSettings),
      FEDIFiles(std::make_unique<TEDIFiles>()) {
    HV_TRACE_METHOD("Create");
}

TEDIClientScriptEngineExecute::~TEDIClientScriptEngineExecute() {
    // instances may hold this engine as their callback: they go first
    PlugInList().Clear();
    DeleteLocalFile();
}

void TEDIClientScriptEngineExecute::CreatePlugIns(TTarvikScriptEnginePlugInList& PlugInList) {
    ExecuteWrapperList().CreateInstances(PlugInList, this);
}

void TEDIClientScriptEngineExecute::PSScriptExecute() {
    TEDIClientScriptEngineCompile::PSScriptExecute();
    ClearOutgoingFiles();
    FEDIFiles->Clear();
}

void TEDIClientScriptEngineExecute::ClearOutgoingFiles() {
    FOutgoingEDIFiles.reset();
    FOutgoingEDIFileIdx = 0;
}

size_t TEDIClientScriptEngineExecute::QueuedFileCount() const {
    return static_cast<size_t>(FEDIFiles->Count());
}

IEDIClientSvc& TEDIClientScriptEngineExecute::Service(const char* operation) const {
    if (!FOwner || !FEDIClientSvc)
        throw EEDIClientScriptEngineCallback(std::string("The script engine has no profile to serve ") +
                                             operation);
    return *FEDIClientSvc;
}

const std::string& TEDIClientScriptEngineExecute::ProfileID() const {
    return FOwner->EDIProfileID;
}

const TEDIFile& TEDIClientScriptEngineExecute::CurrentOutgoingFile(const char* operation) const {
    const int count = FOutgoingEDIFiles ? FOutgoingEDIFiles->Count() : 0;
    if (FOutgoingEDIFileIdx >= static_cast<size_t>(count))
        throw EEDIClientScriptEngineCallback(
            std::string("No current outgoing file for ") + operation +
            ": CheckForOutgoing must have returned True and OutgoingFileNext not returned False since");
    const TEDIFile* file = FOutgoingEDIFiles->ItemAt(static_cast<int>(FOutgoingEDIFileIdx));
    if (!file)
        throw EEDIClientScriptEngineCallback("The server sent an empty file record at position " +
                                             std::to_string(FOutgoingEDIFileIdx));
    return *file;
}

void TEDIClientScriptEngineExecute::DeleteLocalFile() {
    if (FOutgoingEDIFileName.empty())
        return;
    TarvikLib::DeleteFileIfExist(FOutgoingEDIFileName);
    FOutgoingEDIFileName.clear();
}

void TEDIClientScriptEngineExecute::AddFileToProcess(const std::string& FileName,
                                                     const std::string& FormatID) {
    HV_TRACE_METHOD("AddFileToProcess");
    Service("AddFileToProcess");
    // Read first: a file that cannot be read must not leave an empty record in the queue, which
    // the next ProcessFiles would hand to the server as if it were real.
    std::string data;
    {
        TFileStream file(FileName, fmOpenRead);
        data = file.ReadAllBytes(static_cast<int64_t>(MaxFileToProcessSize));
    }
    auto record = std::make_unique<TEDIFile>();
    record->EDIFileID = GUIDToCleanString(NewGUID(), true);
    record->EDIFileName = std::filesystem::path(FileName).filename().string();
    record->FormatID = FormatID.empty() || FormatID == "HL7" ? "HL7ORU" : FormatID;
    record->EDIFileCompressionType = "N";
    record->EDIFileData().Bytes() = std::move(data);
    FEDIFiles->Add(std::move(record));
}

void TEDIClientScriptEngineExecute::ProcessFiles() {
    HV_TRACE_METHOD("ProcessFiles");
    IEDIClientSvc& svc = Service("ProcessFiles");
    if (FEDIFiles->Count() == 0)
        return;
    svc.ProcessFiles(ProfileID(), FEDIFiles.get());
    FEDIFiles->Clear(); // only once the server has taken them
}

bool TEDIClientScriptEngineExecute::CheckForOutgoing() {
    HV_TRACE_METHOD("CheckForOutgoing");
    IEDIClientSvc& svc = Service("CheckForOutgoing");
    ClearOutgoingFiles();
    FOutgoingEDIFiles = svc.CheckForOutgoing(ProfileID());
    const bool result = FOutgoingEDIFiles && FOutgoingEDIFiles->Count() > 0;
    CodeSite().Send("Result", result ? "True" : "False");
    return result;
}

bool TEDIClientScriptEngineExecute::OutgoingFileNext() {
    HV_TRACE_METHOD("OutgoingFileNext");
    ++FOutgoingEDIFileIdx;
    return FOutgoingEDIFiles && FOutgoingEDIFileIdx < static_cast<size_t>(FOutgoingEDIFiles->Count());
}

std::string TEDIClientScriptEngineExecute::OutgoingFileID() {
    HV_TRACE_METHOD("OutgoingFileID");
    return CurrentOutgoingFile("OutgoingFileID").EDIFileID;
}

std::string TEDIClientScriptEngineExecute::OutgoingFileName() {
    HV_TRACE_METHOD("OutgoingFileName");
    return CurrentOutgoingFile("OutgoingFileName").EDIFileName;
}

std::string TEDIClientScriptEngineExecute::OutgoingFormatID() {
    HV_TRACE_METHOD("OutgoingFormatID");
    return CurrentOutgoingFile("OutgoingFormatID").FormatID;
}

std::string TEDIClientScriptEngineExecute::LocalFileName() {
    HV_TRACE_METHOD("LocalFileName");
    const TEDIFile& current = CurrentOutgoingFile("LocalFileName");
    DeleteLocalFile();
    FOutgoingEDIFileName = TempFileLibInstance().MakeTempFile(); // created 0600
    try {
        TFileStream file(FOutgoingEDIFileName, fmOpenWrite);
        if (const TROBinaryMemoryStream* data = current.EDIFileDataOrNull())
            file.WriteBuffer(data->Bytes());
    } catch (...) {
        DeleteLocalFile(); // never hand out a half-written file
        throw;
    }
    return FOutgoingEDIFileName;
}

void TEDIClientScriptEngineExecute::OutgoingFileSent() {
    HV_TRACE_METHOD("OutgoingFileSent");
    IEDIClientSvc& svc = Service("OutgoingFileSent");
    svc.EDIFileSent(CurrentOutgoingFile("OutgoingFileSent").EDIFileID, ProfileID());
}

void TEDIClientScriptEngineExecute::OutgoingFileDelivered(const std::string& EDIFileID) {
    HV_TRACE_METHOD("OutgoingFileDelivered");
    Service("OutgoingFileDelivered").EDIFileDelivered(EDIFileID, ProfileID());
}

const TEDIClientCloudSettings* TEDIClientScriptEngineExecute::CloudSettings() {
    return FCloudSettings;
}

} // namespace hv
