#pragma once
// The HL7AckLib object of profile scripts: build the acknowledgement of a received message, and
// recognise and judge an acknowledgement that came back. Errors reach the script.
#include "script/engine/EDIClientScriptEngineInclude.h"

#include <string>

namespace hv {

class TEDIClientScriptPlugInHL7AckLibExecute : public TEDIClientScriptEnginePlugIn {
public:
    using TEDIClientScriptEnginePlugIn::TEDIClientScriptEnginePlugIn;
    void BeforeExecute(TTarvikScript& Script) override;

    std::string GenerateAckMessage(const std::string& AMessage);
    bool IsAckMessage(const std::string& AMessage);
    bool AckMessageValue(const std::string& AMessage);
};

class TEDIClientScriptPlugInHL7AckLibCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void Compile(TTarvikScript& Script) override;
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TEDIClientScriptPlugInHL7AckLibExecuteWrapper : public TEDIClientScriptPlugInHL7AckLibCompileWrapper {
public:
    void ExecuteImport(script::TScriptHost& Exec) override;
    TEDIClientScriptEnginePlugInClass PlugInClass() const override;
};

void RegisterHL7AckLibCompileWrapper();
void UnregisterHL7AckLibCompileWrapper();
void RegisterHL7AckLibExecuteWrapper();

} // namespace hv
