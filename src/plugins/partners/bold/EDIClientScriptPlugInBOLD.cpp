/*
 * Script plug-in that sends a BOLD request file to the BOLD service record by record and writes
 * the answers as a response file. BeforeExecute exposes the instance to the script as the variable
 * BOLD. Its SendData loads the request file into an outgoing root, hands each collection to
 * SendCollection, which adds one response per request to an incoming root, and finally writes that
 * root through BOLDSaveFileReplacing. FUnreachable is shared by all SendCollection calls of one
 * SendData, so once the service cannot be reached the remaining records are answered without being
 * sent.
 */
#include "plugins/partners/bold/EDIClientScriptPlugInBOLD.h"

#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "plugins/partners/bold/BOLDConsts.h"
#include "plugins/partners/bold/BOLDStreamableData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace hv {

namespace {

constexpr const char* BOLDVar = "BOLD";
constexpr const char* BOLDClass = "TEDIClientScriptPlugInBOLDExecute";

// Kept so that UnregisterBOLDCompileWrapper can remove the wrapper it registered.
TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

// The request file, read whole after its size is known to fit a BOLD file.
std::string LoadRequestFile(const std::string& fileName) {
    // stat comes first, so a directory, a device or an oversized file is refused before anything
    // is read into memory.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        throw Exception("Cannot open the BOLD request file " + fileName);
    if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > BOLDMaxTextSize)
        throw Exception("The BOLD request file " + fileName + " is no regular file of at most " +
                        std::to_string(BOLDMaxTextSize) + " bytes");
    return TarvikLib::LoadFromFileToString(fileName);
}

} // namespace

void BOLDSaveFileReplacing(const std::string& text, const std::string& fileName) {
    // The process id and a per-process counter give a temporary name that differs between
    // processes and between calls within one process.
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        fileName + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // Any failure while writing or renaming removes the temporary file, then rethrows the original
    // exception.
    try {
        TarvikLib::SaveStringToFile(text, temp);
        // The temporary file sits beside the target, so rename replaces the target in one step
        // rather than leaving it half written.
        if (std::rename(temp.c_str(), fileName.c_str()) != 0)
            throw Exception("Cannot replace the file " + fileName);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

// Settings come from the environment when none are given.
TEDIClientScriptPlugInBOLDExecute::TEDIClientScriptPlugInBOLDExecute(IEDIClientScriptEngineCallback* callback)
    : TEDIClientScriptPlugInBOLDExecute(callback, TBOLDServiceSettings::FromEnvironment()) {}

TEDIClientScriptPlugInBOLDExecute::TEDIClientScriptPlugInBOLDExecute(IEDIClientScriptEngineCallback* callback,
                                                                     TBOLDServiceSettings settings)
    : TEDIClientScriptEnginePlugIn(callback), FSettings(std::move(settings)) {
    // Hands the transport FCancel's cancellation check; BeforeExecute attaches FCancel to the
    // running script.
    FSettings.Transport.Cancelled = FCancel.AsNetCancelled();
    FBOLDServiceClient = std::make_unique<TEDIClientScriptPlugInBOLDServiceClient>(FSettings);
    // A new plug-in starts in production mode with the production vendor key.
    SetTestMode(false);
}

TEDIClientScriptPlugInBOLDExecute::~TEDIClientScriptPlugInBOLDExecute() = default;

void TEDIClientScriptPlugInBOLDExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(BOLDVar, this);
}

// Mode and vendor key change together, so records are never sent with the other mode's key.
void TEDIClientScriptPlugInBOLDExecute::SetTestMode(bool TestMode) {
    HV_TRACE_METHOD("SetTestMode");
    CodeSite().Send("TestMode value", TestMode ? "True" : "False");
    if (TestMode) {
        FBOLDServiceClient->SetModeToTest();
        FVendorKey = FSettings.Test.VendorKey;
    } else {
        FBOLDServiceClient->SetModeToProduction();
        FVendorKey = FSettings.Production.VendorKey;
    }
}

// Adds one response per request, in request order, and copies EDIItemID so each answer can be
// matched to its request.
template <class TRequests, class TResponses>
void TEDIClientScriptPlugInBOLDExecute::SendCollection(TRequests& requests, TResponses& responses,
                                                       const char* traceName, const TBOLDOperation& op) {
    HV_TRACE_METHOD(traceName);
    for (auto& request : requests) {
        auto& response = responses.Add();
        response.EDIItemID = request->EDIItemID;
        // one silent service must not cost every record its whole time-out in turn
        if (!FUnreachable.empty()) {
            response.UnhandledException = true;
            response.Messages.Strings.push_back("Not sent: the BOLD service could not be reached for an "
                                                "earlier record of this request (" +
                                                FUnreachable + ")");
            continue;
        }
        // a record never carries the texts of the record before it
        FBOLDServiceClient->ClearLastTexts();
        try {
            // a record whose values do not convert fails alone, before anything is sent
            TBOLDRequestObject ro = FBOLDServiceClient->NewRequest(op);
            SaveToRO(*request, ro, FVendorKey);
            const xmlNode* result = nullptr;
            const TSoapAnswer answer = FBOLDServiceClient->Call(op, ro, result);
            std::string* returnedID = nullptr;
            // Only response types that have BOLDReturnedID receive the returned id; the others get
            // nullptr.
            if constexpr (requires { response.BOLDReturnedID; })
                returnedID = &response.BOLDReturnedID;
            ReadFromRO(response, result, op.ReturnedID, returnedID);
        } catch (const std::exception& e) {
            // a stop ends the whole request, not only this record
            FCancel.RaiseIfRequested("BOLD request", e);
            HV_TRACE_METHOD("SendData.HandledUnhandledException");
            CodeSite().SendException(e);
            response.UnhandledException = true;
            response.Messages.Strings.push_back(e.what());
            // a fault, an HTTP error or a dropped answer concern this record; a service that cannot be
            // reached or does not answer in time would do the same to every record after it
            if (dynamic_cast<const ESoapUnreachable*>(&e))
                FUnreachable = e.what();
        }
        // Copied for failed records too; after ClearLastTexts they hold nothing from an earlier
        // record.
        response.SOAPRequest = FBOLDServiceClient->LastSOAPRequest();
        response.SOAPResponse = FBOLDServiceClient->LastSOAPResponse();
    }
}

// FUnreachable is cleared once per call, so an unreachable service skips the rest of every later
// collection of this call but not the next SendData. Collections are sent in this order,
// pre-operative visits before hospital visits.
void TEDIClientScriptPlugInBOLDExecute::SendData(const std::string& OutgoingFilename,
                                                 const std::string& SaveResponseToFilename) {
    HV_TRACE_METHOD("SendData");
    FUnreachable.clear();
    try {
        TBOLDStreamableOutgoingData outgoing;
        TBOLDStreamableIncomingData incoming;
        // A malformed request file throws before any record is sent.
        outgoing.SetAsString(LoadRequestFile(OutgoingFilename));
        SendCollection(outgoing.SavePatientRequests, incoming.SavePatientResponses,
                       "SendData.SavePatientRequests", BOLDSavePatient);
        SendCollection(outgoing.SavePreOpVisitRequests, incoming.SavePreOpVisitResponses,
                       "SendData.SavePreOpVisits", BOLDSavePreOperativeVisit);
        SendCollection(outgoing.SaveHospitalVisitRequests, incoming.SaveHospitalVisitResponses,
                       "SendData.SaveHospitalVisits", BOLDSaveHospitalVisit);
        SendCollection(outgoing.SavePostOpVisitRequests, incoming.SavePostOpVisitResponses,
                       "SendData.SavePostOpVisits", BOLDSavePostOperativeVisit);
        SendCollection(outgoing.SavePostOpAdverseEventRequests, incoming.SavePostOpAdverseEventResponses,
                       "SendData.SavePostOpAdverseEvents", BOLDSavePostOperativeAdverseEvent);
        SendCollection(outgoing.SaveWeightCheckOnlyVisitRequests, incoming.SaveWeightCheckOnlyVisitResponses,
                       "SendData.SaveWeightCheckOnlyVisits", BOLDSaveWeightCheckOnlyVisit);
        SendCollection(outgoing.SaveSelfReportedVisitRequests, incoming.SaveSelfReportedVisitResponses,
                       "SendData.SaveSelfReportedVisits", BOLDSaveSelfReportedVisit);
        SendCollection(outgoing.SaveOtherVisitRequests, incoming.SaveOtherVisitResponses,
                       "SendData.SaveOtherVisits", BOLDSaveOtherVisit);
        // Written only after every collection has been processed; a failure or stop before this
        // point leaves an existing response file untouched.
        BOLDSaveFileReplacing(incoming.AsString(), SaveResponseToFilename);
    } catch (const std::exception& e) {
        CodeSite().SendException(e);
        CodeSite().SendError(std::string("BOLD SendData failed: ") + e.what());
        // Logged here and passed on to the script unchanged.
        throw;
    }
}

// ---------------------------------------------------------------- wrappers

void TEDIClientScriptPlugInBOLDCompileWrapper::Compile(TTarvikScript& Script) {
    // Declares the BOLD variable with the plug-in's class, so scripts that use it compile.
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(BOLDVar, BOLDClass);
}

void TEDIClientScriptPlugInBOLDCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // The response format id is made available to scripts as a UTF-16 string constant.
    Compiler.AddConstant("ftBOLDResponse", "string", Utf8ToUtf16(SharedBOLDConsts().Response.FormatID));
    Compiler.AddClassN(BOLDClass, "TObject")
        .RegisterMethod(
            "procedure SendData(const OutgoingFilename: string; const SaveResponseToFilename: string);")
        .RegisterMethod("procedure SetTestMode(const TestMode: boolean);");
}

// Binds the methods declared in CompileImport to the instance methods at run time; the class name
// and method names must match those registered there.
void TEDIClientScriptPlugInBOLDExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInBOLDCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInBOLDExecute;
    TScriptClassImporter(Exec)
        .Add<T>(BOLDClass)
        .Bind("SendData", &T::SendData)
        .Bind("SetTestMode", &T::SetTestMode);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInBOLDExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInBOLDExecute>;
}

void RegisterBOLDCompileWrapper() {
    // The registry's returned reference is kept as a pointer for unregistering later.
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInBOLDCompileWrapper>());
}

void UnregisterBOLDCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterBOLDExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInBOLDExecuteWrapper>());
}

} // namespace hv
