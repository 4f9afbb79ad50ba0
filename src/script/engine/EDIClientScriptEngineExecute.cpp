#include "script/engine/EDIClientScriptEngineExecute.h"

#include "contract/HVServerSharedLib_Intf.h"
#include "contract/HVSvrCore_Intf.h"
#include "foundation/io/Stream.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Guid.h"
#include "rpc/ROChannel.h"
#include "rpc/ROTypes.h"

#include <filesystem>

namespace hv {

namespace {
// A server call that the run's stop ended says so in the words every stopped wait uses.
template <class F> auto StoppableServerCall(TTarvikScript& script, const char* operation, F&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        if (script.CancelRequested())
            throw Exception(std::string("The profile is being stopped: the call SERVER.") + operation +
                            " was ended (" + e.what() + ")");
        throw;
    }
}
} // namespace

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

// The room of a message around its files: the envelope, the call's names and the profile.
const size_t TEDIClientScriptEngineExecute::MaxFilesPerCallBytes = TROLimits().MaxBodySize - 64 * 1024;

size_t TEDIClientScriptEngineExecute::QueuedFileBytes(const TEDIFile& file) {
    return 512 + file.EDIFileID.size() + file.EDIFileName.size() + file.FormatID.size() +
           file.EDIFileCompressionType.size() +
           (file.EDIFileDataOrNull() ? file.EDIFileDataOrNull()->Size() : 0);
}

void TEDIClientScriptEngineExecute::PSScriptExecute() {
    TEDIClientScriptEngineCompile::PSScriptExecute();
    ClearOutgoingFiles();
    ClearQueue();
}

bool TEDIClientScriptEngineExecute::ExecuteScript(bool CallAppProcMsgs) {
    // every call to the practice server this run makes (connect, send, the wait for the answer) ends at
    // the run's stop, on the profile's own channel as on the shared one
    TROCallCancelScope cancel([this] { return PSScript().CancelRequested(); });
    const bool result = TEDIClientScriptEngineCompile::ExecuteScript(CallAppProcMsgs);
    // never sent, and not to be held until the profile's next run
    ClearQueue();
    return result;
}

void TEDIClientScriptEngineExecute::ClearQueue() {
    FEDIFiles->Clear();
    FEDIFilesCharge.Set(0);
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
    auto record = std::make_unique<TEDIFile>();
    record->EDIFileID = GUIDToCleanString(NewGUID(), true);
    record->EDIFileName = std::filesystem::path(FileName).filename().string();
    record->FormatID = FormatID.empty() || FormatID == "HL7" ? "HL7ORU" : FormatID;
    record->EDIFileCompressionType.assign(1, 'N'); // (a literal here trips a false -Wrestrict of g++ 12)
    {
        TFileStream file(FileName, fmOpenRead);
        const int64_t size = file.Size();
        if (size < 0 || static_cast<uint64_t>(size) + QueuedFileBytes(*record) > MaxFilesPerCallBytes)
            throw EEDIClientScriptEngineCallback(
                "File \"" + FileName + "\" of " + std::to_string(size) +
                " bytes does not fit one server message: a file sent to the server may hold at most " +
                std::to_string(MaxFilesPerCallBytes - QueuedFileBytes(*record)) +
                " bytes (the message bound is " + std::to_string(TROLimits().MaxBodySize) + " bytes)");
        // charged before it is read: a run cannot hold more queued files than its memory limit
        FEDIFilesCharge.Add(static_cast<int64_t>(QueuedFileBytes(*record)) + size);
        try {
            record->EDIFileData().Bytes() = file.ReadAllBytes(size);
        } catch (...) {
            FEDIFilesCharge.Add(-(static_cast<int64_t>(QueuedFileBytes(*record)) + size));
            throw;
        }
        // a file that changed while it was read is charged for what it gave
        FEDIFilesCharge.Add(static_cast<int64_t>(record->EDIFileData().Size()) - size);
    }
    FEDIFiles->Add(std::move(record));
}

void TEDIClientScriptEngineExecute::ProcessFiles() {
    HV_TRACE_METHOD("ProcessFiles");
    IEDIClientSvc& svc = Service("ProcessFiles");
    // As many calls as the message bound needs, in the order queued; each call's files leave the
    // queue once the server has taken them, so a failed call keeps only what was not sent.
    while (FEDIFiles->Count() > 0) {
        TEDIFiles batch;
        size_t bytes = 0;
        int count = 0;
        for (; count < FEDIFiles->Count(); ++count) {
            TEDIFile* file = FEDIFiles->ItemAt(count);
            const size_t size = file ? QueuedFileBytes(*file) : 64;
            if (count > 0 && bytes + size > MaxFilesPerCallBytes)
                break;
            bytes += size;
        }
        // the records travel in the batch and come back if the call fails
        auto move = [](TEDIFile& from, TEDIFile& to) {
            to.EDIFileID = std::move(from.EDIFileID);
            to.EDIFileName = std::move(from.EDIFileName);
            to.FormatID = std::move(from.FormatID);
            to.EDIFileCompressionType = std::move(from.EDIFileCompressionType);
            to.EDIFileData().Bytes().swap(from.EDIFileData().Bytes());
        };
        for (int i = 0; i < count; ++i)
            if (TEDIFile* file = FEDIFiles->ItemAt(i))
                move(*file, batch.Add());
            else
                batch.Add(nullptr);
        try {
            StoppableServerCall(PSScript(), "ProcessFiles", [&] { svc.ProcessFiles(ProfileID(), &batch); });
        } catch (...) {
            for (int i = 0; i < count; ++i)
                if (TEDIFile* file = FEDIFiles->ItemAt(i))
                    move(*batch.ItemAt(i), *file);
            throw;
        }
        for (int i = 0; i < count; ++i)
            FEDIFiles->Delete(0);
        FEDIFilesCharge.Add(-static_cast<int64_t>(std::min<size_t>(bytes, size_t(FEDIFilesCharge.Bytes()))));
    }
}

bool TEDIClientScriptEngineExecute::CheckForOutgoing() {
    HV_TRACE_METHOD("CheckForOutgoing");
    IEDIClientSvc& svc = Service("CheckForOutgoing");
    ClearOutgoingFiles();
    FOutgoingEDIFiles = StoppableServerCall(PSScript(), "CheckForOutgoing",
                                            [&] { return svc.CheckForOutgoing(ProfileID()); });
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
    const std::string& id = CurrentOutgoingFile("OutgoingFileSent").EDIFileID;
    StoppableServerCall(PSScript(), "OutgoingFileSent", [&] { svc.EDIFileSent(id, ProfileID()); });
}

void TEDIClientScriptEngineExecute::OutgoingFileDelivered(const std::string& EDIFileID) {
    HV_TRACE_METHOD("OutgoingFileDelivered");
    IEDIClientSvc& svc = Service("OutgoingFileDelivered");
    StoppableServerCall(PSScript(), "OutgoingFileDelivered",
                        [&] { svc.EDIFileDelivered(EDIFileID, ProfileID()); });
}

const TEDIClientCloudSettings* TEDIClientScriptEngineExecute::CloudSettings() {
    return FCloudSettings;
}

} // namespace hv
