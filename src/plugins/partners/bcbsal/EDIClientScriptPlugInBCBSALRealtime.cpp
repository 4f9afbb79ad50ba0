/*
 * Exposes EligibilityRequest to profile scripts as the BCBSALRealtime variable and carries out the
 * exchange. The request file is checked and split into its two parts. Each part then goes through
 * SendRequest on a fresh connection: CreateTCP, send the frame, read the 256-character header and
 * then the announced rest, and FreeTCP. The response file is written only once both answers are
 * in. BeforeExecute attaches FCancel to the script, and FCancel is handed to every connect and
 * socket, so a stopped profile ends the waits. The compile wrapper declares the class, the method
 * and the response format constant, and the execute wrapper binds the method and supplies the
 * factory.
 */
#include "plugins/partners/bcbsal/EDIClientScriptPlugInBCBSALRealtime.h"

#include "foundation/config/DataListFileIO.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "plugins/partners/bcbsal/BCBSALEligibilityFormat.h"

#include <sys/stat.h>

#include <algorithm>

namespace hv {

namespace {

constexpr const char* BCBSALVar = "BCBSALRealtime";
constexpr const char* BCBSALClass = "TBCBSALRealtimeEDIClientScriptPlugInExecute";
// Reads wait this long for each piece, so a long but moving answer is not cut off.
constexpr size_t ReadChunk = 64 * 1024;

// Kept so that UnregisterBCBSALRealtimeCompileWrapper can hand back the same wrapper that was
// registered.
TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

std::string LoadRequestFile(const std::string& fileName) {
    // The type and size are checked before any reading, so a directory, a device or a file over 16
    // MiB is refused without being loaded.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        throw EBCBSALRequestError("Cannot open the eligibility request file " + fileName);
    if (!S_ISREG(st.st_mode) || st.st_size > BCBSALMaxRequestFileSize)
        throw EBCBSALRequestError("The eligibility request file " + fileName +
                                  " is no regular file of at most " +
                                  std::to_string(BCBSALMaxRequestFileSize) + " bytes");
    return TarvikLib::LoadFromFileToString(fileName);
}

} // namespace

TBCBSALRealtimeEDIClientScriptPlugInExecute::TBCBSALRealtimeEDIClientScriptPlugInExecute(
    IEDIClientScriptEngineCallback* callback)
    : TBCBSALRealtimeEDIClientScriptPlugInExecute(callback, TBCBSALRealtimeSettings::FromEnvironment()) {}

TBCBSALRealtimeEDIClientScriptPlugInExecute::TBCBSALRealtimeEDIClientScriptPlugInExecute(
    IEDIClientScriptEngineCallback* callback, TBCBSALRealtimeSettings settings)
    : TEDIClientScriptEnginePlugIn(callback), FSettings(std::move(settings)) {}

TBCBSALRealtimeEDIClientScriptPlugInExecute::~TBCBSALRealtimeEDIClientScriptPlugInExecute() {
    if (FTCP) // a connection still held is released, without a trace
        FTCP->Close();
}

void TBCBSALRealtimeEDIClientScriptPlugInExecute::BeforeExecute(TTarvikScript& Script) {
    // The base runs first. Then the cancel is tied to this script, and the object is published
    // under the name that the compile wrapper registered.
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(BCBSALVar, this);
}

void TBCBSALRealtimeEDIClientScriptPlugInExecute::EligibilityRequest(
    const std::string& UserID, const std::string& RequestDataFilename,
    const std::string& ResponseDataFilename) {
    HV_TRACE_METHOD("EligibilityRequest");
    const std::string all = LoadRequestFile(RequestDataFilename);
    // a file without both markers would send the payer pieces of something else
    if (!BCBSALEligibilityFormatWrapperLib::HasBothParts(all))
        throw EBCBSALRequestError("The eligibility request file " + RequestDataFilename +
                                  " does not hold two parts joined by the marker " +
                                  std::string(BCBSALMarker));
    std::string ansi, ab5;
    BCBSALEligibilityFormatWrapperLib::UnwrapContent(all, ansi, ab5);
    // Both answers are gathered before anything is written, so a failure in the second part leaves
    // no response file.
    std::string answer1, answer2;
    try {
        answer1 = SendRequest(UserID, ansi);
        answer2 = SendRequest(UserID, ab5);
    } catch (const std::exception& e) {
        // Gives FCancel the chance to raise its own error in place of e. When it does not, the
        // original exception goes on unchanged.
        FCancel.RaiseIfRequested("eligibility request", e);
        throw;
    }
    const std::string response = BCBSALEligibilityFormatWrapperLib::WrapContent(answer1, answer2);
    // The answers are UTF-8 up to here, and the file gets them in Windows-1252 with mode 0644.
    DataListWriteFileAtomic(ResponseDataFilename, Utf8ToCp1252(response), 0644);
}

void TBCBSALRealtimeEDIClientScriptPlugInExecute::CreateTCP() {
    HV_TRACE_METHOD("CreateTCP");
    try {
        FTCP = std::make_unique<TSocket>(TSocket::Connect(
            FSettings.Host, FSettings.Port, FSettings.ConnectTimeoutMs, FCancel.AsNetCancelled()));
        // The cancel is set on the socket as well as on the connect, so the later sends and reads
        // can also be ended by a stop.
        FTCP->SetCancelled(FCancel.AsNetCancelled());
    } catch (const std::exception& e) {
        // The failure is traced and then rethrown unchanged.
        CodeSite().SendException(e);
        throw;
    }
}

// Ends every request, connected or not.
void TBCBSALRealtimeEDIClientScriptPlugInExecute::FreeTCP() {
    HV_TRACE_METHOD("FreeTCP");
    if (FTCP)
        FTCP->Close();
    // The pointer is reset even when there was nothing to close, so HoldsConnection reports false
    // after every part.
    FTCP.reset();
}

std::string TBCBSALRealtimeEDIClientScriptPlugInExecute::ReadChars(size_t count) {
    std::string out(count, '\0');
    for (size_t done = 0; done < count;) {
        // Each piece gets its own wait of ReadTimeoutMs. Example: 200000 characters are read as
        // three pieces of 65536 and one of 3392.
        const size_t piece = std::min(ReadChunk, count - done);
        FTCP->RecvExact(out.data() + done, piece, FSettings.ReadTimeoutMs);
        done += piece;
    }
    return out;
}

std::string TBCBSALRealtimeEDIClientScriptPlugInExecute::SendRequest(const std::string& UserID,
                                                                     const std::string& RequestData) {
    HV_TRACE_METHOD("SendRequest");
    // Its destructor calls FreeTCP on every way out of this method, returns and exceptions alike,
    // a failed CreateTCP included.
    struct TFree {
        TBCBSALRealtimeEDIClientScriptPlugInExecute* Self;
        ~TFree() { Self->FreeTCP(); }
    } freeAtEnd{this};
    CreateTCP();
    CodeSite().Send("UserID", UserID);
    CodeSite().Send("RequestData", RequestData);
    const std::string frame = BCBSALBuildRequestFrame(UserID, RequestData);
    CodeSite().Send("OutStr", frame);
    // The frame is closed here with FS CR, and the send uses the read timeout.
    FTCP->SendAll(frame + "\x1C\r", FSettings.ReadTimeoutMs);

    const std::string header = ReadChars(BCBSALAnswerHeaderSize);
    CodeSite().Send("ReadStr: header", Cp1252ToUtf8(header));
    const int64_t size = BCBSALAnswerLength(header);
    CodeSite().Send("IncomingMsgSize", std::to_string(size));
    // A header whose first 12 characters are not a number is taken as the whole answer.
    if (size < 0)
        return Cp1252ToUtf8(header);
    if (size > FSettings.MaxAnswerSize)
        throw EBCBSALAnswerError("The payer announced an answer of " + std::to_string(size) +
                                 " characters, more than the " + std::to_string(FSettings.MaxAnswerSize) +
                                 " that are taken");
    // The announced length includes the header. A length of 256 or less leaves nothing more to
    // read, while a length of 1000 means 744 more characters.
    if (size <= int64_t(BCBSALAnswerHeaderSize))
        return {};
    const std::string data = ReadChars(size_t(size) - BCBSALAnswerHeaderSize);
    CodeSite().Send("ReadStr: data", Cp1252ToUtf8(data));
    return Cp1252ToUtf8(data);
}

// ---------------------------------------------------------------- wrappers

void TBCBSALRealtimeEDIClientScriptPlugInCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(BCBSALVar, BCBSALClass);
}

void TBCBSALRealtimeEDIClientScriptPlugInCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // The format identifier is UTF-8 in the catalog and goes to the script host as UTF-16.
    Compiler.AddConstant("ftBCBSALEligibilityResponse", "string",
                         Utf8ToUtf16(SharedBCBSALEligibilityConsts().Response.FormatID));
    Compiler.AddClassN(BCBSALClass, "TObject")
        .RegisterMethod(
            "procedure EligibilityRequest(const UserID: string; const RequestDataFilename: string; "
            "const ResponseDataFilename: string);");
}

void TBCBSALRealtimeEDIClientScriptPlugInExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TBCBSALRealtimeEDIClientScriptPlugInCompileWrapper::ExecuteImport(Exec);
    using T = TBCBSALRealtimeEDIClientScriptPlugInExecute;
    // Binds the script method of the class declared in CompileImport to the C++ member.
    TScriptClassImporter(Exec).Add<T>(BCBSALClass).Bind("EligibilityRequest", &T::EligibilityRequest);
}

TEDIClientScriptEnginePlugInClass TBCBSALRealtimeEDIClientScriptPlugInExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TBCBSALRealtimeEDIClientScriptPlugInExecute>;
}

void RegisterBCBSALRealtimeCompileWrapper() {
    CompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TBCBSALRealtimeEDIClientScriptPlugInCompileWrapper>());
}

void UnregisterBCBSALRealtimeCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterBCBSALRealtimeExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TBCBSALRealtimeEDIClientScriptPlugInExecuteWrapper>());
}

} // namespace hv
