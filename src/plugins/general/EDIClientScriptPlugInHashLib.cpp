/*
 * Gives profile scripts a HashLib object whose three methods return the SHA-1 of a string, a
 * stream or a file, each forwarding to TarvikHashLib. The compile wrapper declares the variable
 * and the class. The execute wrapper binds the methods and names the plug-in type. BeforeExecute
 * attaches the cancel flag to the running script before binding the variable, so a file hash can
 * stop when the profile is stopped.
 */
#include "plugins/general/EDIClientScriptPlugInHashLib.h"

#include "foundation/io/Stream.h"
#include "plugins/general/TarvikHashLib.h"

namespace hv {

namespace {

constexpr const char* HashLibVar = "HashLib";
constexpr const char* HashLibClass = "TEDIClientScriptPlugInHashLibExecute";

TTarvikScriptEnginePlugInWrapper* HashLibCompileWrapper = nullptr;

} // namespace

void TEDIClientScriptPlugInHashLibExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    // Attached on every run, so the check in HashFileAsHex follows the script running now.
    FCancel.Attach(Script);
    Script.SetVarToInstance(HashLibVar, this);
}

std::string TEDIClientScriptPlugInHashLibExecute::HashStringAsHex(const std::u16string& SomeString) {
    // The script's string arrives as UTF-16 and is handed on as it is. The bytes that get hashed
    // are decided by TarvikHashLib.
    return TarvikHashLib().SHA1().HashStringAsHex(SomeString);
}

std::string TEDIClientScriptPlugInHashLibExecute::HashStreamAsHex(TStream* AStream) {
    // The stream pointer comes straight from the script and is passed on unchecked; a nil stream
    // is handled by the library.
    return TarvikHashLib().SHA1().HashStreamAsHex(AStream);
}

std::string TEDIClientScriptPlugInHashLibExecute::HashFileAsHex(const std::string& AFileName) {
    // Only the file hash gets a cancel check, because only it reads for an unbounded time. How a
    // cancelled hash ends is up to the library.
    return TarvikHashLib().SHA1().HashFileAsHex(AFileName, [this] { return FCancel.Requested(); });
}

void TEDIClientScriptPlugInHashLibCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(HashLibVar, HashLibClass);
}

void TEDIClientScriptPlugInHashLibCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // These signatures must agree with the Bind calls in ExecuteImport. A script string reaches
    // HashStringAsHex as std::u16string.
    Compiler.AddClassN(HashLibClass, "TObject")
        .RegisterMethod("function HashStringAsHex(const SomeString: string): string;")
        .RegisterMethod("function HashStreamAsHex(AStream: TStream): string;")
        .RegisterMethod("function HashFileAsHex(AFileName: string): string;");
}

void TEDIClientScriptPlugInHashLibExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInHashLibCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInHashLibExecute;
    TScriptClassImporter(Exec)
        .Add<T>(HashLibClass)
        .Bind("HashStringAsHex", &T::HashStringAsHex)
        .Bind("HashStreamAsHex", &T::HashStreamAsHex)
        .Bind("HashFileAsHex", &T::HashFileAsHex);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInHashLibExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInHashLibExecute>;
}

void RegisterHashLibCompileWrapper() {
    HashLibCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInHashLibCompileWrapper>());
}

void UnregisterHashLibCompileWrapper() {
    UnregisterCompileWrapper(HashLibCompileWrapper);
    HashLibCompileWrapper = nullptr;
}

void RegisterHashLibExecuteWrapper() {
    // Registers the execute side; no pointer is kept for it.
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInHashLibExecuteWrapper>());
}

} // namespace hv
