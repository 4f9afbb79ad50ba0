/*
 * Gives profile scripts a RelayHealthATS object whose EligibilityRequest reads a request file,
 * removes its CR LF pairs, sends it through GetEligibilityEDI and writes the answer's EligResponse
 * to the response file. The compile wrapper declares the variable and its class to the script
 * compiler. The execute wrapper binds the method to the execute plug-in and supplies a factory for
 * it. Before a script runs, BeforeExecute attaches the cancel check to the script and points the
 * variable at the plug-in instance. Each request then builds its own SOAP component from the
 * plug-in's settings.
 */
#include "plugins/partners/relayhealth/EDIClientScriptPlugInRelayHealthATS.h"

#include "foundation/config/DataListFileIO.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"

#include <sys/stat.h>

namespace hv {

namespace {

// The script-visible name of the object: Compile registers it and BeforeExecute binds it to the
// running instance, so both must use this same text.
constexpr const char* RelayHealthVar = "RelayHealthATS";
// The class name is shared by the declaration in CompileImport and the binding in ExecuteImport,
// so both sides refer to the same class.
constexpr const char* RelayHealthClass = "TRelayHealthATSEDIClientScriptPlugInExecute";
// An eligibility request is a few kilobytes; the service takes no more than the SOAP layer reads.
constexpr int64_t MaxRequestFileSize = 8 * 1024 * 1024;

// Holds the entry that RegisterCompileWrapper returns, so that
// UnregisterRelayHealthATSCompileWrapper can hand it back.
TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

// A path that stat cannot read raises. So does a directory, a device or a file over
// MaxRequestFileSize (8 * 1024 * 1024 = 8388608 bytes). The read below therefore only sees regular
// files within that size.
std::string LoadRequestFile(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        throw Exception("Cannot open the eligibility request file " + fileName);
    if (!S_ISREG(st.st_mode) || st.st_size > MaxRequestFileSize)
        throw Exception("The eligibility request file " + fileName + " is no regular file of at most " +
                        std::to_string(MaxRequestFileSize) + " bytes");
    return TarvikLib::LoadFromFileToString(fileName);
}

// Removes each CR LF pair entirely rather than turning it into LF, so "A~\r\nB~" becomes "A~B~". A
// CR with no LF after it, and a bare LF, are kept.
std::string WithoutCrLfPairs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // This ++i and the loop's own ++i together step past both characters of the pair.
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

TRelayHealthATSEDIClientScriptPlugInExecute::TRelayHealthATSEDIClientScriptPlugInExecute(
    IEDIClientScriptEngineCallback* callback)
    : TRelayHealthATSEDIClientScriptPlugInExecute(callback, TRelayHealthSettings::FromEnvironment()) {}

TRelayHealthATSEDIClientScriptPlugInExecute::TRelayHealthATSEDIClientScriptPlugInExecute(
    IEDIClientScriptEngineCallback* callback, TRelayHealthSettings settings)
    : TEDIClientScriptEnginePlugIn(callback), FSettings(std::move(settings)) {
    // The transport asks FCancel whether the profile was stopped. FCancel is declared before
    // FSettings, so it is already constructed here. Each component built from FSettings.Transport
    // in EligibilityRequest carries this check.
    FSettings.Transport.Cancelled = FCancel.AsNetCancelled();
}

void TRelayHealthATSEDIClientScriptPlugInExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    // The cancel check is attached to this script run before the script can call
    // EligibilityRequest; then the script variable is pointed at this instance.
    FCancel.Attach(Script);
    Script.SetVarToInstance(RelayHealthVar, this);
}

void TRelayHealthATSEDIClientScriptPlugInExecute::EligibilityRequest(
    const std::string& UserID, const std::string& Password, const std::string& SubmitterID,
    const std::string& RequestDataFilename, const std::string& ResponseDataFilename) {
    HV_TRACE_METHOD("EligibilityRequest");
    try {
        CodeSite().Send("Creating HTTP component");
        // Each request gets a new component, built from the settings' transport, so the cancel
        // check and the time-outs apply to it.
        auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, FSettings.Transport);
        // the log gets the request with its password hidden, and never a header
        rio->Client().OnBeforeExecute = [](const xmlDoc& doc, const std::string&) {
            CodeSite().Send("SOAPRequest", soapxml::SerializeMasked(&doc, {"Password"}));
        };
        // nor the answer, should the service repeat the password back
        rio->Client().SecretElements = {"Password"};
        // The hook captures Password by value, so it keeps its own copy for as long as the
        // component holds the hook.
        rio->Client().OnAfterExecute = [Password](const std::string& text) {
            CodeSite().Send("SOAPResponse", soapxml::HideSecrets(text, {Password}));
        };
        CodeSite().Send("Setting HTTP credentials");
        rio->Endpoint.UserName = UserID;
        rio->Endpoint.Password = Password;
        CodeSite().Send("Getting instance of RelayHealth webservice call");
        // With UseWSDL false and an empty Addr, no description is read, and BindEligibility passes
        // settings.Url on as the address.
        const std::shared_ptr<Eligibility> service = BindEligibility(false, "", rio, FSettings);
        CodeSite().Send("Getting data from server file", RequestDataFilename);
        // Raises before any network traffic when the file is missing, not a regular file or too
        // large.
        const std::string edi = WithoutCrLfPairs(LoadRequestFile(RequestDataFilename));
        CodeSite().Send("Making webservice call", "GetEligibilityEDI");
        // The account travels twice: as the HTTP credentials set above and as the first two
        // elements of the body. ClientInfo is sent empty.
        const TResponseEDI response = service->GetEligibilityEDI(UserID, Password, SubmitterID, "", edi);
        CodeSite().Send("Saving response to file", ResponseDataFilename);
        try {
            // Converts the UTF-8 answer to code page 1252 and writes it with mode 0644. An empty
            // EligResponse, which is what a missing member reads as, still produces a file.
            DataListWriteFileAtomic(ResponseDataFilename, Utf8ToCp1252(response.EligResponse), 0644);
        } catch (...) {
            // The log line is sent on both paths; the write error itself goes on to the outer
            // handler.
            CodeSite().Send("Freeing Response");
            throw;
        }
        CodeSite().Send("Freeing Response");
    } catch (const std::exception& e) {
        CodeSite().SendException(e);
        // Only errors derived from std::exception are logged here; any others pass to the script
        // unlogged. When the profile was stopped, the run-cancel gets the chance to raise in place
        // of e; otherwise e is rethrown unchanged.
        FCancel.RaiseIfRequested("eligibility request", e);
        throw;
    }
}

// ---------------------------------------------------------------- wrappers

void TRelayHealthATSEDIClientScriptPlugInCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(RelayHealthVar, RelayHealthClass);
}

void TRelayHealthATSEDIClientScriptPlugInCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // The declared signature must match the five string parameters of EligibilityRequest that
    // ExecuteImport binds.
    Compiler.AddClassN(RelayHealthClass, "TObject")
        .RegisterMethod(
            "procedure EligibilityRequest(const UserID, Password, SubmitterID, RequestDataFilename, "
            "ResponseDataFilename: string);");
}

void TRelayHealthATSEDIClientScriptPlugInExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    // The inherited imports run first; then EligibilityRequest is bound to the class declared
    // under RelayHealthClass.
    TRelayHealthATSEDIClientScriptPlugInCompileWrapper::ExecuteImport(Exec);
    using T = TRelayHealthATSEDIClientScriptPlugInExecute;
    TScriptClassImporter(Exec).Add<T>(RelayHealthClass).Bind("EligibilityRequest", &T::EligibilityRequest);
}

TEDIClientScriptEnginePlugInClass TRelayHealthATSEDIClientScriptPlugInExecuteWrapper::PlugInClass() const {
    // A factory that builds the execute plug-in for each run.
    return &CreatePlugInOf<TRelayHealthATSEDIClientScriptPlugInExecute>;
}

void RegisterRelayHealthATSCompileWrapper() {
    CompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TRelayHealthATSEDIClientScriptPlugInCompileWrapper>());
}

void UnregisterRelayHealthATSCompileWrapper() {
    // The pointer is cleared so that it never refers to an entry that has been unregistered.
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterRelayHealthATSExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TRelayHealthATSEDIClientScriptPlugInExecuteWrapper>());
}

} // namespace hv
