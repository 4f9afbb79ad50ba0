/*
 * Carries the SERVER object of scripts. BeforeExecute binds the SERVER variable to the instance,
 * and each method forwards to the engine callback through Engine(). The only logic of its own is
 * in OutgoingFileName, which strips folders from the server's name and refuses names that name no
 * file. The compile wrapper declares the methods in script syntax, and the execute wrapper binds
 * them to the member functions and supplies the factory. The register functions add both wrappers
 * at start-up.
 */
#include "plugins/server/EDIClientScriptPlugInServer.h"

#include "foundation/logging/CodeSite.h"

namespace hv {

namespace {

constexpr const char* ServerVar = "SERVER";
constexpr const char* ServerClass = "TEDIClientScriptPlugInServerExecute";

// Kept only so UnregisterServerCompileWrapper can hand the registered wrapper back.
TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

} // namespace

void TEDIClientScriptPlugInServerExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    // Only after this call does the script's SERVER variable reach this instance.
    Script.SetVarToInstance(ServerVar, this);
}

// Every method goes through here, so a missing callback is checked by HV_ASSERT before it is
// dereferenced.
IEDIClientScriptEngineCallback& TEDIClientScriptPlugInServerExecute::Engine() const {
    HV_ASSERT(FCallback != nullptr, "The SERVER plug-in was created without an engine callback");
    return *FCallback;
}

void TEDIClientScriptPlugInServerExecute::AddFileToProcess(const std::string& FileName,
                                                           const std::string& FormatID) {
    Engine().AddFileToProcess(FileName, FormatID);
}

void TEDIClientScriptPlugInServerExecute::ProcessFiles() {
    Engine().ProcessFiles();
}

bool TEDIClientScriptPlugInServerExecute::CheckForOutgoing() {
    return Engine().CheckForOutgoing();
}

std::string TEDIClientScriptPlugInServerExecute::OutgoingFileID() {
    return Engine().OutgoingFileID();
}

std::string TEDIClientScriptPlugInServerExecute::OutgoingFormatID() {
    return Engine().OutgoingFormatID();
}

std::string TEDIClientScriptPlugInServerExecute::OutgoingFileName() {
    // The name comes from the server and scripts join it to a folder: only its last part is given, and a
    // name that is no file name at all ("", ".", "..") is refused as "", which no script can write to.
    const std::string name = Engine().OutgoingFileName();
    // Both separators count, so 'in\\a.txt' and 'in/a.txt' both give 'a.txt'. A name ending in a
    // separator, such as 'x/', leaves '' and is refused.
    const size_t at = name.find_last_of("/\\");
    const std::string last = at == std::string::npos ? name : name.substr(at + 1);
    // '.' or '..' joined to a folder would name the folder itself or its parent.
    if (last.empty() || last == "." || last == "..") {
        // The file ID is read from the engine again only for this log line.
        CodeSite().SendError("Refused the server file name '" + name + "' (file ID " +
                             Engine().OutgoingFileID() + "): it names no file");
        return "";
    }
    // The warning appears only when something was cut; a plain 'a.txt' passes without a log line.
    if (last != name)
        CodeSite().SendWarning("Server file name '" + name + "' reduced to '" + last + "'");
    return last;
}

bool TEDIClientScriptPlugInServerExecute::OutgoingFileNext() {
    return Engine().OutgoingFileNext();
}

std::string TEDIClientScriptPlugInServerExecute::LocalFileName() {
    return Engine().LocalFileName();
}

// Calls the same engine method as OutgoingFileSent, so scripts using either name behave alike.
void TEDIClientScriptPlugInServerExecute::OutgoingFileProcessed() {
    Engine().OutgoingFileSent();
}

void TEDIClientScriptPlugInServerExecute::OutgoingFileSent() {
    Engine().OutgoingFileSent();
}

void TEDIClientScriptPlugInServerExecute::OutgoingFileDelivered(const std::string& EDIFileID) {
    Engine().OutgoingFileDelivered(EDIFileID);
}

void TEDIClientScriptPlugInServerCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    // The variable name must match ServerVar in BeforeExecute, or the script's SERVER would not
    // reach the instance.
    Script.AddRegisteredVariable(ServerVar, ServerClass);
}

void TEDIClientScriptPlugInServerCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // Each declared name needs a Bind of the same name in ExecuteImport; the parameter lists must
    // fit the member functions.
    Compiler.AddClassN(ServerClass, "TObject")
        .RegisterMethod("procedure AddFileToProcess(const FileName, FormatID: string);")
        .RegisterMethod("procedure ProcessFiles;")
        .RegisterMethod("function CheckForOutgoing: boolean;")
        .RegisterMethod("function OutgoingFileID: string;")
        .RegisterMethod("function OutgoingFormatID: string;")
        .RegisterMethod("function OutgoingFileName: string;")
        .RegisterMethod("function OutgoingFileNext: boolean;")
        .RegisterMethod("function LocalFileName: string;")
        .RegisterMethod("procedure OutgoingFileProcessed;")
        .RegisterMethod("procedure OutgoingFileSent;")
        .RegisterMethod("procedure OutgoingFileDelivered(const EDIFileID: string);");
}

void TEDIClientScriptPlugInServerExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInServerCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInServerExecute;
    // Binds by name, so the order of the calls need not follow the declarations (OutgoingFileNext
    // comes last here).
    TScriptClassImporter(Exec)
        .Add<T>(ServerClass)
        .Bind("AddFileToProcess", &T::AddFileToProcess)
        .Bind("ProcessFiles", &T::ProcessFiles)
        .Bind("CheckForOutgoing", &T::CheckForOutgoing)
        .Bind("OutgoingFileID", &T::OutgoingFileID)
        .Bind("OutgoingFormatID", &T::OutgoingFormatID)
        .Bind("OutgoingFileName", &T::OutgoingFileName)
        .Bind("LocalFileName", &T::LocalFileName)
        .Bind("OutgoingFileProcessed", &T::OutgoingFileProcessed)
        .Bind("OutgoingFileSent", &T::OutgoingFileSent)
        .Bind("OutgoingFileDelivered", &T::OutgoingFileDelivered)
        .Bind("OutgoingFileNext", &T::OutgoingFileNext);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInServerExecuteWrapper::PlugInClass() const {
    // A generic creator is enough because the class only inherits the base constructor, which
    // takes the engine callback.
    return &CreatePlugInOf<TEDIClientScriptPlugInServerExecute>;
}

void RegisterServerCompileWrapper() {
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInServerCompileWrapper>());
}

void UnregisterServerCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterServerExecuteWrapper() {
    // Only the execute wrapper is added here; unregistering it is left to the list's owner.
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInServerExecuteWrapper>());
}

} // namespace hv
