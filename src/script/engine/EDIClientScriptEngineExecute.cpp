#include "script/engine/EDIClientScriptEngineExecute.h"

#include "foundation/CodeSite.h"

namespace hv {

TEDIClientScriptEngineExecute::TEDIClientScriptEngineExecute(IEDIClientScriptEngineCallback* delegate)
    : FDelegate(delegate) {
    HV_TRACE_METHOD("Create");
}

TEDIClientScriptEngineExecute::~TEDIClientScriptEngineExecute() {
    // instances may hold this engine as their callback: they go first
    PlugInList().Clear();
}

void TEDIClientScriptEngineExecute::CreatePlugIns(TTarvikScriptEnginePlugInList& PlugInList) {
    ExecuteWrapperList().CreateInstances(PlugInList, this);
}

IEDIClientScriptEngineCallback& TEDIClientScriptEngineExecute::Delegate(const char* operation) const {
    if (!FDelegate)
        throw EEDIClientScriptEngineCallback(std::string("The script engine has no profile to serve ") +
                                             operation);
    return *FDelegate;
}

void TEDIClientScriptEngineExecute::AddFileToProcess(const std::string& FileName,
                                                     const std::string& FormatID) {
    Delegate("AddFileToProcess").AddFileToProcess(FileName, FormatID);
}
void TEDIClientScriptEngineExecute::ProcessFiles() {
    Delegate("ProcessFiles").ProcessFiles();
}
bool TEDIClientScriptEngineExecute::CheckForOutgoing() {
    return Delegate("CheckForOutgoing").CheckForOutgoing();
}
bool TEDIClientScriptEngineExecute::OutgoingFileNext() {
    return Delegate("OutgoingFileNext").OutgoingFileNext();
}
std::string TEDIClientScriptEngineExecute::OutgoingFileID() {
    return Delegate("OutgoingFileID").OutgoingFileID();
}
std::string TEDIClientScriptEngineExecute::OutgoingFileName() {
    return Delegate("OutgoingFileName").OutgoingFileName();
}
std::string TEDIClientScriptEngineExecute::OutgoingFormatID() {
    return Delegate("OutgoingFormatID").OutgoingFormatID();
}
std::string TEDIClientScriptEngineExecute::LocalFileName() {
    return Delegate("LocalFileName").LocalFileName();
}
void TEDIClientScriptEngineExecute::OutgoingFileSent() {
    Delegate("OutgoingFileSent").OutgoingFileSent();
}
void TEDIClientScriptEngineExecute::OutgoingFileDelivered(const std::string& EDIFileID) {
    Delegate("OutgoingFileDelivered").OutgoingFileDelivered(EDIFileID);
}
const TEDIClientCloudSettings* TEDIClientScriptEngineExecute::CloudSettings() {
    return Delegate("CloudSettings").CloudSettings();
}

} // namespace hv
