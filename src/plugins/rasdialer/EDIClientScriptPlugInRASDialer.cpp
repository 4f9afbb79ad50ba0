/*
 * Carries the RASDialer object of scripts. Each instance owns a TPppdDialUp built from the
 * process-wide default options, and BeforeExecute binds the script's variable to it. Dial,
 * IsConnected and Disconnect first check that pppd can be run, then forward to the dialler. Dial
 * and Disconnect keep FDialled, the single entry this instance brought up, so a later Dial of
 * another entry and the destructor end only that link. The compile wrapper declares the class and
 * its method signatures, and the execute wrapper binds the same names to the member functions and
 * supplies the factory that makes instances.
 */
#include "plugins/rasdialer/EDIClientScriptPlugInRASDialer.h"

#include "foundation/logging/CodeSite.h"
#include <cctype>

#include <mutex>

namespace hv {

namespace {

// The variable and class names must be the same strings in Compile, CompileImport and
// ExecuteImport, so all three use these constants.
constexpr const char* RASVar = "RASDialer";
constexpr const char* RASClass = "TEDIClientScriptPlugInRASDialerExecute";
constexpr const char* InfoName = "RASDialer Information";

// Set by RegisterRASDialerCompileWrapper and handed back to UnregisterCompileWrapper, its only
// use.
TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;
// Guards Defaults(). DefaultOptions copies it and SetDefaultOptions replaces it under this lock,
// so a constructor never reads a half-assigned value.
std::mutex OptionsMutex;
// Built at first use, not when the process starts.
TPppdOptions& Defaults() {
    static TPppdOptions options;
    return options;
}

// Compares byte by byte through std::tolower, after a length check that rejects at once. The
// unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Dial, IsConnected and Disconnect need the dial-up layer: without it they raise into the script,
// as a dial-up library that cannot be loaded does.
void RequireDialUp(const TPppdDialUp& dialUp) {
    if (!dialUp.Available())
        throw Exception("Could not load: " + dialUp.Options().PppdPath);
}

} // namespace

// Returns a copy. The constructor's default argument calls it, so each instance keeps the defaults
// current at its creation, and a later SetDefaultOptions does not reach it.
TPppdOptions TEDIClientScriptPlugInRASDialerExecute::DefaultOptions() {
    std::lock_guard lock(OptionsMutex);
    return Defaults();
}

void TEDIClientScriptPlugInRASDialerExecute::SetDefaultOptions(TPppdOptions Options) {
    std::lock_guard lock(OptionsMutex);
    Defaults() = std::move(Options);
}

TEDIClientScriptPlugInRASDialerExecute::TEDIClientScriptPlugInRASDialerExecute(
    IEDIClientScriptEngineCallback* aCallback, TPppdOptions Options)
    : TEDIClientScriptEnginePlugIn(aCallback), FRASDialer(std::make_unique<TPppdDialUp>(std::move(Options))) {
}

// Hangs up only the entry this instance dialled; the disconnect list is not touched. Errors are
// swallowed because an exception leaving a destructor would end the program.
TEDIClientScriptPlugInRASDialerExecute::~TEDIClientScriptPlugInRASDialerExecute() {
    try {
        if (!FDialled.empty())
            FRASDialer->Hangup(FDialled);
    } catch (...) {
    }
}

void TEDIClientScriptPlugInRASDialerExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    // Kept for Dial's cancel check, which asks this script's engine.
    FScript = &Script;
    Script.SetVarToInstance(RASVar, this);
}

// One instance holds at most one link: holding 'A', Dial('B') hangs up A and clears FDialled
// before dialling, then stores 'B' only on success. Dialling the entry already held skips the
// hang-up and dials again.
bool TEDIClientScriptPlugInRASDialerExecute::Dial(const std::string& EntryName) {
    HV_TRACE_METHOD("Dial");
    CodeSite().Send(InfoName, "Dialing " + EntryName + "...");
    RequireDialUp(*FRASDialer);
    // a new dial first ends the link this instance holds
    if (!FDialled.empty() && FDialled != EntryName) {
        FRASDialer->Hangup(FDialled);
        FDialled.clear();
    }
    TTarvikScript* script = FScript;
    // The lambda copies the script pointer; a null script or engine counts as not cancelled.
    const int code = FRASDialer->Dial(
        EntryName, [script] { return script && script->Engine() && script->Engine()->CancelRequested(); });
    if (code != 0) {
        CodeSite().SendError(TPppdDialUp::ErrorText(code));
        return false;
    }
    FDialled = EntryName;
    CodeSite().Send(InfoName, "Connected...");
    return true;
}

bool TEDIClientScriptPlugInRASDialerExecute::IsConnected(const std::string& EntryName) {
    HV_TRACE_METHOD("IsConnected");
    RequireDialUp(*FRASDialer);
    return FRASDialer->IsConnected(EntryName);
}

// Names differing only in case count once, so 'ISP' after 'isp' adds nothing.
void TEDIClientScriptPlugInRASDialerExecute::AddToDisconnectList(const std::string& EntryName) {
    HV_TRACE_METHOD("AddToDisconnectList");
    for (const auto& e : FRASHangup)
        if (SameText(e, EntryName))
            return;
    FRASHangup.push_back(EntryName);
}

// Hangs up any entry, not only one dialled here. FDialled is cleared only on an exact,
// case-sensitive match, so the destructor will not hang it up again.
void TEDIClientScriptPlugInRASDialerExecute::Disconnect(const std::string& EntryName) {
    HV_TRACE_METHOD("Disconnect");
    CodeSite().Send(InfoName, "Disconnecting " + EntryName);
    RequireDialUp(*FRASDialer);
    FRASDialer->Hangup(EntryName);
    if (FDialled == EntryName)
        FDialled.clear();
}

void TEDIClientScriptPlugInRASDialerCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(RASVar, RASClass);
}

void TEDIClientScriptPlugInRASDialerCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // These signatures need a matching Bind of the same name in ExecuteImport.
    Compiler.AddClassN(RASClass, "TObject")
        .RegisterMethod("function Dial(EntryName: string): boolean;")
        .RegisterMethod("function IsConnected(EntryName: string): boolean;")
        .RegisterMethod("procedure AddToDisconnectList(EntryName: string);")
        .RegisterMethod("procedure Disconnect(EntryName: string);");
}

void TEDIClientScriptPlugInRASDialerExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInRASDialerCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInRASDialerExecute;
    TScriptClassImporter(Exec)
        .Add<T>(RASClass)
        .Bind("Dial", &T::Dial)
        .Bind("IsConnected", &T::IsConnected)
        .Bind("AddToDisconnectList", &T::AddToDisconnectList)
        .Bind("Disconnect", &T::Disconnect);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInRASDialerExecuteWrapper::PlugInClass() const {
    // The factory passes only the callback, so the options come from DefaultOptions() at that
    // moment.
    return [](IEDIClientScriptEngineCallback* cb) -> std::unique_ptr<TEDIClientScriptEnginePlugIn> {
        return std::make_unique<TEDIClientScriptPlugInRASDialerExecute>(cb);
    };
}

void RegisterRASDialerCompileWrapper() {
    CompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInRASDialerCompileWrapper>());
}

void UnregisterRASDialerCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterRASDialerExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInRASDialerExecuteWrapper>());
}

} // namespace hv
