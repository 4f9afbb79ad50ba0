/*
 * Gives profile scripts a PROCESSES object that runs a program and waits for it. The wait is cut
 * short when the profile is stopped. BeforeExecute attaches the cancel flag to the running script
 * before binding the variable. CreateProcessAndWait passes a check of that flag to
 * TarvikProcessesLib, which reports through its boolean result and retVal.
 */
#include "plugins/general/EDIClientScriptPlugInProcess.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/system/ProcessesLib.h"

#include <cerrno>

namespace hv {

namespace {

constexpr const char* ProcessVar = "PROCESSES";
constexpr const char* ProcessClass = "TEDIClientScriptPlugInProcessExecute";

TTarvikScriptEnginePlugInWrapper* ProcessCompileWrapper = nullptr;

} // namespace

void TEDIClientScriptPlugInProcessExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(ProcessVar, this);
}

int TEDIClientScriptPlugInProcessExecute::CreateProcessAndWait(const std::string& FileName, bool Hide) {
    // Filled in by the library. It is read here only to pick out a cancelled run (ECANCELED) from
    // other failures.
    int retVal = 0;
    // Hide selects SW_HIDE or SW_SHOWNORMAL, the show modes the library call takes.
    const bool started = TarvikProcessesLib::CreateProcessAndWaitCancellable(
        FileName, Hide ? SW_HIDE : SW_SHOWNORMAL, retVal, [this] { return FCancel.Requested(); });
    // Only a stopped profile is logged here, as a warning; other failures to start are not. The
    // script gets 0 in both cases, so it cannot tell a stop from a start that failed.
    if (!started && retVal == ECANCELED)
        CodeSite().SendWarning("Profile stopped - program terminated: " + FileName);
    return started ? 1 : 0;
}

void TEDIClientScriptPlugInProcessCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(ProcessVar, ProcessClass);
}

void TEDIClientScriptPlugInProcessCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // One signature, which must match the single Bind in ExecuteImport.
    Compiler.AddClassN(ProcessClass, "TObject")
        .RegisterMethod(
            "function CreateProcessAndWait(const FileName: string; const Hide: boolean): integer;");
}

void TEDIClientScriptPlugInProcessExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInProcessCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInProcessExecute;
    TScriptClassImporter(Exec).Add<T>(ProcessClass).Bind("CreateProcessAndWait", &T::CreateProcessAndWait);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInProcessExecuteWrapper::PlugInClass() const {
    // The factory the engine uses to create the plug-in for this wrapper.
    return &CreatePlugInOf<TEDIClientScriptPlugInProcessExecute>;
}

void RegisterProcessCompileWrapper() {
    ProcessCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInProcessCompileWrapper>());
}

void UnregisterProcessCompileWrapper() {
    UnregisterCompileWrapper(ProcessCompileWrapper);
    ProcessCompileWrapper = nullptr;
}

void RegisterProcessExecuteWrapper() {
    // Registers the execute side without keeping a pointer.
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInProcessExecuteWrapper>());
}

} // namespace hv
