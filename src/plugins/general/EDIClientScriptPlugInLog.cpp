/*
 * Gives profile scripts a LOG object with three severities. Each message goes to CodeSite and then
 * to an optional process-wide observer. Every call first passes Admit, which keeps this plug-in's
 * byte count for the current local day and refuses messages past the daily bound. The observer is
 * a single function guarded by one mutex: SetScriptLogObserver replaces it and Notify calls it
 * under the same lock, so a call never meets a half-assigned function.
 */
#include "plugins/general/EDIClientScriptPlugInLog.h"

#include "foundation/logging/CodeSite.h"

#include <ctime>
#include <mutex>

namespace hv {

namespace {

constexpr const char* LogVar = "LOG";
constexpr const char* LogClass = "TEDIClientScriptPlugInLogExecute";

// Held while the observer runs as well as while it is replaced. An observer must not call
// SetScriptLogObserver itself, because std::mutex is not recursive and the call would deadlock.
std::mutex ObserverMutex;
// Built at first use, not when the process starts.
std::function<void(TScriptLogSeverity, const std::string&)>& Observer() {
    static std::function<void(TScriptLogSeverity, const std::string&)> observer;
    return observer;
}

void Notify(TScriptLogSeverity severity, const std::string& msg) {
    std::lock_guard lock(ObserverMutex);
    // An empty function means no observer is set, and the message then reaches only CodeSite.
    if (Observer())
        Observer()(severity, msg);
}

TTarvikScriptEnginePlugInWrapper* LogCompileWrapper = nullptr;

} // namespace

void SetScriptLogObserver(std::function<void(TScriptLogSeverity, const std::string&)> observer) {
    std::lock_guard lock(ObserverMutex);
    Observer() = std::move(observer);
}

void TEDIClientScriptPlugInLogExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    Script.SetVarToInstance(LogVar, this);
}

bool TEDIClientScriptPlugInLogExecute::Admit(const std::string& Msg) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The local day number is the epoch seconds shifted by the UTC offset, divided by 86400. For
    // example, now = 1728003600 with tm_gmtoff = -7200 gives 1727996400 / 86400 = 19999.96,
    // truncated to 19999, the previous local day.
    const long day = long((now + local.tm_gmtoff) / 86400);
    // A new day resets the count and re-arms the warning. This includes the first call, when FDay
    // is -1.
    if (day != FDay) {
        FDay = day;
        FBytesToday = 0;
        FDropping = false;
    }
    // Each message counts its size plus one byte, and the message that would pass the bound is
    // itself dropped. With the bound of 16777216 bytes, a 99-byte message when 16777116 are
    // already counted brings the total to exactly 16777216, so it is still admitted.
    FBytesToday += Msg.size() + 1;
    if (FBytesToday <= MaxBytesPerDay)
        return true;
    // The warning goes straight to CodeSite and does not pass through Admit or the observer. It is
    // sent once per day.
    if (!FDropping) {
        FDropping = true;
        CodeSite().SendWarning(
            "The script wrote " + std::to_string(MaxBytesPerDay) +
            " bytes to the log today, its bound: its further messages are dropped until tomorrow");
    }
    return false;
}

void TEDIClientScriptPlugInLogExecute::Information(const std::string& Msg) {
    if (!Admit(Msg))
        return;
    // The observer sees only admitted messages, each after CodeSite has it.
    CodeSite().Send(Msg);
    Notify(TScriptLogSeverity::Information, Msg);
}

void TEDIClientScriptPlugInLogExecute::Warning(const std::string& Msg) {
    if (!Admit(Msg))
        return;
    CodeSite().SendWarning(Msg);
    Notify(TScriptLogSeverity::Warning, Msg);
}

void TEDIClientScriptPlugInLogExecute::Error(const std::string& Msg) {
    if (!Admit(Msg))
        return;
    CodeSite().SendError(Msg);
    Notify(TScriptLogSeverity::Error, Msg);
}

void TEDIClientScriptPlugInLogCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(LogVar, LogClass);
}

void TEDIClientScriptPlugInLogCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddClassN(LogClass, "TObject")
        .RegisterMethod("procedure Information(const Msg: string);")
        .RegisterMethod("procedure Error(const Msg: string);")
        .RegisterMethod("procedure Warning(const Msg: string);");
}

// The base import runs first. The three names bound here are the ones declared in CompileImport.
void TEDIClientScriptPlugInLogExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInLogCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInLogExecute;
    TScriptClassImporter(Exec)
        .Add<T>(LogClass)
        .Bind("Information", &T::Information)
        .Bind("Warning", &T::Warning)
        .Bind("Error", &T::Error);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInLogExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInLogExecute>;
}

void RegisterLogCompileWrapper() {
    LogCompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInLogCompileWrapper>());
}

void UnregisterLogCompileWrapper() {
    UnregisterCompileWrapper(LogCompileWrapper);
    LogCompileWrapper = nullptr;
}

// The execute side is only added to the list; no pointer is kept.
void RegisterLogExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInLogExecuteWrapper>());
}

} // namespace hv
