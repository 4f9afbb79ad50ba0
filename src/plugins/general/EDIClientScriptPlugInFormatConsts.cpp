/*
 * Registers compiler wrappers that add EDI format identifiers to scripts as string constants, and
 * execute wrappers for the two ANSI X12 groups. Each CompileImport first runs the base import and
 * then reads its identifiers from the shared format catalogs at that moment. The Register
 * functions keep a pointer to each compiler wrapper they register, so the matching Unregister can
 * hand that same object back. The pointers are null before Register and after Unregister.
 */
#include "plugins/general/EDIClientScriptPlugInFormatConsts.h"

#include "foundation/text/Codec.h"
#include "records/FormatIdentifiers.h"

namespace hv {

namespace {

// Non-owning: RegisterCompileWrapper takes the unique_ptr and returns a reference, and this
// pointer only remembers which object to unregister.
TTarvikScriptEnginePlugInWrapper* HL7CompileWrapper = nullptr;
TTarvikScriptEnginePlugInWrapper* CommonCompileWrapper = nullptr;
TTarvikScriptEnginePlugInWrapper* BillingCompileWrapper = nullptr;

// Every constant is declared with script type string. The UTF-8 catalog text is passed to the
// compiler as UTF-16.
void AddStringConstant(script::TScriptHost& Compiler, const char* name, const std::string& value) {
    Compiler.AddConstant(name, "string", Utf8ToUtf16(value));
}

} // namespace

void TEDIClientScriptPlugInHL7ConstsCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    // Only the ORM format is exposed here. No HL7 execute wrapper is registered in this file.
    AddStringConstant(Compiler, "ftHL7ORM", SharedHL7Consts().ORM.FormatID);
}

void TANSICommonConstsEDIClientScriptPlugInCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    const TANSIX12MainConstsSharedServer& c = SharedANSIX12MainConsts();
    // Read afresh from the main catalog on each compile, so the constants follow the catalog as it
    // stands then.
    AddStringConstant(Compiler, "ftANSIX12270", c.ANSI270.EDIFileTypeID);
    AddStringConstant(Compiler, "ftANSIX12271", c.ANSI271.EDIFileTypeID);
    AddStringConstant(Compiler, "ftANSIX12999", c.ANSI999.EDIFileTypeID);
}

void TANSIBillingConstsEDIClientScriptPlugInCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    const TANSIX12BillingConstsSharedServer& c = SharedANSIX12BillingConsts();
    // The billing group comes from its own catalog, read in the same way.
    AddStringConstant(Compiler, "ftANSIX12276", c.ANSI276.EDIFileTypeID);
    AddStringConstant(Compiler, "ftANSIX12277", c.ANSI277.EDIFileTypeID);
    AddStringConstant(Compiler, "ftANSIX12835", c.ANSI835.EDIFileTypeID);
    AddStringConstant(Compiler, "ftANSIX12837", c.ANSI837.EDIFileTypeID);
}

void RegisterHL7ConstsCompileWrapper() {
    HL7CompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInHL7ConstsCompileWrapper>());
}

void UnregisterHL7ConstsCompileWrapper() {
    UnregisterCompileWrapper(HL7CompileWrapper);
    HL7CompileWrapper = nullptr;
}

void RegisterANSIX12ConstsCompileWrappers() {
    CommonCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TANSICommonConstsEDIClientScriptPlugInCompileWrapper>());
    BillingCompileWrapper =
        &RegisterCompileWrapper(std::make_unique<TANSIBillingConstsEDIClientScriptPlugInCompileWrapper>());
}

void UnregisterANSIX12ConstsCompileWrappers() {
    // Removed in reverse order of registration: billing first, then common.
    UnregisterCompileWrapper(BillingCompileWrapper);
    UnregisterCompileWrapper(CommonCompileWrapper);
    BillingCompileWrapper = CommonCompileWrapper = nullptr;
}

// Execute wrappers are added to the list without keeping a pointer, so this file has no matching
// unregister for them.
void RegisterANSIX12ConstsExecuteWrappers() {
    ExecuteWrapperList().Add(std::make_unique<TANSICommonConstsEDIClientScriptPlugInExecuteWrapper>());
    ExecuteWrapperList().Add(std::make_unique<TANSIBillingConstsEDIClientScriptPlugInExecuteWrapper>());
}

} // namespace hv
