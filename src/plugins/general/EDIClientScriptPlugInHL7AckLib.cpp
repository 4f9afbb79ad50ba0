/*
 * Gives profile scripts an HL7AckLib object whose three methods forward the message text to
 * records::HL7AckLib and return its answer unchanged. At compile time the wrapper declares the
 * variable and the class with its method signatures. At execute time the derived wrapper binds
 * those names to the plug-in's methods and names the plug-in type to create. BeforeExecute then
 * points the variable at the instance before each run.
 */
#include "plugins/general/EDIClientScriptPlugInHL7AckLib.h"

#include "records/HL7AckLib.h"

namespace hv {

namespace {

// Compile, CompileImport, ExecuteImport and BeforeExecute must all use these same two names, so
// they are defined once.
constexpr const char* AckVar = "HL7AckLib";
constexpr const char* AckClass = "TEDIClientScriptPlugInHL7AckLibExecute";

TTarvikScriptEnginePlugInWrapper* HL7AckLibCompileWrapper = nullptr;

} // namespace

void TEDIClientScriptPlugInHL7AckLibExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    // Points the variable declared in Compile at this object, so the script's calls reach this
    // instance.
    Script.SetVarToInstance(AckVar, this);
}

std::string TEDIClientScriptPlugInHL7AckLibExecute::GenerateAckMessage(const std::string& AMessage) {
    return records::HL7AckLib::GenerateAckMessage(AMessage);
}

bool TEDIClientScriptPlugInHL7AckLibExecute::IsAckMessage(const std::string& AMessage) {
    return records::HL7AckLib::IsAckMessage(AMessage);
}

bool TEDIClientScriptPlugInHL7AckLibExecute::AckMessageValue(const std::string& AMessage) {
    return records::HL7AckLib::AckMessageValue(AMessage);
}

void TEDIClientScriptPlugInHL7AckLibCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(AckVar, AckClass);
}

void TEDIClientScriptPlugInHL7AckLibCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // Declared as a TObject descendant. Each name in these signatures must also be bound in
    // ExecuteImport, with matching parameter and result types.
    Compiler.AddClassN(AckClass, "TObject")
        .RegisterMethod("function GenerateAckMessage(const AMessage: string): string;")
        .RegisterMethod("function IsAckMessage(const AMessage: string): boolean;")
        .RegisterMethod("function AckMessageValue(const AMessage: string): boolean;");
}

void TEDIClientScriptPlugInHL7AckLibExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    // The base import runs first, through the compile wrapper this class derives from, and then
    // this class is added.
    TEDIClientScriptPlugInHL7AckLibCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInHL7AckLibExecute;
    TScriptClassImporter(Exec)
        .Add<T>(AckClass)
        .Bind("GenerateAckMessage", &T::GenerateAckMessage)
        .Bind("IsAckMessage", &T::IsAckMessage)
        .Bind("AckMessageValue", &T::AckMessageValue);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInHL7AckLibExecuteWrapper::PlugInClass() const {
    // The factory the engine uses to create the plug-in that goes with this wrapper.
    return &CreatePlugInOf<TEDIClientScriptPlugInHL7AckLibExecute>;
}

void RegisterHL7AckLibCompileWrapper() {
    HL7AckLibCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInHL7AckLibCompileWrapper>());
}

void UnregisterHL7AckLibCompileWrapper() {
    UnregisterCompileWrapper(HL7AckLibCompileWrapper);
    HL7AckLibCompileWrapper = nullptr;
}

void RegisterHL7AckLibExecuteWrapper() {
    // Execute wrappers go on the shared list with no pointer kept, unlike the compiler wrapper.
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInHL7AckLibExecuteWrapper>());
}

} // namespace hv
