#pragma once
// Script constants that name EDI formats: ftHL7ORM (compile side only: profile engines do not see it),
// and the ANSI X12 file types of the eligibility (270, 271, 999) and billing (276, 277, 835, 837)
// transactions. Each value is read from the format catalogs when a script is compiled.
#include "script/engine/EDIClientScriptEngineInclude.h"

namespace hv {

class TEDIClientScriptPlugInHL7ConstsCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void CompileImport(script::TScriptHost& Compiler) override;
};

class TANSICommonConstsEDIClientScriptPlugInCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void CompileImport(script::TScriptHost& Compiler) override;
};
class TANSICommonConstsEDIClientScriptPlugInExecuteWrapper
    : public TANSICommonConstsEDIClientScriptPlugInCompileWrapper {};

class TANSIBillingConstsEDIClientScriptPlugInCompileWrapper : public TEDIClientScriptEnginePlugInWrapper {
public:
    void CompileImport(script::TScriptHost& Compiler) override;
};
class TANSIBillingConstsEDIClientScriptPlugInExecuteWrapper
    : public TANSIBillingConstsEDIClientScriptPlugInCompileWrapper {};

// Start-up and program end (see plugins/general/ScriptPlugIns.h).
void RegisterHL7ConstsCompileWrapper();
void UnregisterHL7ConstsCompileWrapper();
void RegisterANSIX12ConstsCompileWrappers(); // common, then billing
void UnregisterANSIX12ConstsCompileWrappers();
void RegisterANSIX12ConstsExecuteWrappers();

} // namespace hv
